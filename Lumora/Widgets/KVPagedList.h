#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

namespace platform {
class TableView;
} // namespace platform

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

    // `controller` carries the preloading flag (KVPreLoading) and owns this helper.
    KVPagedList(QObject *controller, const QString &method, int rowCount, Screen screen);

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
    const QString m_method;
    const int m_rowCount;
    Screen m_screen;
    QPointer<platform::TableView> m_table;
    QPointer<QWidget> m_host;
    QJsonObject m_paramers;
    quint64 m_generation = 0;
    bool m_inFlight = false;
};
