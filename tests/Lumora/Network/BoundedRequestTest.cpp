/*
 * Checks that a request sent through KVBoundedRequest completes once: with the server's reply if
 * that comes in time, otherwise as failed when boundMs() has passed. The tests register a handler
 * on the fixture's server, send through send(), and read the shared Completions record that the
 * callback fills. Replies are waited for in real time with waitUntil, while the bound is reached
 * by moving a ManualClock, which is created before the request is sent.
 */
#include "NetworkFixture.h"

#include "KVBoundedRequest.h"

#include <ConfigApi.h>
#include <LumoraWire.h>

#include <atomic>
#include <memory>

using lumora::ServerReply;
using lumora::ServerRequest;
using lumora::SessionRule;
using testsupport::ManualClock;
using testsupport::waitUntil;

namespace {
// The starting value 99 is one that no test expects, so a record the callback has not touched
// cannot pass for a success (status 0).
struct Completions {
    int count = 0;
    quint64 status = 99;
    qint32 code = 99;
    QString msg;
    QJsonValue data;
};

class BoundedRequestTest : public NetworkFixture {
protected:
    // The record is owned by both the caller and the callback, so a completion that comes after
    // the test has let go of it still writes to live memory.
    std::shared_ptr<Completions> send(const QString &method)
    {
        auto out = std::make_shared<Completions>();
        KVBoundedRequest::reqWithInterface(method, {}, [out](quint64 status, qint32 code, const QString &msg, const QJsonValue &data) {
            ++out->count;
            out->status = status;
            out->code = code;
            out->msg = msg;
            out->data = data;
        });
        return out;
    }
    int requestsOf(const QString &method)
    {
        int n = 0;
        for (const auto &r : server->requestLog())
            n += r.method == method;
        return n;
    }
};
} // namespace

TEST_F(BoundedRequestTest, TheBoundIsTheChannelsTimeOutPlusOneSecond)
{
    // For example, a channel time-out of 15000 ms gives a bound of 16000 ms, so the channel's own
    // time-out falls due first.
    EXPECT_EQ(KVBoundedRequest::boundMs(), ConfigApi::settings().requestTimeoutMs + 1000);
}

TEST_F(BoundedRequestTest, AWithheldReplyEndsAsFailedOnceTheBoundHasPassed)
{
    ManualClock clock;
    for (const qint64 code : lumora::wire::reply::kWithoutCompletion) {
        SCOPED_TRACE(code);
        server->registerMethod(
            "t.withheld", [code](const ServerRequest &) { return ServerReply::error(code, QStringLiteral("会话结束")); },
            SessionRule::None);
        // The log still holds the requests of earlier rounds, so the wait below looks for one more
        // than this count.
        const int before = requestsOf("t.withheld");
        auto out = send(QStringLiteral("t.withheld"));
        // The reply has come and the channel has run no completion.
        ASSERT_TRUE(waitUntil([&] { return requestsOf("t.withheld") == before + 1 && KVUdpNetwork::shared().pendingCount() == 0; }));
        // Runs whatever is already posted, so that a completion waiting in the queue would show up
        // in the zero check.
        testsupport::drainEvents();
        EXPECT_EQ(out->count, 0);
        // Stops one millisecond short of the bound and then takes that last step, which pins the
        // moment exactly: still 0 completions before it, 1 at it.
        clock.advanceMs(KVBoundedRequest::boundMs() - 1);
        EXPECT_EQ(out->count, 0);
        clock.advanceMs(1);
        EXPECT_EQ(out->count, 1);
        EXPECT_EQ(out->status, 3u);
        EXPECT_EQ(out->code, -1);
        EXPECT_EQ(out->msg, "请求超时，请稍后重试");
        clock.advance(10);
        EXPECT_EQ(out->count, 1);
    }
}

TEST_F(BoundedRequestTest, AReplyInTimePassesThroughAndTheBoundStaysQuiet)
{
    ManualClock clock;
    server->registerMethod(
        "t.ok", [](const ServerRequest &) { return ServerReply::ok(QJsonObject{{"n", 7}}, QStringLiteral("好")); },
        SessionRule::None);
    server->registerMethod(
        "t.refused", [](const ServerRequest &) { return ServerReply::error(1001, QStringLiteral("参数错误")); },
        SessionRule::None);
    auto ok = send(QStringLiteral("t.ok"));
    auto refused = send(QStringLiteral("t.refused"));
    ASSERT_TRUE(waitUntil([&] { return ok->count == 1 && refused->count == 1; }));
    EXPECT_EQ(ok->status, 0u);
    EXPECT_EQ(ok->data.toObject().value("n").toInt(), 7);
    EXPECT_EQ(refused->status, 3u);
    // Status 3 is also what an expired request gets; the code tells them apart, 1001 from the
    // server here against -1 for the bound.
    EXPECT_EQ(refused->code, 1001);
    EXPECT_EQ(refused->msg, "参数错误");
    // A bound still armed after its reply would fire within this span and raise a count to 2.
    clock.advanceMs(KVBoundedRequest::boundMs() * 2);
    EXPECT_EQ(ok->count, 1);
    EXPECT_EQ(refused->count, 1);
}

TEST_F(BoundedRequestTest, AReplyAfterTheBoundIsIgnored)
{
    ManualClock clock;
    // The handler runs while the test goes on, so the flags are atomic, and it shares their
    // ownership because it stays registered on the server.
    auto release = std::make_shared<std::atomic<bool>>(false);
    auto arrived = std::make_shared<std::atomic<bool>>(false);
    auto answered = std::make_shared<std::atomic<bool>>(false);
    // The server holds its answer until the test lets it go.
    server->registerMethod(
        "t.slow",
        [release, arrived, answered](const ServerRequest &) {
            arrived->store(true);
            // The wait gives up after 3000 rounds of at least 1 ms, so a test that fails before
            // setting release does not block the server for good.
            for (int i = 0; i < 3000 && !release->load(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            answered->store(true);
            return ServerReply::ok(QJsonObject{{"late", true}});
        },
        SessionRule::None);
    auto out = send(QStringLiteral("t.slow"));
    // The request is at the server (it logs a request once the handler has answered).
    ASSERT_TRUE(waitUntil([&] { return arrived->load(); }));
    clock.advanceMs(KVBoundedRequest::boundMs());
    EXPECT_EQ(out->count, 1);
    EXPECT_EQ(out->msg, "请求超时，请稍后重试");
    release->store(true);
    ASSERT_TRUE(waitUntil([&] { return answered->load(); }));
    // A request after it on the same connection: the server answers one request at a time and
    // the replies come back in order, so once this one is in, the late reply has reached the
    // channel and anything it made was posted ahead of it.
    server->registerMethod(
        "t.after", [](const ServerRequest &) { return ServerReply::ok(); }, SessionRule::None);
    auto after = send(QStringLiteral("t.after"));
    ASSERT_TRUE(waitUntil([&] { return after->count == 1; }));
    testsupport::drainEvents();
    EXPECT_EQ(after->status, 0u);
    EXPECT_EQ(out->count, 1);
    EXPECT_EQ(out->status, 3u);
    // The late reply carried an object, so data that is not one shows that the reply did not
    // overwrite the failure.
    EXPECT_FALSE(out->data.isObject());
}
