/*
 * Stores, looks up, pages and deletes the notice messages of the user database. Each call asks
 * KVDatabaseManager for the table again and keeps no state here, so the manager decides which
 * table is used.
 */
#include "KVNoticeMessageDBHelper.h"

#include "KVDatabaseManager.h"

namespace {

KVDBTable<KVNoticeMessageItem> noticeTable() { return KVDatabaseManager::userTableOfNoticeMessage(); }

// A missing value reads as 0, so the maximum lookups below answer 0 when no row matches.
qint64 firstInt64(const std::optional<KVDBValue> &value) { return value ? value->toInt64() : 0; }

} // namespace

bool KVNoticeMessageDBHelper::insertMessage(const KVNoticeMessageItemPtr &notice)
{
    // A null notice answers false before the table is touched.
    return notice && noticeTable().insert(*notice);
}

bool KVNoticeMessageDBHelper::insertMessages(const KVNoticeMessageItemList &notices) { return noticeTable().insert(notices); }

bool KVNoticeMessageDBHelper::containsMessageWithMessageId(qint64 messageId)
{
    // Selects a constant, since only the presence of a row matters.
    return noticeTable().selectValue(QStringLiteral("1"), KVDBCol("messageId") == messageId).has_value();
}

qint64 KVNoticeMessageDBHelper::selectLocalMaxVersion()
{
    // Descending order puts the highest version first, and that first value is the answer.
    return firstInt64(noticeTable().selectValue(QStringLiteral("\"versionId\""), {}, {KVDBOrder::desc("versionId")}));
}

qint64 KVNoticeMessageDBHelper::selectLocalMaxMessageId()
{
    return firstInt64(noticeTable().selectValue(QStringLiteral("\"messageId\""), {}, {KVDBOrder::desc("messageId")}));
}

qint64 KVNoticeMessageDBHelper::selectMaxMessageIdWithMsgType(qint64 msgType)
{
    return firstInt64(noticeTable().selectValue(QStringLiteral("\"messageId\""), KVDBCol("msgType") == msgType,
                                        {KVDBOrder::desc("messageId")}));
}

std::optional<KVNoticeMessageItemList> KVNoticeMessageDBHelper::selectMessageItemsWithMsgtype(qint64 msgType,
                                                                                             qint64 offset)
{
    // Pages hold up to 20 rows, highest id first; offset counts rows, so the second page starts at
    // 20.
    return noticeTable().select(KVDBCol("msgType") == msgType, {KVDBOrder::desc("messageId")}, 20, offset);
}

bool KVNoticeMessageDBHelper::deleteMessagesWithMessageIds(const QString &messageIds)
{
    QList<qint64> ids;
    for (const QString &piece : messageIds.split(QLatin1Char(','))) {
        bool ok = false;
        const qint64 id = piece.toLongLong(&ok);
        // Pieces that are not numbers are skipped: "12,x,,15" deletes 12 and 15.
        if (ok)
            ids.append(id);
    }
    return deleteMessagesWithMessageIds(ids);
}

bool KVNoticeMessageDBHelper::deleteMessagesWithMessageIds(const QList<qint64> &messageIds)
{
    QList<KVDBValue> ids;
    for (const qint64 id : messageIds)
        ids.append(KVDBValue(id));
    return noticeTable().remove(KVDBCol("messageId").in(ids));
}

// With no condition, the removal is not limited to a type or id.
bool KVNoticeMessageDBHelper::deleteAllMessages() { return noticeTable().remove(); }
