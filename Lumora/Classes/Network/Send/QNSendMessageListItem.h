#pragma once

#include "KVMessageItem.h"

#include <QString>

#include <memory>

// One entry of a send line.
class QNSendMessageListItem {
public:
    KVMessageItemPtr message; // shared with the caller: the lines' URL and path changes show there
    QString content;          // the outgoing content JSON
    quint64 sendMessageType = 0;
    qint32 messageType = 0;
    QString guid;
    qint32 indexId = 0;
    qint32 retryCount = 1;
    bool isFileMessage = false;
    bool isFileSendFail = false;
    qint64 uploadId = 0;

    static std::shared_ptr<QNSendMessageListItem> factorySendMessage(const KVMessageItemPtr &message,
                                                                     const QString &content, qint32 messageType,
                                                                     quint64 sendMessageType, bool isFileMessage);
};
using QNSendMessageListItemPtr = std::shared_ptr<QNSendMessageListItem>;
