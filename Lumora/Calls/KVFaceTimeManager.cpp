/*
 * Gives the rest of the app one entry to the signed-in account's calls and decides whether a call
 * may open. Opening a call builds a KVCall with fresh links and hands it to KVAccountCalls, which
 * holds the window, the banner and the flag. An incoming announcement takes a longer way: it is
 * listed, the room service is asked, the answer moves to the main thread, the pre-call check runs,
 * and the call then opens by the same function as any other. Functions that only read or end
 * something leave an account without calls as it is. The list of announcements is the one state
 * kept here that changes, and it has its own lock.
 */
#include "KVFaceTimeManager.h"

#include "KVAccountCalls.h"
#include "KVAccountManager.h"
#include "KVAccountSession.h"
#include "KVCallPrompts.h"
#include "KVControllerPushHelper.h"
#include "KVControllerHelper.h"
#include "KVIMClientManager.h"
#include "KVLocalizedHelper.h"
#include "KVMessageParserManager.h"
#include "KVNotificationNames.h"
#include "KVFaceTimeController.h"
#include "KVSystemSettings.h"

#include <platform/Application.h>
#include <platform/CallObserver.h>
#include <platform/DispatchQueue.h>
#include <platform/MediaAuthorization.h>
#include <platform/NotificationCenter.h>
#include <platform/ui/AlertController.h>
#include <platform/ui/Window.h>

#include <RTCP2pClient.h>
#include <RTCSettings.h>

using namespace platform;

namespace {
// Takes over the alert: it is either presented or, with no screen to carry it, deleted. Callers
// must not use the pointer afterwards.
void presentOnTop(AlertController *alert)
{
    if (ViewController *top = KVControllerHelper::getTopDisplayCtl()) {
        top->presentViewController(alert, true);
        return;
    }
    delete alert;
}

void showPhoneCallAlert()
{
    auto *alert =
        new AlertController(KVLocalizedString("电话通话中，请结束后再拨打"), QString(), AlertController::Style::Alert);
    alert->addAction(new AlertAction(KVLocalizedString("好的"), AlertAction::Style::Default));
    presentOnTop(alert);
}

// The camera or microphone alert: the user may go to the app's page of the settings.
void showPermissionAlert(MediaType type)
{
    // Only the title depends on the type: Video names the camera, any other type the microphone.
    const bool camera = type == MediaType::Video;
    auto *alert = new AlertController(camera ? KVLocalizedString("相机权限未开启") : KVLocalizedString("麦克风权限未开启"),
                                      KVLocalizedString("请在设备的设置中允许本应用访问相机和麦克风"),
                                      AlertController::Style::Alert);
    alert->addAction(new AlertAction(KVLocalizedString("我知道了"), AlertAction::Style::Default));
    alert->addAction(
        new AlertAction(KVLocalizedString("前往设置"), AlertAction::Style::Default, [](AlertAction *) { openAppSettings(); }));
    presentOnTop(alert);
}

// A call the server ended for a used-up balance: its window is on its way out, so the app's top
// screen of the moment carries the prompt and the recharge screen after it.
void presentBalanceUsedUpPrompt(const KVCallFlowLinks &links)
{
    // With no top screen nothing is shown. The lambda lets the recharge screen find the top screen
    // again when its turn comes, since the screen that carried the prompt may have changed.
    if (ViewController *top = KVControllerPushHelper::getTopDisplayCtl())
        kv_presentChargePrompt(links, top, KVLocalizedString("余额不足，已终止通话"),
                               [] { return KVControllerPushHelper::getTopDisplayCtl(); });
}

// Shared end of the refused paths. The completion gets its answer before the alert goes up, and
// either may be absent: an empty completion is skipped, and displayError false keeps the refusal
// silent.
void refused(const KVFaceTimeManager::AuthCompletion &complite, bool displayError, MediaType type)
{
    if (complite)
        complite(KVFaceTimeManager::AuthStatusRefused);
    if (displayError)
        showPermissionAlert(type);
}
} // namespace

KVFaceTimeManager::KVFaceTimeManager(NotificationCenter &center, std::function<KVCallLinks()> callLinks,
                                     KVCallFlowLinks flowLinks)
    : m_center(center), m_callLinks(std::move(callLinks)), m_flowLinks(std::move(flowLinks))
{
    // A sign-out ends a running call at once.
    for (const QString &name : {KVUserDidUDPExistSuccessNotification, KVUserDidExistForReqErrorNotification}) {
        // The work is moved to the main thread, where calls and windows are handled, whichever
        // thread posts the notice. The observer captures this, so the manager has to live as long
        // as the notices may come.
        m_center.addObserver(name, [this](const Notification &) {
            runOnMain([this] { existCurrentAccountNoti(); });
        });
    }
    // Quitting ends a running call there and then, as the phone does when the app goes: its
    // camera, microphone and link stop before the process takes down what they use (the main
    // thread, where the application posts it).
    m_center.addObserver(ApplicationWillTerminateNotification, [](const Notification &) {
        // Asks for existing calls only, so that quitting doesn't create the object just to end
        // nothing.
        if (KVAccountCalls *c = KVAccountCalls::currentIfMade())
            c->quit();
    });
}

namespace {
// Used where something is about to start: it yields a reference and needs no null test. The one
// below may return null and serves the functions that read, change or end what is there.
KVAccountCalls &calls() { return KVAccountCalls::current(); }
KVAccountCalls *callsIfMade() { return KVAccountCalls::currentIfMade(); }
} // namespace

bool KVFaceTimeManager::isFacetimeDisplaying() const
{
    const KVAccountCalls *c = callsIfMade();
    return c && c->isFacetimeDisplaying();
}

void KVFaceTimeManager::setFacetimeDisplaying(bool displaying)
{
    // Setting the flag may create the account's calls; clearing it doesn't, because without them
    // the flag already reads false.
    if (KVAccountCalls *c = displaying ? &calls() : callsIfMade())
        c->setFacetimeDisplaying(displaying);
}

void KVFaceTimeManager::existCurrentAccountNoti()
{
    if (KVAccountCalls *c = callsIfMade())
        c->signOut();
}

// Checks the phone, then the camera, then the microphone, and stops at the first obstacle, so one
// path reaches the completion. The kind of call isn't a parameter: a voice call needs the camera's
// permission as well.
void KVFaceTimeManager::configAuthStatusWithComplite(AuthCompletion complite, bool displayError)
{
    if (!CallObserver().calls().isEmpty()) {
        if (complite)
            complite(AuthStatusPhoneCall);
        if (displayError)
            showPhoneCallAlert();
        return;
    }
    switch (MediaAuthorization::authorizationStatusForMediaType(MediaType::Video)) {
    case AuthorizationStatus::Denied:
        refused(complite, displayError, MediaType::Video);
        return;
    case AuthorizationStatus::NotDetermined:
        // The answer may come after this function has returned, so the completion is captured by
        // value. A grant goes on to the microphone and isn't yet the final answer.
        MediaAuthorization::requestAccessForMediaType(MediaType::Video, [this, complite, displayError](bool granted) {
            if (!granted) {
                refused(complite, displayError, MediaType::Video);
                return;
            }
            cameraAuthorized(complite, displayError);
        });
        return;
    case AuthorizationStatus::Restricted:
    case AuthorizationStatus::Authorized:
        cameraAuthorized(complite, displayError);
        return;
    }
}

// The microphone, judged the same way whether the camera was allowed before or just now.
void KVFaceTimeManager::cameraAuthorized(const AuthCompletion &complite, bool displayError)
{
    // The last stage, and the only place that answers AuthStatusAllowed; by now the phone and the
    // camera have passed. A microphone not yet asked about is asked for here, so a first call can
    // bring two requests in a row.
    switch (MediaAuthorization::authorizationStatusForMediaType(MediaType::Audio)) {
    case AuthorizationStatus::Denied:
        refused(complite, displayError, MediaType::Audio);
        return;
    case AuthorizationStatus::NotDetermined:
        MediaAuthorization::requestAccessForMediaType(MediaType::Audio, [complite, displayError](bool granted) {
            if (!granted) {
                refused(complite, displayError, MediaType::Audio);
                return;
            }
            if (complite)
                complite(AuthStatusAllowed);
        });
        return;
    case AuthorizationStatus::Restricted:
    case AuthorizationStatus::Authorized:
        if (complite)
            complite(AuthStatusAllowed);
        return;
    }
}

void KVFaceTimeManager::showFacetimeViewWithChatUser(const KVContactItemPtr &chatUser, bool isOriginator,
                                                     qint64 facetimeType, const std::optional<KVFaceTimeConfig> &config)
{
    KVAccountCalls &c = calls();
    // A call already on screen is never replaced. While its banner is up nothing happens;
    // otherwise its window is shown and its screen spread to full size, with the flag set before
    // the layout so that the layout runs with the new state.
    if (c.isFacetimeDisplaying()) {
        if (c.miniPopView())
            return;
        if (KVSuspendFaceTimeWindow *window = c.window()) {
            window->show();
            if (KVFaceTimeController *screen = c.controller()) {
                screen->setIsSpreadFullScreen(true);
                screen->layoutFaceTimeWindowSize();
            }
        }
        return;
    }
    // Links are made anew for each call, as the permission check is put into them and they are
    // then moved into the call.
    KVCallLinks links = m_callLinks();
    // Errors are not displayed from here: the call receives the status and no alert comes from the
    // manager.
    links.checkPermissions = [this](std::function<void(qint64)> done) { configAuthStatusWithComplite(std::move(done), false); };
    // A missing config becomes a default one, which is how an incoming call is opened.
    auto call = std::make_shared<KVCall>(chatUser, facetimeType, config.value_or(KVFaceTimeConfig{}), isOriginator,
                                         std::move(links));
    // The call is also the connection's context, so the connection ends with it. The lambda holds
    // a copy of the links and not the shared pointer, which would keep the call alive through its
    // own connection. It has to be made before the move below, which leaves the pointer empty.
    QObject::connect(call.get(), &KVCall::balanceUsedUp, call.get(),
                     [links = m_flowLinks] { presentBalanceUsedUpPrompt(links); });
    c.showCall(std::move(call), m_flowLinks);
}

void KVFaceTimeManager::hideFacetimeViewWithDelay(bool delay)
{
    if (KVAccountCalls *c = callsIfMade())
        c->hide(delay);
}

KVSuspendFaceTimeWindow *KVFaceTimeManager::curFaceTimeWindow() const
{
    const KVAccountCalls *c = callsIfMade();
    return c ? c->window() : nullptr;
}

void KVFaceTimeManager::removeFacetimeWindow()
{
    // Without the account's calls there is no window to drop, but listeners are still told that
    // the call list changed, after the present work.
    if (KVAccountCalls *c = callsIfMade())
        c->removeWindow(nullptr);
    else
        mainQueue().async([this] { m_center.post(KVMessageCenterOfRefreshCallListNotification); });
}

// ---- The incoming-call banner ----

void KVFaceTimeManager::displayCallMiniViewWithUser(const KVContactItemPtr &user, bool isVideo)
{
    // Uses the creating accessor, since a banner may be the first thing the account's calls have
    // to show.
    calls().displayBanner(user, isVideo);
}

KVCallMiniViewPopup *KVFaceTimeManager::miniPopView() const
{
    const KVAccountCalls *c = callsIfMade();
    return c ? c->miniPopView() : nullptr;
}

KVCallMiniView *KVFaceTimeManager::callMiniView() const
{
    const KVAccountCalls *c = callsIfMade();
    return c ? c->callMiniView() : nullptr;
}

void KVFaceTimeManager::hideQuickEntryViewWithAnimated(bool animated)
{
    if (KVAccountCalls *c = callsIfMade())
        c->hideBanner(animated);
}

void KVFaceTimeManager::updateQuickEntryViewToAudioType()
{
    if (KVAccountCalls *c = callsIfMade())
        c->bannerToVoice();
}

// ---- The incoming path ----

void KVFaceTimeManager::checkFacetimeStatusWithGuid(const QString &guid, qint64 msgid)
{
    // An empty guid is kept out of the list, yet the service is still asked. The lock covers the
    // append alone and is released before the request.
    if (!guid.isEmpty()) {
        std::lock_guard lock(m_callListLock);
        m_callList.append(QJsonObject{{QStringLiteral("guid"), guid}, {QStringLiteral("msgid"), QString::number(msgid)}});
    }
    // With nobody signed in the uid is 0 and no session is set; an answer to such a request is
    // dropped later, when the account is checked.
    const KVAccountPtr account = KVAccountManager::currentAccount();
    const qint64 uid = account ? account->uid : 0;
    // The room service answers for the uid of a live session only.
    if (account)
        RTCSettings::setSession(uid, account->sessionId);
    // The asked uid travels with the request, so the answer can be compared with whoever is signed
    // in when it arrives. A caller id of -1 means that no call waits.
    RTCP2pClient::checkMedia(RTCSettings::facetimeServer(), uid,
                             [this, uid](qint64 callerId, qint64 kind, const QString &callId) {
                                 // The framework's thread.
                                 if (callerId == -1)
                                     return;
                                 // The call id arrives by reference and is captured as a copy,
                                 // because the block runs after this callback has returned.
                                 mainQueue().async([this, uid, callerId, kind, callId] {
                                     incomingCallAnswered(uid, callerId, kind, callId);
                                 });
                             });
}

void KVFaceTimeManager::incomingCallAnswered(qint64 askedUid, qint64 callerId, qint64 kind, const QString &callId)
{
    const KVAccountPtr account = KVAccountManager::currentAccount();
    // Drops an answer meant for another account: asked for uid 7 with uid 9 now signed in, nothing
    // opens. A uid of 0 or less is dropped too.
    if (!account || account->uid <= 0 || account->uid != askedUid)
        return;
    if (isFacetimeDisplaying())
        return;
    // Kind 1 is video; any other kind is treated as voice.
    const bool video = kind == 1;
    configAuthStatusWithComplite(
        [this, callerId, video, callId](qint64 status) {
            // Both a refusal and a phone call in progress end here, as the test is for anything
            // but allowed.
            if (status != AuthStatusAllowed) {
                closeFacetimeWithFromId(callerId, video, QString(), callId, QStringLiteral("已拒绝"));
                return;
            }
            // The caller is known by id alone at this point, so the contact has no name or picture
            // yet. False marks this side as the callee.
            const auto open = [this, callerId, video] {
                auto caller = std::make_shared<KVContactItem>();
                caller->contactId = callerId;
                showFacetimeViewWithChatUser(caller, false, video ? FacetimeTypeVideo : FacetimeTypeVoice, std::nullopt);
            };
            KVAccountCalls &c = calls();
            // Cancels an opening still waiting, so two answers close together lead to one call.
            // Both delays, 1.0 and 0, go through the queue's timer, which leaves a handle to
            // cancel in either case.
            c.incomingOpen.cancel();
            // A window still leaving gets its second.
            c.incomingOpen = c.window() ? mainQueue().after(1.0, open) : mainQueue().after(0, open);
        },
        true);
}

QList<QJsonObject> KVFaceTimeManager::callList() const
{
    // The list is copied while the lock is held, so the caller reads its own copy while new
    // announcements are added.
    std::lock_guard lock(m_callListLock);
    return m_callList;
}

void KVFaceTimeManager::closeFacetimeWithFromId(qint64 fromId, bool isVideoCall, const QString &facetimeSip,
                                                const QString &guid, const QString &title)
{
    Q_UNUSED(title);
    // The arguments change places here: the sip comes before the kind and the guid goes last. The
    // flag becomes the kind's number on the way.
    KVCall::reqForBusyTalk(fromId, facetimeSip, isVideoCall ? FacetimeTypeVideo : FacetimeTypeVoice, guid);
}

void KVFaceTimeManager::displayOfflineHangupMessageWithFromId(qint64, bool, const QString &, const QVariant &) {}

