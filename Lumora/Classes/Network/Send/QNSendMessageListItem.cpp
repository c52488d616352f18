/*
 * Builds a send line entry around the caller's shared message and copies its guid, by which the
 * lines find the entry again; a null message leaves the guid null.
 */
#include "QNSendMessageListItem.h"

QNSendMessageListItemPtr QNSendMessageListItem::factorySendMessage(const KVMessageItemPtr &message, const QString &content,
                                                                   qint32 messageType, quint64 sendMessageType,
                                                                   bool isFileMessage)
{
    auto item = std::make_shared<QNSendMessageListItem>();
    item->message = message;
    item->content = content;
    item->messageType = messageType;
    item->sendMessageType = sendMessageType;
    item->isFileMessage = isFileMessage;
    item->guid = message ? message->guid : QString();
    return item;
}
