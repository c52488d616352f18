// How a notification shows on the desktop: the banner in the window (its time on the platform
// clock, a drag up, a tap, a second one), the desktop's notification service on a private
// session bus (shown, clicked, absent), and the badge in the title and the launcher.
#include <DesktopNotifications.h>
#include <IconBadgeDisplay.h>
#include <NotificationBanner.h>

#include <FakeNotificationService.h>
#include <PrivateSessionBus.h>
#include <TestSupport.h>

#include <platform/Application.h>
#include <platform/ui/Window.h>

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QPointer>
#include <QVariantMap>

using namespace push;
using testsupport::FakeNotificationService;
using testsupport::waitUntil;

namespace {

class BannerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.makeKeyAndVisible();
        testsupport::drainEvents();
    }
    NotificationBanner *current() const { return NotificationBanner::current(const_cast<platform::Window *>(&window)); }
    // The clock moved on and what it made due has run.
    void advance(double seconds)
    {
        clock.advance(seconds);
        testsupport::drainEvents();
    }
    testsupport::ManualClock clock;
    platform::Window window;
    int tapped = 0;
};

// Receives the launcher's count signals on the test's connection.
class LauncherListener : public QObject {
    Q_OBJECT
public:
    QList<QVariantMap> updates;
    QStringList apps;
public slots:
    void update(const QString &app, const QVariantMap &properties)
    {
        apps << app;
        updates << properties;
    }
};

} // namespace

TEST_F(BannerTest, ItStaysItsTimeOnTheClockAndASecondOneReplacesItAndStartsTheTimeAgain)
{
    NotificationBanner *first = NotificationBanner::show(&window, "客服", "first", [&] { ++tapped; });
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->frame(), NotificationBanner::restingFrame(&window));
    EXPECT_EQ(first->title(), QStringLiteral("客服"));

    advance(NotificationBanner::kDisplaySeconds - 1);
    NotificationBanner *second = NotificationBanner::show(&window, "通知", "second", [&] { tapped += 10; });
    EXPECT_EQ(second, first) << "one banner at a time";
    EXPECT_EQ(second->body(), QStringLiteral("second"));
    advance(NotificationBanner::kDisplaySeconds - 0.5);
    EXPECT_EQ(current(), second) << "the second one's time started at its arrival";
    advance(1);
    EXPECT_EQ(current(), nullptr);
    EXPECT_EQ(tapped, 0);
}

TEST_F(BannerTest, ATapRunsItsHandlerOnceAndADragUpSendsItAwayWhileASmallDragDoesNot)
{
    NotificationBanner *banner = NotificationBanner::show(&window, "t", "b", [&] { ++tapped; });
    testsupport::tap(banner);
    EXPECT_EQ(tapped, 1);
    EXPECT_EQ(current(), nullptr);

    struct Case {
        double dy;
        bool gone;
    };
    // Past the tap's slop (10 points) each drag is a drag.
    for (const Case c : {Case{-16, false}, Case{16, false}, Case{-(NotificationBanner::kDismissDrag + 6), true}}) {
        SCOPED_TRACE(c.dy);
        QPointer<NotificationBanner> shown = NotificationBanner::show(&window, "t", "b", [&] { ++tapped; });
        const QPointF centre = shown->rect().center();
        testsupport::drag(shown, centre, centre + QPointF(0, c.dy), 8, &clock);
        testsupport::drainEvents();
        ASSERT_EQ(current() == nullptr, c.gone);
        if (!c.gone) {
            EXPECT_EQ(shown->frame(), NotificationBanner::restingFrame(&window)) << "back in place";
            // Still going by itself once its time is up.
            advance(NotificationBanner::kDisplaySeconds + 1);
            EXPECT_EQ(current(), nullptr);
        }
    }
    EXPECT_EQ(tapped, 1) << "a drag is no tap";
}

TEST(DesktopNotifications, ShownThroughTheServiceAndAClickRunsTheHandlerOfThatNotificationOnly)
{
    testsupport::PrivateSessionBus bus;
    ASSERT_TRUE(bus.isRunning()) << qPrintable(bus.problem());
    FakeNotificationService service;
    ASSERT_TRUE(bus.registerService(FakeNotificationService::kService, FakeNotificationService::kPath, &service))
        << qPrintable(bus.problem());
    DesktopNotifications desktop;
    QStringList clicked;
    desktop.show("客服", "您好", [&] { clicked << "first"; });
    desktop.show("通知", "充值成功", [&] { clicked << "second"; });
    ASSERT_TRUE(waitUntil([&] { return desktop.answeredCount() == 2; }));
    ASSERT_EQ(service.shown.size(), 2);
    EXPECT_EQ(service.shown[0].summary, QStringLiteral("客服"));
    EXPECT_EQ(service.shown[0].body, QStringLiteral("您好"));
    EXPECT_TRUE(service.shown[0].actions.contains("default"));
    EXPECT_EQ(service.shown[0].hints.value("desktop-entry").toString(), QStringLiteral("lumora"));
    EXPECT_TRUE(desktop.lastReachedService());

    emit service.ActionInvoked(2, "default");
    emit service.ActionInvoked(99, "default"); // not ours
    ASSERT_TRUE(waitUntil([&] { return !clicked.isEmpty(); }));
    // Closed by the user: its click is forgotten.
    emit service.NotificationClosed(1, 2);
    emit service.ActionInvoked(1, "default");
    emit service.ActionInvoked(2, "default"); // already clicked
    // Signals from one sender arrive in order: once this last one is in, the ones before are.
    emit service.NotificationClosed(2, 2);
    ASSERT_TRUE(waitUntil([&] { return desktop.pendingCount() == 0; }));
    EXPECT_EQ(clicked, QStringList{"second"});
}

TEST(DesktopNotifications, WithoutABusOrAServiceNothingIsShownAndNothingFails)
{
    DesktopNotifications desktop;
    struct Case {
        const char *name;
        bool bus;
    };
    for (const Case c : {Case{"no session bus", false}, Case{"a bus without the service", true}}) {
        SCOPED_TRACE(c.name);
        desktop.reset();
        std::optional<testsupport::PrivateSessionBus> bus;
        const QByteArray before = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        if (c.bus) {
            bus.emplace();
            ASSERT_TRUE(bus->isRunning()) << qPrintable(bus->problem());
        } else {
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        }
        bool clicked = false;
        desktop.show("t", "b", [&] { clicked = true; });
        if (c.bus)
            ASSERT_TRUE(waitUntil([&] { return desktop.answeredCount() == 1; })) << "the error comes back, not a hang";
        EXPECT_FALSE(desktop.lastReachedService());
        EXPECT_EQ(desktop.pendingCount(), 0);
        EXPECT_FALSE(clicked);
        desktop.reset();
        bus.reset();
        if (!c.bus && !before.isEmpty())
            qputenv("DBUS_SESSION_BUS_ADDRESS", before);
    }
}

TEST(IconBadgeDisplay, TheBadgeShowsInTheWindowTitleAndAsTheLaunchersCount)
{
    testsupport::PrivateSessionBus bus;
    ASSERT_TRUE(bus.isRunning()) << qPrintable(bus.problem());
    LauncherListener launcher;
    ASSERT_TRUE(bus.serviceConnection().connect(QString(), QString(), "com.canonical.Unity.LauncherEntry", "Update",
                                                &launcher, SLOT(update(QString, QVariantMap))));
    platform::Window window;
    platform::Window::setAppDelegateWindow(&window);
    IconBadgeDisplay::install();

    struct Case {
        qint64 badge;
        const char *title;
        bool visible;
    };
    const Case cases[] = {{3, "Lumora (3)", true}, {120, "Lumora (120)", true}, {0, "Lumora", false}, {-2, "Lumora", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.badge);
        const qsizetype before = launcher.updates.size();
        platform::Application::shared().setApplicationIconBadgeNumber(c.badge);
        EXPECT_EQ(window.windowTitle(), QString::fromUtf8(c.title));
        ASSERT_TRUE(waitUntil([&] { return launcher.updates.size() == before + 1; }));
        EXPECT_EQ(launcher.apps.last(), QStringLiteral("application://lumora.desktop"));
        EXPECT_EQ(launcher.updates.last().value("count").toLongLong(), std::max<qint64>(0, c.badge));
        EXPECT_EQ(launcher.updates.last().value("count-visible").toBool(), c.visible);
    }
    platform::Window::setAppDelegateWindow(nullptr);
}

#include "DesktopPresentationTest.moc"
