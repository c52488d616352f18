// Hostile traffic against the server's HTTP side, over real sockets: slow and huge request
// heads, large bodies where none is taken, and parallel downloads of a large file. After each
// a normal client is answered promptly, the process's peak memory stays within the bound
// stated per case, and nothing reaches the disk.
#include "HostileSupport.h"

#include <TestServer.h>
#include <TestSupport.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <atomic>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

using hostile::TcpClient;
using testsupport::waitUntil;

namespace {

constexpr qint64 kHeaderTimeoutMs = 1000;
constexpr int kPerAddress = 16;
constexpr qint64 kMaxBody = 1024 * 1024;
const QByteArray kName = "0123456789abcdef0123456789abcdef.bin";

class HttpHostileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.isStarted()) << qPrintable(server->error());
        server->setLogSink([this](const QString &line) {
            std::lock_guard lock(logMutex);
            logLines.append(line);
        });
        QFile f(server->config().filesFolder + QLatin1Char('/') + QString::fromLatin1(kName));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        f.close();
        lumora::ServerHttp::Answer ok;
        ok.body = "taken";
        server->http().setAnswer(QStringLiteral("/upload"), ok);
    }

    quint16 port() { return server->httpPort(); }

    // A normal client from 127.0.0.1 gets the file within two seconds.
    bool normalClientIsAnswered()
    {
        const TcpClient::Answer a = hostile::get(port(), "/files/" + kName, {}, 2000);
        return a.status == 200 && a.complete && a.body == content;
    }

    QStringList storedFiles()
    {
        return QDir(server->config().filesFolder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    QStringList logged()
    {
        std::lock_guard lock(logMutex);
        return logLines;
    }

    // Before the server, which logs until it stops.
    std::mutex logMutex;
    QStringList logLines;
    testsupport::TestServer server{[](lumora::ServerConfig &c) {
        c.http.headerTimeoutMs = kHeaderTimeoutMs;
        c.http.maxConnectionsPerAddress = kPerAddress;
        c.http.maxConnections = 128;
        c.http.maxHeaderBytes = 8 * 1024;
        c.http.maxBodyBytes = kMaxBody;
        c.http.idleTimeoutSeconds = 1;
    }};
    const QByteArray content = QByteArray(4096, 'c');
};

// A NUL in the target would end the name early, and what comes before it names a stored file:
// refused whole, escaped or raw, wherever it stands in the path. The same targets without it,
// and targets that merely look alike, are served as before.
TEST_F(HttpHostileTest, ANulInTheTargetIsRefusedNotCutShort)
{
    const QByteArray file = "/files/" + kName;
    const struct {
        QByteArray target;
        int status;
    } cases[] = {
        {file + "%00.png", 400},
        {file + "%00", 400},
        {file + "%2500", 404}, // an escaped percent sign and two digits: a name of its own
        {"/files/%00" + kName, 400},
        {file + QByteArray(".png\0", 5) + ".png", 400},
        {file + QByteArray("\0.png", 5), 400},
        {file + QByteArray("\0", 1), 400},
        {file + QByteArray("\0", 1) + "?x=1", 400},
        {file + "?x=%00", 200}, // in the query, not the name
        {file, 200},
        {file + "?a=b", 200},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.target.toPercentEncoding("/?=%").toStdString());
        const TcpClient::Answer a = hostile::get(port(), c.target);
        EXPECT_EQ(a.status, c.status);
        EXPECT_EQ(a.body == content, c.status == 200);
    }
    EXPECT_TRUE(normalClientIsAnswered());
}

TEST_F(HttpHostileTest, SlowHeadsAreCappedPerAddressAndClosedAtTheDeadline)
{
    hostile::PeakMemory memory;
    constexpr int kAddresses = 4;
    constexpr int kEach = 50;
    std::vector<std::unique_ptr<TcpClient>> slow;
    // Taken before any of them opens: each is closed no sooner after this than its deadline,
    // however long the steps below take.
    const qint64 start = hostile::nowMs();
    for (int a = 0; a < kAddresses; ++a) {
        const QByteArray from = "127.0.0." + QByteArray::number(20 + a);
        for (int i = 0; i < kEach; ++i) {
            slow.push_back(std::make_unique<TcpClient>(port(), from.constData()));
            ASSERT_TRUE(slow.back()->isConnected());
            slow.back()->send("GET /files/" + kName + " HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ");
        }
    }
    // Over each address's share the connections are closed at once.
    int open = 0;
    ASSERT_TRUE(waitUntil([&] {
        open = 0;
        for (auto &c : slow)
            open += c->isClosed() ? 0 : 1;
        return open <= kAddresses * kPerAddress;
    }));
    EXPECT_GT(open, 0);
    EXPECT_TRUE(normalClientIsAnswered());
    // The rest trickle a byte now and then, and are closed when their head is overdue. The
    // bound is for a server that never closes them.
    ASSERT_TRUE(waitUntil([&] {
        int stillOpen = 0;
        for (auto &c : slow) {
            if (!c->isClosed()) {
                c->send("a");
                ++stillOpen;
            }
        }
        return stillOpen == 0;
    }, int(kHeaderTimeoutMs) * 30));
    EXPECT_GE(hostile::nowMs() - start, kHeaderTimeoutMs / 2);
    EXPECT_TRUE(normalClientIsAnswered());
    EXPECT_LT(memory.aboveStartMb(), hostile::kBurstBoundMb) << "bound: " << hostile::kBurstBoundMb << " MB";
}

// Slow heads from many addresses, each reopened as it closes, with the deadlines a deployed
// server has: the slots left for addresses holding few, and the deadlines that shorten as the
// slots fill, keep every normal request answered, also a request that follows its connection
// only once the flood has turned the slots over.
class HttpSlotsTest : public ::testing::Test {
protected:
    static constexpr int kSlots = 64;
    static constexpr int kAttackPerAddress = 16;
    testsupport::TestServer server{[](lumora::ServerConfig &c) {
        c.http.maxConnections = kSlots;
        c.http.maxConnectionsPerAddress = kAttackPerAddress;
        c.http.headerTimeoutMs = 10000;
        c.http.firstByteTimeoutMs = 5000;
        c.http.minHeaderTimeoutMs = 1000;
        c.http.busyConnectionsPerAddress = 4;
    }};
};

TEST_F(HttpSlotsTest, SlowHeadsFromManyAddressesReopenedAsTheyCloseKeepNoClientOut)
{
    ASSERT_TRUE(server.isStarted()) << qPrintable(server->error());
    const QByteArray content(4096, 'n');
    {
        QFile f(server->config().filesFolder + QLatin1Char('/') + QString::fromLatin1(kName));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    const quint16 port = server->httpPort();
    hostile::PeakMemory memory;
    struct Case {
        const char *name;
        QByteArray opening; // what each slow connection sends at once, before trickling
    };
    const QList<Case> cases = {
        {"half a head, then a byte now and then", "GET /files/" + kName + " HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: "},
        {"nothing at all", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<bool> attacking{true};
        std::atomic<int> opened{0};
        std::thread attack([&] {
            std::vector<std::vector<std::unique_ptr<TcpClient>>> byAddress(16);
            while (attacking) {
                for (int a = 0; a < 16; ++a) {
                    const QByteArray from = "127.0.0." + QByteArray::number(30 + a);
                    auto &open = byAddress[size_t(a)];
                    std::erase_if(open, [](const std::unique_ptr<TcpClient> &t) { return t->isClosed(); });
                    for (auto &t : open) {
                        if (!c.opening.isEmpty())
                            t->send("a");
                    }
                    while (open.size() < size_t(kAttackPerAddress) && attacking) {
                        auto t = std::make_unique<TcpClient>(port, from.constData(), 1000);
                        if (!t->isConnected() || (!c.opening.isEmpty() && !t->send(c.opening)))
                            break;
                        ++opened;
                        open.push_back(std::move(t));
                    }
                }
                ::poll(nullptr, 0, 200);
            }
        });
        ASSERT_TRUE(waitUntil([&] { return opened >= 16 * kAttackPerAddress; }, 10000));
        // Until the flood has opened so many more connections: it turned the slots over meanwhile.
        const auto whileTheFloodTurns = [&](int more) {
            const int from = opened;
            return waitUntil([&] { return opened >= from + more; }, 10000);
        };
        // A normal request is answered, or closed unanswered (cut to make room, refused). The
        // wait is bounded only by the server's own longest deadline: no slow head holds a slot
        // longer, so a request still waiting after twice that was kept out whatever the load.
        const int keptOutMs = int(server->config().http.headerTimeoutMs) * 2;
        int answered = 0;
        qint64 slowest = 0;
        for (int i = 0; i < 11; ++i) {
            const qint64 start = hostile::nowMs();
            // Every other request comes from a client whose request follows its connection
            // once the flood has turned the slots over, as on a slow link: a quiet newcomer,
            // not a slot holder.
            TcpClient::Answer a;
            if (i % 2) {
                TcpClient slow(port, "127.0.0.1", keptOutMs);
                EXPECT_TRUE(whileTheFloodTurns(kAttackPerAddress));
                if (slow.send("GET /files/" + kName + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"))
                    a = slow.readAnswer();
            } else {
                a = hostile::get(port, "/files/" + kName, {}, keptOutMs);
            }
            slowest = qMax(slowest, hostile::nowMs() - start);
            answered += a.status == 200 && a.complete && a.body == content ? 1 : 0;
            EXPECT_TRUE(whileTheFloodTurns(kAttackPerAddress));
        }
        attacking = false;
        attack.join();
        EXPECT_EQ(answered, 11) << "slowest: " << slowest << " ms";
    }
    EXPECT_LT(memory.aboveStartMb(), hostile::kBurstBoundMb) << "bound: " << hostile::kBurstBoundMb << " MB";
}

// A handler on workers (as maps are drawn) that blocks until released: as many run at once as
// the path allows, one more is refused 503 at once, and files are served meanwhile.
TEST_F(HttpHostileTest, LongHandlersRunOnBoundedWorkersAndFilesNeverWaitForThem)
{
    std::mutex mutex;
    std::condition_variable changed;
    int started = 0;
    bool released = false;
    server->http().setWorkerHandler(
        QStringLiteral("/draw"),
        [&](const lumora::ServerHttp::Request &) {
            std::unique_lock lock(mutex);
            ++started;
            changed.notify_all();
            changed.wait(lock, [&] { return released; });
            lumora::ServerHttp::Answer a;
            a.body = "drawn";
            return a;
        },
        2, 0);
    const auto startedCount = [&] {
        std::lock_guard lock(mutex);
        return started;
    };
    std::vector<std::unique_ptr<TcpClient>> drawing;
    for (int i = 0; i < 2; ++i) {
        drawing.push_back(std::make_unique<TcpClient>(port(), "127.0.0.1", 5000));
        ASSERT_TRUE(drawing.back()->send("GET /draw HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    }
    ASSERT_TRUE(waitUntil([&] { return startedCount() == 2; }));
    // Both workers are held: a third drawing is refused at once, and a file is served.
    TcpClient third(port(), "127.0.0.1", 2000);
    ASSERT_TRUE(third.send("GET /draw HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    const TcpClient::Answer refused = third.readAnswer();
    EXPECT_EQ(refused.status, 503);
    EXPECT_EQ(refused.headers.value("retry-after"), "1");
    EXPECT_TRUE(normalClientIsAnswered());
    EXPECT_EQ(startedCount(), 2);
    {
        std::lock_guard lock(mutex);
        released = true;
    }
    changed.notify_all();
    for (auto &c : drawing) {
        const TcpClient::Answer a = c->readAnswer();
        EXPECT_EQ(a.status, 200);
        EXPECT_EQ(a.body, "drawn");
    }
    // The workers are free again.
    const TcpClient::Answer after = hostile::get(port(), "/draw", {}, 5000);
    EXPECT_EQ(after.status, 200);
    EXPECT_EQ(startedCount(), 3);
    server->http().setHandler(QStringLiteral("/draw"), {});
    EXPECT_EQ(hostile::get(port(), "/draw", {}, 5000).status, 404);
}

// What a handler on workers holds may end on the worker that ran it, as the job is let go, and
// its end may need the same pool (here: it asks the path again and waits for the answer). Let go
// while the pool's lock is held, the second request could never be taken.
TEST_F(HttpHostileTest, WhatAWorkerJobHeldEndsWithoutThePoolsLock)
{
    struct Shared {
        quint16 port = 0;
        std::atomic<bool> asked{false};
        std::promise<int> answered;
    };
    static thread_local bool ranTheHandler = false;
    // Each copy of the handler holds one; the copy the job held ends on the worker that ran it.
    struct EndAsksAgain {
        std::shared_ptr<Shared> shared;
        ~EndAsksAgain()
        {
            if (!shared || !ranTheHandler || shared->asked.exchange(true))
                return;
            shared->answered.set_value(hostile::get(shared->port, "/draw").status);
        }
    };
    auto shared = std::make_shared<Shared>();
    shared->port = port();
    std::future<int> answered = shared->answered.get_future();
    server->http().setWorkerHandler(
        QStringLiteral("/draw"),
        [held = EndAsksAgain{shared}](const lumora::ServerHttp::Request &) {
            ranTheHandler = true;
            lumora::ServerHttp::Answer a;
            a.body = "drawn";
            return a;
        },
        2, 0);
    shared.reset();
    const TcpClient::Answer first = hostile::get(port(), "/draw");
    EXPECT_EQ(first.status, 200);
    EXPECT_EQ(first.body, "drawn");
    // The get in the end waits at most its own time-out, so this wait ends either way.
    ASSERT_EQ(answered.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "the job was never let go";
    EXPECT_EQ(answered.get(), 200) << "the pool could not take a request while a job it ran was let go";
    EXPECT_TRUE(normalClientIsAnswered());
}

// Whether a thread of this process sleeps (waits on a lock or a join), read from its state.
bool threadSleeps(pid_t tid)
{
    QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(tid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close > 0 && line.mid(close + 2, 1) == "S";
}

// A handler on workers uses what its owner holds (a service's cache), and the owner frees it as
// soon as the handler is removed. A drawing under way when the handler is removed, whose request
// is still held by its connection, ends before the removal returns, and its answer is sent.
TEST_F(HttpHostileTest, RemovingAWorkerHandlerWaitsForTheDrawingUnderWay)
{
    auto owned = std::make_unique<QByteArray>("drawn");
    std::mutex mutex;
    std::condition_variable changed;
    bool started = false;
    bool released = false;
    std::atomic<bool> removed{false};
    bool removedWhileDrawing = false;
    server->http().setWorkerHandler(
        QStringLiteral("/draw"),
        [&, kept = owned.get()](const lumora::ServerHttp::Request &) {
            std::unique_lock lock(mutex);
            started = true;
            changed.notify_all();
            changed.wait(lock, [&] { return released; });
            removedWhileDrawing = removed;
            lumora::ServerHttp::Answer a;
            a.body = *kept; // freed by then if the removal did not wait
            return a;
        },
        1, 0);
    TcpClient drawing(port(), "127.0.0.1", 5000);
    ASSERT_TRUE(drawing.send("GET /draw HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard lock(mutex);
        return started;
    }));
    std::atomic<pid_t> removerTid{0};
    std::thread remover([&] {
        removerTid = pid_t(::gettid());
        server->http().setHandler(QStringLiteral("/draw"), {});
        removed = true;
        owned.reset();
    });
    // The removal either returned (the fault) or waits for the drawing.
    ASSERT_TRUE(waitUntil([&] { return removed || (removerTid != 0 && threadSleeps(removerTid)); }));
    EXPECT_FALSE(removed) << "the removal returned while the drawing was under way";
    {
        std::lock_guard lock(mutex);
        released = true;
    }
    changed.notify_all();
    remover.join();
    EXPECT_FALSE(removedWhileDrawing);
    const TcpClient::Answer a = drawing.readAnswer();
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.body, "drawn");
    EXPECT_EQ(hostile::get(port(), "/draw", {}, 5000).status, 404);
}

// With most of the slots taken (short of the last quarter, which would close the oldest at
// once), the deadlines shorten: heads that would have had 12 s, and connections that would have
// had 12 s for a first byte, are closed after about half of it. The deadline they were held to is
// the one the server logs as it closes them; the time the test sees only bounds it from below (a
// loaded machine delays a closing, never brings it forward).
class HttpDeadlinesTest : public ::testing::Test {
protected:
    static constexpr int kSlots = 100;
    static constexpr qint64 kDeadlineMs = 12000;
    void SetUp() override
    {
        ASSERT_TRUE(server.isStarted()) << qPrintable(server->error());
        server->setLogSink([this](const QString &line) {
            std::lock_guard lock(logMutex);
            logLines.append(line);
        });
    }
    // The deadlines named by the first line telling of connections closed awaiting their head.
    std::optional<std::pair<qint64, qint64>> firstClosingDeadlines()
    {
        static const QRegularExpression closing(
            QStringLiteral("closed awaiting their request head: overdue \\(head (\\d+) ms, first byte (\\d+) ms now\\)"));
        std::lock_guard lock(logMutex);
        for (const QString &line : std::as_const(logLines))
            if (const QRegularExpressionMatch m = closing.match(line); m.hasMatch())
                return std::pair{m.captured(1).toLongLong(), m.captured(2).toLongLong()};
        return std::nullopt;
    }
    void clearLog()
    {
        std::lock_guard lock(logMutex);
        logLines.clear();
    }

    // Before the server, which logs until it stops.
    std::mutex logMutex;
    QStringList logLines;
    testsupport::TestServer server{[](lumora::ServerConfig &c) {
        c.http.maxConnections = kSlots;
        c.http.maxConnectionsPerAddress = kSlots;
        c.http.headerTimeoutMs = kDeadlineMs;
        c.http.firstByteTimeoutMs = kDeadlineMs;
        c.http.minHeaderTimeoutMs = 200;
    }};
};

TEST_F(HttpDeadlinesTest, DeadlinesShortenAsTheSlotsFill)
{
    struct Case {
        const char *name;
        QByteArray opening;
        bool head; // held to the head's deadline, else to the first byte's
    };
    const QList<Case> cases = {
        {"half a head", "GET /files/x HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ", true},
        {"no byte at all", {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        clearLog();
        // 74 of 100 taken: 26 % left, so each deadline is about half of what it was.
        constexpr int kOpen = 74;
        constexpr qint64 kShortenedMs = kDeadlineMs * (kSlots - kOpen) * 2 / kSlots;
        std::vector<std::unique_ptr<TcpClient>> slow;
        const qint64 start = hostile::nowMs();
        for (int i = 0; i < kOpen; ++i) {
            slow.push_back(std::make_unique<TcpClient>(server->httpPort(), "127.0.0.40"));
            ASSERT_TRUE(slow.back()->isConnected());
            if (!c.opening.isEmpty())
                slow.back()->send(c.opening);
        }
        // Once the first are closed the slots are free again and the deadline grows back, so a
        // connection the server took in a moment later may keep the whole one. The bound is for
        // a server that never closes them.
        qint64 firstClosed = -1;
        ASSERT_TRUE(waitUntil([&] {
            int open = 0;
            for (auto &t : slow)
                open += t->isClosed() ? 0 : 1;
            if (open < kOpen && firstClosed < 0)
                firstClosed = hostile::nowMs() - start;
            return open == 0;
        }, int(kDeadlineMs) * 5));
        // Told once the sweep that closed them has ended, a moment after the clients saw it.
        std::optional<std::pair<qint64, qint64>> deadlines;
        ASSERT_TRUE(waitUntil([&] { return (deadlines = firstClosingDeadlines()).has_value(); }));
        EXPECT_NEAR(double(c.head ? deadlines->first : deadlines->second), double(kShortenedMs), 1.0);
        EXPECT_GE(firstClosed, kShortenedMs) << "first closed after " << firstClosed << " ms";
        ASSERT_TRUE(waitUntil([&] { return hostile::get(server->httpPort(), "/nothing").status == 404; }));
    }
}

TEST_F(HttpHostileTest, ABodyThatStopsComingIsClosedWhenIdle)
{
    TcpClient stalled(port());
    ASSERT_TRUE(stalled.send("POST /upload HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1000\r\n\r\n" + QByteArray(10, 'b')));
    EXPECT_FALSE(stalled.closedWithin(300));
    EXPECT_TRUE(stalled.closedWithin(5000));
    EXPECT_TRUE(server->httpLog().requestsFor(QStringLiteral("/upload")).isEmpty()) << "the handler never saw it";
    EXPECT_TRUE(normalClientIsAnswered());
}

TEST_F(HttpHostileTest, HugeHeadsAreRefusedWithoutBeingKept)
{
    struct Case {
        const char *name;
        qsizetype headerBytes;
    };
    const QList<Case> cases = {{"just over the limit", 10 * 1024}, {"a megabyte", 1024 * 1024}};
    hostile::PeakMemory memory;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray request =
            "GET /files/" + kName + " HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Big: " + QByteArray(c.headerBytes, 'h') + "\r\n\r\n";
        std::vector<std::thread> threads;
        std::atomic<int> refused{0};
        for (int i = 0; i < 8; ++i) {
            threads.emplace_back([&] {
                TcpClient client(port());
                // The server may answer and close before all of it is sent.
                client.send(request);
                const TcpClient::Answer a = client.readAnswer();
                if (a.status == 0 || a.status == 413 || a.status == 414 || a.status == 431)
                    ++refused;
            });
        }
        for (auto &t : threads)
            t.join();
        EXPECT_EQ(refused, 8);
        EXPECT_TRUE(normalClientIsAnswered());
    }
    EXPECT_LT(memory.aboveStartMb(), hostile::kBurstBoundMb) << "bound: " << hostile::kBurstBoundMb << " MB";
}

TEST_F(HttpHostileTest, ABodyIsReadOnlyWhereItIsTakenAndOnlyUpToItsLimit)
{
    const QStringList before = storedFiles();
    hostile::PeakMemory memory;
    struct Case {
        const char *name;
        QByteArray head;
        int status; // 0: the connection closes without an answer
    };
    const QByteArray big = QByteArray::number(256ll * 1024 * 1024);
    const QList<Case> cases = {
        {"256 MB to a file address", "POST /files/" + kName + " HTTP/1.1\r\nContent-Length: " + big + "\r\n", 405},
        {"256 MB to an unknown path", "POST /nothing HTTP/1.1\r\nContent-Length: " + big + "\r\n", 404},
        {"256 MB chunked to an unknown path", "PUT /nothing HTTP/1.1\r\nTransfer-Encoding: chunked\r\n", 404},
        {"over the limit to a path that takes bodies", "POST /upload HTTP/1.1\r\nContent-Length: " + big + "\r\n", 413},
        {"over the limit, chunked", "POST /upload HTTP/1.1\r\nTransfer-Encoding: chunked\r\n", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TcpClient client(port(), "127.0.0.1", 5000);
        ASSERT_TRUE(client.send(c.head + "Host: 127.0.0.1\r\n\r\n"));
        const bool chunked = c.head.contains("chunked");
        if (c.status != 0) {
            // The answer comes before a byte of the body was sent.
            const TcpClient::Answer a = client.readAnswer();
            EXPECT_EQ(a.status, c.status);
        }
        // The server reads no more: sending the body stops at what the sockets buffer.
        const QByteArray piece = chunked ? "100000\r\n" + QByteArray(0x100000, 'p') + "\r\n" : QByteArray(0x100000, 'p');
        qint64 sent = 0;
        while (sent < 256ll * 1024 * 1024 && client.send(piece))
            sent += piece.size();
        EXPECT_LT(sent, 64ll * 1024 * 1024);
        EXPECT_TRUE(client.closedWithin(2000));
    }
    EXPECT_EQ(storedFiles(), before);
    EXPECT_TRUE(normalClientIsAnswered());
    EXPECT_LT(memory.aboveStartMb(), hostile::kBurstBoundMb) << "bound: " << hostile::kBurstBoundMb << " MB";
}

TEST_F(HttpHostileTest, ParallelDownloadsOfALargeFileAreStreamed)
{
    constexpr qint64 kSize = 32ll * 1024 * 1024;
    QByteArray block(1024 * 1024, Qt::Uninitialized);
    for (int i = 0; i < block.size(); ++i)
        block[i] = char(i * 13 + i / 1021);
    const QByteArray name = "fedcba9876543210fedcba9876543210.mp4";
    {
        QFile f(server->config().filesFolder + QLatin1Char('/') + QString::fromLatin1(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        for (qint64 i = 0; i < kSize / block.size(); ++i)
            f.write(block);
    }
    quint64 expected = 0;
    for (qint64 i = 0; i < kSize; ++i)
        expected = expected * 31 + quint8(block[i % block.size()]);
    hostile::PeakMemory memory;
    std::vector<std::thread> threads;
    std::mutex mutex;
    QList<quint64> sums;
    QString failures;
    // The server may serve some clients first on a slow machine: a client gives up only when
    // no client at all received anything within its wait, not when it alone waited long.
    std::atomic<qint64> received{0};
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] {
            quint64 sum = 0;
            TcpClient client(port());
            client.keepWaitingWhile([&received, seen = qint64(0)]() mutable {
                const qint64 now = received.load();
                return std::exchange(seen, now) != now;
            });
            client.send("GET /files/" + name + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
            const TcpClient::Answer a = client.readAnswer([&](const char *data, qsizetype n) {
                for (qsizetype k = 0; k < n; ++k)
                    sum = sum * 31 + quint8(data[k]);
                received += n;
            });
            std::lock_guard lock(mutex);
            sums.append(a.complete && a.bodyBytes == kSize ? sum : 0);
            if (!a.complete)
                failures += QStringLiteral(" [status %1, %2 bytes, %3]").arg(a.status).arg(a.bodyBytes).arg(QLatin1String(a.cut ? "cut by the server" : "nothing came to any client"));
        });
    }
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(sums, QList<quint64>(8, expected)) << "unfinished:" << qPrintable(failures);
    EXPECT_TRUE(normalClientIsAnswered());
    // Eight whole copies would be 256 MB.
    EXPECT_LT(memory.aboveStartMb(), hostile::kBurstBoundMb) << "bound: " << hostile::kBurstBoundMb << " MB";
}

TEST_F(HttpHostileTest, ASessionTokenInAQueryNeverReachesALogLine)
{
    const QByteArray query = "?cmd=user.info&session_token=s3cr3t-t0ken&uid=1";
    const TcpClient::Answer tooLarge = hostile::get(port(), "/api" + query, "X-Big: " + QByteArray(10 * 1024, 'h') + "\r\n");
    EXPECT_EQ(tooLarge.status, 431);
    {
        TcpClient client(port());
        client.send("POST /upload" + query + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 99999999\r\n\r\n");
        EXPECT_EQ(client.readAnswer().status, 413);
    }
    EXPECT_EQ(hostile::get(port(), "/api" + query).status, 404);
    ASSERT_TRUE(waitUntil([&] { return logged().size() >= 2; }));
    for (const QString &line : logged()) {
        EXPECT_FALSE(line.contains(QLatin1String("s3cr3t"))) << qPrintable(line);
    }
    // The server keeps no request log of its own; its hook heard each refusal with its status.
    const auto entries = server->httpLog().requests();
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries[0].status, 431);
    EXPECT_EQ(entries[1].status, 413);
    EXPECT_EQ(entries[1].path, QStringLiteral("/upload"));
    EXPECT_EQ(entries.last().path, QStringLiteral("/api"));
    EXPECT_EQ(entries.last().status, 404);
}

} // namespace
