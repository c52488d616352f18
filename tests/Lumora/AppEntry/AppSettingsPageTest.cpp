// The desktop's stand-in for the app's page in the system's settings: opened where the app sends
// the user to the settings, it shows what the app may use and a change there is what the app's
// next ask answers.
#include "ShellFixture.h"

#include "KVAppSettingsController.h"
#include "KVLoginAccountController.h"
#include "KVFaceTimeManager.h"
#include "KVLocalizedHelper.h"
#include "KVSystemSettings.h"

#include <DevicePushes.h>
#include <LumoraWire.h>
#include <LocalPushEngine.h>
#include <LocationManager.h>
#include <NotificationBanner.h>
#include <ShownNotifications.h>
#include <TestSupport.h>

#include <platform/MediaAuthorization.h>
#include <platform/ui/BarItems.h>
#include <platform/ui/Button.h>
#include <platform/ui/NavigationBar.h>
#include <platform/ui/NavigationController.h>

#include <QFile>

using testsupport::waitUntil;
using Kind = KVAppPermissions::Kind;

namespace {

// Runs the settings page through its own buttons: page() finds it on top of the screen, answerOf()
// reads an answer from a button's title and tapAnswer() changes it. The titles are compared as
// Chinese text, so the tests rely on the zh-Hans bundle unless they choose another.
class AppSettingsPageTest : public ShellTest {
protected:
    // The location refusal, the location source and the language are shared by the whole process
    // and would outlast the test. The language matters most after the test that goes through all
    // of them, which ends in Thai.
    void TearDown() override
    {
        maps::setLocationRefusedInSettings(false);
        maps::setSharedLocationSource(nullptr);
        ShellTest::TearDown();
        KVLocalizedHelper::shared().changeBundle(QStringLiteral("zh-Hans"));
    }
    // The installation leaves notifications to the user, who refused them when asked.
    bool leaveNotificationsToTheUser(bool refused)
    {
        QJsonObject settings = server.appSettings();
        // With a "push" section the installation decides and the page's row cannot be changed.
        // Once it is removed, the answer stored in the user defaults counts.
        settings.remove("push");
        QFile file(KVAppSettings::settingsPath());
        // Reports failure instead of asserting, as this helper returns a value and gtest's ASSERT
        // macros work only in functions returning void. Callers assert the result.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(QJsonDocument(settings).toJson()) <= 0)
            return false;
        file.close();
        KVAppSettings::shared().reload();
        // The key stores whether notifications are allowed, the opposite of the parameter: refused
        // as true is written as false.
        platform::UserDefaults::standard().setValue(push::LocalPushEngine::kAuthorizationDefaultsKey, !refused);
        return true;
    }
    // Finds the page whether it was presented inside a navigation controller or by itself. Gives
    // null when something else, or nothing, is on top, so tests wait for it before they use the
    // helpers below, which do not check.
    KVAppSettingsController *page() const
    {
        auto *navigation = qobject_cast<platform::NavigationController *>(presentedTop());
        return qobject_cast<KVAppSettingsController *>(navigation ? navigation->topViewController() : presentedTop());
    }
    QString answerOf(Kind kind) const { return page()->answerButton(kind)->currentTitle(); }
    void tapAnswer(Kind kind) { testsupport::tap(page()->answerButton(kind)); }
    // Leaves the page as the user would and returns once nothing is presented any more. A test can
    // then look at the app's state, or open the page again.
    void tapDone()
    {
        platform::BarButtonItem *done = page()->navigationItem()->rightBarButtonItem();
        ASSERT_NE(done, nullptr);
        done->trigger();
        ASSERT_TRUE(waitUntil([&] { return presentedTop() == nullptr; }));
    }
    // Sent from the service's side, so it takes the full way of a real message to the signed-in
    // user and sets off a notification.
    void sendGreeting()
    {
        service.serviceSend(uid, QJsonObject{{"type", "0"}, {"content", QStringLiteral("您好，欢迎回来！")}});
    }
};

// Keeps every status it is told, in order, so a test can see both what changed and how often.
class RecordingLocationDelegate : public maps::LocationManagerDelegate {
public:
    void didChangeAuthorizationStatus(maps::LocationManager *, maps::AuthorizationStatus status) override { changes << status; }
    QList<maps::AuthorizationStatus> changes;
};

} // namespace

TEST_F(AppSettingsPageTest, NotificationsRefusedThenAllowedThereShowTheNextMessagesBanner)
{
    ASSERT_TRUE(leaveNotificationsToTheUser(true));
    ASSERT_TRUE(launchSignedIn());
    auto &engine = push::LocalPushEngine::shared();
    // A message sent before the device is connected might not reach it as a push, so both ends
    // have to be ready: the engine signed in and the server holding a connection for this user.
    ASSERT_TRUE(waitUntil([&] { return engine.isSignedInToService() && server->devicePushes().hasConnectedDevice(uid); }));
    platform::Window *window = delegate->window();
    // A banner within the window is expected later, and that depends on the app being the one in
    // front.
    ASSERT_TRUE(waitUntil([&] { return window->isActiveWindow(); }));
    testsupport::ShownNotifications presentations;

    // Refused: a message arrives and nothing shows.
    sendGreeting();
    // A refused notification is still recorded, with Nowhere as its place. Waiting for that record
    // shows that the message did arrive; a missing banner alone could also mean it was late.
    ASSERT_TRUE(waitUntil([&] { return presentations.size() == 1 && presentations.last().answered; }));
    EXPECT_EQ(presentations.last().shown, push::Shown::Nowhere);
    EXPECT_EQ(push::NotificationBanner::current(window), nullptr);

    // The settings address opens the page; the app is left for it.
    openAppSettings();
    ASSERT_NE(page(), nullptr);
    EXPECT_EQ(platform::Application::shared().applicationState(), platform::Application::State::Inactive);
    EXPECT_EQ(answerOf(Kind::Notifications), "已拒绝");
    // A tap switches the answer, here from refused to allowed. The engine has the new status at
    // once, before the page is closed.
    tapAnswer(Kind::Notifications);
    EXPECT_EQ(answerOf(Kind::Notifications), "已允许");
    EXPECT_EQ(engine.authorizationStatus(), push::LocalPushEngine::Authorization::Authorized);
    tapDone();
    EXPECT_EQ(platform::Application::shared().applicationState(), platform::Application::State::Active);

    // The next message shows as a banner.
    sendGreeting();
    // Same message, same window: only the answer given on the page differs from the first attempt.
    ASSERT_TRUE(waitUntil([&] { return push::NotificationBanner::current(window) != nullptr; }));
    EXPECT_EQ(presentations.last().shown, push::Shown::InWindow);
    EXPECT_EQ(push::NotificationBanner::current(window)->body(), QStringLiteral("您好，欢迎回来！"));
}

TEST_F(AppSettingsPageTest, TheCallsSettingsButtonLeadsThereAndEachChangeIsWhatTheNextAskAnswers)
{
    using platform::MediaAuthorization;
    using platform::MediaType;
    using S = platform::AuthorizationStatus;
    // Positions come from this source instead of the real device, and it counts the requests
    // waiting on it. That later shows whether a refused request got as far as the source.
    auto source = std::make_shared<maps::ScriptedLocationSource>();
    maps::setSharedLocationSource(source);
    maps::LocationManager locator;
    RecordingLocationDelegate locationDelegate;
    locator.setDelegate(&locationDelegate);
    // One of each kind: the camera refused, the microphone allowed and the photos restricted. The
    // call's check will stop at the camera, and the page has a different answer to show for each.
    MediaAuthorization::setAuthorizationStatus(MediaType::Video, S::Denied);
    MediaAuthorization::setAuthorizationStatus(MediaType::Audio, S::Authorized);
    MediaAuthorization::setAuthorizationStatus(MediaType::Photos, S::Restricted);
    launch();

    // The call's check finds the camera refused and offers "前往设置".
    QList<qint64> answers;
    // The status is answered directly, while the alert appears later and is waited for separately.
    KVFaceTimeManager::sharedManager().configAuthStatusWithComplite([&](qint64 status) { answers << status; }, true);
    ASSERT_EQ(answers, QList<qint64>{1});
    ASSERT_TRUE(waitUntil([&] { return !alerts().isEmpty(); }));
    platform::AlertController *alert = alerts().last();
    // Asserted because the second action is read and tapped next; that is the one leading to the
    // settings.
    ASSERT_EQ(alert->actions().size(), 2);
    EXPECT_EQ(alert->actions()[1]->title(), "前往设置");
    alert->tapAction(alert->actions()[1]);
    ASSERT_TRUE(waitUntil([&] { return page() != nullptr; }));

    struct Row {
        Kind kind;
        QString answer;
        bool changeable;
    };
    // Two rows cannot be changed here: notifications, which the installation's settings decide,
    // and photos, where a restriction is not the user's to lift. The other three can be switched
    // either way.
    const QList<Row> rows = {{Kind::Notifications, "已允许", false}, // the test installation allows them
                             {Kind::Microphone, "已允许", true},
                             {Kind::Camera, "已拒绝", true},
                             {Kind::Photos, "受限制", false},
                             {Kind::Location, "已允许", true}};
    // The sizes must match before the loop indexes both lists with the same i.
    ASSERT_EQ(page()->rows().size(), rows.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(page()->rows()[i].kind, rows[i].kind) << "listed in this order";
        EXPECT_EQ(answerOf(rows[i].kind), rows[i].answer);
        EXPECT_EQ(page()->answerButton(rows[i].kind)->isEnabled(), rows[i].changeable);
    }

    // Camera allowed, microphone and location refused.
    tapAnswer(Kind::Camera);
    tapAnswer(Kind::Microphone);
    tapAnswer(Kind::Location);
    EXPECT_EQ(answerOf(Kind::Camera), "已允许");
    EXPECT_EQ(answerOf(Kind::Microphone), "已拒绝");
    EXPECT_EQ(answerOf(Kind::Location), "已拒绝");
    tapDone();

    EXPECT_EQ(MediaAuthorization::authorizationStatusForMediaType(MediaType::Video), S::Authorized);
    EXPECT_EQ(MediaAuthorization::authorizationStatusForMediaType(MediaType::Audio), S::Denied);
    // The photos were never tapped and stay restricted, so leaving the page does not rewrite the
    // rows that cannot be changed.
    EXPECT_EQ(MediaAuthorization::authorizationStatusForMediaType(MediaType::Photos), S::Restricted);
    // The next check answers by them: the microphone is what stops the call now.
    answers.clear();
    // The camera is now allowed and the microphone refused. The answer is 1 as before, so the
    // alert's title is what tells which of the two stopped the call.
    KVFaceTimeManager::sharedManager().configAuthStatusWithComplite([&](qint64 status) { answers << status; }, true);
    ASSERT_EQ(answers, QList<qint64>{1});
    ASSERT_TRUE(waitUntil([&] { return !alerts().isEmpty(); }));
    EXPECT_EQ(alerts().last()->title(), "麦克风权限未开启");
    alerts().last()->tapAction(alerts().last()->actions()[0]);

    // Location: the manager's delegate hears the change, as the phone tells it, and a position
    // asked for now fails.
    ASSERT_TRUE(waitUntil([&] { return !locationDelegate.changes.isEmpty(); }));
    // Exactly one entry: the delegate hears of the location's change only, not of the camera and
    // microphone switched on the same visit.
    EXPECT_EQ(locationDelegate.changes, QList<maps::AuthorizationStatus>{maps::AuthorizationStatus::Denied});
    EXPECT_EQ(locator.authorizationStatus(), maps::AuthorizationStatus::Denied);
    // Stays empty until the callback has run. A success carries no code and is turned into 0, so
    // the wait ends either way and the check below can tell a success from a failure.
    std::optional<int> error;
    locator.requestLocationWithReGeocode(false, false, [&](const std::optional<maps::LocationResult> &, int, std::optional<int> code) {
        error = code.value_or(0);
    });
    ASSERT_TRUE(waitUntil([&] { return error.has_value(); }));
    EXPECT_EQ(*error, maps::LocationErrorLocFailed);
    // The refusal is decided before the source is involved, so no request may be left waiting
    // there.
    EXPECT_EQ(source->pendingRequests(), 0) << "the source was not asked";

    // Allowed again: the source answers.
    openAppSettings();
    ASSERT_TRUE(waitUntil([&] { return page() != nullptr; }));
    tapAnswer(Kind::Location);
    EXPECT_EQ(answerOf(Kind::Location), "已允许");
    tapDone();
    ASSERT_TRUE(waitUntil([&] { return locationDelegate.changes.size() == 2; }));
    EXPECT_EQ(locationDelegate.changes.last(), maps::AuthorizationStatus::AuthorizedWhenInUse);
    // The recorder was declared after the manager and so is destroyed first. Without this the
    // manager would hold a pointer to an object that is gone.
    locator.setDelegate(nullptr);
}

TEST_F(AppSettingsPageTest, ItsTextsShowWholeInEveryLanguage)
{
    launch();
    struct Case {
        QString language;
        QString title;
        QString refused;
    };
    for (const Case &c : {Case{"zh-Hans", "设置", "已拒绝"}, Case{"en", "Settings", "Not allowed"},
                          Case{"th", "การตั้งค่า", "ไม่อนุญาต"}}) {
        SCOPED_TRACE(c.language.toStdString());
        // Changed before the page is opened, so that its texts are made in the language under
        // test.
        KVLocalizedHelper::shared().changeBundle(c.language);
        // Puts the camera on refused for each language, so the "refused" wording is on the page to
        // be compared and checked for its length.
        platform::MediaAuthorization::setAuthorizationStatus(platform::MediaType::Video, platform::AuthorizationStatus::Denied);
        openAppSettings();
        ASSERT_TRUE(waitUntil([&] { return page() != nullptr; }));
        testsupport::drainEvents();
        EXPECT_EQ(page()->title(), c.title);
        EXPECT_EQ(answerOf(Kind::Camera), c.refused);
        // Collects the texts that do not fit their place. The list has to be empty, and on failure
        // it is printed line by line.
        const QStringList cut = testsupport::cutTexts(delegate->window());
        EXPECT_TRUE(cut.isEmpty()) << qPrintable(cut.join('\n'));
        testsupport::screenshot(delegate->window(), QStringLiteral("app-settings-%1").arg(c.language));
        // Closed before the next round, which opens the page afresh in another language.
        tapDone();
    }
}

TEST_F(AppSettingsPageTest, AnswersGivenThereAreThereAfterARestart)
{
    auto source = std::make_shared<maps::ScriptedLocationSource>();
    maps::setSharedLocationSource(source);
    launch();
    openAppSettings();
    ASSERT_TRUE(waitUntil([&] { return page() != nullptr; }));
    // Not asked yet: a tap allows (the position, which the desktop gives, is refused).
    for (Kind kind : {Kind::Microphone, Kind::Camera, Kind::Photos, Kind::Location})
        tapAnswer(kind);
    // A second tap on the camera, so the test covers an answer that was changed again: the last
    // one must be kept, not the first.
    tapAnswer(Kind::Camera); // allowed, then refused again
    // Held in one list and compared twice, before and after the restart, so both runs are measured
    // against the same answers.
    const QList<QPair<Kind, QString>> given = {
        {Kind::Microphone, "已允许"}, {Kind::Camera, "已拒绝"}, {Kind::Photos, "已允许"}, {Kind::Location, "已拒绝"}};
    for (const auto &[kind, answer] : given)
        EXPECT_EQ(answerOf(kind), answer) << int(kind);
    tapDone();

    // The app ends; the next run starts from the same home and reads the answers back.
    delegate.reset();
    // Both objects belong to the process and survive the delegate, so dropping the delegate alone
    // would leave the answers in memory. Reloading makes them come from what was stored.
    platform::UserDefaults::standard().reload();
    platform::MediaAuthorization::reload();
    launch();
    openAppSettings();
    ASSERT_TRUE(waitUntil([&] { return page() != nullptr; }));
    for (const auto &[kind, answer] : given)
        EXPECT_EQ(answerOf(kind), answer) << int(kind);
    // Also read where the app's own checks ask, since a page showing the right text would not
    // prove that the permission itself was restored.
    EXPECT_EQ(platform::MediaAuthorization::authorizationStatusForMediaType(platform::MediaType::Video),
              platform::AuthorizationStatus::Denied);
    EXPECT_EQ(platform::MediaAuthorization::authorizationStatusForMediaType(platform::MediaType::Audio),
              platform::AuthorizationStatus::Authorized);
    tapDone();
}

// A forced sign-out while the page is up closes it with every other screen: the app is back, the
// version is asked as on every return, and once signed in again a new message shows in the window.
TEST_F(AppSettingsPageTest, AForcedSignOutWhileItIsOpenBringsTheAppBackAndTheNextSignInsMessagesShowInTheWindow)
{
    using State = platform::Application::State;
    // Shared between the test and the server's handler, so the reply can be replaced later without
    // registering the method again. The empty success given now is only a placeholder until the
    // user signs in on the screen.
    auto signInReply = std::make_shared<ScriptedReply>(lumora::ServerReply::ok());
    // Registered without a session rule, because a user who signs in has no session yet.
    server->registerMethod(
        QString::fromLatin1(lumora::wire::method::kMobileLogin),
        [signInReply](const lumora::ServerRequest &) { return signInReply->get(); }, lumora::SessionRule::None);
    ASSERT_TRUE(launchSignedIn());
    auto &engine = push::LocalPushEngine::shared();
    ASSERT_TRUE(waitUntil([&] { return engine.isSignedInToService() && server->devicePushes().hasConnectedDevice(uid); }));
    platform::Window *window = delegate->window();
    ASSERT_TRUE(waitUntil([&] { return window->isActiveWindow(); }));
    testsupport::ShownNotifications presentations;
    // Looks the screen up anew on each call and gives null when it is not there, so the same
    // lambda can wait for it to appear and later for it to go.
    const auto signInScreen = [&]() -> KVLoginAccountController * {
        auto *nav = qobject_cast<platform::NavigationController *>(tabBar()->presentedViewController());
        return nav ? qobject_cast<KVLoginAccountController *>(nav->topViewController()) : nullptr;
    };

    openAppSettings();
    ASSERT_TRUE(waitUntil([&] { return page() != nullptr; }));
    ASSERT_EQ(platform::Application::shared().applicationState(), State::Inactive);
    // Taken while the page is open, after the checks of the launch, so the comparison below counts
    // only what the return to the app adds.
    const int versionAsks = requestsOf(QStringLiteral("translate.Basic.getVersion"));

    // Used on another device: the sign-in screen takes the page's place, and the app is back.
    server->forceState(uid, lumora::LumoraServer::ForcedState::Kick);
    ASSERT_TRUE(waitUntil([&] { return signInScreen() != nullptr && !alerts().isEmpty(); }));
    // The requests have to be finished before they are counted; otherwise an extra version check
    // still on its way would be missed.
    ASSERT_TRUE(waitUntil([] { return KVUdpNetwork::shared().pendingCount() == 0; }));
    testsupport::drainEvents();
    EXPECT_EQ(platform::Application::shared().applicationState(), State::Active);
    // Exactly one more: closing the page through the forced sign-out must count as one return to
    // the app, not several.
    EXPECT_EQ(requestsOf(QStringLiteral("translate.Basic.getVersion")), versionAsks + 1) << "the version asked on the return";
    testsupport::screenshot(window, QStringLiteral("app-settings-forced-sign-out"));

    // "重新登录", then signed in again on the screen.
    for (platform::AlertController *alert : alerts())
        alert->tapAction(alert->actions().first());
    ASSERT_TRUE(waitUntil([&] { return alerts().isEmpty(); }));
    // The user needs a new session after being signed out. It is created on the server and put
    // into the scripted reply before the button is tapped, as the login asks for it at once.
    const QString session = server->createSession(uid);
    signInReply->set(lumora::ServerReply::ok(QJsonObject{{"user_id", uid}, {"session_id", session}, {"nickname", "小明"}}));
    ASSERT_NE(signInScreen(), nullptr);
    signInScreen()->loginBtnClicked();
    // Three signs that the sign-in is complete: the screen is gone, the app has the user again and
    // the server knows the session.
    ASSERT_TRUE(waitUntil([&] { return !signInScreen() && KVAccountManager::currentUid() == uid && server->isSignedIn(uid); }));
    // The push connection is made again separately from the sign-in, and the greeting must not be
    // sent before it stands.
    ASSERT_TRUE(waitUntil([&] { return engine.isSignedInToService() && server->devicePushes().hasConnectedDevice(uid); }));

    // The next message shows as a banner in the window.
    const qsizetype shownBefore = presentations.size();
    sendGreeting();
    ASSERT_TRUE(waitUntil([&] { return presentations.size() > shownBefore && presentations.last().answered; }));
    EXPECT_EQ(presentations.last().shown, push::Shown::InWindow);
    ASSERT_NE(push::NotificationBanner::current(window), nullptr);
    EXPECT_EQ(push::NotificationBanner::current(window)->body(), QStringLiteral("您好，欢迎回来！"));
}
