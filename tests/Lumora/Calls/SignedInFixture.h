#pragma once

// A user signed in to the in-process server with the app's real server methods (users, calls),
// the request channel set up as the app delegate does, and a phone window whose root is a
// navigation controller.
#include "KVApp.h"
#include "KVAppComposition.h"
#include "KVAccountManager.h"
#include "KVAppChannelDelegate.h"
#include "KVAppSettings.h"
#include "KVCallFlowLinks.h"
#include "KVDatabaseManager.h"
#include "KVFaceTimeManager.h"
#include "KVIMClientManager.h"
#include "KVLocalizedHelper.h"
#include "KVUdpConfig.h"
#include "KVUdpNetwork.h"
#include "RecordingCallClient.h"

#include <CallService.h>
#include <ServerMethods.h>
#include <TestServer.h>
#include <TestSupport.h>
#include <UserService.h>

#include <platform/NotificationCenter.h>
#include <platform/MediaAuthorization.h>
#include <platform/ui/AlertController.h>
#include <platform/ui/Button.h>
#include <platform/ui/Label.h>
#include <platform/ui/NavigationController.h>
#include <platform/ui/PopupAlertController.h>
#include <platform/ui/ProgressHUD.h>
#include <platform/ui/Window.h>

#include <gtest/gtest.h>

#include <QJsonDocument>

class SignedInFixture : public ::testing::Test {
protected:
    // What a calling screen is made with: the process's application object's links.
    static KVCallFlowLinks callFlowLinks()
    {
        const KVApp &app = KVApp::shared();
        return KVCallFlowLinks{app.screenLinks(), app.chargeLinks()};
    }
    // adjust: the server's configuration before it starts (the demo switch, for instance).
    explicit SignedInFixture(const std::function<void(lumora::ServerConfig &)> &adjust = {}) : server(adjust) {}

    void SetUp() override
    {
        KVLocalizedHelper::shared().changeBundle(QStringLiteral("zh-Hans"));
        ASSERT_TRUE(server.isStarted()) << qPrintable(server->error());
        ASSERT_TRUE(server.writeAppSettings(KVAppSettings::settingsPath()));
        KVAppSettings::shared().reload();
        channels.setupChannels();
        KVAppComposition::installMessagePipeline();
        const auto user = methods.users().createUser(QStringLiteral("139%1").arg(uid, 8, 10, QLatin1Char('0')),
                                                     QStringLiteral("CN"), lumora::ServerTexts::Language::Chinese, uid);
        ASSERT_TRUE(user.has_value());
        setBalanceCents(100000);
        signIn();
        // Camera and microphone allowed unless a test says otherwise.
        platform::MediaAuthorization::setAuthorizationStatus(platform::MediaType::Video, platform::AuthorizationStatus::Authorized);
        platform::MediaAuthorization::setAuthorizationStatus(platform::MediaType::Audio, platform::AuthorizationStatus::Authorized);
        platform::Window::setAppDelegateWindow(&window);
    }

    void TearDown() override
    {
        KVFaceTimeManager::sharedManager().hideFacetimeViewWithDelay(false);
        EXPECT_TRUE(testsupport::waitUntil([] { return KVUdpNetwork::shared().pendingCount() == 0; }, 20000)); // past the request time-out
        platform::Window::setAppDelegateWindow(nullptr);
        testsupport::drainEvents();
        KVUdpNetwork::shared().setCallbackDelegate(nullptr);
        KVIMClientManager::shared().setCallbackDelegate(nullptr);
        signOut();
        KVDatabaseManager::closeUserTableDatabase();
        testsupport::drainEvents();
    }

    // The account in memory with a live session of the server (the messaging channel stays off).
    void signIn()
    {
        auto account = std::make_shared<KVAccount>();
        account->uid = uid;
        account->sessionId = server->createSession(uid);
        account->isLogin = 1;
        account->nickname = QStringLiteral("小明");
        KVAccountManager::sharedManager().setAccount(account);
        // The request channel carries the session, as after the messaging channel's sign-in.
        KVUdpConfig::setupUid(quint64(uid));
        KVUdpConfig::setupCookie(QStringLiteral("session_id=%1").arg(account->sessionId));
    }
    void signOut()
    {
        KVAccountManager::sharedManager().setAccount(nullptr);
        KVUdpConfig::setupUid(0);
        KVUdpConfig::setupCookie(QString());
    }

    void setBalanceCents(qint64 cents) { ASSERT_TRUE(methods.users().setBalance(uid, cents)); }

    // Shows the controller in the window inside a navigation controller.
    platform::NavigationController *show(platform::ViewController *screen)
    {
        auto *nav = new platform::NavigationController(screen);
        window.setRootViewController(nav);
        window.makeKeyAndVisible();
        testsupport::drainEvents();
        return nav;
    }

    QList<QJsonObject> bodiesOf(const char *method)
    {
        QList<QJsonObject> out;
        for (const auto &r : server->requestLog())
            if (r.method == QLatin1String(method))
                out << r.body;
        return out;
    }
    // Every request of the channel has had its reply.
    bool settled(const char *method, int count)
    {
        return bodiesOf(method).size() == count && KVUdpNetwork::shared().pendingCount() == 0;
    }

    platform::ViewController *presented() const
    {
        auto *root = window.rootViewController();
        return root ? root->presentedViewController() : nullptr;
    }
    platform::AlertController *alert() const { return qobject_cast<platform::AlertController *>(presented()); }
    platform::PopupAlertController *popup() const { return qobject_cast<platform::PopupAlertController *>(presented()); }

    // The texts of the overlay on a view (none: empty).
    static QString hudText(QWidget *view)
    {
        platform::ProgressHUD *hud = platform::ProgressHUD::HUDForView(view);
        if (!hud || !hud->isVisible())
            return {};
        return (hud->label()->text() + QLatin1Char(' ') + hud->detailsLabel()->text()).trimmed();
    }
    static platform::Button *buttonTitled(QWidget *root, const QString &title)
    {
        if (!root)
            return nullptr;
        for (platform::Button *b : root->findChildren<platform::Button *>())
            if (b->currentTitle() == title)
                return b;
        return nullptr;
    }
    static QString labelText(QWidget *root, const char *name)
    {
        auto *label = root ? root->findChild<platform::Label *>(QLatin1String(name)) : nullptr;
        return label ? label->text() : QString();
    }

    static qint32 nextUid()
    {
        static qint32 next = 7300;
        return ++next;
    }

    const qint32 uid = nextUid();
    testsupport::TestServer server;
    lumora::ServerMethods methods{server.server()};
    KVAppChannelDelegate channels{KVUdpNetwork::shared(), KVIMClientManager::shared(), KVAppSettings::shared(),
                                  platform::NotificationCenter::defaultCenter()};
    platform::Window window;
    // Call screens opened here drive a recording client, not the conference framework.
    RecordingCallFactory callFactory;
};
