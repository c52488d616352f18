#include "KVNoticeMessageDBHelper.h"

#include "KVDatabaseManager.h"

namespace {

KVDBTable<KVNoticeMessageItem> table() { return KVDatabaseManager::userTableOfNoticeMessage(); }

qint64 firstInt(const std::optional<KVDBValue> &value) { return value ? value->toInt64() : 0; }

} // namespace

bool KVNoticeMessageDBHelper::insertMessage(const KVNoticeMessageItemPtr &notice)
{
    return notice && table().insert(*notice);
}

bool KVNoticeMessageDBHelper::insertMessages(const KVNoticeMessageItemList &notices) { return table().insert(notices); }

bool KVNoticeMessageDBHelper::containsMessageWithMessageId(qint64 messageId)
{
    return table().selectValue(QStringLiteral("1"), KVDBCol("messageId") == messageId).has_value();
}

qint64 KVNoticeMessageDBHelper::selectLocalMaxVersion()
{
    return firstInt(table().selectValue(QStringLiteral("\"versionId\""), {}, {KVDBOrder::desc("versionId")}));
}

qint64 KVNoticeMessageDBHelper::selectLocalMaxMessageId()
{
    return firstInt(table().selectValue(QStringLiteral("\"messageId\""), {}, {KVDBOrder::desc("messageId")}));
}

qint64 KVNoticeMessageDBHelper::selectMaxMessageIdWithMsgType(qint64 msgType)
{
    return firstInt(table().selectValue(QStringLiteral("\"messageId\""), KVDBCol("msgType") == msgType,
                                        {KVDBOrder::desc("messageId")}));
}

std::optional<KVNoticeMessageItemList> KVNoticeMessageDBHelper::selectMessageItemsWithMsgtype(qint64 msgType,
                                                                                             qint64 offset)
{
    return table().select(KVDBCol("msgType") == msgType, {KVDBOrder::desc("messageId")}, 20, offset);
}

bool KVNoticeMessageDBHelper::deleteMessagesWithMessageIds(const QString &messageIds)
{
    QList<qint64> ids;
    for (const QString &piece : messageIds.split(QLatin1Char(','))) {
        bool ok = false;
        const qint64 id = piece.toLongLong(&ok);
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
    return table().remove(KVDBCol("messageId").in(ids));
}

bool KVNoticeMessageDBHelper::deleteAllMessages() { return table().remove(); }
