/*
 * Runs one voice or video call from the moment its screen loads until that screen may go, with no
 * view code: it answers through signals. The screen calls willLoad, didLoad and didAppear in that
 * order; media client callbacks, pushed events, timers and button clicks then move m_status (0
 * calling, 1 ringing, 2 connected) and the announced m_state. Media callbacks may come on another
 * thread, so they are taken to the main queue and look at the call again there. An end sets its
 * reason with beginEnd, usually shows a message, and comes to hideFacetimeViewWithDelay, which
 * closes the media and then emits shouldGo.
 */
#include "KVCall.h"

#include "KVAccountManager.h"
#include "KVBoundedRequest.h"
#include "KVCallStartHelper.h"
#include "KVJSONConvert.h"
#include "KVJsonReading.h"
#include "KVLocalizedHelper.h"
#include "KVNotificationNames.h"
#include "KVUdpNetwork.h"

#include <LumoraWire.h>
#include <platform/Application.h>
#include <platform/AudioPlayer.h>
#include <platform/AudioSession.h>
#include <platform/Bundle.h>
#include <platform/CallObserver.h>
#include <platform/Device.h>
#include <platform/DispatchQueue.h>
#include <platform/MediaAuthorization.h>
#include <platform/NotificationCenter.h>

#include <QPointer>

#include <map>

using namespace platform;
namespace handle = lumora::wire::handle;
using Kind = KVCall::MessageKind;

namespace {
constexpr double kCallMessageSeconds = 1.2;
constexpr double kCallPeerEndSeconds = 1.0;
constexpr double kCallNoticeSeconds = 30.0;
// What a peer on a phone call sends: the other side plays its phone-call tone.
const QString kPeerPhoneCallType = QStringLiteral("0");

// A pushed "record_id" as text, whether it came as text or as a number.
QString callRecordText(const QJsonValue &value)
{
    // JSON numbers arrive as doubles, and QString::number(double) keeps six significant digits. A
    // record 1234567 would read "1.23457e+06" and match no call, so a whole number is printed as
    // an integer, "1234567".
    if (value.isDouble()) {
        const double d = value.toDouble();
        const qint64 whole = kvjson::int64FromDouble(d);
        return double(whole) == d ? QString::number(whole) : QString::number(d);
    }
    return kvjson::toString(value);
}

// The call tones, each decoded once: a tone a call is done with waits here, stopped, for the
// next call, which plays it without decoding its file again. Main thread; kept for the process
// (a few hundred kilobytes of sound).
std::map<QString, std::unique_ptr<AudioPlayer>> &callToneShelf()
{
    // Made with new and never deleted, so no player is destroyed during static destruction at
    // exit, when the audio classes it needs may already be gone.
    static auto *shelf = new std::map<QString, std::unique_ptr<AudioPlayer>>;
    return *shelf;
}

// A player of the sound file: one from the shelf, else the file decoded.
std::unique_ptr<AudioPlayer> takeCallTone(const QString &path)
{
    // The player is moved off the shelf, so it has one owner at a time. A second request for the
    // same file while the first still plays decodes a player of its own.
    auto &shelf = callToneShelf();
    if (const auto it = shelf.find(path); it != shelf.end()) {
        std::unique_ptr<AudioPlayer> player = std::move(it->second);
        shelf.erase(it);
        return player;
    }
    return AudioPlayer::withContentsOfFile(path);
}
} // namespace

// The caller starts at status 0 and Calling, the callee at 1 and Ringing. No client, timer or
// observer is made yet; that waits for willLoad and didLoad.
KVCall::KVCall(const KVContactItemPtr &chatUser, qint64 facetimeType, const KVFaceTimeConfig &config, bool isOriginator,
               KVCallLinks links, QObject *parent)
    : QObject(parent), m_chatUser(chatUser), m_facetimeType(facetimeType), m_config(config), m_isOriginator(isOriginator),
      m_links(std::move(links)), m_status(isOriginator ? 0 : 1), m_state(isOriginator ? State::Calling : State::Ringing)
{
    // These two links are used without a check later on. The others (uid, request, boundedRequest,
    // checkPermissions, factory) may be missing and are tested where they are used.
    Q_ASSERT(m_links.center && m_links.application);
}

KVCall::~KVCall()
{
    // Release: the guard goes first, so the earlier setting can come back.
    if (m_isObserverSetted)
        center().removeObservers(&m_idleObserver);
    center().removeObservers(&m_observations);
    RTCAudioSession::sharedInstance().removeDelegate(this);
    m_goAway.cancel();
    m_waitTimer.cancel();
    m_shakeTimer.cancel();
    m_chattingTimer.cancel();
    stopTone();
    if (m_client) {
        // The delegate goes before close(), so that a report made while closing does not reach an
        // object already being destroyed.
        m_client->setDelegate(nullptr);
        m_client->close();
    }
    // Without willLoad no earlier setting was saved, so there is nothing to put back.
    if (m_isObserverSetted)
        m_links.application->setIdleTimerDisabled(m_preIdleTimerDisabled);
}

KVCallClientFactory &KVCall::factory() const { return m_links.factory ? *m_links.factory : KVCallClientFactory::current(); }

NotificationCenter &KVCall::center() const { return *m_links.center; }

// Makes and connects the client at its first use. Code that tears down tests m_client instead:
// closeFacetime resets it, and a call here after that would make and connect a new client just to
// stop it.
KVCallClient &KVCall::client()
{
    if (!m_client) {
        m_client = factory().makeClient();
        m_client->connect(m_config.service);
        m_client->setDelegate(this);
    }
    return *m_client;
}

// The room id is kept as text and sent as a 32-bit number; text that is not a number gives 0, as
// does a missing uid link for the user.
void KVCall::joinRoom() { client().join(m_links.uid ? m_links.uid() : 0, qint32(m_config.roomId.toLongLong())); }

// m_status is written even after the end, because the end's texts and requests still ask how far
// the call got. The announced state stays Ended once it is there, so a late event cannot reopen
// the call.
void KVCall::setStatus(qint64 status)
{
    m_status = status;
    if (m_state != State::Ended)
        setState(status == 2 ? State::Connected : status == 1 ? State::Ringing : State::Calling);
}

// The new value is stored before the signal, so an observer that asks the call back reads the
// state it was just told of. Setting the same state again is silent.
void KVCall::setState(State state)
{
    if (m_state == state)
        return;
    m_state = state;
    emit stateChanged(state);
}

// Records and announces the loudspeaker setting but does not touch the audio route; callers set
// that through the factory themselves.
void KVCall::noteLoudSpeaker(bool on)
{
    if (m_loudSpeaker == on)
        return;
    m_loudSpeaker = on;
    emit loudSpeakerChanged(on);
}

// Likewise the flag alone: it says the user's camera is meant to be on, which can be true before
// any capture runs. joined() reads it to decide whether to send video.
void KVCall::noteCamera(bool on)
{
    if (m_isMySideVideoOpen == on)
        return;
    m_isMySideVideoOpen = on;
    emit cameraOnChanged(on);
}

// The first reason wins and later ones are ignored. A wait that runs out sets NoAnswer and then
// goes through didHangupCall, whose HungUp changes nothing. Set the specific reason before calling
// a more general ending step.
void KVCall::beginEnd(EndReason reason)
{
    if (m_endReason == EndReason::None)
        m_endReason = reason;
}

// The signal merely carries the hidden callback. Whoever shows the message has to call it when the
// message goes, since for the ends that pass through showEndMessage the closing of the call hangs
// on it.
void KVCall::message(Kind kind, const QString &text, double seconds, bool ownView, std::function<void()> hidden)
{
    if (hidden) {
        // An end's next step runs once, however many observers show the message.
        auto once = std::make_shared<std::function<void()>>(std::move(hidden));
        hidden = [once] {
            if (!*once)
                return;
            // Taken out and cleared before it runs, so that a second observer, or a call made from
            // inside the step itself, finds it empty. The explicit null is needed because a
            // moved-from std::function has no defined content.
            const std::function<void()> run = std::move(*once);
            *once = nullptr;
            run();
        };
    }
    emit messageShown(kind, text, seconds, ownView, std::move(hidden));
}

// Shows why the call ends and runs the next step once the message has gone. The call is checked
// here, which is why the steps passed in use their own self pointer without testing it. Until then
// the call is not closed, and another end may overtake it.
void KVCall::showEndMessage(const QString &text, double seconds, std::function<void()> then)
{
    QPointer<KVCall> self(this);
    message(Kind::Plain, text, seconds, false, [self, then] {
        if (self && then)
            then();
    });
}

// ---- Loading ----

void KVCall::willLoad()
{
    Application &app = *m_links.application;
    // Read before it is overwritten on the next line, as the destructor gives this value back to
    // the application.
    m_preIdleTimerDisabled = app.isIdleTimerDisabled();
    app.setIdleTimerDisabled(true);
    // Whoever switches the idle timer back on during the call, the phone must not lock.
    center().addObserver(
        ApplicationIdleTimerDisabledDidChangeNotification,
        [application = &app](const Notification &n) {
            // Acts on a change to false alone; the change to true that it makes itself is ignored,
            // so it does not answer its own notification without end.
            if (!n.userInfo.value(QStringLiteral("new")).toBool())
                application->setIdleTimerDisabled(true);
        },
        &m_idleObserver);
    m_isObserverSetted = true;

    const bool video = m_facetimeType == FacetimeTypeVideo;
    if (video)
        noteCamera(true);
    // True when neither the camera nor the microphone has been decided on. The capture is then put
    // off from didLoad to didAppear. With one of the two already decided, didLoad starts it right
    // away.
    m_authNotDetermined =
        MediaAuthorization::authorizationStatusForMediaType(MediaType::Video) == AuthorizationStatus::NotDetermined &&
        MediaAuthorization::authorizationStatusForMediaType(MediaType::Audio) == AuthorizationStatus::NotDetermined;
    // The first audio route is set off the main thread.
    KVCallClientFactory::setLoudSpeakerSoon(video, &factory());
    noteLoudSpeaker(video);

    m_isMuteSwitchOn = Device::current().isRingerSilent();
    QPointer<KVCall> self(this);
    // Registered under m_idleObserver and not m_observations, so it lasts until the destructor and
    // is not removed as the call closes.
    center().addObserver(
        Device::kRingerSwitchDidChangeNotification,
        [self](const Notification &n) {
            if (self)
                self->m_isMuteSwitchOn = n.userInfo.value(QStringLiteral("silent")).toBool();
        },
        &m_idleObserver);

    // A voice call's join waits for nothing on the screen, so it leaves before the views are
    // made (the answers come back through the main queue, after them); a video call's waits for
    // its own preview to capture.
    if (m_isOriginator && !video)
        joinRoom();
}

// Second step of loading. A video caller starts its capture before it joins, then the wait timer,
// tones and observers follow. The observers under m_observations are removed again by
// closeFacetime.
void KVCall::didLoad()
{
    const bool video = m_facetimeType == FacetimeTypeVideo;
    if (video && !m_authNotDetermined) {
        client().startCapture(&m_previewSink);
        emit captureStarted();
        client().setBeautyLevel(0.4);
    }
    QPointer<KVCall> self(this);
    if (m_isOriginator) {
        if (video)
            joinRoom();
        m_waitTimer = mainQueue().every(1.0, [self] {
            if (self)
                self->didWaitTimerCount();
        });
    }
    setupAudioPlayer();
    if (factory().hasHeadset())
        emit headsetChanged(true);
    RTCAudioSession::sharedInstance().addDelegate(this);

    NotificationCenter &c = center();
    c.addObserver(
        QNNotificationKeyForVideoCallbackNoti,
        [self](const Notification &n) {
            if (self)
                self->didReceiveVideoCallback(n.object);
        },
        &m_observations);
    c.addObserver(
        ApplicationUserDidTakeScreenshotNotification,
        [self](const Notification &) {
            if (self)
                emit self->screenshotTaken();
        },
        &m_observations);
    c.addObserver(
        ApplicationWillResignActiveNotification,
        [self](const Notification &) {
            if (self)
                self->applicationWillResignActive();
        },
        &m_observations);
    c.addObserver(
        ApplicationDidBecomeActiveNotification,
        [self](const Notification &) {
            if (self)
                self->applicationDidBecomeActive();
        },
        &m_observations);
}

void KVCall::didAppear()
{
    m_links.application->setIdleTimerDisabled(false); // the guard turns it back on at once
    // The rest is for a call whose permissions were still undecided at willLoad; otherwise didLoad
    // has already started what is needed.
    if (!m_authNotDetermined)
        return;
    if (m_isOriginator) {
        if (m_facetimeType == FacetimeTypeVideo) {
            noteCamera(true);
            startCapture();
        }
        return;
    }
    if (!m_links.checkPermissions)
        return;
    QPointer<KVCall> self(this);
    m_links.checkPermissions([self](qint64 status) {
        if (!self)
            return;
        // The reason is set first, so that the HungUp of didHangupCall does not replace it, and
        // the hang-up request still tells the server.
        if (status != 0) {
            self->beginEnd(EndReason::PermissionDenied);
            self->message(Kind::Plain, KVLocalizedString("已拒绝"), kCallMessageSeconds);
            self->didHangupCall();
            return;
        }
        // Asked again at the answer, since the peer may have switched the call to voice while the
        // permission question was open.
        if (self->m_facetimeType == FacetimeTypeVideo) {
            self->noteCamera(true);
            self->m_isOtherSideVideoOpen = true;
            self->startCapture();
        }
    });
}

// The late start of the preview, from didAppear. It takes the same steps as didLoad and also emits
// previewStarted, because the screen is already up by then.
void KVCall::startCapture()
{
    client().startCapture(&m_previewSink);
    emit captureStarted();
    client().setBeautyLevel(0.4);
    emit previewStarted();
}

void KVCall::headsetDidChange(bool plugged)
{
    if (!isClosed())
        emit headsetChanged(plugged);
}

// ---- Tones and timers ----

void KVCall::stopTone()
{
    // Stops the tone and gives its player back to the shelf. Calling it with no tone playing does
    // nothing, so the ending paths can call it freely.
    if (!m_audioPlayer)
        return;
    m_audioPlayer->stop();
    // The player may outlive this call on the shelf, so no callback into the call may stay on it.
    m_audioPlayer->didFinishPlaying = nullptr;
    auto &shelf = callToneShelf();
    // One player is kept for each file. If the shelf already has one, this player stays in
    // m_audioPlayer and the reset below destroys it; if it was shelved, the reset finds nothing.
    if (!m_tonePath.isEmpty() && !shelf.count(m_tonePath))
        shelf[m_tonePath] = std::move(m_audioPlayer);
    m_audioPlayer.reset();
}

// Call stopTone first, as both callers do: the assignment to m_audioPlayer would otherwise destroy
// the running player instead of shelving it.
void KVCall::playTone(const QString &name, const QString &type, int loops)
{
    const QString path = Bundle::main().pathForResource(name, type);
    std::unique_ptr<AudioPlayer> player = takeCallTone(path);
    if (!player)
        return; // the call goes on without its tone
    // A player from the shelf was stopped somewhere in the middle with the loop count of its last
    // use, so volume, position and loops are set afresh each time.
    player->setVolume(1.0);
    player->setCurrentTime(0);
    player->setNumberOfLoops(loops);
    player->prepareToPlay();
    player->play();
    m_audioPlayer = std::move(player);
    m_toneName = name;
    m_tonePath = path;
}

// Picks how the call makes itself noticed. A callee whose phone is silent gets a vibration each
// second and no tone; a caller hears the connecting tone whatever the ringer switch says.
void KVCall::setupAudioPlayer()
{
    m_shakeTimer.cancel();
    m_shakeTimer = Cancelable();
    stopTone();
    if (!m_isOriginator && m_isMuteSwitchOn) {
        m_shakeTimer = mainQueue().every(1.0, [] { Device::current().playSystemSound(Device::kSystemSoundVibrate); });
        return;
    }
    if (!m_isOriginator && m_facetimeType == FacetimeTypeVoice)
        AudioSession::sharedInstance().setCategory(AudioSession::Category::Playback);
    playTone(m_isOriginator ? QStringLiteral("voice_tel_connecting") : QStringLiteral("voice_tel_answering"),
             QStringLiteral("mp3"), 20);
}

// Runs once a second while the caller waits. The exact comparisons make each step happen once: the
// busy hint at 20 seconds, the end with NoAnswer at 60.
void KVCall::didWaitTimerCount()
{
    ++m_waitTime;
    if (m_waitTime == 20) {
        message(Kind::PassThrough, KVLocalizedString("翻译官正忙，建议稍后重试"), 20.0);
    } else if (m_waitTime == 60) {
        // The wait ends before the call does, so the end leaves the cancel's message up (it
        // hides the overlay of a running wait: the busy hint).
        m_waitTimer.cancel();
        // Replaced by an empty handle as well as cancelled, because closeFacetime asks isValid()
        // to learn whether a wait was still running.
        m_waitTimer = Cancelable();
        beginEnd(EndReason::NoAnswer);
        message(Kind::Plain, KVLocalizedString("通话已取消"), 20.0);
        didHangupCall();
    }
}

void KVCall::onChatStart(quint64)
{
    QPointer<KVCall> self(this);
    mainQueue().async([self] {
        if (!self || self->isClosed())
            return;
        // A repeated start report must not leave two timers counting, which would make the talk
        // time run twice as fast. The count itself goes on from where it was.
        self->m_chattingTimer.cancel();
        self->m_chattingTimer = mainQueue().every(1.0, [self] {
            if (self)
                self->didChattingTimerCount();
        });
    });
}

void KVCall::didChattingTimerCount()
{
    ++m_chattingTime;
    emit talkTimeTick(m_chattingTime);
}

// ---- The user ----

void KVCall::setMicrophone(bool on)
{
    // The client is told even when the setting is unchanged; the signal goes out on a change
    // alone. The flag also counts before the call connects, since joined() starts the sound by it.
    if (on)
        client().startSendAudio(2);
    else
        client().stopSendAudio(2);
    if (m_microphoneOn == on)
        return;
    m_microphoneOn = on;
    emit microphoneOnChanged(on);
}

void KVCall::setLoudSpeaker(bool on)
{
    factory().setLoudSpeaker(on);
    noteLoudSpeaker(on);
}

// Turning the camera on also moves the sound to the loudspeaker. cameraOff leaves the route as it
// then is.
void KVCall::cameraOn(bool sendAudio)
{
    if (sendAudio)
        client().startSendAudio(2);
    noteCamera(true);
    client().startCapture(&m_previewSink);
    emit captureStarted();
    client().setBeautyLevel(0.4);
    client().startSendVideo(2);
    emit ownCameraToggled(true);
    factory().setLoudSpeaker(true);
    noteLoudSpeaker(true);
}

void KVCall::cameraOff()
{
    noteCamera(false);
    // A camera the user turned off is never turned back on by the app's return to the front.
    m_shouldReOpenMyVideo = false;
    client().stopCapture();
    client().stopSendVideo(2);
    emit ownCameraToggled(false);
}

void KVCall::didChangedCamera()
{
    // The flag means the front camera while the client is asked about the back one, hence the
    // negation: from front, the flag turns false and useBackCamera gets true.
    m_frontCamera = !m_frontCamera;
    client().useBackCamera(!m_frontCamera);
}

void KVCall::clickPickUpBtn()
{
    stopTone();
    reqForPickupFacetime();
}

// Answers a video call by voice. Clearing the camera flag is what keeps joined() from sending
// video later. Unlike didChooseVoiceCall it leaves m_facetimeType alone, so requestBody still
// gives the type the call came with.
void KVCall::clickVoicePickUpBtn()
{
    stopTone();
    noteCamera(false);
    client().stopCapture();
    if (client().isSendVideo())
        client().stopSendVideo(2);
    client().setRemoteRenderer(nullptr);
    factory().setLoudSpeaker(false);
    noteLoudSpeaker(false);
    emit voiceChosen();
    reqForPickupFacetime();
}

// ---- App activity ----

void KVCall::applicationWillResignActive()
{
    // Pauses the sending but not the camera flag, so the user's choice survives a trip to the
    // background. The resume needs m_shouldReOpenMyVideo, which cameraOff clears.
    if (m_status == 2 && m_isMySideVideoOpen) {
        m_shouldReOpenMyVideo = true;
        client().stopSendVideo(1);
    }
}

void KVCall::applicationDidBecomeActive()
{
    if (isClosed() || m_status != 2 || !m_shouldReOpenMyVideo)
        return;
    if (!client().isSendVideo())
        client().startSendVideo(1);
    // Resumed (or already sending): a later activity change judges the camera afresh.
    m_shouldReOpenMyVideo = false;
}

// ---- Requests ----

QJsonObject KVCall::requestBody(const QString &handletype) const
{
    QJsonObject body;
    // Set value for key: a missing value leaves its key out.
    if (!m_config.recordId.isEmpty())
        body.insert(QStringLiteral("record_id"), m_config.recordId);
    if (const qint64 uid = m_links.uid ? m_links.uid() : 0)
        body.insert(QStringLiteral("id"), QString::number(uid));
    // An accepted event replaces m_chatUser, so requests after it name whoever answered. Numbers
    // go out as text throughout this body.
    body.insert(QStringLiteral("toid"), QString::number(m_chatUser ? m_chatUser->contactId : 0));
    body.insert(QStringLiteral("client_type"), QStringLiteral("2"));
    body.insert(QStringLiteral("mediaType"), QString::number(m_facetimeType));
    body.insert(QStringLiteral("handletype"), handletype);
    return body;
}

void KVCall::reqForHangupFacetime()
{
    // Ringing alone counts as hung up. A caller who gives up before the delivery report (status 0)
    // sends kClosed, after it (1) kHungUp, and a connected call (2) kClosed again.
    const qint64 type = m_status == 1 ? handle::kHungUp : handle::kClosed;
    // The call ends here whatever the reply says.
    if (m_links.request)
        m_links.request(requestBody(QString::number(type)), {});
}

void KVCall::reqForChangeVoice()
{
    message(Kind::Activity, KVLocalizedString("切换语音中"), 0, true);
    if (!m_links.boundedRequest)
        return;
    QPointer<KVCall> self(this);
    m_links.boundedRequest(requestBody(QString::number(handle::kSwitchedToVoice)), [self](quint64 status, const QString &msg) {
        if (!self)
            return;
        if (status != 0) {
            self->message(Kind::Error, msg, kCallMessageSeconds, true);
            return;
        }
        // A call that ended while the request was out has no media left to switch.
        if (self->isClosed()) {
            emit self->messageHidden(true);
            return;
        }
        self->didChooseVoiceCall();
        emit self->switchedToVoice(false);
        // For a callee who has not answered yet, switching to voice is also the answer: the
        // ringing stops and the pick-up request goes out. The status is read when the reply
        // arrives, not when the switch was asked for.
        if (!self->m_isOriginator && self->m_status != 2) {
            self->stopTone();
            self->reqForPickupFacetime();
        }
        self->message(Kind::Success, KVLocalizedString("切换成功"), kCallMessageSeconds, true);
    });
}

// Shared by the user's own switch, after the server agreed, and by the peer's pushed one; the
// callers emit switchedToVoice and say whose it was. It tests m_client so that a call without
// media does not get a client just to stop it.
void KVCall::didChooseVoiceCall()
{
    m_facetimeType = FacetimeTypeVoice;
    noteCamera(false);
    m_isOtherSideVideoOpen = false;
    if (m_client) {
        m_client->stopCapture();
        if (m_client->isSendVideo())
            m_client->stopSendVideo(0);
        m_client->setRemoteRenderer(nullptr);
    }
    factory().setLoudSpeaker(false);
    noteLoudSpeaker(false);
    emit voiceChosen();
}

// Merely notes the pair in m_recordHooks; nothing is sent from here. byMyself is true when the
// call ended on this side.
void KVCall::createFacetimeMessageRecordWithHandleType(qint64 handletype, bool byMyself)
{
    m_recordHooks.append({handletype, byMyself});
}

void KVCall::reqForBusyTalk(qint64, const QString &, qint64, const QString &) {}

// ---- Pushed events ----

void KVCall::didReceiveVideoCallback(const QVariant &object)
{
    QJsonObject event;
    if (object.metaType() == QMetaType::fromType<QJsonObject>())
        event = object.toJsonObject();
    else if (object.metaType() == QMetaType::fromType<QVariantMap>())
        event = QJsonObject::fromVariantMap(object.toMap());
    else
        return;
    // Events for other calls come by the same notification and are dropped here. A call without a
    // record id takes none, so that an event lacking the id cannot match it by both being empty.
    if (m_config.recordId.isEmpty() || callRecordText(event.value(QStringLiteral("record_id"))) != m_config.recordId)
        return;
    const qint64 status = m_status;
    QPointer<KVCall> self(this);
    const qint64 handletype = kvjson::toInt64(event.value(QStringLiteral("handletype")));
    // Remembers that the server ended the call, so joined() and closed() do not report the media
    // failure that follows as a reason of its own. The test relies on the numeric order of the
    // handle constants. Handled elsewhere does not count on a connected call, which goes on.
    if (handletype >= handle::kHungUp && handletype <= handle::kHandledElsewhere
        && !(handletype == handle::kHandledElsewhere && status == 2))
        m_serverEnded = true;
    switch (handletype) {
    case handle::kDelivered:
        // A delivery report that arrives late must not take a connected call back to ringing.
        if (status != 2)
            setStatus(1);
        return;
    case handle::kAccepted: {
        auto peer = std::make_shared<KVContactItem>();
        peer->contactId = kvjson::toInt64(event.value(QStringLiteral("user_id")));
        peer->avatarUrl = kvjson::toString(event.value(QStringLiteral("profile_photo")));
        peer->setNickname(kvjson::toString(event.value(QStringLiteral("nickname"))));
        m_chatUser = peer;
        // Set directly and not through setStatus, so that peerChanged goes out before the
        // Connected state and observers of the state find the new peer. setState has no check for
        // an ended call, hence the one below.
        m_status = 2;
        emit peerChanged();
        if (!isClosed())
            setState(State::Connected);
        return;
    }
    case handle::kHungUp:
        beginEnd(EndReason::PeerHungUp);
        if (status == 2)
            emit peerHangsUp();
        showEndMessage(status == 2 ? KVLocalizedString("对方已挂断") : KVLocalizedString("对方已拒绝"), kCallMessageSeconds,
                       [self] {
                           self->createFacetimeMessageRecordWithHandleType(handle::kHungUp, false);
                           self->hideFacetimeViewWithDelay(true);
                       });
        return;
    case handle::kEnded: {
        // A callee still ringing has no media client yet, and its call has ended all the same.
        if (isClosed())
            return;
        beginEnd(EndReason::ServerEnded);
        // An unconnected call ends with a different text on each side: the caller reads that the
        // peer declined, the callee that the peer cancelled. A connected one just reads that the
        // call is over.
        const QString text = status == 2      ? KVLocalizedString("通话结束")
                             : m_isOriginator ? KVLocalizedString("对方已拒绝")
                                              : KVLocalizedString("对方已取消");
        showEndMessage(text, kCallPeerEndSeconds, [self] {
            self->createFacetimeMessageRecordWithHandleType(handle::kEnded, false);
            self->hideFacetimeViewWithDelay(true);
        });
        return;
    }
    case handle::kClosed:
        otherCloseFacetimeOperate();
        return;
    case handle::kBusy:
        beginEnd(EndReason::Busy);
        showEndMessage(KVLocalizedString("对方忙线中"), kCallMessageSeconds, [self] {
            self->createFacetimeMessageRecordWithHandleType(handle::kBusy, false);
            self->hideFacetimeViewWithDelay(true);
        });
        return;
    case handle::kHandledElsewhere:
        if (status == 2)
            return;
        beginEnd(EndReason::HandledElsewhere);
        showEndMessage(KVLocalizedString("视频请求已在其他设备处理"), kCallPeerEndSeconds, [self] {
            self->createFacetimeMessageRecordWithHandleType(handle::kHandledElsewhere, false);
            self->hideFacetimeViewWithDelay(true);
        });
        return;
    case handle::kSwitchedToVoice:
        didChooseVoiceCall();
        emit switchedToVoice(true);
        return;
    case handle::kFeeWarning:
        emit feeWarning(KVCallStartHelper::lowBalanceContent(event));
        return;
    case handle::kBalanceUsedUp:
        forcedEnd();
        return;
    default:
        return; // 8 to 14, 16 and anything outside the vocabulary
    }
}

// The peer's close can arrive twice, as a pushed event and as the media client's close code 2. The
// flag lets the first one show the message and close the call.
void KVCall::otherCloseFacetimeOperate()
{
    if (m_isOtherClosed)
        return;
    m_isOtherClosed = true;
    beginEnd(EndReason::PeerClosed);
    const QString text = m_status == 2    ? KVLocalizedString("通话结束")
                         : m_isOriginator ? KVLocalizedString("对方已拒绝")
                                          : KVLocalizedString("对方已取消");
    QPointer<KVCall> self(this);
    showEndMessage(text, kCallPeerEndSeconds, [self] {
        self->createFacetimeMessageRecordWithHandleType(handle::kClosed, false);
        self->hideFacetimeViewWithDelay(true);
    });
}

// The balance has run out. No hang-up request is sent, unlike in didHangupCall, and the screen
// goes without the second's delay; balanceUsedUp is emitted last, after willClose and shouldGo.
void KVCall::forcedEnd()
{
    beginEnd(EndReason::BalanceUsedUp);
    emit stopsTouches();
    if (m_client)
        m_client->close();
    createFacetimeMessageRecordWithHandleType(handle::kHungUp, true);
    hideFacetimeViewWithDelay(false);
    emit balanceUsedUp();
}

// ---- The end ----

void KVCall::didHangupCall()
{
    // Also the way out for a refused permission and a wait that ran out, which have set their own
    // reasons by now. The request is sent without waiting for its reply, then the media closes.
    beginEnd(EndReason::HungUp);
    emit stopsTouches();
    reqForHangupFacetime();
    if (m_client)
        m_client->close();
    createFacetimeMessageRecordWithHandleType(handle::kHungUp, true);
    hideFacetimeViewWithDelay(true);
}

// The ends of a call meet here. willClose is emitted while the call is still open; the media then
// closes at once, and the delay merely keeps the screen up for another second so that its last
// message can be read.
void KVCall::hideFacetimeViewWithDelay(bool delay)
{
    beginEnd(EndReason::Closed);
    emit willClose();
    closeFacetime();
    if (!delay) {
        goAway();
        return;
    }
    QPointer<KVCall> self(this);
    m_goAway = mainQueue().after(1.0, [self] {
        if (self)
            self->goAway();
    });
}

void KVCall::goAway() { emit shouldGo(); }

void KVCall::closeFacetime()
{
    // A second pass is possible, for example when an end message hides after the user has hung up.
    // It finds nothing left to close, and wasOpen keeps Ended from being announced twice.
    const bool wasOpen = !isClosed();
    m_state = State::Ended;
    stopTone();
    if (m_client) {
        m_client->stopCapture();
        // The delegate is still set while the client closes. A close report made now is ignored,
        // because the state was set to Ended above.
        m_client->close();
        m_client->setRemoteRenderer(nullptr);
        m_client->setDelegate(nullptr);
        m_client.reset();
    }
    center().removeObservers(&m_observations);
    // Interruptions of a call that has ended have nothing to pause.
    RTCAudioSession::sharedInstance().removeDelegate(this);
    m_chattingTimer.cancel();
    m_chattingTimer = Cancelable();
    if (m_waitTimer.isValid()) {
        m_waitTimer.cancel();
        m_waitTimer = Cancelable();
        emit messageHidden(true);
    }
    m_shakeTimer.cancel();
    m_shakeTimer = Cancelable();
    // Told once all has gone, so an observer finds the call at rest.
    if (wasOpen)
        emit stateChanged(State::Ended);
}

// ---- The media client's callbacks: each hops to the main queue first ----

void KVCall::onJoin(quint64 code)
{
    QPointer<KVCall> self(this);
    mainQueue().async([self, code] {
        if (self)
            self->joined(code);
    });
}

void KVCall::onClose(quint64 code)
{
    QPointer<KVCall> self(this);
    // Codes 1 and 3 are this side's lost media and the peer dropping out, told apart in closed().
    // Code 2 is the peer's close and shares its handling with the pushed event. Other codes are
    // ignored.
    switch (code) {
    case 1:
    case 3:
        runOnMain([self, code] {
            if (self)
                self->closed(code);
        });
        return;
    case 2:
        mainQueue().async([self] {
            if (self && !self->isClosed())
                self->otherCloseFacetimeOperate();
        });
        return;
    default:
        return;
    }
}

void KVCall::onFirstFrame()
{
    QPointer<KVCall> self(this);
    mainQueue().async([self] {
        if (self)
            self->firstFrame();
    });
}

void KVCall::onNetStat(quint64 state)
{
    QPointer<KVCall> self(this);
    mainQueue().async([self, state] {
        if (self)
            self->netStat(state);
    });
}

void KVCall::notifyMediaStart(bool video, quint64 reason)
{
    QPointer<KVCall> self(this);
    mainQueue().async([self, video, reason] {
        if (self)
            self->mediaStarted(video, reason);
    });
}

void KVCall::notifyMediaStop(bool video, quint64 reason)
{
    QPointer<KVCall> self(this);
    mainQueue().async([self, video, reason] {
        if (self)
            self->mediaStopped(video, reason);
    });
}

void KVCall::onNotify(const QString &text)
{
    // Parsed where it arrives; only the peer's phone call reaches the main queue.
    const QJsonValue parsed = kv_JSONObject(text);
    if (!parsed.isObject())
        return;
    const QJsonValue type = parsed.toObject().value(QStringLiteral("type"));
    // Type 0 is the peer's phone call, as interruptionBegan sends it. A missing or null type is
    // turned away first, so that it is not taken for 0.
    if (type.isUndefined() || type.isNull() || kvjson::toInt64(type) != 0)
        return;
    QPointer<KVCall> self(this);
    mainQueue().async([self] {
        if (self)
            self->peerOnPhoneCall();
    });
}

void KVCall::audioSessionDidBeginInterruption(RTCAudioSession *)
{
    QPointer<KVCall> self(this);
    runOnMain([self] {
        if (self)
            self->interruptionBegan();
    });
}

void KVCall::audioSessionDidEndInterruption(RTCAudioSession *, bool)
{
    QPointer<KVCall> self(this);
    runOnMain([self] {
        if (self)
            self->interruptionEnded();
    });
}

// ---- Main-thread halves ----

void KVCall::joined(quint64 code)
{
    // A join that reports after the call has ended changes nothing; one that fails because the
    // server ended the call (its room closed) does not replace the server's reason.
    if (isClosed() || (code != 0 && m_serverEnded))
        return;
    QPointer<KVCall> self(this);
    switch (code) {
    case 0: {
        // A user who muted while it rang stays muted.
        const bool sendAudio = m_microphoneOn;
        // For the caller a successful join is the connection: tone and wait stop, the hint is
        // hidden and the status becomes 2. A callee's join leaves the status alone and goes on to
        // the sending below.
        if (m_isOriginator) {
            stopTone();
            m_waitTimer.cancel();
            m_waitTimer = Cancelable();
            emit messageHidden(true);
            setStatus(2);
            if (!m_client) {
                client();
                m_client->setDelegate(this);
            }
            // A voice call's sound goes where the loudspeaker button says.
            if (!isDisplayVideoStatus())
                factory().setLoudSpeaker(m_loudSpeaker);
            emit connected();
            m_shakeTimer.cancel();
            m_shakeTimer = Cancelable();
        }
        if (sendAudio)
            client().startSendAudio(0);
        if (m_isMySideVideoOpen)
            client().startSendVideo(0);
        // The peer's video counts as open from its first frame or its start report. didAppear may
        // have set the flag, and mediaStarted would then return without telling the screen.
        m_isOtherSideVideoOpen = false;
        return;
    }
    // A failed join closes the call after its message has gone. Code 3 also notes a record, as the
    // peer gave up before the join.
    case 1:
        beginEnd(EndReason::JoinFailed);
        showEndMessage(KVLocalizedString("未知错误"), kCallMessageSeconds, [self] { self->hideFacetimeViewWithDelay(true); });
        return;
    case 2:
        beginEnd(EndReason::JoinFailed);
        showEndMessage(KVLocalizedString("暂时无法接通"), kCallMessageSeconds, [self] { self->hideFacetimeViewWithDelay(true); });
        return;
    case 3:
        beginEnd(EndReason::JoinFailed);
        showEndMessage(KVLocalizedString("对方已取消"), kCallMessageSeconds, [self] {
            self->createFacetimeMessageRecordWithHandleType(handle::kHungUp, false);
            self->hideFacetimeViewWithDelay(true);
        });
        return;
    default:
        return;
    }
}

void KVCall::closed(quint64 code)
{
    // A report already under way when the call closed: the call has ended. After the server's
    // own end, the media going is its consequence.
    if (isClosed() || m_serverEnded)
        return;
    QPointer<KVCall> self(this);
    if (code == 1) {
        // The media is gone on this side: the call closes now, the message says why (where
        // messages showed as it closed).
        beginEnd(EndReason::MediaLost);
        // Closes before the message is shown: closing during a running wait emits messageHidden,
        // which coming second would take this message down again.
        hideFacetimeViewWithDelay(true);
        message(Kind::Plain, KVLocalizedString("视频连接中断"), kCallMessageSeconds, false, [self] {
            if (self)
                self->createFacetimeMessageRecordWithHandleType(handle::kClosed, true);
        });
        return;
    }
    // onClose passes on codes 1 and 3 alone, so this is 3. The message comes first here and the
    // call closes when it hides.
    beginEnd(EndReason::PeerDropped);
    showEndMessage(KVLocalizedString("对方已掉线"), kCallMessageSeconds, [self] {
        self->createFacetimeMessageRecordWithHandleType(handle::kHungUp, false);
        self->hideFacetimeViewWithDelay(true);
    });
}

void KVCall::firstFrame()
{
    if (isClosed())
        return;
    // Set along with the renderer, so a start report that follows the first frame finds the video
    // already open and shows no message.
    m_isOtherSideVideoOpen = true;
    if (m_client)
        m_client->setRemoteRenderer(&m_remoteSink);
    emit peerFirstFrame();
}

void KVCall::netStat(quint64 state)
{
    if (isClosed())
        return;
    switch (state) {
    case 1:
        message(Kind::Notice, KVLocalizedString("我方网络质量不佳"), kCallNoticeSeconds);
        return;
    case 2:
        message(Kind::Notice, KVLocalizedString("对方网络情况不好"), kCallNoticeSeconds);
        return;
    case 3:
        message(Kind::Notice, KVLocalizedString("双方网络情况不好"), kCallNoticeSeconds);
        return;
    default:
        message(Kind::Plain, KVLocalizedString("网络已恢复"), kCallMessageSeconds);
        return;
    }
}

void KVCall::mediaStarted(bool video, quint64 reason)
{
    if (isClosed())
        return;
    // A sound start is announced just after an earlier stop, so the peer's first sound passes
    // without a message. A video start, further down, also switches to the loudspeaker.
    if (!video) {
        if (!m_isRemoteVoiceStop)
            return;
        m_isRemoteVoiceStop = false;
        message(Kind::Plain, KVLocalizedString("对方开启音频"), kCallMessageSeconds);
        return;
    }
    if (m_isOtherSideVideoOpen)
        return;
    m_isOtherSideVideoOpen = true;
    message(Kind::Plain, KVLocalizedString("对方开启视频"), kCallMessageSeconds);
    emit peerVideoChanged(true, reason);
    factory().setLoudSpeaker(true);
    noteLoudSpeaker(true);
}

void KVCall::mediaStopped(bool video, quint64 reason)
{
    if (isClosed())
        return;
    if (!video) {
        if (m_isRemoteVoiceStop)
            return;
        m_isRemoteVoiceStop = true;
        message(Kind::Plain, KVLocalizedString("对方关闭音频"), kCallMessageSeconds);
        return;
    }
    // A stop for video that was not open is ignored, so repeated reports show one message. The
    // audio route stays as it is.
    if (!m_isOtherSideVideoOpen)
        return;
    m_isOtherSideVideoOpen = false;
    message(Kind::Plain, KVLocalizedString("对方关闭视频"), kCallMessageSeconds);
    emit peerVideoChanged(false, reason);
}

void KVCall::peerOnPhoneCall()
{
    if (isClosed() || m_status != 2)
        return;
    stopTone();
    // With the camera or the loudspeaker on, the session is set to playback for the tone;
    // otherwise its category is not touched.
    if (m_isMySideVideoOpen || m_loudSpeaker)
        AudioSession::sharedInstance().setCategory(AudioSession::Category::Playback);
    playTone(QStringLiteral("voice_otherside_call"), QStringLiteral("m4a"), 0);
}

void KVCall::interruptionBegan()
{
    if (isClosed())
        return;
    message(Kind::Notice, KVLocalizedString("通话暂停中 被其它应用中断"), kCallNoticeSeconds);
    // The peer is told when a connected call is interrupted and the observer lists a phone call;
    // other interruptions show the notice on this side alone. On the peer's side onNotify reads
    // the text and peerOnPhoneCall plays the tone.
    if (m_status == 2 && !CallObserver().calls().isEmpty() && m_client)
        m_client->sendNotify(kv_JSONString(QJsonObject{{QStringLiteral("type"), kPeerPhoneCallType}}));
}

void KVCall::interruptionEnded()
{
    if (isClosed())
        return;
    message(Kind::PassThrough, KVLocalizedString("通话已恢复"), kCallMessageSeconds);
}
