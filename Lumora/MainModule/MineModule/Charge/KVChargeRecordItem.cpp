/*
 * Builds shared recharge items from the server's JSON; the array form passes its elements one by
 * one to the single form.
 */
#include "KVChargeRecordItem.h"

#include "KVJsonReading.h"

KVChargeRecordItemPtr KVChargeRecordItem::modelWithJSON(const QJsonObject &json)
{
    auto item = KVChargeRecordItemPtr::create();
    // Numbers are taken as their text, as the mapper does.
    auto text = [&json](const char *key) { return kvjson::toString(json.value(QLatin1String(key))); };
    item->record_id = text("record_id");
    item->amount = text("amount");
    item->pay_type = text("pay_type");
    item->recharge_icon = text("recharge_icon");
    item->create_time = text("create_time");
    item->pay_type_str = text("pay_type_str");
    return item;
}

QList<KVChargeRecordItemPtr> KVChargeRecordItem::modelArrayWithJSON(const QJsonArray &list)
{
    QList<KVChargeRecordItemPtr> items;
    // Elements that are not objects are skipped and the order is kept, so an object, a null and an
    // object give two items.
    for (const QJsonValue &v : list)
        if (v.isObject())
            items.append(modelWithJSON(v.toObject()));
    return items;
}
