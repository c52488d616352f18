// The request client's direct path (a request leaves from the caller's thread on a ready
// connection, else waits in order for the framework's thread), its time-outs without a
// connection, and the server's peer slots as connections come and go.
#include "EchoServerTest.h"
#include "Recorder.h"

#include <ConfigApi.h>
#include <TestHooks.h>
#include <TestServer.h>
#include <TestSupport.h>

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>

#include <future>
#include <memory>
#include <thread>
#include <vector>

using lumora::ServerReply;
using lumora::ServerRequest;
using lumora::SessionRule;
using testsupport::waitUntil;

namespace {

class RequestPathTest : public EchoServerTest {};

// Threads ask at once while the connection is still being made and after it is ready: every
// request reaches the server once, is answered once with its own reply, and each thread's
// requests reach the server in the order it asked them.
TEST_F(RequestPathTest, RequestsFromManyThreadsEachEndOnceAndKeepEachThreadsOrder)
{
    ReqRecorder recorder;
    ReqClient client;
    client.setDelegate(&recorder);
    constexpr int kThreads = 6;
    constexpr int kPerThread = 40;
    // The second half of each thread's requests is asked once a reply proved the connection up.
    std::promise<void> connected;
    const std::shared_future<void> up = connected.get_future().share();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&client, t, up] {
            for (int n = 0; n < kPerThread; ++n) {
                if (n == kPerThread / 2)
                    up.wait();
                const QJsonObject body{{QStringLiteral("t"), t}, {QStringLiteral("n"), n}};
                client.requestWithId(qint32(1000 * (t + 1) + n), QStringLiteral("test.echo"),
                                     QString::fromUtf8(QJsonDocument(body).toJson()));
            }
        });
    }
    const bool answered = waitUntil([&] { return recorder.count() > 0; }, 5000);
    connected.set_value();
    for (auto &thread : threads)
        thread.join();
    ASSERT_TRUE(answered) << "no reply while the connection was being made";
    ASSERT_TRUE(waitUntil([&] { return recorder.count() == kThreads * kPerThread; }, 5000)) << recorder.count();
    QSet<quint64> ids;
    for (const auto &r : recorder.all()) {
        SCOPED_TRACE(r.id);
        EXPECT_EQ(r.code, 0u);
        EXPECT_FALSE(r.onMainThread);
        const QJsonObject data = QJsonDocument::fromJson(r.text.toUtf8()).object().value(QStringLiteral("data")).toObject();
        EXPECT_EQ(quint64(1000 * (data.value(QStringLiteral("t")).toInt() + 1) + data.value(QStringLiteral("n")).toInt()), r.id);
        ids.insert(r.id);
    }
    EXPECT_EQ(ids.size(), kThreads * kPerThread);
    const auto log = server->requestLog();
    ASSERT_EQ(log.size(), kThreads * kPerThread);
    std::vector<int> next(kThreads, 0);
    for (const auto &entry : log) {
        const int t = entry.body.value(QStringLiteral("t")).toInt();
        ASSERT_TRUE(t >= 0 && t < kThreads);
        EXPECT_EQ(entry.body.value(QStringLiteral("n")).toInt(), next[t]) << "thread " << t;
        next[t] = entry.body.value(QStringLiteral("n")).toInt() + 1;
    }
    client.setDelegate(nullptr);
}

// A request sent on a connection that is then lost ends with its time-out when that is due,
// although the framework's thread has no socket left to wake it.
TEST_F(RequestPathTest, ASentRequestTimesOutOnTimeAfterItsConnectionIsLost)
{
    // Without a socket the loop would otherwise turn each second anyway and find the request
    // overdue then; with an idle turn of an hour only the deadline itself can end it.
    auto hooks = std::make_shared<imclient::testing::ClientHooks>();
    hooks->setIdleTurnMs(3'600'000);
    ReqRecorder recorder;
    ReqClient client(hooks);
    client.setDelegate(&recorder);
    client.requestWithId(1, QStringLiteral("test.echo"), QString());
    ASSERT_TRUE(waitUntil([&] { return recorder.count() == 1; }));

    server->answer(QStringLiteral("test.silent"), testsupport::WireReply::none(), SessionRule::None);
    ConfigApi::setRequestTimeoutMs(400);
    QElapsedTimer elapsed;
    elapsed.start();
    client.requestWithId(2, QStringLiteral("test.silent"), QString());
    ASSERT_TRUE(waitUntil([&] { return server->requestLog().size() == 2; }));
    server->stop(); // the client hears the goodbye and closes its connection
    ASSERT_TRUE(waitUntil([&] { return recorder.count() == 2; }, 20000));
    EXPECT_EQ(recorder.all().last().id, 2u);
    EXPECT_EQ(recorder.all().last().code, 2u);
    // Not before it was due: the loop's deadline and this timer each count whole milliseconds,
    // so the time-out may come at most one of them early as this timer sees it.
    EXPECT_GE(elapsed.elapsed(), 400 - 1) << "not before it was due";
    client.setDelegate(nullptr);
}

// Connections come and go in any order: each new one finds a slot, whether the ones before it
// still hold theirs or have left, and the server counts exactly those that are open.
TEST_F(RequestPathTest, ConnectionsFindASlotAsOthersComeAndGo)
{
    constexpr int kClients = 12;
    ReqRecorder recorder;
    auto askAll = [&](std::vector<std::unique_ptr<ReqClient>> &clients, qint32 firstId) {
        for (size_t i = 0; i < clients.size(); ++i)
            clients[i]->requestWithId(firstId + qint32(i), QStringLiteral("test.echo"), QString());
    };
    // One after the other, so the newest holds the highest slot.
    std::vector<std::unique_ptr<ReqClient>> first;
    for (int i = 0; i < kClients; ++i) {
        first.push_back(std::make_unique<ReqClient>());
        first.back()->setDelegate(&recorder);
        first.back()->requestWithId(100 + i, QStringLiteral("test.echo"), QString());
        ASSERT_TRUE(waitUntil([&] { return recorder.count() == i + 1; }, 3000)) << i;
    }
    EXPECT_EQ(server->transportStats().peers, kClients);

    // All but the newest leave; the slots below it are free again.
    std::unique_ptr<ReqClient> last = std::move(first.back());
    first.pop_back();
    for (auto &c : first)
        c->setDelegate(nullptr);
    first.clear();
    ASSERT_TRUE(waitUntil([&] { return server->transportStats().peers == 1; }, 3000))
        << server->transportStats().peers;
    // The one left keeps being heard once the server has tidied its slots: a whole sweep has
    // run since the others were seen gone (the count is read between sweeps).
    const quint64 sweepsBefore = server->transportStats().sweeps;
    ASSERT_TRUE(waitUntil([&] { return server->transportStats().sweeps > sweepsBefore; }, 3000));
    last->requestWithId(300, QStringLiteral("test.echo"), QString());
    ASSERT_TRUE(waitUntil([&] { return recorder.count() == kClients + 1; }, 3000));

    std::vector<std::unique_ptr<ReqClient>> second;
    for (int i = 0; i < kClients + 4; ++i) {
        second.push_back(std::make_unique<ReqClient>());
        second.back()->setDelegate(&recorder);
    }
    askAll(second, 200);
    last->requestWithId(301, QStringLiteral("test.echo"), QString());
    ASSERT_TRUE(waitUntil([&] { return recorder.count() == 2 * kClients + 6; }, 5000)) << recorder.count();
    for (const auto &r : recorder.all()) {
        EXPECT_EQ(r.code, 0u) << r.id;
    }
    EXPECT_EQ(server->transportStats().peers, kClients + 5);
    for (auto &c : second)
        c->setDelegate(nullptr);
    last->setDelegate(nullptr);
}

} // namespace
