/*
 * Connects the recharge list request to the shared paging and shows its rows. The constructor sets
 * the paging up, and viewDidLoad builds the table before it asks for the first page.
 */
#include "KVChargeRecordController.h"

#include "KVLocalizedHelper.h"

#include <LumoraWire.h>
#include <platform/ui/View.h>

using namespace platform;

KVChargeRecordController::KVChargeRecordController(KVScreenLinks links, QObject *parent)
    : ViewController(parent), m_links(std::move(links))
{
    setHidesBottomBarWhenPushed(true);
    setUpPaging(this, m_links.requests, lumora::wire::method::kUserRechargeList, kRowCount);
}

void KVChargeRecordController::viewDidLoad()
{
    if (auto *v = qobject_cast<View *>(view()))
        v->setBackgroundColor(Qt::white);
    setTitle(m_links.strings.localizedStringForKey(QStringLiteral("充值明细")));
    // The separator starts at 64, in line with the titles of KVChargeRecordCell.
    makePagedTable(view(), view(), {.objectName = QStringLiteral("chargeRecordTable"), .separatorLeft = 64, .estimatedRowHeight = 60,
                                    .allowsSelection = false});
    m_paging->reloadFirstPage();
}
