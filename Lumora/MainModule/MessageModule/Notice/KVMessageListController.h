#pragma once

#include "KVChatLinks.h"
#include "KVChatListItem.h"
#include "KVNoticeMessageItem.h"

#include <platform/Cancelable.h>
#include <platform/ui/TableView.h>
#include <platform/ui/ViewController.h>

#include <QList>
#include <QPointer>

namespace platform {
class Label;
class View;
struct Notification;
} // namespace platform

// The notices of one notice group (a conversation-list row of category 1, whose groupId is the
// notice type), newest first as template cards: pages of 20 read back from the notice table,
// notices that arrive while it is open inserted at the top (a tip bar when the user has
// scrolled away from it), the group marked read when it opens, and a tapped notice's route
// opened through the route helper. Main thread.
class KVMessageListController : public platform::ViewController,
                                public platform::TableViewDataSource,
                                public platform::TableViewDelegate {
    Q_OBJECT
public:
    static constexpr qint64 kPageSize = 20;            // what one read of the notice table gives at most
    static constexpr double kTimeGap = 300;            // seconds between notices that both show their time
    static constexpr double kTipHeight = 46;
    static constexpr double kNearTop = 200;            // offsets below this count as at the top
    static constexpr qint64 kLoadMoreFromEnd = 3;      // the next page is read when this row from the end shows
    inline static const QString kUnbuiltCellIdentifier = QStringLiteral("unBuildCellId");

    KVMessageListController(const KVChatListItemPtr &messageGroup, const KVChatLinks &links, QObject *parent = nullptr);
    ~KVMessageListController() override;

    KVChatListItemPtr groupItem() const { return m_groupItem; }
    KVChatListItemPtr messageGroup() const { return m_groupItem; }
    platform::TableView *tableView() const { return m_tableView; }
    const QList<KVNoticeMessageItemPtr> &messageItems() const { return m_messageItems; }
    qint32 dbOffset() const { return m_dbOffset; }
    bool shouldScrollToTop() const { return m_shouldScrollToTop; }
    // Made on first use; none before.
    platform::View *messageTipView() const { return m_messageTipView; }
    bool isMessageTipShown() const { return m_tipShown; }

    void setupViews();
    // The first page; shows the empty state when the group has no notices.
    void loadMessages();
    // The next page (the load-more footer's action).
    void refreshMoreMessageList();
    // Ends any refresh of the footer; when showing, attaches a new footer, else hides it.
    void isShowTableViewFooterView(bool show);
    // Marks which notices of a page (newest first) show their time: one more than kTimeGap
    // older than the nearest newer one that shows it, the page's seam compared with the last
    // notice already listed. The same notices, in the same order.
    QList<KVNoticeMessageItemPtr> configTimeStatusWithNewList(const QList<KVNoticeMessageItemPtr> &newList) const;
    // Zeroes the group's unread count, acknowledges its notices to the server and tells the
    // screens that count unread messages.
    void readMessage();
    void registerNotification();
    void didReceiveNewMessage(const platform::Notification &notification);
    // Slides the "new notices" bar in under the top of the safe area or out above it.
    void configMessageTipVisible(bool visible);
    void tipClickHandle();

    // Table data source and delegate.
    qint64 numberOfRowsInSection(platform::TableView *tableView, qint64 section) override;
    platform::TableViewCell *cellForRowAtIndexPath(platform::TableView *tableView,
                                                   const platform::IndexPath &indexPath) override;
    void didSelectRowAtIndexPath(platform::TableView *tableView, const platform::IndexPath &indexPath) override;
    void scrollViewDidScroll(platform::ScrollView *scrollView) override;

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidLayoutSubviews() override;

private:
    // Hands a route to the route helper and pushes what it gives back.
    void openRoute(const QJsonValue &route);
    QList<KVNoticeMessageItemPtr> readPage(qint64 offset) const;
    void placeTipView(double shownPart);

    KVChatListItemPtr m_groupItem;
    const KVChatLinks m_links;
    QPointer<platform::TableView> m_tableView;
    qint32 m_dbOffset = 0;
    QList<KVNoticeMessageItemPtr> m_messageItems;
    double m_preOffsetY = 0;
    bool m_shouldScrollToTop = true;
    QPointer<platform::View> m_messageTipView;
    bool m_tipShown = false;
    double m_tipShownPart = 0; // 0 hidden .. 1 shown, as the bar is placed now
    platform::Cancelable m_tipAnimation;
};
