#pragma once

#include <RTCSettings.h>

#include <functional>
#include <memory>

namespace platform {
class AudioSink;
class AudioSource;
} // namespace platform

namespace conference::detail {

// How the call's devices are made (main thread): the platform's by default, the tests' own.
struct DeviceMakers {
    std::function<std::unique_ptr<platform::AudioSource>()> source;
    std::function<std::unique_ptr<platform::AudioSink>()> sink;
};

// What crossed the bridges of this process, for diagnostics and tests. Any thread.
struct DeviceAudioCounts {
    qint64 captured = 0;   // samples the microphones gave
    qint64 dropped = 0;    // samples left out to keep the newest (either way)
    qint64 played = 0;     // samples of the peer's voice the loudspeakers took
};
DeviceAudioCounts deviceAudioCounts();

// A call's microphone and loudspeaker on audio devices at 48 kHz mono, bridged from the main
// thread (where the platform's sources and sinks live) to the engine's thread through small
// buffers that keep the newest sound. Made on any thread; the devices start on the main thread
// soon after and stop there when the engine lets go of both ends. The camera is the platform's
// (CameraVideoSource). A device that cannot start leaves its end silent (logged once).
RTCSettings::CallDevices makeDeviceAudio(DeviceMakers makers = {});

} // namespace conference::detail
