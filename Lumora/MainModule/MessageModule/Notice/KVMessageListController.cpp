/*
 * Shows the notices of one group in a table, newest at the top, reading them from the store page
 * by page and adding those that arrive while it is open. m_messageItems is what the table draws
 * and m_dbOffset is where the next page starts, so both change whenever notices are added.
 * Scrolling near the end starts the refresh footer, which loads the next page. An arriving notice
 * goes in at row 0, and then either the list scrolls up or a tip slides in. Taps on rows and links
 * go through openRoute to a pushed screen.
 */
#include "KVMessageListController.h"

#include "KVHexString.h"
#include "KVLocalizedHelper.h"
#include "KVControllerPushHelper.h"
#include "KVMessageReadManager.h"
#include "KVMessageTemplate1Cell.h"
#include "KVMessageTemplate2Cell.h"
#include "KVMessageTemplate3Cell.h"
#include "KVMessageTemplate4Cell.h"
#include "KVMessageTemplate5Cell.h"
#include "KVMessageTemplate6Cell.h"
#include "InterfaceOrientationsConfig.h"
#include "KVNoticeMessageDBHelper.h"
#include "KVNotificationNames.h"
#include "Theme.h"
#include "YFPlaceholderContainer.h"

#include <platform/Device.h>
#include <platform/NotificationCenter.h>
#include <platform/ui/Animation.h>
#include <platform/ui/GestureRecognizer.h>
#include <platform/ui/Label.h>
#include <platform/ui/NavigationController.h>
#include <platform/ui/RefreshControl.h>
#include <platform/ui/Style.h>
#include <platform/ui/View.h>

#include <QLoggingCategory>

#include <algorithm>
#include <cmath>

namespace {

Q_LOGGING_CATEGORY(lcNoticeList, "lumora.notices")


// The cell of each template id; other ids have none.
QString identifierOfTemplate(const QString &tplId)
{
    // An id that is not listed gives an empty string, which cellForRowAtIndexPath takes as the
    // sign for the fallback row. Each identifier here also needs its registerClass call in
    // setupViews. Id 8, not 6, leads to KVMessageTemplate6Cell.
    static const QHash<QString, QString> identifiers{
        {QStringLiteral("1"), QString::fromLatin1(kKVMessageTemplate1CellIdentifier)},
        {QStringLiteral("2"), QString::fromLatin1(kKVMessageTemplate2CellIdentifier)},
        {QStringLiteral("3"), QString::fromLatin1(kKVMessageTemplate3CellIdentifier)},
        {QStringLiteral("4"), QString::fromLatin1(kKVMessageTemplate4CellIdentifier)},
        {QStringLiteral("5"), QString::fromLatin1(kKVMessageTemplate5CellIdentifier)},
        {QStringLiteral("8"), QString::fromLatin1(kKVMessageTemplate6CellIdentifier)},
    };
    return identifiers.value(tplId);
}

constexpr double kTipDuration = 0.5;

// The row of a notice no template shows: its sentence takes more than a line in some languages,
// and the row grows to hold it (the plain cell keeps one height).
class UnbuiltNoticeCell : public platform::TableViewCell {
public:
    using platform::TableViewCell::TableViewCell;
    QSizeF sizeThatFits(const QSizeF &size) const override
    {
        // The text's width in the plain cell's layout: 15 in from each side.
        const double width = std::max(0.0, size.width() - 30);
        // textLabel() is not const, hence the cast. The height of 1e6 leaves the text free to wrap
        // over as many lines as it needs.
        const double text = const_cast<UnbuiltNoticeCell *>(this)->textLabel()->sizeThatFits({width, 1e6}).height();
        // A text 21.5 high gives 22 + 22 = 44, the minimum; one 43 high gives 65.
        return QSizeF(size.width(), std::max(44.0, std::ceil(text) + 22));
    }
};

} // namespace

KVMessageListController::KVMessageListController(const KVChatListItemPtr &messageGroup, const KVChatLinks &links,
                                                 QObject *parent)
    : platform::ViewController(parent), m_groupItem(messageGroup), m_links(links)
{
    setHidesBottomBarWhenPushed(true);
    if (m_groupItem)
        setTitle(m_groupItem->nickname);
}

// The table, the notification center and the running animation can all call back into this object,
// so each is detached before the members go away.
KVMessageListController::~KVMessageListController()
{
    m_tipAnimation.cancel();
    m_links.center.removeObservers(this);
    if (m_tableView) {
        m_tableView->setDataSource(nullptr);
        m_tableView->setDelegate(nullptr);
    }
}

// The order matters: the table has to exist before loadMessages fills it, and listening starts
// after the first page is in, so an arriving notice is put on top of a loaded list.
void KVMessageListController::viewDidLoad()
{
    // The screen's size until a container places the view, so what is laid over the table fits.
    view()->resize(platform::Device::current().screen().size.toSize());
    if (auto *root = qobject_cast<platform::View *>(view()))
        root->setBackgroundColor(Qt::white);
    const QString name = m_groupItem ? m_groupItem->nickname : QString();
    setTitle(name.isEmpty() ? kvLocalized("消息通知") : name);
    m_shouldScrollToTop = true;
    setupViews();
    loadMessages();
    registerNotification();
    readMessage();
}

void KVMessageListController::viewWillAppear(bool)
{
    // Set at each appearance rather than once at load, because the navigation bar is shared with
    // the other screens on the stack.
    configTitleColor(navigationController(), textBlackColor(), Qt::white);
}

void KVMessageListController::setupViews()
{
    auto *table = new platform::TableView(platform::TableView::Style::Plain, view());
    table->setBackgroundColor(Qt::white);
    table->setSeparatorStyle(platform::TableView::SeparatorStyle::None);
    table->registerClass<KVMessageTemplate1Cell>(QString::fromLatin1(kKVMessageTemplate1CellIdentifier));
    table->registerClass<KVMessageTemplate2Cell>(QString::fromLatin1(kKVMessageTemplate2CellIdentifier));
    table->registerClass<KVMessageTemplate3Cell>(QString::fromLatin1(kKVMessageTemplate3CellIdentifier));
    table->registerClass<KVMessageTemplate4Cell>(QString::fromLatin1(kKVMessageTemplate4CellIdentifier));
    table->registerClass<KVMessageTemplate5Cell>(QString::fromLatin1(kKVMessageTemplate5CellIdentifier));
    table->registerClass<KVMessageTemplate6Cell>(QString::fromLatin1(kKVMessageTemplate6CellIdentifier));
    table->setDelegate(this);
    table->setDataSource(this);
    // Rows take their height from the cell's own measurement; 100 is only the estimate.
    table->setEstimatedRowHeight(100);
    table->setRowHeight(platform::TableView::AutomaticDimension);
    table->show();
    m_tableView = table;
    // Called by hand so that the table has its frame before the first page is loaded into it.
    viewDidLayoutSubviews();
}

void KVMessageListController::viewDidLayoutSubviews()
{
    // viewDidLoad resizes the view before the table is built, so a layout may come this early.
    if (!m_tableView)
        return;
    const QRectF bounds(view()->rect());
    const platform::EdgeInsets safe = safeAreaInsets();
    m_tableView->setFrame(QRectF(bounds.left() + safe.left, bounds.top() + safe.top,
                                 qMax(0.0, bounds.width() - safe.left - safe.right),
                                 qMax(0.0, bounds.height() - safe.top - safe.bottom)));
    // The empty state covers the screen at its present size.
    if (YFPlaceholderContainer *empty = yf_placeholderContainer(view()))
        empty->setFrame(bounds);
    // Placed again at its present part, so a resize in the middle of the slide does not make the
    // tip jump.
    placeTipView(m_tipShownPart);
}

// Reads one page starting at the given offset. A failed read is logged and returned as an empty
// list, so callers treat it like the end of the notices: nothing is added and the footer is
// hidden.
QList<KVNoticeMessageItemPtr> KVMessageListController::readPage(qint64 offset) const
{
    const qint64 type = m_groupItem ? m_groupItem->groupId : 0;
    const std::optional<KVNoticeMessageItemList> page = KVNoticeMessageDBHelper::selectMessageItemsWithMsgtype(type, offset);
    if (!page) {
        // The store logged the statement; the list shows what it has.
        qCWarning(lcNoticeList) << "notices of type" << type << "from" << offset << "could not be read";
        return {};
    }
    return *page;
}

void KVMessageListController::loadMessages()
{
    m_dbOffset = 0;
    const QList<KVNoticeMessageItemPtr> page = readPage(0);
    m_dbOffset += qint32(page.size());
    // A full page means there may be more, so the footer stays; a shorter one is the last. If the
    // total is an exact multiple of kPageSize, one further read comes back empty and hides the
    // footer.
    isShowTableViewFooterView(page.size() == kPageSize);
    m_messageItems = configTimeStatusWithNewList(page);
    if (m_tableView)
        m_tableView->reloadData();
    if (m_messageItems.isEmpty())
        yf_showPlaceholderViewWithType(view(), 1, std::function<void()>());
    else
        yf_removePlaceholderView(view());
}

void KVMessageListController::refreshMoreMessageList()
{
    const QList<KVNoticeMessageItemPtr> page = readPage(m_dbOffset);
    m_dbOffset += qint32(page.size());
    isShowTableViewFooterView(page.size() == kPageSize);
    // The time marks are worked out before the append, since they are measured from the last
    // notice already in the list.
    m_messageItems.append(configTimeStatusWithNewList(page));
    if (m_tableView)
        m_tableView->reloadData();
}

void KVMessageListController::isShowTableViewFooterView(bool show)
{
    if (!m_tableView)
        return;
    // The running refresh is ended before the footer is replaced or hidden, whether or not the
    // page brought anything.
    if (platform::RefreshFooter *current = m_tableView->refreshFooter())
        current->endRefreshing();
    if (show) {
        QPointer<KVMessageListController> self(this);
        m_tableView->setRefreshFooter(new platform::RefreshFooter([self] {
            if (self)
                self->refreshMoreMessageList();
        }));
    }
    if (platform::RefreshFooter *footer = m_tableView->refreshFooter())
        footer->setVisible(show);
}

// Marks which notices show their time, going from newer to older. Each is compared with the
// reference, which moves only when a notice is marked, so small gaps add up. With a gap of 300 and
// times 1000, 800 and 600, the first is marked, 800 is not (200), and 600 is (400 from 1000,
// though only 200 from its neighbour). A difference of exactly the gap gives no mark. On later
// pages the reference starts as the last listed notice. The marks are written into the shared
// notice objects themselves.
QList<KVNoticeMessageItemPtr>
KVMessageListController::configTimeStatusWithNewList(const QList<KVNoticeMessageItemPtr> &newList) const
{
    QList<KVNoticeMessageItemPtr> out;
    if (newList.isEmpty())
        return out;
    out.reserve(newList.size());
    KVNoticeMessageItemPtr reference;
    qsizetype start = 0;
    if (m_messageItems.isEmpty()) {
        reference = newList.first();
        reference->timeDisplayStatus = true;
        out.append(reference);
        start = 1;
    } else {
        reference = m_messageItems.last();
    }
    for (qsizetype i = start; i < newList.size(); ++i) {
        const KVNoticeMessageItemPtr &notice = newList.at(i);
        notice->timeDisplayStatus = reference->time - notice->time > kTimeGap;
        if (notice->timeDisplayStatus)
            reference = notice;
        out.append(notice);
    }
    return out;
}

void KVMessageListController::readMessage()
{
    if (!m_groupItem)
        return;
    // Unread notices are cleared up to the highest stored id, and only then is the read
    // notification posted, so that its receivers find the count already cleared.
    const qint64 maxId = KVNoticeMessageDBHelper::selectMaxMessageIdWithMsgType(m_groupItem->groupId);
    m_links.account->clearUnread(qint32(m_groupItem->groupId), maxId, KVChatListCategoryTypeNotice);
    m_links.center.post(KVMessageCenterDidMessageReadNotification);
}

void KVMessageListController::registerNotification()
{
    // The guarded pointer turns a late call into nothing once the controller is gone; passing this
    // as the owner lets the destructor remove the observer.
    QPointer<KVMessageListController> self(this);
    m_links.center.addObserver(
        KVMessageCenterDidReceivedNoticeMessageNoti,
        [self](const platform::Notification &notification) {
            if (self)
                self->didReceiveNewMessage(notification);
        },
        this);
}

void KVMessageListController::didReceiveNewMessage(const platform::Notification &notification)
{
    const auto received = notification.object.value<KVNoticeMessageItemPtr>();
    // Notices of other groups are posted under the same name, so only those whose type matches
    // this group go further.
    if (!received || !m_groupItem || received->msgType != m_groupItem->groupId)
        return;
    // The list's own copy: the time mark set here is this screen's, not the sender's record.
    auto notice = std::make_shared<KVNoticeMessageItem>(*received);
    // The new notice counts as one more row ahead of those already read. After 20 read and 1
    // arrived, the next page starts at 21; starting at 20 would repeat the last row shown.
    ++m_dbOffset;
    // The newest notice always shows its time; the one below keeps its mark.
    notice->timeDisplayStatus = true;
    // The list must hold the notice before the table is told of the row, because the table asks
    // numberOfRowsInSection for the new count.
    m_messageItems.prepend(notice);
    if (m_tableView) {
        m_tableView->insertRowsAtIndexPaths({platform::IndexPath{0, 0}}, platform::TableView::RowAnimation::None);
        yf_removePlaceholderView(view());
        // A reader near the top is taken to the new notice; one further down keeps their place and
        // gets the tip instead.
        if (m_shouldScrollToTop) {
            if (m_tableView->numberOfRowsInSection(0) > 0)
                m_tableView->scrollToRowAtIndexPath({0, 0}, platform::TableView::ScrollPosition::Top, true);
        } else {
            configMessageTipVisible(true);
        }
    }
    m_links.center.post(KVMessageCenterDidMessageReadNotification);
}

// Creates the tip on first use, then slides it in or out. It is raised on each call so that it
// lies above the table and whatever was added to the view since.
void KVMessageListController::configMessageTipVisible(bool visible)
{
    if (!m_messageTipView) {
        auto *tip = new platform::View(view());
        tip->setBackgroundColor(colorWithHex(0xffffff, 0.95f));
        auto *label = new platform::Label(tip);
        label->setText(kvLocalized("您有新消息"));
        label->setTextColor(colorWithHexString(QStringLiteral("#ffaa24")));
        label->setFont(platform::systemFont(14));
        label->setTextAlignment(platform::TextAlignment::Center);
        label->setObjectName(QStringLiteral("messageTipLabel"));
        QPointer<KVMessageListController> self(this);
        platform::addGestureRecognizer(tip, new platform::TapGestureRecognizer([self](platform::GestureRecognizer *) {
            if (self)
                self->tipClickHandle();
        }));
        m_messageTipView = tip;
        placeTipView(m_tipShownPart);
    }
    m_tipShown = visible;
    m_messageTipView->raise();
    m_tipAnimation.cancel();
    // The slide starts from wherever the previous one stopped, so a reversal does not jump. Hiding
    // at 0.6 and then showing runs from 0.6 to 1, which is 0.8 at half progress.
    const double from = m_tipShownPart;
    const double to = visible ? 1 : 0;
    QPointer<KVMessageListController> self(this);
    m_tipAnimation = platform::Animation::animate(kTipDuration, [self, from, to](double progress) {
        if (self)
            self->placeTipView(from + (to - from) * progress);
    });
}

void KVMessageListController::placeTipView(double shownPart)
{
    // Stored even while there is no tip view, since the next layout and the next animation both
    // start from it.
    m_tipShownPart = shownPart;
    if (!m_messageTipView)
        return;
    const platform::EdgeInsets safe = safeAreaInsets();
    const double width = qMax(0.0, view()->width() - safe.left - safe.right);
    // The bar's bottom edge is tied to the safe area's top: level with it when hidden, the
    // bar's height below it when shown.
    const double bottom = safe.top + kTipHeight * shownPart;
    m_messageTipView->setFrame(QRectF(safe.left, bottom - kTipHeight, width, kTipHeight));
    // At part 0 the bar would still lie over the strip above the safe area, so it is hidden
    // outright.
    m_messageTipView->setVisible(shownPart > 0);
    if (auto *label = m_messageTipView->findChild<platform::Label *>(QStringLiteral("messageTipLabel")))
        label->setFrame(QRectF(0, 0, width, kTipHeight));
}

void KVMessageListController::tipClickHandle()
{
    configMessageTipVisible(false);
    // Row 0 can only be scrolled to if the table has a row.
    if (m_tableView && m_tableView->numberOfRowsInSection(0) > 0)
        m_tableView->scrollToRowAtIndexPath({0, 0}, platform::TableView::ScrollPosition::Top, true);
}

qint64 KVMessageListController::numberOfRowsInSection(platform::TableView *, qint64)
{
    return m_messageItems.size();
}

platform::TableViewCell *KVMessageListController::cellForRowAtIndexPath(platform::TableView *tableView,
                                                                        const platform::IndexPath &indexPath)
{
    if (indexPath.row < 0 || indexPath.row >= m_messageItems.size())
        return new platform::TableViewCell(platform::TableViewCell::Style::Default);
    const KVNoticeMessageItemPtr &notice = m_messageItems.at(indexPath.row);
    const QString identifier = identifierOfTemplate(notice->tplId);
    if (identifier.isEmpty()) {
        // This identifier is not registered in setupViews, so the first rows are built here. The
        // text is the same for each of them, so a reused cell needs no further configuration.
        platform::TableViewCell *cell = tableView->dequeueReusableCellWithIdentifier(kUnbuiltCellIdentifier);
        if (!cell) {
            cell = new UnbuiltNoticeCell(platform::TableViewCell::Style::Default, kUnbuiltCellIdentifier);
            cell->textLabel()->setText(kvLocalized("暂不支持的消息类型，请更新后查看！"));
            cell->textLabel()->setFont(platform::systemFont(18));
            cell->textLabel()->setTextColor(textDarkGrayColor());
            cell->textLabel()->setNumberOfLines(0);
        }
        return cell;
    }
    auto *cell = qobject_cast<KVBaseMessageCell *>(tableView->dequeueReusableCellWithIdentifier(identifier, indexPath));
    if (!cell)
        return new platform::TableViewCell(platform::TableViewCell::Style::Default);
    cell->configMessageTypeItem(notice);
    if (auto *template6 = qobject_cast<KVMessageTemplate6Cell *>(cell)) {
        // The block is set again at each use of the cell. It takes the item from the cell and
        // checks the index against that item's links, so it does not depend on the row, which
        // shifts when notices are inserted above.
        QPointer<KVMessageListController> self(this);
        template6->setTapLinkListViewBlock([self](const KVNoticeMessageItemPtr &item, qint64 index) {
            if (self && item && index >= 0 && index < item->tplLinkList.size())
                self->openRoute(item->tplLinkList.at(index));
        });
    }
    return cell;
}

void KVMessageListController::didSelectRowAtIndexPath(platform::TableView *tableView, const platform::IndexPath &indexPath)
{
    // Deselecting also returns the card to its normal picture, through the cell's setSelected.
    tableView->deselectRowAtIndexPath(indexPath, true);
    if (indexPath.row >= 0 && indexPath.row < m_messageItems.size())
        openRoute(m_messageItems.at(indexPath.row)->linkParamer);
}

void KVMessageListController::openRoute(const QJsonValue &route)
{
    // The answer may come after this controller has gone, hence the guarded pointer. The callback
    // has to dispose of a target it cannot push, or the target would be left without an owner.
    QPointer<KVMessageListController> self(this);
    const auto push = [self](bool success, platform::ViewController *target) {
        if (!success || !target)
            return;
        platform::NavigationController *navigation = self ? self->navigationController() : nullptr;
        if (navigation)
            navigation->pushViewController(target, true);
        else
            target->deleteLater(); // nobody to show it
    };
    KVControllerPushHelper::getTargetControllerWithPushInfo(m_links.screens, route, push);
}

void KVMessageListController::scrollViewDidScroll(platform::ScrollView *scrollView)
{
    if (!m_tableView || scrollView != m_tableView)
        return;
    const double offsetY = m_tableView->contentOffset().y();
    // Decides what the next arriving notice does: scroll the list to the top or show the tip.
    m_shouldScrollToTop = offsetY < kNearTop;
    // Only downward movement in a list taller than the table loads more; scrolling back up past
    // the same row does not.
    if (offsetY > m_preOffsetY && m_tableView->contentSize().height() > m_tableView->height()) {
        // The point is in content coordinates: a table 600 high at offset 1400 looks up the row at
        // y 2000, its lower edge.
        const QPointF bottom(m_tableView->width() / 2.0, m_tableView->height() + offsetY);
        const std::optional<platform::IndexPath> row = m_tableView->indexPathForRowAtPoint(bottom);
        platform::RefreshFooter *footer = m_tableView->refreshFooter();
        // The row is counted back from the end: with 40 rows, a kLoadMoreFromEnd of 5 would mean
        // row 35. The footer checks keep a second load from starting while one runs or when no
        // page is left.
        if (row && row->row == m_tableView->numberOfRowsInSection(0) - kLoadMoreFromEnd && footer &&
            !footer->isFooterHidden() && !footer->isRefreshing())
            footer->beginRefreshing();
    }
    // Updated last, because the direction test above needs the offset of the previous call.
    m_preOffsetY = offsetY;
}
