#include "KVVoiceTranslateManager.h"

#include <platform/DispatchQueue.h>

#include <QFileInfo>
#include <QPointer>

#include <algorithm>
#include <mutex>

namespace {

std::mutex g_transcriptsMutex;
QHash<QString, std::optional<QString>> &transcripts()
{
    static QHash<QString, std::optional<QString>> t;
    return t;
}

QString fileKey(const QString &path) { return QFileInfo(path).absoluteFilePath(); }

} // namespace

KVVoiceTranslateManager::~KVVoiceTranslateManager() { m_timer.cancel(); }

void KVVoiceTranslateManager::registerTranscript(const QString &filepath, const std::optional<QString> &text)
{
    std::lock_guard lock(g_transcriptsMutex);
    transcripts().insert(fileKey(filepath), text);
}

void KVVoiceTranslateManager::clearTranscripts()
{
    std::lock_guard lock(g_transcriptsMutex);
    transcripts().clear();
}

void KVVoiceTranslateManager::translateVoiceWithList(const QList<KVAudioItemPtr> &list, Callback callbackHandle)
{
    m_callback = std::move(callbackHandle);
    for (const KVAudioItemPtr &item : list) {
        if (!item)
            continue;
        const auto same = [&](const KVAudioItemPtr &other) { return other && other->guid == item->guid; };
        if ((m_current && same(m_current)) || std::any_of(m_queue.cbegin(), m_queue.cend(), same))
            continue;
        m_queue.append(item);
    }
    if (!m_current)
        translateNext();
}

void KVVoiceTranslateManager::clearManager()
{
    m_timer.cancel();
    m_queue.clear();
    const KVAudioItemPtr dropped = std::exchange(m_current, nullptr);
    if (dropped && m_callback)
        m_callback(true, Dropped, dropped);
}

void KVVoiceTranslateManager::translateNext()
{
    if (m_queue.isEmpty())
        return;
    m_current = m_queue.takeFirst();
    QPointer<KVVoiceTranslateManager> self(this);
    m_timer = platform::mainQueue().after(kConversionSeconds, [self] {
        if (self)
            self->finishCurrent();
    });
    if (m_callback)
        m_callback(false, Begins, m_current);
}

void KVVoiceTranslateManager::finishCurrent()
{
    const KVAudioItemPtr item = std::exchange(m_current, nullptr);
    if (!item)
        return;
    std::optional<QString> heard = QString();
    {
        std::lock_guard lock(g_transcriptsMutex);
        const auto it = transcripts().constFind(fileKey(item->filepath));
        if (it != transcripts().cend())
            heard = *it;
    }
    if (heard)
        item->translateText = *heard;
    const bool finish = m_queue.isEmpty();
    const Callback callback = m_callback;
    if (callback)
        callback(finish, heard ? Done : RecognitionFailed, item);
    if (!m_current)
        translateNext();
}
