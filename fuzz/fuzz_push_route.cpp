// A tapped notification's payload as the app delegate reads it and the route helper resolves it:
// "aps" -> "kvPush" -> "pushUrl", a route dictionary as JSON text, from outside the app. Whatever
// it holds, the app must not go down, and no screen may appear that is neither a fixed route's
// nor one of the allow-list.
#include "AppDelegate.h"
#include "KVAppComposition.h"
#include "KVAccountManager.h"
#include "KVControllerPushHelper.h"
#include "KVNavigationController.h"
#include "KVWebViewController.h"

#include <platform/Paths.h>
#include <platform/ui/Animation.h>
#include <platform/ui/TabBarController.h>
#include <platform/ui/Window.h>

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

namespace {

class AllowedScreen : public platform::ViewController {};

struct App {
    QTemporaryDir home;
    platform::Window *window = nullptr;
    platform::TabBarController *tabs = nullptr;
    AppDelegate *delegate = nullptr;

    App()
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("LUMORA_KEYCHAIN", "file");
        static int argc = 1;
        static char name[] = "fuzz_push_route";
        static char *argv[] = {name, nullptr};
        new QApplication(argc, argv);
        platform::Paths::setHome(home.path());
        platform::Animation::setAnimationsEnabled(false); // pushes finish at once
        KVAccountManager::sharedManager();
        window = new platform::Window;
        tabs = new platform::TabBarController;
        tabs->setViewControllers({new KVNavigationController(new platform::ViewController),
                                  new KVNavigationController(new platform::ViewController)});
        window->setRootViewController(tabs);
        platform::Window::setAppDelegateWindow(window);
        window->makeKeyAndVisible();
        delegate = new AppDelegate(KVAppComposition::screenLinks(), KVAppComposition::pushLinks()); // not launched: only its notification handling is used
        auto account = std::make_shared<KVAccount>();
        account->uid = 7; // routes act for a signed-in user only
        KVAccountManager::sharedManager().setAccount(account);
        KVControllerPushHelper::registerRouteScreen(QStringLiteral("AllowedScreen"), [] { return new AllowedScreen; });
    }

    // Every stack back to its root and the first tab, what left a stack deleted. No event loop
    // turns here, so what an input posted (queued calls, layout and paint requests) is run now,
    // as the loop would between two taps; left queued, it would pile up over the inputs.
    void reset()
    {
        for (platform::ViewController *tab : tabs->viewControllers())
            qobject_cast<platform::NavigationController *>(tab)->popToRootViewControllerAnimated(false);
        tabs->setSelectedIndex(0);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void checkScreens() const
    {
        for (platform::ViewController *tab : tabs->viewControllers()) {
            const auto stack = qobject_cast<platform::NavigationController *>(tab)->viewControllers();
            for (qsizetype i = 1; i < stack.size(); ++i) {
                if (!qobject_cast<KVWebViewController *>(stack[i]) && !dynamic_cast<AllowedScreen *>(stack[i]))
                    __builtin_trap(); // a screen no route may create
            }
        }
        if (tabs->presentedViewController())
            __builtin_trap(); // a route never presents
    }
};

App &app()
{
    static App *instance = new App;
    return *instance;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    App &a = app();
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    // The bytes as the route text of a payload, and as a whole payload of their own.
    const QJsonObject payload{
        {QStringLiteral("aps"),
         QJsonObject{{QStringLiteral("kvPush"), QJsonObject{{QStringLiteral("pushUrl"), QString::fromUtf8(bytes)}}}}}};
    a.delegate->didEnterForegroundWithRemoteNotiWithUserInfo(payload);
    a.checkScreens();
    a.reset();
    const QJsonDocument whole = QJsonDocument::fromJson(bytes);
    if (whole.isObject()) {
        a.delegate->didEnterForegroundWithRemoteNotiWithUserInfo(whole.object());
        a.checkScreens();
        a.reset();
    }
    return 0;
}
