#pragma once

#include "KVHomePageListItem.h"
#include "KVTranslaterInfoRecordItem.h"
#include "PreLoading.h"

#include <platform/ui/TableView.h>
#include <platform/ui/ViewController.h>

#include <QJsonObject>
#include <QPointer>

#include <functional>

class KVPagedList;

// "沟通记录": the user's past calls with one interpreter that have no complaint yet, 20 a page,
// over the shared paging (KVPagedList), for the complaint form to pick one. Every page asks with
// "is_complaint" "1" and the interpreter's id. A tap hands the row's call to
// selectCallRecordBlock and pops the picker, also while a page is loading. Set listItem before
// the view loads. Main thread.
class KVFacetimeRecordListController : public platform::ViewController,
                                       public platform::TableViewDataSource,
                                       public platform::TableViewDelegate,
                                       public KVPreLoading {
    Q_OBJECT
public:
    static constexpr int kRowCount = 20;

    explicit KVFacetimeRecordListController(QObject *parent = nullptr);

    KVHomePageListItemPtr listItem() const { return m_listItem; }
    void setListItem(const KVHomePageListItemPtr &item);
    std::function<void(const KVTranslaterInfoRecordItemPtr &)> selectCallRecordBlock;

    platform::TableView *listTableView() const { return m_listTableView; }
    const QList<KVTranslaterInfoRecordItemPtr> &dataList() const { return m_dataList; }
    QJsonObject mParamers() const;
    KVPagedList *paging() const { return m_paging; }

    void reqForListDataWithParamer(const QJsonObject &paramer, bool isAdd);
    void isShowTableViewFooterView(bool hasMore);
    void refreshData();
    QWidget *listView() { return view(); }

    void didMatchPreLoadingState() override;
    qint64 numberOfRowsInSection(platform::TableView *tableView, qint64 section) override;
    platform::TableViewCell *cellForRowAtIndexPath(platform::TableView *tableView,
                                                   const platform::IndexPath &indexPath) override;
    void didSelectRowAtIndexPath(platform::TableView *tableView, const platform::IndexPath &indexPath) override;
    void scrollViewDidScroll(platform::ScrollView *scrollView) override;

protected:
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;

private:
    void createUI();

    KVHomePageListItemPtr m_listItem;
    QPointer<platform::TableView> m_listTableView;
    QList<KVTranslaterInfoRecordItemPtr> m_dataList;
    KVPagedList *m_paging = nullptr;
};
