// Relayed calls: 500 rooms of two members each (1,000 UDP sockets on loopback, every member
// joined through the real handshake, ticket and join), all members sending media packets of an
// Opus frame's size (80 bytes sealed, 14 bytes of header) to the room service's relay at once,
// against a bare UDP forwarder (one socket, one thread, a table from each member's address to
// its peer's) carrying the same traffic in the same run. The offered rate steps up from the
// full rate of a call (50 packets a second per member); each step reports the packets
// delivered a second and the share lost. Prints, for each, the highest rate delivered with
// under 1 % lost, and their ratio (goal: the relay at least 0.5x the bare forwarder).
#include <RoomService.h>

#include "../Frameworks/conference/src/Wire.h"

#include <LinkCrypto.h>

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <thread>
#include <vector>

using namespace conference::detail;

namespace {

constexpr int kCalls = 500;
constexpr int kPacketBytes = kMediaHeaderBytes + 80;
const std::vector<int> kRates{50, 100, 125, 150, 175, 200, 300}; // packets a second per member (the relay allows 400)

int loopbackSocket()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    const int buffer = 1 << 20;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    return fd;
}

sockaddr_in loopback(quint16 port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    return a;
}

quint16 portOf(int fd)
{
    sockaddr_in a{};
    socklen_t n = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &n);
    return ntohs(a.sin_port);
}

QByteArray receive(int fd, int timeoutMs = 2000)
{
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0)
        return {};
    char buffer[2048];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    return n > 0 ? QByteArray(buffer, int(n)) : QByteArray();
}

struct Member {
    int fd = -1;
    quint32 room = 0;
    quint8 slot = 0;
};

// The member's side of the handshake and the join, as the call client does it (one step at a
// time, waiting for each answer).
bool join(Member &m, const QString &service, qint64 uid, quint16 port)
{
    const auto address = ServiceAddress::parse(service);
    if (!address)
        return false;
    const sockaddr_in to = loopback(port);
    auto send = [&](const QByteArray &b) {
        ::sendto(m.fd, b.constData(), size_t(b.size()), 0, reinterpret_cast<const sockaddr *>(&to), sizeof to);
    };
    QByteArray ask(kCookieRequestBytes, '\0');
    ask[0] = char(kCookieRequest);
    send(ask);
    const QByteArray cookie = receive(m.fd);
    if (cookie.size() != 1 + 8 + kCookieBytes)
        return false;
    const auto ephemeral = linkcrypto::KeyPair::generate();
    send(QByteArray(1, char(kHello)) + cookie.mid(9) + ephemeral.publicKey);
    const QByteArray welcome = receive(m.fd);
    if (welcome.size() < 33 || quint8(welcome[0]) != kWelcome)
        return false;
    const auto keys = linkcrypto::clientLinkKeys(kLinkLabel, ephemeral, address->publicKey, welcome.mid(1, 32));
    if (!keys)
        return false;
    ControlCipher cipher(keys->clientToServer, keys->serverToClient, false);
    if (cipher.open(welcome.mid(33)) != kWelcomeProof)
        return false;
    Control c;
    c.type = Control::Join;
    c.id = 1;
    c.room = m.room;
    c.uid = uid;
    c.data = address->ticket;
    send(cipher.seal(c.encode()));
    for (int i = 0; i < 8; ++i) {
        const auto plain = cipher.open(receive(m.fd));
        const auto answer = plain ? Control::decode(*plain) : std::nullopt;
        if (answer && answer->type == Control::JoinResult)
            return answer->code == 0 && answer->slot == m.slot;
    }
    return false;
}

// The bare forwarder: one socket, one thread, each datagram to its sender's peer.
class BareForwarder {
public:
    BareForwarder() : m_fd(loopbackSocket()) {}
    ~BareForwarder()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        ::close(m_fd);
    }
    quint16 port() const { return portOf(m_fd); }
    void pair(quint16 a, quint16 b)
    {
        m_peer[a] = b;
        m_peer[b] = a;
    }
    void start()
    {
        m_thread = std::thread([this] {
            char buffer[2048];
            while (!m_stop) {
                pollfd p{m_fd, POLLIN, 0};
                if (::poll(&p, 1, 50) <= 0)
                    continue;
                sockaddr_in from{};
                socklen_t n = sizeof from;
                ssize_t got;
                while ((got = ::recvfrom(m_fd, buffer, sizeof buffer, MSG_DONTWAIT, reinterpret_cast<sockaddr *>(&from), &n)) > 0) {
                    const auto it = m_peer.find(ntohs(from.sin_port));
                    if (it != m_peer.end()) {
                        const sockaddr_in to = loopback(it->second);
                        ::sendto(m_fd, buffer, size_t(got), 0, reinterpret_cast<const sockaddr *>(&to), sizeof to);
                    }
                    n = sizeof from;
                }
            }
        });
    }

private:
    int m_fd;
    std::map<quint16, quint16> m_peer;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

struct Calls {
    std::vector<Member> members;
    conference::RoomService service;
    BareForwarder bare;
    bool ready = false;
};
Calls *g_calls = nullptr;

struct StepResult {
    double offered = 0;
    double delivered = 0;
    double lost = 0;
};

// Offers `rate` packets a second per member to the port for `seconds`, and counts what the
// members receive (until a quarter of a second after the last send).
StepResult runStep(std::vector<Member> &members, quint16 port, int rate, double seconds)
{
    // Each step's packets carry its own mark: what a forwarder still held from an earlier step
    // is not counted as delivered in this one.
    static char step = 0;
    const char mark = ++step;
    const int epoll = ::epoll_create1(EPOLL_CLOEXEC);
    for (size_t i = 0; i < members.size(); ++i) {
        epoll_event e{};
        e.events = EPOLLIN;
        e.data.u32 = quint32(i);
        ::epoll_ctl(epoll, EPOLL_CTL_ADD, members[i].fd, &e);
    }
    std::atomic<bool> sending{true};
    std::atomic<quint64> received{0};
    std::thread receiver([&] {
        char buffer[2048];
        epoll_event events[256];
        auto lastSend = std::chrono::steady_clock::now();
        bool draining = false;
        for (;;) {
            const int n = ::epoll_wait(epoll, events, 256, 20);
            // Media only: the service's control messages (ring, peer in) come to the same sockets.
            for (int i = 0; i < n; ++i)
                while (::recv(members[events[i].data.u32].fd, buffer, sizeof buffer, MSG_DONTWAIT) > 0)
                    if (quint8(buffer[0]) == kMedia && buffer[kMediaHeaderBytes] == mark)
                        ++received;
            if (!sending && !draining) {
                draining = true;
                lastSend = std::chrono::steady_clock::now();
            }
            if (draining && std::chrono::steady_clock::now() - lastSend > std::chrono::milliseconds(250))
                break;
        }
    });
    const sockaddr_in to = loopback(port);
    quint64 sent = 0;
    std::vector<quint64> seq(members.size(), 0);
    QByteArray packet(kPacketBytes, mark);
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::duration<double>(seconds);
    // Every 10 ms each member sends what its rate says is due by then.
    for (auto slice = start; slice < end; slice += std::chrono::milliseconds(10)) {
        std::this_thread::sleep_until(slice);
        const double elapsed = std::chrono::duration<double>(slice - start).count() + 0.01;
        const quint64 due = quint64(elapsed * rate);
        for (size_t i = 0; i < members.size(); ++i) {
            Member &m = members[i];
            while (seq[i] < due) {
                const QByteArray header = mediaHeader(m.room, m.slot, seq[i]++);
                packet.replace(0, header.size(), header);
                ::sendto(m.fd, packet.constData(), size_t(packet.size()), 0, reinterpret_cast<const sockaddr *>(&to), sizeof to);
                ++sent;
            }
        }
    }
    sending = false;
    receiver.join();
    ::close(epoll);
    StepResult r;
    r.offered = sent / seconds;
    r.delivered = received / seconds;
    r.lost = sent ? 1.0 - double(received) / double(sent) : 0;
    return r;
}

std::map<std::pair<bool, int>, StepResult> g_results;

void measure(benchmark::State &state, bool relay)
{
    if (!g_calls || !g_calls->ready) {
        state.SkipWithError("the calls could not be set up");
        return;
    }
    const int rate = int(state.range(0));
    StepResult r;
    for (auto _ : state) {
        r = runStep(g_calls->members, relay ? g_calls->service.port() : g_calls->bare.port(), rate, 2.0);
        state.SetIterationTime(2.0);
    }
    g_results[{relay, rate}] = r;
    state.counters["offered_pps"] = r.offered;
    state.counters["delivered_pps"] = r.delivered;
    state.counters["lost_pct"] = r.lost * 100;
}

void BM_RelayedCalls(benchmark::State &state) { measure(state, true); }
void BM_BareUdpForwarder(benchmark::State &state) { measure(state, false); }

void rates(benchmark::internal::Benchmark *b)
{
    for (int r : kRates)
        b->Arg(r);
    b->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_BareUdpForwarder)->Apply(rates);
BENCHMARK(BM_RelayedCalls)->Apply(rates);

bool setUp(Calls &calls)
{
    // 1,000 sockets and more: the soft limit up to the hard one.
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);
    const auto keys = linkcrypto::KeyPair::generate();
    conference::RoomLimits limits;
    limits.memberTimeoutMs = 600000; // the members send no keepalives while measured
    limits.maxUnprovenPerAddress = 2 * kCalls;
    limits.maxUnproven = 2 * kCalls;
    if (!calls.service.start(QStringLiteral("127.0.0.1"), 0, keys.publicKey, keys.secretKey, limits))
        return false;
    for (int room = 1; room <= kCalls; ++room) {
        const auto inv = calls.service.openRoom(quint32(room), 2 * room, 2 * room + 1, false);
        if (!inv)
            return false;
        for (quint8 slot = 0; slot < 2; ++slot) {
            Member m;
            m.fd = loopbackSocket();
            m.room = quint32(room);
            m.slot = slot;
            if (m.fd < 0 || !join(m, slot ? inv->calleeService : inv->callerService, 2 * room + slot, calls.service.port())) {
                std::fprintf(stderr, "room %d: member %d could not join\n", room, slot);
                return false;
            }
            calls.members.push_back(m);
        }
        calls.bare.pair(portOf(calls.members[calls.members.size() - 2].fd), portOf(calls.members.back().fd));
    }
    calls.bare.start();
    calls.ready = true;
    return true;
}

double bestUnderOnePercent(bool relay)
{
    double best = 0;
    for (const auto &[key, r] : g_results)
        if (key.first == relay && r.lost < 0.01)
            best = std::max(best, r.delivered);
    return best;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Calls calls;
    g_calls = &calls;
    if (!setUp(calls))
        std::fprintf(stderr, "set-up failed\n");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const double relay = bestUnderOnePercent(true);
    const double bare = bestUnderOnePercent(false);
    std::printf("%d calls, under 1%% loss: relay %.0f packets/s, bare forwarder %.0f packets/s, ratio %.2f (goal >= 0.5)\n",
                kCalls, relay, bare, bare > 0 ? relay / bare : 0.0);
    calls.service.stop();
    for (const Member &m : calls.members)
        ::close(m.fd);
    return 0;
}
