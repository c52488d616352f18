#pragma once

#include "ConferenceTestPeer.h"

#include <CallService.h>

#include <QStringList>

#include <memory>
#include <mutex>

namespace testsupport {

// The interpreters' side of calls for tests, on the call service's interpreter hook: each call
// that rings here is written down ("ring <record>", "voice <record>" for a switch to voice,
// "ended <record>") and the script set for calls runs for it on the main thread (the test's),
// step by step; the test cues further steps for the last call rung. Steps:
//   "ring"     the interpreter's side rings (the caller hears 1)
//   "answer"   joins the call's room as the interpreter (a ConferenceTestPeer: with a voice set,
//              the real media engine on it, else the fake engine) and sends audio once joined
//   "refuse", "busy"
//   "tone on", "tone off"  the voice's tone (talking or silent)
//   any step of ConferenceTestPeer's script ("hang up", "vanish", "notify <text>", ...) on the
//   answered peer
// Make it on the test's thread with std::make_shared and hand it to CallService::setInterpreterDesk.
class ScriptedInterpreter final : public lumora::InterpreterDesk, public std::enable_shared_from_this<ScriptedInterpreter> {
public:
    explicit ScriptedInterpreter(lumora::CallService &calls) : m_calls(calls) {}
    ~ScriptedInterpreter() override;

    // Steps for every call that rings from now on.
    void setScript(const QStringList &steps);
    // The interpreter's voice for the calls answered from now on (null: the fake media engine).
    void setVoice(std::shared_ptr<PeerVoice> voice);
    // Runs steps for the last call rung (main thread).
    void cue(const QStringList &steps);

    QStringList events() const;
    bool has(const QString &event) const;
    // The last call rung; recordId 0 before any.
    Ring lastRing() const;
    // The peer of the last call answered; null before.
    ConferenceTestPeer *peer() { return m_peer.get(); }

    // The hook's side (the call service's thread).
    void ring(const Ring &ring) override;
    void switchedToVoice(qint64 recordId) override;
    void ended(qint64 recordId) override;

private:
    void run(const Ring &ring, const QStringList &steps);
    void record(const QString &event);

    lumora::CallService &m_calls;
    mutable std::mutex m_mutex;
    QStringList m_script;
    QStringList m_events;
    Ring m_last;
    std::shared_ptr<PeerVoice> m_voice;
    std::unique_ptr<ConferenceTestPeer> m_peer; // main thread
};

} // namespace testsupport
