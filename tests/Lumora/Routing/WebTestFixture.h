#pragma once

#include "KVApp.h"
#include "KVAccountManager.h"
#include "KVAppSettings.h"
#include "KVInterfaceConfig.h"
#include "KVWebViewController.h"
#include "ServerHttp.h"
#include "ServerMethods.h"
#include "TestServer.h"
#include "TestSupport.h"
#include "WebTestCertificate.h"

#include <platform/web/WebView.h>
#include <platform/ui/NavigationController.h>
#include <platform/ui/Window.h>

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QSslCertificate>
#include <QSslKey>

#include <memory>

// A page server for the web tests: the in-process lumora-server with its HTTPS listener (the
// test certificate, pinned for the web views of this process only), the app's settings
// pointing the web pages at it, and a signed-in account.
class WebTest : public ::testing::Test {
protected:
    static constexpr qint32 kUid = 42;
    static inline const QString kSession = QStringLiteral("s3ss10n-abc");
    // A page of the engine: the first one of a process also starts the engine's own processes,
    // which under AddressSanitizer on two busy cores took over 45 s. The bound only ends a wait
    // whose event never comes; every wait returns as soon as its event is seen.
    static constexpr int kLoadBoundMs = 120000;

    // Requests that reached one path (headers with lower-case names).
    struct Recorder {
        QMutex mutex;
        QList<lumora::ServerHttp::Request> requests;
        QList<lumora::ServerHttp::Request> all()
        {
            QMutexLocker lock(&mutex);
            return requests;
        }
    };

    void SetUp() override
    {
        server = std::make_unique<testsupport::TestServer>();
        ASSERT_TRUE(server->isStarted());
        methods = std::make_unique<lumora::ServerMethods>(server->server());
        const QSslCertificate certificate(webtestcert::certificatePem(), QSsl::Pem);
        ASSERT_TRUE(server->server().http().startTls(certificate, QSslKey(webtestcert::privateKeyPem(), QSsl::Rsa, QSsl::Pem)));
        platform::WebView::setTrustedServerCertificates({webtestcert::certificatePem()});
        httpsPort = QUrl(server->server().httpsBase()).port();
        httpPort = server->server().httpPort();
        configureWeb({QStringLiteral("127.0.0.1")});
        signIn(kSession);

        window = new platform::Window;
        root = new platform::ViewController;
        nav = new platform::NavigationController(root);
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
    }

    void TearDown() override
    {
        delete window;
        testsupport::drainEvents();
        platform::WebView::setTrustedServerCertificates({});
        KVAccountManager::sharedManager().setAccount(nullptr);
        QFile::remove(KVAppSettings::settingsPath());
        KVAppSettings::shared().reload();
        KVInterfaceConfig::reset();
        methods.reset();
        server.reset();
    }

    QString https(const QString &host, const QString &path) const
    {
        return QStringLiteral("https://%1:%2%3").arg(host).arg(httpsPort).arg(path);
    }
    QString http(const QString &host, const QString &path) const
    {
        return QStringLiteral("http://%1:%2%3").arg(host).arg(httpPort).arg(path);
    }

    void configureWeb(const QStringList &sessionHosts)
    {
        QJsonObject settings = server->appSettings();
        settings.insert(QStringLiteral("web"),
                        QJsonObject{{QStringLiteral("hostUrl"), server->server().httpsBase()},
                                    {QStringLiteral("accountDeletionUrl"), https(QStringLiteral("127.0.0.1"), QStringLiteral("/account_deletion.html"))},
                                    {QStringLiteral("sessionHosts"), QJsonArray::fromStringList(sessionHosts)}});
        QFile file(KVAppSettings::settingsPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(settings).toJson());
        file.close();
        KVAppSettings::shared().reload();
        KVInterfaceConfig::reset();
    }

    static void signIn(const QString &sessionId)
    {
        auto account = std::make_shared<KVAccount>();
        account->uid = kUid;
        account->sessionId = sessionId;
        account->isLogin = 1;
        KVAccountManager::sharedManager().setAccount(account);
    }

    // Serves the HTML at the path (HTTP and HTTPS) and records every request for it.
    std::shared_ptr<Recorder> page(const QString &path, const QByteArray &html, const QByteArray &type = "text/html; charset=utf-8")
    {
        auto recorder = std::make_shared<Recorder>();
        server->server().http().setHandler(path, [recorder, html, type](const lumora::ServerHttp::Request &request) {
            {
                QMutexLocker lock(&recorder->mutex);
                recorder->requests.append(request);
            }
            lumora::ServerHttp::Answer answer;
            answer.addHeader("Content-Type", type);
            answer.addHeader("Cache-Control", "no-store");
            answer.body = html;
            return answer;
        });
        return recorder;
    }

    // Makes the screen for the address, pushes it and waits for its first load to end.
    KVWebViewController *open(const QString &url, bool waitForLoad = true)
    {
        auto *web = new KVWebViewController(KVApp::shared().screenLinks());
        web->setUrl(url);
        nav->pushViewController(web, false);
        web->loadViewIfNeeded();
        if (waitForLoad) {
            EXPECT_TRUE(waitForLoadEnd(web)) << qPrintable(url);
        }
        return web;
    }

    // Waits until the web view has started and ended a load after this call.
    static bool waitForLoadEnd(KVWebViewController *web, int boundMs = kLoadBoundMs)
    {
        auto ended = std::make_shared<bool>(false);
        QObject::connect(web->webView(), &platform::WebView::loadingChanged, web, [ended](bool loading) {
            if (!loading)
                *ended = true;
        });
        return testsupport::waitUntil([&] { return *ended; }, boundMs);
    }

    // Runs the script in the page and answers its value.
    static QVariant js(KVWebViewController *web, const QString &script)
    {
        auto done = std::make_shared<bool>(false);
        auto value = std::make_shared<QVariant>();
        web->webView()->evaluateJavaScript(script, [done, value](const QVariant &v) {
            *value = v;
            *done = true;
        });
        EXPECT_TRUE(testsupport::waitUntil([&] { return *done; }, kLoadBoundMs)) << qPrintable(script);
        return *value;
    }

    std::unique_ptr<testsupport::TestServer> server;
    std::unique_ptr<lumora::ServerMethods> methods;
    int httpsPort = 0;
    int httpPort = 0;
    platform::Window *window = nullptr;
    platform::ViewController *root = nullptr;
    platform::NavigationController *nav = nullptr;
};
