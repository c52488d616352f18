#pragma once

#include "KVChatListDBHelper.h"
#include "KVChatListItem.h"
#include "KVContactItem.h"
#include "KVMessageItem.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace platform {
class NotificationCenter;
} // namespace platform

using KVMessageItemList = QList<KVMessageItemPtr>;

// What a conversation model and the message screens read and write in the account's store. Any
// thread: a model reads pages and writes the draft on a background queue of its own. Writes
// answer whether they were stored.
class KVConversationStore {
public:
    virtual ~KVConversationStore() = default;
    // The lists answer none when the store could not be read.
    virtual std::optional<KVMessageItemList> unviewedMessages(qint32 chatId) = 0;
    virtual std::optional<KVMessageItemList> unsentMessages(qint32 chatId) = 0;
    // One page of 20 starting `offset` messages back, newest first.
    virtual std::optional<KVMessageItemList> messagePage(qint32 chatId, qint64 offset) = 0;
    virtual std::optional<KVMessageItemList> messagesAfter(qint32 chatId, qint64 msgid) = 0;
    virtual KVMessageItemPtr message(const QString &guid) = 0;
    // The newest stored message of a conversation; null without one.
    virtual KVMessageItemPtr newestMessage(qint32 chatId) = 0;
    // A message the user is sending: stored, and made the last message of its conversation's row.
    virtual bool writeOutgoing(const KVMessageItemPtr &message, const KVContactItemPtr &contact) = 0;
    virtual bool writeRecall(const KVMessageItemPtr &message) = 0;
    virtual bool writeVoiceText(const KVMessageItemPtr &message) = 0;
    virtual bool deleteMessage(const QString &guid) = 0;
    // Every message of the conversation marked viewed.
    virtual bool writeViewed(qint32 chatId) = 0;
    virtual KVChatListItemPtr conversationRow(qint64 chatId) = 0;
    virtual std::optional<QList<KVChatListItemPtr>> conversationRows() = 0;
    // The conversation list as the list screen reads it (KVChatListDBHelper::selectChatListWindow,
    // selectChatListItemsWithKeys).
    virtual std::optional<KVChatListWindow> conversationWindow(qint64 first, qint64 count) = 0;
    virtual std::optional<KVChatListItemList> conversationRowsWithKeys(const QList<KVChatListKey> &keys) = 0;
    virtual qint32 unreadCount(qint32 chatId) = 0;
    // The list's own row writes: a row (and the notice row of its id) deleted, pinned or not,
    // marked unread or not, and every row's unread count cleared.
    virtual bool deleteConversationRow(const KVChatListItemPtr &row) = 0;
    virtual bool writeRowPinned(bool pinned, const KVChatListItemPtr &row) = 0;
    virtual bool writeRowMarkedUnread(bool marked, const KVChatListItemPtr &row) = 0;
    virtual bool clearAllUnread() = 0;
    // The conversation's row as the screen is left (draft state, voice-input flag, last message).
    virtual bool writeLeavingRow(KVChatUserRemindState state, bool audioChat, const KVContactItemPtr &contact,
                                 const KVMessageItemPtr &message) = 0;
    virtual KVContactItemPtr contact(qint64 groupId, qint64 contactId) = 0;
};

// The request channel as a conversation model asks it. The reply may come on any thread.
class KVConversationRequests {
public:
    using Reply = std::function<void(quint64 status, const QString &message, const QJsonValue &data)>;
    virtual ~KVConversationRequests() = default;
    virtual void request(const QString &method, const QJsonObject &params, Reply reply) = 0;
};

// The account's send lines (main thread) and read marks (any thread).
class KVConversationLines {
public:
    virtual ~KVConversationLines() = default;
    // Send type 1 one-to-one, 2 group.
    virtual void send(const KVMessageItemPtr &message, quint64 sendType) = 0;
    virtual void resend(const KVMessageItemPtr &message, quint64 sendType) = 0;
    virtual void cancel(const QString &guid) = 0;
    // Clears the conversation's unread count and acknowledges arrival up to the message id.
    virtual void acknowledge(qint32 chatId, qint64 upToMsgid) = 0;
};

// What a conversation model is made with. Shared: work a model queued may outlive it. The
// application object's (KVApp::conversationLinks) reach the account session current at each
// call, so a screen that outlives an account never reaches the ended one's objects. The centre
// the model's announcements go to (read marks, the list's row) lives for the process.
struct KVConversationLinks {
    std::shared_ptr<KVConversationStore> store;
    std::shared_ptr<KVConversationRequests> requests;
    std::shared_ptr<KVConversationLines> lines;
    platform::NotificationCenter &center;
};
