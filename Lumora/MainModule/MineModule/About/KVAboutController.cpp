/*
 * Puts together the About screen from a table with one header and three fixed rows, and a footer
 * laid over the table's lower end. viewDidLoad creates the views and makes the controller the
 * table's data source and delegate; viewDidLayoutSubviews places them. A chosen row either pushes
 * another screen, which is handed the same links, or opens the store page outside the app.
 */
#include "KVAboutController.h"

#include "../Feedback/KVFeedbackController.h"
#include "KVAboutFooterView.h"
#include "KVAboutHeaderView.h"
#include "KVAboutItemCell.h"
#include "KVAppSettings.h"
#include "KVHasBottomSafeAreaInset.h"
#include "KVInterfaceConfig.h"
#include "KVLocalizedHelper.h"
#include "KVWebViewController.h"

#include <platform/Application.h>
#include <platform/ui/NavigationController.h>

#include <QUrl>

using namespace platform;

namespace {
// The order is shared with the switch in didSelectRowAtIndexPath, and the count with
// numberOfRowsInSection and the bound in cellForRowAtIndexPath. Change all of them together when
// adding or moving a row.
const char *const kRowTitles[] = {"投诉", "去评分", "注销账号"};
const QString kCellIdentifier = QStringLiteral("kKVAboutItemCellIdentifier");
} // namespace

KVAboutController::KVAboutController(KVScreenLinks links, QObject *parent)
    : ViewController(parent), m_links(std::move(links)) { setHidesBottomBarWhenPushed(true); }

KVAboutController::~KVAboutController()
{
    // The table belongs to the view, so it may already be gone, in which case the guarded pointer
    // is null. If it is still there, it must not keep pointers to a destroyed controller.
    if (m_tableView) {
        m_tableView->setDataSource(nullptr);
        m_tableView->setDelegate(nullptr);
    }
}

QString KVAboutController::appStoreUrl() const
{
    return m_links.settings.key(QStringLiteral("appStoreReviewUrl"),
                                QStringLiteral("https://apps.apple.com/app/id1600000000?action=write-review"));
}

void KVAboutController::viewDidLoad()
{
    if (auto *v = qobject_cast<View *>(view()))
        v->setBackgroundColor(Qt::white);
    setTitle(m_links.strings.localizedStringForKey(QStringLiteral("关于")));
    m_tableView = new TableView(TableView::Style::Grouped, view());
    m_tableView->setSeparatorStyle(TableView::SeparatorStyle::None);
    m_tableView->setBackgroundColor(Qt::white);
    m_tableView->registerClass<KVAboutItemCell>(kCellIdentifier);
    m_tableView->setEstimatedRowHeight(45);
    m_tableView->setRowHeight(TableView::AutomaticDimension);
    m_tableView->setDataSource(this);
    m_tableView->setDelegate(this);
    m_footerView = new KVAboutFooterView(view());
}

void KVAboutController::viewDidLayoutSubviews()
{
    const double w = view()->width(), h = view()->height();
    const double top = safeAreaInsets().top;
    m_tableView->setFrame(QRectF(0, top, w, qMax(0.0, h - top)));
    // The footer is placed from the bottom edge upwards. In a view 800 high with a footer of 40
    // and a lift of 34, its top is at 726. The table runs on beneath it, which is why the footer
    // is raised afterwards.
    const double footerHeight = m_footerView->sizeThatFits(QSizeF(w, h)).height();
    const double lift = KVHasBottomSafeAreaInset() ? 34 : 0;
    m_footerView->setFrame(QRectF(0, h - lift - footerHeight, w, footerHeight));
    m_footerView->raise();
}

qint64 KVAboutController::numberOfRowsInSection(TableView *, qint64) { return 3; }

TableViewCell *KVAboutController::cellForRowAtIndexPath(TableView *tableView, const IndexPath &indexPath)
{
    auto *cell = static_cast<KVAboutItemCell *>(tableView->dequeueReusableCellWithIdentifier(kCellIdentifier, indexPath));
    // Clamps the row to 0 to 2 so that an unexpected index cannot read past the titles.
    cell->titleLabel()->setText(KVLocalizedString(kRowTitles[qBound(qint64(0), indexPath.row, qint64(2))]));
    return cell;
}

QWidget *KVAboutController::viewForHeaderInSection(TableView *, qint64) { return new KVAboutHeaderView; }

double KVAboutController::heightForHeaderInSection(TableView *tableView, qint64)
{
    return KVAboutHeaderView::heightForWidth(tableView->width());
}

// A height this small leaves no noticeable gap below the rows.
double KVAboutController::heightForFooterInSection(TableView *, qint64) { return 0.01; }

void KVAboutController::didSelectRowAtIndexPath(TableView *tableView, const IndexPath &indexPath)
{
    // Clears the selection first, so the row is not left marked when the user comes back.
    tableView->deselectRowAtIndexPath(indexPath, true);
    switch (indexPath.row) {
    case 0:
        push(new KVFeedbackController(m_links));
        break;
    case 1:
        m_links.application.openURL(QUrl(appStoreUrl()));
        break;
    case 2: {
        auto *web = new KVWebViewController(m_links);
        web->setUrl(m_links.pages.logoutUrl());
        push(web);
        break;
    }
    default:
        break;
    }
}

// Takes over the controller it is given: the navigation controller receives it, or it is deleted
// here because nothing else would own it.
void KVAboutController::push(ViewController *controller)
{
    if (NavigationController *nav = navigationController())
        nav->pushViewController(controller, true);
    else
        delete controller;
}

void KVAboutController::viewSafeAreaInsetsDidChange()
{
    // The table and footer exist once the view is loaded; laying out earlier would use null
    // pointers.
    if (isViewLoaded())
        viewDidLayoutSubviews();
}
