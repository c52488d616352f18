#pragma once

#include "KVCall.h"

#include <platform/Cancelable.h>
#include <platform/ui/Button.h>
#include <platform/ui/ViewController.h>

#include <QHash>
#include <QList>
#include <QPointer>
#include <QRectF>

#include <memory>

namespace platform {
class AudioPlayer;
class ImageView;
} // namespace platform
class KVFaceTimeMenuContainerView;
class KVSuspendFaceTimeWindow;
class QNAssistiveTouchView;
class QNFacetimeInfoView;
class QNFacetimeMenuView;
class QNRTCVideoAssistiveTouchView;

// The call screen: one per call, the root controller of the call window, made with its call
// (KVCall), which it draws and to which it forwards the user's taps. It lays its views out full
// screen or as a small floating window, with voice and video forms, shows the call's messages
// (on its own view in full screen, on the app's window when small) and prompts, and takes its
// window away when the call has closed. Main thread; blocks kept by its views and delayed
// layout work hold the screen weakly.
class KVFaceTimeController : public platform::ViewController, public KVCallDelegate {
    Q_OBJECT
public:
    explicit KVFaceTimeController(std::shared_ptr<KVCall> call);
    ~KVFaceTimeController() override;

    KVCall &call() const { return *m_call; }

    // Set by the call manager.
    void setFaceTimeWindow(KVSuspendFaceTimeWindow *window) { m_window = window; }
    KVSuspendFaceTimeWindow *faceTimeWindow() const { return m_window; }
    void setIsSpreadFullScreen(bool full) { m_isSpreadFullScreen = full; }
    bool isSpreadFullScreen() const { return m_isSpreadFullScreen; }

    // The views (made on first use).
    KVFaceTimeMenuContainerView *menuContainerView() const { return m_container; }
    QNFacetimeMenuView *menuView() const;
    QNFacetimeInfoView *infoView();
    platform::ImageView *blurImageView();
    QNAssistiveTouchView *cameraView();
    QNRTCVideoAssistiveTouchView *remoteView();
    platform::Button *smallZoomBtn();
    platform::Button *voiceGrideView();
    QNAssistiveTouchView *existingCameraView() const { return m_cameraView; }
    QNRTCVideoAssistiveTouchView *existingRemoteView() const { return m_remoteView; }
    platform::Button *existingVoiceGrideView() const { return m_voiceGrideView; }

    // Layout state read by the layouts and tests.
    bool isDisplayVideoStatus() const { return m_call->isDisplayVideoStatus(); }
    QRectF lastCameraRect() const { return m_lastCameraRect; }
    bool menuContainerViewIsDisplaying() const { return m_menuDisplaying; }
    bool hasPendingDelayedCall(const QString &name) const;

    // Status bar: kept and answered; the call window never decides the app's status bar.
    bool prefersStatusBarHidden() const override { return m_statusBarHidden; }
    void setStatusBarHidden(bool hidden);

    // The incoming-call banner's answer and hang-up, and the call manager's end.
    void clickPickUpBtn() { m_call->clickPickUpBtn(); }
    void clickHangUpBtn() { m_call->clickHangUpBtn(); }
    void hideFacetimeViewWithDelay(bool delay) { m_call->hideFacetimeViewWithDelay(delay); }

    // Layouts (full screen and small window, voice and video).
    void layoutFaceTimeWindowSize();
    void layoutFaceTimeWindowForAudio();
    void layoutFaceTimeWindowForVideo();
    void updateCaptureDisplayWithChangeSide(bool changeSide);
    void configConnectedState();
    void updateInfoView();
    void operateMenuContainerIsDisplay(bool display, bool animated);
    void didHideMenuView();
    void didSmallStateHideMenuView();
    QRectF currentSmallViewFrame() const;
    bool isMyCameraOnFront() const;
    void exchangeCameraViewIndex();
    // The panel state for the call's status and the own camera.
    qint64 panelStateForStatus() const;

    // Where messages of the screen show: its own view in full screen, the app's window when small.
    QWidget *getHudDisplayView();

    static constexpr double kFormDuration = 0.5;
    static constexpr double kPlaceDuration = 0.25;
    static constexpr double kOverlayDuration = 0.3;
    static constexpr double kOverlayAutoHide = 10.0;
    static constexpr double kSmallButtonsAutoHide = 5.0;

protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;

    // The call's changes (KVCallDelegate).
    void callShowMessage(MessageKind kind, const QString &text, double seconds, bool ownView,
                         std::function<void()> hidden) override;
    void callHideMessage(bool ownView) override;
    RTCEAGLVideoView *callPreview() override;
    RTCEAGLVideoView *callRemoteRenderer() override;
    void callPreviewStarted() override;
    bool callMicrophoneOn() override;
    bool callLoudSpeakerSelected() override;
    void callStatusChanged(bool peerChanged) override;
    void callConnected() override { configConnectedState(); }
    void callOwnCameraChanged(bool on) override;
    void callPeerFirstFrame() override;
    void callPeerVideoChanged(bool on, quint64 reason) override;
    void callVoiceChosen() override;
    void callSwitchedToVoice(bool byPeer) override;
    void callPeerHangsUp() override;
    void callTalkTimeTick(qint32 seconds) override;
    void callHeadsetChanged(bool plugged) override;
    void callScreenshotTaken() override;
    void callFeeWarning(const QString &content) override;
    void callStopsTouches() override;
    void callWillClose() override;
    void callShouldGo() override;

private:
    void buildViews();
    void wirePanel();
    void reArm();
    void layoutRoot();
    void dropVoiceGrideView();
    void dropVideoViews();
    void bringOverlaysToFront();
    void schedule(const QString &name, double seconds, void (KVFaceTimeController::*call)());
    void cancelDelayed(const QString &name = {});

    std::shared_ptr<KVCall> m_call;
    QPointer<KVSuspendFaceTimeWindow> m_window;
    QPointer<KVFaceTimeMenuContainerView> m_container;
    QPointer<QNFacetimeInfoView> m_infoView;
    QPointer<platform::ImageView> m_blurImageView;
    QPointer<QNAssistiveTouchView> m_cameraView;
    QPointer<QNRTCVideoAssistiveTouchView> m_remoteView;
    QPointer<platform::Button> m_smallZoomBtn;
    QPointer<platform::Button> m_voiceGrideView;
    bool m_isSpreadFullScreen = true;
    QRectF m_lastCameraRect;
    bool m_statusBarHidden = false;
    bool m_menuDisplaying = true;
    bool m_removed = false;
    QHash<QString, platform::Cancelable> m_delayed;
    QList<platform::Cancelable> m_animations;
};
