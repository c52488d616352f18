#pragma once

#include "KVCallClient.h"
#include "KVContactItem.h"
#include "KVFaceTimeConfig.h"

#include <RTCAudioSession.h>
#include <RTCP2pClient.h>

#include <platform/Cancelable.h>
#include <platform/ui/Button.h>
#include <platform/ui/ViewController.h>

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QRectF>

#include <functional>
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

// The call screen: one per call, the root controller of the call window. It drives the call's
// media client (made by KVCallClientFactory), plays the ring-back or ringing (or vibrates once a
// second for a callee whose ring switch is on silent), counts the waiting (the busy hint at
// 20 s, the cancel at 60 s) and the talking time, and lays out its views full screen or as a
// small floating window, with voice and video forms. Every end of a call goes through
// hideFacetimeViewWithDelay. The call's signalling: its own requests ("translate.Msg.
// sendRequestVideo": hang-up, switch to voice) and the server's pushed call events of its
// record (QNNotificationKeyForVideoCallbackNoti), which the info view's status (0 calling,
// 1 delivered or incoming, 2 connected) steers. Main thread: the client's callbacks arrive on the
// framework's thread and the audio session's on the reporting one; both are moved here first.
// Request completions and delayed blocks hold the screen weakly.
class KVFaceTimeController : public platform::ViewController, public RTCP2pClientDelegate, public RTCAudioSessionDelegate {
    Q_OBJECT
public:
    KVFaceTimeController(const KVContactItemPtr &chatModel, qint64 facetimeType, const KVFaceTimeConfig &config);
    ~KVFaceTimeController() override;

    // Set by the call manager right after creation.
    void setIsOriginator(bool originator) { m_isOriginator = originator; }
    bool isOriginator() const { return m_isOriginator; }
    void setFaceTimeWindow(KVSuspendFaceTimeWindow *window);
    KVSuspendFaceTimeWindow *faceTimeWindow() const { return m_window; }
    void setIsSpreadFullScreen(bool full) { m_isSpreadFullScreen = full; }
    bool isSpreadFullScreen() const { return m_isSpreadFullScreen; }

    KVContactItemPtr chatUser() const { return m_chatUser; }
    qint64 facetimeType() const { return m_facetimeType; }
    KVFaceTimeConfig config() const { return m_config; }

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
    platform::AudioPlayer *audioPlayer() const { return m_audioPlayer.get(); }
    // The resource name of the tone that plays (empty when none does).
    QString toneName() const { return m_audioPlayer ? m_toneName : QString(); }
    KVCallClient *existingClient() const { return m_client.get(); }

    // State read by the layouts and tests.
    qint32 waitTime() const { return m_waitTime; }
    qint32 chattingTime() const { return m_chattingTime; }
    bool isMySideVideoOpen() const { return m_isMySideVideoOpen; }
    bool isOtherSideVideoOpen() const { return m_isOtherSideVideoOpen; }
    void setIsOtherSideVideoOpen(bool open) { m_isOtherSideVideoOpen = open; }
    bool isDisplayVideoStatus() const { return m_isMySideVideoOpen || m_isOtherSideVideoOpen; }
    bool isMuteSwitchOn() const { return m_isMuteSwitchOn; }
    bool frontCamera() const { return m_frontCamera; }
    QRectF lastCameraRect() const { return m_lastCameraRect; }
    bool menuContainerViewIsDisplaying() const { return m_menuDisplaying; }
    bool hasWaitTimer() const { return m_waitTimer.isValid(); }
    bool hasShakeTimer() const { return m_shakeTimer.isValid(); }
    bool hasChattingTimer() const { return m_chattingTimer.isValid(); }
    bool hasPendingDelayedCall(const QString &name) const;

    // Status bar: kept and answered; the call window never decides the app's status bar.
    bool prefersStatusBarHidden() const override { return m_statusBarHidden; }
    void setStatusBarHidden(bool hidden);

    // Panel actions and the incoming-call banner's.
    void clickPickUpBtn();
    void clickHangUpBtn();
    void clickVoicePickUpBtn();
    void didChangedCamera();
    void reqForPickupFacetime() {}
    // The user's end of the call: the hang-up request, the client closed and the call removed a
    // second later.
    void didHangupCall();
    // The peer's end of the call (pushed 5, onClose 2): its message, then the end; once.
    void otherCloseFacetimeOperate();
    // Ends the call: the media, observers, timers and delayed calls go now; the window goes
    // after 1.0 s with delay (sliding up first in full screen), else at once.
    void hideFacetimeViewWithDelay(bool delay);
    void closeFacetime();

    // Signalling. The request body of "translate.Msg.sendRequestVideo" with the handletype.
    QJsonObject requestBody(const QString &handletype) const;
    // Hang-up: "3" while the interpreter is being rung (status 1), else "5"; the reply is not read.
    void reqForHangupFacetime();
    // Switch to voice: "15" with "切换语音中" until the (bounded) reply; on success the call turns
    // to voice, else the reply's message shows and nothing changes.
    void reqForChangeVoice();
    // The call turned to voice (own switch or the peer's): video off both ways, the earpiece.
    void didChooseVoiceCall();
    // One pushed call event (the notification's object): dropped unless it is a dictionary of
    // this call's record with a handletype the screen reads.
    void didReceiveVideoCallback(const QVariant &object);
    // The record hook of each end of the call: nothing is recorded with the server or stored; the
    // ends are kept in memory (handletype, by myself) for diagnostics.
    void createFacetimeMessageRecordWithHandleType(qint64 handletype, bool byMyself);
    QList<QPair<qint64, bool>> recordHooks() const { return m_recordHooks; }
    // The hook the call manager calls when it refuses an incoming call: nothing to send here.
    static void reqForBusyTalk(qint64 fromId, const QString &facetimeSip, qint64 factimeType, const QString &guid);
    // Ended the call by the peer's side (the guard of otherCloseFacetimeOperate).
    bool isOtherClosed() const { return m_isOtherClosed; }
    bool isClosed() const { return m_closed; }
    bool shouldReOpenMyVideo() const { return m_shouldReOpenMyVideo; }
    bool isRemoteVoiceStop() const { return m_isRemoteVoiceStop; }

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
    // The panel state for the info view's status and the own camera.
    qint64 panelStateForStatus() const;

    // The client's delegate (framework's thread).
    void onJoin(quint64 code) override;
    void onClose(quint64 code) override;
    void onChatStart(quint64 value) override;
    void onFirstFrame() override;
    void onNetStat(quint64 state) override;
    void notifyMediaStart(bool video, quint64 reason) override;
    void notifyMediaStop(bool video, quint64 reason) override;
    void onNotify(const QString &text) override;

    // The audio session's delegate (the reporting thread).
    void audioSessionDidBeginInterruption(RTCAudioSession *session) override;
    void audioSessionDidEndInterruption(RTCAudioSession *session, bool shouldResumeSession) override;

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

private:
    KVCallClient &client();
    // The caller's join of the call's room, as the signed-in user.
    void joinRoom();
    void buildViews();
    void wirePanel();
    void configFaceTimeInfo();
    void setupAudioPlayer();
    // Stops the tone; its player goes back to the shelf of decoded tones for the next call.
    void stopTone();
    // A player of the sound file: one from the shelf, else the file decoded.
    static std::unique_ptr<platform::AudioPlayer> takeTone(const QString &path, QString *error = nullptr);
    void didWaitTimerCount();
    void didChattingTimerCount();
    void reArm();
    void cameraOn();
    void cameraOff();
    void layoutRoot();
    void startCapture();
    void dropVoiceGrideView();
    void dropVideoViews();
    void bringOverlaysToFront();
    void removal();
    void schedule(const QString &name, double seconds, void (KVFaceTimeController::*call)());
    void cancelDelayed(const QString &name = {});
    void applicationWillResignActive();
    void applicationDidBecomeActive();
    void userDidTakeScreenshot();
    // The main-thread halves of the callbacks.
    void joined(quint64 code);
    void closed(quint64 code);
    void firstFrame();
    void netStat(quint64 state);
    void mediaStarted(bool video, quint64 reason);
    void mediaStopped(bool video, quint64 reason);
    void peerOnPhoneCall();
    void interruptionBegan();
    void interruptionEnded();
    // Shows a message on the message view; `then` runs when it hides (the screen still there).
    void showEndMessage(const QString &text, double seconds, std::function<void()> then);
    void presentFeePrompt(const QJsonObject &event);
    void forcedEnd();

    KVContactItemPtr m_chatUser;
    qint64 m_facetimeType;
    KVFaceTimeConfig m_config;
    bool m_isOriginator = true;
    QPointer<KVSuspendFaceTimeWindow> m_window;
    QPointer<KVFaceTimeMenuContainerView> m_container;
    QPointer<QNFacetimeInfoView> m_infoView;
    QPointer<platform::ImageView> m_blurImageView;
    QPointer<QNAssistiveTouchView> m_cameraView;
    QPointer<QNRTCVideoAssistiveTouchView> m_remoteView;
    QPointer<platform::Button> m_smallZoomBtn;
    QPointer<platform::Button> m_voiceGrideView;
    std::unique_ptr<platform::AudioPlayer> m_audioPlayer;
    QString m_toneName;
    QString m_tonePath;
    std::unique_ptr<KVCallClient> m_client;
    platform::Cancelable m_waitTimer, m_shakeTimer, m_chattingTimer;
    qint32 m_waitTime = 0;
    qint32 m_chattingTime = 0;
    bool m_frontCamera = true;
    bool m_isSpreadFullScreen = true;
    bool m_isMySideVideoOpen = false;
    bool m_isOtherSideVideoOpen = false;
    bool m_shouldReOpenMyVideo = false;
    bool m_isMuteSwitchOn = false;
    bool m_isRemoteVoiceStop = false;
    QRectF m_lastCameraRect;
    bool m_statusBarHidden = false;
    bool m_preIdleTimerDisabled = false;
    bool m_authNotDetermined = false;
    bool m_isObserverSetted = false;
    bool m_menuDisplaying = true;
    bool m_closed = false;
    bool m_removed = false;
    bool m_isOtherClosed = false;
    // The server has told why the call ends (pushed 3 to 7): the room closing with it is no
    // news and never replaces that reason.
    bool m_serverEnded = false;
    QList<QPair<qint64, bool>> m_recordHooks;
    QHash<QString, platform::Cancelable> m_delayed;
    QList<platform::Cancelable> m_animations;
    QObject m_observations;  // owner of the notification observations (all go at the end)
    QObject m_idleObserver;  // owner of the idle-timer observation (goes at release)
};
