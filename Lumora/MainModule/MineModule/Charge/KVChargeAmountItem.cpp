/*
 * Makes an unselected, shared amount tile from its price text.
 */
#include "KVChargeAmountItem.h"

KVChargeAmountItemPtr KVChargeAmountItem::factoryAmount(const QString &price)
{
    auto item = KVChargeAmountItemPtr::create();
    item->price = price;
    return item;
}
