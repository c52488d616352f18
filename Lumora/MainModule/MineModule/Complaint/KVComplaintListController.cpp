#include "KVComplaintListController.h"

#include "KVComplaintListCell.h"
#include "KVLocalizedHelper.h"
#include "KVPagedList.h"
#include "Theme.h"

#include <LumoraWire.h>
#include <platform/ui/View.h>

using namespace platform;

KVComplaintListController::KVComplaintListController(QObject *parent) : ViewController(parent)
{
    setHidesBottomBarWhenPushed(true);
    m_paging = new KVPagedList(this, QString::fromLatin1(lumora::wire::method::kUserComplaintCallRecordList), kRowCount,
                               KVPagedList::Screen{
                                   [this](const QJsonArray &page, bool isAdd) {
                                       const QList<KVComplaintListItemPtr> items = KVComplaintListItem::modelArrayWithJSON(page);
                                       if (isAdd)
                                           m_dataList.append(items);
                                       else
                                           m_dataList = items;
                                   },
                                   [this] { return qint64(m_dataList.size()); },
                                   QStringLiteral("暂无数据"),
                               });
}

QJsonObject KVComplaintListController::mParamers() const { return m_paging->paramers(); }

void KVComplaintListController::viewDidLoad()
{
    if (auto *v = qobject_cast<View *>(view()))
        v->setBackgroundColor(Qt::white);
    setTitle(KVLocalizedString("投诉明细"));
    createUI();
    m_paging->reloadFirstPage();
}

void KVComplaintListController::createUI()
{
    m_listTableView = new TableView(TableView::Style::Plain, view());
    m_listTableView->setObjectName(QStringLiteral("complaintListTable"));
    m_listTableView->setBackgroundColor(Qt::white);
    m_listTableView->setSeparatorStyle(TableView::SeparatorStyle::SingleLine);
    m_listTableView->setSeparatorColor(tableViewSeparatorColor());
    m_listTableView->setSeparatorInset(EdgeInsets{0, 84, 0, 0});
    m_listTableView->setRowHeight(TableView::AutomaticDimension);
    m_listTableView->setEstimatedRowHeight(158);
    m_listTableView->setTableFooterView(new View);
    m_listTableView->setAllowsSelection(false);
    m_listTableView->registerClass<KVComplaintListCell>(KVComplaintListCell::kReuseIdentifier);
    m_listTableView->setDataSource(this);
    m_listTableView->setDelegate(this);
    m_paging->attach(m_listTableView, view());
}

void KVComplaintListController::viewDidLayoutSubviews()
{
    if (!m_listTableView)
        return;
    const double top = safeAreaInsets().top;
    m_listTableView->setFrame(QRectF(0, top, view()->width(), std::max(0.0, view()->height() - top)));
}

void KVComplaintListController::reqForListDataWithParamer(const QJsonObject &paramer, bool isAdd)
{
    m_paging->reqForListDataWithParamer(paramer, isAdd);
}

void KVComplaintListController::isShowTableViewFooterView(bool hasMore) { m_paging->isShowTableViewFooterView(hasMore); }

void KVComplaintListController::refreshData() { m_paging->refreshData(); }

void KVComplaintListController::didMatchPreLoadingState() { m_paging->didMatchPreLoadingState(); }

void KVComplaintListController::scrollViewDidScroll(ScrollView *scrollView) { preloadingScrollViewDidScroll(this, scrollView); }

qint64 KVComplaintListController::numberOfRowsInSection(TableView *, qint64) { return m_dataList.size(); }

TableViewCell *KVComplaintListController::cellForRowAtIndexPath(TableView *tableView, const IndexPath &indexPath)
{
    auto *cell = static_cast<KVComplaintListCell *>(
        tableView->dequeueReusableCellWithIdentifier(KVComplaintListCell::kReuseIdentifier, indexPath));
    if (indexPath.row >= 0 && indexPath.row < m_dataList.size())
        cell->configList(m_dataList.at(indexPath.row));
    return cell;
}
