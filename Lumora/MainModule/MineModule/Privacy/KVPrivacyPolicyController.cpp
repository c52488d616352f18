/*
 * Shows a two-row table and opens a web page for the row tapped. The row number alone links the
 * parts: it picks the title from a fixed array and the address from the page configuration. The
 * table is created when the view loads and calls back into this controller until the destructor
 * detaches it.
 */
#include "KVPrivacyPolicyController.h"

#include "KVGeneralSubTitleCell.h"
#include "KVInterfaceConfig.h"
#include "KVLocalizedHelper.h"
#include "KVWebViewController.h"
#include "Theme.h"

#include <platform/ui/NavigationController.h>

using namespace platform;

namespace {
// Indexed by row. The order must match the address choice in didSelectRowAtIndexPath, and the
// length must match the row count and the clamp in cellForRowAtIndexPath.
const char *const kTitles[] = {"维朗隐私权政策", "维朗用户协议"};
}

KVPrivacyPolicyController::KVPrivacyPolicyController(KVScreenLinks links, QObject *parent)
    : ViewController(parent), m_links(std::move(links))
{
    setHidesBottomBarWhenPushed(true);
}

KVPrivacyPolicyController::~KVPrivacyPolicyController()
{
    // The table may already be gone, which the QPointer shows; if it is still there, it must not
    // keep pointing at a destroyed controller.
    if (m_tableView) {
        m_tableView->setDataSource(nullptr);
        m_tableView->setDelegate(nullptr);
    }
}

void KVPrivacyPolicyController::viewDidLoad()
{
    if (auto *v = qobject_cast<View *>(view()))
        v->setBackgroundColor(commonBackgroundColor());
    setTitle(m_links.strings.localizedStringForKey(QStringLiteral("账号服务与隐私协议")));
    m_tableView = new TableView(TableView::Style::Plain, view());
    m_tableView->setBackgroundColor(commonBackgroundColor());
    m_tableView->setSeparatorInset(EdgeInsets{});
    m_tableView->setSeparatorColor(tableViewSeparatorColor());
    m_tableView->setTableFooterView(new View);
    m_tableView->setRowHeight(60);
    m_tableView->registerClass<KVGeneralSubTitleCell>(QStringLiteral("KVGeneralSubTitleCell"));
    // Connected after the cell class is registered, because cellForRowAtIndexPath dequeues by that
    // identifier and casts the result without a check.
    m_tableView->setDataSource(this);
    m_tableView->setDelegate(this);
}

void KVPrivacyPolicyController::viewDidLayoutSubviews()
{
    const EdgeInsets safe = safeAreaInsets();
    const double w = view()->width(), h = view()->height();
    // Only the top and side insets are taken off; the table runs on to the view's bottom edge.
    m_tableView->setFrame(QRectF(safe.left, safe.top, qMax(0.0, w - safe.left - safe.right), qMax(0.0, h - safe.top)));
}

qint64 KVPrivacyPolicyController::numberOfRowsInSection(TableView *, qint64) { return 2; }

TableViewCell *KVPrivacyPolicyController::cellForRowAtIndexPath(TableView *tableView, const IndexPath &indexPath)
{
    auto *cell = static_cast<KVGeneralSubTitleCell *>(
        tableView->dequeueReusableCellWithIdentifier(QStringLiteral("KVGeneralSubTitleCell"), indexPath));
    // Keeps the array index in range whatever row is asked for: row 5 would read title 1.
    const qint64 row = qBound(qint64(0), indexPath.row, qint64(1));
    cell->configTitle(KVLocalizedString(kTitles[row]), QStringLiteral(""));
    cell->setSeparatorInset(EdgeInsets{0, row == 0 ? 15.0 : 0.0, 0, 0});
    return cell;
}

void KVPrivacyPolicyController::didSelectRowAtIndexPath(TableView *tableView, const IndexPath &indexPath)
{
    tableView->deselectRowAtIndexPath(indexPath, true);
    if (indexPath.row != 0 && indexPath.row != 1)
        return;
    auto &config = m_links.pages;
    auto *web = new KVWebViewController(m_links);
    web->setUrl(indexPath.row == 0 ? config.privacyUrl() : config.userProtocolUrl());
    web->setIsShareEnable(false);
    // The page is created without a parent, so with no navigation controller to push it on, it has
    // to be deleted here.
    if (NavigationController *nav = navigationController())
        nav->pushViewController(web, true);
    else
        delete web;
}

void KVPrivacyPolicyController::viewSafeAreaInsetsDidChange()
{
    // Layout uses m_tableView, which does not exist until viewDidLoad has run.
    if (isViewLoaded())
        viewDidLayoutSubviews();
}
