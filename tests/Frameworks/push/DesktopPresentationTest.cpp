// How a notification shows on the desktop: the banner in the window (its time on the platform
// clock, a drag up, a tap, a second one), the desktop's notification service on a private
// session bus (shown, clicked, absent), and the badge in the title and the launcher.
#include <DesktopNotifications.h>
#include <IconBadgeDisplay.h>
#include <NotificationBanner.h>

#include <FakeNotificationService.h>
#include <PrivateSessionBus.h>
#include <ShownNotifications.h>
#include <TestSupport.h>

#include <LocalPushEngine.h>

#include <platform/Application.h>
#include <platform/ScreenSaverInhibitor.h>
#include <platform/ui/Window.h>

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QSet>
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
    // The cast is there because the lookup takes a non-const window while this helper is const.
    // Tests ask through it instead of keeping a pointer, so a banner that has gone reads as null.
    NotificationBanner *current() const { return NotificationBanner::current(const_cast<platform::Window *>(&window)); }
    // The clock moved on and what it made due has run.
    void advance(double seconds)
    {
        clock.advance(seconds);
        testsupport::drainEvents();
    }
    // Declared before the window, so it is in place when the window is built and is still there
    // when the window is destroyed.
    testsupport::ManualClock clock;
    platform::Window window;
    int tapped = 0;
};

// Receives the launcher's count signals on the test's connection.
class LauncherListener : public QObject, protected QDBusContext {
    Q_OBJECT
public:
    // Filled in step with apps and senders: the same index in the three lists belongs to one
    // signal.
    QList<QVariantMap> updates;
    QStringList apps;
    QStringList senders;
public slots:
    void update(const QString &app, const QVariantMap &properties)
    {
        apps << app;
        updates << properties;
        // message() is valid just while a slot runs on behalf of D-Bus, which is why the sender's
        // name is copied out here.
        senders << message().service();
    }
};

// org.freedesktop.ScreenSaver as a desktop offers it, writing down each call with its caller.
class ScreenSaverService final : public QDBusVirtualObject {
public:
    struct Call {
        // A release is written down in the same list as an inhibit, so the list keeps the order of
        // both, and the member tells them apart.
        QString member;
        quint32 cookie = 0;
        QString sender;
    };
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        // False tells QtDBus that the call was not handled, and it then answers the caller with an
        // error itself.
        if (message.interface() != QLatin1String(platform::ScreenSaverInhibitor::kService))
            return false;
        if (message.member() == QLatin1String("Inhibit")) {
            // Taken from the length of the log, which grows with releases too, so no cookie comes
            // twice: inhibit, release, inhibit gives 100, then 102.
            const quint32 cookie = quint32(calls.size()) + 100;
            calls.append({message.member(), cookie, message.service()});
            held.insert(cookie);
            connection.send(message.createReply(QVariant::fromValue(cookie)));
            return true;
        }
        // The check for arguments keeps at(0) in range; a release without a cookie falls through
        // to the unhandled return.
        if (message.member() == QLatin1String("UnInhibit") && !message.arguments().isEmpty()) {
            const quint32 cookie = message.arguments().at(0).toUInt();
            calls.append({message.member(), cookie, message.service()});
            // Removing a cookie that is not held changes nothing, yet the call has been logged and
            // still gets its reply.
            held.remove(cookie);
            connection.send(message.createReply());
            return true;
        }
        return false;
    }
    QString introspect(const QString &) const override { return {}; }
    QList<Call> calls;
    // Cookies handed out and not yet given back. Empty means that every inhibit taken so far was
    // released.
    QSet<quint32> held;
};

// The service stays the caller's and must outlive its registration. False if either step fails,
// and the name is not claimed when the object could not be registered.
bool offerScreenSaver(testsupport::PrivateSessionBus &bus, ScreenSaverService *service)
{
    QDBusConnection c = bus.serviceConnection();
    // The object goes first and the name second: a client that sees the name on the bus then finds
    // the object behind it.
    return c.registerVirtualObject(QString::fromLatin1(platform::ScreenSaverInhibitor::kPath), service)
        && c.registerService(QString::fromLatin1(platform::ScreenSaverInhibitor::kService));
}

} // namespace

// With T the display time, the second banner comes at T-1. The look at 2T-1.5 is past the first
// one's end at T but before the second's at 2T-1; the last look, at 2T-0.5, is past both.
TEST_F(BannerTest, ItStaysItsTimeOnTheClockAndASecondOneReplacesItAndStartsTheTimeAgain)
{
    NotificationBanner *first = NotificationBanner::show(&window, "客服", "first", [&] { ++tapped; });
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->frame(), NotificationBanner::restingFrame(&window));
    EXPECT_EQ(first->title(), QStringLiteral("客服"));

    advance(NotificationBanner::kDisplaySeconds - 1);
    // Adds 10 where the first handler adds 1, so the count would tell which of them ran. Neither
    // may, since nobody taps.
    NotificationBanner *second = NotificationBanner::show(&window, "通知", "second", [&] { tapped += 10; });
    EXPECT_EQ(second, first) << "one banner at a time";
    EXPECT_EQ(second->body(), QStringLiteral("second"));
    advance(NotificationBanner::kDisplaySeconds - 0.5);
    EXPECT_EQ(current(), second) << "the second one's time started at its arrival";
    advance(1);
    EXPECT_EQ(current(), nullptr);
    EXPECT_EQ(tapped, 0);
}

TEST_F(BannerTest, ATextLongerThanTwoLinesEndsTheSecondWithAnEllipsis)
{
    const QString ellipsis(QChar(0x2026));
    struct Case {
        const char *name;
        QString body;
        int lines;
        bool cut;
    };
    const QString longText = QStringLiteral("您好，您的问题我们已经收到，客服人员会尽快为您处理，请耐心等待。"
                                            "如有其他问题，请随时联系我们，我们将竭诚为您服务，祝您生活愉快！");
    // The clock stands still during the loop, so no banner times out between cases and each text
    // replaces the one before it.
    for (const Case &c : {Case{"short", QStringLiteral("您好"), 1, false},
                          Case{"long", longText, 2, true},
                          Case{"long, English", QStringLiteral("Your question has reached us and an agent will answer it soon. "
                                                               "Please wait a moment; we will be glad to help with anything else."),
                               2, true}}) {
        SCOPED_TRACE(c.name);
        NotificationBanner *banner = NotificationBanner::show(&window, "客服", c.body, {});
        const QStringList lines = banner->bodyLines();
        // Stops the test on a mismatch, because last() below needs a list that is not empty.
        ASSERT_EQ(lines.size(), c.lines) << qPrintable(lines.join('|'));
        // Compared with the flag, so it holds both ways: a cut text must end in the ellipsis and a
        // short one must not.
        EXPECT_EQ(lines.last().endsWith(ellipsis), c.cut) << qPrintable(lines.last());
        EXPECT_EQ(banner->body(), c.body) << "the text itself is whole";
    }
}

// The tap comes first and leaves the count at 1. The banners dragged afterwards carry the same
// handler, so a drag taken for a tap would show in the final count.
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
        // A dismissed banner may be deleted while events drain. The guarded pointer then turns
        // null instead of dangling, and it is used after the drag just where the banner must still
        // stand.
        QPointer<NotificationBanner> shown = NotificationBanner::show(&window, "t", "b", [&] { ++tapped; });
        const QPointF centre = shown->rect().center();
        testsupport::drag(shown, centre, centre + QPointF(0, c.dy), 8, &clock);
        testsupport::drainEvents();
        // Must stop the test on a mismatch: the branch below dereferences the banner, which is
        // there just if it was not sent away.
        ASSERT_EQ(current() == nullptr, c.gone);
        if (!c.gone) {
            EXPECT_EQ(shown->frame(), NotificationBanner::restingFrame(&window)) << "back in place";
            // Still going by itself once its time is up.
            advance(NotificationBanner::kDisplaySeconds + 1);
            // Besides proving that the timer survived the drag, this leaves the window empty, so
            // the next case starts with a new banner.
            EXPECT_EQ(current(), nullptr);
        }
    }
    EXPECT_EQ(tapped, 1) << "a drag is no tap";
}

TEST(DesktopNotifications, ShownThroughTheServiceAndAClickRunsTheHandlerOfThatNotificationOnly)
{
    testsupport::PrivateSessionBus bus;
    ASSERT_TRUE(bus.isRunning()) << qPrintable(bus.problem());
    // Registered before the first show, so that both notifications find a service to answer them.
    FakeNotificationService service;
    ASSERT_TRUE(bus.registerService(FakeNotificationService::kService, FakeNotificationService::kPath, &service))
        << qPrintable(bus.problem());
    DesktopNotifications desktop;
    QStringList clicked;
    desktop.show("客服", "您好", [&] { clicked << "first"; });
    desktop.show("通知", "充值成功", [&] { clicked << "second"; });
    // The service's reply carries the id that later signals name, so clicks are sent after both
    // replies are in.
    ASSERT_TRUE(waitUntil([&] { return desktop.answeredCount() == 2; }));
    ASSERT_EQ(service.shown.size(), 2);
    EXPECT_EQ(service.shown[0].summary, QStringLiteral("客服"));
    EXPECT_EQ(service.shown[0].body, QStringLiteral("您好"));
    // By the desktop notification convention, "default" is the action invoked by a click on the
    // notification itself.
    EXPECT_TRUE(service.shown[0].actions.contains("default"));
    EXPECT_EQ(service.shown[0].hints.value("desktop-entry").toString(), QStringLiteral("lumora"));
    EXPECT_TRUE(desktop.lastReachedService());

    // Ids follow the order of showing here: 1 is the first notification and 2 the second. The
    // later one is clicked first, so a handler picked by position instead of id would show.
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
    // One entry in spite of four clicks sent: 99 was never shown, 1 was closed before its click,
    // and 2 was clicked a second time.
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
        // Built in just one of the two cases, and taken down at the end of the round so that the
        // next case cannot meet it.
        std::optional<testsupport::PrivateSessionBus> bus;
        // Read before either branch touches the environment, so the round without a bus can put
        // back what it removed.
        const QByteArray before = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        if (c.bus) {
            bus.emplace();
            ASSERT_TRUE(bus->isRunning()) << qPrintable(bus->problem());
        } else {
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        }
        bool clicked = false;
        desktop.show("t", "b", [&] { clicked = true; });
        if (c.bus) {
            // Just the case with a bus has a reply to wait for. Without one the checks follow
            // show() directly, so the failure must already be known when it returns.
            ASSERT_TRUE(waitUntil([&] { return desktop.answeredCount() == 1; })) << "the error comes back, not a hang";
        }
        EXPECT_FALSE(desktop.lastReachedService());
        EXPECT_EQ(desktop.pendingCount(), 0);
        EXPECT_FALSE(clicked);
        // Comes before the bus goes, while the connection's other end still exists.
        desktop.reset();
        bus.reset();
        if (!c.bus && !before.isEmpty())
            qputenv("DBUS_SESSION_BUS_ADDRESS", before);
    }
}

TEST(IconBadgeDisplay, TheBadgeShowsInTheWindowTitleAndAsTheLaunchersCountSentOncePerNumber)
{
    testsupport::PrivateSessionBus bus;
    ASSERT_TRUE(bus.isRunning()) << qPrintable(bus.problem());
    LauncherListener launcher;
    // The empty service and path match any sender and any object, so the signal is caught wherever
    // it is sent from. The slot is found by its signature string, which must match the declaration
    // of update().
    ASSERT_TRUE(bus.serviceConnection().connect(QString(), QString(), "com.canonical.Unity.LauncherEntry", "Update",
                                                &launcher, SLOT(update(QString, QVariantMap))));
    platform::Window window;
    // The window whose title takes the badge.
    platform::Window::setAppDelegateWindow(&window);
    LocalPushEngine::shared().iconBadgeDisplay().install();

    struct Case {
        qint64 badge;
        const char *title;
    };
    // The same number again (3 after 3, -2 after 0) sends nothing to the launcher.
    const Case cases[] = {{3, "Lumora (3)"}, {3, "Lumora (3)"}, {120, "Lumora (120)"}, {0, "Lumora"}, {-2, "Lumora"}, {5, "Lumora (5)"}};
    // Six settings make four updates: 3, 120, 0 and 5. The title is checked after each one,
    // whether or not the launcher was told.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.badge);
        platform::Application::shared().setApplicationIconBadgeNumber(c.badge);
        testsupport::drainEvents();
        EXPECT_EQ(window.windowTitle(), QString::fromUtf8(c.title));
    }
    // Signals from one sender arrive in order: once the last count is in, all before it are.
    ASSERT_TRUE(waitUntil([&] { return !launcher.updates.isEmpty() && launcher.updates.last().value("count").toLongLong() == 5; }));
    QList<qint64> counts;
    for (const QVariantMap &update : launcher.updates) {
        counts << update.value("count").toLongLong();
        // Zero is sent as a count too, with its visibility off; otherwise the launcher would keep
        // showing 120.
        EXPECT_EQ(update.value("count-visible").toBool(), update.value("count").toLongLong() > 0);
    }
    EXPECT_EQ(counts, (QList<qint64>{3, 120, 0, 5}));
    EXPECT_EQ(launcher.apps.last(), QStringLiteral("application://lumora.desktop"));
    EXPECT_EQ(LocalPushEngine::shared().iconBadgeDisplay().launcherUpdates(), 4);
    // The window is local to this test, so the shared pointer is cleared before the window is
    // destroyed.
    platform::Window::setAppDelegateWindow(nullptr);
}

TEST(DesktopNotifications, TheEngineCountsANotificationShownOnTheDesktopOnlyOnceTheServiceTookIt)
{
    struct Case {
        const char *name;
        bool service;
        Shown shown;
    };
    platform::Application::shared().enterBackground(); // not in front: the desktop shows it
    for (const Case c : {Case{"the service takes it", true, Shown::OnDesktop},
                         Case{"no service on the bus", false, Shown::Nowhere}}) {
        SCOPED_TRACE(c.name);
        LocalPushEngine &engine = LocalPushEngine::shared();
        engine.reset();
        engine.configure("device", true);
        DesktopNotificationPresenter desktop;
        // Ignores the circumstances and hands out the desktop presenter each time. The presenter
        // is declared first because this function holds a reference to it.
        testsupport::ShownNotifications presentations([&](const PresentationCircumstances &) -> NotificationPresenter & { return desktop; });
        testsupport::PrivateSessionBus bus;
        ASSERT_TRUE(bus.isRunning()) << qPrintable(bus.problem());
        // Built in both cases but put on the bus in one, so the cases differ in nothing but
        // whether somebody answers.
        FakeNotificationService service;
        if (c.service) {
            ASSERT_TRUE(bus.registerService(FakeNotificationService::kService, FakeNotificationService::kPath, &service));
        }
        Notification n;
        n.identifier = "n";
        n.title = "客服";
        n.body = "您好";
        engine.deliver(n);
        ASSERT_EQ(presentations.size(), 1);
        // The event loop has not turned since deliver(), so no reply can have been handled. The
        // entry is changed later, when the answer comes.
        EXPECT_EQ(presentations.at(0).shown, Shown::Nowhere) << "not before the service's answer";
        ASSERT_TRUE(waitUntil([&] { return desktop.desktopNotifications().answeredCount() == 1; }));
        EXPECT_EQ(presentations.at(0).shown, c.shown);
        // 7 is alert, sound and badge together. The options are the same whether or not the
        // notification could be shown.
        EXPECT_EQ(presentations.at(0).options, 7u);
        engine.reset();
    }
}

TEST(SessionBusLink, NotificationsTheLaunchersCountAndTheScreenSaverShareOneLinkAndTheInhibitGoesBackWhereItWasTaken)
{
    testsupport::PrivateSessionBus first;
    ASSERT_TRUE(first.isRunning()) << qPrintable(first.problem());
    FakeNotificationService notifications;
    ASSERT_TRUE(first.registerService(FakeNotificationService::kService, FakeNotificationService::kPath, &notifications));
    ScreenSaverService screenSaver;
    ASSERT_TRUE(offerScreenSaver(first, &screenSaver));
    LauncherListener launcher;
    ASSERT_TRUE(first.serviceConnection().connect(QString(), QString(), "com.canonical.Unity.LauncherEntry", "Update",
                                                  &launcher, SLOT(update(QString, QVariantMap))));

    LocalPushEngine &engine = LocalPushEngine::shared();
    engine.iconBadgeDisplay().install();
    DesktopNotifications desktop;
    platform::ScreenSaverInhibitor &inhibitor = platform::ScreenSaverInhibitor::shared();
    inhibitor.start(); // as the app starts it: the session bus
    desktop.show("t", "b", {});
    // Has to differ from the number set last, because a repeated number sends the launcher nothing
    // and the wait below would run out.
    platform::Application::shared().setApplicationIconBadgeNumber(4);
    platform::Application::shared().setIdleTimerDisabled(true);
    // The three go out independently and may arrive in any order, so the wait is for all of them
    // together.
    ASSERT_TRUE(waitUntil([&] {
        return notifications.shown.size() == 1 && launcher.senders.size() == 1 && inhibitor.isInhibiting();
    }));
    ASSERT_EQ(screenSaver.calls.size(), 1);
    // The bus gives every connection a unique name of the form ":1.7". Equal sender names
    // therefore mean one connection, not just one process.
    const QString link = screenSaver.calls[0].sender;
    EXPECT_FALSE(link.isEmpty());
    EXPECT_EQ(notifications.shown[0].sender, link);
    EXPECT_EQ(launcher.senders[0], link);

    {
        // The desktop's bus changes: the process's link follows it, and the inhibit is given
        // back on the connection that took it.
        testsupport::PrivateSessionBus second;
        ASSERT_TRUE(second.isRunning()) << qPrintable(second.problem());
        FakeNotificationService later;
        ASSERT_TRUE(second.registerService(FakeNotificationService::kService, FakeNotificationService::kPath, &later));
        desktop.show("t2", "b2", {});
        ASSERT_TRUE(waitUntil([&] { return later.shown.size() == 1; }));
        // Still 1: the new notification went to the second bus alone.
        EXPECT_EQ(notifications.shown.size(), 1);
        platform::Application::shared().setIdleTimerDisabled(false);
        // Watches the service on the first bus. A release sent over the second would never reach
        // it, and the cookie would stay held.
        ASSERT_TRUE(waitUntil([&] { return screenSaver.held.isEmpty(); }));
        ASSERT_EQ(screenSaver.calls.size(), 2);
        EXPECT_EQ(screenSaver.calls[1].member, QStringLiteral("UnInhibit"));
        // A cookie means something just to the service that gave it out, so the release must bring
        // back the very same one.
        EXPECT_EQ(screenSaver.calls[1].cookie, screenSaver.calls[0].cookie);
        EXPECT_EQ(screenSaver.calls[1].sender, link);
    }
    // The inhibitor is shared by the whole process, so it is stopped here while the first bus is
    // still running.
    inhibitor.stop();
}

#include "DesktopPresentationTest.moc"
