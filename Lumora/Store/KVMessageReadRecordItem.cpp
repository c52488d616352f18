/*
 * Builds receipt records from JSON and ties their fields to the columns of their table.
 */
#include "KVMessageReadRecordItem.h"

#include "KVJsonReading.h"

std::shared_ptr<KVMessageReadRecordItem> KVMessageReadRecordItem::modelWithJSON(const QJsonObject &json)
{
    // The JSON sets neither recordType nor isSuccess, so the record starts as an unsuccessful
    // arrival acknowledgement until the caller changes it.
    auto item = std::make_shared<KVMessageReadRecordItem>();
    item->messageCode = static_cast<KVOnlineMessageCode>(kvjson::int64At(json, "code"));
    item->contactId = static_cast<qint32>(kvjson::int64At(json, "srcid"));
    item->messageId = kvjson::int64At(json, "max_msgid");
    return item;
}

const KVDBBinding<KVMessageReadRecordItem> &KVMessageReadRecordItem::dbBinding()
{
    using T = KVMessageReadRecordItem;
    // Built once, on the first call, and shared by all later ones.
    static const KVDBBinding<T> binding({
        kvdb_column("contactId", &T::contactId),
        kvdb_column("messageCode", &T::messageCode),
        kvdb_column("recordType", &T::recordType),
        kvdb_column("messageId", &T::messageId),
        kvdb_column("isSuccess", &T::isSuccess),
    });
    return binding;
}
