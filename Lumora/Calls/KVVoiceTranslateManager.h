#pragma once

#include "KVAudioItem.h"

#include <SpeechRecognizer.h>

#include <platform/Cancelable.h>

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

// Turns voice messages into text: a queue of voice items, one file at a time, over the speech
// SDK's recognizer, reporting each item's progress through the item's own callbackHandle.
// Main thread only: hand-ins, clears, the delayed set-up, the continuation after each item, and
// the recognizer's results and completion (the SDK delivers them on the main thread).
//
// Reports (finish, status, item):
//   started (0): finish when items still wait behind it; and (NO, 0) for the first item of a
//     list handed in while busy;
//   done (1) / failed (3) on the recognizer's completion: finish when nothing waits;
//   stopped (2): by clearManager (finish when nothing waits), for an item left over by a clear at
//     the next hand-in (NO), and at a run's end (YES).
class KVVoiceTranslateManager : public QObject, public speech::SpeechRecognizerDelegate {
    Q_OBJECT
public:
    enum Status : qint64 {
        Begins = KVAudioItemStatusStarted,
        Done = KVAudioItemStatusFinished,
        Dropped = KVAudioItemStatusStopped,
        RecognitionFailed = KVAudioItemStatusFailed,
    };
    using Callback = KVAudioItemCallback;
    // The SDK is set up this long after a run's first item starts.
    static constexpr double kSetupDelaySeconds = 0.2;
    // The pause between one item's completion and the next start.
    static constexpr double kContinuationSeconds = 0.4;

    KVVoiceTranslateManager() = default;
    ~KVVoiceTranslateManager() override; // no report; the SDK's utility is destroyed

    // The current account session's queue, made there on first use and destroyed with it (the
    // chat screens use their own). Main thread.
    static KVVoiceTranslateManager *sharedManager();

    // Hands items in: starts a run when idle, else queues those not already waiting (by guid).
    // The callback is set on every item of the list.
    void translateVoiceWithList(const QList<KVAudioItemPtr> &list, const Callback &callbackHandle);
    bool translating() const { return m_isTranslate; }
    // Stops everything: the current item is reported stopped (and kept until the next hand-in
    // reports it again), the queue emptied, the SDK released; nothing of the run arrives after.
    void clearManager();

    // The ".wav" path the recognizer is given for a voice file: its sibling when it exists, else
    // the sibling converted now, else (no ".aac"/".m4a" ending, or a failed conversion) the file.
    static QString prepareAudioFile(const QString &filepath);

    // speech::SpeechRecognizerDelegate (main thread)
    void onResults(const QList<QVariantMap> &results, bool isLast) override;
    void onCompleted(const speech::SpeechError &error) override;

private:
    void beginTranslateVoice();
    void delayInitSpeech();
    void endTranslateVoice();
    void recognise(const QString &path);
    static void report(const KVAudioItemPtr &item, bool finish, qint64 status);

    bool m_isTranslate = false;
    bool m_isSpeechSetup = false;
    QList<KVAudioItemPtr> m_dataList;
    KVAudioItemPtr m_currentAudio;
    std::optional<QString> m_translateText;
    speech::SpeechRecognizer *m_speechRecognizer = nullptr;
    platform::Cancelable m_setup;
    // The continuation belongs to its run: a new run or a clear makes it stale (a stale one
    // would start a second item under the new run, or end it and destroy its utility).
    platform::Cancelable m_continuation;
    quint64 m_run = 0;
};
