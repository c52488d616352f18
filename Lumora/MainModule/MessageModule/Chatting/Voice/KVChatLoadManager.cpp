#include "KVChatLoadManager.h"

#include "KVFileManagerHelper.h"
#include "KVLog.h"
#include "KVMessageDBHelper.h"
#include "KVNetwork.h"
#include "KVNetworkUtils.h"
#include "KVRequestError.h"
#include "KVVoiceRecorder.h"

#include <platform/DispatchQueue.h>
#include <platform/NotificationCenter.h>

#include <QDir>
#include <QSaveFile>

const QString QNNotificationVoiceDownloadFinish = QStringLiteral("QNNotificationVoiceDownloadFinish");

namespace {

constexpr qint32 kMaxRetries = 5; // six attempts in all
constexpr qint64 kMaxVoiceBytes = 10 * 1024 * 1024;

// The file of a voice URL inside the voice folder, or empty when the URL names no safe file.
QString savePathFor(const QString &fileUrl)
{
    const QString name = KVNetworkUtils::fileNameFromURLString(fileUrl);
    if (name.isEmpty())
        return {};
    const QString folder = QDir::cleanPath(KVFileManagerHelper::voiceDirectoryPathOfCurrentUser());
    const QString path = QDir::cleanPath(folder + QLatin1Char('/') + name);
    return path.startsWith(folder + QLatin1Char('/')) ? path : QString();
}

} // namespace

KVChatLoadManager::KVChatLoadManager(platform::NotificationCenter &center)
    : m_center(center), m_completionQueue(std::make_unique<platform::ConcurrentQueue>(QStringLiteral("com.pellix.message.chatload.completion")))
{
}

QList<KVChatLoadItemPtr> KVChatLoadManager::audioList() const
{
    std::lock_guard lock(m_loadLock);
    return m_audioList;
}

bool KVChatLoadManager::audioLoading() const
{
    std::lock_guard lock(m_loadLock);
    return m_audioLoading;
}

void KVChatLoadManager::loadAudioMessage(const KVMessageItemPtr &message)
{
    if (!message || message->fileurl.isEmpty() || message->guid.isEmpty())
        return;
    // A URL that names no file inside the voice folder is never fetched.
    if (savePathFor(message->fileurl).isEmpty()) {
        KVLogWarn(QStringLiteral("voice %1 not downloaded: its URL names no safe file").arg(message->guid));
        return;
    }
    auto item = std::make_shared<KVChatLoadItem>();
    {
        std::lock_guard lock(m_loadLock);
        for (const KVChatLoadItemPtr &queued : std::as_const(m_audioList)) {
            if (queued->guid == message->guid)
                return;
        }
        item->message = message;
        item->fileUrl = message->fileurl;
        item->guid = message->guid;
        m_audioList.append(item);
    }
    downloadAudio(item);
}

void KVChatLoadManager::downloadAudio(const KVChatLoadItemPtr &item)
{
    if (!item)
        return;
    {
        std::lock_guard lock(m_loadLock);
        if (m_audioLoading)
            return;
        m_audioLoading = true;
    }
    const QString savePath = savePathFor(item->fileUrl);
    if (savePath.isEmpty()) {
        downloadFailed(item, true); // cannot get better by trying again
        return;
    }
    // A voice is a few hundred KB (16 kHz AAC, one channel): a file far above that is no voice,
    // refused as it arrives rather than read whole into memory.
    KVNetwork::reqForDownloadWithUrl(
        item->fileUrl, savePath, nullptr,
        [this, item, savePath](bool success, const QByteArray &data, const KVRequestError &error) {
            const bool tooLarge = !success && error.code == KVRequestError::TooLarge;
            m_completionQueue->async([this, item, savePath, success, data, tooLarge] {
                if (success)
                    downloadSucceeded(item, savePath, data);
                else
                    downloadFailed(item, tooLarge); // a file too large stays so: no retry
            });
        },
        kMaxVoiceBytes);
}

void KVChatLoadManager::downloadSucceeded(const KVChatLoadItemPtr &item, const QString &savePath, const QByteArray &data)
{
    if (!data.isEmpty()) {
        QSaveFile file(savePath);
        if (file.open(QIODevice::WriteOnly) && file.write(data) == data.size())
            file.commit();
    }
    const qint32 duration = KVVoiceRecorder::audioDurationWithFilepath(savePath);
    KVMessageDBHelper::updateAudioMessageFilepath(savePath, double(duration), item->guid);
    // Out of the queue before it is announced: whoever hears of it finds it no longer queued.
    KVChatLoadItemPtr next;
    {
        std::lock_guard lock(m_loadLock);
        m_audioList.removeOne(item);
        if (!m_audioList.isEmpty())
            next = m_audioList.first();
        m_audioLoading = false;
    }
    // The message is the chat screen's object: it changes on the main thread only.
    platform::mainQueue().async([&center = m_center, message = item->message, savePath, duration] {
        message->setFilepath(savePath);
        message->duration = double(duration);
        center.post(QNNotificationVoiceDownloadFinish, QVariant::fromValue(message));
    });
    if (next)
        startOnMain(next);
}

void KVChatLoadManager::downloadFailed(const KVChatLoadItemPtr &item, bool permanent)
{
    KVChatLoadItemPtr again;
    bool dropped = false;
    {
        std::lock_guard lock(m_loadLock);
        if (!permanent && item->retryCount < kMaxRetries && m_audioList.contains(item)) {
            ++item->retryCount;
            again = item;
        } else {
            dropped = m_audioList.removeOne(item);
            if (!m_audioList.isEmpty())
                again = m_audioList.first();
        }
        m_audioLoading = false;
    }
    if (dropped)
        KVLogInfo(QStringLiteral("voice %1 not downloaded after %2 attempts").arg(item->guid).arg(item->retryCount + 1));
    if (again)
        startOnMain(again);
}

void KVChatLoadManager::startOnMain(const KVChatLoadItemPtr &item)
{
    // Requests start on the main thread (the HTTP agent's rule): its session ends there at the
    // application's end, and a start from this queue's thread could run into that.
    platform::mainQueue().async([this, item] { downloadAudio(item); });
}
