#include "KVNetworkReachabilityMonitor.h"

#include <platform/DispatchQueue.h>

KVNetworkReachabilityMonitor::KVNetworkReachabilityMonitor(QObject *parent) : QObject(parent) {}

KVNetworkReachabilityMonitor &KVNetworkReachabilityMonitor::sharedMonitor()
{
    static KVNetworkReachabilityMonitor *monitor = new KVNetworkReachabilityMonitor;
    return *monitor;
}

void KVNetworkReachabilityMonitor::setReachabilityStatusChangeBlock(std::function<void(int status)> block)
{
    m_block = std::move(block);
}

bool KVNetworkReachabilityMonitor::startMonitoring()
{
    if (m_started)
        return QNetworkInformation::instance() != nullptr;
    m_started = true;
    if (!QNetworkInformation::instance()
        && !QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability))
        return false;
    QNetworkInformation *info = QNetworkInformation::instance();
    if (!info)
        return false;
    auto update = [this, info] { updateNetworkInformation(info->reachability(), info->transportMedium()); };
    connect(info, &QNetworkInformation::reachabilityChanged, this, update);
    connect(info, &QNetworkInformation::transportMediumChanged, this, update);
    update();
    return true;
}

int KVNetworkReachabilityMonitor::statusFor(QNetworkInformation::Reachability reachability,
                                            QNetworkInformation::TransportMedium medium)
{
    switch (reachability) {
    case QNetworkInformation::Reachability::Unknown:
        return StatusUnknown;
    case QNetworkInformation::Reachability::Disconnected:
        return StatusNotReachable;
    case QNetworkInformation::Reachability::Local:
    case QNetworkInformation::Reachability::Site:
    case QNetworkInformation::Reachability::Online:
        return medium == QNetworkInformation::TransportMedium::Cellular ? StatusReachableViaWWAN : StatusReachableViaWiFi;
    }
    return StatusUnknown;
}

void KVNetworkReachabilityMonitor::updateNetworkInformation(QNetworkInformation::Reachability reachability,
                                                            QNetworkInformation::TransportMedium medium)
{
    const int status = statusFor(reachability, medium);
    // Qt may signal reachability and medium separately for one change; one report per change.
    // A reading Qt cannot make (unknown) is no change.
    if (status == m_status || status == StatusUnknown)
        return;
    m_status = status;
    reportStatus(status);
}

void KVNetworkReachabilityMonitor::reportStatus(int status)
{
    if (m_block)
        m_block(status);
}
