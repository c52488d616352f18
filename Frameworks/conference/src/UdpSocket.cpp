#include "UdpSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <platform/DispatchQueue.h>

#include <condition_variable>
#include <mutex>
#include <set>

namespace conference::detail {

QString Endpoint::toString() const
{
    return QStringLiteral("%1.%2.%3.%4:%5").arg(ip >> 24).arg((ip >> 16) & 255).arg((ip >> 8) & 255).arg(ip & 255).arg(port);
}

Endpoint Endpoint::parse(const QString &host, quint16 port)
{
    in_addr a{};
    if (::inet_pton(AF_INET, host.toLatin1().constData(), &a) != 1)
        return {};
    return Endpoint{ntohl(a.s_addr), port};
}

bool queueRanBefore(platform::SerialQueue &queue, Deadline deadline)
{
    struct Done {
        std::mutex mutex;
        std::condition_variable changed;
        bool done = false;
    };
    // Set when the task goes, whether it ran or the queue dropped it as it went: either way
    // nothing handed to the queue before it is left to wait for.
    struct Mark {
        explicit Mark(std::shared_ptr<Done> d) : done(std::move(d)) {}
        Mark(const Mark &) = delete;
        Mark &operator=(const Mark &) = delete;
        ~Mark()
        {
            std::lock_guard lock(done->mutex);
            done->done = true;
            done->changed.notify_all();
        }
        std::shared_ptr<Done> done;
    };
    auto done = std::make_shared<Done>();
    queue.async([mark = std::make_shared<Mark>(done)] {});
    std::unique_lock lock(done->mutex);
    return done->changed.wait_until(lock, deadline, [&] { return done->done; });
}

// A socket's hand-over count: asked by handOverEverywhere, reached by the reading thread once it
// has read the socket empty after the ask.
struct UdpSocket::HandOver {
    enum class Outcome { Reached, Closed, Late };

    std::mutex mutex;
    std::condition_variable changed;
    quint64 asked = 0;
    quint64 reached = 0;
    bool closed = false;
    int wakeFd = -1; // under mutex, while open
    quint16 port = 0;
    OwnerSync ownerSync;

    // Reading thread: what was asked before the socket is read empty.
    quint64 snapshot()
    {
        std::lock_guard lock(mutex);
        return asked;
    }
    void reach(quint64 upTo)
    {
        std::lock_guard lock(mutex);
        if (upTo > reached) {
            reached = upTo;
            changed.notify_all();
        }
    }
    void close()
    {
        std::lock_guard lock(mutex);
        closed = true;
        wakeFd = -1;
        changed.notify_all();
    }
    quint64 askedSoFar()
    {
        std::lock_guard lock(mutex);
        return asked;
    }
    // Any other thread: the ask is reached only by the reading thread, which ends with the
    // socket's close; the deadline ends a wait on a reading thread that never gets there.
    Outcome handOver(Deadline deadline)
    {
        std::unique_lock lock(mutex);
        if (closed)
            return Outcome::Closed;
        const quint64 mine = ++asked;
        const quint64 one = 1;
        [[maybe_unused]] const auto w = ::write(wakeFd, &one, sizeof one);
        changed.wait_until(lock, deadline, [&] { return closed || reached >= mine; });
        if (reached >= mine)
            return Outcome::Reached;
        return closed ? Outcome::Closed : Outcome::Late;
    }
};

namespace {
// Every open socket's hand-over. Never destroyed: the framework's queue, which closes its
// clients' sockets, runs on while the process exits.
struct OpenSockets {
    std::mutex mutex;
    std::set<std::shared_ptr<UdpSocket::HandOver>> handOvers;
};
OpenSockets &openSockets()
{
    static auto *const open = new OpenSockets;
    return *open;
}
} // namespace

bool UdpSocket::handOverEverywhere(int hops, Deadline deadline, QString *late)
{
    for (int hop = 0; hop < hops; ++hop) {
        std::vector<std::shared_ptr<HandOver>> open;
        {
            auto &registry = openSockets();
            std::lock_guard lock(registry.mutex);
            open.assign(registry.handOvers.begin(), registry.handOvers.end());
        }
        for (const auto &h : open) {
            const HandOver::Outcome outcome = h->handOver(deadline);
            if (outcome == HandOver::Outcome::Closed)
                continue;
            if (outcome == HandOver::Outcome::Late) {
                if (late)
                    *late = QStringLiteral("the socket on port %1 was not read empty (hop %2)").arg(h->port).arg(hop + 1);
                return false;
            }
            if (h->ownerSync && !h->ownerSync(deadline)) {
                if (late)
                    *late = QStringLiteral("the owner of the socket on port %1 did not act on what it read (hop %2)").arg(h->port).arg(hop + 1);
                return false;
            }
        }
    }
    return true;
}

quint64 UdpSocket::handOversAsked() const { return m_handOver ? m_handOver->askedSoFar() : 0; }

UdpSocket::~UdpSocket() { close(); }

bool UdpSocket::open(const Endpoint &bindTo, Receiver receiver, OwnerSync ownerSync)
{
    close();
    m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_fd < 0)
        return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(bindTo.ip);
    a.sin_port = htons(bindTo.port);
    // Room for a burst of media while the owner's thread is busy.
    const int buffer = 1 << 20;
    ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    if (::bind(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        ::close(m_fd);
        m_fd = -1;
        return false;
    }
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&bound), &length);
    m_port = ntohs(bound.sin_port);
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_receiver = std::move(receiver);
    m_handOver = std::make_shared<HandOver>();
    m_handOver->wakeFd = m_wakeFd;
    m_handOver->port = m_port;
    m_handOver->ownerSync = std::move(ownerSync);
    m_stop = false;
    m_thread = std::thread([this] { run(); });
    auto &registry = openSockets();
    std::lock_guard lock(registry.mutex);
    registry.handOvers.insert(m_handOver);
    return true;
}

void UdpSocket::close()
{
    if (m_handOver) {
        {
            auto &registry = openSockets();
            std::lock_guard lock(registry.mutex);
            registry.handOvers.erase(m_handOver);
        }
        m_handOver->close(); // the reading thread still reads it until joined below
    }
    if (m_thread.joinable()) {
        m_stop = true;
        const quint64 one = 1;
        [[maybe_unused]] const auto w = ::write(m_wakeFd, &one, sizeof one);
        m_thread.join();
    }
    if (m_fd >= 0)
        ::close(m_fd);
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
    m_fd = m_wakeFd = -1;
    m_port = 0;
    m_handOver.reset();
}

void UdpSocket::send(const Endpoint &to, const QByteArray &bytes) const
{
    if (m_fd < 0 || !to.isValid())
        return;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(to.ip);
    a.sin_port = htons(to.port);
    ::sendto(m_fd, bytes.constData(), size_t(bytes.size()), 0, reinterpret_cast<sockaddr *>(&a), sizeof a);
}

namespace {
constexpr size_t kBatch = 64;
}

void UdpSocket::run()
{
    char buffer[2048];
    while (!m_stop) {
        pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
        if (::poll(fds, 2, -1) <= 0)
            continue;
        if (m_stop)
            break;
        // A hand-over asked before this point is reached once the socket reads empty below; one
        // asked later wakes the next turn.
        if (fds[1].revents & POLLIN) {
            quint64 value = 0;
            [[maybe_unused]] const auto r = ::read(m_wakeFd, &value, sizeof value);
        }
        const quint64 asked = m_handOver ? m_handOver->snapshot() : 0;
        // Read until the socket is empty, handing the receiver batches of at most 64: a hand-over
        // is reached only at empty, and a turn that ended on a full last batch would sleep in the
        // next poll with the hand-over unreached until some other datagram came.
        bool empty = false;
        while (!empty && !m_stop) {
            std::vector<Datagram> batch;
            while (batch.size() < kBatch) {
                sockaddr_in from{};
                socklen_t length = sizeof from;
                const ssize_t n = ::recvfrom(m_fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr *>(&from), &length);
                if (n < 0) {
                    empty = true;
                    break;
                }
                batch.push_back({Endpoint{ntohl(from.sin_addr.s_addr), ntohs(from.sin_port)}, QByteArray(buffer, int(n))});
            }
            if (!batch.empty())
                m_receiver(std::move(batch));
        }
        if (empty && m_handOver)
            m_handOver->reach(asked);
    }
}

} // namespace conference::detail
