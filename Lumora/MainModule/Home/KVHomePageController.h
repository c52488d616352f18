#pragma once

#include "KVCallFlowLinks.h"
#include "KVHomePageBottomView.h"
#include "KVHomePageListItem.h"
#include "PreLoading.h"

#include <platform/ui/Label.h>
#include <platform/ui/TableView.h>
#include <platform/ui/ViewController.h>

#include <QJsonObject>
#include <QPointer>

#include <optional>

// The home tab's root screen: the signed-in user's calls with interpreters, one server page of
// 20 at a time, and the call panel whose button starts a call (KVCallStartHelper). The list
// reloads from page 1 when the view loads, on sign-in and sign-out, after a call and on
// pull-to-refresh; the next page comes through the load-more footer or, earlier, when the end
// of a long list comes near. A tapped record opens its interpreter's page. Made with the links of
// the screens it and the call's flow open, which it hands on.
//
// Every reload from page 1 starts a new generation: a list reply of an older generation
// changes nothing, and no next page is asked for while a page-1 request (or another next
// page) is on its way. List requests are bounded (KVBoundedRequest), so the indicators always
// stop. Main thread; replies, notifications and blocks all arrive there.
class KVHomePageController : public platform::ViewController,
                             public platform::TableViewDataSource,
                             public platform::TableViewDelegate,
                             public KVPreLoading {
    Q_OBJECT
public:
    static constexpr int kRowCount = 20;

    explicit KVHomePageController(KVCallFlowLinks links, QObject *parent = nullptr);
    ~KVHomePageController() override;

    platform::Label *navTitleLabel() const { return m_navTitleLabel; }
    platform::TableView *listTableView() const { return m_listTableView; }
    KVHomePageBottomView *bottomView() const { return m_bottomView; }
    // The rows shown; none until the first successful first-page reply.
    const std::optional<QList<KVHomePageListItemPtr>> &dataList() const { return m_dataList; }
    // The list request's parameters: "rowCount" "20" and "current", the page to ask for next.
    const QJsonObject &mParamers() const { return m_paramers; }

    // Reloads from page 1 when an account is signed in, else empties the list.
    void configDataList();
    void localizedChangedNoti();
    // Sends one list request; isAdd false replaces the rows, true appends them.
    void reqForListDataWithParamer(const QJsonObject &paramer, bool isAdd);
    // Ends the refresh indicators; with more pages, names the next one in "current" and puts
    // up the load-more footer, else takes the footer away.
    void isShowTableViewFooterView(bool hasMore);
    void checkAccessAndBuildCall();
    void reqForCallWithForceCall(bool forceCall);

    // KVPreLoading: asks for the next page early, one at a time.
    void didMatchPreLoadingState() override;

    // Table view.
    qint64 numberOfRowsInSection(platform::TableView *tableView, qint64 section) override;
    platform::TableViewCell *cellForRowAtIndexPath(platform::TableView *tableView,
                                                   const platform::IndexPath &indexPath) override;
    void didSelectRowAtIndexPath(platform::TableView *tableView, const platform::IndexPath &indexPath) override;
    void scrollViewDidScroll(platform::ScrollView *scrollView) override;

    // The refresh controls' actions: the header's reloads page 1, the footer's asks for the
    // page named by "current".
    void headerRefreshAction();
    void footerRefreshAction();
    bool hasLoadMoreFooter() const;
    // A list request (of the present generation) is on its way.
    bool isListRequestInFlight() const { return m_listInFlight; }

protected:
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;

private:
    void createUI();
    // configDataList on the next turn of the main queue.
    void configDataListLater();
    void beginCall();
    void endRefreshing();
    void addLoadMoreFooter();
    void removeLoadMoreFooter();
    void showNoRecordState();

    const KVCallFlowLinks m_links;
    QPointer<platform::Label> m_navTitleLabel;
    QPointer<platform::View> m_titleView;
    QPointer<platform::TableView> m_listTableView;
    QPointer<KVHomePageBottomView> m_bottomView;
    std::optional<QList<KVHomePageListItemPtr>> m_dataList;
    QJsonObject m_paramers;
    // Bumped by every reload from page 1; a reply carries the one it was sent in.
    quint64 m_generation = 0;
    bool m_listInFlight = false;
};
