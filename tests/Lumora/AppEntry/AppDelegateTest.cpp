// The app delegate: what the launch starts, the push token, notifications in the foreground and
// tapped, the badge, the end of the app, URLs handed back, the consent and the version prompt.
#include "ShellFixture.h"
#include "KVAppComposition.h"

#include "KVFaceTimeManager.h"
#include "KVKeyChain.h"
#include "KVHasBottomSafeAreaInset.h"
#include "KVLoggerManager.h"
#include "KVMessageDBHelper.h"
#include "KVPrivacyPolicyAlertController.h"
#include "KVUdpNetwork.h"
#include "KVVersionUpdateController.h"
#include "KVWebViewController.h"

#include <AlipaySDK.h>
#include <LumoraWire.h>
#include <NotificationLog.h>
#include <ShownNotifications.h>
#include <TestSupport.h>

#include <platform/AudioSession.h>
#include <platform/Paths.h>
#include <platform/Device.h>
#include <platform/ui/Button.h>

#include <spdlog/sinks/ostream_sink.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QJsonArray>
#include <QFile>

#include <memory>
#include <sstream>

using testsupport::waitUntil;

namespace {

// Nests the route where the tests expect it to be read: userInfo, then aps, kvPush and pushUrl.
// The route is a QJsonValue rather than a string, so a case can also send something that is no
// text at all, such as the number 42.
push::Notification routed(const QJsonValue &route)
{
    push::Notification n;
    n.identifier = QStringLiteral("n");
    n.userInfo = {{"aps", QJsonObject{{"alert", "你有一条新消息"}, {"kvPush", QJsonObject{{"pushUrl", route}}}}}};
    return n;
}

// The route travels as JSON text inside a string, not as a nested object, so it is written out
// here first. QJsonObject keeps its keys sorted, so page and key1 come out as
// {"key1":"...","page":"..."}.
QString compact(const QJsonObject &o) { return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)); }

} // namespace

TEST_F(ShellTest, TheCrashReporterStartsOnlyAfterConsentWasGivenOnAnEarlierRun)
{
    // Without the stored flag boolForKey answers false, which makes this a run where consent has
    // never been given.
    platform::UserDefaults::standard().remove(KVUserDefaultsOfPrivacyGuideAgree);
    launch();
    EXPECT_FALSE(crashreport::CrashReporter::shared().isStarted());
    // The consent is up on the first appearance; accepting it stores the flag and closes it.
    auto *consent = qobject_cast<platform::NavigationController *>(presentedTop());
    ASSERT_NE(consent, nullptr);
    // The consent is a card inside a navigation controller, so it takes two casts to reach it.
    // Each is asserted before use, because a wrong screen on top yields null.
    auto *card = qobject_cast<KVPrivacyPolicyAlertController *>(consent->topViewController());
    ASSERT_NE(card, nullptr);
    testsupport::tap(card->agreeButton());
    EXPECT_TRUE(waitUntil([&] { return presentedTop() == nullptr; }));
    EXPECT_TRUE(platform::UserDefaults::standard().boolForKey(KVUserDefaultsOfPrivacyGuideAgree));
    EXPECT_FALSE(crashreport::CrashReporter::shared().isStarted()) << "not on the run that asked";

    // The next run starts it first, with the app id of the settings file.
    delegate.reset();
    // The version belongs to the whole process, so it is set only around this launch and cleared
    // right after it. Otherwise it would still be there for the tests that follow.
    QCoreApplication::setApplicationVersion("3.4.5");
    launch();
    QCoreApplication::setApplicationVersion(QString());
    auto &reporter = crashreport::CrashReporter::shared();
    EXPECT_TRUE(reporter.isStarted());
    // Checked before indexing. Only the first two calls are fixed, the start before the version;
    // calls recorded after them do not matter here.
    ASSERT_GE(reporter.calls().size(), 2);
    EXPECT_EQ(reporter.calls()[0], (crashreport::CrashReporter::Call{"start", "7a3c51d8e2"}));
    EXPECT_EQ(reporter.calls()[1], (crashreport::CrashReporter::Call{"appVersion", "3.4.5"}));
    EXPECT_EQ(presentedTop(), nullptr) << "no consent once given";
}

TEST_F(ShellTest, TheCrashReportersAppIdComesFromTheSettingsFile)
{
    // The change is made on the fixture's own settings, so all other sections stay valid for the
    // launch. The insert replaces the "keys" object as a whole and does not merge into it.
    QJsonObject settings = server.appSettings();
    settings.insert("keys", QJsonObject{{"crashReportAppId", "from-settings"}});
    QFile file(KVAppSettings::settingsPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QJsonDocument(settings).toJson());
    // Closing writes out what QFile still buffers, so the reload on the next line reads the
    // complete file. Both must come before the launch, which takes the app id from the shared
    // settings.
    file.close();
    KVAppSettings::shared().reload();
    launch();
    EXPECT_EQ(crashreport::CrashReporter::shared().appId(), "from-settings");
}

TEST_F(ShellTest, DecliningTheConsentEndsTheAppAndAsksAgainNextTime)
{
    platform::UserDefaults::standard().remove(KVUserDefaultsOfPrivacyGuideAgree);
    launch();
    auto *consent = qobject_cast<platform::NavigationController *>(presentedTop());
    ASSERT_NE(consent, nullptr);
    auto *card = qobject_cast<KVPrivacyPolicyAlertController *>(consent->topViewController());
    ASSERT_NE(card, nullptr);
    // The exit does not end the test process: its code is recorded in exitCodes, and the test goes
    // on to look at what was stored.
    testsupport::tap(card->refuseButton());
    EXPECT_EQ(exitCodes, QList<int>{0});
    EXPECT_FALSE(platform::UserDefaults::standard().boolForKey(KVUserDefaultsOfPrivacyGuideAgree));
    // The first delegate goes before the second launch, so the consent found afterwards was put up
    // by the new run and is not left over from the old one.
    delegate.reset();
    launch();
    EXPECT_NE(qobject_cast<platform::NavigationController *>(presentedTop()), nullptr);
}

TEST_F(ShellTest, TheTokenIsStoredAsLowercaseHexAndLoggedOnlyInPart)
{
    // The launch makes the app's shared logger when the process has none yet, and the newest
    // logger takes the lines: made first, it leaves them to the capturing one below.
    KVLoggerManager::sharedManager();
    // Declared before the logger, whose sink writes into this stream by reference, so the stream
    // is also destroyed after it.
    std::ostringstream captured;
    KVLoggerManager logger(platform::Paths::caches() + "/TestLogs",
                           std::make_shared<spdlog::sinks::ostream_sink_mt>(captured));
    launch();
    // The token is derived from the device's identifier, so the test can work out the same one on
    // its own. This holds only as long as gen_uuid() gives the same identifier here as it did to
    // the launch.
    const QString expected =
        QString::fromLatin1(push::LocalPushEngine::deviceTokenForIdentifier(KVKeyChain::gen_uuid()).toHex());
    // The token arrives some time after the launch returns, so the stored value is polled for.
    // Everything checked below relies on the registration being through.
    ASSERT_TRUE(waitUntil([&] {
        return platform::UserDefaults::standard().stringForKey(KVUserDefaultsKeyOfRemoteNotiToken) == expected;
    }));
    EXPECT_EQ(push::UserNotificationCenter::current().requestedOptions(), 15u);
    EXPECT_EQ(platform::Application::shared().applicationIconBadgeNumber(), 0);
    // Lines may still be held back in the logger. Without the flush the search for the whole token
    // could pass simply because nothing had been written yet.
    logger.flush();
    const std::string log = captured.str();
    // Only the first six hex digits, three bytes of the token, may follow the label. The length
    // stands in brackets: 32 bytes at two digits each give 64.
    EXPECT_NE(log.find(">>>>>>>>>>>>token = " + expected.left(6).toStdString()), std::string::npos) << log;
    EXPECT_NE(log.find("(64)"), std::string::npos) << log;
    EXPECT_EQ(log.find(expected.toStdString()), std::string::npos) << "the whole token is never logged";

    // Two bytes picked for the edge cases of the conversion: 0x0a must keep its leading zero and
    // 0xff must come out in lower case, giving "0aff". The length is passed explicitly, and the
    // new token replaces the one the launch stored.
    delegate->didRegisterForRemoteNotificationsWithDeviceToken(QByteArray("\x0a\xff", 2));
    EXPECT_EQ(platform::UserDefaults::standard().stringForKey(KVUserDefaultsKeyOfRemoteNotiToken), "0aff");
}

TEST_F(ShellTest, RefusedNotificationsAreOnlyLogged)
{
    // The launch makes the app's shared logger when the process has none yet, and the newest
    // logger takes the lines: made first, it leaves them to the capturing one below.
    KVLoggerManager::sharedManager();
    std::ostringstream captured;
    KVLoggerManager logger(platform::Paths::caches() + "/TestLogs",
                           std::make_shared<spdlog::sinks::ostream_sink_mt>(captured));
    QJsonObject settings = server.appSettings();
    // The refusal comes from the settings file, so no prompt has to be answered. It must be
    // written and reloaded before the launch, which is when the permission is requested.
    settings.insert("push", QJsonObject{{"authorized", false}});
    QFile file(KVAppSettings::settingsPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QJsonDocument(settings).toJson());
    file.close();
    KVAppSettings::shared().reload();
    launch();
    // The flush is inside the condition because the line may be logged at any moment during the
    // wait; a single flush beforehand could miss it.
    ASSERT_TRUE(waitUntil([&] {
        logger.flush();
        return captured.str().find("iOS 10 request notification fail") != std::string::npos;
    }));
    // The refusal must not stop the launch: the tab bar is there all the same.
    EXPECT_NE(tabBar(), nullptr);
}

TEST_F(ShellTest, ForegroundNotificationsAreShownWithBannerSoundAndBadge)
{
    launch();
    // Made before the delivery, because it gathers the presentations that happen while it exists.
    testsupport::ShownNotifications presentations;
    push::LocalPushEngine::shared().deliver(routed("{\"page\":\"tkm://index\"}"));
    const auto shown = presentations.all();
    ASSERT_EQ(shown.size(), 1);
    // The app has to answer how a notification is to be shown. Without this check, one left
    // unanswered would not be told apart from one answered with the wrong options.
    EXPECT_TRUE(shown[0].answered);
    EXPECT_EQ(shown[0].options, 7u);
}

TEST_F(ShellTest, ATappedNotificationRoutesOnlyForASignedInUserWithNothingPresented)
{
    // The same route is used signed out, signed in and with a screen presented, so only the app's
    // state can explain the different outcomes.
    const QString web = compact({{"page", "tkm://webview"}, {"key1", "https://lumora.example/notice/1"}});
    // Signed out: nothing.
    launch();
    // open() returns true whether or not a page follows, so the result does not show any routing.
    // The depth of the home tab's stack does: 1 is the root page alone.
    EXPECT_TRUE(push::LocalPushEngine::shared().open(routed(web)));
    EXPECT_EQ(tab(0)->viewControllers().size(), 1);
    delegate.reset();

    ASSERT_TRUE(launchSignedIn());
    struct Case {
        const char *name;
        QJsonValue route;
    };
    // Payloads that must be accepted and then ignored: no route at all, an empty one, text that
    // fails to parse because its key has no quotes, and a value that is not a string.
    for (const Case &c : {Case{"no route key", QJsonValue::Undefined}, Case{"empty route", ""},
                          Case{"not JSON", "{page: tkm://webview"}, Case{"a number", 42}}) {
        SCOPED_TRACE(c.name);
        push::Notification n = routed(c.route);
        // An undefined value cannot be stored in a JSON object, so for this case the payload is
        // replaced by one without any kvPush part.
        if (c.route.isUndefined())
            n.userInfo = {{"aps", QJsonObject{{"alert", "x"}}}};
        EXPECT_TRUE(push::LocalPushEngine::shared().open(n));
        EXPECT_EQ(tab(0)->viewControllers().size(), 1);
    }
    // A route: the web page is pushed on the home tab.
    EXPECT_TRUE(push::LocalPushEngine::shared().open(routed(web)));
    // Asserted, not just expected, since the top controller is cast and read next. Two means the
    // root page and the web page on it.
    ASSERT_EQ(tab(0)->viewControllers().size(), 2);
    auto *page = qobject_cast<KVWebViewController *>(tab(0)->topViewController());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->url(), "https://lumora.example/notice/1");

    // Something presented: nothing.
    tabBar()->presentViewController(new platform::ViewController, false);
    // The very route that was followed a moment ago. The stack stays at 2, the root and the
    // earlier web page, because a screen is now presented over the tab bar.
    EXPECT_TRUE(push::LocalPushEngine::shared().open(routed(web)));
    EXPECT_EQ(tab(0)->viewControllers().size(), 2);
}

TEST_F(ShellTest, TheBadgeInTheBackgroundIsTheUnreadTotalOfASignedInUser)
{
    launch();
    // A starting value other than zero, so that the 0 below can only come from entering the
    // background and not from a badge that was never set.
    platform::Application::shared().setApplicationIconBadgeNumber(5);
    platform::Application::shared().enterBackground();
    EXPECT_EQ(platform::Application::shared().applicationIconBadgeNumber(), 0) << "signed out";
    // The application object is shared by both launches in this test. It is taken back to the
    // active state first, so the signed-in run does not start in the background.
    platform::Application::shared().enterForeground();
    platform::Application::shared().becomeActive();
    delegate.reset();

    ASSERT_TRUE(launchSignedIn());
    // The welcome message (one unread) and a notice group (counts one).
    ASSERT_TRUE(waitUntil([] { return KVChatListDBHelper::selectUnReadMessageCount() == 1; }));
    auto notice = std::make_shared<KVNoticeMessageItem>();
    // A notice is counted in addition to the chat message: one unread from the welcome message and
    // one from this notice make the 2 expected in the background.
    notice->msgType = 1;
    notice->messageId = 1;
    KVChatListDBHelper::receivedNoticeWithInsertOrUpdateChatlist(notice, KVUnreadInsertTypeAdd, 0);
    platform::Application::shared().enterBackground();
    EXPECT_EQ(platform::Application::shared().applicationIconBadgeNumber(), 2);
}

TEST_F(ShellTest, TheDesktopBadgeFollowsTheTabBarsUnreadRefreshAndSkipsAnUnchangedTotal)
{
    ASSERT_TRUE(launchSignedIn());
    // The welcome message: one unread, shown once the tab bar has refreshed.
    ASSERT_TRUE(waitUntil([] { return platform::Application::shared().applicationIconBadgeNumber() == 1; }));
    // From here on time moves only through advance(), so the delay between a notification and the
    // tab bar's refresh can be stepped through exactly. It is installed once the first badge is
    // up, as that wait needs real time.
    testsupport::ManualClock clock;
    testsupport::drainEvents();
    // Logging starts after the badge has reached 1, so the first change is not counted and the
    // list must be empty until the total really changes.
    testsupport::NotificationLog badgeSet({platform::ApplicationIconBadgeNumberDidChangeNotification});
    int refreshes = 0;
    QObject::connect(tabBar(), &KVTabBarController::unreadCountRefreshed, [&] { ++refreshes; });

    // Refreshes that find the same total set nothing (nothing goes to the desktop).
    for (int i = 0; i < 3; ++i) {
        platform::NotificationCenter::defaultCenter().post(KVMessageCenterUpdateUnReadCountNoti);
        // Each round lets its refresh run before the next post. Three posts therefore give three
        // refreshes, which shows that the badge stayed quiet because the total was the same and
        // not because nothing ran.
        clock.advance(0.5);
        testsupport::drainEvents();
    }
    EXPECT_EQ(refreshes, 3);
    EXPECT_TRUE(badgeSet.all().isEmpty());

    // A new unread notice: the badge changes at the tab bar's refresh, not before.
    auto notice = std::make_shared<KVNoticeMessageItem>();
    notice->msgType = 1;
    notice->messageId = 1;
    KVChatListDBHelper::receivedNoticeWithInsertOrUpdateChatlist(notice, KVUnreadInsertTypeAdd, 0);
    platform::NotificationCenter::defaultCenter().post(KVMessageCenterDidReceivedNoticeMessageNoti);
    // Partway through the delay: the notice is already in the database, yet the badge must still
    // show 1.
    clock.advance(0.2);
    testsupport::drainEvents();
    EXPECT_EQ(platform::Application::shared().applicationIconBadgeNumber(), 1);
    // 0.2 and 0.3 add up to the 0.5 after which the refresh ran in the loop above. Now the total
    // of 2 reaches the badge, in a single change.
    clock.advance(0.3);
    testsupport::drainEvents();
    EXPECT_EQ(platform::Application::shared().applicationIconBadgeNumber(), 2);
    EXPECT_EQ(badgeSet.all().size(), 1);
}

TEST_F(ShellTest, EndingTheAppDuringACallReleasesTheAudioSession)
{
    launch();
    auto &session = platform::AudioSession::sharedInstance();
    // The state a call leaves the audio in: recording and active. It is set by hand, so both
    // endings below start from the same session.
    session.setCategory(platform::AudioSession::Category::PlayAndRecord);
    session.setActive(true);
    platform::Application::shared().terminate();
    EXPECT_TRUE(session.isActive()) << "no call: nothing";

    // The flag alone makes the difference between the two endings; no real call is started. It is
    // taken back straight after, because the manager is shared and would carry it into later
    // tests.
    KVFaceTimeManager::sharedManager().setFacetimeDisplaying(true);
    platform::Application::shared().terminate();
    KVFaceTimeManager::sharedManager().setFacetimeDisplaying(false);
    EXPECT_EQ(session.category(), platform::AudioSession::Category::Ambient);
    EXPECT_FALSE(session.isActive());
    // Deactivating has to tell other audio on the device, so that it can resume after the call was
    // cut off.
    EXPECT_TRUE(session.notifiedOthersOnDeactivation());
}

TEST_F(ShellTest, OnlyThePaymentSchemesSafepayURLsReachThePayments)
{
    launch();
    struct Case {
        const char *url;
        bool handedBack;
    };
    // Scheme and host must both match. The first two rows differ only in the case of the scheme,
    // which QUrl lower-cases while parsing. The third has another host, the fourth another scheme,
    // and the last has safepay in its path instead of the host.
    const Case cases[] = {
        {"AlipayUrlScheme-Lumora://safepay/?ResultStatus=9000", true},
        {"alipayurlscheme-lumora://safepay/?ResultStatus=6001", true},
        {"AlipayUrlScheme-Lumora://platformapi/startapp", false},
        {"otherapp://safepay/?ResultStatus=9000", false},
        {"https://lumora.example/safepay", false},
    };
    int handed = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        // True for every row, even those the payments never see, so the result cannot tell them
        // apart; the list of processed URLs has to.
        EXPECT_TRUE(platform::Application::shared().receiveURL(QUrl(QString::fromLatin1(c.url))));
        // A running total: true adds one and false adds nothing, so the expected size goes 1, 2,
        // 2, 2, 2. A URL handed over by mistake shows at its own row.
        handed += c.handedBack;
        ASSERT_EQ(payment::AlipaySDK::defaultService().processedOrderURLs().size(), handed);
        if (c.handedBack) {
            EXPECT_EQ(payment::AlipaySDK::defaultService().processedOrderURLs().last(), QUrl(QString::fromLatin1(c.url)));
        }
    }
    // A shared web link arrives by another way than receiveURL. It is accepted as well and must
    // leave the payments untouched.
    EXPECT_TRUE(delegate->continueUserActivity(QUrl("https://lumora.example/share/1")));
    EXPECT_EQ(payment::AlipaySDK::defaultService().processedOrderURLs().size(), handed);
}

TEST_F(ShellTest, TheVersionReplyDecidesThePrompt)
{
    struct Case {
        QJsonValue renewal;
        bool prompt;
        bool forced;
    };
    // 0 means no prompt, 1 a prompt that can be closed, 2 and 3 a forced one, and 4 again none.
    // The 3 is sent as a string to show that text holding a number is read like the number.
    const Case cases[] = {{0, false, false}, {1, true, false}, {2, true, true}, {"3", true, true}, {4, false, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.renewal.toVariant().toString().toStdString());
        // Set before the launch, since the launch itself already asks for the version and would
        // otherwise get the previous case's reply.
        version.set(lumora::ServerReply::ok(QJsonObject{
            {"is_renewal", c.renewal}, {"version", "2.0.0"}, {"content", "修复问题"}, {"url", "https://lumora.example/app"}}));
        launch();
        ASSERT_TRUE(waitUntil([&] { return requestsOf("translate.Basic.getVersion") >= 2; }));
        // The server has both checks (the launch's and the activation's); a reply to a later
        // request on the same channel shows that both replies were handled too: a prompt of the
        // second one comes before the test taps the first, not after.
        auto answered = std::make_shared<bool>(false);
        // The flag is shared with the callback rather than captured by reference: if the wait
        // below fails, the test returns while the reply may still come in.
        KVUdpNetwork::shared().reqWithInterface(
            QLatin1String(lumora::wire::method::kGetVersion), QJsonObject(),
            [answered](quint64, qint32, const QString &, const QJsonValue &) { *answered = true; });
        ASSERT_TRUE(waitUntil([&] { return *answered; }));
        testsupport::drainEvents();
        auto *prompt = qobject_cast<KVVersionUpdateController *>(presentedTop());
        ASSERT_EQ(prompt != nullptr, c.prompt);
        if (prompt) {
            EXPECT_EQ(prompt->forceUpdate, c.forced);
            EXPECT_EQ(prompt->targetVersion, "2.0.0");
            EXPECT_EQ(prompt->updateContent, "修复问题");
            EXPECT_EQ(prompt->targetUrl, "https://lumora.example/app");
            // A forced prompt has no close button at all, so in that case null is the right
            // answer.
            EXPECT_EQ(prompt->closeButton() == nullptr, c.forced);
            // Both kinds open the address. Afterwards the optional prompt is gone, while the
            // forced one stays up so the old version cannot be used any further.
            testsupport::tap(prompt->updateButton());
            EXPECT_EQ(platform::Application::shared().openedURLs().last(), QUrl("https://lumora.example/app"));
            EXPECT_EQ(presentedTop() != nullptr, c.forced) << "a forced prompt stays";
        }
        delegate.reset();
        // The wait at the top of the loop counts requests in the log. With the old entries left
        // in, it would be satisfied at once by the previous case's two checks.
        server->clearLogs();
    }
}

TEST_F(ShellTest, TheBottomSafeAreaInsetIsAPhonesHomeIndicator)
{
    launch();
    EXPECT_TRUE(KVHasBottomSafeAreaInset());
    // Changed without a new launch, so the inset has to be worked out at each call and not
    // remembered from the start.
    platform::Device::current().setUserInterfaceIdiom(platform::UserInterfaceIdiom::Pad);
    EXPECT_FALSE(KVHasBottomSafeAreaInset()) << "a pad, whatever its corners";
    // Back to a phone, so that the last case differs from the first in its screen only.
    platform::Device::current().setUserInterfaceIdiom(platform::UserInterfaceIdiom::Phone);
    delegate.reset();

    platform::ScreenMetrics flat;
    flat.size = QSizeF(375, 667);
    flat.statusBarHeight = 20;
    // The value that decides the case: a phone whose screen has no home indicator has no bottom
    // inset.
    flat.homeIndicatorHeight = 0;
    platform::Device::current().setScreen(flat);
    launch();
    EXPECT_FALSE(KVHasBottomSafeAreaInset());
}

TEST_F(ShellTest, ARestoredAccountSignsInAndAsksTheServerOnlyOnceTheFirstFrameIsDrawnAndInOrder)
{
    storeSignedInAccount();
    {
        // A text the previous run left unsent.
        auto account = std::make_shared<KVAccount>();
        account->uid = uid;
        // Messages are kept in the tables of the current user, so the account has to be set before
        // the insert can reach the right ones.
        KVAccountManager::sharedManager().setAccount(account);
        auto unsent = std::make_shared<KVMessageItem>();
        unsent->chatId = 1;
        unsent->guid = QStringLiteral("unsent");
        unsent->isMyMsg = true;
        unsent->content = QStringLiteral("unsent");
        unsent->status = KVMessageStatusSending;
        ASSERT_TRUE(KVMessageDBHelper::insertMessage(unsent));
        // Takes the preparation back: no account and no open database. The launch must restore
        // both itself, or the checks on the first frame would pass on what this block left behind.
        KVAccountManager::sharedManager().setAccount(nullptr);
        KVDatabaseManager::closeUserTableDatabase();
    }
    // The list is answered only under the restored account's session.
    server->registerMethod(QString::fromLatin1(lumora::wire::method::kGetCallRecordList), [this](const lumora::ServerRequest &r) {
        // A request sent too early, before the session belongs to the restored user, gets an error
        // instead of an empty list. The check of request codes at the end would then catch it.
        return r.uid == uid ? lumora::ServerReply::ok(QJsonObject{{"list", QJsonArray{}}})
                            : lumora::ServerReply::error(1001, QStringLiteral("wrong user"));
    });

    // The launch up to the loop, as the program runs it: nothing is drawn yet.
    platform::Application::shared().resignActive();
    // Built by hand instead of through launch(), so that no events are handled between the start
    // and the checks. The first frame is drawn only once the event loop runs, and the state before
    // it can be examined here.
    delegate = std::make_unique<AppDelegate>(KVAppComposition::screenLinks(), KVAppComposition::pushLinks());
    ASSERT_TRUE(delegate->didFinishLaunchingWithOptions());
    platform::Application::shared().finishLaunching();
    platform::Application::shared().becomeActive();
    EXPECT_EQ(KVAccountManager::currentUid(), uid) << "the account is restored for the first frame";
    EXPECT_FALSE(delegate->window()->hasDrawnFirstFrame());
    // Converted to the interface type once, so both comparisons with the network's callback
    // delegate are between pointers of the same type.
    KVUdpNetworkCallbackDelegate *const channels = delegate.get();
    EXPECT_NE(KVUdpNetwork::shared().callbackDelegate(), channels) << "the channels are set up after the first frame";
    EXPECT_FALSE(KVIMClientManager::shared().wantsSignedIn()) << "no sign-in before the first frame";
    EXPECT_EQ(KVUdpNetwork::shared().pendingCount(), 0) << "no request before the first frame";
    EXPECT_FALSE(push::RemoteNotifications::shared().isRegisteredForRemoteNotifications()) << "not yet registered for pushes";

    // The first frame; then the channels' set-up, the push registration, the sign-in (unsent
    // texts failed first), the refresh, the list under the session the sign-in set, and the
    // version asked at load and on becoming active.
    testsupport::drainEvents();
    EXPECT_TRUE(delegate->window()->hasDrawnFirstFrame());
    EXPECT_EQ(KVUdpNetwork::shared().callbackDelegate(), channels);
    EXPECT_TRUE(push::RemoteNotifications::shared().isRegisteredForRemoteNotifications());
    EXPECT_TRUE(KVIMClientManager::shared().wantsSignedIn());
    // Stored as sending before the launch. Nothing will finish that send after a restart, so the
    // sign-in turns it into a failed one.
    EXPECT_EQ(KVMessageDBHelper::selectMessageWithGuid("unsent")->status, KVMessageStatusFail);
    ASSERT_TRUE(waitUntil([&] {
        return server->isSignedIn(uid) && KVMessageParserManager::shared().parserState() == QStringLiteral("1");
    }));
    const QString list = QString::fromLatin1(lumora::wire::method::kGetCallRecordList);
    // Exact counts, not minimums: a second request for the user's data or the list would mean the
    // refresh ran twice.
    ASSERT_TRUE(waitUntil([&] {
        return requestsOf("translate.User.User.getUserInfo") == 1 && requestsOf(list) == 1
            && requestsOf("translate.Basic.getVersion") == 2;
    }));
    for (const auto &request : server->requestLog()) {
        // The version checks are left out of the session rule; every other request in the log must
        // carry the user's id and have succeeded.
        if (request.method == "translate.Basic.getVersion")
            continue;
        SCOPED_TRACE(request.method.toStdString());
        EXPECT_EQ(request.uid, uid);
        EXPECT_EQ(request.code, 0) << "asked under a valid session";
    }
    // One login for the whole start. A request under a wrong session could have forced a sign-out
    // and a second login, which this count and the user id would show.
    EXPECT_EQ(loginsOf(uid), 1);
    EXPECT_EQ(KVAccountManager::currentUid(), uid) << "no forced sign-out";
}

// The desktop activates a window (a click on it, the task switcher) as its window system does.
static void activateOnDesktop(QWidget *window)
{
    // Only asks the window system for the focus, which may come later; hence the wait. The events
    // are then drained so the app's own state has followed. A failed ASSERT here ends this helper
    // only, and the calling test carries on.
    window->activateWindow();
    ASSERT_TRUE(waitUntil([window] { return QGuiApplication::focusWindow() == window->windowHandle(); }));
    testsupport::drainEvents();
}

TEST_F(ShellTest, TheWindowsActivationAndMinimisingAreTheAppsLifeWithTheVersionCheckAndTheBadge)
{
    ASSERT_TRUE(launchSignedIn());
    platform::Window *window = delegate->window();
    auto &app = platform::Application::shared();
    // The welcome message is unread.
    ASSERT_TRUE(waitUntil([] { return KVChatListDBHelper::selectUnReadMessageCount() == 1; }));
    // Both checks of the start must be in the log before going on, so that the third one at the
    // end can only come from the return to the app.
    ASSERT_TRUE(waitUntil([&] { return requestsOf("translate.Basic.getVersion") == 2; }));
    activateOnDesktop(window);
    // Started once the window is active, so the steps of the launch are not in the list and it
    // begins with the first change made below.
    testsupport::NotificationLog steps({platform::ApplicationDidBecomeActiveNotification,
                                        platform::ApplicationWillResignActiveNotification,
                                        platform::ApplicationDidEnterBackgroundNotification,
                                        platform::ApplicationWillEnterForegroundNotification});
    auto names = [&steps] {
        QStringList out;
        for (const auto &seen : steps.all())
            out << seen.name;
        return out;
    };

    // Another application's window in front: inactive; nothing checked.
    platform::Window other;
    other.show();
    // A second window of this process plays the other application. Losing the focus alone only
    // makes the app inactive; the background comes with minimising.
    activateOnDesktop(&other);
    EXPECT_EQ(app.applicationState(), platform::Application::State::Inactive);
    EXPECT_EQ(names(), QStringList{platform::ApplicationWillResignActiveNotification});

    // Minimised: the background, where the badge is the unread total.
    app.setApplicationIconBadgeNumber(5);
    window->showMinimized();
    ASSERT_TRUE(waitUntil([&] { return app.applicationState() == platform::Application::State::Background; }));
    // The 5 set just before is overwritten by the real total, the one unread welcome message.
    EXPECT_EQ(app.applicationIconBadgeNumber(), 1);

    // Brought back: the foreground, then active, and the version is asked again.
    window->showNormal();
    activateOnDesktop(window);
    EXPECT_EQ(app.applicationState(), platform::Application::State::Active);
    // The whole round trip in order, each step once. A repeated or skipped step would change the
    // list, even if the final state were right.
    EXPECT_EQ(names(), (QStringList{platform::ApplicationWillResignActiveNotification,
                                    platform::ApplicationDidEnterBackgroundNotification,
                                    platform::ApplicationWillEnterForegroundNotification,
                                    platform::ApplicationDidBecomeActiveNotification}));
    EXPECT_TRUE(waitUntil([&] { return requestsOf("translate.Basic.getVersion") == 3; }));
}
