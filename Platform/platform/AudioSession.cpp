/*
 * Holds the process's one audio session as plain state: category, activation, interruption,
 * headset and device ids, all guarded by m_mutex. The output port is not stored but worked out
 * from the override, the headset and the category each time it is asked for. Methods that can move
 * the route or change the interruption update the state under the lock, release it, and only then
 * post to the main thread, so listeners can call back into the session. The device ids lead from a
 * port to an actual device.
 */
#include "AudioSession.h"

#include "CallObserver.h"
#include "MediaAuthorization.h"
#include "NotificationCenter.h"

#include <QStringList>

namespace platform {

const QString AudioSession::kInterruptionNotification = QStringLiteral("AVAudioSessionInterruptionNotification");
// 1 when an interruption begins, 0 when it ends.
const QString AudioSession::kInterruptionTypeKey = QStringLiteral("AVAudioSessionInterruptionTypeKey");
// Sent with the end only: 1 when the app should resume, else 0.
const QString AudioSession::kInterruptionOptionKey = QStringLiteral("AVAudioSessionInterruptionOptionKey");
// AudioPlayer listens to this and restarts its sink when it is playing.
const QString AudioSession::kRouteChangeNotification = QStringLiteral("AVAudioSessionRouteChangeNotification");
// The values sent here are 1 headset plugged in, 2 headset unplugged, 3 category set, 4 port
// override.
const QString AudioSession::kRouteChangeReasonKey = QStringLiteral("AVAudioSessionRouteChangeReasonKey");
// The new port as the number portKey() gives.
const QString AudioSession::kRouteChangePortKey = QStringLiteral("AVAudioSessionRouteChangePortKey");

namespace {
struct SettingsDevices {
    QByteArray receiver, speaker, headset, input;
};

// Reads comma-separated key=id pairs. "Speaker = Abc,input=mic" gives speaker "Abc" and input
// "mic": keys ignore case, ids keep theirs. Unknown keys are ignored, a repeated key takes the
// last value, and a key that is absent leaves its id empty.
SettingsDevices settingsDevices()
{
    SettingsDevices out;
    const QString env = QString::fromLocal8Bit(qgetenv("LUMORA_AUDIO_DEVICES"));
    for (const QString &entry : env.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const qsizetype eq = entry.indexOf(QLatin1Char('='));
        // Skips entries with no "=" or with nothing before it.
        if (eq <= 0)
            continue;
        const QString key = entry.left(eq).trimmed().toLower();
        // Only the first "=" splits the entry, so an id may contain more of them, but not a comma.
        const QByteArray id = entry.mid(eq + 1).trimmed().toUtf8();
        if (key == QLatin1String("receiver"))
            out.receiver = id;
        else if (key == QLatin1String("speaker"))
            out.speaker = id;
        else if (key == QLatin1String("headset"))
            out.headset = id;
        else if (key == QLatin1String("input"))
            out.input = id;
    }
    return out;
}
} // namespace

AudioSession &AudioSession::sharedInstance()
{
    static AudioSession session;
    return session;
}

AudioSession::AudioSession() { reset(); }

AudioSession::Category AudioSession::category() const
{
    std::lock_guard lock(m_mutex);
    return m_category;
}

unsigned AudioSession::categoryOptions() const
{
    std::lock_guard lock(m_mutex);
    return m_options;
}

bool AudioSession::setCategory(Category category, unsigned options, QString *error)
{
    OutputPort before;
    {
        std::lock_guard lock(m_mutex);
        // Checked before anything is changed, so a refused call leaves category, options and
        // override as they were.
        if (!m_categoryFailure.isEmpty()) {
            if (error)
                *error = m_categoryFailure;
            return false;
        }
        before = outputPortLocked();
        m_category = category;
        m_options = options;
        // A new category drops a speaker override, even when the category set is the same as
        // before.
        m_override = PortOverride::None;
    }
    // Called with the lock released, as the check reads the port through outputPort(), which takes
    // m_mutex itself.
    postRouteChangeIfMoved(before, 3);
    return true;
}

bool AudioSession::isActive() const
{
    std::lock_guard lock(m_mutex);
    return m_active;
}

bool AudioSession::setActive(bool active, bool notifyOthersOnDeactivation, QString *error)
{
    std::lock_guard lock(m_mutex);
    // Only activation is refused; deactivating works during an interruption too.
    if (active && m_interrupted) {
        // The phone refuses a session while a call holds the audio.
        if (error)
            *error = QStringLiteral("the audio session cannot be activated during an interruption");
        return false;
    }
    m_active = active;
    // Describes the last successful call only: activating again clears it, as does deactivating
    // without the flag.
    m_notifiedOthers = !active && notifyOthersOnDeactivation;
    return true;
}

bool AudioSession::notifiedOthersOnDeactivation() const
{
    std::lock_guard lock(m_mutex);
    return m_notifiedOthers;
}

bool AudioSession::isOtherAudioPlaying() const
{
    std::lock_guard lock(m_mutex);
    return m_otherAudio;
}

bool AudioSession::isInterrupted() const
{
    std::lock_guard lock(m_mutex);
    return m_interrupted;
}

// The caller holds m_mutex. The order of the tests is the priority: override, headset, category.
// PlayAndRecord with no options gives the receiver; adding DefaultToSpeaker gives the speaker; a
// headset wins over both, and the speaker override wins over the headset.
AudioSession::OutputPort AudioSession::outputPortLocked() const
{
    if (m_override == PortOverride::Speaker)
        return OutputPort::Speaker;
    if (m_headset)
        return OutputPort::Headphones;
    if (m_category == Category::PlayAndRecord && !(m_options & DefaultToSpeaker))
        return OutputPort::Receiver;
    return OutputPort::Speaker;
}

AudioSession::OutputPort AudioSession::outputPort() const
{
    std::lock_guard lock(m_mutex);
    return outputPortLocked();
}

bool AudioSession::overrideOutputAudioPort(PortOverride portOverride)
{
    OutputPort before;
    {
        std::lock_guard lock(m_mutex);
        before = outputPortLocked();
        // None does not name a port: it hands the choice back to the headset and the category.
        m_override = portOverride;
    }
    postRouteChangeIfMoved(before, 4);
    return true;
}

AudioSession::PortOverride AudioSession::outputPortOverride() const
{
    std::lock_guard lock(m_mutex);
    return m_override;
}

namespace {
// Listeners receive these numbers in the notification, so they must stay in step with whoever
// reads kRouteChangePortKey.
int portKey(AudioSession::OutputPort port)
{
    switch (port) {
    case AudioSession::OutputPort::Receiver: return 0;
    case AudioSession::OutputPort::Speaker: return 1;
    case AudioSession::OutputPort::Headphones: return 2;
    }
    // Reached only by a value outside the enum; the speaker is the fallback, as in
    // deviceIdForOutputPort().
    return 1;
}
} // namespace

void AudioSession::postRouteChangeIfMoved(OutputPort before, int reason)
{
    const OutputPort now = outputPort();
    // Setting PlayAndRecord while a headset is plugged in keeps the port at Headphones, so nothing
    // is posted.
    if (now == before)
        return;
    NotificationCenter::defaultCenter().postOnMain(kRouteChangeNotification, {},
                                                   {{kRouteChangeReasonKey, reason}, {kRouteChangePortKey, portKey(now)}});
}

bool AudioSession::isHeadsetPluggedIn() const
{
    std::lock_guard lock(m_mutex);
    return m_headset;
}

void AudioSession::setHeadsetPluggedIn(bool plugged)
{
    OutputPort now;
    {
        std::lock_guard lock(m_mutex);
        // A repeated report of the same state posts nothing, so callers may poll and pass on what
        // they find.
        if (m_headset == plugged)
            return;
        m_headset = plugged;
        // Read under the same lock as the change, so the posted port belongs to this change and
        // not to a later one.
        now = outputPortLocked();
    }
    // Posted even when the speaker override keeps the port: listeners follow the headset itself.
    NotificationCenter::defaultCenter().postOnMain(kRouteChangeNotification, {},
                                                   {{kRouteChangeReasonKey, plugged ? 1 : 2}, {kRouteChangePortKey, portKey(now)}});
}

QByteArray AudioSession::deviceIdForOutputPort(OutputPort port) const
{
    std::lock_guard lock(m_mutex);
    switch (port) {
    case OutputPort::Receiver: return m_receiverDevice;
    case OutputPort::Speaker: return m_speakerDevice;
    case OutputPort::Headphones: return m_headsetDevice;
    }
    return m_speakerDevice;
}

// Follows the route: plugging in a headset changes the answer to the headset's id unless the
// speaker override is on.
QByteArray AudioSession::outputDeviceId() const { return deviceIdForOutputPort(outputPort()); }

QByteArray AudioSession::headsetDeviceId() const
{
    std::lock_guard lock(m_mutex);
    return m_headsetDevice;
}

QByteArray AudioSession::inputDeviceId() const
{
    std::lock_guard lock(m_mutex);
    return m_inputDevice;
}

AudioSession::RecordPermission AudioSession::recordPermission() const
{
    switch (MediaAuthorization::authorizationStatusForMediaType(MediaType::Audio)) {
    case AuthorizationStatus::Authorized: return RecordPermission::Granted;
    case AuthorizationStatus::NotDetermined: return RecordPermission::Undetermined;
    // Restricted counts as Denied: callers see no difference between the two.
    case AuthorizationStatus::Restricted:
    case AuthorizationStatus::Denied: return RecordPermission::Denied;
    }
    return RecordPermission::Denied;
}

void AudioSession::requestRecordPermission(std::function<void(bool granted)> handler)
{
    const RecordPermission now = recordPermission();
    // Once decided, the handler runs right here, before this method returns, so callers must not
    // rely on it coming later. Only an undetermined permission goes on to the media authorization
    // request.
    if (now != RecordPermission::Undetermined) {
        if (handler)
            handler(now == RecordPermission::Granted);
        return;
    }
    MediaAuthorization::requestAccessForMediaType(MediaType::Audio, std::move(handler));
}

void AudioSession::setOtherAudioPlaying(bool playing)
{
    std::lock_guard lock(m_mutex);
    m_otherAudio = playing;
}

void AudioSession::beginInterruption()
{
    {
        std::lock_guard lock(m_mutex);
        // Interruptions do not nest: a second begin is ignored, and one end is enough to finish.
        if (m_interrupted)
            return;
        m_interrupted = true;
        // The call takes the audio: the app's session stops being active.
        m_active = false;
    }
    NotificationCenter::defaultCenter().postOnMain(kInterruptionNotification, {}, {{kInterruptionTypeKey, 1}});
}

void AudioSession::endInterruption(bool shouldResume)
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_interrupted)
            return;
        // Cleared before the post so that a listener answering with setActive(true) is not
        // refused. m_active stays false: the session does not come back by itself, even with
        // shouldResume.
        m_interrupted = false;
    }
    NotificationCenter::defaultCenter().postOnMain(
        kInterruptionNotification, {}, {{kInterruptionTypeKey, 0}, {kInterruptionOptionKey, shouldResume ? 1 : 0}});
}

// Posts no route change, since the port stays the same even when its device differs. The headset's
// id is set apart, through setHeadsetDeviceId().
void AudioSession::setDeviceIds(const QByteArray &receiver, const QByteArray &speaker, const QByteArray &input)
{
    std::lock_guard lock(m_mutex);
    m_receiverDevice = receiver;
    m_speakerDevice = speaker;
    m_inputDevice = input;
}

void AudioSession::setHeadsetDeviceId(const QByteArray &headset)
{
    std::lock_guard lock(m_mutex);
    // Naming the device does not plug it in; the route moves only through setHeadsetPluggedIn().
    m_headsetDevice = headset;
}

void AudioSession::setCategoryFailure(const QString &reason)
{
    std::lock_guard lock(m_mutex);
    // While this is not empty every setCategory() fails with it; an empty reason or reset() lifts
    // that.
    m_categoryFailure = reason;
}

void AudioSession::reset()
{
    // The environment and the call list are read before the lock is taken, so no other component
    // is called while it is held. They are read anew on each reset.
    const SettingsDevices devices = settingsDevices();
    // A phone call the settings start with holds the audio from the start.
    const bool inCall = !CallObserver().calls().isEmpty();
    std::lock_guard lock(m_mutex);
    m_category = Category::SoloAmbient;
    m_options = 0;
    m_active = false;
    m_notifiedOthers = false;
    // Unset or non-numeric text reads as 0, so only a non-zero number turns this on.
    m_otherAudio = qEnvironmentVariableIntValue("LUMORA_OTHER_AUDIO") != 0;
    // With a call under way setActive(true) is refused until endInterruption(). No begin
    // notification is posted for it.
    m_interrupted = inCall;
    m_override = PortOverride::None;
    m_receiverDevice = devices.receiver;
    m_speakerDevice = devices.speaker;
    m_inputDevice = devices.input;
    m_headsetDevice = devices.headset;
    // Starts unplugged even when a headset id is configured, so the route after a reset is the
    // speaker. No route change is posted.
    m_headset = false;
    m_categoryFailure.clear();
}

} // namespace platform
