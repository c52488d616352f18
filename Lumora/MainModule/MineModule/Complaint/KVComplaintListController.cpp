/*
 * Sets up the shared paging for the complaint list request in the constructor, then builds the
 * table and asks for the first page once the view has loaded.
 */
#include "KVComplaintListController.h"

#include "KVLocalizedHelper.h"

#include <LumoraWire.h>
#include <platform/ui/View.h>

using namespace platform;

KVComplaintListController::KVComplaintListController(KVScreenLinks links, QObject *parent)
    : ViewController(parent), m_links(std::move(links))
{
    setHidesBottomBarWhenPushed(true);
    setUpPaging(this, m_links.requests, lumora::wire::method::kUserComplaintCallRecordList, kRowCount);
}

void KVComplaintListController::viewDidLoad()
{
    if (auto *v = qobject_cast<View *>(view()))
        v->setBackgroundColor(Qt::white);
    setTitle(m_links.strings.localizedStringForKey(QStringLiteral("投诉明细")));
    // separatorLeft matches the cell's text column, kComplaintTextLeft, so keep the two equal.
    makePagedTable(view(), view(), {.objectName = QStringLiteral("complaintListTable"), .separatorLeft = 84, .estimatedRowHeight = 158,
                                    .allowsSelection = false});
    m_paging->reloadFirstPage();
}
