// Request round trip through KVUdpNetwork (encrypted, over the in-process server on loopback),
// the main thread waiting in its event loop as the app's does, against its floor in the same
// program: the bare four-hop chain (BM_BareFourHopChain: the same thread hand-offs as a request,
// caller -> sending thread -> echo -> receiving thread -> main thread, over plain UDP with no work
// at all). Goal: at most 1.5x the chain; and at least 50,000 requests a second with 64 in flight.
// Two bare QUdpSocket ping-pongs (blocking and polling) and each hop of the round trip on its own
// (the send queue, the framework's request client alone, the hop to the main thread) are printed
// as figures beside it: a request cannot come near a ping-pong, which makes none of its hand-offs.
#include "KVUdpNetwork.h"
#include "server_bench_support.h"

#include <ConfigApi.h>
#include <LumoraServer.h>
#include <ReqClient.h>

#include <platform/DispatchQueue.h>
#include <platform/Paths.h>

#include "KeptRunsReporter.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QUdpSocket>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace {

lumora::LumoraServer *g_server = nullptr;
const QJsonObject kParams{{QStringLiteral("text"), QStringLiteral("hello, interpreter")}, {QStringLiteral("n"), 42}};

void BM_KVUdpNetworkRoundTrip(benchmark::State &state)
{
    KVUdpNetwork &net = KVUdpNetwork::shared();
    QEventLoop loop;
    for (auto _ : state) {
        bool done = false;
        net.reqWithInterface(QStringLiteral("bench.echo"), kParams,
                             [&](quint64 status, qint32, const QString &, const QJsonValue &) {
                                 if (status != 0)
                                     std::fprintf(stderr, "request failed\n");
                                 done = true;
                                 loop.quit();
                             });
        // The main thread sleeps in its event loop until the completion, as the app's does.
        if (!done)
            loop.exec();
    }
}

// The caller's hop onto a concurrent queue like the request channel's send queue.
void BM_HopSendQueue(benchmark::State &state)
{
    platform::ConcurrentQueue queue(QStringLiteral("bench.send.queue"));
    for (auto _ : state) {
        std::atomic<bool> done{false};
        queue.async([&done] { done.store(true, std::memory_order_release); });
        while (!done.load(std::memory_order_acquire)) {
        }
    }
}

// The same queue with the caller running the task itself while nothing waits on the queue, as
// a lone request is sent.
void BM_HopSendQueueCallerRuns(benchmark::State &state)
{
    platform::ConcurrentQueue queue(QStringLiteral("bench.send.queue"));
    for (auto _ : state) {
        std::atomic<bool> done{false};
        queue.runHereOrAsync([&done] { done.store(true, std::memory_order_release); });
        benchmark::DoNotOptimize(done.load(std::memory_order_acquire));
    }
}

// A thread's hop onto the main thread, which sleeps in its event loop. With a pause, the other
// thread answers after it, like a nearby server (so that the main thread has run out of work
// first).
void hopToMain(benchmark::State &state, std::chrono::microseconds pause)
{
    std::atomic<int> asked{0};
    std::atomic<bool> stop{false};
    QEventLoop loop;
    std::thread other([&] {
        int served = 0;
        while (!stop.load()) {
            if (asked.load(std::memory_order_acquire) == served)
                continue;
            ++served;
            const auto until = std::chrono::steady_clock::now() + pause;
            while (std::chrono::steady_clock::now() < until) {
            }
            platform::runOnMain([&loop] { loop.quit(); });
        }
    });
    for (auto _ : state) {
        asked.fetch_add(1, std::memory_order_release);
        loop.exec();
    }
    stop = true;
    other.join();
}
void BM_HopToMain(benchmark::State &state) { hopToMain(state, std::chrono::microseconds(0)); }
void BM_HopToMainAfterPause(benchmark::State &state) { hopToMain(state, std::chrono::microseconds(20)); }

// The framework's request client alone: connection, encryption and the server's reply, the
// caller sleeping until the framework's thread answers (as a thread of the app would; a caller
// spinning on two cores takes the core that the server or the framework's thread needs).
class WaitDelegate : public ReqClientDelegate {
public:
    void onResponce(quint64, quint64 code, const QString &) override
    {
        if (code != ReqClient::Replied)
            std::fprintf(stderr, "request failed\n");
        answered.fetch_add(1, std::memory_order_release);
        answered.notify_one();
    }
    std::atomic<int> answered{0};
};

void BM_ReqClientRoundTrip(benchmark::State &state)
{
    ReqClient client;
    WaitDelegate delegate;
    client.setDelegate(&delegate);
    const QString body = QString::fromUtf8(QJsonDocument(kParams).toJson());
    qint32 id = 0;
    for (auto _ : state) {
        const int before = delegate.answered.load();
        client.requestWithId(++id, QStringLiteral("bench.echo"), body);
        delegate.answered.wait(before, std::memory_order_acquire);
    }
    client.setDelegate(nullptr);
}

// A bare QUdpSocket ping-pong on loopback: with polling, each end spins on its socket without
// sleeping (the floor of a loopback round trip); else each end sleeps until its datagram comes.
void bareUdpPingPong(benchmark::State &state, bool polling)
{
    std::atomic<bool> stop{false};
    std::atomic<quint16> port{0};
    std::thread echo([&] {
        QUdpSocket socket;
        socket.bind(QHostAddress::LocalHost, 0);
        port = socket.localPort();
        QByteArray data(65536, '\0');
        while (!stop) {
            if (!polling && !socket.waitForReadyRead(50))
                continue;
            QHostAddress from;
            quint16 fromPort = 0;
            const qint64 n = socket.readDatagram(data.data(), data.size(), &from, &fromPort);
            if (n > 0)
                socket.writeDatagram(data.constData(), n, from, fromPort);
        }
    });
    while (!port)
        std::this_thread::yield();
    QUdpSocket client;
    client.bind(QHostAddress::LocalHost, 0);
    const QByteArray payload = QJsonDocument(kParams).toJson();
    QByteArray data(65536, '\0');
    for (auto _ : state) {
        client.writeDatagram(payload, QHostAddress::LocalHost, port);
        while (client.readDatagram(data.data(), data.size()) <= 0) {
            if (!polling)
                client.waitForReadyRead(1000);
        }
        benchmark::DoNotOptimize(data);
    }
    stop = true;
    echo.join();
}

// The same four hops as a request, written bare: the main thread wakes a sending thread
// (mutex and condition variable), which sends the datagram; an echo thread sleeps until it comes
// and answers; a receiving thread sleeps on the client's socket until the answer comes and posts
// to the main thread, which sleeps in its event loop. No encryption, no acknowledgements, no JSON:
// what the threads and wake-ups of a request cost by themselves.
class BareFourHopChain {
public:
    // answered: called on the main thread (in its event loop) for each answer.
    explicit BareFourHopChain(std::function<void()> answered) : m_answered(std::move(answered))
    {
        m_echoFd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        m_clientFd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in any{};
        any.sin_family = AF_INET;
        any.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_echoFd, reinterpret_cast<sockaddr *>(&any), sizeof any);
        ::bind(m_clientFd, reinterpret_cast<sockaddr *>(&any), sizeof any);
        socklen_t len = sizeof m_echoAddr;
        ::getsockname(m_echoFd, reinterpret_cast<sockaddr *>(&m_echoAddr), &len);
        m_echo = std::thread([this] {
            char data[65536];
            while (waitReadable(m_echoFd)) {
                sockaddr_in from{};
                socklen_t fromLen = sizeof from;
                const ssize_t n = ::recvfrom(m_echoFd, data, sizeof data, 0, reinterpret_cast<sockaddr *>(&from), &fromLen);
                if (n > 0)
                    ::sendto(m_echoFd, data, size_t(n), 0, reinterpret_cast<sockaddr *>(&from), fromLen);
            }
        });
        m_receiver = std::thread([this] {
            char data[65536];
            while (waitReadable(m_clientFd)) {
                if (::recv(m_clientFd, data, sizeof data, 0) > 0)
                    QMetaObject::invokeMethod(&m_context, m_answered, Qt::QueuedConnection);
            }
        });
        m_sender = std::thread([this] {
            const QByteArray payload = QJsonDocument(kParams).toJson();
            int sent = 0;
            for (;;) {
                {
                    std::unique_lock lock(m_mutex);
                    m_asked.wait(lock, [&] { return m_stop.load() || m_requests > sent; });
                    if (m_stop.load())
                        return;
                    ++sent;
                }
                ::sendto(m_clientFd, payload.constData(), size_t(payload.size()), 0,
                         reinterpret_cast<sockaddr *>(&m_echoAddr), sizeof m_echoAddr);
            }
        });
    }
    ~BareFourHopChain()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_asked.notify_one();
        m_sender.join();
        m_receiver.join();
        m_echo.join();
        ::close(m_echoFd);
        ::close(m_clientFd);
    }
    // Main thread: one request to the sending thread.
    void ask()
    {
        {
            std::lock_guard lock(m_mutex);
            ++m_requests;
        }
        m_asked.notify_one();
    }

private:
    bool waitReadable(int fd) const
    {
        pollfd p{fd, POLLIN, 0};
        while (!m_stop.load() && ::poll(&p, 1, 50) <= 0) {
        }
        return !m_stop.load();
    }

    std::function<void()> m_answered;
    QObject m_context; // the main thread's, for the posted answers
    int m_echoFd = -1;
    int m_clientFd = -1;
    sockaddr_in m_echoAddr{};
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::condition_variable m_asked;
    int m_requests = 0;
    std::thread m_echo;
    std::thread m_receiver;
    std::thread m_sender;
};

void BM_BareFourHopChain(benchmark::State &state)
{
    QEventLoop loop;
    BareFourHopChain chain([&loop] { loop.quit(); });
    for (auto _ : state) {
        chain.ask();
        loop.exec();
    }
}

// The floor of 64 requests in flight: the same chain, each answer on the main thread asking
// the next, as BM_KVUdpNetwork64InFlight does.
void BM_BareFourHopChain64InFlight(benchmark::State &state)
{
    constexpr int kBatch = 4000;
    constexpr int kWindow = 64;
    QEventLoop loop;
    int completed = 0;
    int issued = 0;
    BareFourHopChain *self = nullptr;
    BareFourHopChain chain([&] {
        if (++completed == kBatch) {
            loop.quit();
        } else if (issued < kBatch) {
            ++issued;
            self->ask();
        }
    });
    self = &chain;
    for (auto _ : state) {
        completed = 0;
        issued = 0;
        for (int i = 0; i < kWindow; ++i) {
            ++issued;
            chain.ask();
        }
        loop.exec();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_BareUdpPingPongBlocking(benchmark::State &state) { bareUdpPingPong(state, false); }
void BM_BareUdpPingPongPolling(benchmark::State &state) { bareUdpPingPong(state, true); }

void BM_KVUdpNetwork64InFlight(benchmark::State &state)
{
    KVUdpNetwork &net = KVUdpNetwork::shared();
    constexpr int kBatch = 4000;
    constexpr int kWindow = 64;
    QEventLoop loop;
    for (auto _ : state) {
        int completed = 0;
        int issued = 0;
        // Each completion (on the main thread) sends the next request, keeping 64 in flight.
        std::function<void()> issue = [&] {
            ++issued;
            net.reqWithInterface(QStringLiteral("bench.echo"), kParams,
                                 [&](quint64, qint32, const QString &, const QJsonValue &) {
                                     if (++completed == kBatch)
                                         loop.quit();
                                     else if (issued < kBatch)
                                         issue();
                                 });
        };
        for (int i = 0; i < kWindow; ++i)
            issue();
        loop.exec();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

BENCHMARK(BM_KVUdpNetworkRoundTrip)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_BareUdpPingPongBlocking)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_BareUdpPingPongPolling)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_BareFourHopChain)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_HopSendQueue)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_ReqClientRoundTrip)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_HopSendQueueCallerRuns)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_HopToMain)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_HopToMainAfterPause)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_KVUdpNetwork64InFlight)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_BareFourHopChain64InFlight)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The ratios of the kept times, printed at the end.
void printRatios(const KeptRunsReporter &kept)
{
    const double ours = kept.realTime("BM_KVUdpNetworkRoundTrip");
    const double chain = kept.realTime("BM_BareFourHopChain");
    if (ours > 0 && chain > 0)
        std::printf("round trip / bare four-hop chain: %.2f (goal <= 1.5)\n", ours / chain);
    const double blocking = kept.realTime("BM_BareUdpPingPongBlocking");
    const double polling = kept.realTime("BM_BareUdpPingPongPolling");
    if (ours > 0 && blocking > 0)
        std::printf("round trip / blocking bare ping-pong: %.2f\n", ours / blocking);
    if (ours > 0 && polling > 0)
        std::printf("round trip / polling bare ping-pong: %.2f\n", ours / polling);
    if (chain > 0 && blocking > 0)
        std::printf("bare four-hop chain / blocking bare ping-pong: %.2f\n", chain / blocking);
    const double rate = kept.counter("BM_KVUdpNetwork64InFlight", "items_per_second");
    if (rate > 0)
        std::printf("64 in flight: %.0f requests/s (goal >= 50000)\n", rate);
    if (const double bare = kept.counter("BM_BareFourHopChain64InFlight", "items_per_second"); bare > 0) {
        std::printf("bare four-hop chain, 64 in flight: %.0f requests/s\n", bare);
        if (rate > 0)
            std::printf("64 in flight / its bare chain: %.2f\n", rate / bare);
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir home;
    platform::Paths::setHome(home.path());
    const auto started = startBenchServer(home.path() + QStringLiteral("/server"));
    if (!started)
        return 1;
    lumora::LumoraServer &server = *started;
    g_server = &server;
    server.registerMethod(QStringLiteral("bench.echo"),
                          [](const lumora::ServerRequest &r) { return lumora::ServerReply::ok(r.body); },
                          lumora::SessionRule::None);
    ConfigApi::setServer(server.host(), server.port(), server.publicKey());

    benchmark::Initialize(&argc, argv);
    KeptRunsReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printRatios(reporter);
    benchmark::Shutdown();
    server.stop();
    return 0;
}
