/*
 * Lists calls for the user to pick one and hands the choice back through a callback. The
 * constructor creates the paging and its fixed filter, setListItem adds the interpreter, and
 * viewDidLoad sends the first request, so parameters set later miss that request.
 */
#include "KVFacetimeRecordListController.h"

#include "KVLocalizedHelper.h"

#include <LumoraWire.h>
#include <platform/ui/NavigationController.h>
#include <platform/ui/View.h>

using namespace platform;

KVFacetimeRecordListController::KVFacetimeRecordListController(KVScreenLinks links, QObject *parent)
    : ViewController(parent), m_links(std::move(links))
{
    setHidesBottomBarWhenPushed(true);
    setUpPaging(this, m_links.requests, lumora::wire::method::kGetCallRecordList, kRowCount);
    m_paging->setParamer(QStringLiteral("is_complaint"), QString::fromLatin1(lumora::wire::complaint::kWithoutComplaint));
}

void KVFacetimeRecordListController::setListItem(const KVHomePageListItemPtr &item)
{
    // The check is for a null id, so an id that is empty but not null is still sent.
    m_listItem = item;
    // Left out when there is no interpreter id.
    if (item && !item->interpreterId.isNull())
        m_paging->setParamer(QStringLiteral("interpreter_id"), item->interpreterId);
}

void KVFacetimeRecordListController::viewDidLoad()
{
    if (auto *v = qobject_cast<View *>(view()))
        v->setBackgroundColor(Qt::white);
    setTitle(m_links.strings.localizedStringForKey(QStringLiteral("沟通记录")));
    makePagedTable(view(), view(), {.objectName = QStringLiteral("callRecordPickerTable"), .separatorLeft = 64, .rowHeight = 60});
    m_paging->reloadFirstPage();
}

void KVFacetimeRecordListController::didSelectRowAtIndexPath(TableView *tableView, const IndexPath &indexPath)
{
    tableView->deselectRowAtIndexPath(indexPath, true);
    // The row is checked against the current data before it is used. The callback runs before the
    // pop, and the picker closes even when no callback is set or the row is out of range.
    if (selectCallRecordBlock && indexPath.row >= 0 && indexPath.row < m_dataList.size())
        selectCallRecordBlock(m_dataList.at(indexPath.row));
    if (NavigationController *nav = navigationController())
        nav->popViewControllerAnimated(true);
}
