#include "KVComplaintListController.h"

#include "KVLocalizedHelper.h"

#include <LumoraWire.h>
#include <platform/ui/View.h>

using namespace platform;

KVComplaintListController::KVComplaintListController(QObject *parent) : ViewController(parent)
{
    setHidesBottomBarWhenPushed(true);
    setUpPaging(this, lumora::wire::method::kUserComplaintCallRecordList, kRowCount);
}

void KVComplaintListController::viewDidLoad()
{
    if (auto *v = qobject_cast<View *>(view()))
        v->setBackgroundColor(Qt::white);
    setTitle(KVLocalizedString("投诉明细"));
    makePagedTable(view(), view(), {.objectName = QStringLiteral("complaintListTable"), .separatorLeft = 84, .estimatedRowHeight = 158,
                                    .allowsSelection = false});
    m_paging->reloadFirstPage();
}
