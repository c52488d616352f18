/*
 * Builds a dimmed background and a two-row list that starts out of sight above the view, then
 * moves both together. showListView and hideListView each cancel the running animation, read where
 * the list and the background are now, and let place() carry them to the open or closed position.
 * Taps leave through two optional handlers and change neither position nor visibility here, so the
 * owner has to call hideListView itself.
 */
#include "KVFilePickerMenuView.h"

#include "KVFilePickerMenuCell.h"
#include "KVHexString.h"

#include <platform/Device.h>
#include <platform/ui/Animation.h>
#include <platform/ui/GestureRecognizer.h>

#include <QPainterPath>
#include <QPointer>

namespace {
const QString kMenuCellIdentifier = QStringLiteral("KVFilePickerMenuCell");

// The list's outline: square at the top (it hangs from the bar), rounded 5 at the bottom.
QPainterPath bottomRoundedRect(const QRectF &rect, double radius)
{
    // Each lower corner is a quadratic curve whose control point is the true corner. For a 375 x
    // 92 list with radius 5, the right edge stops at y 87 and the curve ends at (370, 92).
    QPainterPath path;
    path.moveTo(rect.topLeft());
    path.lineTo(rect.topRight());
    path.lineTo(rect.right(), rect.bottom() - radius);
    path.quadTo(rect.bottomRight(), QPointF(rect.right() - radius, rect.bottom()));
    path.lineTo(rect.left() + radius, rect.bottom());
    path.quadTo(rect.bottomLeft(), QPointF(rect.left(), rect.bottom() - radius));
    path.closeSubpath();
    return path;
}
} // namespace

KVFilePickerMenuView::KVFilePickerMenuView(const QRectF &frame, QWidget *parent) : platform::View(parent)
{
    setFrame(frame);
    commonInit();
}

KVFilePickerMenuView::~KVFilePickerMenuView()
{
    // The table is a child widget and outlives this class's part of the object, so it is detached
    // here. Otherwise it could call a data source or delegate that is already destroyed.
    m_animation.cancel();
    if (m_listTableView) {
        m_listTableView->setDataSource(nullptr);
        m_listTableView->setDelegate(nullptr);
    }
}

void KVFilePickerMenuView::commonInit()
{
    // The view covers the screen less the status bar and 44 points: a screen 812 high with a
    // status bar of 44 gives a background 724 high.
    const platform::ScreenMetrics screen = platform::Device::current().screen();
    const double width = screen.size.width();
    const double height = screen.size.height() - (screen.statusBarHeight + 44);

    auto *background = new platform::View(this);
    background->setFrame(QRectF(0, 0, width, height));
    background->setBackgroundColor(QColor(0, 0, 0, 128));
    QPointer<KVFilePickerMenuView> self(this);
    platform::addGestureRecognizer(background, new platform::TapGestureRecognizer([self](platform::GestureRecognizer *) {
        if (self)
            self->tapGes();
    }));
    m_backgroundView = background;

    auto *list = new platform::TableView(platform::TableView::Style::Plain, this);
    // Parked exactly its own height above the view, so the first animated opening slides down from
    // y -92 to 0.
    list->setFrame(QRectF(0, -kListHeight, width, kListHeight));
    list->setBackgroundColor(colorWithHexString(QStringLiteral("F6F6F6")));
    list->setRowHeight(kRowHeight);
    // Two rows of 46 fill the 92 points exactly, so there is nothing to scroll to. Another row
    // would need kListHeight to change as well.
    list->setScrollEnabled(false);
    list->setSeparatorColor(colorWithHexString(QStringLiteral("F0F0F0")));
    list->setSeparatorInset(platform::EdgeInsets{0, 56, 0, 0});
    list->setTableFooterView(new QWidget);
    list->setMaskPath(bottomRoundedRect(QRectF(0, 0, width, kListHeight), 5));
    list->registerClass([] { return new KVFilePickerMenuCell(kMenuCellIdentifier); }, kMenuCellIdentifier);
    list->setDataSource(this);
    list->setDelegate(this);
    list->raise();
    m_listTableView = list;
}

platform::TableViewCell *KVFilePickerMenuView::cellForRowAtIndexPath(platform::TableView *tableView,
                                                                    const platform::IndexPath &ip)
{
    // The cast holds because only KVFilePickerMenuCell is registered under this identifier.
    auto *cell = static_cast<KVFilePickerMenuCell *>(tableView->dequeueReusableCellWithIdentifier(kMenuCellIdentifier, ip));
    cell->configCellWithIndex(ip.row);
    return cell;
}

void KVFilePickerMenuView::didSelectRowAtIndexPath(platform::TableView *tableView, const platform::IndexPath &ip)
{
    tableView->deselectRowAtIndexPath(ip, true);
    if (m_clickMenuWithIndex)
        m_clickMenuWithIndex(ip.row);
}

void KVFilePickerMenuView::tapGes()
{
    if (m_clickHideHandler)
        m_clickHideHandler();
}

// The one place that moves the drop-down, used by the animated and the immediate paths alike. The
// list keeps its width and height, and only its y changes.
void KVFilePickerMenuView::place(double listY, double backgroundAlpha)
{
    if (m_listTableView)
        m_listTableView->setFrame(QRectF(0, listY, m_listTableView->width(), kListHeight));
    if (m_backgroundView)
        m_backgroundView->setAlpha(backgroundAlpha);
}

void KVFilePickerMenuView::showListView(bool animated)
{
    // Cancelled before the start values are read, so that two animations never pull the list in
    // opposite directions.
    m_animation.cancel();
    setHidden(false);
    raise();
    // Starting from the current position lets an opening take over a half-finished closing without
    // a jump. From y -46 and alpha 0.5, the halfway step gives y -23 and alpha 0.75. The full
    // duration is used however short the remaining way is.
    const double fromY = m_listTableView ? m_listTableView->y() : 0;
    const double fromAlpha = m_backgroundView ? m_backgroundView->alpha() : 1;
    if (!animated) {
        place(0, 1);
        return;
    }
    QPointer<KVFilePickerMenuView> self(this);
    m_animation = platform::Animation::animate(kAnimationDuration, [self, fromY, fromAlpha](double t) {
        if (self)
            self->place(fromY + (0 - fromY) * t, fromAlpha + (1 - fromAlpha) * t);
    });
}

void KVFilePickerMenuView::hideListView(bool animated)
{
    m_animation.cancel();
    const double fromY = m_listTableView ? m_listTableView->y() : -kListHeight;
    const double fromAlpha = m_backgroundView ? m_backgroundView->alpha() : 0;
    if (!animated) {
        place(-kListHeight, 0);
        // With no animation there is no completion to hide the view, so it is done here.
        setHidden(true);
        return;
    }
    QPointer<KVFilePickerMenuView> self(this);
    m_animation = platform::Animation::animate(
        kAnimationDuration,
        [self, fromY, fromAlpha](double t) {
            if (self)
                self->place(fromY + (-kListHeight - fromY) * t, fromAlpha + (0 - fromAlpha) * t);
        },
        [self](bool finished) {
            // Only a closing that ran to its end hides the view. One cut short by showListView
            // must leave it visible.
            if (self && finished)
                self->setHidden(true);
        });
}
