#include "Recorder.h"

#include <ConfigApi.h>
#include <ServerEndpoint.h>
#include <TestServer.h>
#include <TestSupport.h>

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

using testsupport::waitUntil;

namespace {

class MessagingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.isStarted()) << qPrintable(server->error());
        session = server->createSession(uid);
        client.setDelegate(&recorder);
    }

    QString body(const QString &token, const QString &device = QStringLiteral("device-a")) const
    {
        QJsonObject o{{QStringLiteral("uid"), uid}, {QStringLiteral("deviceid"), device}};
        if (!token.isNull())
            o.insert(QStringLiteral("token"), token);
        return QString::fromUtf8(QJsonDocument(o).toJson());
    }

    // Asked to look at the network, a channel waiting to reconnect does so at once; then a
    // sign-out finds an idle channel signed out already (and any other one not). Both run on the
    // framework's thread in the order asked, so the sign-out's report ends the check.
    void expectIdle()
    {
        const auto before = recorder.statesSeen().size();
        client.networkChange();
        client.logout();
        ASSERT_TRUE(waitUntil([&] {
            return recorder.statesSeen().size() > before
                && (recorder.last() == IMClient::SignedOut || recorder.last() == IMClient::SignOutFailed);
        }));
        EXPECT_EQ(recorder.statesSeen().mid(before), QList<quint64>{IMClient::SignedOut});
    }

    bool signIn()
    {
        client.login(body(session));
        return waitUntil([&] { return recorder.saw(IMClient::SignedIn) && server->isSignedIn(uid); });
    }

    const qint64 uid = 501;
    testsupport::TestServer server;
    QString session;
    IMRecorder recorder;
    IMClient client;
};

TEST_F(MessagingTest, SignInOutAndTheStatesOnTheWay)
{
    ASSERT_TRUE(signIn());
    EXPECT_EQ(recorder.statesSeen(), (QList<quint64>{IMClient::Connecting, IMClient::SignedIn}));
    client.logout();
    ASSERT_TRUE(waitUntil([&] { return recorder.last() == IMClient::SignedOut; }));
    EXPECT_FALSE(server->isSignedIn(uid));
    // Signing out of a channel that is not signed in is already done.
    client.logout();
    EXPECT_TRUE(waitUntil([&] { return recorder.statesSeen().count(IMClient::SignedOut) == 2; }));
}

TEST_F(MessagingTest, SignInIsRefusedWithoutAValidSessionOrForAnOldApp)
{
    struct Case {
        const char *name;
        QString token;
        std::optional<quint32> answer;
        quint64 state;
    };
    const QList<Case> cases = {
        {"no token", QString(), std::nullopt, IMClient::ForcedOut},
        {"wrong token", QStringLiteral("nope"), std::nullopt, IMClient::ForcedOut},
        {"app too old", session, 6u, IMClient::AppTooOld},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server->setLoginAnswer(c.answer);
        recorder.states.clear();
        client.login(body(c.token));
        ASSERT_TRUE(waitUntil([&] { return recorder.last() == c.state; }));
        EXPECT_FALSE(server->isSignedIn(uid));
        // No retry follows a refusal: the channel is idle, not waiting to try again.
        expectIdle();
        EXPECT_EQ(recorder.statesSeen(), (QList<quint64>{IMClient::Connecting, c.state, IMClient::SignedOut}));
    }
}

TEST_F(MessagingTest, ServerForcedStatesEndTheChannel)
{
    struct Case {
        const char *name;
        lumora::LumoraServer::ForcedState force;
        quint64 state; // 99: reported as another device's sign-in
    };
    const QList<Case> cases = {
        {"kick", lumora::LumoraServer::ForcedState::Kick, IMClient::ForcedOut},
        {"app too old", lumora::LumoraServer::ForcedState::AppTooOld, IMClient::AppTooOld},
        {"other device", lumora::LumoraServer::ForcedState::OtherDeviceSignIn, 99},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        recorder.states.clear();
        recorder.otherLogins.clear();
        ASSERT_TRUE(signIn());
        server->forceState(uid, c.force);
        if (c.state == 99) {
            ASSERT_TRUE(waitUntil([&] { return recorder.otherLoginsSeen().size() == 1; }));
        }
        else {
            ASSERT_TRUE(waitUntil([&] { return recorder.last() == c.state; }));
        }
        // The channel has ended: no reconnection is waiting.
        expectIdle();
        EXPECT_EQ(recorder.statesSeen().count(IMClient::Connecting), 1);
    }
}

TEST_F(MessagingTest, SignInOnAnotherDeviceTellsTheFirst)
{
    ASSERT_TRUE(signIn());
    IMRecorder other;
    IMClient second;
    second.setDelegate(&other);
    second.login(body(session, QStringLiteral("device-b")));
    ASSERT_TRUE(waitUntil([&] { return other.saw(IMClient::SignedIn); }));
    ASSERT_TRUE(waitUntil([&] { return recorder.otherLoginsSeen().size() == 1; }));
    EXPECT_EQ(QJsonDocument::fromJson(recorder.otherLoginsSeen().first().toUtf8()).object().value(QStringLiteral("deviceid")).toString(),
              QStringLiteral("device-b"));
    // The second device keeps receiving.
    server->pushText(uid, QStringLiteral("for b"));
    EXPECT_TRUE(waitUntil([&] { return other.messagesSeen() == QStringList{QStringLiteral("for b")}; }));
    EXPECT_TRUE(recorder.messagesSeen().isEmpty());
}

TEST_F(MessagingTest, PushesWaitForSignInAndArriveInOrder)
{
    server->pushText(uid, QStringLiteral("one"));
    server->pushText(uid, QStringLiteral("two"));
    ASSERT_TRUE(signIn());
    server->pushText(uid, QStringLiteral("three"));
    ASSERT_TRUE(waitUntil([&] { return recorder.messagesSeen().size() == 3; }));
    EXPECT_EQ(recorder.messagesSeen(), (QStringList{QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")}));
    // Acknowledged pushes are not sent again at the next sign-in of a new client.
    client.logout();
    ASSERT_TRUE(waitUntil([&] { return recorder.last() == IMClient::SignedOut; }));
    IMRecorder again;
    IMClient fresh;
    fresh.setDelegate(&again);
    fresh.login(body(session));
    ASSERT_TRUE(waitUntil([&] { return again.saw(IMClient::SignedIn); }));
    server->pushText(uid, QStringLiteral("four"));
    ASSERT_TRUE(waitUntil([&] { return !again.messagesSeen().isEmpty(); }));
    EXPECT_EQ(again.messagesSeen(), QStringList{QStringLiteral("four")});
}

TEST_F(MessagingTest, PushesArriveOnceAndInOrderUnderLossAndARestart)
{
    ASSERT_TRUE(signIn());
    server->setDropShare(0.2);
    QStringList expected;
    for (int i = 0; i < 40; ++i) {
        expected << QStringLiteral("m%1").arg(i);
        server->pushText(uid, expected.last());
    }
    ASSERT_TRUE(waitUntil([&] { return recorder.messagesSeen().size() >= 20; }, 8000));
    ASSERT_TRUE(server->restart());
    for (int i = 40; i < 60; ++i) {
        expected << QStringLiteral("m%1").arg(i);
        server->pushText(uid, expected.last());
    }
    ASSERT_TRUE(waitUntil([&] { return recorder.messagesSeen().size() >= 60; }, 15000))
        << recorder.messagesSeen().size();
    // One more after them: pushes are sent in order, so once it is in, whatever came again of
    // the earlier ones came before it.
    expected << QStringLiteral("last");
    server->pushText(uid, expected.last());
    ASSERT_TRUE(waitUntil([&] { return recorder.messagesSeen().contains(QStringLiteral("last")); }, 15000));
    EXPECT_EQ(recorder.messagesSeen(), expected);
    // The restart was seen as a time-out followed by a new sign-in.
    const auto states = recorder.statesSeen();
    EXPECT_TRUE(states.contains(IMClient::TimedOut));
    EXPECT_GE(states.count(IMClient::SignedIn), 2);
}

TEST_F(MessagingTest, LostServerIsReportedOnceAndRetriedWithBackOff)
{
    testsupport::ManualClock clock;
    ASSERT_TRUE(signIn());
    server->stop();
    // The heartbeat's and each attempt's time-outs run on the clock, which moves a second at
    // each look here: the pings go unanswered on the machine's time meanwhile.
    ASSERT_TRUE(waitUntil([&] {
        clock.advance(1);
        return recorder.saw(IMClient::TimedOut);
    }));
    // Several attempts while the server is away, but one time-out report.
    ASSERT_TRUE(waitUntil([&] {
        clock.advance(1);
        return recorder.statesSeen().count(IMClient::Connecting) >= 3;
    }, 5000));
    EXPECT_EQ(recorder.statesSeen().count(IMClient::TimedOut), 1);
    ASSERT_TRUE(server->restart());
    EXPECT_TRUE(waitUntil([&] { return recorder.last() == IMClient::SignedIn; }, 5000));
}

TEST_F(MessagingTest, ServerWithTheWrongKeyIsNeverSignedInto)
{
    ConfigApi::setServer(server->host(), server->port(), imclient::ServerKeyPair::generate().publicKey);
    client.login(body(session));
    // Refused, and refused again at the retry after the back-off: each attempt has ended
    // without a sign-in.
    ASSERT_TRUE(waitUntil([&] { return recorder.statesSeen().count(IMClient::ServerRefused) >= 2; }));
    EXPECT_FALSE(recorder.saw(IMClient::SignedIn));
    EXPECT_TRUE(server->loginLog().isEmpty());
}

} // namespace
