#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace conference::detail {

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
    UdpSocket() = default;
    ~UdpSocket();
    UdpSocket(const UdpSocket &) = delete;
    UdpSocket &operator=(const UdpSocket &) = delete;

    // Binds (port 0: any free one) and starts reading. `ownerSync` returns once the owner's
    // thread has run what the receiver handed it so far (for handOverEverywhere).
    bool open(const Endpoint &bindTo, Receiver receiver, std::function<void()> ownerSync);
    // For tests: returns once every open socket's reading thread has handed over what the socket
    // held when this was called and the owners have acted on it, `hops` times over (a packet a
    // room relays is read at a second socket). Not from a reading thread or an owner's thread.
    static void handOverEverywhere(int hops);
    struct HandOver; // what handOverEverywhere waits on, kept by the registry of open sockets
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
