// The client's class functions on the platform's audio session: the route and the headset.
#include <RTCP2pClient.h>

#include "Framework.h"

#include <platform/AudioIO.h>
#include <platform/AudioSession.h>
#include <platform/NotificationCenter.h>
#include <platform/DispatchQueue.h>

#include <mutex>

namespace {
std::mutex g_headsetMutex;
std::function<void(bool)> g_headsetCallback;

// From the first question about the headset on, the platform's device list is followed and its
// reports reach the callback.
void followHeadset()
{
    static std::once_flag once;
    std::call_once(once, [] {
        using platform::AudioSession;
        platform::NotificationCenter::defaultCenter().addObserver(
            AudioSession::kRouteChangeNotification, [](const platform::Notification &n) {
                const int reason = n.userInfo.value(AudioSession::kRouteChangeReasonKey).toInt();
                if (reason == 1 || reason == 2)
                    conference::detail::reportHeadset(reason == 1);
            });
        platform::followHeadsetDevice();
    });
}
} // namespace

void RTCP2pClient::setLoudSpeaker(bool on)
{
    auto &session = platform::AudioSession::sharedInstance();
    // A call plays and records; the earpiece is that category's own route, the loudspeaker an
    // override of it.
    if (session.category() != platform::AudioSession::Category::PlayAndRecord)
        session.setCategory(platform::AudioSession::Category::PlayAndRecord);
    session.overrideOutputAudioPort(on ? platform::AudioSession::PortOverride::Speaker
                                       : platform::AudioSession::PortOverride::None);
    conference::detail::log(on ? QStringLiteral("route: loudspeaker") : QStringLiteral("route: earpiece"));
}

bool RTCP2pClient::hasHeadset()
{
    followHeadset();
    return platform::AudioSession::sharedInstance().isHeadsetPluggedIn();
}

void RTCP2pClient::setHeadsetCallback(std::function<void(bool)> callback)
{
    followHeadset();
    std::lock_guard lock(g_headsetMutex);
    g_headsetCallback = std::move(callback);
}

namespace conference::detail {
// A headset plugged in or taken out, as the platform's session announces it (main thread): the
// callback hears it on the framework's thread.
void reportHeadset(bool plugged)
{
    std::function<void(bool)> callback;
    {
        std::lock_guard lock(g_headsetMutex);
        callback = g_headsetCallback;
    }
    log(plugged ? QStringLiteral("route: headset plugged in") : QStringLiteral("route: headset taken out"));
    if (callback)
        frameworkQueue().async([callback, plugged] { callback(plugged); });
}
} // namespace conference::detail
