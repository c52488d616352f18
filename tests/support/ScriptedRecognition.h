#pragma once

#include <LocalSpeechEngine.h>

#include <QList>

#include <memory>
#include <mutex>
#include <optional>

namespace testsupport {

// A speech engine's answers scripted for a test (its recognition hook): the next recognitions
// answer the codes given (one each, in order) instead of their words, each answer after the
// latency given. Any thread.
class ScriptedRecognition final : public speech::RecognitionHook {
public:
    void failNext(int code)
    {
        std::lock_guard lock(m_mutex);
        m_codes.append(code);
    }
    void setLatency(double seconds)
    {
        std::lock_guard lock(m_mutex);
        m_latency = seconds;
    }

    std::optional<int> codeInstead() override
    {
        std::lock_guard lock(m_mutex);
        if (m_codes.isEmpty())
            return std::nullopt;
        return m_codes.takeFirst();
    }
    double latency() override
    {
        std::lock_guard lock(m_mutex);
        return m_latency;
    }

private:
    std::mutex m_mutex;
    QList<int> m_codes;
    double m_latency = 0;
};

// The script of this engine (the process's local engine by default), put in as its hook at the
// first use (again after the engine's clear()).
inline ScriptedRecognition &recognitionScript(speech::LocalSpeechEngine &engine = *speech::LocalSpeechEngine::shared())
{
    std::shared_ptr<ScriptedRecognition> script = std::dynamic_pointer_cast<ScriptedRecognition>(engine.hook());
    if (!script) {
        script = std::make_shared<ScriptedRecognition>();
        engine.setHook(script);
    }
    return *script; // the engine keeps it
}

} // namespace testsupport
