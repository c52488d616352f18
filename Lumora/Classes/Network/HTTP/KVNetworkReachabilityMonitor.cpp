/*
 * Reduces the platform's reachability and medium readings to one status and hands it to a single
 * block when it changes. startMonitoring subscribes, and each reading then runs through statusFor,
 * the comparison with the last status, and reportStatus. A block set after a report is not told of
 * it.
 */
#include "KVNetworkReachabilityMonitor.h"

#include <platform/DispatchQueue.h>

KVNetworkReachabilityMonitor::KVNetworkReachabilityMonitor(QObject *parent) : QObject(parent) {}

void KVNetworkReachabilityMonitor::setReachabilityStatusChangeBlock(std::function<void(int status)> block)
{
    m_block = std::move(block);
}

bool KVNetworkReachabilityMonitor::startMonitoring()
{
    // Later calls repeat the first answer; a failed start is not retried.
    if (m_started)
        return m_following;
    m_started = true;
    m_following = platform::NetworkInformation::follow(
        this, [this](Reachability reachability, TransportMedium medium) { updateNetworkInformation(reachability, medium); });
    return m_following;
}

int KVNetworkReachabilityMonitor::statusFor(Reachability reachability, TransportMedium medium)
{
    switch (reachability) {
    case Reachability::Unknown:
        return StatusUnknown;
    case Reachability::Disconnected:
        return StatusNotReachable;
    // A link that reaches only the local network or site also counts as reachable.
    case Reachability::Local:
    case Reachability::Site:
    case Reachability::Online:
        return medium == TransportMedium::Cellular ? StatusReachableViaWWAN : StatusReachableViaWiFi;
    }
    return StatusUnknown;
}

void KVNetworkReachabilityMonitor::updateNetworkInformation(Reachability reachability, TransportMedium medium)
{
    const int status = statusFor(reachability, medium);
    // Qt may signal reachability and medium separately for one change; one report per change.
    // A reading Qt cannot make (unknown) is no change.
    if (status == m_status || status == StatusUnknown)
        return;
    // Updated before reporting, so the block can already read the new status.
    m_status = status;
    reportStatus(status);
}

// Neither compares nor stores the status, so a direct call reports even a repeated one.
void KVNetworkReachabilityMonitor::reportStatus(int status)
{
    if (m_block)
        m_block(status);
}
