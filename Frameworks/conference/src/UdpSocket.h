#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace platform {
class SerialQueue;
}

namespace conference::detail {

using Deadline = std::chrono::steady_clock::time_point;

// True once the queue has run everything handed to it before the call (or dropped it as it
// went); false when the deadline passed first. Not from the queue's own thread.
bool queueRanBefore(platform::SerialQueue &queue, Deadline deadline);

// An IPv4 address and port.
struct Endpoint {
    quint32 ip = 0; // host order
    quint16 port = 0;
    bool isValid() const { return port != 0; }
    bool operator==(const Endpoint &o) const { return ip == o.ip && port == o.port; }
    bool operator!=(const Endpoint &o) const { return !(*this == o); }
    bool operator<(const Endpoint &o) const { return ip != o.ip ? ip < o.ip : port < o.port; }
    quint64 key() const { return (quint64(ip) << 16) | port; }
    QString toString() const;
    static Endpoint parse(const QString &host, quint16 port); // invalid when host is no IPv4 address
};

struct Datagram {
    Endpoint from;
    QByteArray bytes;
};

// One UDP socket and a thread that reads it: whatever arrives is handed, in batches, to the
// receiver on that thread (which hands it on to the owner's queue). Sending is safe from any
// thread.
class UdpSocket {
public:
    using Receiver = std::function<void(std::vector<Datagram> &&batch)>;
    // Returns true once the owner's thread has run what the receiver handed it so far, false
    // when the deadline passed first.
    using OwnerSync = std::function<bool(Deadline deadline)>;
    UdpSocket() = default;
    ~UdpSocket();
    UdpSocket(const UdpSocket &) = delete;
    UdpSocket &operator=(const UdpSocket &) = delete;

    // Binds (port 0: any free one) and starts reading. `ownerSync` serves handOverEverywhere.
    bool open(const Endpoint &bindTo, Receiver receiver, OwnerSync ownerSync);
    // For tests: returns true once every open socket's reading thread has handed over what the
    // socket held when this was called and the owners have acted on it, `hops` times over (a
    // packet a room relays is read at a second socket); a socket that closes meanwhile is passed
    // over. False when the deadline passed first, with `late` (when given) naming the socket
    // that held it up. Not from a reading thread or an owner's thread.
    static bool handOverEverywhere(int hops, Deadline deadline, QString *late = nullptr);
    struct HandOver; // what handOverEverywhere waits on, kept by the registry of open sockets
    // For tests: how many hand-overs have been asked of this socket since it opened.
    quint64 handOversAsked() const;
    // Stops the reading thread and closes; idempotent. Not from the receiver.
    void close();
    bool isOpen() const { return m_fd >= 0; }
    quint16 port() const { return m_port; }
    void send(const Endpoint &to, const QByteArray &bytes) const;

private:
    void run();

    int m_fd = -1;
    int m_wakeFd = -1;
    std::shared_ptr<HandOver> m_handOver;
    quint16 m_port = 0;
    Receiver m_receiver;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace conference::detail
