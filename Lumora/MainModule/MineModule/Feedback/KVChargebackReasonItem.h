#pragma once

#include <QString>

#include <memory>

// One feedback type: the code sent as "type", its tile title (already localised) and whether
// its tile is chosen.
class KVChargebackReasonItem {
public:
    QString reasonKey;
    QString reasonTitle;
    bool isSelected = false;

    static std::shared_ptr<KVChargebackReasonItem> factoryItemWithKey(const QString &key, const QString &title)
    {
        auto item = std::make_shared<KVChargebackReasonItem>();
        item->reasonKey = key;
        item->reasonTitle = title;
        return item;
    }
};
using KVChargebackReasonItemPtr = std::shared_ptr<KVChargebackReasonItem>;
