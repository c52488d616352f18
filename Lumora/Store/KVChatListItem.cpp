#include "KVChatListItem.h"

const KVDBBinding<KVChatListItem> &KVChatListItem::dbBinding()
{
    using T = KVChatListItem;
    static const KVDBBinding<T> binding(
        {
            kvdb_column("contactId", &T::contactId),
            kvdb_column("groupId", &T::groupId),
            kvdb_column("categoryType", &T::categoryType),
            kvdb_column("nickname", &T::nickname),
            kvdb_column("community", &T::community),
            kvdb_column("avatarUrl", &T::avatarUrl),
            kvdb_column("sort", &T::sort),
            kvdb_column("unReadCount", &T::unReadCount),
            kvdb_column("markUnRead", &T::markUnRead),
            kvdb_column("audioChat", &T::audioChat),
            kvdb_column("content", &T::content),
            kvdb_column("msgid", &T::msgid),
            kvdb_column("remindState", &T::remindState),
            kvdb_column("msgStatus", &T::msgStatus),
            kvdb_column("isMyMsg", &T::isMyMsg),
            kvdb_column("isRead", &T::isRead),
            kvdb_column("lastMsgTime", &T::lastMsgTime),
            kvdb_column("guid", &T::guid),
        },
        QStringLiteral("MUTIPRIMARY"), {QStringLiteral("groupId"), QStringLiteral("categoryType")},
        // The list order with the key: the list's reload reads every key from this index alone,
        // without a sort (about three times faster on 10,000 rows than the table and a sort).
        {{QStringLiteral("_listOrderIndex"),
          {QStringLiteral("sort"), QStringLiteral("lastMsgTime"), QStringLiteral("contactId"), QStringLiteral("groupId"),
           QStringLiteral("categoryType")}}});
    return binding;
}
