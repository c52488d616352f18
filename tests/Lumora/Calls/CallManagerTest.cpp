/*
 * Drives the shared call manager through a test window and checks the pre-call permission check,
 * the opening and ending of calls, and the banner that announces an incoming one. Every test works
 * on the same manager, so the fixture ends whatever call is left before its window goes. Timed
 * behaviour is stepped with a manual clock: a test advances it part of the way, looks at positions
 * in between, then goes past the end. Removed views are watched through QPointer, which turns null
 * when the object is deleted; where deletion waits for the event loop, the queue is drained first.
 */
#include "KVAccountCalls.h"
#include "KVFaceTimeManager.h"
#include "KVCallMiniView.h"
#include "KVCallMiniViewPopup.h"
#include "KVFaceTimeController.h"
#include "KVFaceTimeMenuContainerView.h"
#include "KVSuspendFaceTimeWindow.h"
#include "QNFacetimeInfoView.h"
#include "QNFacetimeMenuView.h"
#include "QNCenterMixButton.h"
#include "KVSystemSettings.h"

#include "KVIMClientManager.h"
#include "KVLocalizedHelper.h"
#include "KVNotificationNames.h"

#include "RecordingCallClient.h"

#include <NotificationLog.h>
#include <TestSupport.h>

#include <platform/Application.h>
#include <platform/Bundle.h>
#include <platform/CallObserver.h>
#include <platform/MediaAuthorization.h>
#include <platform/ui/AlertController.h>
#include <platform/ui/Animation.h>
#include <platform/ui/Button.h>
#include <platform/ui/GestureRecognizer.h>
#include <platform/ui/ImageView.h>
#include <platform/ui/Label.h>
#include <platform/ui/TextField.h>
#include <platform/ui/PopupLayer.h>
#include <platform/ui/Window.h>

#include <gtest/gtest.h>

using namespace platform;
using testsupport::ManualClock;
using testsupport::NotificationLog;

namespace {
using S = AuthorizationStatus;

// GoogleTest builds a new fixture for each test, so the window and root controller are new each
// time, while the manager is one object that carries its state from test to test. Members are
// destroyed in reverse order, so the declaration order here matters.
struct CallManager : ::testing::Test {
    // Clients that only record: the made-up service strings would fail a real join and end a
    // call by themselves. Made first, so it outlives the windows and the screens in them.
    RecordingCallFactory calls;
    Window window;
    ViewController *root = new ViewController;
    KVFaceTimeManager &manager = KVFaceTimeManager::sharedManager();

    void SetUp() override
    {
        // The expected titles and labels below are Chinese literals, so the language has to be
        // fixed before a screen or alert is built.
        KVLocalizedHelper::shared().changeBundle(QStringLiteral("zh-Hans"));
        window.setRootViewController(root);
        window.makeKeyAndVisible();
        // The application keeps a plain pointer to this window. It must be cleared in TearDown,
        // which runs before the fixture's members are destroyed.
        Window::setAppDelegateWindow(&window);
    }
    void TearDown() override
    {
        // Ends a call that a test left open, also when an ASSERT returned early, so the next test
        // does not find the shared manager showing one.
        manager.hideFacetimeViewWithDelay(false);
        if (root->presentedViewController())
            root->presentedViewController()->dismissViewControllerAnimated(false);
        Window::setAppDelegateWindow(nullptr);
        // Runs what is still queued, such as deferred deletions, while the window and the call
        // factory still exist.
        testsupport::drainEvents();
    }
    // Null both when nothing is presented and when the presented controller is not an alert, so a
    // test for null does not tell the two apart.
    AlertController *shownAlert() const { return qobject_cast<AlertController *>(root->presentedViewController()); }
};
} // namespace

// Runs the same table twice, with alerts and without. The status, the number of answers and the
// system prompts must be the same in both passes; only the alert may differ.
TEST_F(CallManager, ThePreCallCheckAnswersOnceWithTheRightAlert)
{
    struct Case {
        const char *name;
        bool phoneCall;
        S camera;
        bool cameraGrants;
        S microphone;
        bool microphoneGrants;
        // 0 when both devices may be used, 1 when the camera or the microphone is denied or
        // refused, 2 while a phone call is in progress.
        qint64 status;
        // False as soon as a system prompt is needed on the way, since its result comes later
        // through the event loop.
        bool answeredAtOnce;
        QString alert; // title, empty: none
        int cameraAsked, microphoneAsked;
    };
    // The rows fix the order phone call, camera, microphone, stopping at the first failure. In
    // "camera asked and refused" the microphone is undetermined too, yet it is asked 0 times
    // because the camera's refusal already gave status 1.
    const Case cases[] = {
        {"both allowed", false, S::Authorized, true, S::Authorized, true, 0, true, "", 0, 0},
        {"phone call first, camera denied", true, S::Denied, true, S::Authorized, true, 2, true, "电话通话中，请结束后再拨打", 0, 0},
        {"camera denied", false, S::Denied, true, S::Authorized, true, 1, true, "相机权限未开启", 0, 0},
        {"camera restricted counts as allowed", false, S::Restricted, true, S::Authorized, true, 0, true, "", 0, 0},
        {"microphone restricted counts as allowed", false, S::Authorized, true, S::Restricted, true, 0, true, "", 0, 0},
        {"microphone denied", false, S::Authorized, true, S::Denied, true, 1, true, "麦克风权限未开启", 0, 0},
        {"camera asked and granted", false, S::NotDetermined, true, S::Authorized, true, 0, false, "", 1, 0},
        {"camera asked and refused", false, S::NotDetermined, false, S::NotDetermined, true, 1, false, "相机权限未开启", 1, 0},
        {"camera granted, microphone denied", false, S::NotDetermined, true, S::Denied, true, 1, false, "麦克风权限未开启", 1, 0},
        {"both asked and granted", false, S::NotDetermined, true, S::NotDetermined, true, 0, false, "", 1, 1},
        {"microphone asked and refused", false, S::Authorized, true, S::NotDetermined, false, 1, false, "麦克风权限未开启", 0, 1},
    };
    for (const bool displayError : {true, false}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(QStringLiteral("%1%2").arg(c.name, displayError ? "" : ", no alerts").toStdString());
            // The expected prompt counts are per case, so each case has to start from zero.
            MediaAuthorization::reset();
            CallObserver::setCalls(c.phoneCall ? QList<CallObserver::Call>{CallObserver::Call{QUuid::createUuid()}}
                                               : QList<CallObserver::Call>{});
            MediaAuthorization::setAuthorizationStatus(MediaType::Video, c.camera);
            MediaAuthorization::setGrantsWhenAsked(MediaType::Video, c.cameraGrants);
            MediaAuthorization::setAuthorizationStatus(MediaType::Audio, c.microphone);
            MediaAuthorization::setGrantsWhenAsked(MediaType::Audio, c.microphoneGrants);

            QList<qint64> answers;
            bool alertBeforeAnswer = false;
            // The callback writes to locals of this loop pass by reference and may run after the
            // call returns. The wait below keeps those locals alive until the answer has come.
            manager.configAuthStatusWithComplite(
                [&](qint64 status) {
                    answers << status;
                    // Read inside the callback, because only there can one see whether the alert
                    // came before the answer or after it.
                    alertBeforeAnswer = shownAlert() != nullptr;
                },
                displayError);
            // Looked at before any event is processed: a size of 1 here means the answer was given
            // within the call itself.
            EXPECT_EQ(answers.size(), c.answeredAtOnce ? 1 : 0);
            testsupport::waitUntil([&] { return !answers.isEmpty(); });
            // Gives a second answer and the alert time to arrive. Without it a duplicate answer
            // would slip past the comparison of the whole list below.
            testsupport::drainEvents();
            ASSERT_EQ(answers, QList<qint64>{c.status});
            EXPECT_FALSE(alertBeforeAnswer);
            AlertController *alert = shownAlert();
            if (displayError && !c.alert.isEmpty()) {
                ASSERT_TRUE(alert);
                EXPECT_EQ(alert->title(), c.alert);
                // The next case reads the same root controller, and an alert left there would be
                // taken for its own.
                alert->dismissViewControllerAnimated(false);
            } else {
                EXPECT_FALSE(alert);
            }
            EXPECT_EQ(MediaAuthorization::timesAsked(MediaType::Video), c.cameraAsked);
            EXPECT_EQ(MediaAuthorization::timesAsked(MediaType::Audio), c.microphoneAsked);
        }
    }
}

TEST_F(CallManager, ThePermissionAlertOffersTheSettingsPage)
{
    MediaAuthorization::setAuthorizationStatus(MediaType::Video, S::Denied);
    // "前往设置" asks the system whether the settings address can be opened, and opens it only
    // then.
    for (const bool canOpen : {true, false}) {
        SCOPED_TRACE(canOpen ? "can open" : "cannot open");
        Application::shared().reset();
        QList<QUrl> asked;
        // The handler refers to this pass's list and flag, so it must not be called once the pass
        // is over. The next pass installs its own, and the application is reset after the loop.
        Application::shared().setCanOpenURLHandler([&](const QUrl &url) {
            asked << url;
            return canOpen;
        });
        Application::shared().setOpenURLHandler([](const QUrl &) { return true; });
        // An empty callback is passed: the alert has to appear even when nobody waits for the
        // status.
        manager.configAuthStatusWithComplite({}, true);
        AlertController *alert = shownAlert();
        ASSERT_TRUE(alert);
        QStringList titles;
        for (AlertAction *a : alert->actions())
            titles << a->title();
        // The order counts as well as the texts, since the tap below picks the settings action by
        // its index 1.
        EXPECT_EQ(titles, QStringList({"我知道了", "前往设置"}));
        EXPECT_FALSE(alert->message().isEmpty());
        alert->tapAction(alert->actions()[1]);
        testsupport::drainEvents();
        // One question in both passes, whatever the reply. The list of opened addresses is what
        // differs: one entry when the reply was yes, none when it was no.
        EXPECT_EQ(asked, QList<QUrl>{appSettingsURL()});
        EXPECT_EQ(Application::shared().openedURLs(), canOpen ? QList<QUrl>{appSettingsURL()} : QList<QUrl>{});
        if (shownAlert())
            shownAlert()->dismissViewControllerAnimated(false);
    }
    Application::shared().reset();

    // A phone call in progress: one "好的".
    CallObserver::setCalls({CallObserver::Call{QUuid::createUuid()}});
    // The camera is still denied from the start of this test, yet the alert is the phone call's,
    // as that check comes first.
    manager.configAuthStatusWithComplite({}, true);
    ASSERT_TRUE(shownAlert());
    ASSERT_EQ(shownAlert()->actions().size(), 1);
    EXPECT_EQ(shownAlert()->actions()[0]->title(), "好的");
}

// Follows a caller's voice call from opening to removal. Displaying flag and window have separate
// lives: hanging up clears the flag at once, while the window stays current until its slide has
// ended.
TEST_F(CallManager, AnOpenedCallShowsItsScreenAndHangingUpAnnouncesTheListChange)
{
    // Must exist before the call starts, as it can record only what is posted during its own
    // lifetime.
    NotificationLog notes({KVMessageCenterOfRefreshCallListNotification});
    ManualClock clock;
    Animation::setAnimationsEnabled(true);
    const KVFaceTimeConfig config{"801", "100801", "127.0.0.1:7100"};
    manager.showFacetimeViewWithChatUser(nullptr, true, KVFaceTimeManager::FacetimeTypeVoice, config);
    EXPECT_TRUE(manager.isFacetimeDisplaying());
    KVSuspendFaceTimeWindow *callWindow = manager.curFaceTimeWindow();
    ASSERT_TRUE(callWindow);
    // A layer of the app's one window, with the call screen as its root.
    EXPECT_EQ(callWindow->parentWidget(), &window);
    KVFaceTimeController *screen = KVAccountCalls::currentController();
    ASSERT_TRUE(screen);
    EXPECT_EQ(KVAccountCalls::currentConfig(), config);
    EXPECT_EQ(screen->call().facetimeType(), 1);
    EXPECT_TRUE(screen->call().isOriginator());
    EXPECT_EQ(screen->infoView()->statusLabel()->text(), "正在连接翻译官...");
    // The caller's window slides down over the screen in 0.3 s; then its recognizers are off
    // and the screen has its window.
    EXPECT_LT(callWindow->y(), 0);
    EXPECT_EQ(screen->faceTimeWindow(), nullptr);
    // Half of the 0.3 s slide, so the window must lie strictly between one screen height above
    // (-812) and its final place (0).
    clock.advance(0.15);
    EXPECT_LT(callWindow->y(), 0);
    EXPECT_GT(callWindow->y(), -812);
    // 0.15 + 0.2 = 0.35 s in total, just past the end of the slide, so its completion has run as
    // well.
    clock.advance(0.2);
    EXPECT_EQ(callWindow->geometry(), window.rect());
    EXPECT_EQ(screen->faceTimeWindow(), callWindow);
    EXPECT_FALSE(callWindow->panGesture()->isEnabled());
    EXPECT_FALSE(callWindow->tapGesture()->isEnabled());

    // Asked again while it shows: the same window and screen, the arguments ignored, full screen.
    screen->setIsSpreadFullScreen(false);
    // Type and config both differ from the open call's, so a call wrongly started anew would show
    // in the config compared below.
    manager.showFacetimeViewWithChatUser(nullptr, true, 0, KVFaceTimeConfig{"1", "2", "3"});
    EXPECT_EQ(manager.curFaceTimeWindow(), callWindow);
    EXPECT_EQ(KVAccountCalls::currentController(), screen);
    EXPECT_EQ(KVAccountCalls::currentConfig(), config);
    EXPECT_TRUE(screen->isSpreadFullScreen());
    // Leaves time for the return to full screen to finish, so the hang-up below is timed from a
    // window at rest.
    clock.advance(0.6);

    // Hang-up: the call ends at once, the window slides up a second later and goes.
    testsupport::tap(screen->menuView()->hangupBtn());
    EXPECT_FALSE(manager.isFacetimeDisplaying());
    EXPECT_EQ(manager.curFaceTimeWindow(), callWindow);
    // The waiting second ends exactly here and the window is still current. The next two steps
    // bring the total to 1.15 s, in the middle of the slide, and to 1.35 s, past its end at 1.3 s.
    clock.advance(1.0);
    EXPECT_EQ(manager.curFaceTimeWindow(), callWindow);
    clock.advance(0.15);
    EXPECT_LT(callWindow->y(), 0);
    clock.advance(0.2);
    EXPECT_EQ(manager.curFaceTimeWindow(), nullptr);
    testsupport::drainEvents();
    // Exactly one: neither the hang-up nor the later removal of the window may announce the change
    // a second time.
    ASSERT_EQ(notes.named(KVMessageCenterOfRefreshCallListNotification).size(), 1);
    EXPECT_TRUE(notes.all().first().onMain);
}

TEST_F(CallManager, ASignOutEndsTheCallAtOnce)
{
    // Both ways of being signed out must have the same effect. The log is made inside the loop, so
    // each pass counts its own single announcement.
    for (const QString &signOut : {KVUserDidUDPExistSuccessNotification, KVUserDidExistForReqErrorNotification}) {
        SCOPED_TRACE(signOut.toStdString());
        NotificationLog notes({KVMessageCenterOfRefreshCallListNotification});
        manager.showFacetimeViewWithChatUser(nullptr, false, 1, KVFaceTimeConfig{"1", "2", "3"});
        ASSERT_TRUE(manager.curFaceTimeWindow());
        // A callee's call: announced by the banner.
        QPointer<KVCallMiniViewPopup> banner = manager.miniPopView();
        ASSERT_TRUE(banner);
        // The checks that follow run before any event is drained, so the call must have ended by
        // the time post returns.
        NotificationCenter::defaultCenter().post(signOut);
        EXPECT_FALSE(manager.isFacetimeDisplaying());
        EXPECT_EQ(manager.curFaceTimeWindow(), nullptr);
        EXPECT_EQ(manager.miniPopView(), nullptr);
        EXPECT_EQ(manager.callMiniView(), nullptr);
        // The manager has already forgotten the banner. Draining lets the deferred deletion
        // happen, which the QPointer then shows.
        testsupport::drainEvents();
        EXPECT_FALSE(banner); // gone without its animation
        EXPECT_EQ(notes.named(KVMessageCenterOfRefreshCallListNotification).size(), 1);
    }
}

namespace {
// Returns a new item on each call, so a test can rename its caller without changing one handed out
// earlier.
KVContactItemPtr announcedCaller()
{
    auto caller = std::make_shared<KVContactItem>();
    caller->contactId = 9001;
    caller->setNickname(QStringLiteral("素帕"));
    return caller;
}

// The tests compare whole images, so the picture is loaded at a fixed 40 by 40; the same artwork
// at another size would not be equal.
QImage bannerImage(const char *name) { return Bundle::main().imageNamed(QString::fromLatin1(name), QSizeF(40, 40)); }
} // namespace

// A callee's window waits above the screen while the banner announces the call; opening again
// does nothing then. A tap on the banner brings the window over the screen; opening again
// afterwards brings the call back to full screen.
TEST_F(CallManager, OpeningTwiceWithAndWithoutTheBanner)
{
    ManualClock clock;
    Animation::setAnimationsEnabled(true);
    manager.showFacetimeViewWithChatUser(announcedCaller(), false, KVFaceTimeManager::FacetimeTypeVideo, std::nullopt);
    ASSERT_TRUE(manager.isFacetimeDisplaying());
    // Held weakly on purpose: should the window be deleted, the later comparisons fail instead of
    // reading freed memory.
    QPointer<KVSuspendFaceTimeWindow> callWindow = manager.curFaceTimeWindow();
    ASSERT_TRUE(callWindow);
    KVFaceTimeController *screen = KVAccountCalls::currentController();
    ASSERT_TRUE(screen);
    EXPECT_FALSE(screen->call().isOriginator());
    EXPECT_EQ(screen->call().facetimeType(), KVFaceTimeManager::FacetimeTypeVideo);
    // The callee's screen has its window at once; the window stays one screen above.
    EXPECT_EQ(screen->faceTimeWindow(), callWindow);
    EXPECT_EQ(callWindow->frame(), QRectF(0, -812, 375, 812));

    KVCallMiniView *banner = manager.callMiniView();
    KVCallMiniViewPopup *popup = manager.miniPopView();
    ASSERT_TRUE(banner);
    ASSERT_TRUE(popup);
    // The banner lives in the app window's pop-up layer and not in the call window, which is still
    // out of sight above the screen.
    EXPECT_EQ(popup->parentWidget(), popupLayer(&window));
    EXPECT_EQ(banner->nameLabel()->text(), "素帕");
    EXPECT_EQ(banner->tipLabel()->text(), "请求翻译...");
    EXPECT_EQ(banner->pickupBtn()->imageForState(ControlState::Normal), bannerImage("btn_videochat_callmini_videoPick_normal"));
    // It comes down from above the screen in 0.25 s to just below the status bar.
    EXPECT_LT(popup->y(), 0);
    // Half of the 0.25 s. The banner is 102 high and comes to rest at 46, so it must be strictly
    // between -102, fully hidden, and 46.
    clock.advance(0.125);
    EXPECT_GT(popup->y(), -102);
    EXPECT_LT(popup->y(), 46);
    clock.advance(0.125);
    EXPECT_EQ(popup->frame(), QRectF(0, 46, 375, 102));
    // Inset by 8 on both sides of the 375 wide pop-up: 375 - 2 * 8 = 359.
    EXPECT_EQ(banner->frame(), QRectF(8, 0, 359, 102));
    EXPECT_EQ(banner->backgroundColor(), QColor(0x33, 0x33, 0x33));
    EXPECT_EQ(banner->cornerRadius(), 10);

    // Asked again while the banner shows: nothing at all.
    manager.showFacetimeViewWithChatUser(nullptr, true, KVFaceTimeManager::FacetimeTypeVoice, KVFaceTimeConfig{"1", "2", "3"});
    EXPECT_EQ(manager.curFaceTimeWindow(), callWindow);
    EXPECT_EQ(KVAccountCalls::currentController(), screen);
    EXPECT_EQ(manager.callMiniView(), banner);
    // Longer than any slide in this test, so a window set moving by the ignored request would be
    // seen away from -812.
    clock.advance(0.5);
    EXPECT_EQ(callWindow->frame(), QRectF(0, -812, 375, 812));

    // A tap on the banner (beside its buttons): it goes at once, the window comes over the
    // screen in 0.3 s, then its recognizers are off.
    QPointer<KVCallMiniViewPopup> leaving(popup);
    testsupport::tap(banner, QPointF(150, 85));
    EXPECT_EQ(manager.miniPopView(), nullptr);
    EXPECT_EQ(manager.callMiniView(), nullptr);
    clock.advance(0.15);
    EXPECT_GT(callWindow->y(), -812);
    EXPECT_LT(callWindow->y(), 0);
    // Still on in the middle of the slide; they are switched off by its end, 0.15 s later.
    EXPECT_TRUE(callWindow->panGesture()->isEnabled());
    clock.advance(0.15);
    EXPECT_EQ(callWindow->frame(), QRectF(0, 0, 375, 812));
    EXPECT_FALSE(callWindow->panGesture()->isEnabled());
    EXPECT_FALSE(callWindow->tapGesture()->isEnabled());
    testsupport::drainEvents();
    EXPECT_FALSE(leaving);

    // Without a banner, opening again brings the call back to full screen.
    screen->setIsSpreadFullScreen(false);
    manager.showFacetimeViewWithChatUser(nullptr, true, KVFaceTimeManager::FacetimeTypeVoice, KVFaceTimeConfig{"1", "2", "3"});
    EXPECT_EQ(manager.curFaceTimeWindow(), callWindow);
    EXPECT_EQ(KVAccountCalls::currentController(), screen);
    EXPECT_TRUE(screen->isSpreadFullScreen());
    EXPECT_EQ(manager.miniPopView(), nullptr);
}

// The banner's three actions, a swipe, and the ends of the call that take it away.
TEST_F(CallManager, TheBannerActionsAndWhatTakesItAway)
{
    enum class Act { Tap, PickUp, HangUp, SwipeUp, ShortDrag, CallEnds };
    struct Case {
        const char *name;
        Act act;
        bool bannerForgottenAtOnce; // miniPopView empty right after the action
        double bannerGoneAfter;     // seconds until the pop-up view has gone (-1: it stays)
        bool windowComesOver;
        bool callGoesOn;
        bool toneStops;
    };
    // Forgotten and gone are separate columns: after a hang-up the manager drops the banner at
    // once though the view needs 0.25 s to leave, while a swipe keeps it registered until it has
    // left.
    const Case cases[] = {
        {"tap", Act::Tap, true, 0, true, true, false},
        {"pick-up", Act::PickUp, true, 0, true, true, true},
        {"hang-up", Act::HangUp, true, 0.25, false, false, true},
        {"swipe up", Act::SwipeUp, false, 0.25, false, true, false},
        {"short slow drag", Act::ShortDrag, false, -1, false, true, false},
        {"the call ends", Act::CallEnds, true, 0, false, false, true},
    };
    // Takes the keyboard focus in each case, to show whether the action ends editing in the app's
    // window. Its parent is the root view, which deletes it.
    auto *field = new TextField(root->view());
    field->setFrame(QRectF(20, 400, 300, 40));
    field->show();
    ManualClock clock;
    Animation::setAnimationsEnabled(true);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        manager.showFacetimeViewWithChatUser(announcedCaller(), false, KVFaceTimeManager::FacetimeTypeVoice, std::nullopt);
        QPointer<KVFaceTimeController> screen = KVAccountCalls::currentController();
        QPointer<KVSuspendFaceTimeWindow> callWindow = manager.curFaceTimeWindow();
        ASSERT_TRUE(screen && callWindow);
        ASSERT_FALSE(screen->call().toneName().isEmpty()); // the callee's ringing
        QPointer<KVCallMiniViewPopup> popup = manager.miniPopView();
        KVCallMiniView *banner = manager.callMiniView();
        ASSERT_TRUE(popup && banner);
        EXPECT_EQ(banner->pickupBtn()->imageForState(ControlState::Normal), bannerImage("btn_videochat_callmini_audioPick_normal"));
        // Lets the banner come to rest at 46, so taps and drags meet it in place and a later y
        // below 46 means it is leaving.
        clock.advance(0.25);
        ASSERT_TRUE(field->becomeFirstResponder());

        switch (c.act) {
        case Act::Tap:
            testsupport::tap(banner, QPointF(150, 85));
            break;
        case Act::PickUp:
            testsupport::tap(banner->pickupBtn());
            break;
        case Act::HangUp:
            testsupport::tap(banner->hangupBtn());
            break;
        case Act::SwipeUp:
            // 30 points up in three steps of 0.016 s, quick enough to send the banner away. The
            // other drag covers 20 points in four steps of 0.1 s and lets it fall back.
            testsupport::drag(banner, QPointF(150, 85), QPointF(150, 55), 3, &clock, 0.016);
            break;
        case Act::ShortDrag:
            testsupport::drag(banner, QPointF(150, 85), QPointF(150, 65), 4, &clock, 0.1);
            break;
        case Act::CallEnds:
            manager.hideFacetimeViewWithDelay(true);
            break;
        }
        EXPECT_EQ(manager.miniPopView() == nullptr, c.bannerForgottenAtOnce);
        // Chosen to fall just short of the 0.25 s exit: a banner with an exit animation must still
        // exist here, one removed at once must be gone.
        clock.advance(0.2);
        testsupport::drainEvents();
        if (c.bannerGoneAfter > 0.2) {
            EXPECT_TRUE(popup); // still leaving
            EXPECT_LT(popup->y(), 46);
        }
        // 0.2 + 0.15 = 0.35 s, past both the banner's 0.25 s exit and the window's 0.3 s slide, so
        // everything is now in its final state.
        clock.advance(0.15);
        testsupport::drainEvents();
        if (c.bannerGoneAfter >= 0) {
            EXPECT_FALSE(popup);
            EXPECT_EQ(manager.miniPopView(), nullptr);
        } else {
            ASSERT_TRUE(popup);
            EXPECT_EQ(popup->frame(), QRectF(0, 46, 375, 102)); // back in place
            EXPECT_EQ(manager.miniPopView(), popup);
        }
        EXPECT_EQ(manager.isFacetimeDisplaying(), c.callGoesOn);
        // Window, recognizer and tone are compared only for a call that goes on, as the window of
        // an ended one may be on its way out or gone.
        if (c.callGoesOn) {
            ASSERT_TRUE(callWindow);
            EXPECT_EQ(callWindow->frame(), c.windowComesOver ? QRectF(0, 0, 375, 812) : QRectF(0, -812, 375, 812));
            EXPECT_EQ(callWindow->panGesture()->isEnabled(), !c.windowComesOver);
            ASSERT_TRUE(screen);
            EXPECT_EQ(screen->call().toneName().isEmpty(), c.toneStops);
        }
        // Only the pick-up ends editing in the app's window.
        EXPECT_EQ(field->isFirstResponder(), c.act != Act::PickUp);
        field->resignFirstResponder();
        // The next case starts from nothing.
        manager.hideFacetimeViewWithDelay(false);
        // Takes away a banner that is still up, as after the short drag, so the next call can
        // announce itself with its own.
        manager.hideQuickEntryViewWithAnimated(false);
        clock.advance(0.3); // the window slides up
        testsupport::drainEvents();
        EXPECT_FALSE(callWindow);
    }
}

// A second announcement replaces the banner at once; the switch to voice changes only the
// pick-up button, and does nothing without a banner.
TEST_F(CallManager, OneBannerAtATimeAndItsSwitchToVoice)
{
    manager.updateQuickEntryViewToAudioType(); // nothing to change
    // Announces a caller directly, without opening a call, so this test sees the banner alone.
    manager.displayCallMiniViewWithUser(announcedCaller(), true);
    QPointer<KVCallMiniViewPopup> first = manager.miniPopView();
    ASSERT_TRUE(first);
    auto other = announcedCaller();
    other->setNickname(QStringLiteral("阿南"));
    manager.displayCallMiniViewWithUser(other, true);
    testsupport::drainEvents();
    EXPECT_FALSE(first);
    ASSERT_TRUE(manager.callMiniView());
    // findChildren searches the whole layer below, so a count of 1 shows that the first banner's
    // view is gone and not just forgotten by the manager.
    EXPECT_EQ(popupLayer(&window)->findChildren<KVCallMiniView *>().size(), 1);
    KVCallMiniView *banner = manager.callMiniView();
    EXPECT_EQ(banner->nameLabel()->text(), "阿南");
    testsupport::screenshot(&window, "incoming-banner-video");
    // Kept to show that the switch to voice exchanges the pictures without moving or resizing the
    // button.
    const QRectF before = banner->pickupBtn()->frame();
    manager.updateQuickEntryViewToAudioType();
    EXPECT_EQ(banner->pickupBtn()->imageForState(ControlState::Normal), bannerImage("btn_videochat_callmini_audioPick_normal"));
    EXPECT_EQ(banner->pickupBtn()->imageForState(ControlState::Highlighted), bannerImage("btn_videochat_callmini_audioPick_high"));
    EXPECT_EQ(banner->hangupBtn()->imageForState(ControlState::Normal), bannerImage("btn_videochat_callmini_hangup_normal"));
    EXPECT_EQ(banner->pickupBtn()->frame(), before);
    EXPECT_EQ(banner->nameLabel()->text(), "阿南");
    testsupport::screenshot(&window, "incoming-banner-voice");
    manager.hideQuickEntryViewWithAnimated(false);
}

// A call opened while the last call's window is still leaving replaces that window at once,
// with its screen; the new call keeps its flag and window whatever the old one had pending.
TEST_F(CallManager, ACallOpenedWhileTheLastWindowLeavesReplacesItAtOnce)
{
    NotificationLog notes({KVMessageCenterOfRefreshCallListNotification});
    ManualClock clock;
    Animation::setAnimationsEnabled(true);
    manager.showFacetimeViewWithChatUser(nullptr, true, KVFaceTimeManager::FacetimeTypeVoice, KVFaceTimeConfig{"1", "2", "3"});
    // Past the 0.3 s slide, so the hang-up starts from a window in place and its waiting second
    // begins at a known time.
    clock.advance(0.35);
    QPointer<KVSuspendFaceTimeWindow> leaving = manager.curFaceTimeWindow();
    QPointer<KVFaceTimeController> old = KVAccountCalls::currentController();
    ASSERT_TRUE(leaving && old);
    testsupport::tap(old->menuView()->hangupBtn());
    ASSERT_FALSE(manager.isFacetimeDisplaying());
    ASSERT_EQ(manager.curFaceTimeWindow(), leaving); // waiting for its second

    // Starts before the old call's second is over. Both old objects must be deleted by the time
    // this returns, which is why no events are drained before the next two checks.
    manager.showFacetimeViewWithChatUser(nullptr, true, KVFaceTimeManager::FacetimeTypeVoice, KVFaceTimeConfig{"4", "5", "6"});
    EXPECT_FALSE(leaving);
    EXPECT_FALSE(old);
    KVSuspendFaceTimeWindow *current = manager.curFaceTimeWindow();
    ASSERT_TRUE(current);
    // The extra parentheses are needed: the preprocessor would otherwise split the braced list at
    // its commas into further macro arguments.
    EXPECT_EQ(KVAccountCalls::currentConfig(), (KVFaceTimeConfig{"4", "5", "6"}));
    testsupport::drainEvents();
    EXPECT_EQ(notes.named(KVMessageCenterOfRefreshCallListNotification).size(), 1); // the old call's end

    // Past the old call's second and its slide: the new one is untouched.
    clock.advance(2.0);
    testsupport::drainEvents();
    EXPECT_TRUE(manager.isFacetimeDisplaying());
    EXPECT_EQ(manager.curFaceTimeWindow(), current);
    // Still one after the old call's timers would have fired, so replacing its window neither
    // repeated its end nor announced one for the new call.
    EXPECT_EQ(notes.named(KVMessageCenterOfRefreshCallListNotification).size(), 1);
    // A window that is not the current one is removed alone.
    auto *stray = new KVSuspendFaceTimeWindow(QRectF(0, 0, 90, 166), new ViewController);
    QPointer<KVSuspendFaceTimeWindow> strayGuard(stray);
    // Removing by pointer must look at which window is meant: the stray one goes, while the
    // current window and the displaying flag stay as they were.
    KVAccountCalls::current().removeWindow(stray);
    testsupport::drainEvents();
    EXPECT_FALSE(strayGuard);
    EXPECT_EQ(manager.curFaceTimeWindow(), current);
    EXPECT_TRUE(manager.isFacetimeDisplaying());
}
