// The call screen with a recording client: what it asks of the client while loading, its tones
// and vibration, the waiting and talking times, the panel's actions, the two forms with their
// voice and video layouts, the overlay's auto-hide and the screen's own end.
#include "KVAccountCalls.h"
#include "KVAccountManager.h"
#include "KVAppComposition.h"
#include "KVUdpNetwork.h"
#include "KVFaceTimeController.h"
#include "KVFaceTimeManager.h"
#include "KVFaceTimeMenuContainerView.h"
#include "KVLocalizedHelper.h"
#include "KVNotificationNames.h"
#include "KVProgressHUD.h"
#include "KVSuspendFaceTimeWindow.h"
#include "QNAssistiveTouchView.h"
#include "QNCenterMixButton.h"
#include "QNFacetimeInfoView.h"
#include "QNFacetimeMenuView.h"
#include "RecordingCallClient.h"

#include <ConfigApi.h>
#include <TestSupport.h>

#include <platform/Application.h>
#include <platform/AudioPlayer.h>
#include <platform/Device.h>
#include <platform/MediaAuthorization.h>
#include <platform/NotificationCenter.h>
#include <platform/ui/Animation.h>
#include <platform/ui/Button.h>
#include <platform/ui/GestureRecognizer.h>
#include <platform/ui/ImageView.h>
#include <platform/ui/Label.h>
#include <platform/ui/ProgressHUD.h>
#include <platform/ui/Window.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <thread>
#include <optional>

using namespace platform;

namespace {
QString overlayText(QWidget *view)
{
    ProgressHUD *hud = ProgressHUD::HUDForView(view);
    if (!hud || !hud->isVisible())
        return {};
    return (hud->label()->text() + QLatin1Char(' ') + hud->detailsLabel()->text()).trimmed();
}

// The client's lines without the audio route, which loading sets off the main thread.
QStringList mainThreadCalls(const QStringList &log)
{
    QStringList out;
    for (const QString &line : log)
        if (!line.startsWith(QLatin1String("loudSpeaker")))
            out << line;
    return out;
}

::testing::AssertionResult sameFrame(const QRectF &got, const QRectF &want)
{
    if (qAbs(got.x() - want.x()) <= 0.5 && qAbs(got.y() - want.y()) <= 0.5 && qAbs(got.width() - want.width()) <= 0.5 &&
        qAbs(got.height() - want.height()) <= 0.5)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got (" << got.x() << ", " << got.y() << ", " << got.width() << ", "
                                         << got.height() << ") want (" << want.x() << ", " << want.y() << ", "
                                         << want.width() << ", " << want.height() << ")";
}
// A widget's rectangle and the part of it that shows, in its window's coordinates: the
// rectangle cut by each parent's, as a widget draws nothing outside its parent.
std::pair<QRectF, QRectF> rectAndShownPart(QWidget *widget)
{
    QRectF shown(QPointF(0, 0), QSizeF(widget->size()));
    for (QWidget *w = widget; w->parentWidget(); w = w->parentWidget())
        shown = shown.translated(w->pos()).intersected(QRectF(w->parentWidget()->rect()));
    const QPointF origin = widget->mapTo(widget->window(), QPoint(0, 0));
    return {QRectF(origin, QSizeF(widget->size())), shown};
}
} // namespace

class CallScreen : public ::testing::Test {
protected:
    void SetUp() override
    {
        KVLocalizedHelper::shared().changeBundle(QStringLiteral("zh-Hans"));
        auto account = std::make_shared<KVAccount>();
        account->uid = 4242;
        KVAccountManager::sharedManager().setAccount(account);
        MediaAuthorization::setAuthorizationStatus(MediaType::Video, AuthorizationStatus::Authorized);
        MediaAuthorization::setAuthorizationStatus(MediaType::Audio, AuthorizationStatus::Authorized);
        // Hang-ups send their request, which no server answers here: the channel gives up soon.
        savedRequestTimeoutMs = ConfigApi::settings().requestTimeoutMs;
        ConfigApi::setRequestTimeoutMs(50);
        window.setRootViewController(new ViewController);
        Window::setAppDelegateWindow(&window);
        window.show();
        Animation::setAnimationsEnabled(true);
    }
    void TearDown() override
    {
        // The call and its window go on this test's clock, leaving nothing pending.
        manager.hideFacetimeViewWithDelay(false);
        clock.advance(2.0);
        testsupport::drainEvents();
        EXPECT_TRUE(testsupport::waitUntil([] { return KVUdpNetwork::shared().pendingCount() == 0; }, 20000)); // past any time-out
        ConfigApi::setRequestTimeoutMs(savedRequestTimeoutMs);
        Animation::setAnimationsEnabled(false);
        Window::setAppDelegateWindow(nullptr);
        KVAccountManager::sharedManager().setAccount(nullptr);
    }

    // Opens a call as the manager does and lets the window slide in.
    KVFaceTimeController *open(qint64 type, bool originator = true)
    {
        manager.showFacetimeViewWithChatUser(nullptr, originator, type, KVFaceTimeConfig{"801", "100801", "svc"});
        clock.advance(0.35);
        KVFaceTimeController *screen = KVAccountCalls::currentController();
        if (screen && !originator)
            screen->setFaceTimeWindow(manager.curFaceTimeWindow());
        return screen;
    }
    // Brings the call to the connected state as the media link does (its handling comes with
    // the call signalling): status 2 and the connection layout.
    static void connect(KVFaceTimeController *screen)
    {
        screen->call().setStatus(2);
        screen->configConnectedState();
    }

    testsupport::ManualClock clock;
    RecordingCallFactory calls;
    qint64 savedRequestTimeoutMs = 0;
    Window window;
    KVFaceTimeManager &manager = KVFaceTimeManager::sharedManager();
};

TEST_F(CallScreen, LoadingAsksTheClientInOrderAndSetsUpPanelToneAndTimers)
{
    struct Case {
        qint64 type;
        bool originator;
        bool silent;
        QStringList client;
        qint64 panel;
        QString status;
        QString tone;
        bool waitTimer;
        // Whether the panel is made by the time the join leaves: a voice call's join waits for
        // none of the screen's views, a video call's for its preview.
        bool panelAtJoin = false;
    };
    const Case cases[] = {
        {1, true, false, {"makeClient", "connect svc", "setDelegate", "join 4242 100801"}, 0,
         "正在连接翻译官...", "voice_tel_connecting", true, false},
        {0, true, false,
         {"makeClient", "connect svc", "setDelegate", "startCapture", "beauty 0.4", "join 4242 100801"}, 3,
         "正在连接翻译官...", "voice_tel_connecting", true, true},
        {1, false, false, {}, 1, "请求翻译...", "voice_tel_answering", false},
        {0, false, false, {"makeClient", "connect svc", "setDelegate", "startCapture", "beauty 0.4"}, 4,
         "请求翻译...", "voice_tel_answering", false},
        // A callee whose switch is on silent feels the phone instead.
        {1, false, true, {}, 1, "请求翻译...", "", false},
    };
    std::optional<bool> panelAtJoin;
    calls.onJoin = [&panelAtJoin] {
        const QList<QWidget *> widgets = QApplication::allWidgets();
        panelAtJoin = std::any_of(widgets.begin(), widgets.end(),
                                  [](QWidget *w) { return qobject_cast<QNFacetimeMenuView *>(w) != nullptr; });
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("type %1 originator %2 silent %3").arg(c.type).arg(c.originator).arg(c.silent).toStdString());
        calls.clear();
        panelAtJoin.reset();
        Device::current().reset();
        Device::current().setRingerSilent(c.silent);
        Application::shared().setIdleTimerDisabled(false);
        KVFaceTimeController *screen = open(c.type, c.originator);
        ASSERT_TRUE(screen);
        EXPECT_EQ(mainThreadCalls(calls.log()), c.client);
        if (c.originator) {
            ASSERT_TRUE(panelAtJoin.has_value());
            EXPECT_EQ(*panelAtJoin, c.panelAtJoin);
        }
        // The first route: loudspeaker for video, earpiece for voice, set off the main thread.
        const QString route = QStringLiteral("loudSpeaker %1").arg(c.type == 0);
        EXPECT_TRUE(testsupport::waitUntil([&] { return calls.log().contains(route); }));
        EXPECT_EQ(screen->menuView()->menuStatus(), c.panel);
        EXPECT_EQ(screen->infoView()->statusLabel()->text(), c.status);
        EXPECT_EQ(screen->infoView()->nameLabel()->text(), "我");
        EXPECT_EQ(screen->call().hasWaitTimer(), c.waitTimer);
        EXPECT_EQ(screen->call().toneName(), c.tone);
        if (!c.tone.isEmpty()) {
            // Up to 21 plays at full volume.
            EXPECT_EQ(screen->call().audioPlayer()->numberOfLoops(), 20);
            EXPECT_DOUBLE_EQ(screen->call().audioPlayer()->volume(), 1.0);
            EXPECT_TRUE(screen->call().audioPlayer()->isPlaying());
        }
        EXPECT_TRUE(Application::shared().isIdleTimerDisabled());
        EXPECT_EQ(screen->call().isMySideVideoOpen(), c.type == 0);
        if (c.type == 0) { // the own camera lies behind every other view
            EXPECT_EQ(screen->view()->children().indexOf(screen->existingCameraView()), 0);
        }
        clock.advance(3.0);
        const QList<int> vibrations = Device::current().playedSystemSounds();
        EXPECT_EQ(vibrations, c.silent ? QList<int>({4095, 4095, 4095}) : QList<int>{});
        manager.hideFacetimeViewWithDelay(false);
        clock.advance(2.0);
        testsupport::drainEvents();
    }
    calls.onJoin = nullptr;
    Device::current().reset();
}

TEST_F(CallScreen, ACallerWaitsTwentySecondsForTheHintAndSixtyForTheCancel)
{
    KVFaceTimeController *screen = open(1);
    QPointer<KVSuspendFaceTimeWindow> callWindow = manager.curFaceTimeWindow();
    clock.advance(19.0);
    EXPECT_EQ(overlayText(screen->view()), "");
    clock.advance(1.0);
    EXPECT_EQ(screen->call().waitTime(), 20);
    EXPECT_EQ(overlayText(screen->view()), "翻译官正忙，建议稍后重试");
    // The hint lets touches through: the call goes on and its buttons work.
    EXPECT_TRUE(manager.isFacetimeDisplaying());
    clock.advance(39.0);
    EXPECT_TRUE(manager.isFacetimeDisplaying());
    EXPECT_FALSE(calls.log().contains("close"));
    calls.clear();
    clock.advance(1.0);
    EXPECT_FALSE(manager.isFacetimeDisplaying());
    EXPECT_FALSE(screen->call().hasWaitTimer());
    EXPECT_TRUE(calls.log().contains("close"));
    // The cancel's message goes with the window: 1.0 s, then the slide up.
    clock.advance(1.0);
    EXPECT_TRUE(callWindow);
    clock.advance(0.35);
    testsupport::drainEvents();
    EXPECT_FALSE(callWindow);
    EXPECT_EQ(manager.curFaceTimeWindow(), nullptr);
}

TEST_F(CallScreen, PanelActionsReachTheClientAndTheRouteWithTheirReasons)
{
    KVFaceTimeController *screen = open(1);
    connect(screen);
    QNFacetimeMenuView *panel = screen->menuView();
    EXPECT_EQ(panel->menuStatus(), 2);
    struct Step {
        std::function<QWidget *()> button;
        QStringList calls;
        qint64 panelAfter;
    };
    const Step steps[] = {
        // Microphone off, then camera on: audio stays off; the peer gets video only.
        {[&] { return panel->silenceBtn(); }, {"stopSendAudio 2"}, 2},
        {[&] { return panel->cameraOpenBtn(); }, {"startCapture", "beauty 0.4", "startSendVideo 2", "loudSpeaker 1"}, 5},
        {[&] { return panel->changeCameraBtn(); }, {"useBackCamera 1"}, 5},
        {[&] { return panel->changeCameraBtn(); }, {"useBackCamera 0"}, 5},
        {[&] { return panel->cameraOpenBtn(); }, {"stopCapture", "stopSendVideo 2"}, 2},
        // State 2 made a fresh mute button, which shows the call's microphone, still off: its
        // tap turns it on.
        {[&] { return panel->silenceBtn(); }, {"startSendAudio 2"}, 2},
        {[&] { return panel->playbackBtn(); }, {"loudSpeaker 0"}, 2},
        {[&] { return panel->playbackBtn(); }, {"loudSpeaker 1"}, 2},
    };
    int i = 0;
    for (const Step &s : steps) {
        SCOPED_TRACE(i++);
        calls.clear();
        testsupport::tap(s.button());
        EXPECT_EQ(calls.log(), s.calls);
        EXPECT_EQ(panel->menuStatus(), s.panelAfter);
    }
    // The camera off shows the speaker on and enabled, the route untouched; the info view is back.
    EXPECT_TRUE(panel->isPlaybackSelected());
    EXPECT_TRUE(screen->infoView()->isVisible());
    // Hang-up: the client closes and the call ends (the request it sends is the signalling's).
    calls.clear();
    testsupport::tap(panel->hangupBtn());
    EXPECT_TRUE(calls.log().startsWith("close"));
    EXPECT_FALSE(manager.isFacetimeDisplaying());
}

// The media framework's headset report is installed by the composition root and reaches the
// call in progress: its loudspeaker button is off while a headset is in.
TEST_F(CallScreen, AHeadsetTurnsTheLoudspeakerButtonOffWhileItIsIn)
{
    calls.headset = true;
    KVAppComposition::install();
    ASSERT_TRUE(calls.headsetCallback);
    KVFaceTimeController *screen = open(1);
    connect(screen);
    QNFacetimeMenuView *panel = screen->menuView();
    for (const bool plugged : {false, true, false}) {
        SCOPED_TRACE(plugged);
        std::thread framework([&] { calls.headsetCallback(plugged); }); // the framework's thread
        framework.join();
        testsupport::drainEvents();
        EXPECT_EQ(panel->playbackBtn()->isEnabled(), !plugged);
    }
    calls.headset = false;
}

TEST_F(CallScreen, TheTalkTimeCountsOnAcrossASecondStart)
{
    KVFaceTimeController *screen = open(1);
    connect(screen);
    KVFaceTimeMenuContainerView *container = screen->menuContainerView();
    screen->call().onChatStart(0);
    testsupport::drainEvents();
    clock.advance(3.0);
    EXPECT_EQ(container->timeLabel()->text(), "00:03");
    clock.advance(0.5);
    screen->call().onChatStart(0);
    testsupport::drainEvents();
    clock.advance(0.6);
    EXPECT_EQ(container->timeLabel()->text(), "00:03"); // the new timer starts its second anew
    clock.advance(0.4);
    EXPECT_EQ(container->timeLabel()->text(), "00:04");
    // In the small voice window the face shows it.
    container->clickZoomBtnBlock();
    clock.advance(0.6);
    ASSERT_TRUE(screen->existingVoiceGrideView());
    clock.advance(1.0);
    EXPECT_EQ(screen->existingVoiceGrideView()->currentTitle(), "00:05");
}

TEST_F(CallScreen, AVoiceCallShrinksToItsSmallWindowAndBackWhereItWas)
{
    KVFaceTimeController *screen = open(1);
    KVSuspendFaceTimeWindow *callWindow = manager.curFaceTimeWindow();
    screen->menuContainerView()->clickZoomBtnBlock();
    EXPECT_FALSE(screen->isSpreadFullScreen());
    clock.advance(0.5);
    EXPECT_TRUE(sameFrame(callWindow->frame(), QRectF(375 - 74, 44, 69, 89)));
    EXPECT_TRUE(callWindow->panGesture()->isEnabled());
    EXPECT_TRUE(screen->smallZoomBtn()->isVisible());
    ASSERT_TRUE(screen->existingVoiceGrideView());
    EXPECT_EQ(screen->existingVoiceGrideView()->currentTitle(), "等待接听");
    // Messages of the small window go to the app's window.
    EXPECT_EQ(screen->getHudDisplayView(), &window);

    // Dragged to the left and spread by a tap on its face, it comes back there when collapsed.
    testsupport::drag(&window, QPointF(335, 88), QPointF(40, 300), 6, &clock);
    clock.advance(0.3);
    EXPECT_TRUE(sameFrame(callWindow->frame(), QRectF(6, 256, 69, 89)));
    testsupport::tap(screen->existingVoiceGrideView());
    EXPECT_TRUE(screen->isSpreadFullScreen());
    clock.advance(0.5);
    EXPECT_TRUE(sameFrame(callWindow->frame(), QRectF(0, 0, 375, 812)));
    EXPECT_FALSE(callWindow->panGesture()->isEnabled());
    EXPECT_TRUE(screen->menuContainerView()->isVisible());
    EXPECT_TRUE(sameFrame(screen->lastCameraRect(), QRectF(6, 256, 69, 89)));
    screen->menuContainerView()->clickZoomBtnBlock();
    clock.advance(0.5);
    EXPECT_TRUE(sameFrame(callWindow->frame(), QRectF(6, 256, 69, 89)));
}

// The media's pictures land in the call's own sinks; the screen's views attach to them as capture
// starts and as the peer's first picture comes.
TEST_F(CallScreen, TheVideoViewsShowTheCallsSinks)
{
    KVFaceTimeController *screen = open(0);
    KVCall &call = screen->call();
    EXPECT_TRUE(calls.log().contains("startCapture"));
    RTCEAGLVideoView *own = screen->cameraView()->renderView();
    EXPECT_EQ(own->sink(), &call.previewSink());
    QImage frame(8, 8, QImage::Format_RGB32);
    frame.fill(Qt::green);
    call.previewSink().setFrame(frame);
    EXPECT_EQ(own->frame(), frame);

    connect(screen);
    calls.clear();
    call.onFirstFrame(); // the framework's report
    testsupport::drainEvents();
    EXPECT_TRUE(calls.log().contains("setRemoteRenderer"));
    EXPECT_EQ(screen->remoteView()->sink(), &call.remoteSink());
    frame.fill(Qt::yellow);
    call.remoteSink().setFrame(frame);
    EXPECT_EQ(screen->remoteView()->frame(), frame);
}

TEST_F(CallScreen, VideoViewsTakeTheirFramesInBothForms)
{
    KVFaceTimeController *screen = open(0);
    KVSuspendFaceTimeWindow *callWindow = manager.curFaceTimeWindow();
    connect(screen);
    screen->call().setIsOtherSideVideoOpen(true);
    screen->updateCaptureDisplayWithChangeSide(false);
    // Full screen with both: the peer fills the screen, the own camera floats on top of it.
    EXPECT_TRUE(sameFrame(QRectF(screen->remoteView()->geometry()), QRectF(0, 0, 375, 812)));
    EXPECT_TRUE(sameFrame(screen->cameraView()->frame(), QRectF(270, 59, 90, 166)));
    EXPECT_TRUE(screen->isMyCameraOnFront());
    EXPECT_TRUE(screen->cameraView()->touch().isPanEnable);
    EXPECT_FALSE(screen->remoteView()->touch().isPanEnable);
    EXPECT_TRUE(sameFrame(screen->currentSmallViewFrame(), QRectF(270, 59, 90, 166)));
    EXPECT_EQ(screen->menuView()->menuStatus(), 5);

    // Tapping the large (peer) view toggles the overlay; tapping the small one swaps them.
    screen->operateMenuContainerIsDisplay(true, false);
    testsupport::tap(&window, QPointF(100, 300));
    clock.advance(0.3);
    EXPECT_FALSE(screen->menuContainerView()->isVisible());
    testsupport::tap(screen->cameraView());
    EXPECT_TRUE(sameFrame(screen->cameraView()->frame(), QRectF(0, 0, 375, 812)));
    EXPECT_TRUE(sameFrame(QRectF(screen->remoteView()->geometry()), QRectF(270, 59, 90, 166)));
    EXPECT_FALSE(screen->isMyCameraOnFront());

    // The small window: the peer fills it, the own camera is the inset; 5 s later the inset
    // and the zoom button fade out.
    screen->menuContainerView()->clickZoomBtnBlock();
    clock.advance(0.5);
    EXPECT_TRUE(sameFrame(callWindow->frame(), QRectF(270, 59, 90, 166)));
    screen->updateCaptureDisplayWithChangeSide(false);
    EXPECT_TRUE(sameFrame(QRectF(screen->remoteView()->geometry()), QRectF(0, 0, 90, 166)));
    EXPECT_TRUE(sameFrame(screen->cameraView()->frame(), QRectF(57, 3, 30, 50)));
    EXPECT_TRUE(screen->isMyCameraOnFront());
    EXPECT_TRUE(screen->smallZoomBtn()->isVisible());
    clock.advance(5.0);
    EXPECT_TRUE(screen->smallZoomBtn()->isVisible());
    clock.advance(0.35);
    EXPECT_FALSE(screen->smallZoomBtn()->isVisible());
    EXPECT_FALSE(screen->cameraView()->isVisible());

    // A media change while the window is already 90 wide puts it back at the default place.
    callWindow->setFrame(QRectF(6, 400, 90, 166));
    screen->updateCaptureDisplayWithChangeSide(false);
    clock.advance(0.25);
    EXPECT_TRUE(sameFrame(callWindow->frame(), QRectF(270, 59, 90, 166)));

    // The last video stopping turns it into the voice window showing the talk time.
    screen->call().setIsOtherSideVideoOpen(false);
    screen->menuView()->didOpenCameraBtnClickBlock(5, false); // the camera button's action
    clock.advance(0.25);
    EXPECT_TRUE(sameFrame(callWindow->frame(), QRectF(375 - 74, 44, 69, 89)));
    ASSERT_TRUE(screen->existingVoiceGrideView());
    EXPECT_EQ(screen->existingVoiceGrideView()->currentTitle(), "00:01");
    EXPECT_EQ(screen->existingCameraView(), nullptr);
}

// The panel's microphone, loudspeaker and camera buttons show the call, whoever changes it, and
// a button made afresh by a panel state shows it too.
TEST_F(CallScreen, ThePanelShowsTheCallsMicrophoneLoudspeakerAndCamera)
{
    KVFaceTimeController *screen = open(1);
    connect(screen);
    QNFacetimeMenuView *panel = screen->menuView();
    KVCall &call = screen->call();
    ASSERT_EQ(panel->menuStatus(), 2);
    EXPECT_TRUE(panel->silenceBtn()->isSelected());
    EXPECT_FALSE(panel->playbackBtn()->isSelected());
    call.setMicrophone(false);
    call.setLoudSpeaker(true);
    EXPECT_FALSE(panel->silenceBtn()->isSelected());
    EXPECT_TRUE(panel->isPlaybackSelected());
    call.setLoudSpeaker(false);
    EXPECT_FALSE(panel->isPlaybackSelected());
    // Camera on (state 5 drops the microphone button), then off: the fresh button says muted.
    call.cameraOn(call.microphoneOn());
    EXPECT_EQ(panel->menuStatus(), 5);
    EXPECT_TRUE(panel->cameraOpenBtn()->isSelected());
    EXPECT_FALSE(panel->existingButton(QNFacetimeMenuView::Silence));
    call.cameraOff();
    EXPECT_EQ(panel->menuStatus(), 2);
    EXPECT_FALSE(panel->cameraOpenBtn()->isSelected());
    ASSERT_TRUE(panel->existingButton(QNFacetimeMenuView::Silence));
    EXPECT_FALSE(panel->silenceBtn()->isSelected());
    EXPECT_FALSE(call.microphoneOn());
    // The camera's loudspeaker shows as the route it set.
    EXPECT_TRUE(call.loudSpeaker());
    EXPECT_TRUE(panel->isPlaybackSelected());
}

TEST_F(CallScreen, ThePanelStateFollowsTheStatusAndTheOwnCamera)
{
    KVFaceTimeController *screen = open(1);
    struct Case {
        qint64 status;
        bool camera;
        qint64 state;
    };
    // The camera button's action, with the status the call has reached.
    for (const Case c : {Case{0, true, 3}, Case{0, false, 0}, Case{1, true, 4}, Case{1, false, 1}, Case{2, true, 5},
                         Case{2, false, 2}}) {
        screen->call().setStatus(c.status);
        screen->menuView()->didOpenCameraBtnClickBlock(screen->menuView()->menuStatus(), c.camera);
        EXPECT_EQ(screen->call().isMySideVideoOpen(), c.camera);
        EXPECT_EQ(screen->menuView()->menuStatus(), c.state) << c.status << " " << c.camera;
    }
}

TEST_F(CallScreen, TheOverlayHidesTenSecondsAfterShowingAndAPanelActionReArmsIt)
{
    KVFaceTimeController *screen = open(0);
    connect(screen);
    KVFaceTimeMenuContainerView *container = screen->menuContainerView();
    EXPECT_TRUE(screen->hasPendingDelayedCall("didHideMenuView"));
    clock.advance(9.9);
    EXPECT_TRUE(container->isVisible());
    clock.advance(0.5);
    EXPECT_FALSE(container->isVisible());
    EXPECT_TRUE(screen->prefersStatusBarHidden());
    // Shown again (animated: 0.3 s from scale 1.2), it hides after 10 s ...
    screen->operateMenuContainerIsDisplay(true, true);
    EXPECT_DOUBLE_EQ(container->scale(), 1.2);
    clock.advance(0.3);
    EXPECT_DOUBLE_EQ(container->scale(), 1.0);
    EXPECT_FALSE(screen->prefersStatusBarHidden());
    clock.advance(6.0);
    // ... unless a panel action re-arms the 10 s.
    testsupport::tap(screen->menuView()->changeCameraBtn());
    clock.advance(9.0);
    EXPECT_TRUE(container->isVisible());
    clock.advance(1.5);
    EXPECT_FALSE(container->isVisible());
}

TEST_F(CallScreen, TheEndClosesTheClientDropsObserversRemovesTheWindowAndRestoresTheIdleTimer)
{
    Application::shared().setIdleTimerDisabled(false);
    KVFaceTimeController *screen = open(1);
    QPointer<KVFaceTimeController> alive(screen);
    QPointer<KVSuspendFaceTimeWindow> callWindow = manager.curFaceTimeWindow();
    NotificationCenter &center = NotificationCenter::defaultCenter();
    const int pushed = center.observerCount(QNNotificationKeyForVideoCallbackNoti);
    EXPECT_GE(pushed, 1);
    // Whoever turns the idle timer back on during the call, it goes off again.
    Application::shared().setIdleTimerDisabled(false);
    EXPECT_TRUE(Application::shared().isIdleTimerDisabled());

    calls.clear();
    screen->call().didHangupCall();
    EXPECT_EQ(calls.log(), (QStringList{"close", "stopCapture", "close", "setRemoteRenderer none", "setDelegate none"}));
    EXPECT_EQ(center.observerCount(QNNotificationKeyForVideoCallbackNoti), pushed - 1);
    EXPECT_FALSE(screen->call().hasWaitTimer());
    EXPECT_TRUE(screen->call().toneName().isEmpty());
    EXPECT_TRUE(screen->view()->testAttribute(Qt::WA_TransparentForMouseEvents)); // no more touches
    clock.advance(0.99);
    EXPECT_TRUE(callWindow);
    EXPECT_TRUE(sameFrame(callWindow->frame(), QRectF(0, 0, 375, 812)));
    clock.advance(0.01 + 0.3);
    testsupport::drainEvents();
    EXPECT_FALSE(callWindow);
    EXPECT_FALSE(alive);
    EXPECT_FALSE(Application::shared().isIdleTimerDisabled());
}

TEST_F(CallScreen, ACallStartedWhileTheLastWindowLeavesKeepsItsOwnWindow)
{
    KVFaceTimeController *first = open(1);
    QPointer<KVSuspendFaceTimeWindow> leaving = manager.curFaceTimeWindow();
    first->call().didHangupCall();
    EXPECT_FALSE(manager.isFacetimeDisplaying());
    // The flag is clear at once, so a new call may start while the old window waits its second.
    KVFaceTimeController *second = open(1);
    ASSERT_TRUE(second);
    QPointer<KVSuspendFaceTimeWindow> current = manager.curFaceTimeWindow();
    EXPECT_NE(current, leaving);
    clock.advance(1.5);
    testsupport::drainEvents();
    EXPECT_FALSE(leaving);
    EXPECT_TRUE(current);
    EXPECT_EQ(manager.curFaceTimeWindow(), current);
    EXPECT_EQ(KVAccountCalls::currentController(), second);
    EXPECT_TRUE(manager.isFacetimeDisplaying());
}

TEST_F(CallScreen, EachStateDrawsItsViews)
{
    // Pictures standing in for the two cameras.
    const auto picture = [](QColor top, QColor bottom) {
        QImage image(360, 640, QImage::Format_RGB32);
        QPainter p(&image);
        QLinearGradient g(0, 0, 0, 640);
        g.setColorAt(0, top);
        g.setColorAt(1, bottom);
        p.fillRect(image.rect(), g);
        p.setBrush(QColor(255, 220, 180));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(180, 260), 90, 110);
        return image;
    };
    const QImage peer = picture(QColor(40, 90, 160), QColor(10, 30, 60));
    const QImage own = picture(QColor(60, 140, 90), QColor(20, 50, 30));
    const auto shot = [&](const QString &name, const std::function<bool()> &shows) {
        const QImage image = testsupport::screenshot(&window, "call-" + name);
        EXPECT_FALSE(image.isNull()) << qPrintable(name);
        EXPECT_TRUE(shows()) << qPrintable(name);
    };
    struct Setup {
        qint64 type;
        bool originator;
    };
    {
        KVFaceTimeController *s = open(1);
        shot("calling", [&] { return s->infoView()->statusLabel()->text() == "正在连接翻译官..."; });
        s->call().setStatus(1);
        shot("delivered", [&] { return s->infoView()->statusLabel()->text() == "请求翻译..."; });
        clock.advance(20.0);
        shot("busy-hint", [&] { return overlayText(s->view()) == "翻译官正忙，建议稍后重试"; });
        connect(s);
        s->menuContainerView()->configMenuTimeLabelWithTime(75);
        kv_hideHUD(s->view());
        clock.advance(1.0);
        shot("connected-voice", [&] { return s->menuView()->menuStatus() == 2; });
        s->menuContainerView()->clickZoomBtnBlock();
        clock.advance(0.6);
        shot("small-voice", [&] { return s->existingVoiceGrideView() && s->existingVoiceGrideView()->isVisible(); });
        manager.hideFacetimeViewWithDelay(false);
        clock.advance(2.0);
    }
    for (const Setup setup : {Setup{1, false}, Setup{0, false}, Setup{0, true}}) {
        KVFaceTimeController *s = open(setup.type, setup.originator);
        if (KVSuspendFaceTimeWindow *w = manager.curFaceTimeWindow())
            w->setFrame(QRectF(0, 0, 375, 812)); // the banner would bring a callee's down
        if (s->existingCameraView())
            s->existingCameraView()->renderView()->setFrame(own);
        const QString name = setup.originator ? "outgoing-video" : setup.type == 0 ? "incoming-video" : "incoming-voice";
        shot(name, [&] { return s->menuView()->menuStatus() == (setup.originator ? 3 : setup.type == 0 ? 4 : 1); });
        manager.hideFacetimeViewWithDelay(false);
        clock.advance(2.0);
    }
    {
        KVFaceTimeController *s = open(0);
        connect(s);
        s->call().setIsOtherSideVideoOpen(true);
        s->updateCaptureDisplayWithChangeSide(false);
        s->remoteView()->setFrame(peer);
        s->remoteView()->blurImageView()->hide(); // as the peer's first frame does
        s->cameraView()->renderView()->setFrame(own);
        s->menuContainerView()->configMenuTimeLabelWithTime(3723);
        shot("both-pictures", [&] { return s->isMyCameraOnFront() && s->menuView()->menuStatus() == 5; });
        clock.advance(10.5);
        shot("overlay-hidden", [&] { return !s->menuContainerView()->isVisible(); });
        s->menuContainerView()->clickZoomBtnBlock();
        clock.advance(0.6);
        s->updateCaptureDisplayWithChangeSide(false);
        s->remoteView()->setFrame(peer);
        shot("small-video", [&] { return s->smallZoomBtn()->isVisible(); });
        s->menuContainerView()->clickZoomBtnBlock();
        clock.advance(0.6);
        s->call().setIsOtherSideVideoOpen(false);
        s->updateCaptureDisplayWithChangeSide(false);
        s->cameraView()->renderView()->setFrame(own);
        s->operateMenuContainerIsDisplay(true, false);
        shot("own-camera-only", [&] { return s->cameraView()->width() == 375 && s->menuView()->menuStatus() == 5; });
    }
}

TEST_F(CallScreen, EveryPanelStateShowsItsButtonsWholeOnTheScreen)
{
    // How the call screen reaches each of the six panel states.
    struct Phase {
        const char *name;
        qint64 type;
        bool originator;
        bool connected;
        qint64 state;
    };
    const Phase phases[] = {
        {"outgoing voice", 1, true, false, 0}, {"incoming voice", 1, false, false, 1},
        {"connected voice", 1, true, true, 2}, {"outgoing video", 0, true, false, 3},
        {"incoming video", 0, false, false, 4}, {"connected video", 0, true, true, 5},
    };
    struct Device {
        const char *name;
        ScreenMetrics screen;
    };
    ScreenMetrics flat;
    flat.size = QSizeF(375, 667);
    flat.statusBarHeight = 20;
    flat.homeIndicatorHeight = 0;
    const ScreenMetrics saved = platform::Device::current().screen();
    for (const Device &device : {Device{"home indicator", ScreenMetrics{}}, Device{"no home indicator", flat}}) {
        SCOPED_TRACE(device.name);
        platform::Device::current().setScreen(device.screen);
        const QRectF screenRect(QPointF(0, 0), device.screen.size);
        for (const Phase &phase : phases) {
            SCOPED_TRACE(phase.name);
            KVFaceTimeController *s = open(phase.type, phase.originator);
            ASSERT_TRUE(s);
            if (KVSuspendFaceTimeWindow *w = manager.curFaceTimeWindow())
                w->setFrame(screenRect); // the banner would bring a callee's down
            if (phase.connected)
                connect(s);
            testsupport::drainEvents();
            QNFacetimeMenuView *panel = s->menuView();
            ASSERT_EQ(panel->menuStatus(), phase.state);
            int shown = 0;
            for (int i = 0; i < QNFacetimeMenuView::BtnCount; ++i) {
                QNCenterMixButton *button = panel->existingButton(QNFacetimeMenuView::Btn(i));
                if (!button || button->frame().isEmpty())
                    continue;
                SCOPED_TRACE(button->objectName().toStdString());
                ASSERT_TRUE(button->isVisibleTo(button->window()));
                const auto [rect, part] = rectAndShownPart(button);
                EXPECT_TRUE(sameFrame(part, rect)) << "cut by a parent";
                EXPECT_TRUE(screenRect.contains(rect));
                ++shown;
            }
            EXPECT_GE(shown, 2); // an incoming voice call shows two
            manager.hideFacetimeViewWithDelay(false);
            clock.advance(2.0);
        }
    }
    platform::Device::current().setScreen(saved);
}

TEST_F(CallScreen, TheRedButtonOfAConnectedCallSaysItHangsUpInEachLanguage)
{
    // The app only places calls: its red button ends the call one is in, never declines one.
    const std::pair<const char *, const char *> languages[] = {{"zh-Hans", "拒接"}, {"en", "Hang up"}, {"th", "วางสาย"}};
    for (const auto &[language, title] : languages) {
        SCOPED_TRACE(language);
        KVLocalizedHelper::shared().changeBundle(QString::fromLatin1(language));
        KVFaceTimeController *s = open(1);
        ASSERT_TRUE(s);
        connect(s);
        ASSERT_EQ(s->menuView()->menuStatus(), 2);
        QNCenterMixButton *hangup = s->menuView()->hangupBtn();
        EXPECT_EQ(hangup->currentTitle(), QString::fromUtf8(title));
        // The whole title shows under the button's circle.
        const auto [rect, part] = rectAndShownPart(hangup->titleLabel());
        EXPECT_TRUE(sameFrame(part, rect));
        EXPECT_LE(hangup->titleLabel()->fontMetrics().horizontalAdvance(hangup->currentTitle()),
                  hangup->titleLabel()->width());
        manager.hideFacetimeViewWithDelay(false);
        clock.advance(2.0);
    }
    KVLocalizedHelper::shared().changeBundle(QStringLiteral("zh-Hans"));
}
