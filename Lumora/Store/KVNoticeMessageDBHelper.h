#pragma once

#include "KVNoticeMessageItem.h"

#include <QList>
#include <QString>

#include <optional>

using KVNoticeMessageItemList = QList<KVNoticeMessageItemPtr>;

// Reads and writes of NoticeTable.
class KVNoticeMessageDBHelper {
public:
    static bool insertMessage(const KVNoticeMessageItemPtr &notice);
    // One transaction; the first failing insert rolls all back.
    static bool insertMessages(const KVNoticeMessageItemList &notices);
    // Whether a notice with this messageId is stored.
    static bool containsMessageWithMessageId(qint64 messageId);
    static qint64 selectLocalMaxVersion();
    static qint64 selectLocalMaxMessageId();
    static qint64 selectMaxMessageIdWithMsgType(qint64 msgType);
    // A page of at most 20 of the type, newest first, skipping offset rows.
    static std::optional<KVNoticeMessageItemList> selectMessageItemsWithMsgtype(qint64 msgType, qint64 offset);
    // Message ids separated by ","; an empty or non-numeric piece matches nothing.
    static bool deleteMessagesWithMessageIds(const QString &messageIds);
    static bool deleteMessagesWithMessageIds(const QList<qint64> &messageIds);
    static bool deleteAllMessages();
};
