// Request round trip through KVUdpNetwork (encrypted, over the in-process server on loopback)
// against a bare QUdpSocket ping-pong on loopback in the same program, and requests per second
// with 64 requests in flight. Prints the round-trip ratio at the end (goal: at most 2x).
#include "KVUdpNetwork.h"
#include "server_bench_support.h"

#include <ConfigApi.h>
#include <LumoraServer.h>

#include <platform/Paths.h>

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QUdpSocket>

#include <atomic>
#include <cstdio>
#include <map>
#include <thread>

namespace {

lumora::LumoraServer *g_server = nullptr;
const QJsonObject kParams{{QStringLiteral("text"), QStringLiteral("hello, interpreter")}, {QStringLiteral("n"), 42}};

void spinUntil(const std::atomic<bool> &flag)
{
    while (!flag.load(std::memory_order_acquire))
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void BM_KVUdpNetworkRoundTrip(benchmark::State &state)
{
    KVUdpNetwork &net = KVUdpNetwork::shared();
    for (auto _ : state) {
        std::atomic<bool> done{false};
        net.reqWithInterface(QStringLiteral("bench.echo"), kParams,
                             [&done](quint64 status, qint32, const QString &, const QJsonValue &) {
                                 if (status != 0)
                                     std::fprintf(stderr, "request failed\n");
                                 done.store(true, std::memory_order_release);
                             });
        spinUntil(done);
    }
}

void BM_BareUdpPingPong(benchmark::State &state)
{
    std::atomic<bool> stop{false};
    std::atomic<quint16> port{0};
    std::thread echo([&] {
        QUdpSocket socket;
        socket.bind(QHostAddress::LocalHost, 0);
        port = socket.localPort();
        while (!stop) {
            if (!socket.waitForReadyRead(50))
                continue;
            while (socket.hasPendingDatagrams()) {
                QByteArray data(int(socket.pendingDatagramSize()), '\0');
                QHostAddress from;
                quint16 fromPort = 0;
                socket.readDatagram(data.data(), data.size(), &from, &fromPort);
                socket.writeDatagram(data, from, fromPort);
            }
        }
    });
    while (!port)
        std::this_thread::yield();
    QUdpSocket client;
    client.bind(QHostAddress::LocalHost, 0);
    const QByteArray payload = QJsonDocument(kParams).toJson();
    for (auto _ : state) {
        client.writeDatagram(payload, QHostAddress::LocalHost, port);
        while (!client.hasPendingDatagrams())
            client.waitForReadyRead(1000);
        QByteArray data(int(client.pendingDatagramSize()), '\0');
        client.readDatagram(data.data(), data.size());
        benchmark::DoNotOptimize(data);
    }
    stop = true;
    echo.join();
}

void BM_KVUdpNetwork64InFlight(benchmark::State &state)
{
    KVUdpNetwork &net = KVUdpNetwork::shared();
    constexpr int kBatch = 4000;
    constexpr int kWindow = 64;
    for (auto _ : state) {
        std::atomic<int> completed{0};
        int issued = 0;
        while (completed.load() < kBatch) {
            while (issued < kBatch && issued - completed.load() < kWindow) {
                net.reqWithInterface(QStringLiteral("bench.echo"), kParams,
                                     [&completed](quint64, qint32, const QString &, const QJsonValue &) { ++completed; });
                ++issued;
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        }
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

BENCHMARK(BM_KVUdpNetworkRoundTrip)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_BareUdpPingPong)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_KVUdpNetwork64InFlight)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Keeps each run's real time per iteration so the ratio can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs)
            times[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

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
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto ours = reporter.times.find("BM_KVUdpNetworkRoundTrip/min_time:2.000/real_time");
    const auto bare = reporter.times.find("BM_BareUdpPingPong/min_time:2.000/real_time");
    if (ours != reporter.times.end() && bare != reporter.times.end() && bare->second > 0)
        std::printf("round trip ratio (KVUdpNetwork / bare QUdpSocket): %.2f (goal <= 2)\n", ours->second / bare->second);
    benchmark::Shutdown();
    server.stop();
    return 0;
}
