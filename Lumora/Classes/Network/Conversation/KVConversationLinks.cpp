/*
 * Connects the interfaces a conversation model works through to the table helpers, the request
 * channel, the send manager and the read manager. The adapters hold no data: each call goes
 * straight to a static helper or asks for the shared object again, so no pointer to a session's
 * object is kept between calls. Results and errors pass through unchanged, and threads are not
 * switched here.
 */
#include "KVConversationLinks.h"

#include "KVChatListDBHelper.h"
#include "KVContactListDBHelper.h"
#include "KVMessageDBHelper.h"
#include "KVMessageReadManager.h"
#include "KVUdpNetwork.h"
#include "QNSendMessageManager.h"

namespace {

// The table helpers reach the current session's store.
class CurrentAccountStore final : public KVConversationStore {
public:
    std::optional<KVMessageItemList> unviewedMessages(qint32 chatId) override
    {
        return KVMessageDBHelper::selectUnViewMessageListWithChatId(chatId);
    }
    std::optional<KVMessageItemList> unsentMessages(qint32 chatId) override
    {
        return KVMessageDBHelper::selectUnSuccessMessageListWithChatId(chatId);
    }
    std::optional<KVMessageItemList> messagePage(qint32 chatId, qint64 offset) override
    {
        return KVMessageDBHelper::selectMessageListWithChatId(chatId, offset);
    }
    std::optional<KVMessageItemList> messagesAfter(qint32 chatId, qint64 msgid) override
    {
        // The helper takes the message id first and the conversation id second, the reverse of
        // this method. Both are integers, so a swap would compile unnoticed.
        return KVMessageDBHelper::selectMessagesBiggerThanMsgid(msgid, chatId);
    }
    KVMessageItemPtr message(const QString &guid) override { return KVMessageDBHelper::selectMessageWithGuid(guid); }
    bool writeRecall(const KVMessageItemPtr &message) override { return KVMessageDBHelper::updateMessageRevoke(message); }
    bool writeVoiceText(const KVMessageItemPtr &message) override
    {
        return KVMessageDBHelper::updateVoiceTranslateText(message);
    }
    KVChatListItemPtr conversationRow(qint64 chatId) override
    {
        // The chat list helpers take the conversation id as their contact id.
        return KVChatListDBHelper::selectChatListItemWithContactId(chatId);
    }
    std::optional<QList<KVChatListItemPtr>> conversationRows() override { return KVChatListDBHelper::selectChatList(); }
    qint32 unreadCount(qint32 chatId) override { return KVChatListDBHelper::selectUnReadMessageCountWithContactId(chatId); }
    bool writeLeavingRow(KVChatUserRemindState state, bool audioChat, const KVContactItemPtr &contact,
                         const KVMessageItemPtr &message) override
    {
        return KVChatListDBHelper::exitChatCtlWithInsertOrUpdateChatlistRemindState(state, audioChat, contact, message);
    }
    KVContactItemPtr contact(qint64 groupId, qint64 contactId) override
    {
        return KVContactListDBHelper::selectContactWithGroupId(groupId, contactId);
    }
};

// The reply runs on whatever thread the channel calls back on; the model moves it to the main
// thread itself.
class CurrentAccountRequests final : public KVConversationRequests {
public:
    void request(const QString &method, const QJsonObject &params, Reply reply) override
    {
        // The channel's callback has a second, qint32 argument that Reply has no place for; it is
        // dropped here. The reply is moved into the callback, so it lives as long as the request
        // does.
        KVUdpNetwork::shared().reqWithInterface(
            method, params, [reply = std::move(reply)](quint64 status, qint32, const QString &message, const QJsonValue &data) {
                reply(status, message, data);
            });
    }
};

// The model calls send, resend and cancel on its caller's thread, but acknowledge from its
// background queue.
class CurrentAccountLines final : public KVConversationLines {
public:
    void send(const KVMessageItemPtr &message, quint64 sendType) override
    {
        QNSendMessageManager::shared().sendMessage(message, sendType);
    }
    void resend(const KVMessageItemPtr &message, quint64 sendType) override
    {
        QNSendMessageManager::shared().resendMessage(message, sendType);
    }
    void cancel(const QString &guid) override { QNSendMessageManager::shared().cancelMessageWithGuid(guid); }
    void acknowledge(qint32 chatId, qint64 upToMsgid) override
    {
        KVMessageReadManager::shared().clearChatUserReceivedMessageCountWithContactId(chatId, upToMsgid, 0);
    }
};

} // namespace

// The static is built once, on the first call, even if several threads arrive together. Callers
// get a copy whose shared pointers refer to the same adapters, so a queued job holding one keeps
// it alive.
KVConversationLinks KVConversationLinks::ofCurrentAccount()
{
    // Stateless: one of each serves every screen.
    static const KVConversationLinks links{std::make_shared<CurrentAccountStore>(), std::make_shared<CurrentAccountRequests>(),
                                           std::make_shared<CurrentAccountLines>()};
    return links;
}
