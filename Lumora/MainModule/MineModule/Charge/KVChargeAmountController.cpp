#include "KVChargeAmountController.h"

#include "KVLocalizedHelper.h"

KVChargeAmountController::KVChargeAmountController(QObject *parent) : ViewController(parent)
{
    setHidesBottomBarWhenPushed(true);
}

void KVChargeAmountController::viewDidLoad()
{
    setTitle(KVLocalizedHelper::shared().localizedStringForKey(QStringLiteral("充值")));
}
