#include "KVChargeRecordController.h"

#include "KVChargeRecordCell.h"
#include "KVLocalizedHelper.h"
#include "KVPagedList.h"
#include "Theme.h"

#include <LumoraWire.h>
#include <platform/ui/View.h>

using namespace platform;

KVChargeRecordController::KVChargeRecordController(QObject *parent) : ViewController(parent)
{
    setHidesBottomBarWhenPushed(true);
    m_paging = new KVPagedList(this, QString::fromLatin1(lumora::wire::method::kUserRechargeList), kRowCount,
                               KVPagedList::Screen{
                                   [this](const QJsonArray &page, bool isAdd) {
                                       const QList<KVChargeRecordItemPtr> items = KVChargeRecordItem::modelArrayWithJSON(page);
                                       if (isAdd)
                                           m_dataList.append(items);
                                       else
                                           m_dataList = items;
                                   },
                                   [this] { return qint64(m_dataList.size()); },
                                   QStringLiteral("暂无数据"),
                               });
}

QJsonObject KVChargeRecordController::mParamers() const { return m_paging->paramers(); }

void KVChargeRecordController::viewDidLoad()
{
    if (auto *v = qobject_cast<View *>(view()))
        v->setBackgroundColor(Qt::white);
    setTitle(KVLocalizedString("充值明细"));
    createUI();
    m_paging->reloadFirstPage();
}

void KVChargeRecordController::createUI()
{
    m_listTableView = new TableView(TableView::Style::Plain, view());
    m_listTableView->setObjectName(QStringLiteral("chargeRecordTable"));
    m_listTableView->setBackgroundColor(Qt::white);
    m_listTableView->setSeparatorStyle(TableView::SeparatorStyle::SingleLine);
    m_listTableView->setSeparatorColor(tableViewSeparatorColor());
    m_listTableView->setSeparatorInset(EdgeInsets{0, 64, 0, 0});
    m_listTableView->setRowHeight(TableView::AutomaticDimension);
    m_listTableView->setEstimatedRowHeight(60);
    m_listTableView->setTableFooterView(new View);
    m_listTableView->setAllowsSelection(false);
    m_listTableView->registerClass<KVChargeRecordCell>(KVChargeRecordCell::kReuseIdentifier);
    m_listTableView->setDataSource(this);
    m_listTableView->setDelegate(this);
    m_paging->attach(m_listTableView, view());
}

void KVChargeRecordController::viewDidLayoutSubviews()
{
    if (!m_listTableView)
        return;
    const double top = safeAreaInsets().top;
    m_listTableView->setFrame(QRectF(0, top, view()->width(), std::max(0.0, view()->height() - top)));
}

void KVChargeRecordController::reqForListDataWithParamer(const QJsonObject &paramer, bool isAdd)
{
    m_paging->reqForListDataWithParamer(paramer, isAdd);
}

void KVChargeRecordController::isShowTableViewFooterView(bool hasMore) { m_paging->isShowTableViewFooterView(hasMore); }

void KVChargeRecordController::refreshData() { m_paging->refreshData(); }

void KVChargeRecordController::didMatchPreLoadingState() { m_paging->didMatchPreLoadingState(); }

void KVChargeRecordController::scrollViewDidScroll(ScrollView *scrollView) { preloadingScrollViewDidScroll(this, scrollView); }

qint64 KVChargeRecordController::numberOfRowsInSection(TableView *, qint64) { return m_dataList.size(); }

TableViewCell *KVChargeRecordController::cellForRowAtIndexPath(TableView *tableView, const IndexPath &indexPath)
{
    auto *cell = static_cast<KVChargeRecordCell *>(
        tableView->dequeueReusableCellWithIdentifier(KVChargeRecordCell::kReuseIdentifier, indexPath));
    if (indexPath.row >= 0 && indexPath.row < m_dataList.size())
        cell->configList(m_dataList.at(indexPath.row));
    return cell;
}
