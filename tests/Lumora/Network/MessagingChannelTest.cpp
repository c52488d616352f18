#include "NetworkFixture.h"

#include "KVKeyChain.h"
#include "KVLoginHelper.h"

#include <ConfigApi.h>

#include <platform/UserDefaults.h>

#include <QJsonDocument>

using testsupport::waitUntil;

namespace {

const QStringList kNotes = {KVUserDidUDPLoginSuccessNotification, KVIMClientNetworkEnableNotification,
                            KVUserDidExistForReqErrorNotification, KVUserDidUDPExistSuccessNotification,
                            KVUserDidUDPExistFailNotification};

class MessagingChannelTest : public NetworkFixture {
protected:
    void SetUp() override
    {
        NetworkFixture::SetUp();
        session = server->createSession(uid);
        hooks.setParserStateHandler([this](qint64 state) {
            std::lock_guard lock(hooks.mutex);
            parserStates.append(state);
        });
        hooks.setOnlineMessageHandler([this](const QString &text) {
            std::lock_guard lock(hooks.mutex);
            parsed.append(text);
        });
        hooks.setExitAccountHandler([this] { ++exits; });
    }
    void TearDown() override
    {
        // Leave the channel signed out (and so idle) for the next test.
        if (!server->isRunning() && !server->restart()) {
            ADD_FAILURE() << "the server did not start again: " << qPrintable(server->error());
            NetworkFixture::TearDown();
            return;
        }
        notes.clear();
        // A client left reconnecting with back-off while the server was away may take a while
        // on a loaded machine: the bounds are generous, the waits end as soon as it answers.
        KVIMClientManager::shared().loginWithUid(uid, session);
        waitUntil([&] { return !notes.named(KVUserDidUDPLoginSuccessNotification).isEmpty(); }, 20000);
        // The sign-in seen may be the client's own, after the restart, with the one asked above
        // still on its way: a sign-out meeting that one is not confirmed. It is asked again once
        // that sign-in has come back (reported as one of an earlier request).
        bool confirmed = false;
        for (int attempt = 0; attempt < 3 && !confirmed; ++attempt) {
            const qsizetype landed = lateSignIns();
            notes.clear();
            KVIMClientManager::shared().logout();
            waitUntil([&] {
                return !notes.named(KVUserDidUDPExistSuccessNotification).isEmpty() ||
                       !notes.named(KVUserDidUDPExistFailNotification).isEmpty();
            }, 20000);
            confirmed = !notes.named(KVUserDidUDPExistSuccessNotification).isEmpty();
            if (!confirmed)
                waitUntil([&] { return lateSignIns() > landed; }, 20000);
        }
        EXPECT_TRUE(confirmed);
        NetworkFixture::TearDown();
    }
    // Sign-ins reported after a sign-out was asked for, which the channel ignores.
    qsizetype lateSignIns()
    {
        qsizetype n = 0;
        for (const auto &c : hooks.named(QStringLiteral("imLog")))
            n += c.argument.contains(QLatin1String("state 0 of an earlier request")) ? 1 : 0;
        return n;
    }
    bool signIn()
    {
        KVIMClientManager::shared().loginWithUid(uid, session);
        return waitUntil([&] { return notes.named(KVUserDidUDPLoginSuccessNotification).size() >= 1; });
    }
    QList<qint64> parserStatesSeen()
    {
        std::lock_guard lock(hooks.mutex);
        return parserStates;
    }

    const qint32 uid = 3001;
    QString session;
    NotificationLog notes{kNotes};
    QList<qint64> parserStates;
    QStringList parsed;
    std::atomic<int> exits{0};
};

TEST_F(MessagingChannelTest, LoginBodyIsExactlyWhatTheServerGets)
{
    struct Case {
        const char *name;
        QString session;
        QString pushToken;
    };
    const QList<Case> cases = {
        {"session and push token", QStringLiteral("S1"), QStringLiteral("0a1bff")},
        {"no session, no push token", QString(), QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.pushToken.isEmpty())
            platform::UserDefaults::standard().remove(KVUserDefaultsKeyOfRemoteNotiToken);
        else
            platform::UserDefaults::standard().setValue(KVUserDefaultsKeyOfRemoteNotiToken, c.pushToken);
        const QJsonObject body = QJsonDocument::fromJson(KVIMClientManager::loginBodyWithUid(uid, c.session).toUtf8()).object();
        QJsonObject push{{QStringLiteral("type"), QStringLiteral("apns")}};
        if (!c.pushToken.isEmpty())
            push.insert(QStringLiteral("token"), c.pushToken);
        QJsonObject expected{{QStringLiteral("uid"), uid},
                             {QStringLiteral("deviceid"), KVKeyChain::gen_uuid()},
                             {QStringLiteral("push"), push},
                             {QStringLiteral("projectid"), QStringLiteral("44")}};
        if (!c.session.isEmpty())
            expected.insert(QStringLiteral("token"), c.session);
        EXPECT_EQ(body, expected);
        EXPECT_TRUE(body.value(QStringLiteral("uid")).isDouble());
    }

    // On the wire: the same body, the cookie and the user agent of the signed-in user.
    platform::UserDefaults::standard().remove(KVUserDefaultsKeyOfRemoteNotiToken);
    ASSERT_TRUE(signIn());
    const auto logins = server->loginLog();
    ASSERT_FALSE(logins.isEmpty());
    EXPECT_EQ(QString::fromUtf8(logins.last().body), KVIMClientManager::loginBodyWithUid(uid, session));
    EXPECT_EQ(logins.last().uid, uid);
    EXPECT_EQ(logins.last().cookie, QStringLiteral("session_id=") + session);
    EXPECT_EQ(logins.last().userAgent, KVLoginHelper::resetReqUseragentWithUid(uid, session));
    // Nothing the framework or the channel logs carries the body or the session.
    for (const auto &call : hooks.named(QStringLiteral("imLog"))) {
        EXPECT_FALSE(call.argument.contains(session));
        EXPECT_FALSE(call.argument.contains(QStringLiteral("deviceid")));
    }
}

TEST_F(MessagingChannelTest, SignedInAndTimedOutReachTheHooksOnTheirThreads)
{
    ASSERT_TRUE(signIn());
    ASSERT_TRUE(waitUntil([&] { return notes.named(KVIMClientNetworkEnableNotification).size() == 1; }));
    EXPECT_EQ(notes.names().mid(0, 2), (QStringList{KVUserDidUDPLoginSuccessNotification, KVIMClientNetworkEnableNotification}));
    for (const auto &n : notes.named(KVUserDidUDPLoginSuccessNotification)) {
        EXPECT_TRUE(n.onMain);
    }
    ASSERT_EQ(hooks.named(QStringLiteral("ok")).size(), 1);
    EXPECT_TRUE(hooks.named(QStringLiteral("ok")).first().onMain);
    EXPECT_EQ(parserStatesSeen(), QList<qint64>{1});
    // The state line precedes every state.
    bool stateLine = false;
    for (const auto &call : hooks.named(QStringLiteral("imLog")))
        stateLine = stateLine || call.argument == QStringLiteral("😃😃😃😃😃😃😃😃😃😃😃😃登录回调=0");
    EXPECT_TRUE(stateLine);

    server->stop();
    ASSERT_TRUE(waitUntil([&] { return !hooks.named(QStringLiteral("timeout")).isEmpty(); }));
    EXPECT_FALSE(hooks.named(QStringLiteral("timeout")).first().onMain);
    EXPECT_TRUE(waitUntil([&] { return parserStatesSeen() == QList<qint64>{1, 0}; })) << parserStatesSeen().size();
    ASSERT_TRUE(server->restart());
    EXPECT_TRUE(waitUntil([&] { return hooks.named(QStringLiteral("ok")).size() == 2; }, 5000));
}

TEST_F(MessagingChannelTest, ForcedStatesPostTheForcedSignOut)
{
    struct Case {
        const char *name;
        lumora::LumoraServer::ForcedState force;
        QVariant object;
    };
    const QList<Case> cases = {
        {"kicked", lumora::LumoraServer::ForcedState::Kick, QVariant()},
        {"app too old", lumora::LumoraServer::ForcedState::AppTooOld, QStringLiteral("版本过低，请升级后登陆")},
        {"other device", lumora::LumoraServer::ForcedState::OtherDeviceSignIn, QVariant()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        notes.clear();
        ASSERT_TRUE(signIn());
        server->forceState(uid, c.force);
        ASSERT_TRUE(waitUntil([&] { return notes.named(KVUserDidExistForReqErrorNotification).size() == 1; }));
        testsupport::drainEvents();
        const auto posted = notes.named(KVUserDidExistForReqErrorNotification);
        ASSERT_EQ(posted.size(), 1);
        EXPECT_TRUE(posted.first().onMain);
        EXPECT_EQ(posted.first().object, c.object);
    }
}

TEST_F(MessagingChannelTest, SignOutAndAFailedSignOut)
{
    ASSERT_TRUE(signIn());
    KVIMClientManager::shared().logout();
    ASSERT_TRUE(waitUntil([&] { return notes.named(KVUserDidUDPExistSuccessNotification).size() == 1; }));
    EXPECT_EQ(exits, 1);
    ASSERT_EQ(hooks.named(QStringLiteral("loginOut")).size(), 1);
    EXPECT_TRUE(hooks.named(QStringLiteral("loginOut")).first().onMain);
    EXPECT_EQ(ConfigApi::settings().uid, 0u);
    EXPECT_TRUE(ConfigApi::settings().cookie.isNull());
    EXPECT_FALSE(platform::UserDefaults::standard().contains(kUserDefaultsKeyOfLoginUserAgentCache));

    // Signing out while the server is away is not confirmed.
    ASSERT_TRUE(signIn());
    server->stop();
    ASSERT_TRUE(waitUntil([&] { return !hooks.named(QStringLiteral("timeout")).isEmpty(); }));
    KVIMClientManager::shared().logout();
    ASSERT_TRUE(waitUntil([&] { return notes.named(KVUserDidUDPExistFailNotification).size() == 1; }));
    EXPECT_TRUE(notes.named(KVUserDidUDPExistFailNotification).first().onMain);
    EXPECT_EQ(exits, 1);
}

TEST_F(MessagingChannelTest, ASignOutReportedAfterANewerSignInDoesNotEndIt)
{
    // The channel is idle: the sign-out is confirmed at once on the framework's thread, but its
    // report reaches the main thread only after the sign-in below was asked for.
    KVIMClientManager::shared().logout();
    KVIMClientManager::shared().loginWithUid(uid, session);
    ASSERT_TRUE(waitUntil([&] { return notes.named(KVUserDidUDPLoginSuccessNotification).size() == 1; }));
    testsupport::drainEvents();
    EXPECT_TRUE(notes.named(KVUserDidUDPExistSuccessNotification).isEmpty());
    EXPECT_TRUE(hooks.named(QStringLiteral("loginOut")).isEmpty());
    EXPECT_EQ(exits, 0);
    EXPECT_TRUE(server->isSignedIn(uid));

    // A sign-out asked for after that is reported as usual.
    KVIMClientManager::shared().logout();
    ASSERT_TRUE(waitUntil([&] { return notes.named(KVUserDidUDPExistSuccessNotification).size() == 1; }));
    EXPECT_EQ(exits, 1);
}

TEST_F(MessagingChannelTest, PushedTextsGoToTheParserOnTheFrameworkThread)
{
    ASSERT_TRUE(signIn());
    server->pushText(uid, QStringLiteral("{\"code\":5}"));
    server->pushText(uid, QStringLiteral("{\"code\":2}"));
    // The hook records a text before handing it to the parser: wait for the parser's side.
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard lock(hooks.mutex);
        return parsed.size() == 2;
    }));
    const auto calls = hooks.named(QStringLiteral("message"));
    ASSERT_EQ(calls.size(), 2);
    EXPECT_EQ(calls[0].argument, QStringLiteral("{\"code\":5}"));
    EXPECT_EQ(calls[1].argument, QStringLiteral("{\"code\":2}"));
    EXPECT_FALSE(calls[0].onMain);
    std::lock_guard lock(hooks.mutex);
    EXPECT_EQ(parsed, (QStringList{QStringLiteral("{\"code\":5}"), QStringLiteral("{\"code\":2}")}));
}

TEST_F(MessagingChannelTest, IgnoredStatesOnlyLog)
{
    for (const quint64 state : {4u, 5u, 8u}) {
        SCOPED_TRACE(state);
        hooks.clear();
        notes.clear();
        KVIMClientManager::shared().onNetStat(state);
        testsupport::drainEvents();
        const auto calls = hooks.all();
        ASSERT_EQ(calls.size(), 1);
        EXPECT_EQ(calls.first().name, QStringLiteral("imLog"));
        EXPECT_TRUE(notes.names().isEmpty());
    }
    // A sign-in elsewhere posts exactly one forced sign-out, whatever its text.
    KVIMClientManager::shared().onOtherLogin(QStringLiteral("anything"));
    testsupport::drainEvents();
    EXPECT_EQ(notes.named(KVUserDidExistForReqErrorNotification).size(), 1);
}

} // namespace
