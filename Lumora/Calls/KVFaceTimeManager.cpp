#include "KVFaceTimeManager.h"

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
#include <platform/ui/Window.h>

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

void KVFaceTimeManager::existCurrentAccountNoti() { hideFacetimeViewWithDelay(false); }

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
    setFacetimeDisplaying(true);
    auto *screen = new KVFaceTimeController(chatUser, facetimeType, config.value_or(KVFaceTimeConfig{}));
    screen->setIsOriginator(isOriginator);
    const QSizeF size = callgeometry::screenSize();
    // A window still on its way out is its own screen's to remove.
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

void KVFaceTimeManager::removeFacetimeWindow()
{
    m_slide.cancel();
    if (m_window) {
        m_window->QWidget::hide();
        m_window->deleteLater();
        m_window = nullptr;
    }
    mainQueue().async([] { NotificationCenter::defaultCenter().post(KVMessageCenterOfRefreshCallListNotification); });
}

void KVFaceTimeManager::removeFacetimeWindow(KVSuspendFaceTimeWindow *window)
{
    if (!window || window == m_window) {
        removeFacetimeWindow();
        return;
    }
    window->QWidget::hide();
    window->deleteLater();
    mainQueue().async([] { NotificationCenter::defaultCenter().post(KVMessageCenterOfRefreshCallListNotification); });
}

std::optional<KVFaceTimeConfig> KVFaceTimeManager::currentConfig() const
{
    if (KVFaceTimeController *screen = currentController())
        return screen->config();
    return std::nullopt;
}
