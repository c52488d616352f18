// Notifications as a user of the desktop meets them: lumora-server sends the customer
// service's answer to the device signed in, the app shows it as a banner in its window or, when
// the window is not in front, through the desktop's notification service (the test's own, on a
// private session bus), and a tap on either opens the conversations.
#include "ShellFixture.h"

#include "KVChatListController.h"
#include "KVChatListDBHelper.h"
#include "KVIntroductionView.h"
#include "KVLocalizedHelper.h"

#include <DevicePushes.h>
#include <FakeNotificationService.h>
#include <LumoraWire.h>
#include <NotificationBanner.h>
#include <NotificationSound.h>
#include <PrivateSessionBus.h>
#include <ShownNotifications.h>
#include <TestSupport.h>

#include <DesktopNotifications.h>
#include <IconBadgeDisplay.h>
#include <LocalPushEngine.h>
#include <NotificationPresenter.h>

#include "KVAppComposition.h"


#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>

using testsupport::waitUntil;

namespace {

using testsupport::FakeNotificationService;

const QString kGreeting = QStringLiteral("您好，欢迎回来！我是您的专属客服。");

class ArrivingNotificationsTest : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        desktopNotifications().reset();
    }
    void TearDown() override
    {
        desktopNotifications().reset();
        ShellTest::TearDown();
    }

    // Signed in, the push connection up and the device tied to the account.
    bool launchReady()
    {
        return launchSignedIn() && waitUntil([&] {
                   return push::LocalPushEngine::shared().isSignedInToService()
                       && server->devicePushes().hasConnectedDevice(uid);
               });
    }
    platform::Window *window() const { return delegate->window(); }
    static push::DesktopNotifications &desktopNotifications()
    {
        return KVAppComposition::notificationPresenters().onDesktop.desktopNotifications();
    }
    bool chatListOnTop() const { return qobject_cast<KVChatListController *>(tab(0)->topViewController()) != nullptr; }
    void sendGreeting() { service.serviceSend(uid, QJsonObject{{"type", "0"}, {"content", kGreeting}}); }
    qsizetype sentCount() { return server->devicePushes().sent().size(); }
    bool writeSettings(const QJsonObject &settings)
    {
        QFile file(KVAppSettings::settingsPath());
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(QJsonDocument(settings).toJson()) <= 0)
            return false;
        file.close();
        KVAppSettings::shared().reload();
        return true;
    }
};

} // namespace

TEST_F(ArrivingNotificationsTest, TheServiceAnswerShowsAsABannerWithSoundAndItsTapOpensTheConversations)
{
    ASSERT_TRUE(launchReady());
    ASSERT_TRUE(waitUntil([&] { return window()->isActiveWindow(); })) << "the window is in front";
    const int played = KVAppComposition::notificationPresenters().inWindow.soundsPlayed();
    testsupport::ShownNotifications presentations;

    sendGreeting();
    ASSERT_TRUE(waitUntil([&] { return push::NotificationBanner::current(window()) != nullptr; }));
    push::NotificationBanner *banner = push::NotificationBanner::current(window());
    EXPECT_EQ(banner->title(), QStringLiteral("客服"));
    EXPECT_EQ(banner->body(), kGreeting);
    EXPECT_GT(KVAppComposition::notificationPresenters().inWindow.soundsPlayed(), played);
    const auto shown = presentations.all();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].shown, push::Shown::InWindow);
    EXPECT_EQ(shown[0].options, 7u);
    // What travelled is the payload the app reads: the route under "aps" -> "kvPush".
    const QJsonObject aps = shown[0].notification.userInfo.value("aps").toObject();
    EXPECT_EQ(aps.value("sound").toString(), QStringLiteral("default"));
    EXPECT_EQ(QJsonDocument::fromJson(aps.value("kvPush").toObject().value("pushUrl").toString().toUtf8()).object(),
              (QJsonObject{{"page", QLatin1String(lumora::wire::devicepush::kConversationListPage)}}));

    // The unread total shows in the window's title.
    ASSERT_TRUE(waitUntil([&] {
        const qint64 unread = KVChatListDBHelper::selectUnReadMessageCount();
        return unread > 0 && window()->windowTitle() == push::IconBadgeDisplay::windowTitle(unread);
    }));

    EXPECT_FALSE(chatListOnTop());
    testsupport::tap(banner);
    EXPECT_TRUE(chatListOnTop());
    EXPECT_EQ(push::NotificationBanner::current(window()), nullptr) << "the tapped banner goes";
}

TEST_F(ArrivingNotificationsTest, WithTheWindowMinimisedTheDesktopServiceShowsItAndItsClickRaisesTheWindowAndRoutes)
{
    testsupport::PrivateSessionBus bus;
    ASSERT_TRUE(bus.isRunning()) << qPrintable(bus.problem());
    FakeNotificationService desktop;
    ASSERT_TRUE(bus.registerService(FakeNotificationService::kService, FakeNotificationService::kPath, &desktop))
        << qPrintable(bus.problem());
    ASSERT_TRUE(launchReady());
    window()->showMinimized();
    ASSERT_TRUE(waitUntil([&] { return window()->isMinimized(); }));

    sendGreeting();
    ASSERT_TRUE(waitUntil([&] { return desktop.shown.size() == 1; }));
    EXPECT_EQ(desktop.shown[0].summary, QStringLiteral("客服"));
    EXPECT_EQ(desktop.shown[0].body, kGreeting);
    EXPECT_TRUE(desktop.shown[0].actions.contains(QStringLiteral("default")));
    EXPECT_EQ(push::NotificationBanner::current(window()), nullptr) << "no banner in a window that is not in front";
    ASSERT_TRUE(waitUntil([] { return desktopNotifications().pendingCount() == 1; }));

    // Another action than the default one opens nothing.
    emit desktop.ActionInvoked(desktop.shown[0].id, QStringLiteral("other"));
    emit desktop.ActionInvoked(desktop.shown[0].id, QStringLiteral("default"));
    ASSERT_TRUE(waitUntil([&] { return chatListOnTop(); }));
    EXPECT_FALSE(window()->isMinimized()) << "the click brings the window back";
    EXPECT_EQ(tab(0)->viewControllers().size(), 2) << "opened once";
}

TEST_F(ArrivingNotificationsTest, ADeviceSignedOutOrNeverSignedInReceivesNothing)
{
    // Never signed in: the device is connected to the service but tied to nobody.
    launch();
    ASSERT_TRUE(waitUntil([] { return push::LocalPushEngine::shared().isSignedInToService(); }));
    const qsizetype before = sentCount();
    sendGreeting();
    EXPECT_EQ(sentCount(), before) << "the server sent it to no device";
    EXPECT_FALSE(server->devicePushes().hasConnectedDevice(uid));
}

TEST_F(ArrivingNotificationsTest, AfterSignOutTheServerSendsTheAccountsMessagesToNoDevice)
{
    ASSERT_TRUE(launchReady());
    KVIMClientManager::shared().logout();
    ASSERT_TRUE(waitUntil([&] { return !server->isSignedIn(uid); }));
    ASSERT_TRUE(waitUntil([&] { return !server->devicePushes().hasConnectedDevice(uid); }));
    const qsizetype before = sentCount();
    sendGreeting(); // the device push is decided within this call
    EXPECT_EQ(sentCount(), before);
    EXPECT_TRUE(push::LocalPushEngine::shared().isSignedInToService()) << "the device itself is still connected";
}

TEST_F(ArrivingNotificationsTest, ARefusedPermissionShowsNothing)
{
    QJsonObject settings = server.appSettings();
    settings.insert("push", QJsonObject{{"authorized", false}});
    ASSERT_TRUE(writeSettings(settings));
    testsupport::PrivateSessionBus bus;
    ASSERT_TRUE(bus.isRunning()) << qPrintable(bus.problem());
    FakeNotificationService desktop;
    ASSERT_TRUE(bus.registerService(FakeNotificationService::kService, FakeNotificationService::kPath, &desktop));
    ASSERT_TRUE(launchReady());
    testsupport::ShownNotifications presentations;

    for (const bool minimised : {false, true}) {
        SCOPED_TRACE(minimised);
        if (minimised)
            window()->showMinimized();
        const qsizetype arrived = presentations.size();
        sendGreeting();
        // It reached the app (so the absence below is the app's decision)...
        ASSERT_TRUE(waitUntil([&] { return presentations.size() == arrived + 1 && presentations.last().answered; }));
        EXPECT_EQ(presentations.last().shown, push::Shown::Nowhere);
        EXPECT_EQ(push::NotificationBanner::current(window()), nullptr);
    }
    // ... and nothing asked the desktop either: a call to it would have come before this one.
    QDBusMessage probe = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
                                                       QStringLiteral("/org/freedesktop/Notifications"),
                                                       QStringLiteral("org.freedesktop.Notifications"),
                                                       QStringLiteral("GetCapabilities"));
    QDBusPendingCall call = QDBusConnection::connectToBus(bus.address(), QStringLiteral("probe")).asyncCall(probe);
    ASSERT_TRUE(waitUntil([&] { return call.isFinished(); }));
    EXPECT_TRUE(desktop.shown.isEmpty());
    QDBusConnection::disconnectFromBus(QStringLiteral("probe"));
}

TEST_F(ArrivingNotificationsTest, TheFirstLaunchAsksOnceAndRemembersTheAnswer)
{
    struct Case {
        const char *button;
        bool granted;
    };
    for (const Case &c : {Case{"允许", true}, Case{"不允许", false}}) {
        SCOPED_TRACE(c.button);
        platform::UserDefaults::standard().remove(push::LocalPushEngine::kAuthorizationDefaultsKey);
        QJsonObject settings = server.appSettings();
        settings.remove("push"); // the installation leaves it to the user
        ASSERT_TRUE(writeSettings(settings));
        platform::UserDefaults::standard().setValue(KVUserDefaultsOfLaunchGuideDisplayed, !c.granted);
        launch();
        platform::AlertController *alert = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            alert = push::LocalPushEngine::shared().authorizationAlert();
            return alert != nullptr && alert->viewIfLoaded() && alert->viewIfLoaded()->isVisible();
        }));
        EXPECT_EQ(tabBar()->presentedViewController(), nullptr) << "over the app, not among its screens";
        if (c.granted) {
            // The first run's guide raises itself over the window 0.1 s after launch: the
            // question stays above it.
            ASSERT_TRUE(waitUntil([&] { return window()->findChild<KVIntroductionView *>() != nullptr; }));
            ASSERT_TRUE(waitUntil([&] {
                const QObjectList order = window()->children();
                const auto *layer = window()->findChild<QWidget *>(QStringLiteral("notificationPermissionWindow"));
                return layer && order.indexOf(layer) > order.indexOf(window()->findChild<KVIntroductionView *>());
            }));
        }
        EXPECT_EQ(alert->title(), QStringLiteral("“Lumora”想给您发送通知"));
        platform::AlertAction *action = nullptr;
        for (platform::AlertAction *a : alert->actions())
            if (a->title() == QString::fromUtf8(c.button))
                action = a;
        ASSERT_NE(action, nullptr);
        ASSERT_TRUE(alert->tapAction(action));
        ASSERT_TRUE(waitUntil([] {
            return platform::UserDefaults::standard().value(push::LocalPushEngine::kAuthorizationDefaultsKey).isValid();
        }));
        EXPECT_EQ(platform::UserDefaults::standard().boolForKey(push::LocalPushEngine::kAuthorizationDefaultsKey), c.granted);
        EXPECT_EQ(push::LocalPushEngine::shared().authorizationGranted(), c.granted);
        delegate.reset();
        testsupport::drainEvents();

        EXPECT_EQ(push::LocalPushEngine::shared().authorizationAlert(), nullptr) << "gone with the answer";
        // The next launch does not ask again.
        launch();
        testsupport::drainEvents();
        EXPECT_EQ(push::LocalPushEngine::shared().authorizationAlert(), nullptr);
        delegate.reset();
        testsupport::drainEvents();
    }
}

TEST_F(ArrivingNotificationsTest, ABannerWithABadRouteOpensNothingWhenTapped)
{
    ASSERT_TRUE(launchReady());
    ASSERT_TRUE(waitUntil([&] { return window()->isActiveWindow(); }));
    for (const QString &route : {QStringLiteral("{not json"), QStringLiteral(""), QStringLiteral("[1,2]"),
                                QStringLiteral(R"({"page":"NoSuchScreen"})")}) {
        SCOPED_TRACE(route.toStdString());
        push::Notification n;
        n.identifier = QStringLiteral("bad");
        n.title = QStringLiteral("t");
        n.body = QStringLiteral("b");
        n.userInfo = {{"aps", QJsonObject{{"alert", "b"}, {"kvPush", QJsonObject{{"pushUrl", route}}}}}};
        push::LocalPushEngine::shared().deliver(n);
        push::NotificationBanner *banner = push::NotificationBanner::current(window());
        ASSERT_NE(banner, nullptr);
        testsupport::tap(banner);
        EXPECT_EQ(tab(0)->viewControllers().size(), 1);
        EXPECT_EQ(tabBar()->presentedViewController(), nullptr);
    }
}

TEST_F(ArrivingNotificationsTest, AfterALanguageSwitchNotificationsComeInTheNewLanguage)
{
    ASSERT_TRUE(launchReady());
    ASSERT_TRUE(waitUntil([&] { return window()->isActiveWindow(); }));
    EXPECT_EQ(server->devicePushes().connectedDeviceLanguage(uid), std::optional<int>(0));
    testsupport::ShownNotifications presentations;

    struct Case {
        KVLanguageType language;
        const char *title;
    };
    for (const Case c : {Case{KVLanguageTypeEnglish, "Customer service"}, Case{KVLanguageTypeChinese, "客服"}}) {
        SCOPED_TRACE(c.title);
        KVLocalizedHelper::shared().setCurrentLanguageType(c.language, {});
        // The device signs in again in the new language, on the same connection.
        ASSERT_TRUE(waitUntil([&] { return server->devicePushes().connectedDeviceLanguage(uid) == std::optional<int>(int(c.language)); }));
        const qsizetype before = presentations.size();
        sendGreeting();
        ASSERT_TRUE(waitUntil([&] { return presentations.size() == before + 1; }));
        push::NotificationBanner *banner = push::NotificationBanner::current(window());
        ASSERT_NE(banner, nullptr);
        EXPECT_EQ(banner->title(), QString::fromUtf8(c.title));
        EXPECT_TRUE(push::LocalPushEngine::shared().isSignedInToService());
    }
}

// The composition's presenter policy, one case per choice: allowed and in front, the banner in
// the window shows it; allowed and minimised, the desktop's service; not allowed, nobody. Each
// notification is handed to the engine as the push connection hands one over; where nothing
// shows, a notice sent to the desktop afterwards is the first the service gets, so nothing came
// before it.
TEST_F(ArrivingNotificationsTest, TheCompositionsPolicyPicksThePresenterThatShowsANotification)
{
    testsupport::PrivateSessionBus bus;
    ASSERT_TRUE(bus.isRunning()) << qPrintable(bus.problem());
    FakeNotificationService desktop;
    ASSERT_TRUE(bus.registerService(FakeNotificationService::kService, FakeNotificationService::kPath, &desktop))
        << qPrintable(bus.problem());
    launch();
    ASSERT_TRUE(waitUntil([&] { return window()->isActiveWindow(); }));
    push::LocalPushEngine &engine = push::LocalPushEngine::shared();
    const QString device = engine.deviceIdentifier();

    struct Case {
        const char *name;
        bool allowed;
        bool minimised;
        push::Shown shown;
    };
    // In front first: a window once minimised is not brought back here.
    const Case cases[] = {
        {"refused, in front", false, false, push::Shown::Nowhere},
        {"allowed, in front", true, false, push::Shown::InWindow},
        {"refused, minimised", false, true, push::Shown::Nowhere},
        {"allowed, minimised", true, true, push::Shown::OnDesktop},
    };
    int number = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.minimised && !window()->isMinimized()) {
            window()->showMinimized();
            ASSERT_TRUE(waitUntil([&] { return window()->isMinimized(); }));
        }
        engine.configure(device, c.allowed);
        const qsizetype onDesktop = desktop.shown.size();
        testsupport::ShownNotifications presentations;
        push::Notification n;
        n.identifier = QStringLiteral("policy-%1").arg(++number);
        n.title = QStringLiteral("客服 %1").arg(number);
        n.body = QString::fromUtf8(c.name);
        engine.deliver(n);
        ASSERT_TRUE(waitUntil([&] { return presentations.size() == 1 && presentations.last().answered; }));
        EXPECT_EQ(presentations.last().shown, c.shown);

        // A banner of an earlier case may still be up: this one's is what counts.
        push::NotificationBanner *banner = push::NotificationBanner::current(window());
        const bool bannerOfThis = banner && banner->title() == n.title;
        switch (c.shown) {
        case push::Shown::InWindow:
            ASSERT_TRUE(bannerOfThis);
            EXPECT_EQ(banner->body(), n.body);
            break;
        case push::Shown::OnDesktop:
            EXPECT_FALSE(bannerOfThis);
            ASSERT_TRUE(waitUntil([&] { return desktop.shown.size() == onDesktop + 1; }));
            EXPECT_EQ(desktop.shown.last().summary, n.title);
            EXPECT_EQ(desktop.shown.last().body, n.body);
            break;
        case push::Shown::Nowhere: {
            EXPECT_FALSE(bannerOfThis);
            // The engine has handled it (the presenter answered); a notice sent to the desktop
            // now is the next the service takes: nothing of the refused one came before it.
            push::DesktopNotifications probe;
            probe.show(QStringLiteral("probe"), QString(), {});
            ASSERT_TRUE(waitUntil([&] { return desktop.shown.size() > onDesktop; }));
            ASSERT_EQ(desktop.shown.size(), onDesktop + 1);
            EXPECT_EQ(desktop.shown.last().summary, QStringLiteral("probe"));
            break;
        }
        }
    }
}
