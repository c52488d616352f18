#include "LossyUdpRelay.h"

#include <QByteArray>
#include <QRandomGenerator>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <limits>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace testsupport {

namespace {
qint64 nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

qint64 nowUs()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

int boundSocket()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    return fd;
}
} // namespace

class LossyUdpRelay::Impl {
public:
    explicit Impl(quint16 serverPort)
    {
        server.sin_family = AF_INET;
        server.sin_port = htons(serverPort);
        server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        front = boundSocket();
        sockaddr_in bound{};
        socklen_t length = sizeof bound;
        ::getsockname(front, reinterpret_cast<sockaddr *>(&bound), &length);
        port = ntohs(bound.sin_port);
        wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        thread = std::thread([this] { run(); });
    }
    ~Impl()
    {
        stop = true;
        wake();
        thread.join();
        ::close(wakeFd);
        ::close(front);
        for (const auto &[key, fd] : upstreams)
            ::close(fd);
    }

    bool lose(bool towardsServer)
    {
        const double share = towardsServer ? loss.load() : lossBack.load();
        // Each way draws from its own fixed sequence, so a run's losses do not depend on luck.
        QRandomGenerator &draw = towardsServer ? drawTowardsServer : drawTowardsClients;
        const bool lost = nowMs() < blackoutUntil.load() || draw.generateDouble() < share;
        if (lost)
            ++dropped;
        return lost;
    }

    void wake() const
    {
        const quint64 one = 1;
        [[maybe_unused]] const auto w = ::write(wakeFd, &one, sizeof one);
    }

    // Any other thread: the relay thread reaches the count asked here once it has read its
    // sockets empty after the ask.
    void handOver()
    {
        std::unique_lock lock(handOverMutex);
        const quint64 mine = ++handOverAsked;
        wake();
        handOverChanged.wait(lock, [&] { return handOverReached >= mine; });
    }

    void run()
    {
        char buffer[65536];
        while (!stop) {
            // A hand-over asked before this point is reached once the sockets read empty below:
            // what was sent to the relay before the ask is in their buffers by now.
            quint64 asked;
            {
                std::lock_guard lock(handOverMutex);
                asked = handOverAsked;
            }
            if (!holding && !held.empty()) {
                for (const auto &[fd, bytes] : held)
                    ::sendto(fd, bytes.constData(), size_t(bytes.size()), 0, reinterpret_cast<sockaddr *>(&server), sizeof server);
                held.clear();
            }
            sendDue();
            std::vector<pollfd> fds{{front, POLLIN, 0}};
            std::vector<quint64> keys{0};
            for (const auto &[key, fd] : upstreams) {
                fds.push_back({fd, POLLIN, 0});
                keys.push_back(key);
            }
            const size_t sockets = fds.size();
            fds.push_back({wakeFd, POLLIN, 0});
            // Asleep until a datagram comes, the next delayed one is due, or 20 ms for the flags.
            qint64 waitUs = 20000;
            if (!delayed.empty())
                waitUs = std::clamp<qint64>(delayed.begin()->first - nowUs(), 0, waitUs);
            const timespec wait{time_t(waitUs / 1000000), long(waitUs % 1000000) * 1000};
            const int ready = ::ppoll(fds.data(), fds.size(), &wait, nullptr);
            if (ready < 0)
                continue;
            if (fds[sockets].revents & POLLIN) {
                quint64 count;
                [[maybe_unused]] const auto r = ::read(wakeFd, &count, sizeof count);
            }
            for (size_t i = 0; i < sockets; ++i) {
                if (!(fds[i].revents & POLLIN))
                    continue;
                sockaddr_in from{};
                socklen_t length = sizeof from;
                ssize_t n;
                while ((n = ::recvfrom(fds[i].fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr *>(&from), &length)) >= 0) {
                    if (i == 0) { // from a client, to the server through that client's own socket
                        const quint64 key = (quint64(from.sin_addr.s_addr) << 16) | from.sin_port;
                        auto it = upstreams.find(key);
                        if (it == upstreams.end()) {
                            it = upstreams.emplace(key, boundSocket()).first;
                            clients.emplace(key, from);
                        }
                        if (!lose(true)) {
                            if (holding)
                                held.emplace_back(it->second, QByteArray(buffer, int(n)));
                            else
                                forward(it->second, server, buffer, n);
                        }
                    } else if (!lose(false)) { // from the server, back to its client
                        forward(front, clients.at(keys[i]), buffer, n);
                    }
                    length = sizeof from;
                }
            }
            reach(asked);
        }
        reach(std::numeric_limits<quint64>::max()); // stopped: nobody waits on a relay that is gone
    }

    void reach(quint64 upTo)
    {
        std::lock_guard lock(handOverMutex);
        if (upTo > handOverReached) {
            handOverReached = upTo;
            handOverChanged.notify_all();
        }
    }

    // Sends the datagram on now, or queues it for its time when there is a delay.
    void forward(int fd, const sockaddr_in &to, const char *bytes, ssize_t n)
    {
        const qint64 delay = delayUs.load();
        if (delay <= 0) {
            ::sendto(fd, bytes, size_t(n), 0, reinterpret_cast<const sockaddr *>(&to), sizeof to);
            return;
        }
        delayed.emplace(nowUs() + delay, Delayed{fd, to, QByteArray(bytes, int(n))});
    }

    void sendDue()
    {
        const qint64 now = nowUs();
        while (!delayed.empty() && delayed.begin()->first <= now) {
            const Delayed &d = delayed.begin()->second;
            ::sendto(d.fd, d.bytes.constData(), size_t(d.bytes.size()), 0, reinterpret_cast<const sockaddr *>(&d.to), sizeof d.to);
            delayed.erase(delayed.begin());
        }
    }

    struct Delayed {
        int fd;
        sockaddr_in to;
        QByteArray bytes;
    };

    sockaddr_in server{};
    int front = -1;
    quint16 port = 0;
    std::map<quint64, int> upstreams;      // relay thread only
    std::map<quint64, sockaddr_in> clients;
    std::atomic<double> loss{0};     // towards the server
    std::atomic<double> lossBack{0}; // towards the clients
    std::atomic<qint64> blackoutUntil{0};
    QRandomGenerator drawTowardsServer{0x5eed01}; // the relay's thread only
    QRandomGenerator drawTowardsClients{0x5eed02};
    std::atomic<quint64> dropped{0};
    std::atomic<bool> stop{false};
    std::atomic<bool> holding{false};
    std::vector<std::pair<int, QByteArray>> held; // relay thread only
    std::atomic<qint64> delayUs{0};
    std::multimap<qint64, Delayed> delayed; // relay thread only: by the time each is due (nowUs), in order of arrival
    int wakeFd = -1;
    std::mutex handOverMutex;
    std::condition_variable handOverChanged;
    quint64 handOverAsked = 0;   // under handOverMutex
    quint64 handOverReached = 0; // under handOverMutex
    std::thread thread;
};

LossyUdpRelay::LossyUdpRelay(quint16 serverPort) : d(std::make_unique<Impl>(serverPort)) {}
LossyUdpRelay::~LossyUdpRelay() = default;
quint16 LossyUdpRelay::port() const { return d->port; }
void LossyUdpRelay::setLoss(double share) { setLoss(share, share); }
void LossyUdpRelay::setLoss(double towardsServer, double towardsClients)
{
    d->loss = qBound(0.0, towardsServer, 1.0);
    d->lossBack = qBound(0.0, towardsClients, 1.0);
}
void LossyUdpRelay::setDelay(qint64 ms) { d->delayUs = qMax<qint64>(0, ms) * 1000; }
void LossyUdpRelay::blackout(qint64 ms) { d->blackoutUntil = nowMs() + ms; }
void LossyUdpRelay::holdTowardsServer(bool hold) { d->holding = hold; }
bool LossyUdpRelay::inBlackout() const { return nowMs() < d->blackoutUntil.load(); }
quint64 LossyUdpRelay::dropped() const { return d->dropped; }
void LossyUdpRelay::handOver() { d->handOver(); }

} // namespace testsupport
