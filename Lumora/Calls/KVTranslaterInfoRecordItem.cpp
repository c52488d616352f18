/*
 * Reads call records from a server reply: the array reader hands each object in the list to the
 * single-record reader and gives an empty list when the value is not an array.
 */
#include "KVTranslaterInfoRecordItem.h"

#include "KVJsonReading.h"

#include <QJsonArray>

KVTranslaterInfoRecordItemPtr KVTranslaterInfoRecordItem::modelWithJSON(const QJsonObject &json)
{
    auto item = std::make_shared<KVTranslaterInfoRecordItem>();
    // The mapped fields belong to the base class, hence the cast before they are assigned.
    for (const auto &[property, key] : modelCustomPropertyMapper())
        static_cast<KVHomePageListItem &>(*item).*property = kvjson::toString(json.value(key));
    return item;
}

QList<KVTranslaterInfoRecordItemPtr> KVTranslaterInfoRecordItem::modelArrayWithJSON(const QJsonValue &list)
{
    QList<KVTranslaterInfoRecordItemPtr> out;
    if (!list.isArray())
        return out;
    for (const QJsonValue &v : list.toArray()) {
        if (v.isObject())
            out.append(modelWithJSON(v.toObject()));
    }
    return out;
}
