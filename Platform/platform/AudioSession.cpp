#include "AudioSession.h"

namespace platform {

AudioSession &AudioSession::sharedInstance()
{
    static AudioSession session;
    return session;
}

AudioSession::Category AudioSession::category() const
{
    std::lock_guard lock(m_mutex);
    return m_category;
}

bool AudioSession::setCategory(Category category)
{
    std::lock_guard lock(m_mutex);
    m_category = category;
    return true;
}

bool AudioSession::isActive() const
{
    std::lock_guard lock(m_mutex);
    return m_active;
}

bool AudioSession::setActive(bool active, bool notifyOthersOnDeactivation)
{
    std::lock_guard lock(m_mutex);
    m_active = active;
    m_notifiedOthers = !active && notifyOthersOnDeactivation;
    return true;
}

bool AudioSession::notifiedOthersOnDeactivation() const
{
    std::lock_guard lock(m_mutex);
    return m_notifiedOthers;
}

bool AudioSession::overrideOutputAudioPort(PortOverride portOverride)
{
    std::lock_guard lock(m_mutex);
    m_override = portOverride;
    return true;
}

AudioSession::PortOverride AudioSession::outputPortOverride() const
{
    std::lock_guard lock(m_mutex);
    return m_override;
}

void AudioSession::reset()
{
    std::lock_guard lock(m_mutex);
    m_override = PortOverride::None;
    m_category = Category::SoloAmbient;
    m_active = false;
    m_notifiedOthers = false;
}

} // namespace platform
