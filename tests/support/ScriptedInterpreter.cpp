/*
 * Plays the called interpreter by turning lists of step names into calls on the call service and
 * on a conference peer. A ring is noted on the service's thread together with the script then set,
 * and the script is queued to the main thread, where run() works through it; cue() enters run()
 * directly with the last ring. The mutex guards what both threads touch, while the peer belongs to
 * the main thread and needs no lock.
 */
#include "ScriptedInterpreter.h"

#include <platform/DispatchQueue.h>

namespace testsupport {

ScriptedInterpreter::~ScriptedInterpreter() = default;

void ScriptedInterpreter::setScript(const QStringList &steps)
{
    std::lock_guard lock(m_mutex);
    m_script = steps;
}

void ScriptedInterpreter::setVoice(std::shared_ptr<PeerVoice> voice)
{
    std::lock_guard lock(m_mutex);
    m_voice = std::move(voice);
}

void ScriptedInterpreter::cue(const QStringList &steps) { run(lastRing(), steps); }

QStringList ScriptedInterpreter::events() const
{
    std::lock_guard lock(m_mutex);
    return m_events;
}

// Compares whole entries: "ring 1" is not found when only "ring 12" was noted.
bool ScriptedInterpreter::has(const QString &event) const { return events().contains(event); }

lumora::InterpreterDesk::Ring ScriptedInterpreter::lastRing() const
{
    std::lock_guard lock(m_mutex);
    return m_last;
}

void ScriptedInterpreter::record(const QString &event)
{
    std::lock_guard lock(m_mutex);
    m_events.append(event);
}

void ScriptedInterpreter::ring(const Ring &ring)
{
    QStringList script;
    {
        std::lock_guard lock(m_mutex);
        m_events.append(QStringLiteral("ring %1").arg(ring.recordId));
        m_last = ring;
        script = m_script;
    }
    // The steps run on the test's thread: its peers are made and driven there.
    std::weak_ptr<ScriptedInterpreter> weak = weak_from_this();
    // The ring and script travel by value, so a second call ringing before this runs does not
    // change what the first one plays. The weak pointer lets a queued script lapse if the
    // interpreter is gone by then.
    platform::mainQueue().async([weak, ring, script] {
        if (auto self = weak.lock())
            self->run(ring, script);
    });
}

void ScriptedInterpreter::switchedToVoice(qint64 recordId) { record(QStringLiteral("voice %1").arg(recordId)); }

void ScriptedInterpreter::ended(qint64 recordId) { record(QStringLiteral("ended %1").arg(recordId)); }

void ScriptedInterpreter::run(const Ring &ring, const QStringList &steps)
{
    for (const QString &step : steps) {
        if (step == QLatin1String("ring")) {
            m_calls.ringing(ring.recordId);
        } else if (step == QLatin1String("refuse")) {
            m_calls.refuse(ring.recordId);
        } else if (step == QLatin1String("busy")) {
            m_calls.busy(ring.recordId);
        } else if (step == QLatin1String("answer")) {
            std::shared_ptr<PeerVoice> voice;
            {
                std::lock_guard lock(m_mutex);
                voice = m_voice;
            }
            // Without this reset the assignment below would build the new peer while the old one
            // still existed.
            m_peer.reset(); // a peer of an earlier call leaves first
            m_peer = voice ? std::make_unique<ConferenceTestPeer>(ring.service, ring.interpreterId, qint32(ring.room), voice)
                           : std::make_unique<ConferenceTestPeer>(ring.service, ring.interpreterId, qint32(ring.room));
            ConferenceTestPeer *peer = m_peer.get();
            // Set before "join" is run, so that the join's own event finds the handler in place
            // and audio starts from it.
            peer->setOnEvent([peer](const QString &event) {
                if (event == QLatin1String("onJoin 0"))
                    peer->client().startSendAudio(0);
            });
            peer->run({QStringLiteral("join")});
        } else if (step == QLatin1String("tone on") || step == QLatin1String("tone off")) {
            // Acts on the voice set last, which is the answered peer's unless setVoice() came in
            // between; with no voice set the step does nothing.
            std::lock_guard lock(m_mutex);
            if (m_voice)
                m_voice->setTalking(step == QLatin1String("tone on"));
        } else if (m_peer) {
            m_peer->run({step});
        } else {
            qFatal("a scripted interpreter's step without an answered call: %s", qPrintable(step));
        }
    }
}

} // namespace testsupport
