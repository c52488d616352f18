#pragma once

#include "KVHomePageListItem.h"

// One past call with an interpreter on the interpreter page, its record picker and the complaint
// form: the call record of the home tab, read through the same key map (the same seven keys).
class KVTranslaterInfoRecordItem : public KVHomePageListItem {
public:
    static std::shared_ptr<KVTranslaterInfoRecordItem> modelWithJSON(const QJsonObject &json);
    // The records of a reply's "list"; elements that are not objects are skipped.
    static QList<std::shared_ptr<KVTranslaterInfoRecordItem>> modelArrayWithJSON(const QJsonValue &list);
};
using KVTranslaterInfoRecordItemPtr = std::shared_ptr<KVTranslaterInfoRecordItem>;
