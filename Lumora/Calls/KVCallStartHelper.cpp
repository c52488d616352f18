/*
 * Takes a request to call an interpreter from sign-in to a running call. The gates come in order:
 * sign-in, camera permission, no call already on display, the call manager's own permission check,
 * then a server request whose verdict starts the call or puts up a prompt. A gate that fails ends
 * the sequence. The one way back is the low-balance prompt: cancelling it sends the request again
 * with keep_call set. The calling page is held weakly across the callbacks, as it may close before
 * they run.
 */
#include "KVCallStartHelper.h"

#include "CommonStyle.h"
#include "KVAccountManager.h"
#include "KVBoundedRequest.h"
#include "KVCalculateHelper.h"
#include "KVChargeAmountController.h"
#include "KVControllerPushHelper.h"
#include "KVFaceTimeManager.h"
#include "KVJsonReading.h"
#include "KVLocalizedHelper.h"
#include "KVProgressHUD.h"
#include "KVSystemSettings.h"

#include <LumoraWire.h>
#include <platform/MediaAuthorization.h>
#include <platform/ui/AlertController.h>
#include <platform/ui/NavigationController.h>
#include <platform/ui/PopupAlertController.h>

#include <QPointer>

using namespace platform;
namespace verdict = lumora::wire::callverdict;

namespace {
constexpr double kMessageSeconds = 1.2;

// The confirm button opens the app's settings, where the permission can be changed. Nothing here
// resumes the call afterwards; the user has to start it again.
void showCameraAlert(ViewController *caller)
{
    auto *alert = new AlertController(KVLocalizedString("无法使用相机"), KVLocalizedString("请在设备的 设置-隐私-相机 中允许访问相机"),
                                      AlertController::Style::Alert);
    alert->addAction(new AlertAction(KVLocalizedString("取消"), AlertAction::Style::Default));
    alert->addAction(
        new AlertAction(KVLocalizedString("确定"), AlertAction::Style::Default, [](AlertAction *) { openAppSettings(); }));
    caller->presentViewController(alert, true);
}

// Takes the prompt away, then pushes the recharge screen on the caller's stack.
void chargeNow(const KVCallFlowLinks &links, const QPointer<ViewController> &caller)
{
    if (!caller)
        return;
    QPointer<ViewController> page = caller;
    caller->dismissViewControllerAnimated(true, [links, page] {
        // A page that is on no navigation stack gets no recharge screen: the prompt just closes.
        if (page && page->navigationController()) {
            auto *charge = new KVChargeAmountController(links.screen, links.charge);
            page->navigationController()->pushViewController(charge, true);
        }
    });
}

// Both buttons take the prompt away. `afterCancel` runs once that is done and never after a
// confirm, so going to recharge does not resume the call.
void presentFeePrompt(const KVCallFlowLinks &links, ViewController *caller, const QString &content,
                      std::function<void()> afterCancel)
{
    QPointer<ViewController> page(caller);
    PopupAlertController *prompt = factoryChargeAlertCtlWithContent(
        content, [links, page] { chargeNow(links, page); },
        [page, afterCancel] {
            if (!page)
                return;
            page->dismissViewControllerAnimated(true, afterCancel);
        });
    caller->presentViewController(prompt, true);
}

KVFaceTimeConfig configOf(const QJsonObject &data)
{
    KVFaceTimeConfig config;
    config.recordId = kvjson::toString(data.value(QStringLiteral("record_id")));
    config.roomId = kvjson::toString(data.value(QStringLiteral("room_id")));
    config.service = kvjson::toString(data.value(QStringLiteral("service")));
    return config;
}
} // namespace

void KVCallStartHelper::beginCall(const KVCallFlowLinks &links, ViewController *caller, const QString &interpreterId)
{
    // Nobody signed in: the sign-in screen is up now, and the sequence ends.
    if (!KVControllerPushHelper::presentLoginController(links.screen, caller))
        return;
    checkAccessAndBuildCall(links, caller, interpreterId);
}

void KVCallStartHelper::checkAccessAndBuildCall(const KVCallFlowLinks &links, ViewController *caller,
                                                const QString &interpreterId)
{
    if (!caller)
        return;
    // The page stops on a restricted camera too, which the manager's own check would allow.
    const AuthorizationStatus camera = MediaAuthorization::authorizationStatusForMediaType(MediaType::Video);
    // Checked even though the calls started here are voice calls. Any other status passes on to
    // the manager's check.
    if (camera == AuthorizationStatus::Restricted || camera == AuthorizationStatus::Denied) {
        showCameraAlert(caller);
        return;
    }
    // One call at a time: the server is not asked while a call is on display.
    if (KVFaceTimeManager::sharedManager().isFacetimeDisplaying()) {
        kv_showError(caller->view(), KVLocalizedString("通话中,请结束通话后再试!"), kMessageSeconds);
        return;
    }
    QPointer<ViewController> page(caller);
    KVFaceTimeManager::sharedManager().configAuthStatusWithComplite(
        [links, page, interpreterId](qint64 status) {
            // Any other answer, or a page closed in the meantime, ends the sequence here without a
            // message from this class.
            if (status == KVFaceTimeManager::AuthStatusAllowed && page)
                reqForCallWithForceCall(links, page, false, interpreterId);
        },
        true);
}

// The first request carries keep_call "0"; the one sent after the low-balance prompt is cancelled
// carries "1". Both are strings, not numbers. An empty interpreter id leaves its key out instead
// of sending an empty value.
QJsonObject KVCallStartHelper::callBody(bool forceCall, const QString &interpreterId)
{
    QJsonObject body{
        {QStringLiteral("from"), QStringLiteral("CN")},
        {QStringLiteral("to"), QStringLiteral("TH")},
        {QStringLiteral("keep_call"), forceCall ? QStringLiteral("1") : QStringLiteral("0")},
    };
    if (!interpreterId.isEmpty())
        body.insert(QStringLiteral("interpreter_id"), interpreterId);
    return body;
}

QString KVCallStartHelper::lowBalanceContent(const QJsonObject &data)
{
    const QString balance = KVCalculateHelper::formatFloat(float(kvjson::toDouble(data.value(QStringLiteral("balance")))));
    const QString minute = kvjson::toString(data.value(QStringLiteral("minute")));
    // Whole sentences, so that each language has its own punctuation and English its singular.
    if (minute.trimmed() == QLatin1String("1"))
        return KVLocalizedString("当前费用余额%1元，还可通话大约1分钟，请及时充值，费用用完系统将自动挂断。").arg(balance);
    return KVLocalizedString("当前费用余额%1元，还可通话大约%2分钟，请及时充值，费用用完系统将自动挂断。").arg(balance, minute);
}

void KVCallStartHelper::reqForCallWithForceCall(const KVCallFlowLinks &links, ViewController *caller, bool forceCall,
                                                const QString &interpreterId)
{
    if (!caller)
        return;
    // Puts up an overlay without text. The reply's first step hides it whatever the outcome,
    // before a message or prompt is shown.
    kv_showQZJMessage(caller->view(), QString());
    QPointer<ViewController> page(caller);
    KVBoundedRequest::reqWithInterface(
        links.screen.requests, QString::fromLatin1(lumora::wire::method::kCallInterpreter), callBody(forceCall, interpreterId),
        [links, page, interpreterId](quint64 status, qint32, const QString &msg, const QJsonValue &data) {
            if (page)
                kv_hideHUD(page->view());
            // `status` is the outcome of the request itself; the verdict in error_type is read
            // only when it is 0.
            if (status != 0) {
                if (page)
                    kv_showError(page->view(), msg, kMessageSeconds);
                return;
            }
            const QJsonObject reply = kvjson::toObject(data);
            const qint64 errorType = kvjson::toInt64(reply.value(QStringLiteral("error_type")));
            // Tested before the page check below: a granted call opens through the shared manager
            // even if the page that asked has closed.
            if (errorType == verdict::kGranted) {
                // Every call started here is a voice call placed by this user, Chinese to Thai.
                KVFaceTimeManager::sharedManager().showFacetimeViewWithChatUser(
                    nullptr, true, KVFaceTimeManager::FacetimeTypeVoice, configOf(reply));
                return;
            }
            if (!page)
                return;
            if (errorType == verdict::kNoBalance) {
                presentFeePrompt(links, page, msg, [page] {
                    // The one text of the sequence shown as it stands, in every language.
                    if (page)
                        kv_showMessageWithGestureEnable(page->view(), QStringLiteral("已取消"), kMessageSeconds);
                });
                return;
            }
            if (errorType == verdict::kLowBalance) {
                // Cancelling the recharge means calling anyway: keep_call "0" was answered with
                // kLowBalance, so the same request goes out with "1". If that one is answered with
                // kLowBalance too, the prompt comes up again.
                presentFeePrompt(links, page, lowBalanceContent(reply), [links, page, interpreterId] {
                    if (page)
                        reqForCallWithForceCall(links, page, true, interpreterId);
                });
                return;
            }
            // A verdict not handled above shows the reply's message as an error, and no call
            // starts.
            kv_showError(page->view(), msg, kMessageSeconds);
        });
}
