#include "KVTabBarController.h"

#include "KVApp.h"
#include "InterfaceOrientationsConfig.h"
#include "KVAccountManager.h"
#include "KVAccountSession.h"
#include "KVAppDefaultsKeys.h"
#include "KVColorImage.h"
#include "KVControllerPushHelper.h"
#include "KVHexString.h"
#include "KVHomePageController.h"
#include "KVJsonReading.h"
#include "KVIMClientManager.h"
#include "KVLocalizedHelper.h"
#include "KVMessageParserManager.h"
#include "KVMessagePreloadManager.h"
#include "KVMessageReadManager.h"
#include "KVMineController.h"
#include "KVNavigationController.h"
#include "KVPrivacyPolicyAlertController.h"
#include "KVProgressHUD.h"
#include "KVUdpNetwork.h"
#include "KVVersionUpdateController.h"
#include "LumoraWire.h"
#include "Theme.h"

#include <platform/Application.h>
#include <platform/Bundle.h>
#include <platform/DispatchQueue.h>
#include <platform/UserDefaults.h>
#include <platform/ui/AlertController.h>
#include <platform/ui/BarItems.h>
#include <platform/ui/Style.h>
#include <platform/ui/TabBar.h>
#include <platform/ui/Window.h>

#include <QJsonObject>

using platform::Notification;
using platform::NotificationCenter;

namespace {

struct TabSpec {
    const char *titleKey;
    const char *image;
    const char *selectedImage;
};
constexpr TabSpec kTabs[] = {
    {"tab_index_home", "icon_tabbar_home_normal", "icon_tabbar_home_selected"},
    {"tab_index_mine", "icon_tabbar_mine_normal", "icon_tabbar_mine_selected"},
};


} // namespace

KVTabBarController::KVTabBarController(KVScreenLinks links, QObject *parent)
    : platform::TabBarController(parent), m_links(std::move(links))
{
}

KVTabBarController::~KVTabBarController()
{
    m_unreadRefresh.cancel();
    m_links.center.removeObservers(this);
}

void KVTabBarController::viewDidLoad()
{
    platform::TabBarController::viewDidLoad();
    setDelegate(this);
    applyTabBarTheme();

    // A restored account is signed into the messaging channel (by its session, at the latest
    // here) and refreshed from the server, once the first frame is drawn (the replies would
    // otherwise be handled before it). This is queued before the pages exist: the platform loads
    // the selected page's view as it is installed, and the home page, whose first list is
    // queued then, lists the restored account's calls over the session the sign-in puts on the
    // request channel.
    const bool restored = KVAccountManager::configLoginAccount();
    if (restored) {
        QPointer<KVTabBarController> self(this);
        platform::Window::afterLaunchFrame([self] {
            if (!self)
                return;
            self->connectIMClient();
            KVAccountManager::reqCurrentUserInfoComplicationBlock();
        });
    }

    const KVChargeLinks charge = m_links.app->chargeLinks();
    auto *home = new KVHomePageController(KVCallFlowLinks{m_links, charge});
    m_homePageCtl = home;
    auto *mine = new KVMineController(m_links, charge);
    setViewControllers({new KVNavigationController(home), new KVNavigationController(mine)});
    const QList<platform::ViewController *> tabs = viewControllers();
    for (int i = 0; i < tabs.size() && i < int(std::size(kTabs)); ++i) {
        platform::TabBarItem *item = tabs[i]->tabBarItem();
        item->setImage(platform::Bundle::main().imageNamed(QString::fromUtf8(kTabs[i].image)));
        item->setSelectedImage(platform::Bundle::main().imageNamed(QString::fromUtf8(kTabs[i].selectedImage)));
    }
    setTabTitles();

    if (restored)
        configUnReadMessageCount();

    auto &center = m_links.center;
    const auto unreadChanged = [this](const Notification &) { didMessageUnReadCountChanged(); };
    for (const QString &name : {KVMessageCenterDidReceivedMessageNoti, KVMessageCenterDidMessageReadNotification,
                                KVMessageCenterSyncChatlistDataFinishNoti, KVMessageCenterUpdateUnReadCountNoti,
                                KVMessageCenterDidReceivedNoticeMessageNoti})
        center.addObserver(name, unreadChanged, this);
    center.addObserver(platform::ApplicationWillEnterForegroundNotification,
                       [this](const Notification &) { WillEnterForegroundHandle(); }, this);
    center.addObserver(platform::ApplicationDidBecomeActiveNotification,
                       [this](const Notification &) { becomeActiveHandle(); }, this);
    center.addObserver(QString::fromLatin1(KVLocalizedChangedNotification),
                       [this](const Notification &) { localizedChangedNoti(); }, this);
    center.addObserver(KVUserDidUDPExistSuccessNotification, [this](const Notification &) { didExistAccountFinish(); }, this);
    center.addObserver(KVUserDidExistForReqErrorNotification,
                       [this](const Notification &n) { didExistAccountForReqError(n); }, this);
    // A fresh sign-in is refreshed as a restored account is at launch: the sign-in reply carries
    // no customer-service contact, and without it the new user has no conversation to open.
    center.addObserver(KVUserDidLoginSuccessNotification,
                       [this](const Notification &) {
                           didReceiveLoginAccountSuccessNoti();
                           KVAccountManager::reqCurrentUserInfoComplicationBlock();
                       },
                       this);
    center.addObserver(KVUserDidUDPLoginSuccessNotification,
                       [this](const Notification &) { configAccountLoginFinish(); }, this);

    configUnReadMessageCount();
    WillEnterForegroundHandle();
    reqForLaunchAdInfo();
    checkVersionAfterLaunchFrame();
}

void KVTabBarController::viewDidAppear(bool animated)
{
    platform::TabBarController::viewDidAppear(animated);
    showPrivacyAlertIfNeeded();
}

void KVTabBarController::applyTabBarTheme()
{
    platform::TabBar *bar = tabBar();
    bar->setTintColor(textGreenColor());
    bar->setBarTintColor(Qt::white);
    bar->setBackgroundImage(kv_imageWithColor(Qt::white));
    bar->setShadowImage(kv_imageWithColor(colorWithHexString(QStringLiteral("E5E5E5")), QSizeF(1.0, 0.5)));
    platform::TabBarItem *appearance = platform::TabBarItem::appearance();
    appearance->setTitlePositionAdjustment(QPointF(0, -4));
    appearance->setTitleTextAttributes({platform::systemFont(10), textBlackColor()}, platform::ControlState::Normal);
    appearance->setTitleTextAttributes({platform::systemFont(10), mainColor()}, platform::ControlState::Selected);
}

void KVTabBarController::setTabTitles()
{
    const QList<platform::ViewController *> tabs = viewControllers();
    for (int i = 0; i < tabs.size() && i < int(std::size(kTabs)); ++i)
        tabs[i]->tabBarItem()->setTitle(kvLocalized(kTabs[i].titleKey));
}

bool KVTabBarController::shouldSelectViewController(platform::TabBarController *, platform::ViewController *controller)
{
    if (viewControllers().indexOf(controller) == 0)
        return true;
    return KVControllerPushHelper::presentLoginController(m_links, this);
}

void KVTabBarController::connectIMClient()
{
    // The account's session signs the channel in as it starts; asked again, it does nothing.
    m_links.session().signInChannel();
}

void KVTabBarController::didMessageUnReadCountChanged()
{
    m_unreadRefresh.cancel();
    QPointer<KVTabBarController> self(this);
    m_unreadRefresh = platform::mainQueue().after(0.4, [self] {
        if (self)
            self->configUnReadMessageCount();
    });
}

void KVTabBarController::configUnReadMessageCount()
{
    // No tab shows an unread badge.
    emit unreadCountRefreshed();
}

void KVTabBarController::becomeActiveHandle() { checkVersionAfterLaunchFrame(); }

void KVTabBarController::checkVersionAfterLaunchFrame()
{
    // At launch after the first frame, behind the sign-in queued before it; later at once.
    QPointer<KVTabBarController> self(this);
    platform::Window::afterLaunchFrame([self] {
        if (self)
            self->reqForCheckVersion();
    });
}

void KVTabBarController::localizedChangedNoti() { setTabTitles(); }

void KVTabBarController::didReceiveLoginAccountSuccessNoti()
{
    connectIMClient();
    configUnReadMessageCount();
}

void KVTabBarController::configAccountLoginFinish()
{
    // A sync run started by the channel's sign-in holds the parser and resumes it at its end.
    if (!m_links.session().sync().isSyncChatlist())
        m_links.session().parser().updateParserState(1);
}

void KVTabBarController::configAccountExistFinish()
{
    KVAccountManager::exitAccount();
    m_links.session().parser().updateParserState(0);
    closeAccountScreens();
    didMessageUnReadCountChanged();
}

void KVTabBarController::closeAccountScreens()
{
    // Whatever sign-out it is (the user's own, or forced), the screens opened for the account
    // that left go with it: pushed on any tab, they would show its data to the next account
    // and send under its name (a web page with its session). The sign-in screen's presentation
    // then dismisses what this controller presents.
    for (platform::ViewController *tab : viewControllers()) {
        if (auto *nav = qobject_cast<platform::NavigationController *>(tab))
            nav->popToRootViewControllerAnimated(false);
    }
    // The home list empties now, the account being gone: a reply still on its way is the old
    // account's and is dropped.
    if (m_homePageCtl)
        m_homePageCtl->configDataList();
}

void KVTabBarController::didExistAccountFinish()
{
    if (platform::ViewController *selected = selectedViewController()) {
        if (QWidget *v = selected->viewIfLoaded())
            kv_hideHUD(v);
    }
    configAccountExistFinish();
    KVControllerPushHelper::presentLoginController(m_links, this);
    setSelectedIndex(0);
}

void KVTabBarController::didExistAccountForReqError(const Notification &notification)
{
    // One cause reaches the tab bar several ways (a reply code, the channel's state, the other
    // device's sign-in): only the first, while an account is held, signs out and alerts.
    if (KVAccountManager::currentUid() <= 0)
        return;
    const QString reason = notification.object.toString();
    if (!reason.isEmpty()) {
        didExistAccountForForbid(notification);
        return;
    }
    // The user's own sign-out is on its way: a request answered after its cookie was dropped is
    // refused without any sign-in elsewhere. The account ends now, as that sign-out would end
    // it, without the alert; whatever the sign-out's report says later, the account is gone.
    if (m_links.channel.isSigningOut()) {
        didExistAccountFinish();
        return;
    }
    presentSignInAfterSignOut(kvLocalized("您的账号已在其他设备登录"), kvLocalized("重新登录"));
}

void KVTabBarController::didExistAccountForForbid(const Notification &notification)
{
    presentSignInAfterSignOut(m_links.strings.localizedStringForKey(notification.object.toString()),
                              kvLocalized("我知道了"));
}

void KVTabBarController::presentSignInAfterSignOut(const QString &alertTitle, const QString &alertButton)
{
    configAccountExistFinish();
    QPointer<KVTabBarController> self(this);
    KVControllerPushHelper::presentLoginController(m_links, this, [self, alertTitle, alertButton] {
        if (!self)
            return;
        auto *alert = new platform::AlertController(alertTitle, QString(), platform::AlertController::Style::Alert);
        alert->addAction(new platform::AlertAction(alertButton, platform::AlertAction::Style::Cancel));
        KVControllerPushHelper::getTopDisplayCtl()->presentViewController(alert, true);
    });
    setSelectedIndex(0);
}

void KVTabBarController::reqForCheckVersion()
{
    QPointer<KVTabBarController> self(this);
    m_links.requests.reqWithInterface(
        QLatin1String(lumora::wire::method::kGetVersion), QJsonObject(),
        [self](quint64 status, qint32, const QString &, const QJsonValue &data) {
            if (!self || status != 0)
                return;
            const QJsonObject reply = data.toObject();
            const qint64 renewal = kvjson::int64At(reply, "is_renewal");
            if (renewal < 1 || renewal > 3)
                return;
            self->showAlertControllerWithForceExist(renewal != 1, kvjson::stringAt(reply, "content"),
                                                    kvjson::stringAt(reply, "version"), kvjson::stringAt(reply, "url"));
        });
}

void KVTabBarController::showAlertControllerWithForceExist(bool forced, const QString &content, const QString &version,
                                                           const QString &jumpUrl)
{
    auto *prompt = new KVVersionUpdateController(m_links);
    prompt->forceUpdate = forced;
    prompt->targetVersion = version;
    prompt->updateContent = content;
    prompt->targetUrl = jumpUrl;
    prompt->setModalPresentationStyle(platform::ModalPresentationStyle::Custom);
    presentViewController(prompt, false);
}

void KVTabBarController::showPrivacyAlertIfNeeded()
{
    if (m_links.defaults.boolForKey(KVUserDefaultsOfPrivacyGuideAgree))
        return;
    auto *nav = new KVNavigationController(new KVPrivacyPolicyAlertController(m_links));
    setKv_automaticallySetModalPresentationStyle(nav, false);
    nav->setModalPresentationStyle(platform::ModalPresentationStyle::Custom);
    presentViewController(nav, false);
}
