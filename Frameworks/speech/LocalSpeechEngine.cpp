/*
 * Answers recognitions by lookup. Registering stores a transcript under a key computed from the
 * audio's samples; recognising computes the same key and returns the stored text cut into words,
 * after any latency the hook asks for. Audio with no transcript goes to the fallback engine, which
 * then takes over the callback. One mutex guards the transcripts, fallback, hook and batch size,
 * and it is not held while a hook, another engine or the callback runs.
 */
#include "LocalSpeechEngine.h"

#include "SpeechRecognizer.h"

#include <platform/AudioFiles.h>
#include <platform/Diagnostics.h>
#include <platform/DispatchQueue.h>

#include <QHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTextBoundaryFinder>

namespace speech {

std::shared_ptr<LocalSpeechEngine> LocalSpeechEngine::shared()
{
    static const auto engine = std::make_shared<LocalSpeechEngine>();
    return engine;
}

QByteArray LocalSpeechEngine::keyOf(const QByteArray &samples)
{
    // A lookup key, not a seal: the length and two 64-bit hashes of differently seeded runs of
    // Qt's hash (hardware AES where the processor has it). A cryptographic digest took a minute
    // of voice as long as the engine's whole recognition.
    const quint64 parts[3] = {quint64(samples.size()), quint64(qHashBits(samples.constData(), size_t(samples.size()), 0x9e3779b9u)),
                              quint64(qHashBits(samples.constData(), size_t(samples.size()), 0x85ebca6bu))};
    // The array's raw bytes become the key: 3 x 8 = 24 bytes in this machine's byte order, meant
    // for the table in memory and not for storage.
    return QByteArray(reinterpret_cast<const char *>(parts), sizeof parts);
}

QStringList LocalSpeechEngine::wordsOf(const QString &transcript)
{
    QStringList words;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, transcript);
    // Each piece runs from the previous boundary to this one, so separators are kept: "hi you" has
    // boundaries at 2, 3 and 6 and gives "hi", " " and "you".
    qsizetype from = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype to = finder.position();
        if (to > from)
            words.append(transcript.mid(from, to - from));
        from = to;
    }
    return words;
}

bool LocalSpeechEngine::registerFile(const QString &path, const QString &transcript, QString *error)
{
    QTemporaryDir dir;
    if (!dir.isValid()) {
        if (error)
            *error = QStringLiteral("no temporary folder");
        return false;
    }
    const QString wav = dir.filePath(QStringLiteral("voice.wav"));
    const int code = platform::convertAudioToWav(path, wav, 16000, 1);
    QFile file(wav);
    QByteArray samples;
    // The checks stop at the first failure, so the WAV is opened only after a conversion with code
    // 0. A message ending in (0) means that the conversion reported success but its output could
    // not be opened or parsed.
    if (code != 0 || !file.open(QIODevice::ReadOnly) || !samplesOf16kMonoWav(file.readAll(), &samples)) {
        if (error)
            *error = QStringLiteral("%1 cannot be converted (%2)").arg(path).arg(code);
        return false;
    }
    registerSamples(samples, transcript);
    return true;
}

void LocalSpeechEngine::registerSamples(const QByteArray &samples, const QString &transcript)
{
    // Hashing grows with the audio's length, so it is done before the lock is taken.
    const QByteArray key = keyOf(samples);
    std::lock_guard lock(m_mutex);
    m_transcripts.insert(key, transcript);
}

int LocalSpeechEngine::loadRegistrations(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        platform::reportProblem(QStringLiteral("speech registrations unreadable: ") + path);
        return 0;
    }
    const QDir base = QFileInfo(path).absoluteDir();
    int n = 0;
    const QJsonArray voices = QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("voices")).toArray();
    for (const QJsonValue &v : voices) {
        const QJsonObject o = v.toObject();
        QString why;
        if (registerFile(base.absoluteFilePath(o.value(QStringLiteral("file")).toString()), o.value(QStringLiteral("text")).toString(), &why))
            ++n;
        else
            platform::reportProblem(QStringLiteral("speech registration skipped: ") + why);
    }
    return n;
}

void LocalSpeechEngine::clear()
{
    std::lock_guard lock(m_mutex);
    m_transcripts.clear();
    m_hook.reset();
    m_wordsPerBatch = 4;
    m_fallback.reset();
}

void LocalSpeechEngine::setFallback(std::shared_ptr<SpeechEngine> engine)
{
    std::lock_guard lock(m_mutex);
    m_fallback = std::move(engine);
}

std::shared_ptr<SpeechEngine> LocalSpeechEngine::fallback() const
{
    std::lock_guard lock(m_mutex);
    return m_fallback;
}

void LocalSpeechEngine::setHook(std::shared_ptr<RecognitionHook> hook)
{
    std::lock_guard lock(m_mutex);
    m_hook = std::move(hook);
}

std::shared_ptr<RecognitionHook> LocalSpeechEngine::hook() const
{
    std::lock_guard lock(m_mutex);
    return m_hook;
}

void LocalSpeechEngine::setWordsPerBatch(int words)
{
    std::lock_guard lock(m_mutex);
    // 0 or -3 is stored as 1, so that a batch holds at least one word.
    m_wordsPerBatch = std::max(1, words);
}

int LocalSpeechEngine::wordsPerBatch() const
{
    std::lock_guard lock(m_mutex);
    return m_wordsPerBatch;
}

void LocalSpeechEngine::recognize(const QByteArray &samples, std::function<void(Recognition)> done)
{
    Recognition answer;
    std::shared_ptr<SpeechEngine> hearer;
    const QByteArray key = keyOf(samples); // outside the lock
    // hook() locks the mutex itself, and std::mutex is not recursive, so this comes before the
    // lock below. The copy keeps the hook alive if another thread replaces it meanwhile.
    const std::shared_ptr<RecognitionHook> hook = this->hook();
    // Asked outside the lock: a hook is the test's code.
    const double latency = hook ? hook->latency() : 0;
    const std::optional<int> codeInstead = hook ? hook->codeInstead() : std::nullopt;
    {
        std::lock_guard lock(m_mutex);
        // A hook's code wins even over registered audio, then comes the transcript, then the
        // fallback. With none of them the answer keeps code 0 and no words.
        if (codeInstead)
            answer.code = *codeInstead;
        else if (const auto found = m_transcripts.constFind(key); found != m_transcripts.cend())
            answer.words = wordsOf(*found);
        else
            hearer = m_fallback;
    }
    // Called after the lock is released, so the fallback may call back into this engine. The
    // hook's latency does not apply here.
    if (hearer) {
        hearer->recognize(samples, std::move(done));
        return;
    }
    // Always later: a latency of 0 is a plain post to the main queue.
    platform::mainQueue().after(latency, [done = std::move(done), answer] { done(answer); });
}

} // namespace speech
