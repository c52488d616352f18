// The web engine is a module of its own: a program maps it only once a web page screen opens.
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

    auto *web = new KVWebViewController;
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
