#include "KVChatListDBHelper.h"

#include "KVAccountManager.h"
#include "KVContactListDBHelper.h"
#include "KVDatabaseManager.h"
#include "KVJsonReading.h"
#include "KVLocalizedHelper.h"
#include "QNMessageUtility.h"

#include <QHash>
#include <QPair>

#include <cmath>
#include <vector>

namespace {

KVDBTable<KVChatListItem> chatListTable() { return KVDatabaseManager::userTableOfChatList(); }

// A row's read-modify-write on the per-user database, inside the caller's transaction when it
// runs one (false without a database).
bool inTransaction(const std::function<bool()> &body)
{
    const auto db = KVDatabaseManager::userDatabaseForTransactionUse();
    return db && db->runInTransaction(body);
}

template <class Body>
bool bulk(const KVChatListItemList &items, Body perItem)
{
    return inTransaction([&] {
        for (const auto &item : items) {
            if (!item || !perItem(*item))
                return false;
        }
        return true;
    });
}

qint32 unreadOfExistingRow(qint32 stored, qint64 insertType, qint32 total)
{
    if (insertType == KVUnreadInsertTypeTotal)
        return total;
    if (insertType == KVUnreadInsertTypeAdd)
        return stored + 1;
    return stored;
}

qint32 unreadOfNewRow(qint64 insertType, qint32 total)
{
    if (insertType == KVUnreadInsertTypeAdd)
        return 1;
    if (insertType == KVUnreadInsertTypeTotal)
        return total;
    return 0;
}

// The last-message fields of a row, from a message.
void takeLastMessage(KVChatListItem &row, const KVMessageItem &message, bool withContent)
{
    row.lastMsgTime = message.msgTime;
    if (withContent)
        row.content = QNMessageUtility::displayMessageTextContent(message);
    row.msgStatus = message.status;
    row.guid = message.guid;
    row.msgid = message.msgid;
    row.isMyMsg = message.isMyMsg;
}

void takeContact(KVChatListItem &row, const KVContactItemPtr &contact)
{
    row.contactId = contact ? contact->contactId : 0;
    row.groupId = contact ? contact->groupId : 0;
    row.nickname = contact ? contact->nickname() : QString();
    row.avatarUrl = contact ? contact->avatarUrl : QString();
}

// A received message's chat row brought up to date in one statement, as the read-modify-write
// of the whole row would leave it: unread counted in SQL, the draft kept, the last-message
// fields taken. Whether the row was there; none when the statement failed. The mutex of the
// connection is held by the caller's transaction, so the change count is this statement's.
std::optional<bool> updateRowOfReceivedMessage(const KVDBTable<KVChatListItem> &t, const KVMessageItem &message,
                                               qint64 insertType, qint32 total)
{
    // Made once: the statement is prepared once per connection and found again by number, and
    // the columns that convert the bound values (as a row write does) are looked up once.
    static const KVDBStatement kUpdate(QStringLiteral(
        "UPDATE \"ChatListTable\" SET \"unReadCount\" = CASE ? WHEN 2 THEN ? WHEN 1 THEN COALESCE(\"unReadCount\", 0) + 1 "
        "ELSE \"unReadCount\" END, \"lastMsgTime\" = ?, \"content\" = CASE WHEN COALESCE(\"remindState\", 0) = 1 "
        "THEN \"content\" ELSE ? END, \"msgStatus\" = ?, \"guid\" = ?, \"msgid\" = ?, \"isMyMsg\" = ? "
        "WHERE \"groupId\" = ? AND \"categoryType\" = 0"));
    static const std::vector<const KVDBColumn<KVChatListItem> *> kColumns = [] {
        std::vector<const KVDBColumn<KVChatListItem> *> columns;
        for (const char *name : {"lastMsgTime", "content", "msgStatus", "guid", "msgid", "isMyMsg"}) {
            columns.push_back(KVChatListItem::dbBinding().column(QLatin1String(name)));
            Q_ASSERT(columns.back());
        }
        return columns;
    }();
    Q_ASSERT(t.name() == QLatin1String("ChatListTable"));
    KVChatListItem fields;
    takeLastMessage(fields, message, true);
    // Kept per thread: a bulk run of pushed messages allocates the list once.
    thread_local QList<KVDBValue> values;
    values.clear();
    values.reserve(3 + qsizetype(kColumns.size()));
    values.append(KVDBValue(insertType));
    values.append(KVDBValue(total));
    for (const auto *column : kColumns)
        values.append(column->get(fields));
    values.append(KVDBValue(message.chatId));
    std::lock_guard lock(t.connection()->mutex());
    const bool ran = t.connection()->execute(kUpdate, values);
    values.clear(); // no texts held past the call
    if (!ran)
        return std::nullopt;
    return t.connection()->changes() > 0;
}

const QString kBadgeExpression = QStringLiteral(
    "COALESCE(SUM(CASE WHEN COALESCE(\"unReadCount\", 0) = 0 THEN (CASE WHEN COALESCE(\"markUnRead\", 0) != 0 "
    "THEN 1 ELSE 0 END) WHEN \"categoryType\" = 1 THEN 1 ELSE \"unReadCount\" END), 0)");

} // namespace

bool KVChatListDBHelper::insertOrUpdateChatListItem(const KVChatListItemPtr &item)
{
    if (!item || (item->groupId == 0 && item->categoryType == 0))
        return false;
    return chatListTable().insertOrReplace(*item);
}

bool KVChatListDBHelper::insertOrUpdateChatList(const KVContactItemPtr &contact, const KVMessageItemPtr &message)
{
    if (!message)
        return false;
    return inTransaction([&] {
        KVChatListItemPtr row = selectChatListItemWithContactId(contact ? contact->groupId : 0);
        if (!row)
            row = std::make_shared<KVChatListItem>();
        takeContact(*row, contact);
        takeLastMessage(*row, *message, true);
        row->unReadCount = 0;
        return insertOrUpdateChatListItem(row);
    });
}

bool KVChatListDBHelper::receivedMessageWithInsertOrUpdateChatlist(const KVMessageItemPtr &message, qint64 insertType,
                                                                   qint32 totalNum)
{
    if (!message)
        return false;
    return inTransaction([&] {
        // A chat with a row, the common case, takes one statement. (A row keyed 0 is refused
        // by insertOrUpdateChatListItem below, so chat 0 takes the long way.)
        if (message->chatId != 0) {
            const std::optional<bool> updated = updateRowOfReceivedMessage(chatListTable(), *message, insertType, totalNum);
            if (!updated)
                return false;
            if (*updated)
                return true;
        }
        KVChatListItemPtr row = selectChatListItemWithContactId(message->chatId);
        if (row) {
            row->unReadCount = unreadOfExistingRow(row->unReadCount, insertType, totalNum);
            takeLastMessage(*row, *message, row->remindState != KVChatUserRemindStateDraft);
        } else {
            row = std::make_shared<KVChatListItem>();
            row->unReadCount = unreadOfNewRow(insertType, totalNum);
            const KVContactItemPtr contact =
                KVContactListDBHelper::selectContactWithGroupId(message->chatId, message->fromId);
            if (contact) {
                takeContact(*row, contact);
            } else {
                // A chat whose contact is not stored yet is the service chat of the account.
                row->groupId = message->chatId;
                if (const KVAccountSellerItemPtr seller = KVAccountManager::currentAccountSeller()) {
                    row->contactId = seller->serviceUidValue();
                    row->nickname = seller->serviceName;
                    row->avatarUrl = seller->serviceLogo;
                }
            }
            takeLastMessage(*row, *message, true);
        }
        return insertOrUpdateChatListItem(row);
    });
}

bool KVChatListDBHelper::receivedNoticeWithInsertOrUpdateChatlist(const KVNoticeMessageItemPtr &notice,
                                                                  qint64 insertType, qint32 totalNum)
{
    if (!notice)
        return false;
    const QString name = notice->noticeName.isEmpty() ? KVLocalizedHelper::shared().localizedStringForKey(QStringLiteral("消息通知")) : notice->noticeName;
    const qint64 time = kvjson::int64FromDouble(notice->time); // the fraction dropped toward zero
    return inTransaction([&] {
        KVChatListItemPtr row = selectNoticeItemWithType(notice->msgType);
        if (row) {
            row->unReadCount = unreadOfExistingRow(row->unReadCount, insertType, totalNum);
        } else {
            row = std::make_shared<KVChatListItem>();
            row->categoryType = KVChatListCategoryTypeNotice;
            row->groupId = notice->msgType;
            row->unReadCount = unreadOfNewRow(insertType, totalNum);
        }
        row->nickname = name;
        row->avatarUrl = notice->noticeAvatar;
        row->lastMsgTime = time;
        row->content = notice->title;
        return insertOrUpdateChatListItem(row);
    });
}

bool KVChatListDBHelper::exitChatCtlWithInsertOrUpdateChatlistRemindState(KVChatUserRemindState remindState,
                                                                         bool audioChat,
                                                                         const KVContactItemPtr &contact,
                                                                         const KVMessageItemPtr &message)
{
    if (!message)
        return false;
    return inTransaction([&] {
        KVChatListItemPtr row = selectChatListItemWithContactId(contact ? contact->groupId : 0);
        if (!row) {
            if (message->content.isEmpty())
                return true; // nothing to keep for a chat without a row
            row = std::make_shared<KVChatListItem>();
            row->unReadCount = 0;
        }
        takeContact(*row, contact);
        row->remindState = remindState;
        row->audioChat = audioChat;
        takeLastMessage(*row, *message, true);
        row->isRead = message->isRead;
        return insertOrUpdateChatListItem(row);
    });
}

bool KVChatListDBHelper::updateChatListInfo(const KVChatListItemPtr &item)
{
    return item
        && chatListTable().update({QStringLiteral("nickname"), QStringLiteral("contactId"), QStringLiteral("avatarUrl")}, *item,
                          KVDBCol("categoryType") == 0 && KVDBCol("groupId") == item->groupId);
}

bool KVChatListDBHelper::updateChatlistMessageStatus(KVMessageStatus status, qint64 msgid, qint64 msgTime,
                                                     const QString &guid)
{
    KVChatListItem row;
    row.msgStatus = status;
    row.msgid = msgid;
    row.lastMsgTime = msgTime;
    QStringList columns{QStringLiteral("msgStatus")};
    if (status == KVMessageStatusSuccess)
        columns << QStringLiteral("msgid") << QStringLiteral("lastMsgTime");
    return chatListTable().update(columns, row, KVDBCol("guid") == guid);
}

bool KVChatListDBHelper::updateChatlistUnReadCountZeroWithContactId(qint32 contactId,
                                                                    KVChatListCategoryType listCategory)
{
    KVChatListItem row;
    return chatListTable().update({QStringLiteral("unReadCount"), QStringLiteral("markUnRead")}, row,
                          KVDBCol("groupId") == contactId && KVDBCol("categoryType") == listCategory);
}

bool KVChatListDBHelper::updateAllChatlistUnReadCountZero()
{
    KVChatListItem row;
    return chatListTable().update({QStringLiteral("unReadCount")}, row);
}

bool KVChatListDBHelper::updateChatlistSort(bool sort, const KVChatListItemPtr &contact)
{
    if (!contact)
        return false;
    KVChatListItem row;
    row.sort = sort;
    return chatListTable().update({QStringLiteral("sort")}, row,
                          KVDBCol("contactId") == contact->contactId && KVDBCol("groupId") == contact->groupId);
}

bool KVChatListDBHelper::updateChatlistMarkUnRead(bool markUnRead, const KVChatListItemPtr &contact)
{
    if (!contact)
        return false;
    KVChatListItem row;
    row.markUnRead = markUnRead;
    return chatListTable().update({QStringLiteral("markUnRead")}, row,
                          KVDBCol("contactId") == contact->contactId && KVDBCol("groupId") == contact->groupId);
}

bool KVChatListDBHelper::updateChatlistNicknameWithContactId(qint32 contactId, const QString &nickName)
{
    KVChatListItem row;
    row.nickname = nickName;
    return chatListTable().update({QStringLiteral("nickname")}, row,
                          KVDBCol("groupId") == contactId && KVDBCol("categoryType") == 0);
}

bool KVChatListDBHelper::updateChatlistReadStatusWithChatId(qint32 chatId, const QList<qint64> &msgids)
{
    KVChatListItem row;
    row.isRead = true;
    QList<KVDBValue> ids;
    for (const qint64 id : msgids)
        ids.append(KVDBValue(id));
    return chatListTable().update({QStringLiteral("isRead")}, row, KVDBCol("groupId") == chatId && KVDBCol("msgid").in(ids));
}

bool KVChatListDBHelper::insertChatListItems(const KVChatListItemList &items)
{
    return chatListTable().insert(items);
}

bool KVChatListDBHelper::updateChatListItems(const KVChatListItemList &items)
{
    return bulk(items, [](const KVChatListItem &item) {
        QStringList columns{QStringLiteral("unReadCount")};
        if (item.remindState != KVChatUserRemindStateDraft)
            columns << QStringLiteral("content");
        columns << QStringLiteral("msgid") << QStringLiteral("lastMsgTime") << QStringLiteral("guid")
                << QStringLiteral("msgStatus") << QStringLiteral("isMyMsg") << QStringLiteral("isRead");
        return chatListTable().update(columns, item,
                              KVDBCol("groupId") == item.groupId && KVDBCol("categoryType") == item.categoryType);
    });
}

bool KVChatListDBHelper::updateChatlistUnReadCountWithChatlist(const KVChatListItemList &items)
{
    return bulk(items, [](const KVChatListItem &item) {
        return chatListTable().update({QStringLiteral("unReadCount")}, item,
                              KVDBCol("categoryType") == item.categoryType && KVDBCol("groupId") == item.groupId);
    });
}

bool KVChatListDBHelper::updateInfos(const QList<InfoRow> &infos)
{
    return inTransaction([&] {
        for (const auto &info : infos) {
            KVChatListItem row;
            row.avatarUrl = info.avatarUrl;
            row.nickname = info.nickname;
            if (!chatListTable().update({QStringLiteral("avatarUrl"), QStringLiteral("nickname")}, row,
                                KVDBCol("groupId") == info.groupId && KVDBCol("categoryType") == 0))
                return false;
        }
        return true;
    });
}

bool KVChatListDBHelper::deleteChatListItems(const KVChatListItemList &items)
{
    return bulk(items, [](const KVChatListItem &item) {
        return chatListTable().remove(KVDBCol("contactId") == item.contactId && KVDBCol("groupId") == item.groupId);
    });
}

bool KVChatListDBHelper::deleteChatListWithContact(const KVChatListItemPtr &item)
{
    if (!item)
        return false;
    return chatListTable().remove(KVDBCol("groupId") == item->groupId
                          && (KVDBCol("categoryType") == 0 || KVDBCol("categoryType") == 1));
}

KVChatListItemPtr KVChatListDBHelper::selectChatListItemWithContactId(qint64 contactId)
{
    return chatListTable().selectOne(KVDBCol("groupId") == contactId && KVDBCol("categoryType") == 0);
}

KVChatListItemPtr KVChatListDBHelper::selectNoticeItemWithType(qint32 type)
{
    return chatListTable().selectOne(KVDBCol("categoryType") == 1 && KVDBCol("groupId") == type);
}

std::optional<KVChatListItemList> KVChatListDBHelper::selectChatList()
{
    // Read on every reload of the list: its text is made once and prepared once per connection.
    static const KVDBStatement kList(KVDBTable<KVChatListItem>::selectText(
        QStringLiteral("ChatListTable"), {},
        {KVDBOrder::desc("sort"), KVDBOrder::desc("lastMsgTime"), KVDBOrder::desc("contactId")}));
    return chatListTable().select(kList);
}

std::optional<KVChatListWindow> KVChatListDBHelper::selectChatListWindow(qint64 first, qint64 count)
{
    const KVDBTable<KVChatListItem> t = chatListTable();
    if (!t.isValid())
        return std::nullopt;
    KVChatListWindow window;
    const bool ok = t.connection()->runReadTransaction([&] {
        const bool keysRead = t.selectColumns(
            {QStringLiteral("groupId"), QStringLiteral("categoryType")},
            [&](const KVDBRow &row) {
                window.keys.append({row.int64(0), static_cast<KVChatListCategoryType>(row.int64(1))});
            },
            {},
            {KVDBOrder::desc("sort"), KVDBOrder::desc("lastMsgTime"), KVDBOrder::desc("contactId"),
             KVDBOrder::desc("groupId"), KVDBOrder::desc("categoryType")});
        if (!keysRead)
            return false;
        window.first = qBound<qint64>(0, first, window.keys.size());
        const qint64 n = qBound<qint64>(0, count, window.keys.size() - window.first);
        auto records = selectChatListItemsWithKeys(window.keys.mid(window.first, n));
        if (!records)
            return false;
        window.records = std::move(*records);
        return true;
    });
    if (!ok)
        return std::nullopt;
    return window;
}

std::optional<KVChatListItemList> KVChatListDBHelper::selectChatListItemsWithKeys(const QList<KVChatListKey> &keys)
{
    if (keys.isEmpty())
        return chatListTable().isValid() ? std::optional<KVChatListItemList>(KVChatListItemList{}) : std::nullopt;
    QList<QList<KVDBValue>> bound;
    bound.reserve(keys.size());
    for (const KVChatListKey &k : keys)
        bound.append({KVDBValue(k.groupId), KVDBValue(static_cast<qint64>(k.categoryType))});
    const auto rows = chatListTable().select(kvdb_rowIn({QStringLiteral("groupId"), QStringLiteral("categoryType")}, bound));
    if (!rows)
        return std::nullopt;
    // Back into the keys' order; a key may be asked for twice.
    QHash<QPair<qint64, quint64>, KVChatListItemPtr> byKey;
    for (const KVChatListItemPtr &r : *rows)
        byKey.insert({r->groupId, r->categoryType}, r);
    KVChatListItemList out;
    out.reserve(keys.size());
    for (const KVChatListKey &k : keys)
        out.append(byKey.value({k.groupId, k.categoryType}));
    return out;
}

qint32 KVChatListDBHelper::selectUnReadMessageCount()
{
    const auto value = chatListTable().selectValue(kBadgeExpression);
    return value ? static_cast<qint32>(value->toInt64()) : 0;
}

qint32 KVChatListDBHelper::selectUnReadMessageCountWithContactId(qint32 contactId)
{
    const auto value = chatListTable().selectValue(kBadgeExpression, KVDBCol("groupId") != static_cast<qint64>(contactId));
    return value ? static_cast<qint32>(value->toInt64()) : 0;
}
