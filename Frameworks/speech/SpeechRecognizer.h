#pragma once

#include "SpeechEngine.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <memory>

namespace speech {

struct SpeechError {
    int code = 0; // 0 for success
    QString description;
};

// Error codes of a recognition's completion (besides what the engine answers).
enum SpeechErrorCode : int {
    kSpeechSuccess = 0,
    kSpeechErrorNoUtility = 21001,     // listening with no utility
    kSpeechErrorWrongAppId = 21002,    // the utility's app id is not the service's
    kSpeechErrorNoAudio = 21003,       // nothing written
    kSpeechErrorBadAudio = 21004,      // not a 16 kHz mono 16-bit WAV
    kSpeechErrorEngine = 21005,        // the engine failed (its default failure)
};

// The recognizer's delegate. Both calls come on the main thread, queued (never inside a call of
// the recognizer), and only to the delegate set when they are delivered; one recognition's calls
// never reach a later one.
class SpeechRecognizerDelegate {
public:
    virtual ~SpeechRecognizerDelegate() = default;
    // Each dictionary has one key: the JSON text {"sn", "ls", "ws": [{"cw": [{"w", "sc"}]}]};
    // its value is the confidence. `isLast` marks the final batch.
    virtual void onResults(const QList<QVariantMap> &results, bool isLast) = 0;
    virtual void onCompleted(const SpeechError &error) = 0;
};

// The SDK's shared recognizer, for audio the app writes itself (audio_source -1). Main thread.
class SpeechRecognizer {
public:
    static const QString kSampleRate;  // "sample_rate"
    static const QString kAudioSource; // "audio_source"

    static SpeechRecognizer *sharedInstance();

    bool setParameter(const QString &value, const QString &key);
    QString parameter(const QString &key) const { return m_params.value(key); }
    // Weak: the delegate removes itself before it goes. Setting another delegate (or none)
    // cancels the recognition under way.
    void setDelegate(SpeechRecognizerDelegate *delegate);
    SpeechRecognizerDelegate *delegate() const { return m_delegate; }

    // Starts a recognition (cancelling one still listening). With no utility, or one made with
    // another app id, the recognition completes (queued) with an error and nothing is listened to.
    bool startListening();
    // A whole WAV (16 kHz mono 16-bit) or a part of one; false when not listening.
    bool writeAudio(const QByteArray &data);
    // Ends the audio: the engine answers through the delegate.
    void stopListening();
    // Drops the recognition under way; nothing more of it is delivered.
    void cancel();
    bool isListening() const { return m_listening; }

    // The engine behind the recognizer: the local engine unless one is set.
    void setEngine(std::shared_ptr<SpeechEngine> engine);
    std::shared_ptr<SpeechEngine> engine() const;

private:
    SpeechRecognizer() = default;
    void completeLater(quint64 session, SpeechError error);
    void deliver(quint64 session, const Recognition &recognition);

    QHash<QString, QString> m_params;
    SpeechRecognizerDelegate *m_delegate = nullptr;
    std::shared_ptr<SpeechEngine> m_engine;
    QByteArray m_audio;
    quint64 m_session = 0; // bumped by every start and cancel; stale deliveries are dropped
    bool m_listening = false;
};

// The 16-bit samples of a 16 kHz mono PCM WAV; false when the data is not one.
bool samplesOf16kMonoWav(const QByteArray &wav, QByteArray *samples);

} // namespace speech
