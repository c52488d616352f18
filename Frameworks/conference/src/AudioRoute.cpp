// The client's class functions on the platform's audio session: the route and the headset.
#include <RTCP2pClient.h>

#include "Framework.h"

#include <platform/AudioSession.h>
#include <platform/DispatchQueue.h>

#include <mutex>

namespace {
std::mutex g_headsetMutex;
std::function<void(bool)> g_headsetCallback;
bool g_headset = false;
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
    std::lock_guard lock(g_headsetMutex);
    return g_headset;
}

void RTCP2pClient::setHeadsetCallback(std::function<void(bool)> callback)
{
    std::lock_guard lock(g_headsetMutex);
    g_headsetCallback = std::move(callback);
}

namespace conference::detail {
// What the device list reports: a headset plugged in or taken out. The callback hears changes
// only, on the framework's thread.
void reportHeadset(bool plugged)
{
    std::function<void(bool)> callback;
    {
        std::lock_guard lock(g_headsetMutex);
        if (g_headset == plugged)
            return;
        g_headset = plugged;
        callback = g_headsetCallback;
    }
    if (callback)
        frameworkQueue().async([callback, plugged] { callback(plugged); });
}
} // namespace conference::detail
