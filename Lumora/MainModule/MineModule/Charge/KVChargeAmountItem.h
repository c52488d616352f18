#pragma once

#include <QSharedPointer>
#include <QString>

// One amount tile of the recharge screen.
class KVChargeAmountItem {
public:
    static QSharedPointer<KVChargeAmountItem> factoryAmount(const QString &price);

    QString price;         // yuan as text ("100")
    bool selected = false;
};
using KVChargeAmountItemPtr = QSharedPointer<KVChargeAmountItem>;
