/*
 * Runs one recognition at a time for a delegate: audio is collected between start and stop,
 * reduced to samples and given to the engine, whose words come back as numbered JSON batches
 * followed by a completion. Each start or cancel raises a session number. Queued answers carry the
 * number they were made under and are dropped when it no longer matches, which is how a cancelled
 * recognition falls silent without the engine being stopped.
 */
#include "SpeechRecognizer.h"

#include "LocalSpeechEngine.h"
#include "SpeechUtility.h"

#include <platform/AudioFiles.h>
#include <platform/DispatchQueue.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtEndian>

namespace speech {

const QString SpeechRecognizer::kSampleRate = QStringLiteral("sample_rate");
const QString SpeechRecognizer::kAudioSource = QStringLiteral("audio_source");

SpeechRecognizer *SpeechRecognizer::sharedInstance()
{
    static SpeechRecognizer *recognizer = new SpeechRecognizer; // lives as long as the process
    return recognizer;
}

bool SpeechRecognizer::setParameter(const QString &value, const QString &key)
{
    if (key.isEmpty())
        return false;
    m_params.insert(key, value);
    return true;
}

void SpeechRecognizer::setDelegate(SpeechRecognizerDelegate *delegate)
{
    // Setting the delegate already in place leaves the recognition running.
    if (delegate != m_delegate)
        cancel();
    m_delegate = delegate;
}

void SpeechRecognizer::setEngine(std::shared_ptr<SpeechEngine> engine)
{
    // Without this, words from the old engine could still be delivered, cut by the new engine's
    // batch size.
    cancel();
    m_engine = std::move(engine);
}

std::shared_ptr<SpeechEngine> SpeechRecognizer::engine() const
{
    return m_engine ? m_engine : std::shared_ptr<SpeechEngine>(LocalSpeechEngine::shared());
}

bool SpeechRecognizer::startListening()
{
    cancel();
    // Read after cancel() has raised the number, so an error queued below belongs to this start
    // and not to the one it replaced.
    const quint64 session = m_session;
    const SpeechUtility *utility = SpeechUtility::getUtility();
    if (!utility) {
        completeLater(session, {kSpeechErrorNoUtility, QStringLiteral("no speech utility")});
        return false;
    }
    // An empty id fails even when the service's id is empty too: both must be set and equal.
    if (utility->appId().isEmpty() || utility->appId() != SpeechUtility::serviceAppId()) {
        completeLater(session, {kSpeechErrorWrongAppId, QStringLiteral("the app id is not the service's")});
        return false;
    }
    m_listening = true;
    return true;
}

bool SpeechRecognizer::writeAudio(const QByteArray &data)
{
    if (!m_listening)
        return false;
    m_audio.append(data);
    return true;
}

void SpeechRecognizer::stopListening()
{
    if (!m_listening)
        return;
    m_listening = false;
    // The session is kept, not raised as in cancel(), because the answer must still match it.
    const quint64 session = m_session;
    const QByteArray audio = std::exchange(m_audio, QByteArray());
    if (audio.isEmpty()) {
        completeLater(session, {kSpeechErrorNoAudio, QStringLiteral("no audio was written")});
        return;
    }
    QByteArray samples;
    if (!samplesOf16kMonoWav(audio, &samples)) {
        completeLater(session, {kSpeechErrorBadAudio, QStringLiteral("the audio is not 16 kHz mono 16-bit WAV")});
        return;
    }
    // The callback carries just the number and touches the recognizer only after the hop to the
    // main thread, so an engine may answer from a thread of its own.
    engine()->recognize(samples, [session](Recognition recognition) {
        platform::runOnMain([session, recognition = std::move(recognition)] {
            SpeechRecognizer::sharedInstance()->deliver(session, recognition);
        });
    });
}

void SpeechRecognizer::cancel()
{
    ++m_session;
    m_listening = false;
    m_audio.clear();
}

void SpeechRecognizer::completeLater(quint64 session, SpeechError error)
{
    platform::mainQueue().async([session, error] {
        SpeechRecognizer *self = sharedInstance();
        // Compared when the post runs, not when it is queued, so a cancel in between drops the
        // error.
        if (self->m_session == session && self->m_delegate)
            self->m_delegate->onCompleted(error);
    });
}

void SpeechRecognizer::deliver(quint64 session, const Recognition &recognition)
{
    if (recognition.code != 0) {
        if (m_session == session && m_delegate)
            m_delegate->onCompleted({recognition.code, QStringLiteral("the engine failed")});
        return;
    }
    const int perBatch = std::max(1, engine()->wordsPerBatch());
    // Rounds up: 9 words at 4 per batch give (9 + 3) / 4 = 3 batches, of 4, 4 and 1 words. No
    // words give 3 / 4 = 0 batches, and the delegate gets the completion alone.
    const qsizetype batches = (recognition.words.size() + perBatch - 1) / perBatch;
    for (qsizetype b = 0; b < batches; ++b) {
        // A delegate may cancel, or go, inside any of the calls.
        if (m_session != session || !m_delegate)
            return;
        QJsonArray ws;
        for (qsizetype i = b * perBatch; i < std::min(recognition.words.size(), (b + 1) * perBatch); ++i)
            ws.append(QJsonObject{{QStringLiteral("bg"), 0},
                                  {QStringLiteral("cw"), QJsonArray{QJsonObject{{QStringLiteral("sc"), 0},
                                                                                {QStringLiteral("w"), recognition.words.at(i)}}}}});
        const bool last = b == batches - 1;
        const QJsonObject result{{QStringLiteral("sn"), int(b + 1)}, {QStringLiteral("ls"), last}, {QStringLiteral("ws"), ws}};
        QVariantMap dictionary;
        dictionary.insert(QString::fromUtf8(QJsonDocument(result).toJson(QJsonDocument::Compact)), QStringLiteral("100"));
        m_delegate->onResults({dictionary}, last);
    }
    // Checked again because the last onResults may itself have cancelled or removed the delegate.
    if (m_session == session && m_delegate)
        m_delegate->onCompleted({kSpeechSuccess, QString()});
}

bool samplesOf16kMonoWav(const QByteArray &wav, QByteArray *samples)
{
    return platform::samplesOfWav(wav, platform::AudioFormat{16000, 1}, samples);
}

} // namespace speech
