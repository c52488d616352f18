#pragma once

#include "KVAudioItem.h"

#include <platform/Cancelable.h>

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

// One voice-to-text queue: converts voices one after another. Main thread only; callbacks run
// on the main thread.
//
// Stand-in until a recogniser is built in: a conversion takes
// kConversionSeconds on the platform clock and answers the transcript registered for the file
// (registerTranscript); a file registered without one fails recognition, an unregistered file
// gives an empty text.
class KVVoiceTranslateManager : public QObject {
    Q_OBJECT
public:
    enum Status : qint64 { Begins = 0, Done = 1, Dropped = 2, RecognitionFailed = 3 };
    // (nothing left in the queue (Done and RecognitionFailed only), status, the item).
    using Callback = std::function<void(bool finish, qint64 status, const KVAudioItemPtr &audio)>;
    static constexpr double kConversionSeconds = 1.0;

    KVVoiceTranslateManager() = default;
    ~KVVoiceTranslateManager() override;

    // Queues the voices not already queued (by guid) and starts when idle. The callback is the
    // one of every later report.
    void translateVoiceWithList(const QList<KVAudioItemPtr> &list, Callback callbackHandle);
    bool translating() const { return m_current != nullptr; }
    // Cancels the queue; the item in hand is reported Dropped.
    void clearManager();

    // What the recogniser hears in a file: a text, or nothing (recognition fails). Any thread.
    static void registerTranscript(const QString &filepath, const std::optional<QString> &text);
    static void clearTranscripts();

private:
    void translateNext();
    void finishCurrent();

    QList<KVAudioItemPtr> m_queue;
    KVAudioItemPtr m_current;
    Callback m_callback;
    platform::Cancelable m_timer;
};
