#pragma once

#include "KVComplaintListItem.h"
#include "PreLoading.h"

#include <platform/ui/TableView.h>
#include <platform/ui/ViewController.h>

#include <QJsonObject>
#include <QPointer>

class KVPagedList;

// "投诉明细": the user's complaints as the server orders them, 20 a page, read-only, over the
// shared paging (KVPagedList: refresh header, load-more footer, early load, empty states 1
// "暂无数据" and 4 with the server's message, stale replies dropped, bounded waits). Needs nothing
// from its opener; not reloaded when it comes back on screen. Main thread.
class KVComplaintListController : public platform::ViewController,
                                  public platform::TableViewDataSource,
                                  public platform::TableViewDelegate,
                                  public KVPreLoading {
    Q_OBJECT
public:
    static constexpr int kRowCount = 20;

    explicit KVComplaintListController(QObject *parent = nullptr);

    platform::TableView *listTableView() const { return m_listTableView; }
    const QList<KVComplaintListItemPtr> &dataList() const { return m_dataList; }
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
    void scrollViewDidScroll(platform::ScrollView *scrollView) override;

protected:
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;

private:
    void createUI();

    QPointer<platform::TableView> m_listTableView;
    QList<KVComplaintListItemPtr> m_dataList;
    KVPagedList *m_paging = nullptr;
};
