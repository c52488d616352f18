#pragma once

#include "PreLoading.h"
#include "Theme.h"

#include <platform/ui/TableView.h>
#include <platform/ui/ViewController.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <algorithm>

class KVUdpNetwork;
#include <functional>
#include <utility>

// The paging of a server list shown in a table, for the list screens that share it (recharge
// records, complaints): request parameters {"rowCount", "current"} with "current" naming the
// page to ask for next, a pull-to-refresh header (page 1 again), a load-more footer while pages
// remain (a page of rowCount or more), the early load of the preloading flag (one at a time), the
// empty states (type 1 with the empty title when a reply leaves no rows; type 4 with the reply's
// message, whose button loads page 1 again, when page 1 fails) over a host view, and requests
// bounded in time (KVBoundedRequest), so the indicators always stop.
//
// Every load from page 1 starts a new generation: a reply of an older one changes nothing; no
// next page is asked for while a page-1 request or another next page is on its way. The screen
// keeps its rows: `applyPage` gets each accepted page (isAdd false: replace, true: append) and
// `rowCount` says how many rows it shows. Main thread; the owner's life bounds every callback.
class KVPagedList : public QObject {
    Q_OBJECT
public:
    struct Screen {
        std::function<void(const QJsonArray &page, bool isAdd)> applyPage;
        std::function<qint64()> rowCount;
        QString emptyTitle; // shown unchanged
    };

    // `controller` carries the preloading flag (KVPreLoading) and owns this helper; pages are asked
    // of `requests` (the screen's links' request channel).
    KVPagedList(QObject *controller, KVUdpNetwork &requests, const QString &method, int rowCount, Screen screen);

    // The table whose header and footer it drives, and the view the empty states cover.
    void attach(platform::TableView *table, QWidget *emptyStateHost);

    const QJsonObject &paramers() const { return m_paramers; }
    // A parameter sent with every page besides "rowCount" and "current" (a list of one
    // interpreter's calls, for instance).
    void setParamer(const QString &key, const QString &value) { m_paramers.insert(key, value); }
    // Sends one list request; isAdd false replaces the rows (a new generation), true appends.
    void reqForListDataWithParamer(const QJsonObject &paramer, bool isAdd);
    // Page 1 again with isAdd false.
    void reloadFirstPage();
    // Takes the empty state away and loads page 1.
    void refreshData();
    // Ends refreshing; with more pages "current" goes one up and the footer is put up, else it
    // is taken away.
    void isShowTableViewFooterView(bool hasMore);
    // The preloading hook's body: one early load at a time, only while a footer is up.
    void didMatchPreLoadingState();

    bool hasLoadMoreFooter() const;
    bool isRequestInFlight() const { return m_inFlight; }

private:
    void endRefreshing();
    void footerAction();

    QPointer<QObject> m_controller;
    KVUdpNetwork &m_requests;
    const QString m_method;
    const int m_rowCount;
    Screen m_screen;
    QPointer<platform::TableView> m_table;
    QPointer<QWidget> m_host;
    QJsonObject m_paramers;
    quint64 m_generation = 0;
    bool m_inFlight = false;
};

// What a list screen over KVPagedList is besides its own look: the rows (Item::modelArrayWithJSON
// of each page, kept or appended), the table's data source (one Cell class, filled with
// configList) and delegate, the early load from scrolling, and the paging's calls under the
// screen's own names. The screen is a ViewController deriving from this too; it calls setUpPaging
// in its constructor and makePagedTable when it builds its views. Main thread.
template <typename Item, typename Cell>
class KVPagedListScreen : public platform::TableViewDataSource, public platform::TableViewDelegate, public KVPreLoading {
public:
    using ItemList = decltype(Item::modelArrayWithJSON(std::declval<QJsonArray>()));

    platform::TableView *listTableView() const { return m_listTableView; }
    const ItemList &dataList() const { return m_dataList; }
    QJsonObject mParamers() const { return m_paging->paramers(); }
    KVPagedList *paging() const { return m_paging; }

    void reqForListDataWithParamer(const QJsonObject &paramer, bool isAdd) { m_paging->reqForListDataWithParamer(paramer, isAdd); }
    void isShowTableViewFooterView(bool hasMore) { m_paging->isShowTableViewFooterView(hasMore); }
    void refreshData() { m_paging->refreshData(); }

    void didMatchPreLoadingState() override { m_paging->didMatchPreLoadingState(); }
    void scrollViewDidScroll(platform::ScrollView *scrollView) override { preloadingScrollViewDidScroll(m_screen, scrollView); }
    qint64 numberOfRowsInSection(platform::TableView *, qint64) override { return m_dataList.size(); }
    platform::TableViewCell *cellForRowAtIndexPath(platform::TableView *tableView, const platform::IndexPath &indexPath) override
    {
        auto *cell = static_cast<Cell *>(tableView->dequeueReusableCellWithIdentifier(Cell::kReuseIdentifier, indexPath));
        if (indexPath.row >= 0 && indexPath.row < m_dataList.size())
            cell->configList(m_dataList.at(indexPath.row));
        return cell;
    }

protected:
    // The table's look where the screens differ.
    struct TableLook {
        QString objectName;
        double separatorLeft = 0;
        double rowHeight = platform::TableView::AutomaticDimension;
        double estimatedRowHeight = platform::TableView::AutomaticDimension; // kept unless positive
        bool allowsSelection = true;
    };

    // `screen` is the screen itself (it carries the preloading flag and owns the paging);
    // `requests` the request channel of its links.
    void setUpPaging(platform::ViewController *screen, KVUdpNetwork &requests, const char *method, int rowCount)
    {
        m_screen = screen;
        m_paging = new KVPagedList(screen, requests, QString::fromLatin1(method), rowCount,
                                   KVPagedList::Screen{
                                       [this](const QJsonArray &page, bool isAdd) {
                                           const ItemList items = Item::modelArrayWithJSON(page);
                                           if (isAdd)
                                               m_dataList.append(items);
                                           else
                                               m_dataList = items;
                                       },
                                       [this] { return qint64(m_dataList.size()); },
                                       QStringLiteral("暂无数据"),
                                   });
    }

    // A white plain table in `parent` with single-line separators, this screen as its data
    // source and delegate, and the paging's header, footer and empty states (over
    // `emptyStateHost`, or the table itself when null).
    platform::TableView *makePagedTable(QWidget *parent, QWidget *emptyStateHost, const TableLook &look)
    {
        using platform::TableView;
        m_listTableView = new TableView(TableView::Style::Plain, parent);
        m_listTableView->setObjectName(look.objectName);
        m_listTableView->setBackgroundColor(Qt::white);
        m_listTableView->setSeparatorStyle(TableView::SeparatorStyle::SingleLine);
        m_listTableView->setSeparatorColor(tableViewSeparatorColor());
        m_listTableView->setSeparatorInset(platform::EdgeInsets{0, look.separatorLeft, 0, 0});
        m_listTableView->setRowHeight(look.rowHeight);
        if (look.estimatedRowHeight > 0)
            m_listTableView->setEstimatedRowHeight(look.estimatedRowHeight);
        m_listTableView->setTableFooterView(new platform::View);
        if (!look.allowsSelection)
            m_listTableView->setAllowsSelection(false);
        m_listTableView->template registerClass<Cell>(Cell::kReuseIdentifier);
        m_listTableView->setDataSource(this);
        m_listTableView->setDelegate(this);
        m_paging->attach(m_listTableView, emptyStateHost ? emptyStateHost : m_listTableView.data());
        return m_listTableView;
    }

    // The table over the whole view below the top safe area (the navigation bar).
    void layoutPagedTableBelowTop()
    {
        if (!m_listTableView || !m_screen)
            return;
        QWidget *view = m_screen->view();
        const double top = m_screen->safeAreaInsets().top;
        m_listTableView->setFrame(QRectF(0, top, view->width(), std::max(0.0, view->height() - top)));
    }

    QPointer<platform::TableView> m_listTableView;
    ItemList m_dataList;
    KVPagedList *m_paging = nullptr;

private:
    platform::ViewController *m_screen = nullptr;
};
