#include "KVChargeRecordController.h"

#include "KVLocalizedHelper.h"

KVChargeRecordController::KVChargeRecordController(QObject *parent) : ViewController(parent)
{
    setHidesBottomBarWhenPushed(true);
}

void KVChargeRecordController::viewDidLoad()
{
    setTitle(KVLocalizedHelper::shared().localizedStringForKey(QStringLiteral("充值明细")));
}
