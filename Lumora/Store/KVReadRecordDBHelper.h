#pragma once

#include "KVMessageReadRecordItem.h"

#include <QList>
#include <QString>

#include <optional>

using KVMessageReadRecordItemList = QList<KVMessageReadRecordItemPtr>;

// Reads and writes of ReadRecordTable: pending read receipts (kind 1) and arrival
// acknowledgements (kind 0). An id list is decimal message ids separated by ",", usually
// with a trailing ",".
class KVReadRecordDBHelper {
public:
    static bool insertReadRecord(const KVMessageReadRecordItemPtr &record);
    // Replaces the pending read receipts of these ids of the chat (chat id 0 is refused).
    static bool insertReadRecordWithChatId(qint32 chatId, const QString &recordIds);
    // Deletes the rows of the chat id with these message ids, of either kind.
    static bool deleteReadRecordWithChatId(qint32 chatId, const QString &recordIds);
    static std::optional<KVMessageReadRecordItemList> selectAllFailReadRecords();
    // Replaces the arrival acknowledgement of a contact and message code (not atomic).
    static bool insertReceiveMessageWithContactId(qint32 contactId, qint64 messageId, KVOnlineMessageCode messageCode,
                                                  bool isSuccess);
    static KVMessageReadRecordItemPtr selectReceiveMessageWithContactId(qint32 contactId,
                                                                        KVOnlineMessageCode messageCode);
    // One transaction: marks accepted the acknowledgements up to each item's message id, and
    // sets the items' own isSuccess.
    static bool updateReceiveMessageSuccess(const KVMessageReadRecordItemList &records);
    static std::optional<KVMessageReadRecordItemList> selectAllFailReceiveMessages();

    // The message ids of an id list: one trailing "," dropped, split at ","; pieces that are
    // not decimal numbers are skipped.
    static QList<qint64> splitRecordIds(const QString &recordIds);
};
