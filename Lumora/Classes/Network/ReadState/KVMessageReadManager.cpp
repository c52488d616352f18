/*
 * Gathers what the user has read into two delayed batches: receipts per chat for the server, and
 * read flags for the store. insertRecordsForRead feeds both, filling m_readCache and
 * m_updateMessages and arming a main-thread timer for each, which ends in postReadReq or updateDB.
 * A receipt goes into the read-record table before its request leaves and is deleted when the
 * server accepts it, so reReqForFailReadMessage can queue what is left there. Arrival
 * acknowledgements take their own path without a batch and keep a success flag in the store.
 */
#include "KVMessageReadManager.h"

#include "KVChatListDBHelper.h"
#include "KVMessageDBHelper.h"
#include "KVNoticeMessageDBHelper.h"
#include "KVReadRecordDBHelper.h"
#include "KVUdpNetwork.h"

#include <LumoraWire.h>
#include <platform/Application.h>
#include <platform/DispatchQueue.h>
#include <platform/NotificationCenter.h>

#include <algorithm>

namespace {
platform::ConcurrentQueue &retryQueue()
{
    // Never deleted, so no destructor can take the queue away at process exit while a retry still
    // uses it.
    static auto *queue = new platform::ConcurrentQueue(QStringLiteral("com.pellix.message.read.retry"));
    return *queue;
}
} // namespace

KVMessageReadManager::~KVMessageReadManager() = default;

// The queue is shared by the whole process, so this waits for the retries of every instance.
void KVMessageReadManager::waitForRetries() { retryQueue().waitForDone(); }

void KVMessageReadManager::keepUnsentReads()
{
    // The receipts are kept as the app's end keeps them, and go out at the account's next
    // sign-in; the read flags are written now.
    applicationWillTerminateNoti();
    {
        // The receipts are in the table by now; with the cache empty, a later postReadReq has
        // nothing to send.
        std::lock_guard lock(m_readCacheMutex);
        m_readCache.clear();
    }
    updateDB();
}

KVMessageReadManager::KVMessageReadManager(const KVMessagePipelineLinks &links) : m_links(links)
{
    m_links.center.addObserver(
        platform::ApplicationWillTerminateNotification, [this](const platform::Notification &) { applicationWillTerminateNoti(); },
        &m_observerOwner);
}

void KVMessageReadManager::insertRecordForRead(const KVMessageItemPtr &message) { insertRecordsForRead({message}); }

void KVMessageReadManager::insertRecordsForRead(const QList<KVMessageItemPtr> &messages)
{
    QList<KVMessageItemPtr> added;
    {
        // All under one hold of the lock: the batch's timer takes all of them or none, never a
        // part (a re-queue on its own thread would otherwise be split by a timer that fires
        // between two of its reads).
        std::lock_guard lock(m_readCacheMutex);
        for (const KVMessageItemPtr &message : messages) {
            // Null entries and messages with id 0 get neither a receipt nor a read flag.
            if (!message || message->msgid == 0)
                continue;
            const QString key = QString::number(message->chatId);
            const QString id = QString::number(message->msgid);
            const auto it = m_readCache.find(key);
            if (it != m_readCache.end()) {
                // Ids are compared whole: 123 is not inside 4123.
                if (it->split(QLatin1Char(','), Qt::SkipEmptyParts).contains(id))
                    continue;
                // Each id ends with a comma: with "12,13," cached for a chat, id 13 is skipped and
                // id 14 makes it "12,13,14,".
                it->append(id + QStringLiteral(","));
            } else {
                m_readCache.insert(key, id + QStringLiteral(","));
            }
            // Only ids new to the cache go on, so a repeated read starts no timer and is not
            // written to the store twice.
            added.append(message);
        }
    }
    if (added.isEmpty())
        return;
    // The first read starts the second of waiting and later ones join it without extending it. The
    // flag is read and set on the main thread alone, so it needs no lock.
    platform::runOnMain([this, life = m_life.watch()] {
        if (life.expired() || m_isPostReadReq)
            return;
        m_isPostReadReq = true;
        platform::mainQueue().after(1.0, [this, life] {
            if (!life.expired())
                postReadReq();
        });
    });
    {
        // Appended before the write timer is asked for, so the updateDB that timer runs cannot
        // miss them. If an earlier timer takes them first, the later one finds an empty list and
        // writes nothing.
        std::lock_guard lock(m_updateMessagesMutex);
        m_updateMessages.append(added);
    }
    platform::runOnMain([this, life = m_life.watch()] {
        if (life.expired() || m_isUpdateDB)
            return;
        m_isUpdateDB = true;
        platform::mainQueue().after(0.3, [this, life] {
            if (!life.expired())
                updateDB();
        });
    });
}

void KVMessageReadManager::postReadReq()
{
    // Cleared first, so the next read starts a new wait.
    m_isPostReadReq = false;
    QMap<QString, QString> copy;
    {
        std::lock_guard lock(m_readCacheMutex);
        copy = m_readCache;
        // Written while the lock is held and before the cache is emptied: a receipt is in the
        // cache, the table or both, but not lost between them.
        for (auto it = copy.cbegin(); it != copy.cend(); ++it)
            KVReadRecordDBHelper::insertReadRecordWithChatId(it.key().toInt(), it.value());
        m_readCache.clear();
    }
    for (auto it = copy.cbegin(); it != copy.cend(); ++it) {
        const qint32 chatId = it.key().toInt();
        const QString list = it.value();
        QString ids = list;
        if (ids.endsWith(QLatin1Char(',')))
            ids.chop(1);
        // The server gets "12,13", while the record is deleted by the text it was inserted with,
        // "12,13,". On any other status the record stays for a later retry.
        m_links.requests.reqWithInterface(
            QLatin1String(lumora::wire::method::kMessageRead), QJsonObject{{QStringLiteral("msgid"), ids}},
            [chatId, list, life = m_life.watch()](quint64 status, qint32, const QString &, const QJsonValue &) {
                // After a sign-out the store open is another account's; the receipt stays kept.
                if (status == 0 && !life.expired())
                    KVReadRecordDBHelper::deleteReadRecordWithChatId(chatId, list);
            });
    }
}

void KVMessageReadManager::updateDB()
{
    m_isUpdateDB = false;
    QList<KVMessageItemPtr> copy;
    {
        std::lock_guard lock(m_updateMessagesMutex);
        // Swapped out under the lock, so the store is written without holding up threads that add
        // reads.
        copy.swap(m_updateMessages);
    }
    if (!copy.isEmpty())
        KVMessageDBHelper::updateMessagesRead(copy);
}

void KVMessageReadManager::clearChatUserReceivedMessageCountWithContactId(qint32 contactId, qint64 messageId,
                                                                         quint64 categoryType)
{
    // The unread count is cleared for any category; only notices and conversations are
    // acknowledged to the server. The higher of the given id and the store's highest is reported:
    // 50 given and 62 stored sends 62.
    KVChatListDBHelper::updateChatlistUnReadCountZeroWithContactId(contactId, KVChatListCategoryType(categoryType));
    if (categoryType == KVChatListCategoryTypeNotice) {
        const qint64 maxId = KVNoticeMessageDBHelper::selectMaxMessageIdWithMsgType(contactId);
        reqForReceiveMessageCountWithContactId(contactId, std::max(messageId, maxId), KVOnlineMessageCodeNotice);
    } else if (categoryType == KVChatListCategoryTypeConversation) {
        KVMessageDBHelper::updateMessagesViewedWithChatId(contactId);
        const KVMessageItemPtr local = KVMessageDBHelper::selectLocalMaxMessageIdWithChatId(contactId);
        const qint64 m = std::max(messageId, local ? local->msgid : 0);
        if (m != 0)
            reqForReceiveMessageCountWithContactId(contactId, m, KVOnlineMessageCodeChat);
    }
}

void KVMessageReadManager::reqForReceiveMessageCountWithContactId(qint32 contactId, qint64 messageId, quint64 messageCode)
{
    const auto code = KVOnlineMessageCode(messageCode);
    const auto kept = KVReadRecordDBHelper::selectReceiveMessageWithContactId(contactId, code);
    // With 62 already accepted, a call for 50 ends here, while 62 itself is sent again. Id 0 is
    // not held back.
    if (kept && kept->messageId > messageId && kept->isSuccess && messageId != 0)
        return;
    // Recorded as not successful before the request leaves, so a failed request leaves that state
    // behind.
    KVReadRecordDBHelper::insertReceiveMessageWithContactId(contactId, messageId, code, false);
    const QJsonObject body{{QStringLiteral("code"), QString::number(messageCode)},
                           {QStringLiteral("srcid"), QString::number(contactId)},
                           {QStringLiteral("max_msgid"), QString::number(messageId)}};
    m_links.requests.reqWithInterface(
        QLatin1String(lumora::wire::method::kMessageArrive), body,
        [contactId, messageId, code, life = m_life.watch()](quint64 status, qint32, const QString &, const QJsonValue &) {
            if (status != 0 || life.expired())
                return;
            // The store is read again because another reply may have come first: with 70 accepted
            // meanwhile, the late reply for 62 must not replace it.
            const auto now = KVReadRecordDBHelper::selectReceiveMessageWithContactId(contactId, code);
            if (now && now->messageId >= messageId && now->isSuccess && messageId != 0)
                return;
            KVReadRecordDBHelper::insertReceiveMessageWithContactId(contactId, messageId, code, true);
        });
}

void KVMessageReadManager::reReqForFailReadMessage()
{
    // The task holds a bare this, so the manager must outlive it; waitForRetries is how its owner
    // makes sure of that.
    retryQueue().async([this] {
        const auto records = KVReadRecordDBHelper::selectAllFailReadRecords();
        if (!records)
            return;
        QList<KVMessageItemPtr> messages;
        for (const auto &record : *records) {
            if (record->messageId == 0)
                continue;
            auto message = std::make_shared<KVMessageItem>();
            message->chatId = record->contactId;
            message->msgid = record->messageId;
            message->isRead = true;
            messages.append(message);
        }
        insertRecordsForRead(messages);
    });
}

void KVMessageReadManager::applicationWillTerminateNoti()
{
    // The cache stays filled: should the app go on running, the timer still sends these receipts
    // as usual.
    std::lock_guard lock(m_readCacheMutex);
    for (auto it = m_readCache.cbegin(); it != m_readCache.cend(); ++it)
        KVReadRecordDBHelper::insertReadRecordWithChatId(it.key().toInt(), it.value());
}
