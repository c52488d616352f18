#include "EchoServerTest.h"
#include "Recorder.h"

#include <ConfigApi.h>
#include <ServerEndpoint.h>
#include <TestHooks.h>
#include <TestServer.h>
#include <TestSupport.h>

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <atomic>
#include <memory>

using lumora::ServerReply;
using lumora::ServerRequest;
using lumora::SessionRule;
using testsupport::waitUntil;

namespace {

class RequestTest : public EchoServerTest {
protected:
    void SetUp() override
    {
        EchoServerTest::SetUp();
        client.setDelegate(&recorder);
    }

    bool ended(quint64 id)
    {
        const auto all = recorder.all();
        return std::any_of(all.begin(), all.end(), [id](const ReqRecorder::Reply &r) { return r.id == id; });
    }
    // The ids reported, in the order they were.
    QList<quint64> reportedIds()
    {
        QList<quint64> ids;
        for (const auto &r : recorder.all())
            ids.append(r.id);
        return ids;
    }

    ReqRecorder recorder;
    // What the client sends, changed by the test that sets a hook here.
    std::shared_ptr<imclient::testing::ClientHooks> hooks = std::make_shared<imclient::testing::ClientHooks>();
    ReqClient client{hooks};
};

TEST_F(RequestTest, RepliesArriveOnTheFrameworkThreadWithTheServersText)
{
    client.requestWithId(7, QStringLiteral("test.echo"), QStringLiteral("{\"a\": 1}"));
    client.requestWithId(8, QStringLiteral("test.echo"), QString());
    ASSERT_TRUE(waitUntil([&] { return recorder.count() == 2; }));
    for (const auto &r : recorder.all()) {
        EXPECT_EQ(r.code, 0u);
        EXPECT_FALSE(r.onMainThread);
        const QJsonObject envelope = QJsonDocument::fromJson(r.text.toUtf8()).object();
        EXPECT_EQ(envelope.value(QStringLiteral("code")).toInt(-1), 0);
        if (r.id == 7) {
            EXPECT_EQ(envelope.value(QStringLiteral("data")).toObject().value(QStringLiteral("a")).toInt(), 1);
        }
        else {
            EXPECT_EQ(r.id, 8u);
        }
    }
}

TEST_F(RequestTest, TransportCodesForUnreadableAndUnansweredRequests)
{
    server->answer(QStringLiteral("test.silent"), testsupport::WireReply::none(), SessionRule::None);
    ConfigApi::setRequestTimeoutMs(300);
    client.requestWithId(1, QStringLiteral("test.echo"), QStringLiteral("not json"));
    client.requestWithId(2, QString(), QStringLiteral("{}"));
    client.requestWithId(3, QStringLiteral("test.echo"), QStringLiteral("[1, 2]"));
    client.requestWithId(4, QStringLiteral("test.silent"), QString());
    client.requestWithId(5, QStringLiteral("test.unknown"), QString());
    ASSERT_TRUE(waitUntil([&] { return recorder.count() == 5; }));
    QHash<quint64, ReqRecorder::Reply> byId;
    for (const auto &r : recorder.all())
        byId.insert(r.id, r);
    EXPECT_EQ(byId[1].code, 1u);
    EXPECT_EQ(byId[2].code, 1u);
    EXPECT_EQ(byId[3].code, 1u);
    EXPECT_EQ(byId[4].code, 2u);
    EXPECT_EQ(byId[5].code, 0u);
    EXPECT_EQ(QJsonDocument::fromJson(byId[5].text.toUtf8()).object().value(QStringLiteral("code")).toInt(),
              lumora::kCodeUnknownMethod);
    // Nothing more arrives later: each request ends once. A silent request after them times out
    // once every earlier deadline has been checked, and a request sent after that time-out is
    // answered after the server's every earlier reply (one request at a time, replies in order)
    // and after the loop's turn that checked those deadlines.
    ConfigApi::setRequestTimeoutMs(400);
    client.requestWithId(6, QStringLiteral("test.silent"), QString());
    ASSERT_TRUE(waitUntil([&] { return ended(6); }));
    client.requestWithId(7, QStringLiteral("test.echo"), QString());
    ASSERT_TRUE(waitUntil([&] { return ended(7); }));
    QList<quint64> ids = reportedIds();
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (QList<quint64>{1, 2, 3, 4, 5, 6, 7}));
}

TEST_F(RequestTest, CancelledRequestsAndLateRepliesAreNotReported)
{
    // Connected first: a request then leaves at once, so the one cancelled below has reached the
    // wire (a machine slow to connect would otherwise cancel it while it still waits to be sent).
    client.requestWithId(9, QStringLiteral("test.echo"), QString());
    ASSERT_TRUE(waitUntil([&] { return recorder.count() == 1; }));
    // The server answers at once, but its replies wait until the test lets them go.
    server->holdReplies(true);
    ConfigApi::setRequestTimeoutMs(5000);
    client.requestWithId(1, QStringLiteral("test.echo"), QString());
    ASSERT_TRUE(waitUntil([&] { return server->heldReplyCount() == 1; })); // answered, not yet sent
    client.cancel(1);
    ConfigApi::setRequestTimeoutMs(100);
    client.requestWithId(2, QStringLiteral("test.echo"), QString()); // times out before its reply
    ASSERT_TRUE(waitUntil([&] { return recorder.count() == 2; }));
    EXPECT_EQ(recorder.all().at(1).id, 2u);
    EXPECT_EQ(recorder.all().at(1).code, 2u);
    // Both requests reached the server and were answered; neither answer is reported.
    ASSERT_TRUE(waitUntil([&] { return server->heldReplyCount() == 2; }));
    EXPECT_EQ(server->requestLog().size(), 3);
    server->holdReplies(false);
    // Replies come back in order: once the next one is in, both late ones have come and gone.
    ConfigApi::setRequestTimeoutMs(5000);
    client.requestWithId(3, QStringLiteral("test.echo"), QString());
    ASSERT_TRUE(waitUntil([&] { return ended(3); }));
    EXPECT_EQ(reportedIds(), (QList<quint64>{9, 2, 3}));
}

// The request time-out runs on the platform clock, the one tests step: with the clock standing
// still a reply however late is taken (the machine's time goes on meanwhile), and the time-out
// ends a request exactly when the clock is moved past it, before the move returns.
TEST_F(RequestTest, TheRequestTimeOutRunsOnThePlatformClock)
{
    testsupport::ManualClock clock;
    // Connected first, so that what follows is the request's own wait.
    client.requestWithId(1, QStringLiteral("test.echo"), QString());
    ASSERT_TRUE(waitUntil([&] { return ended(1); }));

    // A millisecond: the round trip to the server and back alone takes longer on the machine's
    // clock, but none of the platform's passes.
    ConfigApi::setRequestTimeoutMs(1);
    server->holdReplies(true);
    client.requestWithId(2, QStringLiteral("test.echo"), QString());
    ASSERT_TRUE(waitUntil([&] { return server->heldReplyCount() == 1; }));
    server->holdReplies(false);
    ASSERT_TRUE(waitUntil([&] { return ended(2); }));
    EXPECT_EQ(recorder.all().last().code, quint64(ReqClient::Replied));

    // Moved to a millisecond short of the time-out, the request is still waiting; moved onto
    // it, the request has ended with the time-out by the time the move returns.
    server->answer(QStringLiteral("test.silent"), testsupport::WireReply::none(), SessionRule::None);
    ConfigApi::setRequestTimeoutMs(5000);
    client.requestWithId(3, QStringLiteral("test.silent"), QString());
    ASSERT_TRUE(waitUntil([&] { return server->requestLog().size() == 3; }));
    clock.advanceMs(4999);
    EXPECT_FALSE(ended(3));
    clock.advanceMs(1);
    ASSERT_TRUE(ended(3));
    EXPECT_EQ(recorder.all().last().code, quint64(ReqClient::TimedOut));
    EXPECT_EQ(reportedIds(), (QList<quint64>{1, 2, 3}));
}

// A client destroyed while its request waits for the reply: the reply that comes then finds
// nothing (no call into the delegate, no crash), and a client made after it is served as before.
TEST_F(RequestTest, AClientDestroyedUnderARequestReportsNothingMore)
{
    ReqRecorder gone;
    {
        auto closing = std::make_unique<ReqClient>();
        closing->setDelegate(&gone);
        closing->requestWithId(1, QStringLiteral("test.echo"), QString());
        ASSERT_TRUE(waitUntil([&] { return gone.count() == 1; }));
        server->holdReplies(true);
        closing->requestWithId(2, QStringLiteral("test.echo"), QString());
        ASSERT_TRUE(waitUntil([&] { return server->heldReplyCount() == 1; }));
        closing.reset();
        server->holdReplies(false);
    }
    // The held reply went out when released; the next client's reply comes behind it on the
    // server's one transport thread, so once it is in, the late one has been and gone.
    client.requestWithId(3, QStringLiteral("test.echo"), QString());
    ASSERT_TRUE(waitUntil([&] { return ended(3); }));
    EXPECT_EQ(gone.count(), 1);
    EXPECT_EQ(reportedIds(), (QList<quint64>{3}));
}

TEST_F(RequestTest, SessionIsCheckedBeforeAMethodThatNeedsOne)
{
    server->registerMethod(QStringLiteral("test.private"), [](const ServerRequest &r) {
        return ServerReply::ok(QJsonObject{{QStringLiteral("uid"), r.uid}});
    });
    const QString session = server->createSession(42);
    ConfigApi::setUid(42);
    ConfigApi::setCookie(QStringLiteral("session_id=wrong"));
    client.requestWithId(1, QStringLiteral("test.private"), QString());
    ASSERT_TRUE(waitUntil([&] { return recorder.count() == 1; }));
    ConfigApi::setCookie(QStringLiteral("session_id=") + session);
    client.requestWithId(2, QStringLiteral("test.private"), QString());
    ASSERT_TRUE(waitUntil([&] { return recorder.count() == 2; }));
    ConfigApi::setUid(0);
    ConfigApi::setCookie(QString());
    const auto replies = recorder.all();
    EXPECT_EQ(QJsonDocument::fromJson(replies[0].text.toUtf8()).object().value(QStringLiteral("code")).toInt(),
              lumora::kCodeSessionInvalid);
    const QJsonObject ok = QJsonDocument::fromJson(replies[1].text.toUtf8()).object();
    EXPECT_EQ(ok.value(QStringLiteral("code")).toInt(-1), 0);
    EXPECT_EQ(ok.value(QStringLiteral("data")).toObject().value(QStringLiteral("uid")).toInt(), 42);
}

TEST_F(RequestTest, ServerWithTheWrongKeyIsRefused)
{
    ConfigApi::setServer(server->host(), server->port(), imclient::ServerKeyPair::generate().publicKey);
    ConfigApi::setRequestTimeoutMs(400);
    client.requestWithId(1, QStringLiteral("test.echo"), QString());
    ASSERT_TRUE(waitUntil([&] { return recorder.count() == 1; }));
    EXPECT_EQ(recorder.all().first().code, 2u);
    EXPECT_TRUE(server->requestLog().isEmpty());

    // The right key again: the client connects anew and is answered.
    server.configureClients();
    client.requestWithId(2, QStringLiteral("test.echo"), QString());
    ASSERT_TRUE(waitUntil([&] { return recorder.count() == 2; }));
    EXPECT_EQ(recorder.all().last().code, 0u);
}

TEST_F(RequestTest, TamperedAndReplayedPacketsAreRefused)
{
    // Warm up so the connection is established before the hook acts on request packets.
    client.requestWithId(1, QStringLiteral("test.echo"), QString());
    ASSERT_TRUE(waitUntil([&] { return recorder.count() == 1; }));

    struct Case {
        const char *name;
        std::function<QList<QByteArray>(const QByteArray &)> change;
        int requestsLogged;
    };
    const QList<Case> cases = {
        {"tampered", [](const QByteArray &p) { QByteArray t = p; t[t.size() - 3] = char(t[t.size() - 3] ^ 0x40); return QList<QByteArray>{t}; }, 0},
        {"replayed", [](const QByteArray &p) { return QList<QByteArray>{p, p}; }, 1},
    };
    qint32 id = 10;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server->clearLogs();
        const quint64 refusedBefore = server->refusedPackets();
        const int repliesBefore = recorder.count();
        std::atomic<bool> used{false};
        hooks->setOutgoingPacketHook([&](int channel, const QByteArray &sealed) {
            if (channel == 1 && !used.exchange(true))
                return c.change(sealed);
            return QList<QByteArray>{sealed};
        });
        ConfigApi::setRequestTimeoutMs(400);
        client.requestWithId(++id, QStringLiteral("test.echo"), QString());
        ASSERT_TRUE(waitUntil([&] { return recorder.count() == repliesBefore + 1; }));
        EXPECT_EQ(server->refusedPackets(), refusedBefore + 1);
        EXPECT_EQ(server->requestLog().size(), c.requestsLogged);
        hooks->setOutgoingPacketHook({});
        // The connection that carried the bad packet is dropped; the next request is served.
        ConfigApi::setRequestTimeoutMs(1000);
        client.requestWithId(++id, QStringLiteral("test.echo"), QString());
        ASSERT_TRUE(waitUntil([&] { return recorder.count() == repliesBefore + 2; }));
        EXPECT_EQ(recorder.all().last().code, 0u);
    }
}

// A test's hooks change only the client they were handed to: another client of the same
// process, asking at the same time, is served as usual.
TEST_F(RequestTest, HooksChangeOnlyTheClientTheyWereHandedTo)
{
    std::atomic<int> held{0};
    hooks->setOutgoingFrameHook([&held](int channel, const QByteArray &frame) {
        if (channel != 1)
            return QList<QByteArray>{frame};
        ++held; // this client's requests never leave
        return QList<QByteArray>{};
    });
    ReqRecorder otherReplies;
    ReqClient other;
    other.setDelegate(&otherReplies);
    ConfigApi::setRequestTimeoutMs(400);
    client.requestWithId(1, QStringLiteral("test.echo"), QString());
    other.requestWithId(2, QStringLiteral("test.echo"), QString());
    ASSERT_TRUE(waitUntil([&] { return recorder.count() == 1 && otherReplies.count() == 1; }));
    hooks->setOutgoingFrameHook({});
    EXPECT_EQ(recorder.all().first().code, quint64(ReqClient::TimedOut));
    EXPECT_EQ(otherReplies.all().first().code, quint64(ReqClient::Replied));
    EXPECT_EQ(held.load(), 1);
    const auto log = server->requestLog();
    EXPECT_EQ(log.size(), 1);
    other.setDelegate(nullptr);
}

} // namespace

namespace {

// Each server's transport asks its own fault hook: beside a server that loses every datagram it
// receives, another in the same process answers as usual.
TEST_F(RequestTest, AnEndpointsFaultHookTouchesOnlyThatEndpointsTraffic)
{
    testsupport::TestServer lossy;
    ASSERT_TRUE(lossy.isStarted()) << qPrintable(lossy->error());
    lossy->registerMethod(QStringLiteral("test.echo"), [](const ServerRequest &r) { return lumora::ServerReply::ok(r.body); },
                          SessionRule::None);
    lossy->setDropShare(1.0);
    ConfigApi::setConnectTimeoutMs(300);
    ConfigApi::setRequestTimeoutMs(400);

    ReqRecorder lossyReplies;
    {
        lossy.configureClients();
        ReqClient toLossy;
        toLossy.setDelegate(&lossyReplies);
        toLossy.requestWithId(1, QStringLiteral("test.echo"), QString());
        ASSERT_TRUE(waitUntil([&] { return lossyReplies.count() == 1; }));
        toLossy.setDelegate(nullptr);
    }
    ReqRecorder plainReplies;
    {
        server.configureClients();
        ReqClient toPlain;
        toPlain.setDelegate(&plainReplies);
        toPlain.requestWithId(2, QStringLiteral("test.echo"), QString());
        ASSERT_TRUE(waitUntil([&] { return plainReplies.count() == 1; }));
        toPlain.setDelegate(nullptr);
    }
    EXPECT_NE(lossyReplies.all().first().code, quint64(ReqClient::Replied));
    EXPECT_TRUE(lossy->requestLog().isEmpty()) << "nothing got through the lossy server's hook";
    EXPECT_EQ(plainReplies.all().first().code, quint64(ReqClient::Replied));
    EXPECT_EQ(server->requestLog().size(), 1);
    ConfigApi::resetTransportSettings();
}

} // namespace
