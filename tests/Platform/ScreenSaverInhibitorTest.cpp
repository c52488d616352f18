// The idle-timer flag keeps the desktop's screen saver off: a screen saver service of the test's
// own on a private session bus sees the inhibit and its release; without the service or a bus
// the app goes on, told once.
#include "PrivateSessionBus.h"
#include "TestSupport.h"

#include <platform/Application.h>
#include <platform/Diagnostics.h>
#include <platform/ScreenSaverInhibitor.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>

#include <gtest/gtest.h>

#include <algorithm>

using platform::Application;
using platform::ScreenSaverInhibitor;

namespace {

// org.freedesktop.ScreenSaver as a desktop offers it: Inhibit answers a cookie, UnInhibit takes
// it back. Writes down each call ("Inhibit <app> <cookie>", "UnInhibit <cookie>").
class ScreenSaverService final : public QDBusVirtualObject {
public:
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        if (message.interface() != QLatin1String(ScreenSaverInhibitor::kService))
            return false;
        const QVariantList args = message.arguments();
        if (message.member() == QLatin1String("Inhibit") && args.size() == 2) {
            const quint32 cookie = ++m_lastCookie + 100;
            calls << QStringLiteral("Inhibit %1 %2").arg(args.at(0).toString()).arg(cookie);
            reasons << args.at(1).toString();
            held.insert(cookie);
            connection.send(message.createReply(QVariant::fromValue(cookie)));
            return true;
        }
        if (message.member() == QLatin1String("UnInhibit") && args.size() == 1) {
            const quint32 cookie = args.at(0).toUInt();
            calls << QStringLiteral("UnInhibit %1").arg(cookie);
            held.remove(cookie);
            connection.send(message.createReply());
            return true;
        }
        return false;
    }
    QString introspect(const QString &) const override { return {}; }

    QStringList calls;
    QStringList reasons;
    QSet<quint32> held; // the inhibits the desktop keeps now

private:
    quint32 m_lastCookie = 0;
};

class ScreenSaver : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(bus.isRunning()) << bus.problem().toStdString();
        platform::setProblemSink([this](const QString &text) {
            if (text.contains(QLatin1String("screen saver")))
                problems << text;
        });
    }
    void TearDown() override
    {
        ScreenSaverInhibitor::shared().stop();
        platform::setProblemSink({});
        if (registered)
            bus.unregisterService(QString::fromLatin1(ScreenSaverInhibitor::kService), QString::fromLatin1(ScreenSaverInhibitor::kPath));
    }
    // The desktop's screen saver service on the private bus.
    void offerService()
    {
        QDBusConnection c = bus.serviceConnection();
        ASSERT_TRUE(c.isConnected()) << c.lastError().message().toStdString();
        ASSERT_TRUE(c.registerVirtualObject(QString::fromLatin1(ScreenSaverInhibitor::kPath), &service));
        ASSERT_TRUE(c.registerService(QString::fromLatin1(ScreenSaverInhibitor::kService)));
        registered = true;
    }
    // The flag set as a call sets it; the change reaches the inhibitor through the main queue.
    void setFlag(bool disabled) { Application::shared().setIdleTimerDisabled(disabled); }

    testsupport::PrivateSessionBus bus;
    ScreenSaverService service;
    QStringList problems;
    bool registered = false;
};

} // namespace

// A call's flag keeps the screen saver off until it is cleared; the desktop holds nothing after.
TEST_F(ScreenSaver, TheIdleTimerFlagInhibitsTheScreenSaverUntilItIsCleared)
{
    offerService();
    ScreenSaverInhibitor &inhibitor = ScreenSaverInhibitor::shared();
    inhibitor.start(); // as the app starts it: the session bus (the private one)
    setFlag(true);
    ASSERT_TRUE(testsupport::waitUntil([&] { return inhibitor.isInhibiting(); }));
    ASSERT_EQ(service.calls.size(), 1);
    EXPECT_TRUE(service.calls.at(0).startsWith(QStringLiteral("Inhibit ")));
    EXPECT_FALSE(service.reasons.at(0).isEmpty());
    EXPECT_EQ(service.held.size(), 1);
    const quint32 cookie = *service.held.begin();

    setFlag(true); // set again: still one inhibit
    setFlag(false);
    ASSERT_TRUE(testsupport::waitUntil([&] { return service.held.isEmpty(); }));
    EXPECT_EQ(service.calls.last(), QStringLiteral("UnInhibit %1").arg(cookie));
    EXPECT_EQ(service.calls.size(), 2);
    EXPECT_FALSE(inhibitor.isInhibiting());

    // The next call inhibits anew; stopping releases it.
    setFlag(true);
    ASSERT_TRUE(testsupport::waitUntil([&] { return service.held.size() == 1; }));
    inhibitor.stop();
    ASSERT_TRUE(testsupport::waitUntil([&] { return service.held.isEmpty(); }));
    EXPECT_TRUE(problems.isEmpty()) << problems.join(u'\n').toStdString();
}

// The flag's changes while an inhibit is on its way, and a flag already set when following
// starts: the desktop ends holding what the flag says.
TEST_F(ScreenSaver, TheDesktopEndsHoldingWhatTheFlagSays)
{
    offerService();
    struct Case {
        const char *name;
        bool before;          // the flag when following starts
        QList<bool> changes;  // set at once, one after the other, before any answer
        int held;
    } cases[] = {
        {"set before following starts", true, {}, 1},
        {"set and cleared before the answer", false, {true, false}, 0},
        {"cleared and set again before the answer", true, {false, true}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        service.calls.clear();
        setFlag(c.before);
        ScreenSaverInhibitor &inhibitor = ScreenSaverInhibitor::shared();
        inhibitor.start(bus.address());
        for (bool change : c.changes)
            setFlag(change);
        // Settled: as many releases as inhibits past the one held, and nothing on its way.
        ASSERT_TRUE(testsupport::waitUntil([&] {
            return !inhibitor.isAsking() && service.held.size() == c.held && inhibitor.isInhibiting() == (c.held == 1);
        }));
        const auto count = [&](QLatin1String member) {
            return int(std::count_if(service.calls.cbegin(), service.calls.cend(),
                                     [&](const QString &call) { return call.startsWith(member); }));
        };
        const int inhibits = count(QLatin1String("Inhibit "));
        const int releases = count(QLatin1String("UnInhibit "));
        EXPECT_EQ(inhibits - releases, c.held) << service.calls.join(u", ").toStdString();
        inhibitor.stop();
        ASSERT_TRUE(testsupport::waitUntil([&] { return service.held.isEmpty(); }));
        setFlag(false);
    }
}

// No screen saver service, or no bus at all: the screen saver is said unavailable once, nothing
// is held, and the flag's later changes ask no more of the bus than they can.
TEST_F(ScreenSaver, WithoutTheServiceOrABusTheAppGoesOnToldOnce)
{
    struct Case {
        const char *name;
        QString address;
    } cases[] = {
        {"a bus without the service", bus.address()},
        {"no bus", QStringLiteral("unix:path=/nonexistent/lumora-no-bus")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        problems.clear();
        ScreenSaverInhibitor &inhibitor = ScreenSaverInhibitor::shared();
        inhibitor.start(c.address);
        setFlag(true);
        ASSERT_TRUE(testsupport::waitUntil([&] { return !inhibitor.unavailableReason().isEmpty(); }));
        setFlag(false);
        setFlag(true); // the flag reaches the inhibitor at once on the main thread: asked again
        ASSERT_TRUE(testsupport::waitUntil([&] { return !inhibitor.isAsking(); }));
        EXPECT_FALSE(inhibitor.isInhibiting());
        EXPECT_EQ(problems.size(), 1) << problems.join(u'\n').toStdString();
        EXPECT_TRUE(service.calls.isEmpty());
        inhibitor.stop();
        setFlag(false);
    }
}
