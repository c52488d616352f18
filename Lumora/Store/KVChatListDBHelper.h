#pragma once

#include "KVChatListItem.h"
#include "KVContactItem.h"
#include "KVMessageItem.h"
#include "KVNoticeMessageItem.h"

#include <QList>
#include <QString>

#include <optional>

using KVChatListItemList = QList<KVChatListItemPtr>;

// Names one row of ChatListTable (its primary key).
struct KVChatListKey {
    qint64 groupId = 0;
    KVChatListCategoryType categoryType = KVChatListCategoryTypeConversation;
    bool operator==(const KVChatListKey &) const = default;
};

// One read of the conversation list: the keys of every row in list order (so their number is
// the row count) and the records of one stretch of that order.
struct KVChatListWindow {
    QList<KVChatListKey> keys;
    qint64 first = 0;          // index in keys of the first record
    KVChatListItemList records; // the rows keys[first], keys[first + 1] ...; null for a row gone
};

// Reads and writes of ChatListTable, the rows of the conversation list. Each upsert reads
// and writes its row inside one transaction, so upserts of one row from the main thread and
// the parser's queue never lose an unread increment.
class KVChatListDBHelper {
public:
    // Insert-or-replace of the whole row; refuses a row whose groupId and categoryType are 0.
    static bool insertOrUpdateChatListItem(const KVChatListItemPtr &item);
    // Upserts answer whether the row is stored; each is one transaction, rolled back when a
    // statement of it fails (the reason is in the log). Called inside a transaction of the
    // caller, they are part of it: a failed statement then fails the caller's transaction.
    // A message the user is sending becomes the row's last message; unread goes to 0.
    static bool insertOrUpdateChatList(const KVContactItemPtr &contact, const KVMessageItemPtr &message);
    // A received message; insertType is a KVUnreadInsertType.
    static bool receivedMessageWithInsertOrUpdateChatlist(const KVMessageItemPtr &message, qint64 insertType,
                                                          qint32 totalNum);
    static bool receivedNoticeWithInsertOrUpdateChatlist(const KVNoticeMessageItemPtr &notice, qint64 insertType,
                                                         qint32 totalNum);
    // The chat screen is left: draft state, voice-input flag and last message (true without
    // a row to keep, when there is no text).
    static bool exitChatCtlWithInsertOrUpdateChatlistRemindState(KVChatUserRemindState remindState, bool audioChat,
                                                                 const KVContactItemPtr &contact,
                                                                 const KVMessageItemPtr &message);

    static bool updateChatListInfo(const KVChatListItemPtr &item);
    static bool updateChatlistMessageStatus(KVMessageStatus status, qint64 msgid, qint64 msgTime, const QString &guid);
    static bool updateChatlistUnReadCountZeroWithContactId(qint32 contactId, KVChatListCategoryType listCategory);
    static bool updateAllChatlistUnReadCountZero();
    static bool updateChatlistSort(bool sort, const KVChatListItemPtr &contact);
    static bool updateChatlistMarkUnRead(bool markUnRead, const KVChatListItemPtr &contact);
    static bool updateChatlistNicknameWithContactId(qint32 contactId, const QString &nickName);
    static bool updateChatlistReadStatusWithChatId(qint32 chatId, const QList<qint64> &msgids);

    // Bulk writes: one transaction each (or part of the caller's), rolled back at the first
    // failing element (an element that is none fails the list).
    static bool insertChatListItems(const KVChatListItemList &items);
    static bool updateChatListItems(const KVChatListItemList &items);
    static bool updateChatlistUnReadCountWithChatlist(const KVChatListItemList &items);
    // Sets avatarUrl and nickname of the conversation rows of the elements' groupIds; the
    // elements are anything with groupId, nickname and avatarUrl.
    template <class Info>
    static bool updateChatlistInfos(const QList<std::shared_ptr<Info>> &infos);
    static bool deleteChatListItems(const KVChatListItemList &items);

    // Deletes the conversation row and the notice row that share the row's groupId.
    static bool deleteChatListWithContact(const KVChatListItemPtr &item);
    static KVChatListItemPtr selectChatListItemWithContactId(qint64 contactId);
    static KVChatListItemPtr selectNoticeItemWithType(qint32 type);
    // Pinned first, then newest last message, then larger contactId.
    static std::optional<KVChatListItemList> selectChatList();
    // The keys of every row in the order of selectChatList (ties broken by groupId and
    // categoryType, descending) and the records of rows [first, first + count) of that order,
    // all in one read transaction. None when no database is open or a read fails.
    static std::optional<KVChatListWindow> selectChatListWindow(qint64 first, qint64 count);
    // The records of the keys, in the keys' order; null for a key whose row is gone.
    static std::optional<KVChatListItemList> selectChatListItemsWithKeys(const QList<KVChatListKey> &keys);
    // The badge total: a row adds its unread count, a notice row with unread adds 1, and a
    // row marked unread without unread adds 1.
    static qint32 selectUnReadMessageCount();
    static qint32 selectUnReadMessageCountWithContactId(qint32 contactId);

private:
    struct InfoRow {
        qint64 groupId;
        QString nickname;
        QString avatarUrl;
    };
    static bool updateInfos(const QList<InfoRow> &infos);
};

template <class Info>
bool KVChatListDBHelper::updateChatlistInfos(const QList<std::shared_ptr<Info>> &infos)
{
    QList<InfoRow> plain;
    for (const auto &i : infos) {
        if (!i)
            return false;
        if constexpr (requires { i->nickname(); })
            plain.append({i->groupId, i->nickname(), i->avatarUrl});
        else
            plain.append({i->groupId, i->nickname, i->avatarUrl});
    }
    return updateInfos(plain);
}
