/*
 * Feeds voice files one after another to the shared speech recognizer and hands the text back
 * through each item's callback. A hand-in fills the queue; an item is taken off it, its file
 * converted if need be and written to the recognizer, whose results gather in one text until
 * completion reports them and schedules the next item. An empty queue ends the run and releases
 * the SDK. Callbacks may hand in or clear in the middle of a step, so a run counter tells the
 * interrupted step that it no longer owns the queue.
 */
#include "KVVoiceTranslateManager.h"

#include "KVAppSettings.h"
#include "KVVoiceRecorder.h"

#include <SpeechUtility.h>

#include <platform/DispatchQueue.h>

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

using speech::SpeechRecognizer;
using speech::SpeechUtility;

KVVoiceTranslateManager::~KVVoiceTranslateManager()
{
    m_setup.cancel();
    m_continuation.cancel();
    m_isTranslate = false;
    SpeechRecognizer *recognizer = SpeechRecognizer::sharedInstance();
    // The recognizer is shared, so the delegate is cleared only while it is still this object.
    if (recognizer->delegate() == this)
        recognizer->setDelegate(nullptr);
    SpeechUtility::destroy();
}

void KVVoiceTranslateManager::report(const KVAudioItemPtr &item, bool finish, qint64 status)
{
    if (!item || !item->callbackHandle)
        return;
    const KVAudioItemCallback callback = item->callbackHandle; // the report may replace it
    callback(finish, status, item);
}

// Null items are dropped first, and the callback goes onto every remaining item, including those
// the busy branch does not queue because their guid is already waiting.
void KVVoiceTranslateManager::translateVoiceWithList(const QList<KVAudioItemPtr> &given, const Callback &callbackHandle)
{
    QList<KVAudioItemPtr> list;
    for (const KVAudioItemPtr &item : given)
        if (item)
            list.append(item);
    for (const KVAudioItemPtr &item : list)
        item->callbackHandle = callbackHandle;
    if (m_isTranslate) {
        // Told before the duplicate check: the first item hears of it even when not queued.
        if (callbackHandle && !list.isEmpty())
            report(list.first(), false, Begins);
        // Only the waiting items count: one equal to the item in hand is queued again.
        for (const KVAudioItemPtr &item : list) {
            const bool waiting = std::any_of(m_dataList.cbegin(), m_dataList.cend(),
                                             [&](const KVAudioItemPtr &other) { return other->guid == item->guid; });
            if (!waiting)
                m_dataList.append(item);
        }
        return;
    }
    // The new number makes steps and continuations of the earlier run give up when they compare it
    // with the one they kept.
    ++m_run;
    m_continuation.cancel();
    m_isTranslate = true;
    // clearManager leaves its item in m_currentAudio. It is taken out before the report, so the
    // code that follows cannot report it again.
    if (KVAudioItemPtr leftOver = std::exchange(m_currentAudio, nullptr))
        report(leftOver, false, Dropped);
    m_dataList = list;
    beginTranslateVoice();
}

void KVVoiceTranslateManager::beginTranslateVoice()
{
    m_translateText.reset();
    if (m_dataList.isEmpty()) {
        endTranslateVoice();
        return;
    }
    // The item leaves the queue before its report, so the flag speaks only of those behind it:
    // with two items the first start reports true and the second false.
    m_currentAudio = m_dataList.takeFirst();
    const quint64 run = m_run;
    report(m_currentAudio, !m_dataList.isEmpty(), Begins);
    if (run != m_run || !m_currentAudio)
        return; // cleared or restarted inside the report
    // Only the first item after a release waits for the set-up; delayInitSpeech then starts
    // recognition of that item itself, so this step ends here.
    if (!m_isSpeechSetup) {
        QPointer<KVVoiceTranslateManager> self(this);
        m_setup = platform::mainQueue().after(kSetupDelaySeconds, [self] {
            if (self)
                self->delayInitSpeech();
        });
        return;
    }
    recognise(prepareAudioFile(m_currentAudio->filepath));
}

void KVVoiceTranslateManager::delayInitSpeech()
{
    m_isSpeechSetup = true;
    // The id is the installation's (settings file); it is never written to the log.
    SpeechUtility::createUtility(QStringLiteral("appid=") + KVAppSettings::shared().speechAppId());
    if (m_currentAudio)
        recognise(prepareAudioFile(m_currentAudio->filepath));
}

QString KVVoiceTranslateManager::prepareAudioFile(const QString &filepath)
{
    QString wav;
    // Both endings are four characters long, so "a.aac" becomes "a.wav". An empty result below
    // means neither ending matched.
    if (filepath.endsWith(QStringLiteral(".aac")))
        wav = filepath.chopped(4) + QStringLiteral(".wav");
    else if (filepath.endsWith(QStringLiteral(".m4a")))
        wav = filepath.chopped(4) + QStringLiteral(".wav");
    if (wav.isEmpty())
        return filepath;
    if (QFileInfo::exists(wav))
        return wav;
    // The converter writes under a temporary name and renames on success, so a sibling found
    // here is always whole.
    return KVAudioConvertHelper::convertAccToWavWithInputPath(filepath, wav) == 0 ? wav : filepath;
}

void KVVoiceTranslateManager::recognise(const QString &path)
{
    // clearManager resets the pointer, so the delegate and parameters are set again after each
    // release, and only once in between.
    if (!m_speechRecognizer) {
        m_speechRecognizer = SpeechRecognizer::sharedInstance();
        m_speechRecognizer->setDelegate(this);
        m_speechRecognizer->setParameter(QStringLiteral("16000"), SpeechRecognizer::kSampleRate);
        m_speechRecognizer->setParameter(QStringLiteral("-1"), SpeechRecognizer::kAudioSource);
    }
    m_speechRecognizer->startListening();
    // The whole file in one write; nothing when it cannot be read.
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray data = file.readAll();
        if (!data.isEmpty())
            m_speechRecognizer->writeAudio(data);
    }
    // Reached even when nothing was written, so each start is paired with a stop.
    m_speechRecognizer->stopListening();
}

void KVVoiceTranslateManager::onResults(const QList<QVariantMap> &results, bool)
{
    // Results may come in several calls, so the text is added to here and emptied only when the
    // next item begins.
    QString &text = m_translateText ? *m_translateText : m_translateText.emplace();
    for (const QVariantMap &result : results) {
        if (result.isEmpty())
            continue;
        // The JSON is the key of the map's first entry, not its value. Of each "ws" element only
        // the first "cw" candidate counts: candidates "a", "b" and then "c" add "ac".
        const QJsonObject json = QJsonDocument::fromJson(result.firstKey().toUtf8()).object();
        for (const QJsonValue &ws : json.value(QStringLiteral("ws")).toArray()) {
            const QJsonArray cw = ws.toObject().value(QStringLiteral("cw")).toArray();
            if (cw.isEmpty())
                continue;
            const QString w = cw.first().toObject().value(QStringLiteral("w")).toString();
            if (!w.isEmpty())
                text.append(w);
        }
    }
}

void KVVoiceTranslateManager::onCompleted(const speech::SpeechError &error)
{
    const KVAudioItemPtr item = m_currentAudio;
    if (!item)
        return;
    // Lowered before the report so that a callback handing in more voices after the last item
    // starts a new run instead of joining a queue that is finished.
    if (m_dataList.isEmpty())
        m_isTranslate = false;
    qint64 status = RecognitionFailed;
    if (error.code == 0) {
        item->translateText = m_translateText.value_or(QString());
        status = Done;
    }
    const quint64 run = m_run;
    report(item, m_dataList.isEmpty(), status);
    if (run != m_run)
        return; // a new run (or a clear) inside the report owns what follows
    m_currentAudio = nullptr;
    // Scheduled even when the queue is empty: beginTranslateVoice then finds nothing to do and
    // closes the run.
    QPointer<KVVoiceTranslateManager> self(this);
    m_continuation = platform::mainQueue().after(kContinuationSeconds, [self, run] {
        if (self && self->m_run == run)
            self->beginTranslateVoice();
    });
}

void KVVoiceTranslateManager::endTranslateVoice()
{
    // Taken out first, or clearManager below would report the same item a second time.
    if (KVAudioItemPtr item = std::exchange(m_currentAudio, nullptr))
        report(item, true, Dropped);
    m_dataList.clear();
    clearManager();
}

void KVVoiceTranslateManager::clearManager()
{
    m_setup.cancel();
    m_continuation.cancel();
    // Raised before the report, so a step that is waiting for its own callback to return sees the
    // clear and stops.
    ++m_run;
    m_isTranslate = false;
    // The queue is emptied only afterwards, because the flag depends on what was still waiting.
    if (m_currentAudio && m_currentAudio->callbackHandle)
        report(m_currentAudio, m_dataList.isEmpty(), Dropped);
    m_dataList.clear();
    if (m_speechRecognizer) {
        if (m_speechRecognizer->delegate() == this)
            m_speechRecognizer->setDelegate(nullptr);
        m_speechRecognizer = nullptr;
    }
    // The utility goes away below, so the next run has to create it again.
    m_isSpeechSetup = false;
    SpeechUtility::destroy();
}
