#pragma once

#include "KVBigTitleNavigationView.h"
#include "KVChatLinks.h"
#include "KVChatListSnapshot.h"
#include "KVNoNetworkTipView.h"

#include <platform/Cancelable.h>
#include <platform/ui/TableView.h>
#include <platform/ui/ViewController.h>

#include <QPointer>

#include <memory>

class KVChatListCell;
class QNBubbleButton;

// The conversation list: the customer-service conversation and the notice groups, pinned rows
// first, then newest first, each with its unread state. Rows open the chat screen (through the
// chat opener) or the notice list; a right-to-left swipe offers delete, pin or unpin, and a quick
// action (a one-tap "好的" reply on an unread conversation, else mark unread); the header marks
// every row read; dragging a row's bubble away marks that conversation read; a strip says when
// the network is gone.
//
// The list never writes rows of its own accord: it reloads from the store when the message
// pipeline or the chat screen announces a change, at most once per 0.2 s burst, and never under a
// scrolling finger or a dragged bubble (the reload is owed and paid 0.2 s after scrolling stops).
// A reload reads every row's key but builds records and cells only for the rows on screen
// (KVChatListSnapshot). Reached only through the route "KVChatListController", made with the
// message screens' links (handed on to the notice list it opens). Main thread; notifications from
// other threads hop to it.
class KVChatListController : public platform::ViewController,
                             public platform::TableViewDataSource,
                             public platform::TableViewDelegate {
    Q_OBJECT
public:
    static constexpr double kRowHeight = 72;
    static constexpr double kCoalesceDelay = 0.2;
    static constexpr double kScrollEndDelay = 0.1;

    explicit KVChatListController(const KVChatLinks &links, QObject *parent = nullptr);
    ~KVChatListController() override;

    // Screen state.
    KVChatListSnapshot &dataList() { return m_dataList; }
    platform::TableView *listTableView() const { return m_listTableView.data(); }
    KVBigTitleNavigationView *titleNavView() const { return m_titleNavView; }
    KVNoNetworkTipView *tipView() const { return m_tipView; }
    bool isDragging() const { return m_isDragging; }
    bool isTableScrolling() const { return m_isTableScrolling; }
    bool delayTableUpdateAfterScrolling() const { return m_delayTableUpdateAfterScrolling; }
    bool delayConnectUpdateAfterScrolling() const { return m_delayConnectUpdateAfterScrolling; }
    // A coalesced reload is scheduled (this screen's own flag).
    bool isReloadPending() const { return m_reloadPending; }
    // Reloads done so far (each reads the store and reloads the table).
    int reloadCount() const { return m_reloadCount; }

    // Reloads the rows from the store and the table now.
    void initData();
    // Asks for a coalesced reload, 0.2 s after the first ask of a burst. Any thread.
    void delayUpdateTable();
    void delayInitDataMatched();
    // Reloads now, or owes the reload while the table scrolls or a bubble is dragged.
    void initDataSourceWithChechEnable();
    void didEndScrollUpdateIfNeeded();
    void networkChanged();
    void displayNoNetworkHeader();
    void hideNoNetworkHeader();
    // The quick action of a row: a one-tap "好的" reply when the row is unread, else mark unread.
    void replayChatUser(const platform::IndexPath &indexPath);
    // A row's bubble burst: the conversation is marked read and acknowledged; no reload.
    void reloadRedPointWithTableView(platform::TableView *tableView, KVChatListCell *cell,
                                     const platform::IndexPath &indexPath);
    // The header's clear button: every count to 0 (marks stay).
    void markAllRead();
    void updateSyncStatusView(qint64 parserState);

    // Table data source and delegate.
    qint64 numberOfRowsInSection(platform::TableView *tableView, qint64 section) override;
    platform::TableViewCell *cellForRowAtIndexPath(platform::TableView *tableView,
                                                   const platform::IndexPath &indexPath) override;
    double heightForRowAtIndexPath(platform::TableView *tableView, const platform::IndexPath &indexPath) override;
    void didSelectRowAtIndexPath(platform::TableView *tableView, const platform::IndexPath &indexPath) override;
    QList<platform::TableViewSwipeAction> trailingSwipeActionsForRowAtIndexPath(
        platform::TableView *tableView, const platform::IndexPath &indexPath) override;
    void scrollViewDidScroll(platform::ScrollView *scrollView) override;
    void scrollViewDidEndScrollingAnimation(platform::ScrollView *scrollView) override;

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidLayoutSubviews() override;

private:
    void createUI();
    void observeNotifications();
    void scrollingStopped();
    void configBubble(KVChatListCell *cell, const platform::IndexPath &indexPath);
    // The rows on screen at the table's present offset, first and count.
    std::pair<qint64, qint64> rowsOnScreen() const;
    KVChatListItemPtr itemAt(const platform::IndexPath &indexPath);
    // Runs a task on the main queue after a delay, unless this screen is gone by then.
    platform::Cancelable afterDelay(double seconds, void (KVChatListController::*task)());
    static double statusBarHeight();
    void post(const QString &name);

    const KVChatLinks m_links;
    KVChatListSnapshot m_dataList;
    QPointer<platform::TableView> m_listTableView;
    QPointer<KVBigTitleNavigationView> m_titleNavView;
    QPointer<KVNoNetworkTipView> m_tipView;
    bool m_isDragging = false;
    bool m_isTableScrolling = false;
    bool m_delayTableUpdateAfterScrolling = false;
    bool m_delayConnectUpdateAfterScrolling = false;
    bool m_reloadPending = false;
    int m_reloadCount = 0;
    platform::Cancelable m_reloadTask;
    platform::Cancelable m_scrollEndTask;
    platform::Cancelable m_scrollUpdateTask;
    // Alive while the screen is: work hopping from another thread checks it on the main thread.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};
