#include "KVChatListController.h"

#include "KVAccountManager.h"
#include "KVBigTitleNavigationView.h"
#include "KVChatListCell.h"
#include "KVControllerPushHelper.h"
#include "KVIMClientManager.h"
#include "KVLocalizedHelper.h"
#include "KVMessageListController.h"
#include "KVMessageParserManager.h"
#include "KVMessageReadManager.h"
#include "KVNetworkReachabilityManager.h"
#include "KVNoNetworkTipView.h"
#include "KVNotificationNames.h"
#include "QNBubbleButton.h"
#include "QNSendMessageManager.h"
#include "Theme.h"
#include "YFPlaceholderContainer.h"

#include <platform/Device.h>
#include <platform/DispatchQueue.h>
#include <platform/NotificationCenter.h>
#include <platform/ui/NavigationController.h>

#include <cmath>

namespace {


// The contact of a row: the stored one, else one made from the row's group id and name.
KVContactItemPtr contactOfRow(KVConversationStore &store, const KVChatListItem &item)
{
    if (KVContactItemPtr stored = store.contact(item.groupId, item.contactId))
        return stored;
    auto contact = std::make_shared<KVContactItem>();
    contact->groupId = item.groupId;
    contact->setNickname(item.nickname);
    return contact;
}

const QString kPlainCellIdentifier = QStringLiteral("UITableViewCell");

} // namespace

KVChatListController::KVChatListController(const KVChatLinks &links, QObject *parent)
    : platform::ViewController(parent), m_links(links), m_dataList(links.conversation.store)
{
    setHidesBottomBarWhenPushed(true);
}

KVChatListController::~KVChatListController()
{
    m_alive.reset();
    m_reloadTask.cancel();
    m_scrollEndTask.cancel();
    m_scrollUpdateTask.cancel();
    m_links.center.removeObservers(this);
    if (m_listTableView) {
        m_listTableView->setDataSource(nullptr);
        m_listTableView->setDelegate(nullptr);
    }
}

double KVChatListController::statusBarHeight() { return platform::Device::current().screen().statusBarHeight; }

void KVChatListController::post(const QString &name) { m_links.center.post(name); }

platform::Cancelable KVChatListController::afterDelay(double seconds, void (KVChatListController::*task)())
{
    std::weak_ptr<int> alive = m_alive;
    return platform::mainQueue().after(seconds, [this, alive, task] {
        if (alive.lock())
            (this->*task)();
    });
}

void KVChatListController::viewDidLoad()
{
    // The list draws its own top: no navigation bar while it is on top.
    setPrefersNavigationBarHidden(true);
    // The screen's size until a container places the view, so that the first load reads the
    // rows the screen will show and what it lays over the table (the empty state) fits it.
    view()->resize(platform::Device::current().screen().size.toSize());
    if (auto *root = qobject_cast<platform::View *>(view()))
        root->setBackgroundColor(commonBackgroundColor());
    createUI();
    initData();
    networkChanged();
    observeNotifications();
}

void KVChatListController::createUI()
{
    QPointer<KVChatListController> self(this);
    auto *header = new KVBigTitleNavigationView(kvLocalized(QStringLiteral("消息")), 0, view());
    header->setDidClickClearBtnBlock([self] {
        if (self)
            self->markAllRead();
    });
    header->setDidClickScanBtnBlock([] {});
    header->show();
    m_titleNavView = header;

    m_listTableView = new platform::TableView(platform::TableView::Style::Plain, view());
    m_listTableView->setBackgroundColor(Qt::transparent);
    m_listTableView->setSeparatorStyle(platform::TableView::SeparatorStyle::SingleLine);
    m_listTableView->setSeparatorColor(tableViewSeparatorColor());
    m_listTableView->setSeparatorInset(platform::EdgeInsets{0, 75, 0, 0});
    m_listTableView->setDataSource(this);
    m_listTableView->setDelegate(this);
    m_listTableView->setRowHeight(kRowHeight);
    auto *footer = new QWidget;
    footer->resize(0, 0);
    m_listTableView->setTableFooterView(footer);
    m_listTableView->show();
    viewDidLayoutSubviews();
}

void KVChatListController::viewDidLayoutSubviews()
{
    if (!m_listTableView || !m_titleNavView)
        return;
    const QRect bounds = view()->rect();
    const double top = statusBarHeight() + 44;
    m_titleNavView->setFrame(QRectF(0, 0, bounds.width(), top));
    m_listTableView->setFrame(QRectF(0, top, bounds.width(), qMax(0.0, bounds.height() - top)));
    if (m_tipView)
        m_tipView->raise();
}

void KVChatListController::observeNotifications()
{
    auto &center = m_links.center;
    std::weak_ptr<int> alive = m_alive;
    // Change notifications may come from any thread; the reload is asked for on the main one.
    auto ask = [this, alive](const platform::Notification &) {
        if (platform::isMainThread()) {
            if (alive.lock())
                delayUpdateTable();
            return;
        }
        platform::mainQueue().async([this, alive] {
            if (alive.lock())
                delayUpdateTable();
        });
    };
    for (const QString &name :
         {KVMessageCenterDidSendMessageCallback, KVMessageCenterUpdateChatlistDataNoti, KVMessageCenterDidReceivedMessageNoti,
          QNNotificationRevokeMessage, KVMessageCenterDidMessageReadNotification,
          KVMessageCenterDidReceivedNoticeMessageNoti, KVMessageCenterSyncChatlistDataFinishNoti,
          KVContactOfUserInfoDidChangedNoti, KVMessageCenterMessageIsReadNoti, KVContactOfUserSyncDoneNoti})
        center.addObserver(name, ask, this);
    // The rest are posted on the main thread.
    center.addObserver(KVNetworkingReachabilityDidChangeNotification,
                       [this](const platform::Notification &) { networkChanged(); }, this);
    center.addObserver(KVIMClientNetworkDisableNotification,
                       [this](const platform::Notification &) { displayNoNetworkHeader(); }, this);
    center.addObserver(KVIMClientNetworkEnableNotification,
                       [this](const platform::Notification &) { hideNoNetworkHeader(); }, this);
    center.addObserver(KVUserDidLoginSuccessNotification,
                       [this](const platform::Notification &) { initDataSourceWithChechEnable(); }, this);
}

void KVChatListController::viewWillAppear(bool)
{
    const qint64 state = m_links.account->parserState();
    if (state != 1)
        updateSyncStatusView(state);
}

// ---- loading --------------------------------------------------------------------------------

std::pair<qint64, qint64> KVChatListController::rowsOnScreen() const
{
    const QRectF visible = m_listTableView ? m_listTableView->visibleContentRect() : QRectF();
    // The rows the table shows: those reaching into the visible part, edges included.
    const qint64 first = qMax<qint64>(0, qint64(std::ceil(visible.top() / kRowHeight - 1)));
    const qint64 last = qMax<qint64>(0, qint64(std::floor(visible.bottom() / kRowHeight)));
    return {first, last - first + 1};
}

void KVChatListController::initData()
{
    ++m_reloadCount;
    // Whatever was owed is paid by this reload.
    m_delayTableUpdateAfterScrolling = false;
    const auto [first, count] = rowsOnScreen();
    m_dataList.reload(first, count);
    if (m_dataList.count() > 0) {
        yf_removePlaceholderView(m_listTableView);
        m_listTableView->reloadData();
    } else {
        yf_showPlaceholderViewWithType(m_listTableView, 1, kvLocalized(QStringLiteral("抱歉，您暂时还没有消息")), {});
    }
    updateSyncStatusView(m_links.account->parserState());
}

void KVChatListController::delayUpdateTable()
{
    if (!platform::isMainThread()) {
        std::weak_ptr<int> alive = m_alive;
        platform::mainQueue().async([this, alive] {
            if (alive.lock())
                delayUpdateTable();
        });
        return;
    }
    if (m_reloadPending)
        return;
    m_reloadPending = true;
    m_reloadTask = afterDelay(kCoalesceDelay, &KVChatListController::delayInitDataMatched);
}

void KVChatListController::delayInitDataMatched()
{
    m_reloadPending = false;
    initDataSourceWithChechEnable();
}

void KVChatListController::initDataSourceWithChechEnable()
{
    if (m_isTableScrolling || m_isDragging) {
        m_delayTableUpdateAfterScrolling = true;
        return;
    }
    initData();
}

void KVChatListController::didEndScrollUpdateIfNeeded()
{
    if (m_delayTableUpdateAfterScrolling) {
        m_delayTableUpdateAfterScrolling = false;
        initDataSourceWithChechEnable();
    }
    if (m_delayConnectUpdateAfterScrolling)
        updateSyncStatusView(m_links.account->parserState());
}

void KVChatListController::updateSyncStatusView(qint64 parserState)
{
    if (!m_titleNavView)
        return;
    // The header keeps its title whatever it is given; the status is handed over all the same.
    if (parserState == 2)
        m_titleNavView->configTitle(kvLocalized(QStringLiteral("接收中...")), false);
    else if (parserState == 1)
        m_titleNavView->configTitle(kvLocalized(QStringLiteral("消息")), true);
    else
        m_titleNavView->configTitle(kvLocalized(QStringLiteral("连接中...")), false);
}

// ---- scrolling ------------------------------------------------------------------------------

void KVChatListController::scrollViewDidScroll(platform::ScrollView *)
{
    m_scrollEndTask.cancel();
    m_scrollEndTask = afterDelay(kScrollEndDelay, &KVChatListController::scrollingStopped);
    m_isTableScrolling = true;
}

void KVChatListController::scrollingStopped() { scrollViewDidEndScrollingAnimation(m_listTableView); }

void KVChatListController::scrollViewDidEndScrollingAnimation(platform::ScrollView *)
{
    m_scrollEndTask.cancel();
    m_isTableScrolling = false;
    m_scrollUpdateTask.cancel();
    m_scrollUpdateTask = afterDelay(kScrollEndDelay, &KVChatListController::didEndScrollUpdateIfNeeded);
}

// ---- table ----------------------------------------------------------------------------------

KVChatListItemPtr KVChatListController::itemAt(const platform::IndexPath &indexPath)
{
    if (indexPath.section != 0)
        return nullptr;
    return m_dataList.itemAtIndex(indexPath.row);
}

qint64 KVChatListController::numberOfRowsInSection(platform::TableView *, qint64) { return m_dataList.count(); }

double KVChatListController::heightForRowAtIndexPath(platform::TableView *, const platform::IndexPath &)
{
    return kRowHeight;
}

platform::TableViewCell *KVChatListController::cellForRowAtIndexPath(platform::TableView *tableView,
                                                                     const platform::IndexPath &indexPath)
{
    const KVChatListItemPtr item = itemAt(indexPath);
    if (!item) {
        // A row beyond the list (or gone from the store since the reload): an empty row.
        platform::TableViewCell *plain = tableView->dequeueReusableCellWithIdentifier(kPlainCellIdentifier);
        return plain ? plain : new platform::TableViewCell(platform::TableViewCell::Style::Default, kPlainCellIdentifier);
    }
    auto *cell = qobject_cast<KVChatListCell *>(
        tableView->dequeueReusableCellWithIdentifier(KVChatListCell::cellReuseIdentifier()));
    if (!cell)
        cell = new KVChatListCell(platform::TableViewCell::Style::Default, KVChatListCell::cellReuseIdentifier());
    cell->configForChatItem(item);
    configBubble(cell, indexPath);
    return cell;
}

void KVChatListController::configBubble(KVChatListCell *cell, const platform::IndexPath &indexPath)
{
    QPointer<KVChatListController> self(this);
    QPointer<KVChatListCell> weakCell(cell);
    QNBubbleButton *bubble = cell->bombButton();
    bubble->setMoveBeginBlock([self](QNBubbleButton *) {
        if (self)
            self->m_isDragging = true;
    });
    bubble->setMoveCancelBlock([self](QNBubbleButton *) {
        if (!self)
            return;
        self->m_isDragging = false;
        self->initData();
    });
    bubble->setDismissCallBackBlock([self, weakCell, indexPath](QNBubbleButton *button) {
        if (!self)
            return;
        self->m_isDragging = false;
        button->setBagdeNumber(0);
        self->reloadRedPointWithTableView(self->m_listTableView, weakCell, indexPath);
        // A reload asked for during the drag is paid now, unless the table scrolls.
        if (self->m_delayTableUpdateAfterScrolling) {
            self->m_delayTableUpdateAfterScrolling = false;
            self->initDataSourceWithChechEnable();
        }
    });
}

void KVChatListController::reloadRedPointWithTableView(platform::TableView *, KVChatListCell *,
                                                       const platform::IndexPath &indexPath)
{
    const KVChatListItemPtr item = itemAt(indexPath);
    if (!item)
        return;
    m_links.account->clearUnread(qint32(item->groupId), item->msgid, item->categoryType);
    // The kept record follows the store, so a reused cell shows no bubble for it.
    item->unReadCount = 0;
    item->markUnRead = false;
    if (item->isMyMsg)
        return;
    const KVMessageItemPtr last = m_links.conversation.store->message(item->guid);
    if (last && last->msgType != KVMessageTypeVoice)
        m_links.account->markRead(last);
}

void KVChatListController::didSelectRowAtIndexPath(platform::TableView *tableView, const platform::IndexPath &indexPath)
{
    tableView->deselectRowAtIndexPath(indexPath, true);
    const KVChatListItemPtr item = itemAt(indexPath);
    if (!item)
        return;
    if (item->categoryType == KVChatListCategoryTypeNotice) {
        if (platform::NavigationController *nav = navigationController())
            nav->pushViewController(new KVMessageListController(item, m_links), true);
        return;
    }
    // The chat screen clears the unread count itself.
    KVControllerPushHelper::chatViewCtlWithContactItem(m_links, contactOfRow(*m_links.conversation.store, *item), navigationController(), false);
}

QList<platform::TableViewSwipeAction>
KVChatListController::trailingSwipeActionsForRowAtIndexPath(platform::TableView *tableView,
                                                            const platform::IndexPath &indexPath)
{
    const KVChatListItemPtr item = itemAt(indexPath);
    if (!item)
        return {};
    QPointer<KVChatListController> self(this);
    QPointer<platform::TableView> table(tableView);
    // Each button finds its row again from the cell's place at the tap; a row gone does nothing.
    using RowAction = std::function<void(KVChatListController *, const platform::IndexPath &, const KVChatListItemPtr &)>;
    auto onRow = [self, table](RowAction action) {
        return [self, table, action](platform::TableViewCell *cell) {
            if (!self || !table)
                return true;
            const auto at = table->indexPathForCell(cell);
            if (!at || at->row >= self->m_dataList.count())
                return true;
            if (const KVChatListItemPtr row = self->itemAt(*at))
                action(self, *at, row);
            return true;
        };
    };
    QList<platform::TableViewSwipeAction> actions;
    actions.append({kvLocalized(QStringLiteral("删除")), textRedColor(), 66,
                    onRow([](KVChatListController *list, const platform::IndexPath &, const KVChatListItemPtr &row) {
                        list->m_links.conversation.store->deleteConversationRow(row);
                        list->initData();
                    })});
    if (item->contactId >= 1) {
        const bool unread = item->unReadCount != 0 || item->markUnRead;
        actions.append({kvLocalized(unread ? QStringLiteral("回复:好的") : QStringLiteral("标为未读")), QColor(255, 156, 0),
                        103, onRow([](KVChatListController *list, const platform::IndexPath &at, const KVChatListItemPtr &) {
                            list->replayChatUser(at);
                        })});
    }
    actions.append({kvLocalized(item->sort ? QStringLiteral("取消置顶") : QStringLiteral("置顶")), QColor(200, 199, 204),
                    item->sort ? 103.0 : 66.0,
                    onRow([](KVChatListController *list, const platform::IndexPath &, const KVChatListItemPtr &row) {
                        list->m_links.conversation.store->writeRowPinned(!row->sort, row);
                        list->initData();
                    })});
    return actions;
}

// ---- actions --------------------------------------------------------------------------------

void KVChatListController::replayChatUser(const platform::IndexPath &indexPath)
{
    const KVChatListItemPtr item = itemAt(indexPath);
    if (!item)
        return;
    // Decided from the row as the list holds it at the tap.
    if (item->unReadCount != 0 || item->markUnRead) {
        const KVContactItemPtr contact = contactOfRow(*m_links.conversation.store, *item);
        if (!item->isMyMsg) {
            const KVMessageItemPtr newest = m_links.conversation.store->newestMessage(qint32(item->groupId));
            if (newest && !newest->isMyMsg)
                m_links.account->markRead(newest);
        }
        const KVMessageItemPtr reply = KVMessageItem::outgoingMessageWithMsgType(
            KVMessageTypeText, contact, kvLocalized(QStringLiteral("好的")), {}, {}, 0, 0, 0, {}, false, {});
        m_links.conversation.store->writeOutgoing(reply, contact);
        m_links.conversation.lines->send(reply, 1);
        m_links.account->clearUnread(qint32(item->groupId), item->msgid, KVChatListCategoryTypeConversation);
        post(KVMessageCenterDidMessageReadNotification);
        post(KVMessageCenterUpdateUnReadCountNoti);
    } else {
        m_links.conversation.store->writeRowMarkedUnread(true, item);
        post(KVMessageCenterUpdateUnReadCountNoti);
    }
    initData();
}

void KVChatListController::markAllRead()
{
    m_links.conversation.store->clearAllUnread();
    delayUpdateTable();
    post(KVMessageCenterUpdateUnReadCountNoti);
}

// ---- offline strip --------------------------------------------------------------------------

void KVChatListController::networkChanged()
{
    if (KVNetworkReachabilityManager::isReachable())
        hideNoNetworkHeader();
    else
        displayNoNetworkHeader();
}

void KVChatListController::displayNoNetworkHeader()
{
    // A second loss replaces the strip rather than stacking another.
    delete m_tipView.data();
    const double screenWidth = platform::Device::current().screen().size.width();
    auto *strip = new KVNoNetworkTipView(QRectF(15, statusBarHeight() + 6, screenWidth - 30, 44), view());
    strip->show();
    strip->raise();
    m_tipView = strip;
}

void KVChatListController::hideNoNetworkHeader()
{
    delete m_tipView.data();
    m_tipView = nullptr;
}
