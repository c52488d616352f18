#pragma once

#include "KVMessageItem.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

using KVMessageItemList = QList<KVMessageItemPtr>;

// Every read and write of "MessageTable". Without a per-user database writes answer false,
// list queries no list, single-row queries none and numeric queries 0.
class KVMessageDBHelper {
public:
    static bool insertMessage(const KVMessageItemPtr &message);
    // Inserts the message unless one with its guid is stored: true when it went in, false when
    // it was stored already, none when the insert failed.
    static std::optional<bool> insertMessageUnlessStored(const KVMessageItemPtr &message);
    // One transaction, in list order; the first failing insert rolls all back.
    static bool insertMessages(const KVMessageItemList &messages);
    static bool deleteAllMessages();
    static bool deleteMessageWithGuid(const QString &guid);
    // guids joined by ","; an empty part matches nothing.
    static bool deleteMessagesWithGuids(const QString &guids);
    // The same with the guids as a list, so that a guid holding a "," stays whole.
    static bool deleteMessagesWithGuids(const QStringList &guids);

    static bool updateMessageUrl(const QString &url, const QString &guid);
    static bool updateMessageFilepath(const KVMessageItemPtr &message);
    static bool updateMessageRevoke(const KVMessageItemPtr &message);
    static bool updateMessageStatus(KVMessageStatus status, const QString &guid);
    static bool updateMessageSuccess(const KVMessageItemPtr &message, const QString &guid);
    // Every message not sent (status other than 0) becomes failed.
    static bool updateSendingMessageFail();
    static bool updateMessagesRead(const KVMessageItemList &messages);
    static bool updateVoiceTranslateText(const KVMessageItemPtr &message);
    static bool updateMessagesViewedWithChatId(qint32 chatId);
    static bool updateAudioMessageFilepath(const QString &filepath, double duration, const QString &guid);
    static bool updateMessagesReadStatusWithChatId(qint32 chatId, qint64 readTime, const QList<qint64> &msgids);

    static KVMessageItemPtr selectMessageWithGuid(const QString &guid);
    // Whether a message with this guid is stored (an empty guid never is).
    static bool containsMessageWithGuid(const QString &guid);
    // The newest received and delivered message of the chat.
    static KVMessageItemPtr selectLocalMaxMessageIdWithChatId(qint32 chatId);
    static qint64 selectLocalMaxVersion();
    static qint64 selectLocalMaxMessageId();
    static std::optional<KVMessageItemList> selectUnViewMessageListWithChatId(qint32 chatId);
    static std::optional<KVMessageItemList> selectUnSuccessMessageListWithChatId(qint32 chatId);
    // One page of 20: queued, sending, failed, then sent and received; newest first in each.
    static std::optional<KVMessageItemList> selectMessageListWithChatId(qint32 chatId, qint64 offset);
    static std::optional<KVMessageItemList> selectLocalMessagesWithGuids(const QString &guids);
    static std::optional<KVMessageItemList> selectLocalMessagesWithGuids(const QStringList &guids);
    static std::optional<KVMessageItemList> selectMessagesBiggerThanMsgid(qint64 msgid, qint32 chatId);
    static std::optional<KVMessageItemList> selectFileMessages();
};
