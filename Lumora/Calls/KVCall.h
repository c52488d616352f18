#pragma once

#include "KVCallClient.h"
#include "KVContactItem.h"
#include "KVFaceTimeConfig.h"

#include <RTCAudioSession.h>
#include <RTCP2pClient.h>
#include <RTCVideoSink.h>

#include <platform/Cancelable.h>

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include <functional>
#include <memory>

namespace platform {
class Application;
class AudioPlayer;
class NotificationCenter;
} // namespace platform
class KVCall;

// What a call uses of the app: the request channel, the signed-in user, where the pushed call
// events and the app's activity changes are posted, the application (its idle timer), the media
// clients and what the call manager does as a call ends. The application object's
// (KVApp::callLinks), which a test may change.
struct KVCallLinks {
    // A request's outcome (main thread): status 0 success, else the reply's message.
    using Reply = std::function<void(quint64 status, const QString &message)>;
    // "translate.Msg.sendRequestVideo" with the body; the hang-up does not read its reply.
    std::function<void(const QJsonObject &body, Reply reply)> request;
    // The same, ending in a failure (the time-out text) when no reply comes in time: the switch
    // to voice, whose activity overlay must go.
    std::function<void(const QJsonObject &body, Reply reply)> boundedRequest;
    // The signed-in user's id (0 when none).
    std::function<qint64()> uid;
    // Pushed call events (QNNotificationKeyForVideoCallbackNoti), the app's activity and
    // screenshots, the ring switch, the idle timer's changes. Required.
    platform::NotificationCenter *center = nullptr;
    // Its idle timer stays off while the call's screen is there. Required.
    platform::Application *application = nullptr;
    // Makes the media client and sets the audio route; null: KVCallClientFactory::current().
    KVCallClientFactory *factory = nullptr;
    // The pre-call check a callee runs on first appearance (completion: 0 allowed).
    std::function<void(std::function<void(qint64 status)>)> checkPermissions;
};

// One call, without a widget: its progress (calling, ringing, connected, ended with its reason),
// the signalling (the hang-up and switch-to-voice requests, the server's pushed events of its
// record), the media client and its callbacks, the wait and talk timers on the platform clock,
// the tones and vibration, audio interruptions, the app's activity, the fee warning and the
// forced end, and what the user switches: microphone, loudspeaker, own camera. Whoever shows the
// call (the call screen, the incoming-call banner, the call manager's flag) observes it through
// its signals, as many as like; the screen forwards taps, and its panel shows the call's
// microphone, loudspeaker and camera rather than holding them. What it uses of the app comes
// through its links; the machine's own (the device's ringer and vibration, the audio session,
// media permissions, the bundle's tones) it reaches by name.
//
// Main thread, signals included (emitted directly, in the order the changes happen). The media
// client calls back on the framework's thread and the audio session on the reporting one: each
// callback is moved to the main queue at once (onNotify is parsed where it arrives), and nothing
// reaches a call that has closed. Completions and delayed work hold the
// call weakly.
class KVCall : public QObject, public RTCP2pClientDelegate, public RTCAudioSessionDelegate {
    Q_OBJECT
    Q_PROPERTY(State state READ state NOTIFY stateChanged)
    Q_PROPERTY(bool microphoneOn READ microphoneOn WRITE setMicrophone NOTIFY microphoneOnChanged)
    Q_PROPERTY(bool loudSpeaker READ loudSpeaker WRITE setLoudSpeaker NOTIFY loudSpeakerChanged)
    Q_PROPERTY(bool cameraOn READ isMySideVideoOpen NOTIFY cameraOnChanged)
public:
    // Call kinds.
    enum FacetimeType : qint64 { FacetimeTypeVideo = 0, FacetimeTypeVoice = 1 };
    enum class State {
        Calling,   // caller: the request has not been reported delivered (status 0)
        Ringing,   // caller: delivered; callee: coming in (status 1)
        Connected, // status 2
        Ended,     // closed: media, observations and timers gone
    };
    Q_ENUM(State)
    // Why a call ended: the first end that began (the call may stay open while its message shows).
    enum class EndReason {
        None,
        HungUp,           // the user's hang-up (button, banner)
        NoAnswer,         // 60 s without a connection
        PermissionDenied, // a callee refused camera or microphone
        JoinFailed,       // the media room could not be joined
        MediaLost,        // this side's media went
        PeerClosed,       // the peer closed the call (pushed 5, media close 2)
        PeerDropped,      // the peer's media went
        PeerHungUp,       // the peer hung up or refused (pushed 3)
        ServerEnded,      // pushed 4
        Busy,             // pushed 6
        HandledElsewhere, // pushed 7
        BalanceUsedUp,    // pushed 18
        Closed,           // ended from outside (the call manager, a sign-out)
    };
    Q_ENUM(EndReason)
    // How a message for the user shows.
    enum class MessageKind {
        Plain,       // a plain message
        PassThrough, // a plain message whose touches pass through
        Notice,      // a call notice with its icon
        Activity,    // an activity overlay, until replaced
        Error,
        Success,
    };

    KVCall(const KVContactItemPtr &chatUser, qint64 facetimeType, const KVFaceTimeConfig &config, bool isOriginator,
           KVCallLinks links, QObject *parent = nullptr);
    ~KVCall() override;

    KVContactItemPtr chatUser() const { return m_chatUser; }
    qint64 facetimeType() const { return m_facetimeType; }
    KVFaceTimeConfig config() const { return m_config; }
    bool isOriginator() const { return m_isOriginator; }
    // 0 calling, 1 delivered or incoming, 2 connected (an ended call keeps the last one).
    qint64 status() const { return m_status; }
    // The progress as the server or the media link report it; the screen's layouts are tested
    // in each status by setting it. It never brings an ended call back.
    void setStatus(qint64 status);
    // The progress with the end: calling, ringing, connected from the status, then ended.
    State state() const { return m_state; }
    EndReason endReason() const { return m_endReason; }
    bool isClosed() const { return m_state == State::Ended; }
    bool isOtherClosed() const { return m_isOtherClosed; }

    bool isMySideVideoOpen() const { return m_isMySideVideoOpen; }
    bool isOtherSideVideoOpen() const { return m_isOtherSideVideoOpen; }
    void setIsOtherSideVideoOpen(bool open) { m_isOtherSideVideoOpen = open; }
    bool isDisplayVideoStatus() const { return m_isMySideVideoOpen || m_isOtherSideVideoOpen; }
    bool shouldReOpenMyVideo() const { return m_shouldReOpenMyVideo; }
    bool isRemoteVoiceStop() const { return m_isRemoteVoiceStop; }
    bool isMuteSwitchOn() const { return m_isMuteSwitchOn; }
    bool frontCamera() const { return m_frontCamera; }

    qint32 waitTime() const { return m_waitTime; }
    qint32 chattingTime() const { return m_chattingTime; }
    bool hasWaitTimer() const { return m_waitTimer.isValid(); }
    bool hasShakeTimer() const { return m_shakeTimer.isValid(); }
    bool hasChattingTimer() const { return m_chattingTimer.isValid(); }

    platform::AudioPlayer *audioPlayer() const { return m_audioPlayer.get(); }
    // The resource name of the tone that plays (empty when none does).
    QString toneName() const { return m_audioPlayer ? m_toneName : QString(); }
    KVCallClient *existingClient() const { return m_client.get(); }

    // Where the media's pictures land, the call's own: the own camera's and the peer's. The
    // views that show them attach to them (as many as like, whenever they are made).
    RTCVideoSink &previewSink() { return m_previewSink; }
    RTCVideoSink &remoteSink() { return m_remoteSink; }

    // ---- The screen's life ----
    // As the screen loads, before its views: the idle-timer guard, the own camera of a video
    // call, the first audio route, the ring switch; a voice caller joins its room now.
    void willLoad();
    // With the views made: a video call's capture, a video caller's join, the wait timer, the
    // tone, the headset, the audio session's reports and the observations.
    void didLoad();
    // On each appearance: the idle timer is asked off (the guard turns it back on); a first
    // appearance with camera and microphone undecided starts capture or, for a callee, asks.
    void didAppear();
    // The headset came or went (the framework's report, on the main thread).
    void headsetDidChange(bool plugged);

    // ---- The user ----
    void clickPickUpBtn();
    void clickHangUpBtn() { didHangupCall(); }
    void clickVoicePickUpBtn();
    void didChangedCamera();
    // Whether the own audio goes out (on until the user mutes): sent or stopped now, kept for the
    // join of a call that is still ringing.
    bool microphoneOn() const { return m_microphoneOn; }
    void setMicrophone(bool on);
    // Whether the sound goes to the loudspeaker (else the earpiece): the route the call last set,
    // by the user or by its own rules (video on: loud; voice: earpiece).
    bool loudSpeaker() const { return m_loudSpeaker; }
    void setLoudSpeaker(bool on);
    // Camera on (the own audio goes out again when sendAudio) and off.
    void cameraOn(bool sendAudio);
    void cameraOff();
    void reqForPickupFacetime() {}

    // ---- Signalling ----
    // The request body of "translate.Msg.sendRequestVideo" with the handletype.
    QJsonObject requestBody(const QString &handletype) const;
    // Hang-up: "3" while the interpreter is being rung (status 1), else "5"; the reply is not read.
    void reqForHangupFacetime();
    // Switch to voice: "15" with "切换语音中" until the (bounded) reply; on success the call turns
    // to voice, else the reply's message shows and nothing changes.
    void reqForChangeVoice();
    // The call turned to voice (own switch or the peer's): video off both ways, the earpiece.
    void didChooseVoiceCall();
    // One pushed call event (the notification's object): dropped unless it is a dictionary of
    // this call's record with a handletype the call reads.
    void didReceiveVideoCallback(const QVariant &object);
    // The user's end of the call: the hang-up request, the client closed, the call gone a second
    // later.
    void didHangupCall();
    // The peer's end of the call (pushed 5, onClose 2): its message, then the end; once.
    void otherCloseFacetimeOperate();
    // Ends the call: the media, observations, timers go now; the screen is told to go after
    // 1.0 s with delay, else at once.
    void hideFacetimeViewWithDelay(bool delay);
    void closeFacetime();
    // The record hook of each end of the call: nothing is recorded with the server or stored; the
    // ends are kept in memory (handletype, by myself) for diagnostics.
    void createFacetimeMessageRecordWithHandleType(qint64 handletype, bool byMyself);
    QList<QPair<qint64, bool>> recordHooks() const { return m_recordHooks; }
    // The hook the call manager calls when it refuses an incoming call: nothing to send here.
    static void reqForBusyTalk(qint64 fromId, const QString &facetimeSip, qint64 factimeType, const QString &guid);

    // ---- The media client's delegate (the framework's thread) ----
    void onJoin(quint64 code) override;
    void onClose(quint64 code) override;
    void onChatStart(quint64 value) override;
    void onFirstFrame() override;
    void onNetStat(quint64 state) override;
    void notifyMediaStart(bool video, quint64 reason) override;
    void notifyMediaStop(bool video, quint64 reason) override;
    void onNotify(const QString &text) override;

    // ---- The audio session's delegate (the reporting thread) ----
    void audioSessionDidBeginInterruption(RTCAudioSession *session) override;
    void audioSessionDidEndInterruption(RTCAudioSession *session, bool shouldResumeSession) override;

signals:
    // The progress moved on (each state once; Ended last).
    void stateChanged(KVCall::State state);
    // The peer's details came (chatUser), with the acceptance, before its state change.
    void peerChanged();
    void microphoneOnChanged(bool on);
    void loudSpeakerChanged(bool on);
    // The own camera turned on or off, whatever turned it (the user, the switch to voice, ...).
    void cameraOnChanged(bool on);

    // A message for the user, on the screen's own view (ownView) or where its messages show;
    // hidden runs when it hides (never for Activity; once, whoever shows it).
    void messageShown(KVCall::MessageKind kind, const QString &text, double seconds, bool ownView,
                      std::function<void()> hidden);
    void messageHidden(bool ownView);
    // The own camera's capture started into previewSink: its view attaches (made now if not yet).
    void captureStarted();
    // Capture started after the screen appeared: the preview goes behind the other views.
    void previewStarted();
    // The caller's media link is up: the connected layout.
    void connected();
    // The user turned the own camera on or off from the panel.
    void ownCameraToggled(bool on);
    // The peer's first picture arrived.
    void peerFirstFrame();
    // The peer turned its camera on or off (reason as the media client gave it).
    void peerVideoChanged(bool on, quint64 reason);
    // The call turned to voice (video off both ways); then, for the switch, how it came.
    void voiceChosen();
    void switchedToVoice(bool byPeer);
    // The peer hung up a connected call (its message follows).
    void peerHangsUp();
    // One more second of talk.
    void talkTimeTick(qint32 seconds);
    // A headset was plugged in or taken out (also at loading when one is in).
    void headsetChanged(bool plugged);
    // The user took a screenshot.
    void screenshotTaken();
    // The fee warning's prompt, over the call, with its text.
    void feeWarning(const QString &content);
    // The user's or the server's end: the screen takes no more touches.
    void stopsTouches();
    // The call closes (each time an end closes it): no call is on screen any more, the banner
    // goes, the views take no more touches and the screen's delayed work is dropped.
    void willClose();
    // The call has closed and its window goes (at once, or a second after the close).
    void shouldGo();
    // The server ended the call for a used-up balance, which has closed: the app's top screen
    // offers the recharge.
    void balanceUsedUp();

private:
    KVCallClientFactory &factory() const;
    void setState(State state);
    void noteLoudSpeaker(bool on);
    void noteCamera(bool on);
    platform::NotificationCenter &center() const;
    KVCallClient &client();
    void joinRoom();
    void startCapture();
    void setupAudioPlayer();
    void stopTone();
    void playTone(const QString &name, const QString &type, int loops);
    void didWaitTimerCount();
    void didChattingTimerCount();
    void beginEnd(EndReason reason);
    void message(MessageKind kind, const QString &text, double seconds, bool ownView = false,
                 std::function<void()> hidden = {});
    // Shows an end's message; `then` runs when it hides (the call still there).
    void showEndMessage(const QString &text, double seconds, std::function<void()> then);
    void forcedEnd();
    void goAway();
    void applicationWillResignActive();
    void applicationDidBecomeActive();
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

    KVContactItemPtr m_chatUser;
    qint64 m_facetimeType;
    KVFaceTimeConfig m_config;
    bool m_isOriginator;
    KVCallLinks m_links;
    qint64 m_status;
    State m_state;
    EndReason m_endReason = EndReason::None;
    std::unique_ptr<platform::AudioPlayer> m_audioPlayer;
    QString m_toneName;
    QString m_tonePath;
    std::unique_ptr<KVCallClient> m_client;
    platform::Cancelable m_waitTimer, m_shakeTimer, m_chattingTimer, m_goAway;
    qint32 m_waitTime = 0;
    qint32 m_chattingTime = 0;
    bool m_frontCamera = true;
    bool m_microphoneOn = true;
    bool m_loudSpeaker = false;
    bool m_isMySideVideoOpen = false;
    bool m_isOtherSideVideoOpen = false;
    bool m_shouldReOpenMyVideo = false;
    bool m_isMuteSwitchOn = false;
    bool m_isRemoteVoiceStop = false;
    bool m_preIdleTimerDisabled = false;
    bool m_authNotDetermined = false;
    bool m_isObserverSetted = false;
    bool m_isOtherClosed = false;
    // The server has told why the call ends (pushed 3 to 7): the room closing with it is no
    // news and never replaces that reason.
    bool m_serverEnded = false;
    QList<QPair<qint64, bool>> m_recordHooks;
    RTCVideoSink m_previewSink;
    RTCVideoSink m_remoteSink;
    QObject m_observations; // owner of the notification observations (all go at the end)
    QObject m_idleObserver; // owner of the idle-timer and ring-switch observations (go at release)
};
