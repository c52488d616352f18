/*
 * Plays voices one after another from a queue and reports each step to the item's own callback. A
 * request ends the previous run, fills m_dataList, sets up the session and proximity monitoring,
 * and calls startPlayAudio, which takes the next item. When an item ends,
 * audioPlayerDidFinishPlaying waits briefly and calls startPlayAudio again, until an empty queue
 * leads to stopAudioNow, which undoes the setup. Callbacks may start or stop playback themselves,
 * so after a report the playing code compares m_currentAudio with its own item before going on.
 */
#include "KVAudioPlayer.h"

#include "KVControllerPushHelper.h"
#include "KVLocalizedHelper.h"
#include "KVVoicePlayModeRemindView.h"

#include <platform/Application.h>
#include <platform/AudioPlayer.h>
#include <platform/AudioSession.h>
#include <platform/Bundle.h>
#include <platform/Device.h>
#include <platform/Diagnostics.h>
#include <platform/DispatchQueue.h>
#include <platform/UserDefaults.h>
#include <platform/VideoFrames.h>
#include <platform/ui/ViewController.h>

#include <QPointer>

using platform::AudioSession;

const QString KVAudioPlayer::kPlayStateKey = QStringLiteral("KVUserDefaultsOfAudioPlayState");

namespace {
// Read afresh on each call, so a changed setting counts from the next time the category is chosen.
bool earpieceMode() { return platform::UserDefaults::standard().boolForKey(KVAudioPlayer::kPlayStateKey); }

// Callers pass a local pointer, not m_currentAudio, because the callback may reset that member
// while the item is still in use here.
void report(const KVAudioItemPtr &item, bool finish, qint64 status)
{
    if (item && item->callbackHandle) {
        // The callback may replace the item's callback or start another request: hold it.
        const KVAudioItemCallback callback = item->callbackHandle;
        callback(finish, status, item);
    }
}
} // namespace

KVAudioPlayer::KVAudioPlayer()
{
    m_doneSoundPath = platform::Bundle::main().pathForResource(QStringLiteral("voice_voicePlay_done"), QStringLiteral("wav"));
    // Only type 1 with a player present stops the run; other interruption types change nothing.
    platform::NotificationCenter::defaultCenter().addObserver(
        AudioSession::kInterruptionNotification,
        [this](const platform::Notification &n) {
            if (n.userInfo.value(AudioSession::kInterruptionTypeKey).toInt() == 1 && m_player)
                audioPlayerBeginInterruption();
        },
        this);
}

void KVAudioPlayer::playAudioWithAudio(const KVAudioItemPtr &audio, Callback callbackHandle)
{
    // A null item still ends the previous run; the queue then stays empty and startPlayAudio goes
    // straight to the stop.
    if (audio)
        audio->callbackHandle = std::move(callbackHandle);
    sharedPlayer().playAudio(audio);
}

void KVAudioPlayer::playAudiosWithList(const QList<KVAudioItemPtr> &list, Callback callbackHandle)
{
    // Every item gets its own copy of the callback, as report looks only at the item.
    for (const KVAudioItemPtr &item : list)
        if (item)
            item->callbackHandle = callbackHandle;
    sharedPlayer().playAudiosWithList(list);
}

void KVAudioPlayer::stopAudio() { sharedPlayer().stopAudioNow(); }

void KVAudioPlayer::setupProximityMonitoringEnable(bool enable) { sharedPlayer().configProximityMonitoringEnable(enable); }

QString KVAudioPlayer::audioPlayerCurrentID()
{
    const KVAudioItemPtr &current = sharedPlayer().m_currentAudio;
    return current ? current->guid : QString();
}

void KVAudioPlayer::setAudioPlayerCurrentID(const QString &guid)
{
    KVAudioPlayer &p = sharedPlayer();
    // The item replaced here gets no report, unlike with stopAudioNow.
    p.m_next.cancel();
    p.dropPlayer();
    p.m_dataList.clear();
    p.m_currentAudio.reset();
    if (!guid.isEmpty()) {
        p.m_currentAudio = std::make_shared<KVAudioItem>();
        p.m_currentAudio->guid = guid;
    }
}

void KVAudioPlayer::dropPlayer()
{
    if (!m_player)
        return;
    // Cleared first, so that stopping cannot be taken for a natural end and start the next item.
    m_player->didFinishPlaying = nullptr;
    m_player->stop();
    m_player.reset();
}

void KVAudioPlayer::endCurrentForNewRequest()
{
    // What waited for the last item's pause belongs to the run that ended.
    m_next.cancel();
    dropPlayer();
    // The queue and the current item are emptied before the report, so the callback already sees
    // this player idle. The false passed as finish tells a voice replaced by a new request from
    // one ended by stopAudioNow, which passes true.
    m_dataList.clear();
    if (const KVAudioItemPtr current = std::exchange(m_currentAudio, nullptr))
        report(current, false, Stopped);
}

void KVAudioPlayer::playAudio(const KVAudioItemPtr &audio)
{
    // Must come before the append, because it empties the queue. It leaves the session, proximity
    // and idle timer as they are; the next stop undoes them.
    endCurrentForNewRequest();
    if (audio)
        m_dataList.append(audio);
    configAudioSessionCategoryWithPlaying(true);
    configProximityMonitoringEnable(true);
    // The screen stays on for one voice (a list plays within the chat's own activity). Set
    // before the start, so that a stop at once (nothing could be played) undoes it too.
    platform::Application::shared().setIdleTimerDisabled(true);
    // Remembered so that undoRequest releases the idle timer only when this player set it.
    m_idleTimerSet = true;
    startPlayAudio();
}

void KVAudioPlayer::playAudiosWithList(const QList<KVAudioItemPtr> &list)
{
    endCurrentForNewRequest();
    // Null entries are dropped here, which lets startPlayAudio use each item without a check.
    for (const KVAudioItemPtr &item : list)
        if (item)
            m_dataList.append(item);
    configAudioSessionCategoryWithPlaying(true);
    configProximityMonitoringEnable(true);
    startPlayAudio();
}

void KVAudioPlayer::startPlayAudio()
{
    // The loop only repeats for files that cannot be opened; a voice that opens leaves it and
    // continues through the finish callback.
    for (;;) {
        if (m_dataList.isEmpty()) {
            // After a normal end m_currentAudio is already null, so this stop reports nothing and
            // only undoes the setup.
            stopAudioNow();
            return;
        }
        m_currentAudio = m_dataList.takeFirst();
        const KVAudioItemPtr item = m_currentAudio;
        dropPlayer();
        QString why;
        m_player = platform::AudioPlayer::withContentsOfFile(item->filepath, &why);
        if (m_player) {
            m_player->didFinishPlaying = [this](bool, const QString &error) {
                if (!error.isEmpty())
                    platform::reportProblem(QStringLiteral("a voice stopped playing: ") + error);
                audioPlayerDidFinishPlaying();
            };
            // Here finish means that more items wait: a list of three reports true, true, false.
            // The report comes before play, so a callback can still stop the voice before any
            // sound.
            report(item, !m_dataList.isEmpty(), Started);
            // The callback may have started another request or stopped this one.
            if (m_currentAudio != item || !m_player)
                return;
            if (!m_player->play(&why)) {
                platform::reportProblem(QStringLiteral("a voice could not be played: ") + why);
                // A failed start takes the same path as an end, so the queue still moves on.
                audioPlayerDidFinishPlaying();
            }
            return;
        }
        platform::reportProblem(QStringLiteral("a voice could not be opened: ") + why);
        report(item, !m_dataList.isEmpty(), Failed);
        if (m_currentAudio != item)
            return; // the callback made a new request
        // The next one at once, without the sound or the pause. The failed item stays current
        // until then, so a final stop reports it once more.
    }
}

void KVAudioPlayer::audioPlayerDidFinishPlaying()
{
    const KVAudioItemPtr item = m_currentAudio;
    // Here finish means that the queue is empty, the reverse of Started. A list of two reports
    // Started true, PlayedToEnd false, Started false, PlayedToEnd true.
    report(item, m_dataList.isEmpty(), PlayedToEnd);
    if (m_currentAudio != item)
        return; // the callback made a new request or stopped
    if (!m_doneSoundPath.isEmpty()) {
        platform::playSoundFile(m_doneSoundPath);
        ++m_doneSounds;
    }
    // During the pause there is no current item, so a stop in that time reports to nobody.
    m_currentAudio = nullptr;
    QPointer<KVAudioPlayer> self(this);
    m_next.cancel();
    // Scheduled after the last item too: the final startPlayAudio finds the queue empty and stops,
    // so the session is released 0.2 s after the last voice.
    m_next = platform::mainQueue().after(kPauseBetweenItems, [self] {
        if (self)
            self->startPlayAudio();
    });
}

void KVAudioPlayer::audioPlayerBeginInterruption() { stopAudioNow(); }

void KVAudioPlayer::stopAudioNow()
{
    m_next.cancel();
    // Taken out before the report, so a callback that calls stopAudio again finds no current item
    // and is not told twice.
    if (const KVAudioItemPtr current = std::exchange(m_currentAudio, nullptr))
        report(current, true, Stopped);
    m_dataList.clear();
    dropPlayer();
    undoRequest();
}

// Each setting is undone only if its flag is set. A stop with nothing requested therefore leaves
// the session alone, which matters to KVAudioPlayController: it calls stopAudio while using the
// session for its own player.
void KVAudioPlayer::undoRequest()
{
    // Monitoring turned on through setupProximityMonitoringEnable sets the same flag, so a stop
    // turns that off as well.
    if (m_proximityOn)
        configProximityMonitoringEnable(false);
    if (m_sessionSet)
        configAudioSessionCategoryWithPlaying(false);
    if (m_idleTimerSet) {
        platform::Application::shared().setIdleTimerDisabled(false);
        m_idleTimerSet = false;
    }
}

void KVAudioPlayer::configAudioSessionCategoryWithPlaying(bool playing)
{
    AudioSession &session = AudioSession::sharedInstance();
    QString why;
    if (playing) {
        // Errors leave the session's earlier category, as on the phone.
        session.setCategory(earpieceMode() ? AudioSession::Category::PlayAndRecord : AudioSession::Category::Playback, 0,
                            &why);
        // Set even when the category was refused, so the stop resets the session either way.
        m_sessionSet = true;
        return;
    }
    session.setCategory(AudioSession::Category::SoloAmbient, 0, &why);
    session.setActive(false, true);
    m_sessionSet = false;
}

void KVAudioPlayer::configProximityMonitoringEnable(bool enable)
{
    platform::Device::current().setProximityMonitoringEnabled(enable);
    m_proximityOn = enable;
    // A token of 0 means that no observer is registered, so enabling twice does not add a second
    // one that would handle each change again.
    if (enable && !m_proximityToken) {
        m_proximityToken = platform::NotificationCenter::defaultCenter().addObserver(
            platform::Device::kProximityStateDidChangeNotification,
            [this](const platform::Notification &) { deviceProximityStateDidChange(); }, this);
    } else if (!enable && m_proximityToken) {
        platform::NotificationCenter::defaultCenter().removeObserver(m_proximityToken);
        m_proximityToken = 0;
    }
}

void KVAudioPlayer::deviceProximityStateDidChange()
{
    // In earpiece mode the category is already play-and-record, so moving the phone changes
    // nothing.
    if (earpieceMode())
        return;
    AudioSession &session = AudioSession::sharedInstance();
    if (platform::Device::current().proximityState()) {
        session.setCategory(AudioSession::Category::PlayAndRecord);
        return;
    }
    session.setCategory(AudioSession::Category::Playback);
    // The sound is already back on the speaker here; without a top screen only the tip is left
    // out.
    platform::ViewController *top = KVControllerPushHelper::getTopDisplayCtl();
    if (!top)
        return;
    auto *tip = new KVVoicePlayModeRemindView(QStringLiteral("icon_audioPlay_status_playback_mode"),
                                              kvLocalized(QStringLiteral("已从听筒切换回扬声器播放")));
    tip->showWithSuperView(top->view(), kTipSeconds);
}
