#include "KVFacetimeRecordListController.h"

#include "KVLocalizedHelper.h"
#include "KVPagedList.h"
#include "KVTranslaterInfoRecordCell.h"
#include "Theme.h"

#include <LumoraWire.h>
#include <platform/ui/NavigationController.h>
#include <platform/ui/View.h>

using namespace platform;

KVFacetimeRecordListController::KVFacetimeRecordListController(QObject *parent) : ViewController(parent)
{
    setHidesBottomBarWhenPushed(true);
    m_paging = new KVPagedList(this, QString::fromLatin1(lumora::wire::method::kGetCallRecordList), kRowCount,
                               KVPagedList::Screen{
                                   [this](const QJsonArray &page, bool isAdd) {
                                       const auto items = KVTranslaterInfoRecordItem::modelArrayWithJSON(page);
                                       if (isAdd)
                                           m_dataList.append(items);
                                       else
                                           m_dataList = items;
                                   },
                                   [this] { return qint64(m_dataList.size()); },
                                   QStringLiteral("暂无数据"),
                               });
    m_paging->setParamer(QStringLiteral("is_complaint"), QString::fromLatin1(lumora::wire::complaint::kWithoutComplaint));
}

void KVFacetimeRecordListController::setListItem(const KVHomePageListItemPtr &item)
{
    m_listItem = item;
    // Left out when there is no interpreter id.
    if (item && !item->interpreterId.isNull())
        m_paging->setParamer(QStringLiteral("interpreter_id"), item->interpreterId);
}

QJsonObject KVFacetimeRecordListController::mParamers() const { return m_paging->paramers(); }

void KVFacetimeRecordListController::viewDidLoad()
{
    if (auto *v = qobject_cast<View *>(view()))
        v->setBackgroundColor(Qt::white);
    setTitle(KVLocalizedString("沟通记录"));
    createUI();
    m_paging->reloadFirstPage();
}

void KVFacetimeRecordListController::createUI()
{
    m_listTableView = new TableView(TableView::Style::Plain, view());
    m_listTableView->setObjectName(QStringLiteral("callRecordPickerTable"));
    m_listTableView->setBackgroundColor(Qt::white);
    m_listTableView->setSeparatorStyle(TableView::SeparatorStyle::SingleLine);
    m_listTableView->setSeparatorColor(tableViewSeparatorColor());
    m_listTableView->setSeparatorInset(EdgeInsets{0, 64, 0, 0});
    m_listTableView->setRowHeight(60);
    m_listTableView->setTableFooterView(new View);
    m_listTableView->registerClass<KVTranslaterInfoRecordCell>(KVTranslaterInfoRecordCell::kReuseIdentifier);
    m_listTableView->setDataSource(this);
    m_listTableView->setDelegate(this);
    m_paging->attach(m_listTableView, view());
}

void KVFacetimeRecordListController::viewDidLayoutSubviews()
{
    if (!m_listTableView)
        return;
    const double top = safeAreaInsets().top;
    m_listTableView->setFrame(QRectF(0, top, view()->width(), std::max(0.0, view()->height() - top)));
}

void KVFacetimeRecordListController::reqForListDataWithParamer(const QJsonObject &paramer, bool isAdd)
{
    m_paging->reqForListDataWithParamer(paramer, isAdd);
}

void KVFacetimeRecordListController::isShowTableViewFooterView(bool hasMore) { m_paging->isShowTableViewFooterView(hasMore); }

void KVFacetimeRecordListController::refreshData() { m_paging->refreshData(); }

void KVFacetimeRecordListController::didMatchPreLoadingState() { m_paging->didMatchPreLoadingState(); }

void KVFacetimeRecordListController::scrollViewDidScroll(ScrollView *scrollView)
{
    preloadingScrollViewDidScroll(this, scrollView);
}

qint64 KVFacetimeRecordListController::numberOfRowsInSection(TableView *, qint64) { return m_dataList.size(); }

TableViewCell *KVFacetimeRecordListController::cellForRowAtIndexPath(TableView *tableView, const IndexPath &indexPath)
{
    auto *cell = static_cast<KVTranslaterInfoRecordCell *>(
        tableView->dequeueReusableCellWithIdentifier(KVTranslaterInfoRecordCell::kReuseIdentifier, indexPath));
    if (indexPath.row >= 0 && indexPath.row < m_dataList.size())
        cell->configList(m_dataList.at(indexPath.row));
    return cell;
}

void KVFacetimeRecordListController::didSelectRowAtIndexPath(TableView *tableView, const IndexPath &indexPath)
{
    tableView->deselectRowAtIndexPath(indexPath, true);
    if (selectCallRecordBlock && indexPath.row >= 0 && indexPath.row < m_dataList.size())
        selectCallRecordBlock(m_dataList.at(indexPath.row));
    if (NavigationController *nav = navigationController())
        nav->popViewControllerAnimated(true);
}
