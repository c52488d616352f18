// The app's life follows its window as the desktop reports it: activated, deactivated,
// minimised and restored, delivered as the window system delivers them (offscreen platform).
#include "TestSupport.h"

#include <platform/Application.h>
#include <platform/NotificationCenter.h>
#include <platform/ui/ViewController.h>
#include <platform/ui/Window.h>

#include <gtest/gtest.h>

#include <QDialog>
#include <QGuiApplication>
#include <QWindow>

using namespace platform;

namespace {

class WindowLifecycle : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const QString &name : {ApplicationDidBecomeActiveNotification, ApplicationWillResignActiveNotification,
                                    ApplicationDidEnterBackgroundNotification, ApplicationWillEnterForegroundNotification})
            NotificationCenter::defaultCenter().addObserver(name, [this](const Notification &n) { seen << n.name; }, &owner);
        window = new Window;
        window->setRootViewController(new ViewController);
        Application::shared().followWindow(window);
        window->makeKeyAndVisible();
        other = new Window;
        other->setRootViewController(new ViewController);
        other->show();
        // Another window in front at the start; whatever showing did is not what is tested.
        activate(other);
        seen.clear();
        ASSERT_EQ(Application::shared().applicationState(), Application::State::Inactive);
    }
    void TearDown() override
    {
        delete other;
        delete window;
        NotificationCenter::defaultCenter().removeObservers(&owner);
    }
    // The desktop activates a window (a click on it, the task switcher).
    static void activate(QWidget *w)
    {
        w->activateWindow();
        ASSERT_TRUE(testsupport::waitUntil([w] { return QGuiApplication::focusWindow() == w->windowHandle(); }));
        testsupport::drainEvents();
    }

    QObject owner;
    QStringList seen;
    Window *window = nullptr;
    Window *other = nullptr; // another application's window, as far as the desktop goes
};

} // namespace

TEST_F(WindowLifecycle, ActivationDeactivationAndMinimisingAreTheAppsActiveInactiveAndBackground)
{
    Application &app = Application::shared();
    activate(window);
    EXPECT_EQ(app.applicationState(), Application::State::Active);
    EXPECT_EQ(seen, QStringList{ApplicationDidBecomeActiveNotification});

    // Another window in front: inactive; back: active again.
    seen.clear();
    activate(other);
    EXPECT_EQ(app.applicationState(), Application::State::Inactive);
    activate(window);
    EXPECT_EQ(app.applicationState(), Application::State::Active);
    EXPECT_EQ(seen, (QStringList{ApplicationWillResignActiveNotification, ApplicationDidBecomeActiveNotification}));

    // Minimised: the background, after resigning active.
    seen.clear();
    window->showMinimized();
    ASSERT_TRUE(testsupport::waitUntil([&] { return app.applicationState() == Application::State::Background; }));
    testsupport::drainEvents();
    EXPECT_EQ(seen, (QStringList{ApplicationWillResignActiveNotification, ApplicationDidEnterBackgroundNotification}));

    // Restored and activated: the foreground, then active.
    seen.clear();
    window->showNormal();
    activate(window);
    EXPECT_EQ(app.applicationState(), Application::State::Active);
    EXPECT_EQ(seen, (QStringList{ApplicationWillEnterForegroundNotification, ApplicationDidBecomeActiveNotification}));

    // A window that goes away is no step of the app's life.
    seen.clear();
    delete window;
    window = nullptr;
    testsupport::drainEvents();
    EXPECT_EQ(seen, QStringList{});
}

TEST_F(WindowLifecycle, OnlyTheFollowedWindowCounts)
{
    Application &app = Application::shared();
    activate(other);
    EXPECT_EQ(app.applicationState(), Application::State::Inactive);
    other->showMinimized();
    testsupport::drainEvents();
    EXPECT_EQ(app.applicationState(), Application::State::Inactive);
    EXPECT_EQ(seen, QStringList{});
}

TEST_F(WindowLifecycle, ADialogTheAppsWindowOpensKeepsTheAppActive)
{
    // A file dialog of the app's own (the pickers' import) is the app, as a phone's picker is:
    // going to it and back sends no resign and no return (the tab bar asks for the version on
    // each return, and its prompt would close the picker).
    Application &app = Application::shared();
    activate(window);
    seen.clear();
    auto *dialog = new QDialog(window);
    dialog->open();
    activate(dialog);
    EXPECT_EQ(app.applicationState(), Application::State::Active);
    dialog->close();
    delete dialog;
    activate(window);
    EXPECT_EQ(app.applicationState(), Application::State::Active);
    EXPECT_EQ(seen, QStringList{});
}
