#pragma once

#include "KVComplaintListCell.h"
#include "KVComplaintListItem.h"
#include "KVPagedList.h"

#include <platform/ui/TableView.h>
#include <platform/ui/ViewController.h>

// "投诉明细": the user's complaints as the server orders them, 20 a page, read-only, over the
// shared paging (KVPagedList: refresh header, load-more footer, early load, empty states 1
// "暂无数据" and 4 with the server's message, stale replies dropped, bounded waits). Needs nothing
// from its opener; not reloaded when it comes back on screen. Main thread.
class KVComplaintListController : public platform::ViewController,
                                  public KVPagedListScreen<KVComplaintListItem, KVComplaintListCell> {
    Q_OBJECT
public:
    static constexpr int kRowCount = 20;

    explicit KVComplaintListController(QObject *parent = nullptr);

    QWidget *listView() { return view(); }

protected:
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override { layoutPagedTableBelowTop(); }
};
