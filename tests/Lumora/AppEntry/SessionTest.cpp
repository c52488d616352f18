// The root tab bar's session reactions, end to end: restore at launch, the mine-tab gate, the
// user's own sign-out and every road of a forced sign-out.
#include "KVApp.h"
#include "ShellFixture.h"

#include "KVLoginAccountController.h"
#include "KVMineController.h"
#include "KVWebViewController.h"

#include <TestSupport.h>

#include "KVLoggerManager.h"

#include <platform/Paths.h>
#include <spdlog/sinks/ostream_sink.h>

#include <sstream>

#include "KVMessageReadManager.h"
#include "KVProgressHUD.h"

#include <platform/ui/BarItems.h>
#include <platform/ui/Button.h>

#include <platform/Clock.h>

using testsupport::waitUntil;

namespace {

// The guid doubles as the content, so a test can tell its rows apart by one word. The status is
// what the callers vary.
KVMessageItemPtr outgoing(qint64 chatId, const QString &guid, KVMessageStatus status)
{
    auto m = std::make_shared<KVMessageItem>();
    m->chatId = chatId;
    m->guid = guid;
    m->isMyMsg = true;
    m->content = guid;
    m->status = status;
    return m;
}

// True only while the sign-in controller is on top of a navigation stack presented by the root.
// With nothing presented the cast gives null and the answer is false; a screen pushed over the
// sign-in screen would make it false too.
bool signInScreenUp()
{
    auto *nav = qobject_cast<platform::NavigationController *>(
        KVControllerPushHelper::currentRootViewCtl()->presentedViewController());
    return nav && qobject_cast<KVLoginAccountController *>(nav->topViewController());
}

} // namespace

// Prepares the previous run's leftovers, launches, and then follows the start in its order: the
// messages marked at once, the sign-in, the refreshed profile, and last the counts that show
// nothing was done twice.
TEST_F(ShellTest, ARestoredAccountFailsItsUnsentMessagesThenSignsInOnceAndIsRefreshed)
{
    storeSignedInAccount();
    // Messages left unsent by the previous run.
    {
        // The account is made current for a moment, with no more than its uid, so that the three
        // messages are stored while this user is the current one.
        auto account = std::make_shared<KVAccount>();
        account->uid = uid;
        KVAccountManager::sharedManager().setAccount(account);
        ASSERT_TRUE(KVMessageDBHelper::insertMessage(outgoing(1, "queued", KVMessageStatusQueued)));
        ASSERT_TRUE(KVMessageDBHelper::insertMessage(outgoing(1, "sending", KVMessageStatusSending)));
        ASSERT_TRUE(KVMessageDBHelper::insertMessage(outgoing(1, "sent", KVMessageStatusSuccess)));
        // Both are undone before the launch, which has to restore the account and open its
        // database by itself.
        KVAccountManager::sharedManager().setAccount(nullptr);
        KVDatabaseManager::closeUserTableDatabase();
    }

    launch();
    // Marked failed by the tab bar's load, before the sign-in it requested in the same step.
    EXPECT_EQ(KVMessageDBHelper::selectMessageWithGuid("queued")->status, KVMessageStatusFail);
    EXPECT_EQ(KVMessageDBHelper::selectMessageWithGuid("sending")->status, KVMessageStatusFail);
    // The counterpart of the two above: a message already sent keeps its status, so only the
    // unsent ones are failed.
    EXPECT_EQ(KVMessageDBHelper::selectMessageWithGuid("sent")->status, KVMessageStatusSuccess);
    EXPECT_EQ(KVAccountManager::currentUid(), uid);

    // Channel state 0 starts the parser (after the sign-in's sync run).
    ASSERT_TRUE(waitUntil([&] {
        // Two ends have to agree: the server counts the user as signed in, and the app's parser
        // has gone to state "1".
        return server->isSignedIn(uid) && KVMessageParserManager::shared().parserState() == QStringLiteral("1");
    }));
    // The refresh brought the profile, the service contact and one welcome message.
    ASSERT_TRUE(waitUntil([&] { return KVAccountManager::currentAccount()->nickname == "小明" && KVAccountManager::currentAccountSeller(); }));
    EXPECT_EQ(requestsOf("translate.User.User.getUserInfo"), 1);
    // Worked out from the uid by the server's own function, so the welcome message is checked
    // against the conversation the server uses for this visitor.
    const qint64 serviceGroup = lumora::MessageService::chatIdForVisitor(uid);
    ASSERT_TRUE(waitUntil([&] { return KVMessageDBHelper::selectMessageWithGuid(KVAccountWelcomeMessageGuid) != nullptr; }));
    EXPECT_EQ(KVMessageDBHelper::selectMessageWithGuid(KVAccountWelcomeMessageGuid)->chatId, serviceGroup);
    // One messaging sign-in at launch, even after the channel settled.
    testsupport::drainEvents();
    // Counted after the drain, so that a second sign-in still queued at that point would be seen.
    EXPECT_EQ(loginsOf(uid), 1);
    // The version was asked at load and again on becoming active.
    EXPECT_TRUE(waitUntil([&] { return requestsOf("translate.Basic.getVersion") == 2; }));
}

TEST_F(ShellTest, WithoutAStoredAccountNothingSignsInAndTheMineTabAsksForSignIn)
{
    launch();
    EXPECT_EQ(KVAccountManager::currentAccount(), nullptr);
    // Waiting for both version requests first gives the zeros below their meaning: the launch has
    // provably sent its requests by then.
    EXPECT_TRUE(waitUntil([&] { return requestsOf("translate.Basic.getVersion") == 2; }));
    EXPECT_EQ(requestsOf("translate.User.User.getUserInfo"), 0);
    EXPECT_EQ(server->loginLog().size(), 0);

    platform::TabBar *bar = tabBar()->tabBar();
    // A real tap on the middle of the second item, because the gate is what is tested here. Other
    // tests select the tab by its index instead.
    testsupport::tap(bar, bar->itemFrame(1).center());
    EXPECT_EQ(tabBar()->selectedIndex(), 0);
    EXPECT_TRUE(signInScreenUp());
    // Its close button takes it away again.
    auto *presented = qobject_cast<platform::NavigationController *>(presentedTop());
    ASSERT_NE(presented, nullptr);
    auto *login = qobject_cast<KVLoginAccountController *>(presented->topViewController());
    ASSERT_NE(login, nullptr);
    testsupport::tap(login->closeButton());
    // Waited for, since the screen need not be gone when the tap returns.
    EXPECT_TRUE(waitUntil([] { return !signInScreenUp(); }));

    testsupport::tap(bar, bar->itemFrame(0).center());
    EXPECT_EQ(tabBar()->selectedIndex(), 0);
}

// The other side of the gate: the same tap with an account changes the tab and presents nothing.
TEST_F(ShellTest, ASignedInUserReachesTheMineTab)
{
    ASSERT_TRUE(launchSignedIn());
    platform::TabBar *bar = tabBar()->tabBar();
    testsupport::tap(bar, bar->itemFrame(1).center());
    EXPECT_EQ(tabBar()->selectedIndex(), 1);
    EXPECT_NE(qobject_cast<KVMineController *>(tab(1)->topViewController()), nullptr);
    EXPECT_EQ(presentedTop(), nullptr);
}

// Each cause runs against a freshly launched shell and must end in the same state. Only the
// alert's words differ, and only for the app that is too old.
TEST_F(ShellTest, ForcedSignOutByEveryRoadDropsTheAccountAndAlertsOnce)
{
    struct Case {
        const char *name;
        std::function<void()> cause;
        QString title;
        QString button;
    };
    // Makes a cause out of a reply code. The code is copied into both inner functions, because
    // they run long after this one has returned.
    const auto replyCode = [this](qint64 code) {
        return [this, code] {
            server->registerMethod("t.forced", [code](const lumora::ServerRequest &) {
                return lumora::ServerReply::error(code, "forced");
            });
            KVUdpNetwork::shared().reqWithInterface("t.forced", {}, nullptr);
        };
    };
    // Makes a cause out of a state the server forces on the user's channel, without a request from
    // the app.
    const auto forced = [this](lumora::LumoraServer::ForcedState state) {
        return [this, state] { server->forceState(uid, state); };
    };
    using State = lumora::LumoraServer::ForcedState;
    const QList<Case> cases{
        {"reply code 100010", replyCode(100010), "您的账号已在其他设备登录", "重新登录"},
        {"reply code 110111", replyCode(110111), "您的账号已在其他设备登录", "重新登录"},
        {"channel state 2", forced(State::Kick), "您的账号已在其他设备登录", "重新登录"},
        {"a sign-in on another device", forced(State::OtherDeviceSignIn), "您的账号已在其他设备登录", "重新登录"},
        {"channel state 6, app too old", forced(State::AppTooOld), "版本过低，请升级后登陆", "我知道了"},
        {"a reply code and the channel at once",
         [=] {
             // Neither cause waits for the other, so the second can arrive while the first is
             // being handled. They must still end in one alert.
             replyCode(100010)();
             forced(State::Kick)();
         },
         "您的账号已在其他设备登录", "重新登录"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(launchSignedIn());
        // The mine tab shows a pushed screen when it happens.
        tabBar()->setSelectedIndex(1);
        // The stack now holds two screens, so the count of one below shows that the sign-out
        // closed the pushed one.
        tab(1)->pushViewController(new KVWebViewController(KVApp::shared().screenLinks()), false);

        c.cause();
        // The wait ends at the first alert; the drain and the second count then catch another one
        // that was still queued.
        ASSERT_TRUE(waitUntil([&] { return alerts().size() == 1; }));
        testsupport::drainEvents();
        EXPECT_EQ(alerts().size(), 1) << "one cause, one alert";
        EXPECT_EQ(alerts().first()->title(), c.title);
        // Asserted, because the next line and the tap further down take the first action.
        ASSERT_EQ(alerts().first()->actions().size(), 1);
        EXPECT_EQ(alerts().first()->actions().first()->title(), c.button);
        EXPECT_TRUE(signInScreenUp());
        EXPECT_EQ(tabBar()->selectedIndex(), 0);
        EXPECT_EQ(tab(1)->viewControllers().size(), 1) << "the mine tab's pushed screen closes with the account";
        EXPECT_EQ(KVAccountManager::currentAccount(), nullptr);
        EXPECT_EQ(KVMessageParserManager::shared().parserState(), "0");
        // The account's row is not deleted: no account is found as signed in, yet the last one can
        // still be read, with its isLogin at 0.
        EXPECT_EQ(KVAccountDBHelper::selectLoginAccount(), nullptr);
        EXPECT_EQ(KVAccountDBHelper::selectLastLoginAccount()->isLogin, 0);
        // The session's secret is kept apart from the database, under the uid, so its removal
        // needs a check of its own.
        EXPECT_FALSE(platform::Keychain::shared()
                         .secret(QStringLiteral("com.corvan.account.sessionId"), QString::number(uid))
                         .has_value());
        // Its button only closes it.
        alerts().first()->tapAction(alerts().first()->actions().first());
        EXPECT_TRUE(waitUntil([&] { return alerts().isEmpty(); }));
        EXPECT_TRUE(signInScreenUp());
        // The fixture is taken down and set up by hand for the next case. The loop ends on SetUp
        // because the framework calls TearDown once more after the test; an assertion that leaves
        // early keeps the same balance.
        TearDown();
        SetUp();
    }
}

TEST_F(ShellTest, RequestsRefusedTogetherAreOneForcedSignOutWrittenOnce)
{
    // The session ended on the server while several requests were on their way (at launch the
    // account refresh and the call list): each comes back refused, one sign-out is written.
    KVLoggerManager::sharedManager();
    // Declared before the logger, whose sink only refers to this stream: locals are destroyed in
    // reverse order, so the stream outlasts it.
    std::ostringstream captured;
    KVLoggerManager logger(platform::Paths::caches() + "/TestLogs", std::make_shared<spdlog::sinks::ostream_sink_mt>(captured));
    ASSERT_TRUE(launchSignedIn());
    // Registered after the sign-in, so only the three requests below meet this refusal.
    server->registerMethod("t.forced", [](const lumora::ServerRequest &) { return lumora::ServerReply::error(100010, "forced"); });
    for (int i = 0; i < 3; ++i)
        KVUdpNetwork::shared().reqWithInterface("t.forced", {}, nullptr);
    ASSERT_TRUE(waitUntil([&] { return alerts().size() == 1; }));
    // The last refusal has provably come: every request reached the server and was answered.
    ASSERT_TRUE(waitUntil([&] { return KVUdpNetwork::shared().pendingCount() == 0; }));
    testsupport::drainEvents();
    EXPECT_EQ(alerts().size(), 1);
    // The log is read from the stream next, so lines still held back have to be written first.
    logger.flush();
    const std::string log = captured.str();
    const std::string line = "账号登陆退出_接口请求异地操作";
    const auto first = log.find(line);
    ASSERT_NE(first, std::string::npos) << log;
    // The second search starts one character after the first hit, so finding nothing means the
    // line was written exactly once.
    EXPECT_EQ(log.find(line, first + 1), std::string::npos) << log;
}

// The notification is posted by hand, since without an account no session can end on the server.
// Neither an alert nor the sign-in screen may follow.
TEST_F(ShellTest, AForcedSignOutWithoutAnAccountDoesNothing)
{
    launch();
    platform::NotificationCenter::defaultCenter().post(KVUserDidExistForReqErrorNotification);
    testsupport::drainEvents();
    EXPECT_TRUE(alerts().isEmpty());
    EXPECT_FALSE(signInScreenUp());
}

TEST_F(ShellTest, TheUsersOwnSignOutEndsOnTheHomeTabWithTheSignInScreen)
{
    ASSERT_TRUE(launchSignedIn());
    tabBar()->setSelectedIndex(1);
    tab(1)->pushViewController(new KVWebViewController(KVApp::shared().screenLinks()), false);
    // The sign-out thus meets the mine tab at its busiest: a pushed screen with an activity
    // indicator over it.
    kv_showActivity(tab(1)->topViewController()->view());

    // The notification below follows with no events drained in between, so it falls into the
    // middle of the sign-out.
    KVIMClientManager::shared().logout();
    // A request answered meanwhile is refused for want of the dropped cookie: not an alert.
    platform::NotificationCenter::defaultCenter().post(KVUserDidExistForReqErrorNotification);
    ASSERT_TRUE(waitUntil([] { return signInScreenUp(); }));
    EXPECT_EQ(tabBar()->selectedIndex(), 0);
    EXPECT_EQ(tab(1)->viewControllers().size(), 1) << "the tab that was selected returns to its root";
    EXPECT_EQ(KVAccountManager::currentAccount(), nullptr);
    EXPECT_EQ(KVAccountDBHelper::selectLastLoginAccount()->isLogin, 0);
    EXPECT_EQ(KVMessageParserManager::shared().parserState(), "0");
    // The difference from a forced sign-out: the account is dropped and the sign-in screen shown
    // in the same way, but without an alert.
    EXPECT_TRUE(alerts().isEmpty());
}

TEST_F(ShellTest, ABurstOfMessageNotificationsRefreshesTheUnreadCountOnce)
{
    launch();
    // Time moves only where the test advances it, so the delays below do not depend on the
    // machine's speed.
    testsupport::ManualClock clock;
    int refreshes = 0;
    QObject::connect(tabBar(), &KVTabBarController::unreadCountRefreshed, [&] { ++refreshes; });
    const QStringList names{KVMessageCenterDidReceivedMessageNoti, KVMessageCenterDidMessageReadNotification,
                            KVMessageCenterSyncChatlistDataFinishNoti, KVMessageCenterUpdateUnReadCountNoti,
                            KVMessageCenterDidReceivedNoticeMessageNoti};
    // Ten posts, each of the five names twice, 0.03 s apart: the last comes at 0.27 s and the loop
    // ends at 0.30 s, still without a refresh.
    for (int i = 0; i < 10; ++i) {
        platform::NotificationCenter::defaultCenter().post(names[i % names.size()]);
        clock.advance(0.03);
        testsupport::drainEvents();
    }
    EXPECT_EQ(refreshes, 0);
    // The clock is now at 0.70 s, 0.43 s after the last post, and the whole burst has led to one
    // refresh.
    clock.advance(0.4);
    testsupport::drainEvents();
    EXPECT_EQ(refreshes, 1);
    // Another second without posts must bring no late second refresh.
    clock.advance(1);
    testsupport::drainEvents();
    EXPECT_EQ(refreshes, 1);
}

TEST_F(ShellTest, ALanguageSwitchRetitlesBothTabs)
{
    launch();
    // Reads the titles anew at each call. The checks follow each switch without a drain, so the
    // tabs must be retitled within the switch itself.
    const auto titles = [&] {
        return QStringList{tab(0)->tabBarItem()->title(), tab(1)->tabBarItem()->title()};
    };
    EXPECT_EQ(titles(), (QStringList{"首页", "我的"}));
    KVLocalizedHelper::shared().setCurrentLanguageType(KVLanguageTypeEnglish, {});
    EXPECT_EQ(titles(), (QStringList{"Home", "Me"}));
    KVLocalizedHelper::shared().setCurrentLanguageType(KVLanguageTypeThai, {});
    EXPECT_EQ(titles(), (QStringList{"หน้าแรก", "ของฉัน"}));
    // Going back to Chinese is a switch to check like the others, and it also leaves the shared
    // helper in the language this test began with.
    KVLocalizedHelper::shared().setCurrentLanguageType(KVLanguageTypeChinese, {});
    EXPECT_EQ(titles(), (QStringList{"首页", "我的"}));
}
