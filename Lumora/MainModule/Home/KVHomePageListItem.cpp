/*
 * Reads call records out of a server reply: modelArrayWithJSON picks the objects from the list and
 * hands each to modelWithJSON, which fills the item by walking one table of member pointers and
 * JSON keys.
 */
#include "KVHomePageListItem.h"

#include "KVJsonReading.h"

#include <QJsonArray>

const KVHomePageListItem::KeyMap &KVHomePageListItem::modelCustomPropertyMapper()
{
    using T = KVHomePageListItem;
    // Built on the first call and shared afterwards. A property without a row here is not filled
    // by modelWithJSON and stays null.
    static const KeyMap map{
        {&T::recordId, QStringLiteral("record_id")},
        {&T::interpreterId, QStringLiteral("interpreter_id")},
        {&T::nickname, QStringLiteral("nickname")},
        {&T::avatarUrl, QStringLiteral("profile_photo")},
        {&T::createTime, QStringLiteral("create_time")},
        {&T::totalCharge, QStringLiteral("total_charge")},
        {&T::duration, QStringLiteral("duration")},
    };
    return map;
}

std::shared_ptr<KVHomePageListItem> KVHomePageListItem::modelWithJSON(const QJsonObject &json)
{
    auto item = std::make_shared<KVHomePageListItem>();
    for (const auto &[property, key] : modelCustomPropertyMapper())
        (*item).*property = kvjson::toString(json.value(key));
    return item;
}

QList<std::shared_ptr<KVHomePageListItem>> KVHomePageListItem::modelArrayWithJSON(const QJsonValue &list)
{
    QList<std::shared_ptr<KVHomePageListItem>> out;
    if (!list.isArray())
        return out;
    const QJsonArray array = list.toArray();
    // An upper bound: skipped elements leave some of the room unused.
    out.reserve(array.size());
    for (const QJsonValue &v : array) {
        if (v.isObject())
            out.append(modelWithJSON(v.toObject()));
    }
    return out;
}
