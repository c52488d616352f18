// The server's HTTP side under load, in-process on loopback, with plain blocking socket
// clients (no Qt on the client side, so the figures are the server's):
// - requests per second over keep-alive connections, for a scripted answer and a small file;
// - a 100 MB file downloaded by 8 clients at once: the process's peak resident memory above
//   its idle figure (goal: less than 64 MB above idle).
// Run by hand: build/bin/bench_http_server
#include "server_bench_support.h"

#include <LumoraServer.h>
#include <ProcessMemory.h>
#include <ServerHttp.h>

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Measures a server that runs in this process, using clients on threads of their own. main starts
// the server, writes the two files into its folder and sets the scripted answer before it runs the
// benchmarks, which find the port through g_server. Each client thread owns its Client, so sockets
// and buffers are not shared; only atomic counts cross threads, and they are read after the joins.
// Since server and clients share one process, the memory figures include both, which is why a
// client drops the body as it reads.
lumora::LumoraServer *g_server = nullptr;
const char *kBigName = "0123456789abcdef0123456789abcdef.bin";
const char *kSmallName = "fedcba9876543210fedcba9876543210.txt";
// 104,857,600 bytes, exactly 100 of the blocks that writeFile writes.
constexpr qint64 kBigSize = 100ll * 1024 * 1024;

// One keep-alive HTTP/1.1 client connection on blocking sockets.
class Client {
public:
    ~Client() { close(); }

    // Sends a GET and reads the whole answer; answers the body's size, or -1 on failure.
    // The body is read into a small buffer and dropped.
    qint64 get(const std::string &path)
    {
        // The second try is for a kept connection that the server has closed since the last
        // request. A refused connect is not tried again.
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (m_fd < 0 && !connectToServer())
                return -1;
            const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
            // MSG_NOSIGNAL makes a send on a closed connection return an error; without it SIGPIPE
            // would end the whole process, server included.
            if (::send(m_fd, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size())) {
                const qint64 n = readAnswer();
                if (n >= 0)
                    return n;
            }
            close(); // the server closed the connection: once more on a new one
            ++reconnects;
        }
        return -1;
    }

    // Goes up once for each try on an open connection that gave no whole answer, so a request that
    // fails twice adds 2.
    int reconnects = 0;

private:
    bool connectToServer()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(g_server->httpPort());
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int one = 1;
        ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (::connect(m_fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
            close();
            return false;
        }
        // Bytes left from the old connection would otherwise be read as the start of the new one's
        // first answer.
        m_buffered.clear();
        return true;
    }

    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

    qint64 readAnswer()
    {
        size_t headEnd;
        while ((headEnd = m_buffered.find("\r\n\r\n")) == std::string::npos) {
            if (!fill())
                return -1;
        }
        std::string head = m_buffered.substr(0, headEnd);
        m_buffered.erase(0, headEnd + 4);
        // Header names may come in any case, so the head is lowered before the search.
        for (auto &c : head)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        const size_t at = head.find("\r\ncontent-length:");
        if (at == std::string::npos)
            return -1;
        // 17 is the length of the searched text, line break and colon included. stoll skips the
        // space before the number and stops at the line's end.
        const qint64 length = std::stoll(head.substr(at + 17));
        qint64 left = length;
        // The read that completed the head may have brought body bytes too. If it brought all
        // 2,048 bytes of the small file, take is 2,048 and the loop below does not run.
        const qint64 take = std::min<qint64>(left, qint64(m_buffered.size()));
        m_buffered.erase(0, size_t(take));
        left -= take;
        char chunk[64 * 1024];
        while (left > 0) {
            // Asking for no more than left keeps the read inside this answer, so the next one on
            // the connection starts at its head.
            const ssize_t n = ::recv(m_fd, chunk, size_t(std::min<qint64>(left, qint64(sizeof chunk))), 0);
            if (n <= 0)
                return -1;
            left -= n;
        }
        return length;
    }

    bool fill()
    {
        char chunk[16 * 1024];
        const ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
        if (n <= 0)
            return false;
        // Appended, not replaced, because a head can arrive split over several reads.
        m_buffered.append(chunk, size_t(n));
        return true;
    }

    int m_fd = -1;
    std::string m_buffered;
};

// Keep-alive GETs of one path from state.range(0) client threads.
void requestsPerSecond(benchmark::State &state, const std::string &path)
{
    const int clients = int(state.range(0));
    // One round is 500 requests with 1 client and 4,000 with 8. Starting the threads and
    // connecting fall inside the timed part.
    constexpr int kPerClient = 500;
    std::atomic<int> failed{0};
    std::atomic<int> reconnects{0};
    for (auto _ : state) {
        std::vector<std::thread> threads;
        for (int t = 0; t < clients; ++t) {
            threads.emplace_back([&] {
                Client client;
                for (int i = 0; i < kPerClient; ++i) {
                    if (client.get(path) < 0)
                        ++failed;
                }
                // The client's own count is a plain int that only this thread touches; it is added
                // to the shared one once, at the end.
                reconnects += client.reconnects;
            });
        }
        for (auto &t : threads)
            t.join();
    }
    state.SetItemsProcessed(state.iterations() * clients * kPerClient);
    state.counters["failed"] = failed.load();
    state.counters["reconnects"] = reconnects.load();
}

void BM_HttpScriptedAnswer(benchmark::State &state) { requestsPerSecond(state, "/bench/answer"); }
void BM_HttpSmallFile(benchmark::State &state) { requestsPerSecond(state, std::string("/files/") + kSmallName); }

void BM_Http100MBTo8ClientsAtOnce(benchmark::State &state)
{
    constexpr int kClients = 8;
    double worstAboveIdleMb = 0;
    double idleMb = 0;
    std::atomic<int> failed{0};
    for (auto _ : state) {
        state.PauseTiming();
        // Taken before the threads start, so their stacks and read buffers count as growth above
        // idle.
        testsupport::PeakMemory memory;
        state.ResumeTiming();
        std::vector<std::thread> threads;
        for (int t = 0; t < kClients; ++t) {
            threads.emplace_back([&] {
                Client client;
                if (client.get(std::string("/files/") + kBigName) != kBigSize)
                    ++failed;
            });
        }
        for (auto &t : threads)
            t.join();
        state.PauseTiming();
        idleMb = memory.startMb();
        worstAboveIdleMb = std::max(worstAboveIdleMb, memory.aboveStartMb());
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * kClients * kBigSize);
    state.counters["idle_MB"] = idleMb;
    state.counters["peak_above_idle_MB"] = worstAboveIdleMb;
    state.counters["failed"] = failed.load();
}

// Wall-clock time is used because the main thread only waits in join while other threads do the
// work; its own CPU time would say little.
BENCHMARK(BM_HttpScriptedAnswer)->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_HttpSmallFile)->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Http100MBTo8ClientsAtOnce)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);

bool writeFile(const QString &path, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray block(1024 * 1024, Qt::Uninitialized);
    // The second term shifts the pattern as i grows, so it does not simply repeat every 256 bytes:
    // byte 256 is 0, but byte 4,096 is 1.
    for (int i = 0; i < block.size(); ++i)
        block[i] = char(i * 31 + i / 4093);
    for (qint64 written = 0; written < size; written += block.size()) {
        if (file.write(block.constData(), qMin<qint64>(block.size(), size - written)) < 0)
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Declared before the server, so the folder is removed only after the server object is gone.
    QTemporaryDir home;
    const auto started = startBenchServer(home.path() + QStringLiteral("/server"));
    if (!started)
        return 1;
    lumora::LumoraServer &server = *started;
    g_server = &server;
    // The folder's path comes from the running server's config, so the files can only be written
    // after the start.
    const QString files = server.config().filesFolder + QLatin1Char('/');
    if (!writeFile(files + QLatin1String(kBigName), kBigSize) || !writeFile(files + QLatin1String(kSmallName), 2048)) {
        std::fprintf(stderr, "cannot write the files to serve\n");
        return 1;
    }
    lumora::ServerHttp::Answer answer;
    answer.addHeader("Content-Type", "application/json");
    answer.body = R"({"code":0,"msg":"ok","data":{"n":1}})";
    server.http().setAnswer(QStringLiteral("/bench/answer"), answer);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    server.stop();
    return 0;
}
