/*
 * Translates the monitor's status codes into the app's own numbering and keeps the latest in an
 * atomic. Construction installs a callback on the monitor and then starts it; monitorReported maps
 * each code, stores it and posts the change. Until a first report arrives the status is 0, so
 * isReachable answers false.
 */
#include "KVNetworkReachabilityManager.h"

#include "KVLog.h"
#include "KVNetworkReachabilityMonitor.h"

#include <platform/NotificationCenter.h>


const QString KVNetworkingReachabilityDidChangeNotification = QStringLiteral("KVNetworkingReachabilityDidChangeNotification");

qint64 KVNetworkReachabilityManager::currentNetworkStatus() { return sharedNetManager().networkStatus(); }

bool KVNetworkReachabilityManager::isReachable() { return currentNetworkStatus() != 0; }

KVNetworkReachabilityManager::KVNetworkReachabilityManager(KVNetworkReachabilityMonitor *monitor) : m_monitor(monitor)
{
    setupNetworkReachability();
}

KVNetworkReachabilityManager::~KVNetworkReachabilityManager()
{
    // The callback captures this, so a monitor that outlives the manager must let go of it.
    if (m_monitor)
        m_monitor->setReachabilityStatusChangeBlock({});
}

void KVNetworkReachabilityManager::setupNetworkReachability()
{
    if (!m_monitor)
        return;
    // Set before the start, which may already report the current status.
    m_monitor->setReachabilityStatusChangeBlock([this](int status) { monitorReported(status); });
    m_monitor->startMonitoring();
}

void KVNetworkReachabilityManager::monitorReported(int status)
{
    qint64 value = 0;
    switch (status) {
    case 0:
        KVLogInfo(QStringLiteral("网络不通.."));
        value = 0;
        break;
    case 1:
        KVLogInfo(QStringLiteral("网络通过流量连接.."));
        // The two numberings differ: cellular of unknown generation comes in as 1 and is kept as
        // 4, like 4G.
        value = 4;
        break;
    case 2:
        KVLogInfo(QStringLiteral("网络通过WIFI连接.."));
        value = 1;
        break;
    case 3:
        KVLogInfo(QStringLiteral("网络通过流量2G连接.."));
        value = 2;
        break;
    case 4:
        KVLogInfo(QStringLiteral("网络通过流量3G连接.."));
        value = 3;
        break;
    case 5:
        KVLogInfo(QStringLiteral("网络通过流量4G连接.."));
        value = 4;
        break;
    default:
        // Unknown (-1) keeps the last status and posts nothing.
        return;
    }
    // Stored before posting, so observers that query the manager don't read the old status.
    m_networkStatus.store(value);
    platform::NotificationCenter::defaultCenter().postOnMain(KVNetworkingReachabilityDidChangeNotification, value);
}
