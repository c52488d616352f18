#pragma once

#include <platform/PlatformExport.h>

#include <QByteArray>
#include <QString>

#include <functional>
#include <mutex>

namespace platform PLATFORM_EXPORT {

// The app's audio session, as the phone keeps it: the category and options that say how its
// sound mixes with other apps', whether it is active, whether another app is playing, the
// interruptions (a phone call), the output route and the record permission. The desktop's mixer
// needs none of it; the media code (sources, sinks, players) reads it to pick devices, and tests
// read and drive it.
//
// Threads: every member may be called from any thread (one lock, never held while calling out).
// Notifications are posted on the main thread (queued there when the change came from another
// thread), after the state they announce is readable.
class AudioSession {
public:
    enum class Category { SoloAmbient, Ambient, Playback, Record, PlayAndRecord };
    // Bit values as the phone numbers them.
    enum CategoryOption : unsigned {
        MixWithOthers = 0x1,
        DuckOthers = 0x2,
        AllowBluetooth = 0x4,
        DefaultToSpeaker = 0x8,
    };
    // Where sound comes out: the earpiece, the loudspeaker or a plugged-in headset.
    enum class OutputPort { Receiver, Speaker, Headphones };
    enum class PortOverride { None, Speaker };
    enum class RecordPermission { Undetermined, Denied, Granted };

    // Posted when an interruption begins or ends; user info: kInterruptionTypeKey (1 began,
    // 0 ended) and, when it ends, kInterruptionOptionKey (1: the app may resume).
    static const QString kInterruptionNotification;
    static const QString kInterruptionTypeKey;
    static const QString kInterruptionOptionKey;
    // Posted when the output port changes, and whenever a headset is plugged in or taken out;
    // user info: kRouteChangeReasonKey (1 a headset came, 2 it went, 3 the category changed,
    // 4 the override changed) and kRouteChangePortKey (0 receiver, 1 speaker, 2 headphones).
    static const QString kRouteChangeNotification;
    static const QString kRouteChangeReasonKey;
    static const QString kRouteChangePortKey;

    static AudioSession &sharedInstance();

    Category category() const;
    unsigned categoryOptions() const;
    // False with the reason when the test control below says so. A new category clears the
    // speaker override, as on the phone: set the category first, then override.
    bool setCategory(Category category, unsigned options = 0, QString *error = nullptr);
    bool isActive() const;
    // Activation fails while an interruption (a phone call) lasts. Deactivating with
    // notifyOthers tells other apps' sessions they may resume.
    bool setActive(bool active, bool notifyOthersOnDeactivation = false, QString *error = nullptr);
    bool notifiedOthersOnDeactivation() const;

    // Whether another app's sound is playing now.
    bool isOtherAudioPlaying() const;

    // Whether an interruption has begun and not ended.
    bool isInterrupted() const;

    // The output port: the speaker when overridden to it; else a plugged-in headset; the
    // earpiece under play-and-record (unless its options say DefaultToSpeaker); the speaker
    // otherwise.
    OutputPort outputPort() const;
    bool overrideOutputAudioPort(PortOverride portOverride);
    PortOverride outputPortOverride() const;
    // Whether a headset is plugged in (the device list's report, below).
    bool isHeadsetPluggedIn() const;
    // The desktop devices that stand for the ports, from LUMORA_AUDIO_DEVICES
    // ("receiver=<id>,speaker=<id>,headset=<id>,input=<id>", Qt Multimedia device ids); empty:
    // the system's default device. The headset's device is plugged in while the system lists
    // it (followHeadsetDevice in AudioIO.h).
    QByteArray outputDeviceId() const; // of the present output port
    QByteArray deviceIdForOutputPort(OutputPort port) const;
    QByteArray inputDeviceId() const;
    QByteArray headsetDeviceId() const;

    // The microphone permission (platform::MediaAuthorization's audio state): authorized is
    // granted, not determined is undetermined, restricted and denied are denied.
    RecordPermission recordPermission() const;
    // Decided: the handler runs at once, within the call. Undetermined: the user is asked and
    // the answer comes later on the main queue.
    void requestRecordPermission(std::function<void(bool granted)> handler);

    // Stand-in controls (any thread).
    void setOtherAudioPlaying(bool playing);
    void beginInterruption();
    void endInterruption(bool shouldResume = true);
    void setDeviceIds(const QByteArray &receiver, const QByteArray &speaker, const QByteArray &input);
    void setHeadsetDeviceId(const QByteArray &headset);
    // What the device list reports; a change posts the route change (reason 1 or 2).
    void setHeadsetPluggedIn(bool plugged);
    // A non-empty reason makes every setCategory fail with it until cleared.
    void setCategoryFailure(const QString &reason);
    // Tests: solo ambient, inactive, no headset, the settings' devices, interrupted only while a
    // phone call is in progress.
    void reset();

private:
    AudioSession();
    OutputPort outputPortLocked() const;
    void postRouteChangeIfMoved(OutputPort before, int reason);

    mutable std::mutex m_mutex;
    Category m_category = Category::SoloAmbient;
    unsigned m_options = 0;
    bool m_active = false;
    bool m_notifiedOthers = false;
    bool m_otherAudio = false;
    bool m_interrupted = false;
    PortOverride m_override = PortOverride::None;
    QByteArray m_receiverDevice;
    QByteArray m_speakerDevice;
    QByteArray m_inputDevice;
    QByteArray m_headsetDevice;
    bool m_headset = false;
    QString m_categoryFailure;
};

} // namespace platform
