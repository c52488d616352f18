/*
 * Holds what the clients of the process share: the serial queue their work runs on, the log
 * callback, and the settings. One mutex guards both the callback and the settings. The setters
 * change g_settings, and values() hands out a copy, so whoever took one keeps working with it
 * unchanged by later setters. The testing functions wait, up to a fixed bound, until work handed
 * to the queue and packets on their way have been dealt with.
 */
#include "Framework.h"
#include "UdpSocket.h"

#include <RTCP2pClient.h>
#include <RTCSettings.h>

#include "../media/MediaEngine.h"

#include <platform/DispatchQueue.h>

#include <algorithm>
#include <mutex>

namespace conference::detail {

namespace {
std::mutex g_settingsMutex;
std::function<void(const QString &)> g_logCallback;
RTCSettings::Values g_settings;
} // namespace

platform::SerialQueue &frameworkQueue()
{
    // Never destroyed: work of a client that went may still be queued as the process ends.
    static auto *queue = new platform::SerialQueue(QStringLiteral("conference.framework"));
    return *queue;
}

// The callback is copied under the lock and called outside it, so it may itself log or change
// settings without a deadlock. A line already on its way can still reach a callback that has just
// been replaced.
void log(const QString &line)
{
    std::function<void(const QString &)> callback;
    {
        std::lock_guard lock(g_settingsMutex);
        callback = g_logCallback;
    }
    if (callback)
        callback(line);
}

} // namespace conference::detail

using namespace conference::detail;

void RTCP2pClient::setLogCallback(std::function<void(const QString &)> callback)
{
    std::lock_guard lock(g_settingsMutex);
    g_logCallback = std::move(callback);
}

namespace conference::testing {
bool waitForFramework(QString *late)
{
    if (detail::queueRanBefore(detail::frameworkQueue(), std::chrono::steady_clock::now() + kWaitBound))
        return true;
    if (late)
        *late = QStringLiteral("the framework's thread did not run what it was handed");
    return false;
}

// The queue is run out first because waiting work may still send packets, and again at the end
// because sockets hand what arrives back to it. One deadline covers the three steps, so they share
// the bound instead of having one each.
bool waitForPacketsToCross(QString *late)
{
    const auto deadline = std::chrono::steady_clock::now() + kWaitBound;
    if (!detail::queueRanBefore(detail::frameworkQueue(), deadline) || !detail::UdpSocket::handOverEverywhere(2, deadline, late)
        || !detail::queueRanBefore(detail::frameworkQueue(), deadline)) {
        // A reason the sockets already wrote is kept; the general one is filled in when there is
        // none.
        if (late && late->isEmpty())
            *late = QStringLiteral("the framework's thread did not run what it was handed");
        return false;
    }
    return true;
}
} // namespace conference::testing

void RTCSettings::setFacetimeServer(const QString &address)
{
    std::lock_guard lock(g_settingsMutex);
    g_settings.facetimeServer = address;
}

QString RTCSettings::facetimeServer()
{
    std::lock_guard lock(g_settingsMutex);
    return g_settings.facetimeServer;
}

// A null session id clears the session and takes the uid with it. An empty but non-null id keeps
// the uid, and checkMedia refuses that separately.
void RTCSettings::setSession(qint64 uid, const QString &sessionId)
{
    std::lock_guard lock(g_settingsMutex);
    g_settings.sessionUid = sessionId.isNull() ? 0 : uid;
    g_settings.sessionId = sessionId;
}

void RTCSettings::setJoinTimeoutMs(qint64 ms)
{
    std::lock_guard lock(g_settingsMutex);
    g_settings.joinTimeoutMs = ms;
}

void RTCSettings::setLinkTimeoutMs(qint64 ms)
{
    std::lock_guard lock(g_settingsMutex);
    g_settings.linkTimeoutMs = ms;
}

void RTCSettings::setKeepaliveMs(qint64 ms)
{
    std::lock_guard lock(g_settingsMutex);
    g_settings.keepaliveMs = ms;
}

void RTCSettings::setReportIntervalMs(qint64 ms)
{
    std::lock_guard lock(g_settingsMutex);
    g_settings.reportIntervalMs = ms;
}

void RTCSettings::setNetStatThreshold(double lossShare, qint64 lateMs)
{
    std::lock_guard lock(g_settingsMutex);
    g_settings.poorLossShare = lossShare;
    g_settings.poorLateMs = lateMs;
}

void RTCSettings::setMediaEngineFactory(std::function<std::unique_ptr<conference::MediaEngine>()> factory)
{
    std::lock_guard lock(g_settingsMutex);
    g_settings.mediaEngineFactory = std::move(factory);
}

void RTCSettings::setCallDevicesFactory(std::function<CallDevices()> factory)
{
    std::lock_guard lock(g_settingsMutex);
    g_settings.callDevicesFactory = std::move(factory);
}

// Both bounds are raised to at least one 20 ms frame and put in order before the clamp, which is
// undefined for a lower bound above the upper. A call with (10, 200, 0) gives bounds of 20 and 200
// and a target of 20.
void RTCSettings::setJitterBuffer(int targetMs, int minMs, int maxMs)
{
    constexpr int kFrame = 20;
    minMs = std::max(minMs, kFrame);
    maxMs = std::max(maxMs, kFrame);
    if (minMs > maxMs)
        std::swap(minMs, maxMs);
    std::lock_guard lock(g_settingsMutex);
    g_settings.jitterTargetMs = std::clamp(targetMs, minMs, maxMs);
    g_settings.jitterMinMs = minMs;
    g_settings.jitterMaxMs = maxMs;
}

// Puts the settings back to their defaults; the log callback is not one of them and stays.
void RTCSettings::reset()
{
    std::lock_guard lock(g_settingsMutex);
    g_settings = Values();
}

RTCSettings::Values RTCSettings::values()
{
    std::lock_guard lock(g_settingsMutex);
    return g_settings;
}
