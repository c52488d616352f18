#pragma once

#include "KVChargeRecordCell.h"
#include "KVChargeRecordItem.h"
#include "KVPagedList.h"
#include "KVScreenLinks.h"

#include <platform/ui/TableView.h>
#include <platform/ui/ViewController.h>

// "充值明细": the user's recharges as the server orders them, 20 a page, read-only, over the
// shared paging (KVPagedList: refresh header, load-more footer, early load, empty states 1
// "暂无数据" and 4 with the server's message, stale replies dropped, bounded waits). Asks its
// pages of the request channel of the screen links it is made with. Main thread.
class KVChargeRecordController : public platform::ViewController,
                                 public KVPagedListScreen<KVChargeRecordItem, KVChargeRecordCell> {
    Q_OBJECT
public:
    static constexpr int kRowCount = 20;

    explicit KVChargeRecordController(KVScreenLinks links, QObject *parent = nullptr);

    QWidget *listView() { return view(); }

protected:
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override { layoutPagedTableBelowTop(); }

private:
    const KVScreenLinks m_links;
};
