#pragma once

#include "KVMessagePipelineLinks.h"

#include "KVChatListItem.h"
#include "KVLifeToken.h"
#include "KVMessageItem.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <mutex>

// Posted on the main thread, no object, when messages of a conversation were marked read (by
// the chat screen, the notice list and the conversation list).
inline const QString KVMessageCenterDidMessageReadNotification = QStringLiteral("KVMessageCenterDidMessageReadNotification");
// Posted on the main thread by the conversation list when the unread total may have changed.
inline const QString KVMessageCenterUpdateUnReadCountNoti = QStringLiteral("KVMessageCenterUpdateUnReadCountNoti");

// Tells the server what the user has seen: read receipts collected per chat for 1.0 s and
// sent as one "msg.member.msg.read" per chat (kept in the read-record table until accepted),
// the read flags written to the store 0.3 s after the reads, and arrival acknowledgements
// ("msg.member.msg.arrive") when a conversation's unread count is cleared.
//
// Each account session has its own, destroyed at sign-out: its timers and the replies to its
// requests that come later find it gone (and leave the store open then, another account's,
// alone).
class KVMessageReadManager {
public:
    // The current account session's read marks, by name for the screens' layer (answered by
    // the composition root; the network layer reaches its session's own).
    static KVMessageReadManager &shared();

    explicit KVMessageReadManager(const KVMessagePipelineLinks &links);
    ~KVMessageReadManager();
    KVMessageReadManager(const KVMessageReadManager &) = delete;
    KVMessageReadManager &operator=(const KVMessageReadManager &) = delete;

    // Sign-out, main thread, while the account's store is open: the receipts not yet sent are
    // kept in the read-record table (queued again at the account's next sign-in, by its
    // session's reReqForFailReadMessage) and the read flags waiting for their timer are written.
    void keepUnsentReads();
    // Waits for the re-queueing of kept receipts under way (reReqForFailReadMessage). Main thread.
    static void waitForRetries();

    void insertRecordForRead(const KVMessageItemPtr &message);
    void clearChatUserReceivedMessageCountWithContactId(qint32 contactId, qint64 messageId, quint64 categoryType);
    void reqForReceiveMessageCountWithContactId(qint32 contactId, qint64 messageId, quint64 messageCode);
    // Queues every kept read receipt again, all in one step: a batch that is sent meanwhile
    // takes all of them or none. The session calls it as it signs its account in. Main thread;
    // the store is read on a queue of its own.
    void reReqForFailReadMessage();

    void postReadReq();
    void updateDB();
    void applicationWillTerminateNoti();

private:
    void insertRecordsForRead(const QList<KVMessageItemPtr> &messages);

    const KVMessagePipelineLinks m_links;

    std::recursive_mutex m_readCacheMutex;
    QMap<QString, QString> m_readCache; // chat id -> "12,13,"
    std::recursive_mutex m_updateMessagesMutex;
    QList<KVMessageItemPtr> m_updateMessages;
    bool m_isPostReadReq = false; // main thread
    bool m_isUpdateDB = false;    // main thread
    QObject m_observerOwner;
    KVLifeToken m_life; // watched on the main thread
};
