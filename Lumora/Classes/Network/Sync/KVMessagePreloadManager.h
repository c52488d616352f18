#pragma once

#include "KVChatListItem.h"
#include "KVLifeToken.h"
#include "KVMessagePipelineLinks.h"
#include "KVMessageItem.h"
#include "KVNotificationNames.h"
#include "KVNoticeMessageItem.h"

#include <platform/Cancelable.h>
#include <platform/DispatchQueue.h>

#include <QJsonValue>
#include <QList>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>

class KVMessageParserManager;

inline const QString kSyncMessageTimeKey = QStringLiteral("kSyncMessageTimeKey");

// What one sync run found for one conversation row.
class KVPreloadChatlistItem {
public:
    KVChatListCategoryType categoryType = KVChatListCategoryTypeConversation;
    qint64 groupId = 0; // chat id, or notice type
    qint32 insertUnReadCount = 0;
    KVMessageItemPtr lastChatMessage;
    KVNoticeMessageItemPtr lastNoticeMessage;
};
using KVPreloadChatlistItemPtr = std::shared_ptr<KVPreloadChatlistItem>;

// Brings the store up to date with the server: re-sends unaccepted arrival acknowledgements,
// pulls every message and notice newer than the stored version page by page, replaces the
// local copies, rebuilds the touched conversation rows and resumes the pushed-message parser.
// The parser is held stopped while a run is under way, so a pushed copy and a synced copy of
// one message are never stored side by side.
//
// Each account session has its own, destroyed at sign-out after stopSync: the replies, retries
// and announcements of its runs that come later find it gone.
class KVMessagePreloadManager {
public:
    // The current account session's sync, by name for the screens' layer (answered by
    // the composition root; the network layer reaches its session's own).
    static KVMessagePreloadManager &shared();

    // The parser is its session's, which outlives it.
    KVMessagePreloadManager(KVMessageParserManager &parser, const KVMessagePipelineLinks &links);
    ~KVMessagePreloadManager(); // main thread: stops, and runs what its page queue holds
    KVMessagePreloadManager(const KVMessagePreloadManager &) = delete;
    KVMessagePreloadManager &operator=(const KVMessagePreloadManager &) = delete;

    // Starts a run; during a run that already received data, asks for one more after it.
    void syncChatlist();
    // During a run: one more run after it, and the parser stops meanwhile.
    void resetSyncChatlistStatus();
    // Sign-out: the run in hand is dropped (its pages still queued are not stored), a
    // scheduled retry is cancelled, the run's lists are emptied and no run starts after it.
    void stopSync();

    // The steps of a run.
    void startPreloading();
    void syncMessageListWithMaxVersionId(qint64 version, const QString &repull);
    void parserPerloadingData(const QJsonValue &data);
    void retryRequestSysn();
    double getSyncRandomTime();
    void configChatlistLastChatMessage(const KVMessageItemPtr &message);
    void configChatlistLastNoticeMessage(const KVNoticeMessageItemPtr &notice);
    KVChatListItemPtr backChatlistWithLastChatMessage(const KVMessageItemPtr &message, qint32 unReadCountAdd);
    KVChatListItemPtr backChatlistWithLastNoticeMessage(const KVNoticeMessageItemPtr &notice, qint32 unReadCountAdd);

    // A message of this version was acknowledged for uid but not stored: uid's next run starts
    // no higher than just below it (the run's replace-by-guid stores it once), and a run is
    // asked for while uid is signed in. Any thread.
    void resyncFromVersion(qint32 uid, qint64 versionId);
    // The per-user store of uid was replaced by an empty one: the next run pulls everything.
    void refillEmptiedStore(qint32 uid);
    // The version uid's runs start from is forgotten (its store was emptied): its next run, of
    // whichever session, pulls everything. Any thread.
    static void forgetSyncedVersion(qint32 uid);

    // The retry delay after this many attempts: 1 s below 3, 2 s below 10, else 3 to 10 s.
    static double retryDelay(qint32 count);
    // The user-defaults key of the version a run of this user started from.
    static QString syncVersionKey(qint32 uid);

    bool isSyncChatlist() const { return m_isSyncChatlist.load(); }
    bool isParserSyncData() const { return m_isParserSyncData.load(); }
    bool isShouldReSyncChatlist() const { return m_isShouldReSyncChatlist.load(); }
    qint32 syncRandomTime() const { return m_syncRandomTime.load(); }
    // Finished runs since the process started, of every account (for waiting on one).
    int finishedRunCount() const { return s_finishedRuns.load(); }
    platform::SerialQueue &pageQueue() { return *m_queue; }

private:
    void emptyRunLists();
    void finishRun();

    std::atomic<qint32> m_syncRandomTime{0};
    std::atomic<bool> m_isSyncChatlist{false};
    std::atomic<bool> m_isParserSyncData{false};
    std::atomic<bool> m_isShouldReSyncChatlist{false};
    std::atomic<qint64> m_syncLocalMaxChatMessageId{0};
    std::atomic<qint64> m_syncLocalMaxNoticeMessageId{0};
    // The local maxima above are kept while a run is retried, so the messages of the pages
    // that an earlier attempt stored still count as new.
    std::atomic<bool> m_haveRunBaseline{false};
    // A page of the run in hand was not stored: its starting version is kept for the next run.
    std::atomic<bool> m_runLostPage{false};
    std::atomic<bool> m_stopped{false};
    static std::atomic<int> s_finishedRuns;

    std::recursive_mutex m_allMessagesMutex;
    QList<KVMessageItemPtr> m_syncAllChatMessages;
    std::recursive_mutex m_chatListMutex;
    QList<KVPreloadChatlistItemPtr> m_chatLastMsgList;
    std::recursive_mutex m_noticeListMutex;
    QList<KVPreloadChatlistItemPtr> m_noticeLastMsgList;

    std::mutex m_retryMutex;
    platform::Cancelable m_retry;
    KVMessageParserManager &m_parser;
    const KVMessagePipelineLinks m_links;
    std::unique_ptr<platform::SerialQueue> m_queue;
    KVLifeToken m_life; // watched on the main thread
};
