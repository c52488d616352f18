#pragma once

#include "KVChatLoadItem.h"

#include <platform/Lock.h>

#include <QList>
#include <QString>

#include <memory>

namespace platform {
class ConcurrentQueue;
class NotificationCenter;
}

// Posted on the main thread after each voice file has arrived; the object is the message
// (a KVMessageItemPtr), whose file path and duration are then set.
extern const QString QNNotificationVoiceDownloadFinish;

// Downloads received voice files one at a time into the current user's voice folder, stores
// each file's path and duration in its message row and announces it. A failed download is tried
// again at once, six attempts in all; then the item is dropped. Announces on the centre it is
// made with.
class KVChatLoadManager {
public:
    // The process's (the composition root's).
    static KVChatLoadManager &shared();
    explicit KVChatLoadManager(platform::NotificationCenter &center);

    // Queues the message's voice file (once per guid) and starts the queue if it is idle.
    void loadAudioMessage(const KVMessageItemPtr &message);
    // Starts this item's download unless one is running.
    void downloadAudio(const KVChatLoadItemPtr &item);

    // The queue (its first item is the one downloading) and whether a download runs.
    QList<KVChatLoadItemPtr> audioList() const;
    bool audioLoading() const;

private:
    void downloadSucceeded(const KVChatLoadItemPtr &item, const QString &savePath, const QByteArray &data);
    void downloadFailed(const KVChatLoadItemPtr &item, bool permanent);
    void startOnMain(const KVChatLoadItemPtr &item);

    platform::NotificationCenter &m_center;
    mutable platform::Lock m_loadLock{QStringLiteral("com.pellix.message.chatload.lock")};
    QList<KVChatLoadItemPtr> m_audioList;
    bool m_audioLoading = false;
    std::unique_ptr<platform::ConcurrentQueue> m_completionQueue;
};
