/*
 * Wraps the message table in one function per query or change, most of them addressing a row by
 * its guid. Partial updates pass a message object together with a list of column names, and only
 * the named columns are written. A status of 0 stands for a delivered message and anything above
 * it for one not yet sent, which the queries for unsent messages and for the newest received ones
 * rely on.
 */
#include "KVMessageDBHelper.h"

#include "KVDatabaseManager.h"

namespace {

KVDBTable<KVMessageItem> messageTable() { return KVDatabaseManager::userTableOfMessage(); }

// A guid list as bound values; an empty guid matches nothing.
QList<KVDBValue> guidValues(const QStringList &guids)
{
    QList<KVDBValue> values;
    for (const QString &guid : guids) {
        // Splitting "a,,b" gives three parts but only two values, a and b. Splitting an empty
        // string gives one empty part, so the resulting list is empty.
        if (!guid.isEmpty())
            values.append(KVDBValue(guid));
    }
    return values;
}

KVDBCondition byGuid(const QString &guid) { return KVDBCol("guid") == guid; }

// No matching row and a failed query both become 0, which callers of the maximum queries get as
// their starting point.
qint64 firstInt(const std::optional<KVDBValue> &value) { return value ? value->toInt64() : 0; }

} // namespace

bool KVMessageDBHelper::insertMessage(const KVMessageItemPtr &message)
{
    return message && messageTable().insert(*message);
}

std::optional<bool> KVMessageDBHelper::insertMessageUnlessStored(const KVMessageItemPtr &message)
{
    // A null message gives none, the same answer as a failed insert, and not false, which would
    // mean it was already stored.
    if (!message)
        return std::nullopt;
    return messageTable().insertIfAbsent(*message);
}

bool KVMessageDBHelper::insertMessages(const KVMessageItemList &messages) { return messageTable().insert(messages); }

bool KVMessageDBHelper::deleteAllMessages() { return messageTable().remove(); }

bool KVMessageDBHelper::deleteMessageWithGuid(const QString &guid) { return messageTable().remove(byGuid(guid)); }

bool KVMessageDBHelper::deleteMessagesWithGuids(const QString &guids)
{
    return deleteMessagesWithGuids(guids.split(QLatin1Char(',')));
}

bool KVMessageDBHelper::deleteMessagesWithGuids(const QStringList &guids)
{
    return messageTable().remove(KVDBCol("guid").in(guidValues(guids)));
}

bool KVMessageDBHelper::updateMessageUrl(const QString &url, const QString &guid)
{
    // A scratch object that only carries the new value; its other fields are defaults and never
    // reach the table, since just "fileurl" is named.
    KVMessageItem m;
    m.fileurl = url;
    return messageTable().update({QStringLiteral("fileurl")}, m, byGuid(guid));
}

bool KVMessageDBHelper::updateMessageFilepath(const KVMessageItemPtr &message)
{
    return message
        && messageTable().update({QStringLiteral("filepath"), QStringLiteral("filesize")}, *message, byGuid(message->guid));
}

bool KVMessageDBHelper::updateMessageRevoke(const KVMessageItemPtr &message)
{
    // The caller must have put the replacement content and type into the message beforehand; both
    // are written as they stand.
    return message
        && messageTable().update({QStringLiteral("content"), QStringLiteral("msgType")}, *message, byGuid(message->guid));
}

bool KVMessageDBHelper::updateMessageStatus(KVMessageStatus status, const QString &guid)
{
    KVMessageItem m;
    m.status = status;
    return messageTable().update({QStringLiteral("status")}, m, byGuid(guid));
}

bool KVMessageDBHelper::updateMessageSuccess(const KVMessageItemPtr &message, const QString &guid)
{
    // The guid argument alone picks the row. The message's own guid is neither compared nor
    // written, so the two may differ.
    return message
        && messageTable().update({QStringLiteral("status"), QStringLiteral("msgid"), QStringLiteral("recordId"),
                           QStringLiteral("msgTime")},
                          *message, byGuid(guid));
}

bool KVMessageDBHelper::updateSendingMessageFail()
{
    KVMessageItem m;
    m.status = KVMessageStatusFail;
    // Statuses are never negative: "> 0" is "not sent", and unlike "!= 0" it walks an index.
    return messageTable().update({QStringLiteral("status")}, m, KVDBCol("status") > 0);
}

bool KVMessageDBHelper::updateMessagesRead(const KVMessageItemList &messages)
{
    auto db = KVDatabaseManager::userDatabaseForTransactionUse();
    if (!db)
        return false;
    return db->runTransaction([&] {
        for (const auto &m : messages) {
            // Writes each message's own isRead instead of forcing true, so the caller sets the
            // flag first. A null element or a failed update ends the transaction with false; an
            // empty list succeeds.
            if (!m || !messageTable().update({QStringLiteral("isRead")}, *m, byGuid(m->guid)))
                return false;
        }
        return true;
    });
}

bool KVMessageDBHelper::updateVoiceTranslateText(const KVMessageItemPtr &message)
{
    return message && messageTable().update({QStringLiteral("voiceTranslateText")}, *message, byGuid(message->guid));
}

bool KVMessageDBHelper::updateMessagesViewedWithChatId(qint32 chatId)
{
    KVMessageItem m;
    m.viewed = true;
    // Limited to received messages not yet viewed, which leaves the user's own messages and rows
    // already marked untouched.
    return messageTable().update({QStringLiteral("viewed")}, m,
                          KVDBCol("chatId") == chatId && KVDBCol("isMyMsg") == 0 && KVDBCol("viewed") == 0);
}

bool KVMessageDBHelper::updateAudioMessageFilepath(const QString &filepath, double duration, const QString &guid)
{
    KVMessageItem m;
    // Goes through the setter so that the path is converted by KVStoredPath::keep, as for any
    // other message.
    m.setFilepath(filepath);
    m.duration = duration;
    return messageTable().update({QStringLiteral("filepath"), QStringLiteral("duration")}, m, byGuid(guid));
}

bool KVMessageDBHelper::updateMessagesReadStatusWithChatId(qint32 chatId, qint64 readTime, const QList<qint64> &msgids)
{
    KVMessageItem m;
    m.isRead = true;
    m.readTime = readTime;
    QList<KVDBValue> ids;
    for (const qint64 id : msgids)
        ids.append(KVDBValue(id));
    // The chat is checked along with the ids, so an id belonging to another chat changes nothing.
    // All matched rows get the same readTime.
    return messageTable().update({QStringLiteral("isRead"), QStringLiteral("readTime")}, m,
                          KVDBCol("chatId") == chatId && KVDBCol("msgid").in(ids));
}

KVMessageItemPtr KVMessageDBHelper::selectMessageWithGuid(const QString &guid) { return messageTable().selectOne(byGuid(guid)); }

bool KVMessageDBHelper::containsMessageWithGuid(const QString &guid)
{
    // Selects the constant 1 because only the existence of a row matters, which avoids building a
    // message. An empty guid is answered without a query.
    return !guid.isEmpty() && messageTable().selectValue(QStringLiteral("1"), byGuid(guid)).has_value();
}

KVMessageItemPtr KVMessageDBHelper::selectLocalMaxMessageIdWithChatId(qint32 chatId)
{
    return messageTable().selectOne(KVDBCol("chatId") == chatId && KVDBCol("status") == 0 && KVDBCol("isMyMsg") == 0,
                             {KVDBOrder::desc("msgid")});
}

qint64 KVMessageDBHelper::selectLocalMaxVersion()
{
    // Sorting downwards and taking the first value yields the maximum over all chats. The user's
    // own and undelivered messages are left out.
    return firstInt(messageTable().selectValue(QStringLiteral("\"versionId\""), KVDBCol("status") == 0 && KVDBCol("isMyMsg") == 0,
                                        {KVDBOrder::desc("versionId")}));
}

qint64 KVMessageDBHelper::selectLocalMaxMessageId()
{
    return firstInt(messageTable().selectValue(QStringLiteral("\"msgid\""), KVDBCol("status") == 0 && KVDBCol("isMyMsg") == 0,
                                        {KVDBOrder::desc("msgid")}));
}

std::optional<KVMessageItemList> KVMessageDBHelper::selectUnViewMessageListWithChatId(qint32 chatId)
{
    return messageTable().select(KVDBCol("chatId") == chatId && KVDBCol("viewed") == 0,
                          {KVDBOrder::desc("msgid"), KVDBOrder::desc("msgTime")});
}

std::optional<KVMessageItemList> KVMessageDBHelper::selectUnSuccessMessageListWithChatId(qint32 chatId)
{
    // Ascending status here, whereas the chat page sorts it descending, so the two lists show
    // unsent messages in opposite status order.
    return messageTable().select(KVDBCol("chatId") == chatId && KVDBCol("status") > 0, // see updateSendingMessageFail
                          {KVDBOrder::asc("status"), KVDBOrder::desc("msgid"), KVDBOrder::desc("msgTime")});
}

std::optional<KVMessageItemList> KVMessageDBHelper::selectMessageListWithChatId(qint32 chatId, qint64 offset)
{
    // Read on every page of the chat: its text is made once and prepared once per connection.
    static const KVDBStatement kPage(KVDBTable<KVMessageItem>::selectText(
        QStringLiteral("MessageTable"), QStringLiteral("\"chatId\" = ?"),
        {KVDBOrder::desc("status"), KVDBOrder::desc("msgid"), KVDBOrder::desc("msgTime")}, true));
    // The values fill the placeholders in order: chat, page size, offset. The offset counts rows,
    // not pages: 40 skips two full pages and returns rows 41 to 60.
    return messageTable().select(kPage, {chatId, qint64(20), offset});
}

std::optional<KVMessageItemList> KVMessageDBHelper::selectLocalMessagesWithGuids(const QString &guids)
{
    return selectLocalMessagesWithGuids(guids.split(QLatin1Char(',')));
}

std::optional<KVMessageItemList> KVMessageDBHelper::selectLocalMessagesWithGuids(const QStringList &guids)
{
    // No order is requested, so the result need not follow the order of the guids.
    return messageTable().select(KVDBCol("guid").in(guidValues(guids)));
}

std::optional<KVMessageItemList> KVMessageDBHelper::selectMessagesBiggerThanMsgid(qint64 msgid, qint32 chatId)
{
    // Strictly greater: the message with msgid itself is not returned.
    return messageTable().select(KVDBCol("chatId") == chatId && KVDBCol("msgid") > msgid,
                          {KVDBOrder::desc("msgid"), KVDBOrder::desc("msgTime")});
}

std::optional<KVMessageItemList> KVMessageDBHelper::selectFileMessages()
{
    return messageTable().select(KVDBCol("msgType") == static_cast<qint64>(KVMessageTypeFile));
}
