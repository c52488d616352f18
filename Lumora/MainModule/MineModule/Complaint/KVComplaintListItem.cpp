/*
 * Turns the server's JSON into complaint items, one object at a time or as a list. Apart from the
 * status, the fields are kept as text, ready for the row to show.
 */
#include "KVComplaintListItem.h"

#include "KVJsonReading.h"

KVComplaintListItemPtr KVComplaintListItem::modelWithJSON(const QJsonObject &json)
{
    auto item = KVComplaintListItemPtr::create();
    // Numbers are taken as their text, as the mapper does.
    auto text = [&json](const char *key) { return kvjson::toString(json.value(QLatin1String(key))); };
    item->record_id = text("record_id");
    item->user_id = text("user_id");
    item->interpreter_id = text("interpreter_id");
    item->nickname = text("nickname");
    item->profile_photo = text("profile_photo");
    item->create_time = text("create_time");
    item->duration = text("duration");
    item->content = text("content");
    item->u_time = text("u_time");
    // Text or number; anything unreadable or negative is pending.
    const qint64 state = kvjson::toInt64(json.value(QLatin1String("complaint_state")));
    // Without the check, a negative number would wrap to a huge unsigned value: -1 becomes 0 here.
    item->status = state < 0 ? 0 : quint64(state);
    item->user_rate = text("user_rate");
    item->user_rate_money = text("user_rate_money");
    item->deal_note = text("deal_note");
    return item;
}

// Keeps the server's order and skips entries that are not objects, so the result can be shorter
// than the array but holds no null items.
QList<KVComplaintListItemPtr> KVComplaintListItem::modelArrayWithJSON(const QJsonArray &list)
{
    QList<KVComplaintListItemPtr> items;
    for (const QJsonValue &v : list)
        if (v.isObject())
            items.append(modelWithJSON(v.toObject()));
    return items;
}
