#pragma once

#include <QtGlobal>

#include <atomic>
#include <memory>

namespace testsupport {

// A UDP relay on 127.0.0.1 between the framework's clients and the server that loses and
// delays datagrams in both directions, below ENet's own retransmission: clients are pointed at
// port(), and each client address gets a socket of its own towards the server. Runs on a
// thread of its own; the setters may be called from any thread.
class LossyUdpRelay {
public:
    explicit LossyUdpRelay(quint16 serverPort);
    ~LossyUdpRelay();
    LossyUdpRelay(const LossyUdpRelay &) = delete;
    LossyUdpRelay &operator=(const LossyUdpRelay &) = delete;

    quint16 port() const;
    // Each datagram, either way, is lost with this chance (0..1).
    void setLoss(double share);
    // The same per direction: towards the server, and back towards the clients.
    void setLoss(double towardsServer, double towardsClients);
    // Each datagram that is not lost goes on this long after it came, either way (a link's
    // one-way delay; its round trip is twice this). 0, the default, sends it on at once.
    void setDelay(qint64 ms);
    // While held, datagrams towards the server are kept back (in order); released, they go on
    // at once, late by as long as they were held.
    void holdTowardsServer(bool hold);
    // Every datagram, either way, is lost for `ms` from now.
    void blackout(qint64 ms);
    bool inBlackout() const;
    quint64 dropped() const;
    // Returns once the relay's thread has read every socket of its empty and sent on what it
    // read (held and delayed datagrams stay held or delayed): for a test on a manual clock, the
    // relay's part of letting the packets it set off cross before the clock moves on. Never from
    // the relay's own thread.
    void handOver();

    class Impl;

private:
    std::unique_ptr<Impl> d;
};

} // namespace testsupport
