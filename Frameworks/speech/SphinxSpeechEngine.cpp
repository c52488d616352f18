/*
 * Passes recordings one at a time, on a serial queue, to a recogniser function loaded from a
 * module, and cuts its text into words. A failure still runs the callback, with no words and code
 * 0.
 */
#include "SphinxSpeechEngine.h"

#include "LocalSpeechEngine.h"

#include <platform/Diagnostics.h>
#include <platform/DispatchQueue.h>
#include <platform/PlatformModules.h>

#include <atomic>

namespace speech {

namespace {

platform::SerialQueue &recognitionQueue()
{
    static auto *const queue = new platform::SerialQueue(QStringLiteral("speech.recognition"));
    return *queue;
}

using Recognize = bool (*)(const QString *, const QByteArray *, QString *, QString *);

} // namespace

SphinxSpeechEngine::SphinxSpeechEngine(QString modelFolder) : m_model(std::move(modelFolder)) {}

std::shared_ptr<SphinxSpeechEngine> SphinxSpeechEngine::shared()
{
    static const auto engine = std::make_shared<SphinxSpeechEngine>();
    return engine;
}

void SphinxSpeechEngine::recognize(const QByteArray &samples, std::function<void(Recognition)> done)
{
    // The job holds copies of the model path and samples but not the engine, which may be gone
    // before the job runs.
    recognitionQueue().async([model = m_model, samples, done = std::move(done)] {
        // Looked up once, at the first job. The cast is unchecked, so Recognize must keep the
        // parameter order of the module's exported function.
        static const auto recognize = reinterpret_cast<Recognize>(platform::moduleFunction(
            QStringLiteral("SpeechSphinx"), "lumora_speech_sphinx_recognize", QStringLiteral("no speech can be recognised")));
        Recognition answer;
        QString text;
        QString error;
        if (recognize && recognize(&model, &samples, &text, &error)) {
            answer.words = LocalSpeechEngine::wordsOf(text);
        } else if (!error.isEmpty()) {
            static std::atomic<bool> told = false;
            if (!told.exchange(true))
                platform::reportProblem(QStringLiteral("speech recognition is not available: ") + error);
        }
        done(answer);
    });
}

} // namespace speech
