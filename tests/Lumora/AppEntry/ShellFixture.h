#pragma once

// The app launched by its delegate against the in-process server: the launch sequence, the
// root tab bar, the messaging channel and the request channel all real.
#include "../Pipeline/PipelineFixture.h"
#include <StoredChat.h>
#include "KVAppComposition.h"

#include "AppDelegate.h"
#include "KVAccountDBHelper.h"
#include "KVAppDefaultsKeys.h"
#include "KVControllerPushHelper.h"
#include "KVNavigationController.h"
#include "KVPayManager.h"
#include "KVTabBarController.h"

#include <CrashReporter.h>
#include <LocalPushEngine.h>
#include <RemoteNotifications.h>

#include <platform/Application.h>
#include <platform/NotificationCenter.h>
#include <platform/Keychain.h>
#include <platform/UserDefaults.h>
#include <platform/ui/AlertController.h>
#include <platform/ui/TabBar.h>
#include <platform/ui/Window.h>

#include <QJsonObject>

#include <memory>
#include <mutex>

// A server answer the tests change while the app runs (handlers run on the server's thread).
class ScriptedReply {
public:
    explicit ScriptedReply(lumora::ServerReply reply) : m_reply(std::move(reply)) {}
    void set(lumora::ServerReply reply)
    {
        std::lock_guard lock(m_mutex);
        m_reply = std::move(reply);
    }
    lumora::ServerReply get() const
    {
        std::lock_guard lock(m_mutex);
        return m_reply;
    }

private:
    mutable std::mutex m_mutex;
    lumora::ServerReply m_reply;
};

inline QJsonObject userProfile(qint32 uid, const QString &nickname = QStringLiteral("小明"))
{
    return QJsonObject{{"user_id", uid},
                       {"sex", 1},
                       {"nickname", nickname},
                       {"phone", "13800000001"},
                       {"profile_photo", "https://server/avatar.png"},
                       {"balance", "25.50"},
                       {"fee_description", "每分钟3元"},
                       {"sellerInfo",
                        QJsonObject{{"seller_id", "1"},
                                    {"service_name", "客服"},
                                    {"service_phone", "4000000000"},
                                    {"service_id", "10000"},
                                    {"service_gid", QString::number(lumora::MessageService::chatIdForVisitor(uid))}}}};
}

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetPipeline();
        crashreport::CrashReporter::shared().reset();
        push::LocalPushEngine::shared().reset();
        push::RemoteNotifications::shared().reset();
        KVPayManager::sharedPayManager().reset();
        KVLocalizedHelper::shared().changeBundle(QStringLiteral("zh-Hans"));
        ASSERT_TRUE(server.isStarted()) << qPrintable(server->error());
        ASSERT_TRUE(server.writeAppSettings(KVAppSettings::settingsPath()));
        KVAppSettings::shared().reload();
        server->registerMethod(
            "translate.User.User.getUserInfo", [this](const lumora::ServerRequest &) { return userInfo.get(); });
        server->registerMethod(
            "translate.Basic.getVersion", [this](const lumora::ServerRequest &) { return version.get(); },
            lumora::SessionRule::None);
        userInfo.set(lumora::ServerReply::ok(userProfile(uid)));
        // A later run by default: consent given, launch guide seen.
        auto &defaults = platform::UserDefaults::standard();
        defaults.setValue(KVUserDefaultsOfPrivacyGuideAgree, true);
        defaults.setValue(KVUserDefaultsOfLaunchGuideDisplayed, true);
        platform::Application::shared().setExitHandler([this](int code) { exitCodes.append(code); });
    }

    void TearDown() override
    {
        if (KVIMClientManager::shared().callbackDelegate()) {
            // The channel's report of the sign-out crosses to the main thread after the
            // framework makes it, a loaded machine's while later. It is waited for here: heard
            // by the next launch of a test that launches again, it would end that launch's
            // (never signed-in) account and bring up the sign-in screen.
            bool reported = false;
            QObject listener;
            auto &center = platform::NotificationCenter::defaultCenter();
            for (const QString &name : {KVUserDidUDPExistSuccessNotification, KVUserDidUDPExistFailNotification})
                center.addObserver(name, [&reported](const platform::Notification &) { reported = true; }, &listener);
            KVIMClientManager::shared().logout();
            // A request answered "not signed in" once the sign-out dropped the session ends the
            // account, which makes the sign-out's report quiet: then nothing is reported, and
            // nothing can reach the next launch either.
            EXPECT_TRUE(testsupport::waitUntil(
                [&] { return reported || !KVIMClientManager::shared().isSigningOut(); }))
                << "the sign-out was never reported";
            center.removeObservers(&listener);
            testsupport::waitUntil([&] { return !server->isSignedIn(uid); }, 3000);
        }
        EXPECT_TRUE(testsupport::waitUntil([] { return KVUdpNetwork::shared().pendingCount() == 0; }, 20000)); // past the request time-out
        delegate.reset();
        testsupport::drainEvents();
        for (const QString &page : registeredPages)
            KVControllerPushHelper::unregisterRouteScreen(page);
        resetPipeline();
    }

    // The delegate's launch sequence, then the platform's launched and active steps.
    void launch()
    {
        platform::Application::shared().resignActive(); // a process that has just started
        delegate = std::make_unique<AppDelegate>(KVAppComposition::screenLinks(), KVAppComposition::pushLinks());
        ASSERT_TRUE(delegate->didFinishLaunchingWithOptions());
        platform::Application::shared().finishLaunching();
        platform::Application::shared().becomeActive();
        testsupport::drainEvents();
    }

    // An account a previous run signed in: its row and keychain item, and a live session on
    // the server. Nothing of it is held in memory (as after a restart).
    QString storeSignedInAccount()
    {
        const QString session = server->createSession(uid);
        KVAccountManager::setupAccountInfo(QJsonObject{{"user_id", uid}, {"session_id", session}, {"nickname", "小明"}});
        KVAccountManager::sharedManager().setAccount(nullptr);
        KVDatabaseManager::closeUserTableDatabase();
        return session;
    }

    // Launches with a stored account and waits until the channel is signed in and the parser runs.
    bool launchSignedIn()
    {
        storeSignedInAccount();
        launch();
        return testsupport::waitUntil([&] {
            return server->isSignedIn(uid) && KVMessageParserManager::shared().parserState() == QStringLiteral("1");
        });
    }

    KVTabBarController *tabBar() const
    {
        return delegate ? qobject_cast<KVTabBarController *>(delegate->window()->rootViewController()) : nullptr;
    }
    platform::NavigationController *tab(int index) const
    {
        return qobject_cast<platform::NavigationController *>(tabBar()->viewControllers().value(index));
    }
    // The controller the tab bar presents (the top of a presented stack), or none.
    platform::ViewController *presentedTop() const { return KVControllerPushHelper::getTopPresentCtl(); }
    // The alerts on screen, bottom first.
    QList<platform::AlertController *> alerts() const
    {
        QList<platform::AlertController *> out;
        for (platform::ViewController *layer : delegate->window()->presentationLayers())
            if (auto *alert = qobject_cast<platform::AlertController *>(layer))
                out << alert;
        return out;
    }
    int requestsOf(const QString &method)
    {
        int n = 0;
        for (const auto &r : server->requestLog())
            n += r.method == method;
        return n;
    }
    int loginsOf(qint64 user)
    {
        int n = 0;
        for (const auto &l : server->loginLog())
            n += l.uid == user || QJsonDocument::fromJson(l.body).object().value("uid").toInteger() == user;
        return n;
    }
    void registerRouteScreen(const QString &page, KVControllerPushHelper::ScreenFactory factory)
    {
        registeredPages << page;
        KVControllerPushHelper::registerRouteScreen(page, std::move(factory));
    }

    static qint32 nextUid()
    {
        static qint32 next = 5200;
        return ++next;
    }

    const qint32 uid = nextUid();
    // Before the server: its handlers read them until it is gone.
    ScriptedReply userInfo{lumora::ServerReply::ok()};
    ScriptedReply version{lumora::ServerReply::ok(QJsonObject{{"is_renewal", 0}})};
    testsupport::TestServer server;
    testsupport::OwnChatDatabase serviceChat;
    lumora::MessageService service{server.server(), 10000, &serviceChat.store};
    std::unique_ptr<AppDelegate> delegate;
    QList<int> exitCodes;
    QStringList registeredPages;
};
