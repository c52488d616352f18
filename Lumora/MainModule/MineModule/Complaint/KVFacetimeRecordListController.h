#pragma once

#include "KVHomePageListItem.h"
#include "KVPagedList.h"
#include "KVScreenLinks.h"
#include "KVTranslaterInfoRecordCell.h"
#include "KVTranslaterInfoRecordItem.h"

#include <platform/ui/TableView.h>
#include <platform/ui/ViewController.h>

#include <functional>

// "沟通记录": the user's past calls with one interpreter that have no complaint yet, 20 a page,
// over the shared paging (KVPagedList), for the complaint form to pick one. Every page asks with
// "is_complaint" "1" and the interpreter's id. A tap hands the row's call to
// selectCallRecordBlock and pops the picker, also while a page is loading. Set listItem before
// the view loads. Main thread.
class KVFacetimeRecordListController : public platform::ViewController,
                                       public KVPagedListScreen<KVTranslaterInfoRecordItem, KVTranslaterInfoRecordCell> {
    Q_OBJECT
public:
    static constexpr int kRowCount = 20;

    explicit KVFacetimeRecordListController(KVScreenLinks links, QObject *parent = nullptr);

    KVHomePageListItemPtr listItem() const { return m_listItem; }
    void setListItem(const KVHomePageListItemPtr &item);
    std::function<void(const KVTranslaterInfoRecordItemPtr &)> selectCallRecordBlock;

    QWidget *listView() { return view(); }

    void didSelectRowAtIndexPath(platform::TableView *tableView, const platform::IndexPath &indexPath) override;

protected:
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override { layoutPagedTableBelowTop(); }

private:
    const KVScreenLinks m_links;
    KVHomePageListItemPtr m_listItem;
};
