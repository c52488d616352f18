#pragma once

#include "SpeechEngine.h"

#include <QHash>
#include <QList>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>

namespace speech {

// Where a test double may step into one engine's answers (a failure code instead of the words, a
// latency). The engine asks its own hook, never another engine's; without one it answers at
// once with what it heard. The doubles live with the tests. Called on the recognising thread.
class RecognitionHook {
public:
    virtual ~RecognitionHook() = default;
    // A code to answer instead of this recognition's words (none: the words).
    virtual std::optional<int> codeInstead() { return std::nullopt; }
    // Seconds, on the platform clock, before the answer.
    virtual double latency() { return 0; }
};

// The engine of this machine: answers from transcripts registered per audio. An audio's key is
// the digest of its 16 kHz mono samples, so a voice registered once is found whether the app
// converts it or reuses a WAV it converted before. Unregistered audio goes to the fallback engine
// when one is set (a recogniser), else gives no words and code 0. Registrations from any thread;
// recognitions answer on the main thread after the latency (on the platform clock), those of the
// fallback where it answers.
class LocalSpeechEngine final : public SpeechEngine {
public:
    static std::shared_ptr<LocalSpeechEngine> shared();

    // A sound file (AAC, M4A or WAV) converted as the app converts voices; false with the reason
    // when it cannot be.
    bool registerFile(const QString &path, const QString &transcript, QString *error = nullptr);
    void registerSamples(const QByteArray &samples, const QString &transcript);
    // A JSON file: {"voices": [{"file": <path>, "text": <transcript>}, ...]}; relative paths from
    // the file's folder. The count registered; failures are logged.
    int loadRegistrations(const QString &path);
    // registrations, batch size, fallback and hook back to their defaults
    void clear();

    // The engine that hears what nobody registered (null: nothing is heard). Any thread.
    void setFallback(std::shared_ptr<SpeechEngine> engine);
    std::shared_ptr<SpeechEngine> fallback() const;

    // This engine's hook (null: none). Any thread.
    void setHook(std::shared_ptr<RecognitionHook> hook);
    std::shared_ptr<RecognitionHook> hook() const;
    void setWordsPerBatch(int words);

    void recognize(const QByteArray &samples, std::function<void(Recognition)> done) override;
    int wordsPerBatch() const override;

    static QByteArray keyOf(const QByteArray &samples);
    // The transcript cut into words (Unicode word boundaries; joined they give it back whole).
    static QStringList wordsOf(const QString &transcript);

private:
    mutable std::mutex m_mutex;
    QHash<QByteArray, QString> m_transcripts;
    std::shared_ptr<SpeechEngine> m_fallback;
    std::shared_ptr<RecognitionHook> m_hook;
    int m_wordsPerBatch = 4;
};

} // namespace speech
