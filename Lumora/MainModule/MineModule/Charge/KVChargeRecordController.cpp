#include "KVChargeRecordController.h"

#include "KVLocalizedHelper.h"

#include <LumoraWire.h>
#include <platform/ui/View.h>

using namespace platform;

KVChargeRecordController::KVChargeRecordController(QObject *parent) : ViewController(parent)
{
    setHidesBottomBarWhenPushed(true);
    setUpPaging(this, lumora::wire::method::kUserRechargeList, kRowCount);
}

void KVChargeRecordController::viewDidLoad()
{
    if (auto *v = qobject_cast<View *>(view()))
        v->setBackgroundColor(Qt::white);
    setTitle(KVLocalizedString("充值明细"));
    makePagedTable(view(), view(), {.objectName = QStringLiteral("chargeRecordTable"), .separatorLeft = 64, .estimatedRowHeight = 60,
                                    .allowsSelection = false});
    m_paging->reloadFirstPage();
}
