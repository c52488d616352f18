#pragma once

#include "SpeechEngine.h"

#include <QHash>
#include <QList>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>

namespace speech {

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
    // registrations, injected codes, latency, batch size and fallback back to their defaults
    void clear();

    // The engine that hears what nobody registered (null: nothing is heard). Any thread.
    void setFallback(std::shared_ptr<SpeechEngine> engine);
    std::shared_ptr<SpeechEngine> fallback() const;

    // Tests: the next recognitions answer these codes (one each, in order) instead of their words.
    void failNext(int code);
    void setLatency(double seconds);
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
    QList<int> m_codes;
    double m_latency = 0;
    int m_wordsPerBatch = 4;
};

} // namespace speech
