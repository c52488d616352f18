#include "AudioIO.h"

#include "AudioSession.h"

#include "ClockAudio.h"
#include "PlatformModules.h"

#include <atomic>
#include <mutex>

namespace platform {

namespace {
AudioBackend settingsBackend()
{
    const QByteArray env = qgetenv("LUMORA_AUDIO").trimmed().toLower();
    if (env == "devices")
        return AudioBackend::Devices;
    if (env == "clock")
        return AudioBackend::Clock;
    return AudioBackend::Automatic;
}

std::atomic<AudioBackend> &backend()
{
    // The environment is read on first access only; from then on setAudioBackend() alone changes
    // the value.
    static std::atomic<AudioBackend> chosen{settingsBackend()};
    return chosen;
}

struct Preparation {
    std::mutex mutex;
    std::function<void()> hook;
    std::once_flag once;
};

Preparation &preparation()
{
    // Allocated and never deleted, so the mutex and hook remain usable while other statics are
    // destroyed at exit.
    static auto *const kept = new Preparation;
    return *kept;
}

// The media library's makers (Qt Multimedia); each answers null with the reason when the machine
// has no such device.
using MakeSource = AudioSource *(*)(QString *error);
using MakeSink = AudioSink *(*)(QString *error);

template <typename Fn>
Fn mediaFunction(const char *symbol, const QString &what)
{
    return reinterpret_cast<Fn>(moduleFunction(QStringLiteral("PlatformMedia"), symbol, what));
}
} // namespace

AudioBackend audioBackend() { return backend().load(); }

void setAudioBackend(AudioBackend chosen) { backend().store(chosen); }

void setAudioDevicesPreparation(std::function<void()> hook)
{
    Preparation &p = preparation();
    std::lock_guard lock(p.mutex);
    p.hook = std::move(hook);
}

void prepareAudioDevices()
{
    Preparation &p = preparation();
    // The once-flag is spent even when no hook is set, so a hook installed later does not run. The
    // hook must not call prepareAudioDevices() itself, as it would wait on its own completion.
    std::call_once(p.once, [&p] {
        std::function<void()> hook;
        {
            // Copied under the lock and run outside it, so a hook that calls
            // setAudioDevicesPreparation() does not block on this mutex.
            std::lock_guard lock(p.mutex);
            hook = p.hook;
        }
        if (hook)
            hook();
    });
}

std::unique_ptr<AudioSource> makeAudioSource(QString *error)
{
    const AudioBackend chosen = audioBackend();
    if (chosen != AudioBackend::Clock) {
        static const auto make = mediaFunction<MakeSource>("lumora_media_makeAudioSource",
                                                           QStringLiteral("no microphone can be recorded"));
        // Stands as the reason when the lookup failed; otherwise make() gets the string to replace
        // with its own.
        QString why = QStringLiteral("the media library could not be loaded");
        if (make) {
            if (AudioSource *made = make(&why))
                return std::unique_ptr<AudioSource>(made);
        }
        // Only Devices reports the failure. Automatic drops the reason and falls through to the
        // tone source, leaving error untouched.
        if (chosen == AudioBackend::Devices) {
            if (error)
                *error = why;
            return nullptr;
        }
    }
    return std::make_unique<ToneAudioSource>();
}

std::unique_ptr<AudioSink> makeAudioSink(QString *error)
{
    const AudioBackend chosen = audioBackend();
    if (chosen != AudioBackend::Clock) {
        static const auto make =
            mediaFunction<MakeSink>("lumora_media_makeAudioSink", QStringLiteral("no sound can be played"));
        QString why = QStringLiteral("the media library could not be loaded");
        if (make) {
            if (AudioSink *made = make(&why))
                return std::unique_ptr<AudioSink>(made);
        }
        // Same rule as for sources: Automatic ends up with the silent sink instead of null.
        if (chosen == AudioBackend::Devices) {
            if (error)
                *error = why;
            return nullptr;
        }
    }
    return std::make_unique<SilentAudioSink>();
}

void followHeadsetDevice()
{
    // Tested before the lookup, so the media library is not loaded when there is no headset to
    // follow.
    if (audioBackend() == AudioBackend::Clock || AudioSession::sharedInstance().headsetDeviceId().isEmpty())
        return;
    static const auto follow = mediaFunction<void (*)()>("lumora_media_followHeadset",
                                                         QStringLiteral("no headset can be followed"));
    if (follow)
        follow();
}

} // namespace platform
