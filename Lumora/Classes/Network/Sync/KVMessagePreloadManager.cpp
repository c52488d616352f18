/*
 * Pulls the messages and notices an account missed into its store page by page, then brings the
 * chat list rows up to date from them. A run first reports pending receipts, then requests a page;
 * the serial queue stores it and the main thread asks for the next, until a page marks the end.
 * The version kept in the user defaults is removed only when a run ends with its pages and rows
 * stored, so a failed run starts again from it. Atomic flags keep runs from overlapping and note
 * that another is wanted; each collected list has its own mutex.
 */
#include "KVMessagePreloadManager.h"

#include "KVAccountManager.h"
#include "KVChatListDBHelper.h"
#include "KVContactListDBHelper.h"
#include "KVDatabaseManager.h"
#include "KVJSONConvert.h"
#include "KVJsonReading.h"
#include "KVLocalizedHelper.h"
#include "KVLog.h"
#include "KVMessageDBHelper.h"
#include "KVMessageParserManager.h"
#include "KVNoticeMessageDBHelper.h"
#include "KVReadRecordDBHelper.h"
#include "KVUdpNetwork.h"
#include "QNMessageUtility.h"

#include <LumoraWire.h>
#include <platform/Application.h>
#include <platform/NotificationCenter.h>
#include <platform/UserDefaults.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSet>

namespace {

// An entry with its "content" text replaced by the JSON it holds.
QJsonObject withContentObject(const QJsonObject &entry) { return KVMessageParserManager::envelopeWithContentObject(entry); }

// Replaces a page's stored copies in one transaction: the old copies (every row, when the page
// clears the table) go only when the new ones are in. False when nothing of it was stored.
template <class Key, class DeleteKeys, class DeleteAll, class InsertNew>
bool replacePage(bool clear, const QList<Key> &keys, bool haveNew, DeleteKeys deleteKeys, DeleteAll deleteAll,
                 InsertNew insertNew)
{
    return KVDatabaseManager::runInUserTransaction([&] {
        if (clear) {
            if (!deleteAll())
                return false;
        } else if (!keys.isEmpty() && !deleteKeys(keys)) {
            return false;
        }
        // With nothing new to insert, the delete alone decides whether the page counts as stored.
        return !haveNew || insertNew();
    });
}

} // namespace

// Shared by all instances and raised on the main thread after a run's finish announcement; a run
// that goes to a retry does not raise it.
std::atomic<int> KVMessagePreloadManager::s_finishedRuns{0};

// The stop must come before the queue goes: pages still waiting there then see m_stopped and
// return, while the other members they could touch are still alive.
KVMessagePreloadManager::~KVMessagePreloadManager()
{
    stopSync();
    m_queue.reset(); // runs what is queued: pages of a stopped run are dropped there
}

KVMessagePreloadManager::KVMessagePreloadManager(KVMessageParserManager &parser, const KVMessagePipelineLinks &links)
    : m_parser(parser),
      m_links(links),
      m_queue(std::make_unique<platform::SerialQueue>(QStringLiteral("com.corvan.message.preload.queue")))
{
}

// The uid is part of the key, so each account keeps its own starting version on a shared device.
QString KVMessagePreloadManager::syncVersionKey(qint32 uid) { return QStringLiteral("%1_%2").arg(kSyncMessageTimeKey).arg(uid); }

// Each lock is released before the next is taken, so no thread holds two of these mutexes through
// this method.
void KVMessagePreloadManager::emptyRunLists()
{
    {
        std::lock_guard lock(m_allMessagesMutex);
        m_syncAllChatMessages.clear();
    }
    {
        std::lock_guard lock(m_chatListMutex);
        m_chatLastMsgList.clear();
    }
    std::lock_guard lock(m_noticeListMutex);
    m_noticeLastMsgList.clear();
}

void KVMessagePreloadManager::syncChatlist()
{
    if (m_stopped.load())
        return;
    // While a run is under way a second call starts nothing. Before its first page is handled the
    // running pull is taken to cover the call; after that the call is noted, and the finish starts
    // one more run.
    if (m_isSyncChatlist.load()) {
        if (m_isParserSyncData.load())
            m_isShouldReSyncChatlist = true;
        return;
    }
    m_isSyncChatlist = true;
    m_isParserSyncData = false;
    // A retried run pulls again from the stored version: what an earlier attempt collected
    // would be counted twice.
    emptyRunLists();
    // Pushed texts wait while the run replaces the store; the parser resumes at the end.
    m_parser.updateParserState(0);

    // A failed read of the pending receipts is treated like having none, so it does not hold up
    // the pull.
    const auto pending = KVReadRecordDBHelper::selectAllFailReceiveMessages();
    if (!pending || pending->isEmpty()) {
        startPreloading();
        return;
    }
    QJsonArray msgs;
    for (const auto &record : *pending) {
        if (!record)
            continue;
        msgs.append(QJsonObject{{QStringLiteral("max_msgid"), QString::number(record->messageId)},
                                {QStringLiteral("code"), QString::number(qint64(record->messageCode))},
                                {QStringLiteral("srcid"), QString::number(record->contactId)}});
    }
    // The pull starts only from this reply's handler, after the receipts are settled. A non-zero
    // status sends the whole run to a retry, which reads the pending receipts from the store
    // again.
    m_links.requests.reqWithInterface(
        QLatin1String(lumora::wire::method::kMessageArriveBatch), QJsonObject{{QStringLiteral("msgs"), kv_JSONString(msgs)}},
        [this, life = m_life.watch()](quint64 status, qint32, const QString &, const QJsonValue &data) {
            if (life.expired())
                return;
            if (status != 0) {
                retryRequestSysn();
                return;
            }
            // Only the records listed in the reply are marked as received; a reply that is not an
            // array gives an empty list, and the pull still goes ahead.
            KVMessageReadRecordItemList accepted;
            for (const QJsonValue &v : data.toArray()) {
                if (const auto record = KVMessageReadRecordItem::modelWithJSON(v.toObject()))
                    accepted.append(record);
            }
            if (!accepted.isEmpty())
                KVReadRecordDBHelper::updateReceiveMessageSuccess(accepted);
            startPreloading();
        });
}

void KVMessagePreloadManager::startPreloading()
{
    const QString key = syncVersionKey(KVAccountManager::currentUid());
    auto &defaults = m_links.defaults;
    // A stored key, "0" included, is the version an interrupted run started from: the run
    // pulls again from there, so the pages it already stored are counted again in full.
    const QString storedVersion = defaults.value(key).toString();
    qint64 version = storedVersion.toLongLong();
    // The highest local ids are read once per run and kept through its retries, since they decide
    // what is unread. With a baseline of 100, a first attempt that stored 101 to 103 and then
    // failed would otherwise leave 103 as the baseline, and the retry would count none of the
    // three.
    if (!m_haveRunBaseline.exchange(true)) {
        m_syncLocalMaxChatMessageId = KVMessageDBHelper::selectLocalMaxMessageId();
        m_syncLocalMaxNoticeMessageId = KVNoticeMessageDBHelper::selectLocalMaxMessageId();
    }
    // No key means the last run completed or none was started, so the start comes from the newest
    // version in either table. It is written down before the request, because the pages stored on
    // the way raise those maxima and an interrupted run could no longer find its start.
    if (storedVersion.isEmpty()) {
        version = std::max(KVMessageDBHelper::selectLocalMaxVersion(), KVNoticeMessageDBHelper::selectLocalMaxVersion());
        defaults.setValue(key, QString::number(version));
        defaults.synchronize();
    }
    syncMessageListWithMaxVersionId(version, QString());
}

// The first request of a run carries the real version and no repull text; each later one carries
// version 0 and the repull text from the page before it.
void KVMessagePreloadManager::syncMessageListWithMaxVersionId(qint64 version, const QString &repull)
{
    // Without a signed-in account the run ends here; the flags are cleared so that a later
    // syncChatlist is not turned away as a duplicate.
    if (KVAccountManager::currentUid() <= 0) {
        m_isSyncChatlist = false;
        m_isParserSyncData = false;
        m_isShouldReSyncChatlist = false;
        return;
    }
    // The envelope codes asked for: notices and chat messages.
    const QString codes = QStringLiteral("%1,%2").arg(lumora::wire::push::kNotice).arg(lumora::wire::push::kChat);
    QJsonObject body{{QStringLiteral("max_ver"), QString::number(version)}, {QStringLiteral("code"), codes}};
    if (!repull.isEmpty())
        body.insert(QStringLiteral("repull"), repull);
    m_links.requests.reqWithInterface(
        QLatin1String(lumora::wire::method::kMessageSync), body,
        [this, life = m_life.watch()](quint64 status, qint32, const QString &, const QJsonValue &data) {
            if (life.expired())
                return;
            if (status != 0) {
                retryRequestSysn();
                return;
            }
            // The task holds no life token: the destructor empties this queue before the object
            // goes, so the pointer stays valid, and the m_stopped check drops the page of a
            // stopped run.
            m_queue->async([this, data] {
                if (!m_stopped.load())
                    parserPerloadingData(data);
            });
        });
}

// Runs on the serial queue, one page at a time. Chat messages and notices are stored in separate
// transactions, so one kind can be kept when the other fails.
void KVMessagePreloadManager::parserPerloadingData(const QJsonValue &data)
{
    // From here on a new syncChatlist call asks for a further run, as what prompted it may be
    // newer than the pages already pulled.
    m_isParserSyncData = true;
    const QJsonObject reply = data.toObject();
    const qint64 clear = kvjson::toInt64(reply.value(QStringLiteral("clear")));
    const qint64 end = kvjson::toInt64(reply.value(QStringLiteral("end")));

    QList<QJsonObject> chatEntries;
    QList<QJsonObject> noticeEntries;
    const QJsonValue list = reply.value(QStringLiteral("list"));
    if (list.isArray()) {
        for (const QJsonValue &v : list.toArray()) {
            const QJsonObject entry = v.toObject();
            const qint64 code = kvjson::toInt64(entry.value(QStringLiteral("code")));
            // Entries with any other code are left out.
            if (code == KVOnlineMessageCodeNotice)
                noticeEntries.append(withContentObject(entry));
            else if (code == KVOnlineMessageCodeChat)
                chatEntries.append(withContentObject(entry));
        }
    }

    const qint64 uid = KVAccountManager::currentUid();

    if (!chatEntries.isEmpty()) {
        KVMessageItemList messages;
        QStringList guids;
        QSet<QString> seen;
        for (const QJsonObject &entry : chatEntries) {
            const KVMessageItemPtr message = KVMessageItem::parserOnlineMessage(entry);
            if (!message)
                continue;
            // One row per guid: a second copy in one page is skipped instead of failing the
            // page's insert and with it the whole page.
            if (seen.contains(message->guid))
                continue;
            seen.insert(message->guid);
            // A system tip's text is replaced by a localized recall notice, worded by whether this
            // account or the other side sent the message.
            if (message->msgType == KVMessageTypeSystemTip)
                message->content = m_links.strings.localizedStringForKey(
                    message->fromId == uid ? QStringLiteral("你撤回了一条消息") : QStringLiteral("对方撤回了一条消息"));
            // An empty guid is kept out of the keys, so neither the lookup nor the delete is run
            // for it.
            if (!message->guid.isEmpty())
                guids.append(message->guid);
            messages.append(message);
        }
        // The stored copies must be read before replacePage deletes them, as the local file paths
        // exist only there. A failed read counts as no copies, and the page is stored without
        // them.
        const KVMessageItemList stored = KVMessageDBHelper::selectLocalMessagesWithGuids(guids).value_or(KVMessageItemList{});
        // Both the chat and the guid must match; a row with the same guid in another chat lends
        // nothing.
        auto storedCopy = [&](const KVMessageItemPtr &m) -> KVMessageItemPtr {
            for (const auto &s : stored)
                if (s && s->chatId == m->chatId && s->guid == m->guid)
                    return s;
            return nullptr;
        };
        // Files already on the device stay with the new copies.
        for (const auto &m : messages) {
            const auto s = storedCopy(m);
            if (!s)
                continue;
            if (m->msgType == KVMessageTypeVoice) {
                m->setFilepath(s->filepath());
                // Whether a received voice message was played is taken from the stored copy too,
                // so a repeated pull does not turn it back to unplayed.
                if (!m->isMyMsg)
                    m->isRead = s->isRead;
            } else if (m->msgType == KVMessageTypePicture || m->msgType == KVMessageTypeFile
                       || m->msgType == KVMessageTypeShortVideo) {
                m->setFilepath(s->filepath());
                m->filename = s->filename;
            }
        }
        const bool storedPage = replacePage(
            clear >= 1, guids, !messages.isEmpty(),
            [](const QStringList &keys) { return KVMessageDBHelper::deleteMessagesWithGuids(keys); },
            [] { return KVMessageDBHelper::deleteAllMessages(); },
            [&] { return KVMessageDBHelper::insertMessages(messages); });
        // Rows and unread counts are prepared only for messages that reached the store, so the
        // chat list never points at a message from a failed page.
        if (storedPage) {
            for (const auto &m : messages)
                configChatlistLastChatMessage(m);
            std::lock_guard lock(m_allMessagesMutex);
            m_syncAllChatMessages.append(messages);
        } else {
            // The run goes on with the next page, but the flag makes finishRun keep the starting
            // version.
            m_runLostPage = true;
            KVLogError(QStringLiteral("Message_Sync_Error = a page of %1 messages was not stored").arg(messages.size()));
        }
    }

    if (!noticeEntries.isEmpty()) {
        KVNoticeMessageItemList notices;
        QList<qint64> ids;
        QSet<qint64> seen;
        for (const QJsonObject &entry : noticeEntries) {
            const KVNoticeMessageItemPtr notice = KVNoticeMessageItem::modelWithJSON(entry);
            if (!notice || seen.contains(notice->messageId))
                continue;
            seen.insert(notice->messageId);
            ids.append(notice->messageId);
            notices.append(notice);
        }
        const bool storedPage = replacePage(
            clear >= 1, ids, !notices.isEmpty(),
            [](const QList<qint64> &keys) { return KVNoticeMessageDBHelper::deleteMessagesWithMessageIds(keys); },
            [] { return KVNoticeMessageDBHelper::deleteAllMessages(); },
            [&] { return KVNoticeMessageDBHelper::insertMessages(notices); });
        // Notices only feed the list rows; the finish announcement carries chat messages alone.
        if (storedPage) {
            for (const auto &n : notices)
                configChatlistLastNoticeMessage(n);
        } else {
            m_runLostPage = true;
            KVLogError(QStringLiteral("Message_Sync_Error = a page of %1 notices was not stored").arg(notices.size()));
        }
    }

    // A handled page shows that the server answers again, so the retry waits start over from the
    // shortest.
    m_syncRandomTime = 1;
    if (end == 1) {
        finishRun();
        return;
    }
    const QString repull = reply.value(QStringLiteral("repull")).toString();
    // The next page is requested only after this one has been dealt with, so pages are stored in
    // the order the server sends them. The hop to the main thread is where the life token may be
    // checked.
    platform::mainQueue().async([this, life = m_life.watch(), repull] {
        if (!life.expired())
            syncMessageListWithMaxVersionId(0, repull);
    });
}

namespace {
// The pending row of (group, category) in a run's list; made and appended when missing. The
// caller holds the list's mutex.
KVPreloadChatlistItemPtr pendingRow(QList<KVPreloadChatlistItemPtr> &list, qint64 groupId,
                                    KVChatListCategoryType category)
{
    for (const auto &item : list) {
        if (item->groupId == groupId && item->categoryType == category)
            return item;
    }
    auto item = std::make_shared<KVPreloadChatlistItem>();
    item->categoryType = category;
    item->groupId = groupId;
    list.append(item);
    return item;
}
} // namespace

// Counts a message as unread when its id is above the run's baseline and it was not viewed. With a
// baseline of 100, ids 99, 101 (viewed) and 102 add one unread, for 102.
void KVMessagePreloadManager::configChatlistLastChatMessage(const KVMessageItemPtr &message)
{
    if (!message)
        return;
    const bool unread = message->msgid > m_syncLocalMaxChatMessageId.load() && !message->viewed;
    std::lock_guard lock(m_chatListMutex);
    const auto item = pendingRow(m_chatLastMsgList, message->chatId, KVChatListCategoryTypeConversation);
    // Each message overwrites the one before, so the row ends with the last one handled, not the
    // one with the highest id.
    item->lastChatMessage = message;
    if (unread)
        item->insertUnReadCount += 1;
}

// Notices are grouped by their msgType, which serves as the group id: all notices of one type
// share one row and one unread count.
void KVMessagePreloadManager::configChatlistLastNoticeMessage(const KVNoticeMessageItemPtr &notice)
{
    if (!notice)
        return;
    const bool unread = notice->messageId > m_syncLocalMaxNoticeMessageId.load() && !notice->viewed;
    std::lock_guard lock(m_noticeListMutex);
    const auto item = pendingRow(m_noticeLastMsgList, notice->msgType, KVChatListCategoryTypeNotice);
    item->lastNoticeMessage = notice;
    if (unread)
        item->insertUnReadCount += 1;
}

// Returns the stored row brought up to date, or a new one not yet in the store; chatlistExisted
// tells finishRun whether to update or insert it.
KVChatListItemPtr KVMessagePreloadManager::backChatlistWithLastChatMessage(const KVMessageItemPtr &message,
                                                                           qint32 unReadCountAdd)
{
    const QString text = QNMessageUtility::displayMessageTextContent(message);
    if (auto row = KVChatListDBHelper::selectChatListItemWithContactId(message->chatId)) {
        row->unReadCount += unReadCountAdd;
        row->lastMsgTime = std::max(row->lastMsgTime, message->msgTime);
        // A row showing a draft keeps its text, and an older message does not replace a newer
        // preview. If the row holds msgid 50 and the run ends on 48, the unread count still grows
        // but the preview stays at 50.
        if (row->remindState != KVChatUserRemindStateDraft && message->msgid >= row->msgid) {
            row->msgStatus = message->status;
            row->content = text;
            row->guid = message->guid;
            row->msgid = message->msgid;
            row->isMyMsg = message->isMyMsg;
        }
        row->chatlistExisted = true;
        return row;
    }
    // Without a seller the service uid is 0, and the row below is left without a name and avatar
    // unless a contact is found.
    const auto seller = KVAccountManager::currentAccountSeller();
    const qint64 serviceUid = seller ? seller->serviceUidValue() : 0;
    auto row = std::make_shared<KVChatListItem>();
    if (const auto contact = KVContactListDBHelper::selectContactWithGroupId(message->chatId, serviceUid)) {
        row->contactId = contact->contactId;
        row->groupId = contact->groupId;
        row->nickname = contact->nickname();
        row->avatarUrl = contact->avatarUrl;
    } else {
        // No contact is stored for this chat, so the row is built from the seller's service
        // account.
        row->groupId = message->chatId;
        row->contactId = serviceUid;
        if (seller) {
            row->nickname = seller->serviceName;
            row->avatarUrl = seller->serviceLogo;
        }
    }
    row->unReadCount = unReadCountAdd;
    row->lastMsgTime = message->msgTime;
    row->content = text;
    row->msgStatus = message->status;
    row->guid = message->guid;
    row->msgid = message->msgid;
    row->isMyMsg = message->isMyMsg;
    row->chatlistExisted = false;
    return row;
}

// Unlike a chat row, a notice row takes its title and time from the given notice without comparing
// them with what it held; only the unread count is added to.
KVChatListItemPtr KVMessagePreloadManager::backChatlistWithLastNoticeMessage(const KVNoticeMessageItemPtr &notice,
                                                                             qint32 unReadCountAdd)
{
    auto row = KVChatListDBHelper::selectNoticeItemWithType(notice->msgType);
    const bool existed = row != nullptr;
    if (existed) {
        row->unReadCount += unReadCountAdd;
    } else {
        row = std::make_shared<KVChatListItem>();
        row->categoryType = KVChatListCategoryTypeNotice;
        row->groupId = notice->msgType;
        row->unReadCount = unReadCountAdd;
    }
    // A notice without a name of its own gets a localized general title.
    row->nickname = notice->noticeName.isEmpty() ? m_links.strings.localizedStringForKey(QStringLiteral("消息通知"))
                                                 : notice->noticeName;
    row->avatarUrl = notice->noticeAvatar;
    row->lastMsgTime = kvjson::int64FromDouble(notice->time); // the fraction dropped toward zero
    row->content = notice->title;
    row->chatlistExisted = existed;
    return row;
}

// Runs on the serial queue after the last page: turns the collected items into rows, stores them,
// settles the version and hands the announcement to the main thread.
void KVMessagePreloadManager::finishRun()
{
    QList<KVPreloadChatlistItemPtr> chats;
    QList<KVPreloadChatlistItemPtr> noticeRows;
    {
        // The lists are swapped out under their locks, so the database reads below run without
        // holding them.
        std::lock_guard lock(m_chatListMutex);
        chats.swap(m_chatLastMsgList);
    }
    {
        std::lock_guard lock(m_noticeListMutex);
        noticeRows.swap(m_noticeLastMsgList);
    }
    KVChatListItemList updates;
    KVChatListItemList inserts;
    for (const auto &item : chats) {
        // The last message is never null here: the item is added and its message set under one
        // lock.
        const auto row = backChatlistWithLastChatMessage(item->lastChatMessage, item->insertUnReadCount);
        (row->chatlistExisted ? updates : inserts).append(row);
    }
    for (const auto &item : noticeRows) {
        const auto row = backChatlistWithLastNoticeMessage(item->lastNoticeMessage, item->insertUnReadCount);
        (row->chatlistExisted ? updates : inserts).append(row);
    }
    // Updates and inserts go in together or not at all, so a retry does not add the same unread
    // counts to rows that were already written. An empty list counts as success.
    const bool rowsStored = KVDatabaseManager::runInUserTransaction([&] {
        return (updates.isEmpty() || KVChatListDBHelper::updateChatListItems(updates))
               && (inserts.isEmpty() || KVChatListDBHelper::insertChatListItems(inserts));
    });
    if (!rowsStored) {
        // The run is not done: the version it started from stays, and the retry pulls its pages
        // again and rebuilds the rows (the reason of the failed write is in the log).
        retryRequestSysn();
        return;
    }
    // The counts are now in the stored rows, so the next run must take a fresh baseline. The
    // failure path above returns earlier and keeps the old one for its retry.
    m_haveRunBaseline = false;
    // A run that lost a page keeps the version it started from, so the next one pulls that
    // page again instead of starting above it.
    if (!m_runLostPage.exchange(false)) {
        // With the key gone, the next run works out its start from the local tables.
        auto &defaults = m_links.defaults;
        defaults.remove(syncVersionKey(KVAccountManager::currentUid()));
        defaults.synchronize();
    }

    platform::mainQueue().async([this, life = m_life.watch()] {
        if (life.expired())
            return;
        QList<KVMessageItemPtr> received;
        {
            std::lock_guard lock(m_allMessagesMutex);
            // The swap leaves the shared list empty for the next run and lets the announcement go
            // out without the lock held.
            received.swap(m_syncAllChatMessages);
        }
        m_links.center.post(KVMessageCenterSyncChatlistDataFinishNoti, QVariant::fromValue(received));
        ++s_finishedRuns;
        // Another run was asked for meanwhile. The running flag must be cleared first or
        // syncChatlist would return at once; the parser is not resumed in between, so pushed texts
        // keep waiting.
        if (m_isShouldReSyncChatlist.load()) {
            m_isSyncChatlist = false;
            m_isParserSyncData = false;
            m_isShouldReSyncChatlist = false;
            syncChatlist();
            return;
        }
        // Pushed texts resume only after the synced messages were announced.
        m_parser.updateParserState(1);
        m_isSyncChatlist = false;
        m_isParserSyncData = false;
        auto &app = m_links.application;
        // The icon's number is set here only while the app is in the background.
        if (app.applicationState() == platform::Application::State::Background)
            app.setApplicationIconBadgeNumber(KVChatListDBHelper::selectUnReadMessageCount());
    });
}

// May be called from the main thread or the serial queue. The parser is left paused, as the store
// is still incomplete until a later run finishes.
void KVMessagePreloadManager::retryRequestSysn()
{
    // Cleared at once, since the delayed syncChatlist would otherwise take the failed run for one
    // still going.
    m_isSyncChatlist = false;
    platform::runOnMain([this, life = m_life.watch()] {
        if (life.expired() || m_stopped.load() || KVAccountManager::currentUid() == 0)
            return;
        // The wait is taken before the counter grows, so the first failure after a handled page
        // uses count 1.
        const double delay = getSyncRandomTime();
        {
            std::lock_guard lock(m_retryMutex);
            // The lock guards the timer handle against stopSync, which may cancel it from another
            // thread.
            m_retry = platform::mainQueue().after(delay, [this, life = m_life.watch()] {
                if (!life.expired())
                    syncChatlist();
            });
        }
        m_syncRandomTime += 1;
    });
}

double KVMessagePreloadManager::getSyncRandomTime() { return retryDelay(m_syncRandomTime.load()); }

// Waits grow with the failures in a row: counts 1 and 2 give 1, counts 3 to 9 give 2, and from 10
// on the wait is random.
double KVMessagePreloadManager::retryDelay(qint32 count)
{
    if (count < 3)
        return 1.0;
    if (count < 10)
        return 2.0;
    // bounded(8) yields 0 to 7, so the wait is a whole number from 3 to 10, which spreads out
    // devices that failed together.
    return 3.0 + double(QRandomGenerator::global()->bounded(8));
}

// Makes a run under way be followed by another, even when no page of it has been handled yet,
// which syncChatlist alone would not do. Does nothing when no run is active.
void KVMessagePreloadManager::resetSyncChatlistStatus()
{
    if (!m_isSyncChatlist.load())
        return;
    m_isShouldReSyncChatlist = true;
    m_parser.updateParserState(0);
}

// Ends the sync for this object: later syncChatlist calls return at once. The stored version is
// left alone, so an interrupted run can be taken up again from it when the account is next synced.
void KVMessagePreloadManager::stopSync()
{
    // Set before anything is cleared, so that a queued page or a pending retry finds it and does
    // not start work again.
    m_stopped = true;
    {
        std::lock_guard lock(m_retryMutex);
        m_retry.cancel();
        m_retry = {};
    }
    m_isSyncChatlist = false;
    m_isParserSyncData = false;
    m_isShouldReSyncChatlist = false;
    m_haveRunBaseline = false;
    m_runLostPage = false;
    emptyRunLists();
}

// Makes the next run start just below the given version so that it is pulled again, then asks for
// that run on the main thread.
void KVMessagePreloadManager::resyncFromVersion(qint32 uid, qint64 versionId)
{
    if (uid <= 0)
        return;
    const QString key = syncVersionKey(uid);
    auto &defaults = m_links.defaults;
    const QString stored = defaults.value(key).toString();
    // One below the wanted version, but not under 0: version 50 gives 49, and version 0 gives 0.
    const qint64 floor = std::max<qint64>(0, versionId - 1);
    // The stored version is only ever lowered: with a floor of 49, a stored 60 becomes 49 and a
    // stored 30 stays, since it already reaches further back.
    if (stored.isEmpty() || stored.toLongLong() > floor) {
        defaults.setValue(key, QString::number(floor));
        defaults.synchronize();
    }
    // The account may change before the main thread gets to this, so the uid is compared again
    // there.
    platform::mainQueue().async([this, life = m_life.watch(), uid] {
        if (!life.expired() && KVAccountManager::currentUid() == uid)
            syncChatlist();
    });
}

void KVMessagePreloadManager::forgetSyncedVersion(qint32 uid)
{
    // What the key held counted versions the emptied store no longer has.
    auto &defaults = platform::UserDefaults::standard();
    defaults.remove(syncVersionKey(uid));
    defaults.synchronize();
}

// The version must be forgotten before the run is queued, or startPreloading could still read the
// old one and skip what the emptied store lost.
void KVMessagePreloadManager::refillEmptiedStore(qint32 uid)
{
    forgetSyncedVersion(uid);
    platform::mainQueue().async([this, life = m_life.watch(), uid] {
        if (!life.expired() && KVAccountManager::currentUid() == uid)
            syncChatlist();
    });
}
