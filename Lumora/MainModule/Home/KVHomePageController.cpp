/*
 * Builds the home screen and keeps its call list in step with the account, the language and the
 * server. The launch, the account and call notifications and the refresh header lead to
 * configDataList; the load-more footer and early loading lead to footerRefreshAction; both paths
 * meet in reqForListDataWithParamer. Its reply sets the next page number and the footer, replaces
 * or extends m_dataList and reloads the table, which reads its rows from there. m_generation,
 * m_listInFlight, the scroll-preloading flag and "current" in m_paramers depend on each other, so
 * a new way to load or empty the list has to keep all four in step.
 */
#include "KVHomePageController.h"

#include "KVAccountManager.h"
#include "KVBoundedRequest.h"
#include "KVCallStartHelper.h"
#include "KVHomePageBottomView.h"
#include "KVHomePageListCell.h"
#include "KVIMClientManager.h"
#include "KVJsonReading.h"
#include "KVLocalizedHelper.h"
#include "KVNotificationNames.h"
#include "KVPlaceholderView.h"
#include "KVTranslaterInfoController.h"
#include "Theme.h"
#include "YFPlaceholderContainer.h"

#include <LumoraWire.h>
#include <platform/Device.h>
#include <platform/DispatchQueue.h>
#include <platform/NotificationCenter.h>
#include <platform/ui/Label.h>
#include <platform/ui/NavigationController.h>
#include <platform/ui/RefreshControl.h>
#include <platform/ui/Style.h>
#include <platform/ui/Window.h>

using namespace platform;

namespace {
const QString kCurrent = QStringLiteral("current");
const QString kRowCountKey = QStringLiteral("rowCount");
constexpr double kTitleBarHeight = 44;
constexpr double kTitleLeft = 16;
constexpr double kBottomInset = 20;
// Just an estimate: rows size themselves, and KVHomePageListCell::sizeThatFits answers 80.
constexpr double kEstimatedRowHeight = 79;
// The table runs this far under the call panel's top strip.
constexpr double kUnderPanel = 20;
} // namespace

KVHomePageController::KVHomePageController(KVCallFlowLinks links, QObject *parent)
    : ViewController(parent), m_links(std::move(links))
{
}

KVHomePageController::~KVHomePageController()
{
    // The observers capture a plain this, so they have to go before the page does. The table can
    // outlive this body as a child of the root view, so it must not keep the page as its data
    // source or delegate.
    m_links.screen.center.removeObservers(this);
    if (m_listTableView) {
        m_listTableView->setDataSource(nullptr);
        m_listTableView->setDelegate(nullptr);
    }
}

void KVHomePageController::viewDidLoad()
{
    setPrefersNavigationBarHidden(true);
    // Both values are strings. This has to stand before the first request, which sends the object
    // as it is.
    m_paramers = QJsonObject{{kRowCountKey, QString::number(kRowCount)}, {kCurrent, QStringLiteral("1")}};
    createUI();
    // The first list once the launch has drawn its first frame: its request goes after the
    // sign-in the tab bar queued for then, and its reply is not handled before that frame.
    QPointer<KVHomePageController> page(this);
    Window::afterLaunchFrame([page] {
        if (page)
            page->configDataListLater();
    });

    auto &center = m_links.screen.center;
    // Runs at once, while the sign-in and call-list reloads below are queued: with no account
    // signed in, configDataList sends nothing and just empties the list, so there is no session to
    // wait for.
    center.addObserver(KVUserDidUDPExistSuccessNotification, [this](const Notification &) { configDataList(); }, this);
    center.addObserver(KVUserDidLoginSuccessNotification, [this](const Notification &) { configDataListLater(); }, this);
    center.addObserver(QString::fromLatin1(KVLocalizedChangedNotification),
                       [this](const Notification &) { localizedChangedNoti(); }, this);
    center.addObserver(KVMessageCenterOfRefreshCallListNotification,
                       [this](const Notification &) { configDataListLater(); }, this);
}

void KVHomePageController::configDataListLater()
{
    // After the present work: the launch, or the other observers of a sign-in, put the account's
    // session on the request channel first, and a list request without it would be refused
    // as a session that is not valid (a forced sign-out).
    QPointer<KVHomePageController> page(this);
    // Two calls before the queue's next turn lead to two requests; the second starts a newer
    // generation, so the first one's reply is dropped.
    mainQueue().async([page] {
        if (page)
            page->configDataList();
    });
}

void KVHomePageController::createUI()
{
    QWidget *root = view();
    const double width = Device::current().screen().size.width();

    auto *table = new TableView(TableView::Style::Plain, root);
    table->setBackgroundColor(Qt::white);
    table->setSeparatorStyle(TableView::SeparatorStyle::None);
    table->setDataSource(this);
    table->setDelegate(this);
    // Equal to kUnderPanel: the table's frame ends 20 below the panel's top edge, and this inset
    // lets the last row scroll up until it ends at that edge.
    table->setContentInset(EdgeInsets{0, 0, kBottomInset, 0});
    table->setEstimatedRowHeight(kEstimatedRowHeight);
    table->setRowHeight(TableView::AutomaticDimension);
    table->setTableFooterView(new View);
    m_listTableView = table;

    auto *titleView = new View(root);
    titleView->setBackgroundColor(Qt::white);
    auto *title = new Label(titleView);
    title->setFont(boldSystemFont(21));
    title->setTextColor(textBlackColor());
    title->setText(KVLocalizedString("真人翻译"));
    title->setObjectName(QStringLiteral("navTitleLabel"));
    m_titleView = titleView;
    m_navTitleLabel = title;

    // Above the table, which runs under its top strip.
    auto *bottom = new KVHomePageBottomView(QRectF(0, 0, width, 0.8 * width), root);
    QPointer<KVHomePageController> page(this);
    // The panel keeps this block, so it holds the page weakly and a tap after the page is gone
    // does nothing.
    bottom->setBeginCallBlock([page] {
        if (page)
            page->beginCall();
    });
    m_bottomView = bottom;

    table->setRefreshHeader(new RefreshHeader([page] {
        if (page)
            page->headerRefreshAction();
    }));
    // Has to come after the members above are set, since the layout returns early while one of
    // them is null.
    viewDidLayoutSubviews();
}

// Places the three parts from the root view's present size. For a root of 375 x 812 and a status
// bar of 44, the title bar is 88 high, the panel 300 high from 512 down, and the table runs from
// 88 for 512 + 20 - 88 = 444, ending at 532 under the panel.
void KVHomePageController::viewDidLayoutSubviews()
{
    QWidget *root = viewIfLoaded();
    if (!root || !m_listTableView || !m_titleView || !m_bottomView)
        return;
    const double w = root->width();
    const double h = root->height();
    const double titleHeight = Device::current().screen().statusBarHeight + kTitleBarHeight;
    m_titleView->setFrame(QRectF(0, 0, w, titleHeight));
    const QSizeF titleSize = m_navTitleLabel->sizeThatFits(QSizeF(w - 2 * kTitleLeft, kTitleBarHeight));
    // The label sits on the title bar's bottom edge: a text 26 high in a bar of 88 starts at 62.
    m_navTitleLabel->setFrame(QRectF(kTitleLeft, titleHeight - titleSize.height(), w - 2 * kTitleLeft, titleSize.height()));
    const double panelHeight = 0.8 * w;
    const double panelTop = h - panelHeight;
    m_bottomView->setFrame(QRectF(0, panelTop, w, panelHeight));
    // On a short, wide root the panel can reach the title bar, and the difference would turn
    // negative; the table then gets height 0.
    m_listTableView->setFrame(QRectF(0, titleHeight, w, std::max(0.0, panelTop + kUnderPanel - titleHeight)));
    // An empty state shown before the first layout takes the list's size now.
    if (YFPlaceholderContainer *container = yf_placeholderContainer(m_listTableView);
        container && container->parentWidget() && container->size() != m_listTableView->size())
        m_listTableView->setContentGeometry(container, QRectF(QPointF(0, 0), QSizeF(m_listTableView->size())));
}

void KVHomePageController::configDataList()
{
    if (KVAccountManager::currentUid() != 0) {
        // Earlier replies may have moved "current" on, so a reload has to set it back before
        // m_paramers is sent.
        m_paramers.insert(kCurrent, QStringLiteral("1"));
        reqForListDataWithParamer(m_paramers, false);
        return;
    }
    // Signed out: whatever is on its way belongs to the account that left.
    ++m_generation;
    // The reply that would have cleared this is now of an older generation and returns before it
    // does so. Left set, it would turn away next-page requests until another reload's reply. The
    // preloading flag below is cleared for the same reason.
    m_listInFlight = false;
    m_paramers.insert(kCurrent, QStringLiteral("1"));
    setIsScrollPreloading(this, false);
    endRefreshing();
    removeLoadMoreFooter();
    if (m_dataList)
        m_dataList->clear();
    if (m_listTableView)
        m_listTableView->reloadData();
    showNoRecordState();
}

void KVHomePageController::localizedChangedNoti()
{
    if (m_navTitleLabel)
        m_navTitleLabel->setText(KVLocalizedString("真人翻译"));
    // Reloading makes the cells build their texts again in the new language; without rows, the
    // empty state is put up again instead.
    if (m_dataList && !m_dataList->isEmpty()) {
        if (m_listTableView)
            m_listTableView->reloadData();
    } else {
        showNoRecordState();
    }
    if (m_bottomView)
        m_bottomView->refreshLocalized();
    // The title is measured anew, as its text may have another height in the new language.
    viewDidLayoutSubviews();
    // Only redrawn: the rows already loaded stay, however many pages they came in (the
    // server's texts in them change with the next refresh).
}

void KVHomePageController::showNoRecordState()
{
    if (m_listTableView)
        yf_showPlaceholderViewWithType(m_listTableView, KVPlaceholderViewTypeNoCallRecord, nullptr);
}

// Sends the request and applies its reply. A next page is turned away while another request is
// under way, but a page-1 request goes out regardless and makes the earlier one stale: with
// generation 4 on its way, a pull sends generation 5, and the reply to 4 is ignored even if it
// comes last. A next page keeps the present generation, so a reload also drops its reply.
void KVHomePageController::reqForListDataWithParamer(const QJsonObject &paramer, bool isAdd)
{
    if (isAdd && m_listInFlight) {
        // The page-1 reply (or the next page already asked for) decides what comes next.
        if (RefreshFooter *footer = m_listTableView ? m_listTableView->refreshFooter() : nullptr)
            footer->endRefreshing();
        // didMatchPreLoadingState sets this flag before it gets here; without a request of its own
        // to clear it, early loading would stay blocked.
        setIsScrollPreloading(this, false);
        return;
    }
    if (!isAdd)
        ++m_generation;
    const quint64 generation = m_generation;
    m_listInFlight = true;
    QPointer<KVHomePageController> page(this);
    KVBoundedRequest::reqWithInterface(
        m_links.screen.requests, QString::fromLatin1(lumora::wire::method::kGetCallRecordList), paramer,
        [page, generation, isAdd](quint64 status, qint32, const QString &msg, const QJsonValue &data) {
            // A stale reply must leave m_listInFlight alone too, since by now the flag may belong
            // to a newer request.
            if (!page || generation != page->m_generation)
                return;
            page->m_listInFlight = false;
            if (status != 0) {
                page->endRefreshing();
                // A failed next page shows no placeholder and leaves the loaded rows and "current"
                // as they are, so the next try asks for the same page.
                if (!isAdd && page->m_listTableView)
                    yf_showPlaceholderViewWithType(page->m_listTableView, KVPlaceholderViewTypeNoNetwork, msg, nullptr);
            } else {
                const QList<KVHomePageListItemPtr> items =
                    KVHomePageListItem::modelArrayWithJSON(kvjson::toObject(data).value(QStringLiteral("list")));
                // A full page is taken to mean that more may follow. With exactly 40 records,
                // pages 1 and 2 both bring 20, and page 3 comes back empty and takes the footer
                // away.
                page->isShowTableViewFooterView(items.size() >= kRowCount);
                if (isAdd && page->m_dataList)
                    page->m_dataList->append(items);
                else
                    page->m_dataList = items;
                if (page->m_listTableView) {
                    // Judged by the whole list, not by this reply: an empty last page after 40
                    // rows must not bring up the empty state.
                    if (page->m_dataList->isEmpty())
                        page->showNoRecordState();
                    else
                        yf_removePlaceholderView(page->m_listTableView);
                    page->m_listTableView->reloadData();
                }
            }
            // Reached on success and on failure; a flag left set would stop
            // didMatchPreLoadingState from asking again.
            setIsScrollPreloading(page, false);
        });
}

void KVHomePageController::isShowTableViewFooterView(bool hasMore)
{
    endRefreshing();
    if (!hasMore) {
        removeLoadMoreFooter();
        return;
    }
    // Moves on from the stored page number, so this may run just once for each full page: "1"
    // becomes "2" after the first, "3" after the second.
    m_paramers.insert(kCurrent, QString::number(kvjson::toInt64(m_paramers.value(kCurrent)) + 1));
    if (!hasLoadMoreFooter())
        addLoadMoreFooter();
}

void KVHomePageController::headerRefreshAction()
{
    // Page 1 again; signed out there is nothing to ask for, and the indicator stops.
    configDataList();
}

void KVHomePageController::footerRefreshAction()
{
    // The footer stands for "more pages exist"; once it is gone, "current" no longer names a page
    // worth asking for.
    if (!hasLoadMoreFooter())
        return;
    reqForListDataWithParamer(m_paramers, true);
}

void KVHomePageController::didMatchPreLoadingState()
{
    if (isScrollPreloading(this) || !hasLoadMoreFooter())
        return;
    // Set before the call, because footerRefreshAction may be turned away at once and clear it
    // again; set afterwards, it would stay on with no reply to come.
    setIsScrollPreloading(this, true);
    footerRefreshAction();
}

bool KVHomePageController::hasLoadMoreFooter() const { return m_listTableView && m_listTableView->refreshFooter(); }

void KVHomePageController::addLoadMoreFooter()
{
    if (!m_listTableView)
        return;
    QPointer<KVHomePageController> page(this);
    m_listTableView->setRefreshFooter(new RefreshFooter([page] {
        if (page)
            page->footerRefreshAction();
    }));
}

void KVHomePageController::removeLoadMoreFooter()
{
    if (m_listTableView && m_listTableView->refreshFooter())
        m_listTableView->setRefreshFooter(nullptr);
}

// Ends both indicators whichever began the request, since a reply does not know whether a pull,
// the footer or a notification asked for it.
void KVHomePageController::endRefreshing()
{
    if (!m_listTableView)
        return;
    if (RefreshHeader *header = m_listTableView->refreshHeader())
        header->endRefreshing();
    if (RefreshFooter *footer = m_listTableView->refreshFooter())
        footer->endRefreshing();
}

void KVHomePageController::beginCall() { KVCallStartHelper::beginCall(m_links, this); }

void KVHomePageController::checkAccessAndBuildCall() { KVCallStartHelper::checkAccessAndBuildCall(m_links, this); }

void KVHomePageController::reqForCallWithForceCall(bool forceCall)
{
    KVCallStartHelper::reqForCallWithForceCall(m_links, this, forceCall);
}

qint64 KVHomePageController::numberOfRowsInSection(TableView *, qint64)
{
    return m_dataList ? m_dataList->size() : 0;
}

TableViewCell *KVHomePageController::cellForRowAtIndexPath(TableView *tableView, const IndexPath &indexPath)
{
    auto *cell = qobject_cast<KVHomePageListCell *>(
        tableView->dequeueReusableCellWithIdentifier(KVHomePageListCell::kReuseIdentifier));
    // The cast gives null both for an empty reuse queue and for a cell of another class, so either
    // case makes a new cell.
    if (!cell)
        cell = new KVHomePageListCell(TableViewCell::Style::Default, KVHomePageListCell::kReuseIdentifier);
    if (m_dataList && indexPath.row >= 0 && indexPath.row < m_dataList->size())
        cell->configList(m_dataList->at(indexPath.row));
    return cell;
}

void KVHomePageController::didSelectRowAtIndexPath(TableView *tableView, const IndexPath &indexPath)
{
    tableView->deselectRowAtIndexPath(indexPath, true);
    // The row is deselected before this check, so it does not stay highlighted when there is no
    // record or no navigation controller to push on.
    if (!m_dataList || indexPath.row < 0 || indexPath.row >= m_dataList->size() || !navigationController())
        return;
    auto *info = new KVTranslaterInfoController(m_links);
    info->setListItem(m_dataList->at(indexPath.row));
    navigationController()->pushViewController(info, true);
}

// Scrolling drives early loading; didMatchPreLoadingState then decides whether a page may be asked
// for.
void KVHomePageController::scrollViewDidScroll(ScrollView *scrollView) { preloadingScrollViewDidScroll(this, scrollView); }
