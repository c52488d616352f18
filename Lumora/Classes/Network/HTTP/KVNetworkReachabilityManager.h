#pragma once

#include <QPointer>
#include <QString>

#include <atomic>

#include "KVNetworkReachabilityMonitor.h"

// Posted on the main thread at each change of the network; the object is the new status.
extern const QString KVNetworkingReachabilityDidChangeNotification;

// Follows reachability from launch and keeps the current status: 0 not reachable, 1 Wi-Fi,
// 2 cellular 2G, 3 cellular 3G, 4 cellular 4G or of unknown generation.
class KVNetworkReachabilityManager {
public:
    // The app's manager on the shared monitor, created and started on first call.
    static KVNetworkReachabilityManager &sharedNetManager();
    static qint64 currentNetworkStatus();
    static bool isReachable();

    // A manager on a monitor of the caller's (the shared one uses the shared monitor).
    explicit KVNetworkReachabilityManager(KVNetworkReachabilityMonitor *monitor);
    ~KVNetworkReachabilityManager();
    KVNetworkReachabilityManager(const KVNetworkReachabilityManager &) = delete;
    KVNetworkReachabilityManager &operator=(const KVNetworkReachabilityManager &) = delete;

    qint64 networkStatus() const { return m_networkStatus.load(); }

private:
    void setupNetworkReachability();
    void monitorReported(int status);

    QPointer<KVNetworkReachabilityMonitor> m_monitor;
    std::atomic<qint64> m_networkStatus{0};
};
