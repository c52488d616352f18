// The call screen's answers to its media client and the audio session: each callback is moved
// to the main queue first, then joins, the peer's first frame, network quality, the peer's media
// changes and phone calls, and interruptions of the call's audio.
#include "KVFaceTimeController.h"
#include "KVFaceTimeManager.h"
#include "KVJSONConvert.h"
#include "KVJsonReading.h"
#include "KVLocalizedHelper.h"
#include "KVProgressHUD.h"
#include "QNAssistiveTouchView.h"
#include "QNFacetimeInfoView.h"
#include "QNFacetimeMenuView.h"

#include <LumoraWire.h>
#include <platform/AudioPlayer.h>
#include <platform/AudioSession.h>
#include <platform/Bundle.h>
#include <platform/CallObserver.h>
#include <platform/DispatchQueue.h>
#include <platform/ui/ImageView.h>

#include <QJsonObject>

using namespace platform;
namespace handle = lumora::wire::handle;

namespace {
// Answers callbacks of the media client and the audio session. A callback posts a block that holds
// the screen weakly, and a main-thread method does the work; it tests m_closed first, so a late
// report changes nothing. m_isOtherSideVideoOpen and m_isRemoteVoiceStop record what the peer
// sends and filter out repeats, so a message appears only on a change. Changes of the peer's video
// can end in updateCaptureDisplayWithChangeSide, which lays the screen out again.
constexpr double kMediaMessageSeconds = 1.2;
constexpr double kMediaNoticeSeconds = 30.0;
// What a peer on a phone call sends: the other side plays its phone-call tone.
const QString kPeerPhoneCallType = QStringLiteral("0");
} // namespace

// ---- Hops ----

void KVFaceTimeController::onJoin(quint64 code)
{
    QPointer<KVFaceTimeController> self(this);
    mainQueue().async([self, code] {
        if (self)
            self->joined(code);
    });
}

void KVFaceTimeController::onFirstFrame()
{
    QPointer<KVFaceTimeController> self(this);
    mainQueue().async([self] {
        if (self)
            self->firstFrame();
    });
}

void KVFaceTimeController::onNetStat(quint64 state)
{
    QPointer<KVFaceTimeController> self(this);
    mainQueue().async([self, state] {
        if (self)
            self->netStat(state);
    });
}

void KVFaceTimeController::notifyMediaStart(bool video, quint64 reason)
{
    QPointer<KVFaceTimeController> self(this);
    mainQueue().async([self, video, reason] {
        if (self)
            self->mediaStarted(video, reason);
    });
}

void KVFaceTimeController::notifyMediaStop(bool video, quint64 reason)
{
    QPointer<KVFaceTimeController> self(this);
    mainQueue().async([self, video, reason] {
        if (self)
            self->mediaStopped(video, reason);
    });
}

void KVFaceTimeController::onNotify(const QString &text)
{
    // Parsed where it arrives; only the peer's phone call reaches the main queue.
    const QJsonValue parsed = kv_JSONObject(text);
    if (!parsed.isObject())
        return;
    const QJsonValue type = parsed.toObject().value(QStringLiteral("type"));
    // A missing type is ruled out first, so it cannot pass for 0. The peer sends the text "0",
    // hence the conversion before the comparison.
    if (type.isUndefined() || type.isNull() || kvjson::toInt64(type) != 0)
        return;
    QPointer<KVFaceTimeController> self(this);
    mainQueue().async([self] {
        if (self)
            self->peerOnPhoneCall();
    });
}

void KVFaceTimeController::audioSessionDidBeginInterruption(RTCAudioSession *)
{
    QPointer<KVFaceTimeController> self(this);
    runOnMain([self] {
        if (self)
            self->interruptionBegan();
    });
}

void KVFaceTimeController::audioSessionDidEndInterruption(RTCAudioSession *, bool)
{
    QPointer<KVFaceTimeController> self(this);
    runOnMain([self] {
        if (self)
            self->interruptionEnded();
    });
}

// ---- Main-thread halves ----

void KVFaceTimeController::joined(quint64 code)
{
    // A join that reports after the call has ended changes nothing; one that fails because the
    // server ended the call (its room closed) does not replace the server's reason.
    if (m_closed || (code != 0 && m_serverEnded))
        return;
    QPointer<KVFaceTimeController> self(this);
    switch (code) {
    case 0: {
        // Read before the connected layout, which makes a fresh microphone button: a user who
        // muted while it rang stays muted.
        const auto *microphone = menuView()->existingButton(QNFacetimeMenuView::Silence);
        // A selected Silence button means that sound is sent: no button or a selected one gives
        // true, an unselected one false.
        const bool sendAudio = !microphone || menuView()->isSilenceSelected();
        // Only the originator's screen turns connected at this point; on the other side the join
        // just starts the sending.
        if (m_isOriginator) {
            stopTone();
            m_waitTimer.cancel();
            m_waitTimer = Cancelable();
            kv_hideHUD(view());
            infoView()->setStatus(2);
            // client() is called for its effect, making m_client, which then reports to this
            // screen.
            if (!m_client) {
                client();
                m_client->setDelegate(this);
            }
            configConnectedState();
        }
        if (sendAudio)
            client().startSendAudio(0);
        if (m_isMySideVideoOpen)
            client().startSendVideo(0);
        // The peer's video counts as off until its first frame or a start notice arrives.
        m_isOtherSideVideoOpen = false;
        return;
    }
    // Codes 1 to 3 end the call with a message; any higher code is ignored. Only 3 also creates a
    // call record, before hiding the screen.
    case 1:
        showEndMessage(KVLocalizedString("未知错误"), kMediaMessageSeconds, [self] { self->hideFacetimeViewWithDelay(true); });
        return;
    case 2:
        showEndMessage(KVLocalizedString("暂时无法接通"), kMediaMessageSeconds, [self] { self->hideFacetimeViewWithDelay(true); });
        return;
    case 3:
        showEndMessage(KVLocalizedString("对方已取消"), kMediaMessageSeconds, [self] {
            self->createFacetimeMessageRecordWithHandleType(handle::kHungUp, false);
            self->hideFacetimeViewWithDelay(true);
        });
        return;
    default:
        return;
    }
}

void KVFaceTimeController::firstFrame()
{
    if (m_closed)
        return;
    // A frame shows that the peer's camera is on, even ahead of the start notice; mediaStarted
    // then finds the flag set and returns, with no message and no loudspeaker change.
    m_isOtherSideVideoOpen = true;
    if (m_client)
        m_client->setRemoteRenderer(remoteView());
    // Removes the blur that configConnectedState put over the peer's view while no frame had come.
    remoteView()->blurImageView()->hide();
    updateCaptureDisplayWithChangeSide(false);
}

void KVFaceTimeController::netStat(quint64 state)
{
    if (m_closed)
        return;
    QWidget *messageView = getHudDisplayView();
    // States 1 to 3 show a notice for 30 seconds; any other value, 0 included, counts as recovery
    // and shows its message for 1.2.
    switch (state) {
    case 1:
        kv_showMeetingErrorActivityMessage(messageView, KVLocalizedString("我方网络质量不佳"), kMediaNoticeSeconds, 0);
        return;
    case 2:
        kv_showMeetingErrorActivityMessage(messageView, KVLocalizedString("对方网络情况不好"), kMediaNoticeSeconds, 0);
        return;
    case 3:
        kv_showMeetingErrorActivityMessage(messageView, KVLocalizedString("双方网络情况不好"), kMediaNoticeSeconds, 0);
        return;
    default:
        kv_showMessage(messageView, KVLocalizedString("网络已恢复"), kMediaMessageSeconds);
        return;
    }
}

void KVFaceTimeController::mediaStarted(bool video, quint64 reason)
{
    if (m_closed)
        return;
    if (!video) {
        // Repeats stop here: "audio on" is shown only after an "audio off".
        if (!m_isRemoteVoiceStop)
            return;
        m_isRemoteVoiceStop = false;
        kv_showMessage(getHudDisplayView(), KVLocalizedString("对方开启音频"), kMediaMessageSeconds);
        return;
    }
    if (m_isOtherSideVideoOpen)
        return;
    m_isOtherSideVideoOpen = true;
    kv_showMessage(getHudDisplayView(), KVLocalizedString("对方开启视频"), kMediaMessageSeconds);
    // Reasons other than 1 and 2 change only the flag, the message and the loudspeaker. Before
    // status 2 the info view goes but the layout is left alone.
    if (reason == 1 || reason == 2) {
        infoView()->hide();
        if (infoView()->status() == 2)
            updateCaptureDisplayWithChangeSide(false);
    }
    KVCallClientFactory::current().setLoudSpeaker(true);
}

void KVFaceTimeController::mediaStopped(bool video, quint64 reason)
{
    if (m_closed)
        return;
    if (!video) {
        if (m_isRemoteVoiceStop)
            return;
        m_isRemoteVoiceStop = true;
        kv_showMessage(getHudDisplayView(), KVLocalizedString("对方关闭音频"), kMediaMessageSeconds);
        return;
    }
    if (!m_isOtherSideVideoOpen)
        return;
    m_isOtherSideVideoOpen = false;
    kv_showMessage(getHudDisplayView(), KVLocalizedString("对方关闭视频"), kMediaMessageSeconds);
    // Shrinking to the small voice window fades this view to 0, so show() alone could leave it
    // invisible.
    blurImageView()->setAlpha(1.0);
    blurImageView()->show();
    if (reason == 1 || reason == 2) {
        infoView()->show();
        if (infoView()->status() == 2) {
            // The hide armed for the small window's buttons is dropped; the layout below arms a
            // new one if the own camera is still on.
            if (!m_isSpreadFullScreen)
                cancelDelayed(QStringLiteral("didSmallStateHideMenuView"));
            updateCaptureDisplayWithChangeSide(false);
        }
    }
}

void KVFaceTimeController::peerOnPhoneCall()
{
    if (m_closed || infoView()->status() != 2)
        return;
    stopTone();
    // With the own camera off and Playback unselected, the session's category is left as it is.
    if (m_isMySideVideoOpen || menuView()->isPlaybackSelected())
        AudioSession::sharedInstance().setCategory(AudioSession::Category::Playback);
    const QString name = QStringLiteral("voice_otherside_call");
    const QString path = Bundle::main().pathForResource(name, QStringLiteral("m4a"));
    std::unique_ptr<AudioPlayer> player = takeTone(path);
    if (!player)
        return; // the call goes on without the tone
    player->setVolume(1.0);
    player->setCurrentTime(0);
    // Zero loops plays the tone once.
    player->setNumberOfLoops(0);
    player->prepareToPlay();
    player->play();
    // Kept in a member: the local pointer would destroy the player, and cut the tone, when the
    // method returns.
    m_audioPlayer = std::move(player);
    m_toneName = name;
    m_tonePath = path;
}

void KVFaceTimeController::interruptionBegan()
{
    if (m_closed)
        return;
    kv_showMeetingErrorActivityMessage(getHudDisplayView(), KVLocalizedString("通话暂停中 被其它应用中断"), kMediaNoticeSeconds, 0);
    // The peer is told only at status 2 and while the system reports a phone call; an interruption
    // by another app shows just the local notice. The text {"type":"0"} reaches the peer's
    // onNotify, which leads to peerOnPhoneCall there.
    if (infoView()->status() == 2 && !CallObserver().calls().isEmpty() && m_client)
        m_client->sendNotify(kv_JSONString(QJsonObject{{QStringLiteral("type"), kPeerPhoneCallType}}));
}

void KVFaceTimeController::interruptionEnded()
{
    if (m_closed)
        return;
    // Nothing is sent to the peer: the tone it plays runs once and ends by itself.
    kv_showMessageWithGestureEnable(getHudDisplayView(), KVLocalizedString("通话已恢复"), kMediaMessageSeconds);
}
