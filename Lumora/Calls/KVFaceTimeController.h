#pragma once

#include "KVCall.h"
#include "KVCallFlowLinks.h"
#include "KVCallVideoStage.h"
#include "KVDelayedCalls.h"

#include <platform/Cancelable.h>
#include <platform/ui/Button.h>
#include <platform/ui/ViewController.h>

#include <QList>
#include <QPointer>
#include <QRectF>

#include <functional>
#include <memory>

namespace platform {
class ImageView;
} // namespace platform
class KVFaceTimeMenuContainerView;
class KVSuspendFaceTimeWindow;
class QNFacetimeInfoView;
class QNFacetimeMenuView;

// The call screen: one per call, the root controller of the call window, made with its call
// (KVCall), which it draws and to which it forwards the user's taps. It lays its views out full
// screen or as a small floating window, with voice and video forms (the two pictures of video
// arranged by its KVCallVideoStage), shows the call's messages (on its own view in full screen,
// on the app's window when small) and prompts (full screen only: a prompt spreads a small call,
// and the call keeps the screen while it presents one), and hands its window back when the call
// has closed. It is one of the call's observers: it follows the call's signals, and its panel
// shows the call's microphone, loudspeaker and camera. Its links make the recharge screen its
// fee prompt leads to. Main thread; blocks kept by its views and delayed layout work hold the
// screen weakly.
class KVFaceTimeController : public platform::ViewController {
    Q_OBJECT
public:
    KVFaceTimeController(std::shared_ptr<KVCall> call, KVCallFlowLinks links);
    ~KVFaceTimeController() override;

    KVCall &call() const { return *m_call; }

    // Set by the call manager.
    void setFaceTimeWindow(KVSuspendFaceTimeWindow *window) { m_window = window; }
    KVSuspendFaceTimeWindow *faceTimeWindow() const { return m_window; }
    void setIsSpreadFullScreen(bool full) { m_isSpreadFullScreen = full; }
    bool isSpreadFullScreen() const { return m_isSpreadFullScreen; }
    // The call has closed and its screen is out of sight: the window it ended in may go (main
    // thread, once). Set by whoever made the window.
    std::function<void(KVSuspendFaceTimeWindow *window)> windowGone;

    // The views (made on first use).
    KVFaceTimeMenuContainerView *menuContainerView() const { return m_container; }
    QNFacetimeMenuView *menuView() const;
    QNFacetimeInfoView *infoView();
    QNAssistiveTouchView *cameraView() { return stage().camera(); }
    QNRTCVideoAssistiveTouchView *remoteView() { return stage().peer(); }
    platform::Button *smallZoomBtn();
    QNAssistiveTouchView *existingCameraView() const { return m_stage ? m_stage->existingCamera() : nullptr; }
    platform::Button *existingVoiceGrideView() const { return m_voiceGrideView; }

    // Layout state read by the layouts and tests.
    bool isDisplayVideoStatus() const { return m_call->isDisplayVideoStatus(); }
    QRectF lastCameraRect() const { return m_lastCameraRect; }
    bool hasPendingDelayedCall(const QString &name) const { return m_delayed.isPending(name); }

    // Status bar: kept and answered; the call window never decides the app's status bar.
    bool prefersStatusBarHidden() const override { return m_statusBarHidden; }
    void setStatusBarHidden(bool hidden);

    // The incoming-call banner's answer and hang-up.
    void clickPickUpBtn() { m_call->clickPickUpBtn(); }
    void clickHangUpBtn() { m_call->clickHangUpBtn(); }

    // Layouts (full screen and small window, voice and video).
    void layoutFaceTimeWindowSize();
    void layoutFaceTimeWindowForAudio();
    void layoutFaceTimeWindowForVideo();
    void updateCaptureDisplayWithChangeSide(bool changeSide);
    void configConnectedState();
    void operateMenuContainerIsDisplay(bool display, bool animated);
    QRectF currentSmallViewFrame() const;
    bool isMyCameraOnFront() const { return m_stage && m_stage->cameraOnFront(); }

    // Where messages of the screen show: its own view in full screen, the app's window when small.
    QWidget *getHudDisplayView();

protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewDidAppear(bool) override { m_call->didAppear(); }

private:
    using MessageKind = KVCall::MessageKind;
    void observeCall();
    // The panel's microphone, loudspeaker and camera buttons, where it has them, as the call says.
    void showCallSwitches();
    // The call's changes.
    void callShowMessage(MessageKind kind, const QString &text, double seconds, bool ownView,
                         std::function<void()> hidden);
    void callHideMessage(bool ownView);
    void callPreviewStarted();
    void callStateChanged();
    void callPeerChanged();
    void callOwnCameraChanged(bool on);
    void callPeerFirstFrame();
    void callPeerVideoChanged(bool on, quint64 reason);
    void callVoiceChosen();
    void callSwitchedToVoice(bool byPeer);
    void callPeerHangsUp();
    void callTalkTimeTick(qint32 seconds);
    void callHeadsetChanged(bool plugged);
    void callScreenshotTaken();
    void callFeeWarning(const QString &content);
    void callStopsTouches();
    void callWillClose();
    void callShouldGo();

    KVCallVideoStage &stage();
    platform::ImageView *blurImageView();
    platform::Button *voiceGrideView();
    void buildViews();
    void wirePanel();
    void pictureTapped(KVCallVideoStage::Side side);
    void toggleForm();
    void reArm();
    void layoutRoot();
    void updateInfoView();
    void dropVoiceGrideView();
    void bringOverlaysToFront();
    void didHideMenuView() { operateMenuContainerIsDisplay(false, true); }
    void didSmallStateHideMenuView();
    void armOverlayHide();
    void armSmallButtonsHide();
    void moveWindow(const QRectF &to, double duration);
    qint64 panelStateForStatus() const;

    std::shared_ptr<KVCall> m_call;
    const KVCallFlowLinks m_links;
    std::unique_ptr<KVCallVideoStage> m_stage;
    QPointer<KVSuspendFaceTimeWindow> m_window;
    QPointer<KVFaceTimeMenuContainerView> m_container;
    QPointer<QNFacetimeInfoView> m_infoView;
    QPointer<platform::ImageView> m_blurImageView;
    QPointer<platform::Button> m_smallZoomBtn;
    QPointer<platform::Button> m_voiceGrideView;
    bool m_isSpreadFullScreen = true;
    QRectF m_lastCameraRect;
    bool m_statusBarHidden = false;
    bool m_removed = false;
    KVDelayedCalls m_delayed;
    QList<platform::Cancelable> m_animations;
};
