#include "KVFaceTimeManager.h"

#include "KVAccountManager.h"
#include "KVCallMiniView.h"
#include "KVCallMiniViewPopup.h"
#include "KVControllerHelper.h"
#include "KVIMClientManager.h"
#include "KVLocalizedHelper.h"
#include "KVMessageParserManager.h"
#include "KVNotificationNames.h"
#include "KVCallGeometry.h"
#include "KVFaceTimeController.h"
#include "KVSystemSettings.h"

#include <platform/CallObserver.h>
#include <platform/DispatchQueue.h>
#include <platform/MediaAuthorization.h>
#include <platform/NotificationCenter.h>
#include <platform/ui/AlertController.h>
#include <platform/ui/Animation.h>
#include <platform/ui/PopupLayer.h>
#include <platform/ui/TextInput.h>
#include <platform/ui/Window.h>

#include <RTCP2pClient.h>
#include <RTCSettings.h>

using namespace platform;

namespace {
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
    const bool camera = type == MediaType::Video;
    auto *alert = new AlertController(camera ? KVLocalizedString("相机权限未开启") : KVLocalizedString("麦克风权限未开启"),
                                      KVLocalizedString("请在设备的设置中允许本应用访问相机和麦克风"),
                                      AlertController::Style::Alert);
    alert->addAction(new AlertAction(KVLocalizedString("我知道了"), AlertAction::Style::Default));
    alert->addAction(
        new AlertAction(KVLocalizedString("前往设置"), AlertAction::Style::Default, [](AlertAction *) { openAppSettings(); }));
    presentOnTop(alert);
}

void refused(const KVFaceTimeManager::AuthCompletion &complite, bool displayError, MediaType type)
{
    if (complite)
        complite(KVFaceTimeManager::AuthStatusRefused);
    if (displayError)
        showPermissionAlert(type);
}
} // namespace

KVFaceTimeManager &KVFaceTimeManager::sharedManager()
{
    static KVFaceTimeManager *manager = [] {
        auto *m = new KVFaceTimeManager;
        // The parser, a lower layer, asks the call module whether the call screen shows.
        KVMessageParserManager::shared().setCallScreenShowing([m] { return m->isFacetimeDisplaying(); });
        return m;
    }();
    return *manager;
}

KVFaceTimeManager::KVFaceTimeManager()
{
    // A sign-out ends a running call at once.
    NotificationCenter &center = NotificationCenter::defaultCenter();
    for (const QString &name : {KVUserDidUDPExistSuccessNotification, KVUserDidExistForReqErrorNotification}) {
        center.addObserver(name, [this](const Notification &) {
            runOnMain([this] { existCurrentAccountNoti(); });
        });
    }
}

void KVFaceTimeManager::existCurrentAccountNoti()
{
    m_incomingOpen.cancel();
    hideFacetimeViewWithDelay(false);
    hideQuickEntryViewWithAnimated(false);
}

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
    if (isFacetimeDisplaying()) {
        if (miniPopView())
            return;
        if (m_window) {
            m_window->show();
            if (KVFaceTimeController *screen = currentController()) {
                screen->setIsSpreadFullScreen(true);
                screen->layoutFaceTimeWindowSize();
            }
        }
        return;
    }
    if (m_window) {
        // The last call's window is still leaving: it goes now, so that nothing of that call
        // (its delayed removal, its flag) can reach this one.
        m_slide.cancel();
        KVSuspendFaceTimeWindow *leaving = m_window;
        m_window = nullptr;
        dropWindow(leaving);
    }
    setFacetimeDisplaying(true);
    auto *screen = new KVFaceTimeController(chatUser, facetimeType, config.value_or(KVFaceTimeConfig{}));
    screen->setIsOriginator(isOriginator);
    const QSizeF size = callgeometry::screenSize();
    m_window = new KVSuspendFaceTimeWindow(QRectF(0, -size.height(), size.width(), size.height()), screen);
    m_window->show();
    if (!isOriginator) {
        screen->setFaceTimeWindow(m_window);
        displayCallMiniViewWithUser(chatUser, facetimeType == FacetimeTypeVideo);
        return;
    }
    QPointer<KVSuspendFaceTimeWindow> window(m_window);
    QPointer<KVFaceTimeController> guard(screen);
    m_slide.cancel();
    m_slide = callgeometry::animateFrame(m_window, callgeometry::screenBounds(), 0.3, [window, guard] {
        if (!window)
            return;
        window->setRecognizersEnabled(false);
        if (guard)
            guard->setFaceTimeWindow(window);
    });
}

void KVFaceTimeManager::hideFacetimeViewWithDelay(bool delay)
{
    hideQuickEntryViewWithAnimated(false);
    setFacetimeDisplaying(false);
    if (KVFaceTimeController *screen = currentController())
        screen->hideFacetimeViewWithDelay(delay);
}

KVFaceTimeController *KVFaceTimeManager::currentController() const
{
    return m_window ? qobject_cast<KVFaceTimeController *>(m_window->rootViewController()) : nullptr;
}

namespace {
void announceCallListChange()
{
    mainQueue().async([] { NotificationCenter::defaultCenter().post(KVMessageCenterOfRefreshCallListNotification); });
}
} // namespace

void KVFaceTimeManager::removeFacetimeWindow()
{
    m_slide.cancel();
    if (m_window) {
        m_window->QWidget::hide();
        m_window->deleteLater();
        m_window = nullptr;
    }
    announceCallListChange();
}

void KVFaceTimeManager::removeFacetimeWindow(KVSuspendFaceTimeWindow *window)
{
    if (!window || window == m_window) {
        removeFacetimeWindow();
        return;
    }
    window->QWidget::hide();
    window->deleteLater();
    announceCallListChange();
}

void KVFaceTimeManager::dropWindow(KVSuspendFaceTimeWindow *window)
{
    // At once, with its call screen: its delayed work is cancelled as it goes.
    window->QWidget::hide();
    delete window;
    announceCallListChange();
}

// ---- The incoming-call banner ----

namespace {
// Brings a call window over the screen, then turns its recognizers off.
platform::Cancelable bringCallWindowOver(const QPointer<KVSuspendFaceTimeWindow> &window, bool endEditing)
{
    if (!window)
        return {};
    return callgeometry::animateFrame(window, callgeometry::screenBounds(), KVSuspendFaceTimeWindow::kSpreadDuration,
                                      [window, endEditing] {
                                          if (window)
                                              window->setRecognizersEnabled(false);
                                          if (endEditing)
                                              platform::endEditing(Window::keyWindow());
                                      });
}

KVFaceTimeController *callScreenOf(const QPointer<KVSuspendFaceTimeWindow> &window)
{
    return window ? qobject_cast<KVFaceTimeController *>(window->rootViewController()) : nullptr;
}
} // namespace

void KVFaceTimeManager::displayCallMiniViewWithUser(const KVContactItemPtr &user, bool isVideo)
{
    if (m_miniPopView)
        m_miniPopView->dismissAnimated(false);
    m_miniPopView = nullptr;
    m_callMiniView = nullptr;
    Window *host = Window::appDelegateWindow() ? Window::appDelegateWindow() : Window::keyWindow();
    if (!host)
        return;
    const QSizeF screen = callgeometry::screenSize();
    auto *banner = new KVCallMiniView(QRectF(8, 0, screen.width() - 16, 102), user, isVideo);
    banner->setBackgroundColor(QColor(0x33, 0x33, 0x33));
    banner->setBorderColor(Qt::transparent);
    banner->setCornerRadius(10);
    auto *popup = new KVCallMiniViewPopup(banner, callgeometry::statusBarHeight() + 2, popupLayer(host));

    // The banner announces the call of the window open now.
    const QPointer<KVSuspendFaceTimeWindow> window(m_window);
    banner->clickMiniViewBlock = [this, window] {
        hideQuickEntryViewWithAnimated(false);
        m_bannerSlide.cancel();
        m_bannerSlide = bringCallWindowOver(window, false);
    };
    banner->clickPickupBtnBlock = [this, window] {
        hideQuickEntryViewWithAnimated(false);
        if (KVFaceTimeController *screen = callScreenOf(window))
            screen->clickPickUpBtn();
        m_bannerSlide.cancel();
        m_bannerSlide = bringCallWindowOver(window, true);
    };
    banner->clickHangupBtnBlock = [this, window] {
        hideQuickEntryViewWithAnimated(true);
        if (KVFaceTimeController *screen = callScreenOf(window))
            screen->clickHangUpBtn();
    };
    m_callMiniView = banner;
    m_miniPopView = popup;
    popup->showAnimated(true);
}

KVCallMiniViewPopup *KVFaceTimeManager::miniPopView() const { return m_miniPopView; }
KVCallMiniView *KVFaceTimeManager::callMiniView() const { return m_callMiniView; }

void KVFaceTimeManager::hideQuickEntryViewWithAnimated(bool animated)
{
    if (m_miniPopView)
        m_miniPopView->dismissAnimated(animated);
    m_miniPopView = nullptr;
    m_callMiniView = nullptr;
}

void KVFaceTimeManager::updateQuickEntryViewToAudioType()
{
    if (m_miniPopView && m_callMiniView)
        m_callMiniView->updateToAudioStatus();
}

// ---- The incoming path ----

void KVFaceTimeManager::checkFacetimeStatusWithGuid(const QString &guid, qint64 msgid)
{
    if (!guid.isEmpty()) {
        std::lock_guard lock(m_callListLock);
        m_callList.append(QJsonObject{{QStringLiteral("guid"), guid}, {QStringLiteral("msgid"), QString::number(msgid)}});
    }
    const KVAccountPtr account = KVAccountManager::currentAccount();
    const qint64 uid = account ? account->uid : 0;
    // The room service answers for the uid of a live session only.
    if (account)
        RTCSettings::setSession(uid, account->sessionId);
    RTCP2pClient::checkMedia(RTCSettings::facetimeServer(), uid,
                             [this, uid](qint64 callerId, qint64 kind, const QString &callId) {
                                 // The framework's thread.
                                 if (callerId == -1)
                                     return;
                                 mainQueue().async([this, uid, callerId, kind, callId] {
                                     incomingCallAnswered(uid, callerId, kind, callId);
                                 });
                             });
}

void KVFaceTimeManager::incomingCallAnswered(qint64 askedUid, qint64 callerId, qint64 kind, const QString &callId)
{
    const KVAccountPtr account = KVAccountManager::currentAccount();
    if (!account || account->uid <= 0 || account->uid != askedUid)
        return;
    if (isFacetimeDisplaying())
        return;
    const bool video = kind == 1;
    configAuthStatusWithComplite(
        [this, callerId, video, callId](qint64 status) {
            if (status != AuthStatusAllowed) {
                closeFacetimeWithFromId(callerId, video, QString(), callId, QStringLiteral("已拒绝"));
                return;
            }
            const auto open = [this, callerId, video] {
                auto caller = std::make_shared<KVContactItem>();
                caller->contactId = callerId;
                showFacetimeViewWithChatUser(caller, false, video ? FacetimeTypeVideo : FacetimeTypeVoice, std::nullopt);
            };
            m_incomingOpen.cancel();
            // A window still leaving gets its second.
            m_incomingOpen = m_window ? mainQueue().after(1.0, open) : mainQueue().after(0, open);
        },
        true);
}

QList<QJsonObject> KVFaceTimeManager::callList() const
{
    std::lock_guard lock(m_callListLock);
    return m_callList;
}

void KVFaceTimeManager::closeFacetimeWithFromId(qint64 fromId, bool isVideoCall, const QString &facetimeSip,
                                                const QString &guid, const QString &title)
{
    Q_UNUSED(title);
    KVFaceTimeController::reqForBusyTalk(fromId, facetimeSip, isVideoCall ? FacetimeTypeVideo : FacetimeTypeVoice, guid);
}

void KVFaceTimeManager::displayOfflineHangupMessageWithFromId(qint64, bool, const QString &, const QVariant &) {}

std::optional<KVFaceTimeConfig> KVFaceTimeManager::currentConfig() const
{
    if (KVFaceTimeController *screen = currentController())
        return screen->config();
    return std::nullopt;
}
