/*
 * Builds contact groups from JSON and binds their four stored fields to columns; isSelected does
 * not come from the JSON and starts false.
 */
#include "KVContactListBranchItem.h"

#include "KVJsonReading.h"

std::shared_ptr<KVContactListBranchItem> KVContactListBranchItem::modelWithJSON(const QJsonObject &json)
{
    auto item = std::make_shared<KVContactListBranchItem>();
    item->branchId = static_cast<qint32>(kvjson::int64At(json, "sg_id"));
    item->branchName = kvjson::stringAt(json, "gname");
    item->sort = static_cast<qint32>(kvjson::int64At(json, "sort"));
    return item;
}

const KVDBBinding<KVContactListBranchItem> &KVContactListBranchItem::dbBinding()
{
    using T = KVContactListBranchItem;
    // contactList has no column, so whoever loads a branch must fill its contacts separately.
    static const KVDBBinding<T> binding({
        kvdb_column("branchId", &T::branchId, true),
        kvdb_column("branchName", &T::branchName),
        kvdb_column("sort", &T::sort),
        kvdb_column("isSelected", &T::isSelected),
    });
    return binding;
}
