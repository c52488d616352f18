// The web engine is a module of its own: a program maps it only once a web page screen opens.
#include "KVApp.h"
#include "ChildProcess.h"
#include "KVWebViewController.h"
#include "TestSupport.h"

#include <platform/ui/NavigationController.h>
#include <platform/ui/Window.h>
#include <platform/web/WebView.h>

#include <ProcessMemory.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>

namespace {

bool engineMapped() { return testsupport::libraryMapped("libQt6WebEngineCore"); }

} // namespace

// Runs in a fresh process started by the test below, so that no other test has loaded the
// engine before it.
TEST(WebEngineModuleChild, DISABLED_MapsTheEngineOnlyForAPage)
{
    // This binary links all of the app's code, the web page screen included.
    EXPECT_FALSE(engineMapped()) << "at start";
    auto *window = new platform::Window;
    auto *root = new platform::ViewController;
    auto *nav = new platform::NavigationController(root);
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    auto *plain = new platform::ViewController;
    nav->pushViewController(plain, false);
    testsupport::drainEvents();
    EXPECT_FALSE(engineMapped()) << "with screens up";
    EXPECT_FALSE(platform::WebView::isEngineLoaded());

    auto *web = new KVWebViewController(KVApp::shared().screenLinks());
    web->setUrl(QStringLiteral("about:blank"));
    nav->pushViewController(web, false);
    web->loadViewIfNeeded();
    EXPECT_TRUE(platform::WebView::isEngineLoaded()) << qPrintable(platform::WebView::engineError());
    EXPECT_TRUE(engineMapped()) << "once a page screen opened";
    delete window;
    testsupport::drainEvents();
}

TEST(WebEngineModule, StaysOffTheStartPath)
{
    EXPECT_TRUE(testsupport::runOwnTestInFreshProcess(QStringLiteral("WebEngineModuleChild.*")));
}

namespace {
QStringList g_engineMessages;
QtMessageHandler g_forward = nullptr;
void recordMessage(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    g_engineMessages << QString::fromLatin1(context.category ? context.category : "") + QLatin1Char(':') + text;
    if (g_forward)
        g_forward(type, context, text);
}
} // namespace

TEST(WebEngineModule, TheEnginesSetUpReportStaysOutOfTheTerminal)
{
    // Each test runs in a process of its own: the engine starts here, with this log installed
    // first. Its set-up report (graphics context, start parameters) and its remarks about the
    // machine are for whoever asks for them (LUMORA_WEB_ENGINE_LOG=1), not for every start.
    ASSERT_FALSE(platform::WebView::isEngineLoaded());
    g_forward = qInstallMessageHandler(recordMessage);
    auto *window = new platform::Window;
    window->setRootViewController(new platform::ViewController);
    window->makeKeyAndVisible();
    auto *page = new platform::WebView(window->rootViewController()->view());
    ASSERT_TRUE(page->hasEngine()) << qPrintable(platform::WebView::engineError());
    bool ended = false;
    QObject::connect(page, &platform::WebView::loadingChanged, page, [&ended](bool loading) { ended = ended || !loading; });
    page->loadRequest(platform::URLRequest(QUrl(QStringLiteral("about:blank"))));
    // The engine's first page starts its processes: slow under a sanitizer on busy cores.
    EXPECT_TRUE(testsupport::waitUntil([&] { return ended; }, 120000));
    testsupport::drainEvents();
    delete window;
    testsupport::drainEvents();
    qInstallMessageHandler(g_forward);
    for (const QString &message : g_engineMessages) {
        EXPECT_FALSE(message.startsWith(QLatin1String("qt.webengine"))) << qPrintable(message);
        for (const char *remark : {"Sandboxing disabled", "GL Type", "Init Parameters", "No suitable graphics backend",
                                   "WebEngineContext used before"})
            EXPECT_FALSE(message.contains(QLatin1String(remark))) << qPrintable(message);
    }
}
