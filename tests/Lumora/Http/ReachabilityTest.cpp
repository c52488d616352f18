// Reachability: the monitor's readings become the app's statuses, one notification per change.
#include "KVNetworkReachabilityManager.h"
#include "KVNetworkReachabilityMonitor.h"

#include <TestSupport.h>
#include <platform/DispatchQueue.h>
#include <platform/NotificationCenter.h>

#include <QNetworkInformation>

#include <gtest/gtest.h>

#include <thread>

namespace {

// A monitor fed by the test instead of Qt's backend.
class ScriptedMonitor : public KVNetworkReachabilityMonitor {
public:
    // Succeeds without starting any backend, so a status reaches the manager when a test calls
    // report() or updateNetworkInformation() itself.
    bool startMonitoring() override { return true; }
    void report(int status) { reportStatus(status); }
};

class ReachabilityTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        token = platform::NotificationCenter::defaultCenter().addObserver(
            KVNetworkingReachabilityDidChangeNotification, [this](const platform::Notification &n) {
                // The new status travels as the notification's object. allOnMain is sticky: one
                // delivery off the main thread keeps it false for the rest of the test.
                posted.append(n.object.toLongLong());
                allOnMain = allOnMain && platform::isMainThread();
            });
    }
    // The observer captures this, so it has to be gone before the fixture is destroyed, or a later
    // post would write to a dead object.
    void TearDown() override { platform::NotificationCenter::defaultCenter().removeObserver(token); }

    platform::ObserverToken token = 0;
    QList<qint64> posted;
    bool allOnMain = true;
};

} // namespace

TEST_F(ReachabilityTest, MapsEachMonitorStatusToTheAppsStatus)
{
    ScriptedMonitor monitor;
    KVNetworkReachabilityManager manager(&monitor);
    EXPECT_EQ(manager.networkStatus(), 0) << "not reachable before the first report";

    struct Case {
        int monitorStatus;
        qint64 appStatus;
    };
    // The order matters: from the initial 0 the app sees 1, 4, 2, 3, 4, 0, so each report is a
    // change and posts once. Monitor values 1 and 5 both become 4; side by side, the second would
    // post nothing and the check on posted would fail.
    const QList<Case> cases = {{2, 1}, {1, 4}, {3, 2}, {4, 3}, {5, 4}, {0, 0}};
    for (const Case &c : cases) {
        posted.clear();
        monitor.report(c.monitorStatus);
        EXPECT_EQ(manager.networkStatus(), c.appStatus) << c.monitorStatus;
        EXPECT_EQ(posted, QList<qint64>({c.appStatus})) << c.monitorStatus;
    }

    // Leaves the app status at 1 rather than 0, so an unknown report that fell back to "not
    // reachable" would show up below.
    monitor.report(2);
    posted.clear();
    for (int unknown : {-1, 6, 99}) {
        monitor.report(unknown);
        EXPECT_EQ(manager.networkStatus(), 1) << "an unknown report changes nothing";
    }
    EXPECT_TRUE(posted.isEmpty());
    EXPECT_TRUE(allOnMain);
}

TEST_F(ReachabilityTest, PostsOncePerChangeOfQtsReading)
{
    using R = platform::NetworkInformation::Reachability;
    using M = platform::NetworkInformation::TransportMedium;
    ScriptedMonitor monitor;
    KVNetworkReachabilityManager manager(&monitor);

    struct Reading {
        R reachability;
        M medium;
    };
    // Qt signals reachability and medium separately, so one change often arrives as two readings.
    const QList<Reading> readings = {
        {R::Online, M::Unknown},      {R::Online, M::WiFi},      {R::Online, M::Ethernet}, // Wi-Fi-like, once
        {R::Disconnected, M::Ethernet}, {R::Disconnected, M::Unknown},                     // gone, once
        {R::Unknown, M::Unknown},     {R::Disconnected, M::Unknown},                       // no news
        {R::Site, M::Cellular},       {R::Online, M::Cellular},                            // cellular, once
        {R::Local, M::WiFi},                                                               // back on Wi-Fi
    };
    for (const Reading &r : readings)
        monitor.updateNetworkInformation(r.reachability, r.medium);
    // Ten readings give four posts: the three Online ones give 1, the next four stay at 0, the two
    // cellular ones give 4, and the Local reading on Wi-Fi gives 1 again.
    EXPECT_EQ(posted, QList<qint64>({1, 0, 4, 1}));
    EXPECT_EQ(manager.networkStatus(), 1);
}

TEST_F(ReachabilityTest, AReportFromAnotherThreadIsPostedOnTheMainThread)
{
    ScriptedMonitor monitor;
    KVNetworkReachabilityManager manager(&monitor);
    // join() only guarantees that report() has returned. The status is already readable then, but
    // the notification may still be on its way to the main thread, hence the wait before posted is
    // read.
    std::thread([&] { monitor.report(2); }).join();
    EXPECT_EQ(manager.networkStatus(), 1);
    ASSERT_TRUE(testsupport::waitUntil([&] { return posted.size() == 1; }));
    EXPECT_EQ(posted.first(), 1);
    EXPECT_TRUE(allOnMain);
}

TEST_F(ReachabilityTest, TheSharedManagerFollowsQtsNetworkInformation)
{
    // Whatever this machine's network is, the shared manager agrees with Qt's reading of it.
    KVNetworkReachabilityManager &shared = KVNetworkReachabilityManager::sharedNetManager();
    EXPECT_EQ(&shared, &KVNetworkReachabilityManager::sharedNetManager());
    QNetworkInformation *info = QNetworkInformation::instance();
    if (!info)
        GTEST_SKIP() << "no network information backend on this machine";
    const int status = KVNetworkReachabilityMonitor::statusFor(
        platform::NetworkInformation::Reachability(int(info->reachability())),
        platform::NetworkInformation::TransportMedium(int(info->transportMedium())));
    // Translates the monitor's numbers into the app's with the same pairs as the mapping test: 1
    // becomes 4 and 2 becomes 1.
    const qint64 expected = status == 0 ? 0 : status == 1 ? 4 : status == 2 ? 1 : 0;
    EXPECT_EQ(KVNetworkReachabilityManager::currentNetworkStatus(), expected);
    EXPECT_EQ(KVNetworkReachabilityManager::isReachable(), expected != 0);
}
