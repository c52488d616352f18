#pragma once

#include <platform/PlatformExport.h>

#include <mutex>

namespace platform PLATFORM_EXPORT {

// The app's audio session: the category that says how its sound mixes with other apps', and
// whether it is active. The stand-in keeps both for the media code and tests to read; the
// desktop's mixer needs nothing of it. Any thread.
class AudioSession {
public:
    enum class Category { SoloAmbient, Ambient, Playback, Record, PlayAndRecord };
    enum class PortOverride { None, Speaker };

    static AudioSession &sharedInstance();

    Category category() const;
    bool setCategory(Category category);
    bool isActive() const;
    // Deactivating with notifyOthers tells other apps' sessions they may resume.
    bool setActive(bool active, bool notifyOthersOnDeactivation = false);
    bool notifiedOthersOnDeactivation() const;

    // The loudspeaker in place of the category's own route (the earpiece for play-and-record).
    bool overrideOutputAudioPort(PortOverride portOverride);
    PortOverride outputPortOverride() const;
    void reset(); // tests: solo ambient, inactive, no override

private:
    AudioSession() = default;
    mutable std::mutex m_mutex;
    Category m_category = Category::SoloAmbient;
    bool m_active = false;
    bool m_notifiedOthers = false;
    PortOverride m_override = PortOverride::None;
};

} // namespace platform
