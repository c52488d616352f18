#pragma once

#include <QObject>
#include <platform/net/NetworkInformation.h>

#include <functional>

// Follows the network through the platform's network information (Qt's, in the platform's
// network module, loaded when monitoring starts) and reports each change of status,
// once. Statuses: 0 not reachable, 1 reachable over cellular data, 2 reachable over Wi-Fi
// (any link that is not cellular), 3 to 5 cellular 2G to 4G (Qt does not tell generations
// apart, so these are never reported here), -1 unknown.
class KVNetworkReachabilityMonitor : public QObject {
    Q_OBJECT
public:
    enum Status {
        StatusUnknown = -1,
        StatusNotReachable = 0,
        StatusReachableViaWWAN = 1,
        StatusReachableViaWiFi = 2,
        StatusReachableVia2G = 3,
        StatusReachableVia3G = 4,
        StatusReachableVia4G = 5,
    };

    explicit KVNetworkReachabilityMonitor(QObject *parent = nullptr);
    // The process-wide monitor, on the main thread.
    static KVNetworkReachabilityMonitor &sharedMonitor();

    void setReachabilityStatusChangeBlock(std::function<void(int status)> block);
    // Loads the system's reachability backend and reports the current status; answers whether
    // a backend is there. Without one nothing is ever reported. Main thread.
    virtual bool startMonitoring();
    int networkReachabilityStatus() const { return m_status; }

    using Reachability = platform::NetworkInformation::Reachability;
    using TransportMedium = platform::NetworkInformation::TransportMedium;
    // What the network information says, as a status of this monitor.
    static int statusFor(Reachability reachability, TransportMedium medium);
    // Takes in a reading of the network; reports it when its status differs from the last one.
    void updateNetworkInformation(Reachability reachability, TransportMedium medium);

protected:
    // Hands a status to the change block (also for statuses Qt cannot tell, such as 2G to 4G).
    void reportStatus(int status);

private:
    std::function<void(int status)> m_block;
    int m_status = StatusUnknown;
    bool m_started = false;
    bool m_following = false; // a backend answered
};
