// The call screen's signalling: its requests to the server (hang-up, switch to voice), the
// server's pushed call events of its record, the media client's ends (onClose), and the ends of
// a call with their messages and record hooks.
#include "CommonStyle.h"
#include "KVAccountManager.h"
#include "KVBoundedRequest.h"
#include "KVCallStartHelper.h"
#include "KVChargeAmountController.h"
#include "KVControllerPushHelper.h"
#include "KVFaceTimeController.h"
#include "KVFaceTimeManager.h"
#include "KVFaceTimeMenuContainerView.h"
#include "KVJsonReading.h"
#include "KVLocalizedHelper.h"
#include "KVNavigationController.h"
#include "KVProgressHUD.h"
#include "KVUdpNetwork.h"
#include "QNAssistiveTouchView.h"
#include "QNFacetimeInfoView.h"
#include "QNFacetimeMenuView.h"

#include <LumoraWire.h>
#include <platform/DispatchQueue.h>
#include <platform/ui/Button.h>
#include <platform/ui/PopupAlertController.h>
#include <platform/ui/ViewController.h>

#include <QJsonObject>

using namespace platform;
namespace handle = lumora::wire::handle;

namespace {
// Seconds an end message stays up. The shorter value below serves the ended, closed and
// handled-elsewhere events, this one the rest and the results of the voice switch.
constexpr double kSignallingMessageSeconds = 1.2;
constexpr double kSignallingPeerEndSeconds = 1.0;

// A pushed "record_id" as text, whether it came as text or as a number.
QString signallingRecordText(const QJsonValue &value)
{
    // Whole numbers go through qint64, because QString::number on a double keeps six significant
    // digits: 12345678.0 would become "1.23457e+07" and never match the call's record id, where
    // this path gives "12345678". A value such as 1.5 fails the round trip and is written as a
    // double.
    if (value.isDouble()) {
        const double d = value.toDouble();
        const qint64 whole = kvjson::int64FromDouble(d);
        return double(whole) == d ? QString::number(whole) : QString::number(d);
    }
    return kvjson::toString(value);
}

// The recharge screen on a stack of its own, presented from the given screen.
void presentChargeScreenFrom(ViewController *presenter)
{
    // A null presenter is accepted and nothing is built, which covers a lookup of the top screen
    // that finds none.
    if (presenter)
        presenter->presentViewController(new KVNavigationController(new KVChargeAmountController), true);
}
} // namespace

// ---- Requests ----

QJsonObject KVFaceTimeController::requestBody(const QString &handletype) const
{
    // Builds the body shared by the hang-up and the voice switch. Every value is sent as text,
    // numbers included, and the call kind is the one held at this moment, so a caller that changes
    // m_facetimeType must do so before or after on purpose.
    QJsonObject body;
    // Set value for key: a missing value leaves its key out.
    if (!m_config.recordId.isEmpty())
        body.insert(QStringLiteral("record_id"), m_config.recordId);
    const KVAccountPtr account = KVAccountManager::currentAccount();
    if (account)
        body.insert(QStringLiteral("id"), QString::number(account->uid));
    // Unlike the two keys above, toid is always present: with no chat user it goes out as "0".
    body.insert(QStringLiteral("toid"), QString::number(m_chatUser ? m_chatUser->contactId : 0));
    body.insert(QStringLiteral("client_type"), QStringLiteral("2"));
    body.insert(QStringLiteral("mediaType"), QString::number(m_facetimeType));
    body.insert(QStringLiteral("handletype"), handletype);
    return body;
}

// Tells the server that this side ends the call. The type depends on the info view's status: 1,
// set by a delivered event, sends kHungUp, and any other status, 2 included, sends kClosed. The
// reply handler is empty, so closing the screen must not wait on it.
void KVFaceTimeController::reqForHangupFacetime()
{
    const qint64 type = infoView()->status() == 1 ? handle::kHungUp : handle::kClosed;
    // The call ends here whatever the reply says.
    KVUdpNetwork::shared().reqWithInterface(QString::fromLatin1(lumora::wire::method::kSendRequestVideo),
                                            requestBody(QString::number(type)),
                                            [](quint64, qint32, const QString &, const QJsonValue &) {});
}

// Asks the server first and changes the call only on a reply with status 0. Until then the call
// stays as it was, so the request itself still carries the old kind in mediaType.
void KVFaceTimeController::reqForChangeVoice()
{
    kv_showActivityMessage(view(), KVLocalizedString("切换语音中"));
    QPointer<KVFaceTimeController> self(this);
    // Bounded: a withheld reply still ends the activity overlay.
    KVBoundedRequest::reqWithInterface(
        QString::fromLatin1(lumora::wire::method::kSendRequestVideo), requestBody(QString::number(handle::kSwitchedToVoice)),
        [self](quint64 status, qint32, const QString &msg, const QJsonValue &) {
            if (!self)
                return;
            // On a failure nothing has been changed yet, so there is nothing to undo: the error
            // message is all that is needed.
            if (status != 0) {
                kv_showError(self->view(), msg, kSignallingMessageSeconds);
                return;
            }
            // A call that ended while the request was out has no media left to switch.
            if (self->m_closed) {
                kv_hideHUD(self->view());
                return;
            }
            // The switch comes before the pick-up below, so that m_facetimeType is already voice
            // when a ringing callee answers.
            self->didChooseVoiceCall();
            self->menuView()->configMenuViewStatus(0, self->m_isMySideVideoOpen, self->m_isOtherSideVideoOpen);
            // For a callee not yet in the call, choosing voice is also the answer: with status 1
            // and m_isOriginator false, the tone stops and the pick-up request goes out. The
            // originator, or a callee already at status 2, only changes kind.
            if (!self->m_isOriginator && self->infoView()->status() != 2) {
                self->stopTone();
                self->reqForPickupFacetime();
            }
            kv_showSuccess(self->view(), KVLocalizedString("切换成功"), kSignallingMessageSeconds);
        });
}

// Turns the local call into a voice call; it sends nothing, which lets both this side's own switch
// and the server's pushed one use it. The kind and the two video flags are set first, so that the
// display update at the end runs with the new state.
void KVFaceTimeController::didChooseVoiceCall()
{
    m_facetimeType = KVFaceTimeManager::FacetimeTypeVoice;
    m_isMySideVideoOpen = false;
    m_isOtherSideVideoOpen = false;
    // A callee still ringing may have no client, so the media steps are skipped while the flags,
    // display and speaker are still set. Capture stops before sending does, and the null renderer
    // detaches the remote picture.
    if (m_client) {
        m_client->stopCapture();
        if (m_client->isSendVideo())
            m_client->stopSendVideo(0);
        m_client->setRemoteRenderer(nullptr);
    }
    updateCaptureDisplayWithChangeSide(true);
    KVCallClientFactory::current().setLoudSpeaker(false);
    menuView()->configPlaybackSelected(false, false);
}

// Only appends the pair to m_recordHooks. In the end paths here byMyself is true for a forced end
// and for media lost on this side, and false for ends that came from the peer or the server.
void KVFaceTimeController::createFacetimeMessageRecordWithHandleType(qint64 handletype, bool byMyself)
{
    m_recordHooks.append({handletype, byMyself});
}

void KVFaceTimeController::reqForBusyTalk(qint64, const QString &, qint64, const QString &) {}

// ---- Pushed events ----

void KVFaceTimeController::didReceiveVideoCallback(const QVariant &object)
{
    // The event is accepted as a JSON object or as a variant map; a payload of another type is
    // dropped without a trace.
    QJsonObject event;
    if (object.metaType() == QMetaType::fromType<QJsonObject>())
        event = object.toJsonObject();
    else if (object.metaType() == QMetaType::fromType<QVariantMap>())
        event = QJsonObject::fromVariantMap(object.toMap());
    else
        return;
    // Only events of this call's record pass. While the call has no record id each event is
    // dropped, so an empty id can't match an event that lacks the key. With the id "42", a pushed
    // 42 and a pushed "42" both match.
    if (m_config.recordId.isEmpty() || signallingRecordText(event.value(QStringLiteral("record_id"))) != m_config.recordId)
        return;
    // Read once, before any branch changes it, so the texts below describe the call as it stood
    // when the event came.
    const qint64 status = infoView()->status();
    QPointer<KVFaceTimeController> self(this);
    const qint64 handletype = kvjson::toInt64(event.value(QStringLiteral("handletype")));
    // Set before any message is shown, because the media client may report its own end while the
    // message is still up, and closed() then has to keep quiet. A handled-elsewhere event at
    // status 2 is left out, since that call goes on here. The test goes by number: a type added
    // between the two bounds would count as an end too.
    if (handletype >= handle::kHungUp && handletype <= handle::kHandledElsewhere
        && !(handletype == handle::kHandledElsewhere && status == 2))
        m_serverEnded = true;
    switch (handletype) {
    case handle::kDelivered:
        // A delivered event that comes late must not take an answered call from 2 back to 1.
        if (status != 2)
            infoView()->setStatus(1);
        return;
    case handle::kAccepted: {
        // The answering user replaces m_chatUser as a new contact, so later requests take their
        // toid from this event's user_id.
        auto peer = std::make_shared<KVContactItem>();
        peer->contactId = kvjson::toInt64(event.value(QStringLiteral("user_id")));
        peer->avatarUrl = kvjson::toString(event.value(QStringLiteral("profile_photo")));
        peer->setNickname(kvjson::toString(event.value(QStringLiteral("nickname"))));
        m_chatUser = peer;
        infoView()->configInfo(peer, 2);
        return;
    }
    case handle::kHungUp:
        // A voice call shown small has its own view, whose title is changed as well; at full
        // screen this is skipped.
        if (status == 2 && m_facetimeType == KVFaceTimeManager::FacetimeTypeVoice && !m_isSpreadFullScreen && m_voiceGrideView)
            m_voiceGrideView->setTitle(KVLocalizedString("已结束"));
        // The same event reads as a hang-up in an answered call (status 2) and as a refusal before
        // that.
        showEndMessage(status == 2 ? KVLocalizedString("对方已挂断") : KVLocalizedString("对方已拒绝"), kSignallingMessageSeconds,
                       [self] {
                           self->createFacetimeMessageRecordWithHandleType(handle::kHungUp, false);
                           self->hideFacetimeViewWithDelay(true);
                       });
        return;
    case handle::kEnded: {
        // A callee still ringing has no media client yet, and its call has ended all the same.
        if (m_closed)
            return;
        // Three outcomes: an answered call has ended; an unanswered one was declined if this side
        // called, or cancelled if the peer did. A callee at status 1 therefore sees the cancelled
        // text.
        const QString text = status == 2      ? KVLocalizedString("通话结束")
                             : m_isOriginator ? KVLocalizedString("对方已拒绝")
                                              : KVLocalizedString("对方已取消");
        showEndMessage(text, kSignallingPeerEndSeconds, [self] {
            self->createFacetimeMessageRecordWithHandleType(handle::kEnded, false);
            self->hideFacetimeViewWithDelay(true);
        });
        return;
    }
    // Shares its path with the media client's code 2. Whichever arrives first shows the message,
    // and m_isOtherClosed stops the other.
    case handle::kClosed:
        otherCloseFacetimeOperate();
        return;
    case handle::kBusy:
        showEndMessage(KVLocalizedString("对方忙线中"), kSignallingMessageSeconds, [self] {
            self->createFacetimeMessageRecordWithHandleType(handle::kBusy, false);
            self->hideFacetimeViewWithDelay(true);
        });
        return;
    case handle::kHandledElsewhere:
        // At status 2 the call is running on this device, so the notice is ignored and the call
        // continues.
        if (status == 2)
            return;
        showEndMessage(KVLocalizedString("视频请求已在其他设备处理"), kSignallingPeerEndSeconds, [self] {
            self->createFacetimeMessageRecordWithHandleType(handle::kHandledElsewhere, false);
            self->hideFacetimeViewWithDelay(true);
        });
        return;
    case handle::kSwitchedToVoice:
        // The banner is updated first, in case the call is still only announced there; it does
        // nothing when no banner is shown. The server has already switched, so no request follows.
        KVFaceTimeManager::sharedManager().updateQuickEntryViewToAudioType();
        didChooseVoiceCall();
        // A window that isn't at full screen is laid out again for audio, with the info view
        // shown.
        if (!m_isSpreadFullScreen) {
            infoView()->show();
            operateMenuContainerIsDisplay(true, false);
            layoutFaceTimeWindowForAudio();
        }
        return;
    case handle::kFeeWarning:
        presentFeePrompt(event);
        return;
    case handle::kBalanceUsedUp:
        forcedEnd();
        return;
    default:
        return; // 8 to 14, 16 and anything outside the vocabulary
    }
}

// Shows the text and hands the follow-up to kv_showMessage as its completion. The follow-up runs
// only if this screen still exists, which is why the callers' lambdas use self without testing it;
// keep that test here if this changes.
void KVFaceTimeController::showEndMessage(const QString &text, double seconds, std::function<void()> then)
{
    QPointer<KVFaceTimeController> self(this);
    kv_showMessage(getHudDisplayView(), text, seconds, [self, then] {
        if (self && then)
            then();
    });
}

void KVFaceTimeController::otherCloseFacetimeOperate()
{
    // The server's closed event and the client's code 2 can both report one end. The flag lets the
    // first through, so one message and one record result.
    if (m_isOtherClosed)
        return;
    m_isOtherClosed = true;
    const qint64 status = infoView()->status();
    const QString text = status == 2      ? KVLocalizedString("通话结束")
                         : m_isOriginator ? KVLocalizedString("对方已拒绝")
                                          : KVLocalizedString("对方已取消");
    QPointer<KVFaceTimeController> self(this);
    showEndMessage(text, kSignallingPeerEndSeconds, [self] {
        self->createFacetimeMessageRecordWithHandleType(handle::kClosed, false);
        self->hideFacetimeViewWithDelay(true);
    });
}

void KVFaceTimeController::presentFeePrompt(const QJsonObject &event)
{
    QPointer<KVFaceTimeController> self(this);
    // The first callback leads to the recharge screen, the second only takes the prompt down. The
    // recharge screen is presented from the dismissal's completion, once the prompt has gone, and
    // self is tested again there because the screen may have gone meanwhile.
    PopupAlertController *prompt = factoryChargeAlertCtlWithContent(
        KVCallStartHelper::lowBalanceContent(event),
        [self] {
            if (!self)
                return;
            self->dismissViewControllerAnimated(true, [self] {
                if (self)
                    presentChargeScreenFrom(self);
            });
        },
        [self] {
            if (self)
                self->dismissViewControllerAnimated(true);
        });
    presentViewController(prompt, true);
}

void KVFaceTimeController::forcedEnd()
{
    // The order matters: input is cut first so that no button acts on a call being ended, then the
    // media is closed, the record noted and the window hidden without delay. Only then is the top
    // screen looked up for the prompt.
    view()->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    if (m_client)
        m_client->close();
    createFacetimeMessageRecordWithHandleType(handle::kHungUp, true);
    hideFacetimeViewWithDelay(false);
    // The call window is on its way out: the app's top screen carries the prompt and what
    // follows it, so nothing here refers to this screen any more.
    ViewController *top = KVControllerPushHelper::getTopDisplayCtl();
    if (!top)
        return;
    QPointer<ViewController> presenter(top);
    PopupAlertController *prompt = factoryChargeAlertCtlWithContent(
        KVLocalizedString("余额不足，已终止通话"),
        [presenter] {
            if (!presenter)
                return;
            // The top screen is looked up again after the dismissal, since it may differ from the
            // one that showed the prompt.
            presenter->dismissViewControllerAnimated(true, [] { presentChargeScreenFrom(KVControllerPushHelper::getTopDisplayCtl()); });
        },
        [presenter] {
            if (presenter)
                presenter->dismissViewControllerAnimated(true);
        });
    top->presentViewController(prompt, true);
}

// ---- The media client's ends ----

void KVFaceTimeController::onClose(quint64 code)
{
    QPointer<KVFaceTimeController> self(this);
    // Codes 1 and 3 go to closed(), code 2 is the peer's ordinary close, and other codes are
    // ignored. Each is taken to the main thread, where the screen may already be gone, hence the
    // test inside the block.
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
            // m_closed is tested when the block runs, not when it is queued, so a call closed in
            // between shows no further message.
            if (self && !self->m_closed)
                self->otherCloseFacetimeOperate();
        });
        return;
    default:
        return;
    }
}

void KVFaceTimeController::closed(quint64 code)
{
    // A report already under way when the call closed: the call has ended. After the server's
    // own end, the media going is its consequence.
    if (m_closed || m_serverEnded)
        return;
    QPointer<KVFaceTimeController> self(this);
    if (code == 1) {
        // The media is gone on this side: the call closes now, the message says why.
        QWidget *messageView = getHudDisplayView();
        hideFacetimeViewWithDelay(true);
        kv_showMessage(messageView, KVLocalizedString("视频连接中断"), kSignallingMessageSeconds, [self] {
            if (self)
                self->createFacetimeMessageRecordWithHandleType(handle::kClosed, true);
        });
        return;
    }
    // Reached with code 3: the peer dropped out, so the message is shown first and the call closes
    // after it.
    showEndMessage(KVLocalizedString("对方已掉线"), kSignallingMessageSeconds, [self] {
        self->createFacetimeMessageRecordWithHandleType(handle::kHungUp, false);
        self->hideFacetimeViewWithDelay(true);
    });
}
