/*
 * Keeps two kinds of row in one table, told apart by recordType. A read receipt has a row per
 * message id and counts as pending while the row exists, so it is settled by deleting it. An
 * arrival acknowledgement is looked up by contact and message code, and is settled by turning its
 * isSuccess on. Storing by chat or by contact first removes the rows it replaces, then inserts.
 */
#include "KVReadRecordDBHelper.h"

#include "KVDatabaseManager.h"

namespace {
// Asked of the manager on each use, so no table handle is kept here between calls.
KVDBTable<KVMessageReadRecordItem> readRecordTable() { return KVDatabaseManager::userTableOfReadRecord(); }
} // namespace

QList<qint64> KVReadRecordDBHelper::splitRecordIds(const QString &recordIds)
{
    QString text = recordIds;
    if (text.endsWith(QLatin1Char(',')))
        text.chop(1);
    // "12,13," has lost its last comma by now and gives 12 and 13. An empty text splits into one
    // empty piece, which fails to parse, so the list stays empty. Repeated ids are kept.
    QList<qint64> ids;
    for (const QString &piece : text.split(QLatin1Char(','))) {
        bool ok = false;
        const qint64 id = piece.toLongLong(&ok);
        if (ok)
            ids.append(id);
    }
    return ids;
}

bool KVReadRecordDBHelper::insertReadRecord(const KVMessageReadRecordItemPtr &record)
{
    // A null record gives false before the table is asked for.
    return record && readRecordTable().insert(*record);
}

bool KVReadRecordDBHelper::insertReadRecordWithChatId(qint32 chatId, const QString &recordIds)
{
    if (chatId == 0)
        return false;
    KVMessageReadRecordItemList rows;
    for (const qint64 id : splitRecordIds(recordIds)) {
        auto row = std::make_shared<KVMessageReadRecordItem>();
        row->contactId = chatId;
        row->messageCode = KVOnlineMessageCode(0);
        row->recordType = KVMessageReadRecordTypeRead;
        row->messageId = id;
        row->isSuccess = false;
        rows.append(row);
    }
    const auto t = readRecordTable();
    // Checked ahead of the delete, so that without a valid table the call changes nothing.
    if (!t.isValid())
        return false;
    // The earlier rows go first, in a statement of their own (an insert that fails later does
    // not bring them back).
    deleteReadRecordWithChatId(chatId, recordIds);
    return t.insert(rows);
}

bool KVReadRecordDBHelper::deleteReadRecordWithChatId(qint32 chatId, const QString &recordIds)
{
    QList<KVDBValue> ids;
    for (const qint64 id : splitRecordIds(recordIds))
        ids.append(KVDBValue(id));
    // The kind of row is not looked at: an acknowledgement with such an id goes too.
    return readRecordTable().remove(KVDBCol("contactId") == chatId && KVDBCol("messageId").in(ids));
}

std::optional<KVMessageReadRecordItemList> KVReadRecordDBHelper::selectAllFailReadRecords()
{
    // isSuccess is not tested: a stored receipt counts as pending whatever its flag says.
    return readRecordTable().select(KVDBCol("recordType") == static_cast<qint64>(KVMessageReadRecordTypeRead));
}

bool KVReadRecordDBHelper::insertReceiveMessageWithContactId(qint32 contactId, qint64 messageId,
                                                             KVOnlineMessageCode messageCode, bool isSuccess)
{
    KVMessageReadRecordItem row;
    row.contactId = contactId;
    row.messageCode = messageCode;
    row.isSuccess = isSuccess;
    row.messageId = messageId;
    row.recordType = KVMessageReadRecordTypeReceive;
    // Two statements, not one transaction: when the insert fails the old row is gone.
    const auto t = readRecordTable();
    // The old row goes whatever its message id, so the new arrival takes its place. Testing the
    // kind keeps the contact's read receipts.
    t.remove(KVDBCol("contactId") == contactId && KVDBCol("messageCode") == messageCode
             && KVDBCol("recordType") == static_cast<qint64>(KVMessageReadRecordTypeReceive));
    return t.insert(row);
}

KVMessageReadRecordItemPtr KVReadRecordDBHelper::selectReceiveMessageWithContactId(qint32 contactId,
                                                                                   KVOnlineMessageCode messageCode)
{
    return readRecordTable().selectOne(KVDBCol("recordType") == static_cast<qint64>(KVMessageReadRecordTypeReceive)
                             && KVDBCol("contactId") == contactId && KVDBCol("messageCode") == messageCode);
}

bool KVReadRecordDBHelper::updateReceiveMessageSuccess(const KVMessageReadRecordItemList &records)
{
    // An empty list gives true without an update; a null item ends the run with false.
    return KVDatabaseManager::runInUserTransaction([&] {
        for (const auto &r : records) {
            if (!r)
                return false;
            // Set before the update, which takes the column's new value from this item.
            r->isSuccess = true;
            // An item with message id 50 marks rows at 40 or 50, while a row that has moved on to
            // 60 stays pending.
            if (!readRecordTable().update({QStringLiteral("isSuccess")}, *r,
                                KVDBCol("contactId") == r->contactId
                                    && KVDBCol("recordType") == static_cast<qint64>(KVMessageReadRecordTypeReceive)
                                    && KVDBCol("messageCode") == r->messageCode
                                    && KVDBCol("messageId") <= r->messageId))
                return false;
        }
        return true;
    });
}

std::optional<KVMessageReadRecordItemList> KVReadRecordDBHelper::selectAllFailReceiveMessages()
{
    // Booleans are stored as 0 or 1, so 0 picks the acknowledgements not yet accepted.
    return readRecordTable().select(KVDBCol("recordType") == static_cast<qint64>(KVMessageReadRecordTypeReceive)
                          && KVDBCol("isSuccess") == 0);
}
