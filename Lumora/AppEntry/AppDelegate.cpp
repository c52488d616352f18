#include "AppDelegate.h"

#include "KVApp.h"
#include "KVAppComposition.h"

#include "KVAccountManager.h"
#include "KVAppDefaultsKeys.h"
#include "KVAppSettings.h"
#include "QNReceivedFilesVC.h"
#include "KVAppHooks.h"
#include "KVChatListController.h"
#include "KVChatListDBHelper.h"
#include "KVControllerPushHelper.h"
#include "KVFaceTimeManager.h"
#include "KVGradientButton.h"
#include "KVHasBottomSafeAreaInset.h"
#include "KVIntroductionView.h"
#include "KVKeyboardManager.h"
#include "KVIMClientManager.h"
#include "KVKeyChain.h"
#include "KVLocalizedHelper.h"
#include "KVMessageReadManager.h"
#include "KVNotificationNames.h"
#include "KVLog.h"
#include "KVLoggerManager.h"
#include "KVNavigationConfig.h"
#include "KVNetworkReachabilityManager.h"
#include "KVPayManager.h"
#include "KVTabBarController.h"
#include "LumoraWire.h"
#include "Theme.h"

#include <CrashReporter.h>
#include <IconBadgeDisplay.h>
#include <SpeechRecognizer.h>
#include <SphinxSpeechEngine.h>
#include <LocationManager.h>
#include <SpeechUtility.h>
#include <platform/Application.h>
#include <platform/AudioSession.h>
#include <platform/Device.h>
#include <platform/DispatchQueue.h>
#include <platform/NotificationCenter.h>
#include <platform/ScreenSaverInhibitor.h>
#include <platform/UserDefaults.h>
#include <platform/ui/Label.h>
#include <platform/ui/NavigationBar.h>
#include <platform/ui/PageControl.h>
#include <platform/ui/Style.h>
#include <platform/ui/Window.h>

#include "KVAppSettingsController.h"

#include <QCoreApplication>
#include <QJsonDocument>

AppDelegate::AppDelegate(KVScreenLinks links, KVAppPushLinks pushLinks)
    : KVAppChannelDelegate(links.requests, links.channel, links.settings, links.center), m_links(std::move(links)),
      m_push(pushLinks)
{
    auto &center = m_links.center;
    center.addObserver(platform::ApplicationDidEnterBackgroundNotification,
                       [this](const platform::Notification &) { applicationDidEnterBackground(); }, this);
    center.addObserver(platform::ApplicationWillTerminateNotification,
                       [this](const platform::Notification &) { applicationWillTerminate(); }, this);
    m_links.application.setReceivedURLHandler([this](const QUrl &url) { return openURL(url); });
    // The desktop has no settings page for the app: the stand-in shows where the app sends the user.
    m_links.application.setSettingsPage([&application = m_links.application, &engine = m_push.engine] {
        KVAppSettingsController::present(KVAppPermissions(engine), application);
    });
    // The store's pages on the web, as the settings name the store (the server's stand-in
    // under scripts/run).
    m_links.application.setStoreWebOrigin(QNReceivedFilesVC::storeWebOrigin(m_links.settings));
    // Later notifications are written in the language the screens show.
    center.addObserver(QString::fromLatin1(KVLocalizedChangedNotification), [this](const platform::Notification &) {
        if (m_pushServiceStarted)
            connectToPushService();
    }, this);
}

void AppDelegate::refreshBadge()
{
    const qint64 badge = KVAccountManager::currentUid() >= 1 ? KVChatListDBHelper::selectUnReadMessageCount() : 0;
    auto &application = m_links.application;
    if (badge != application.applicationIconBadgeNumber())
        application.setApplicationIconBadgeNumber(badge);
}

AppDelegate::~AppDelegate()
{
    stopBeingChannelsDelegate();
    m_links.center.removeObservers(this);
    m_links.application.setReceivedURLHandler(nullptr);
    m_links.application.setSettingsPage(nullptr);
    m_links.application.setStoreWebOrigin(QUrl());
    if (push::UserNotificationCenter::current().delegate() == this) {
        push::UserNotificationCenter::current().setDelegate(nullptr);
        m_push.engine.disconnectFromService();
    }
    if (m_speechEngine && speech::SpeechRecognizer::sharedInstance()->engine() == m_speechEngine)
        speech::SpeechRecognizer::sharedInstance()->setEngine(nullptr);
    if (m_push.remoteNotifications.delegate() == this)
        m_push.remoteNotifications.setDelegate(nullptr);
    if (KVNetworkConfig::sharedConfig().delegate == this)
        KVNetworkConfig::sharedConfig().delegate = nullptr;
    if (platform::Window::appDelegateWindow() == m_window)
        platform::Window::setAppDelegateWindow(nullptr);
    delete m_window;
}

bool AppDelegate::didFinishLaunchingWithOptions(const QVariantMap &)
{
    // 1. The window.
    m_window = new platform::Window;
    m_window->setBackgroundColor(Qt::white);
    platform::Window::setAppDelegateWindow(m_window);

    // 2. The crash reporter, only once the privacy consent was accepted (on an earlier run).
    if (m_links.defaults.boolForKey(KVUserDefaultsOfPrivacyGuideAgree)) {
        auto &reporter = crashreport::CrashReporter::shared();
        reporter.startWithAppId(m_links.settings.crashReportAppId());
        reporter.setAppVersion(QCoreApplication::applicationVersion());
    }

    // 3. The navigation-bar theme: opaque and white, titles in the text colour.
    KVNavigationConfig &navigation = KVNavigationConfig::shared();
    navigation.setEnableTranslucent(true);
    navigation.setHairLineColor(Qt::white);
    navigation.setTintColor(Qt::white);
    navigation.setBarTintColor(Qt::white);
    navigation.setBarBackgroundColor(Qt::white);
    navigation.setTextColor(textBlackColor());

    // 4. Reachability, once the window has drawn its first frame: Qt's network information
    // loads a backend with libraries of its own, which the first frame does not wait for. Until
    // the monitor's first report the status reads "not reachable", as it did before any report.
    m_window->afterFirstFrame([] { KVNetworkReachabilityManager::sharedNetManager(); });
    // 5. Bar item spacing. 6. The logger.
    platform::NavigationBar::setDefaultFixedSpace(8.0);
    KVLoggerManager::startServer();

    // While a call keeps the phone from locking (the idle-timer flag), the desktop's screen saver
    // stays off.
    platform::ScreenSaverInhibitor::shared().start();
    // The fixed position that stands in for the platform's positioning when the installation
    // names one.
    if (const auto fixed = m_links.settings.fixedLocation())
        maps::setSharedLocationSource(
            std::make_shared<maps::FixedLocationSource>(maps::MapCoordinate{fixed->first, fixed->second}));

    // The speech service knows the installation by its app id; the engine is the composition's
    // (the recogniser where its model is, the transcript table when registrations are named).
    speech::SpeechUtility::setServiceAppId(m_links.settings.speechAppId());
    m_speechEngine = KVAppComposition::speechEngine(m_links.settings.speechRegistrations(),
                                                    QString::fromLatin1(speech::SphinxSpeechEngine::kDefaultModel));
    speech::SpeechRecognizer::sharedInstance()->setEngine(m_speechEngine);

    // 9. Notification permission and the push token, in the launch as the steps go: the token
    // comes on a later turn of the loop, ahead of the first frame and so of the messaging
    // sign-in, which sends it (the first launch's included). Nothing here uses the network.
    registerRemoteNotifications();

    // 7. and 8. The HTTP configuration and both channels, app type 10 in the configured
    // environment, then the push service's own connection: once the first frame is drawn
    // (nothing before it uses the network).
    QPointer<AppDelegate> self(this);
    m_window->afterFirstFrame([self] {
        if (!self)
            return;
        self->setupNetworkConfig();
        self->connectToPushService();
    });

    // 10. Keyboard avoidance: typing ends on a touch outside, and the text stays above the
    // keyboard.
    KVKeyboardManager &keyboard = m_links.keyboard;
    keyboard.setShouldResignOnTouchOutside(true);
    keyboard.setEnable(true);

    // The screens a route may name by their class.
    KVControllerPushHelper::registerRouteScreen(QLatin1String(lumora::wire::devicepush::kConversationListPage),
                                                [app = m_links.app] { return new KVChatListController(app->chatLinks()); });

    // 11. The root tab bar. The desktop's badge follows its unread refresh.
    auto *tabs = new KVTabBarController(m_links);
    connect(tabs, &KVTabBarController::unreadCountRefreshed, this, &AppDelegate::refreshBadge);
    m_window->setRootViewController(tabs);

    // 12. The launch guide on the first run.
    if (!m_links.defaults.boolForKey(KVUserDefaultsOfLaunchGuideDisplayed)) {
        platform::mainQueue().after(0.1, [self] {
            if (self)
                self->displayLaunchGuide();
        });
    }

    // 13. The desktop's activating and minimising of the window are the app's becoming active,
    // inactive and going to the background.
    m_links.application.followWindow(m_window);
    m_window->makeKeyAndVisible();
    return true;
}

void AppDelegate::setupNetworkConfig()
{
    KVNetworkConfig &config = KVNetworkConfig::sharedConfig();
    config.debugLogEnabled = true;
    config.isSignatureVerification = true;
    config.isUrlArgumentsFilterEnabel = true;
    config.allowInvalidCertificates = false;
    config.delegate = this;
    setupChannels();
    KVAppComposition::installMessagePipeline();
}

void AppDelegate::registerRemoteNotifications()
{
    push::LocalPushEngine &engine = m_push.engine;
    const QString deviceIdentifier = KVKeyChain::gen_uuid();
    engine.configure(deviceIdentifier, m_links.settings.pushAuthorized());
    engine.setPresenterPolicy(m_push.presenterPolicy);
    // The badge shows in the window's title and the desktop's launcher.
    engine.iconBadgeDisplay().install();
    auto &center = push::UserNotificationCenter::current();
    center.requestAuthorizationWithOptions(push::AuthorizationOptionBadge | push::AuthorizationOptionSound
                                               | push::AuthorizationOptionAlert | push::AuthorizationOptionCarPlay,
                                           [](bool granted, const QString &) {
                                               if (!granted)
                                                   KVLogWarn(QStringLiteral("iOS 10 request notification fail"));
                                           });
    center.setDelegate(this);
    m_push.remoteNotifications.setDelegate(this);
    m_push.remoteNotifications.registerForRemoteNotifications();
    auto &application = m_links.application;
    application.setApplicationIconBadgeNumber(1);
    application.setApplicationIconBadgeNumber(0);
}

void AppDelegate::connectToPushService()
{
    // The engine's own connection to the push service (lumora-server): the device, by its
    // identifier, in the language its notifications are written in. The messaging sign-in
    // ties the device's token to the account.
    m_pushServiceStarted = true;
    const QJsonObject signIn{{QLatin1String(lumora::wire::devicepush::kSignInKey), KVKeyChain::gen_uuid()},
                             {QLatin1String(lumora::wire::devicepush::kLanguageKey), qint64(KVLocalizedHelper::currentLanguageType())}};
    m_push.engine.connectToService(QString::fromUtf8(QJsonDocument(signIn).toJson(QJsonDocument::Compact)),
                                   lumora::wire::devicepush::kMaxPayloadBytes);
}

void AppDelegate::didRegisterForRemoteNotificationsWithDeviceToken(const QByteArray &deviceToken)
{
    const QString token = QString::fromLatin1(deviceToken.toHex());
    auto &defaults = m_links.defaults;
    // The same token as stored (each launch after the first): the settings file is not written
    // again, which would hold up the launch for a locked, synced rewrite of it.
    if (defaults.value(KVUserDefaultsKeyOfRemoteNotiToken) != QVariant(token)) {
        defaults.setValue(KVUserDefaultsKeyOfRemoteNotiToken, token);
        defaults.synchronize();
    }
    // The token identifies the device to the push service: its start and length only.
    KVLogInfo(QStringLiteral(">>>>>>>>>>>>token = %1").arg(KVLogRedactToken(token)));
}

void AppDelegate::didFailToRegisterForRemoteNotificationsWithError(const QString &)
{
    KVLogWarn(QStringLiteral("注册远程推送失败"));
}

void AppDelegate::applicationDidEnterBackground()
{
    const qint64 badge = KVAccountManager::currentUid() >= 1 ? KVChatListDBHelper::selectUnReadMessageCount() : 0;
    m_links.application.setApplicationIconBadgeNumber(badge);
}

void AppDelegate::applicationWillTerminate()
{
    if (!KVFaceTimeManager::sharedManager().isFacetimeDisplaying())
        return;
    auto &session = platform::AudioSession::sharedInstance();
    session.setCategory(platform::AudioSession::Category::Ambient);
    session.setActive(false, true);
}

bool AppDelegate::openURL(const QUrl &url)
{
    // Only the payment app's return through the app's own payment scheme reaches the payments.
    if (url.scheme().compare(m_links.settings.paymentURLScheme(), Qt::CaseInsensitive) == 0
        && url.host() == QLatin1String("safepay"))
        KVPayManager::sharedPayManager().processPaymentResultURL(url);
    return true;
}

bool AppDelegate::continueUserActivity(const QUrl &webpageURL)
{
    Q_UNUSED(webpageURL); // read, and nothing done with it
    return true;
}

void AppDelegate::willPresentNotification(push::UserNotificationCenter *, const push::Notification &,
                                          std::function<void(unsigned)> completionHandler)
{
    completionHandler(push::PresentationOptionBadge | push::PresentationOptionSound | push::PresentationOptionAlert);
}

void AppDelegate::didReceiveNotificationResponse(push::UserNotificationCenter *, const push::NotificationResponse &response,
                                                 std::function<void()> completionHandler)
{
    didEnterForegroundWithRemoteNotiWithUserInfo(response.notification.userInfo);
    completionHandler();
}

void AppDelegate::didEnterForegroundWithRemoteNotiWithUserInfo(const QJsonObject &userInfo)
{
    const QJsonValue push = userInfo.value(QStringLiteral("aps")).toObject().value(QStringLiteral("kvPush"));
    if (!push.isObject())
        return;
    const QString route = push.toObject().value(QStringLiteral("pushUrl")).toString();
    if (route.isEmpty())
        return;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(route.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        return;
    KVControllerPushHelper::pushControllerWithPushParamer(
        m_links, document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array()));
}

void AppDelegate::displayLaunchGuide()
{
    if (!m_window || m_introductionView)
        return;
    const QSizeF screen = platform::Device::current().screen().size;
    const bool inset = KVHasBottomSafeAreaInset();
    auto *guide = new KVIntroductionView(QRectF(QPointF(), screen),
                                         {QStringLiteral("icon_launch_guide_01"), QStringLiteral("icon_launch_guide_02"),
                                          QStringLiteral("icon_launch_guide_03")},
                                         {}, m_window);
    platform::PageControl *pages = guide->pageControl();
    pages->setFrame(QRectF(screen.width() / 2 - 100, screen.height() - 25 - (inset ? 34 : 0), 200, 30));
    pages->setPageIndicatorTintColor(textPlaceholderColor());
    pages->setCurrentPageIndicatorTintColor(textDarkGrayColor());
    // Over whatever the window shows at this moment.
    guide->show();
    guide->raise();
    m_introductionView = guide;

    auto *enter = new KVGradientButton;
    enter->setFrame(QRectF(screen.width() / 2 - 106, screen.height() - 44 - (inset ? 64 : 15), 212, 44));
    enter->setTitle(m_links.strings.localizedStringForKey(QStringLiteral("立即体验")));
    enter->setMCornerRadius(22);
    enter->titleLabel()->setFont(platform::systemFont(18));
    guide->setEnterButton(enter);
    QPointer<AppDelegate> self(this);
    guide->didSelectedEnter = [self] {
        if (!self || !self->m_introductionView)
            return;
        self->m_introductionView->hide();
        self->m_introductionView->deleteLater();
        self->m_introductionView = nullptr;
        auto &defaults = self->m_links.defaults;
        defaults.setValue(KVUserDefaultsOfLaunchGuideDisplayed, true);
        defaults.synchronize();
        self->m_links.center.post(KVRefreshOfGuideDisplayedNoti);
    };
}
