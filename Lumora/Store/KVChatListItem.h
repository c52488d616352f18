#pragma once

#include "KVDBBinding.h"
#include "KVMessageItem.h"

#include <QString>

#include <memory>

enum KVChatListCategoryType : quint64 {
    KVChatListCategoryTypeConversation = 0,
    KVChatListCategoryTypeNotice = 1,
};

enum KVChatUserRemindState : quint64 {
    KVChatUserRemindStateNone = 0,
    KVChatUserRemindStateDraft = 1, // content holds the unsent input text
};

// How a received item changes the unread count: 1 adds one, 2 sets the given total, any
// other value keeps it (a new row starts at 0).
enum KVUnreadInsertType : qint64 {
    KVUnreadInsertTypeAdd = 1,
    KVUnreadInsertTypeTotal = 2,
    KVUnreadInsertTypeKeep = 3,
};

// One row of the conversation list: a conversation with a contact or the row of a notice type.
class KVChatListItem {
public:
    qint64 contactId = 0;
    qint64 groupId = 0;
    KVChatListCategoryType categoryType = KVChatListCategoryTypeConversation;
    QString nickname;
    QString community;
    QString avatarUrl;
    bool sort = false; // pinned
    qint32 unReadCount = 0;
    bool markUnRead = false;
    bool audioChat = false;
    QString content;
    qint64 msgid = 0;
    KVChatUserRemindState remindState = KVChatUserRemindStateNone;
    KVMessageStatus msgStatus = KVMessageStatusSuccess;
    bool isMyMsg = false;
    bool isRead = false;
    qint64 lastMsgTime = 0;
    QString guid;

    bool chatlistExisted = false; // transient, for the start-up sync

    // The columns of ChatListTable and its "MUTIPRIMARY" key on (groupId, categoryType).
    static const KVDBBinding<KVChatListItem> &dbBinding();
};
using KVChatListItemPtr = std::shared_ptr<KVChatListItem>;
