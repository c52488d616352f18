/*
 * Lays the more panel's items out in horizontally paged cells and links the page dots with the
 * scrolling. New data first sets the number of cells, then assigns the items, and the next layout
 * places them; a frame follows from the cell's position, its item from the transformed index. Taps
 * travel from the cell through its callback to the delegate.
 */
#include "QNMoreMenuView.h"

#include "QNMoreMenuCell.h"
#include "QNpagecontrol.h"
#include "Theme.h"

#include <platform/Device.h>

#include <QPointer>

namespace {
double menuScreenWidth() { return platform::Device::current().screen().size.width(); }
constexpr double kPageMargin = 12;
constexpr double kColumnSpacing = 0.5;
constexpr double kGridTop = 4;
} // namespace

// 24 is the page margin on both sides. A screen 375 wide gives 87.75, so four columns with three
// gaps of 0.5 take 352.5 and end at 364.5.
double QNMoreMenuView::itemWidth() { return double(float((menuScreenWidth() - 24) / 4)); }

QNMoreMenuView::QNMoreMenuView(QWidget *parent)
    : platform::View(parent), m_collectionView(new platform::ScrollView(this)), m_pageControl(new QNpagecontrol(this))
{
    setBackgroundColor(chatBackgroundColor());
    m_collectionView->setBackgroundColor(chatBackgroundColor());
    m_collectionView->setPagingEnabled(true);
    m_collectionView->setScrollsToTop(false);
    m_collectionView->setAlwaysBounceHorizontal(true);
    m_collectionView->setScrollDelegate(this);
    m_pageControl->setPageIndicatorTintColor(textPlaceholderColor());
    m_pageControl->setCurrentPageIndicatorTintColor(textBlackColor());
    m_pageControl->addAction(platform::ControlEvent::ValueChanged, [this](platform::Control *) { pageControlChanged(); });
}

// The scroll view is a child and is destroyed only after this body, so it must not keep a pointer
// to a half-destroyed delegate.
QNMoreMenuView::~QNMoreMenuView() { m_collectionView->setScrollDelegate(nullptr); }

void QNMoreMenuView::setDataSource(const QList<std::shared_ptr<QNMoreMenuItem>> &items)
{
    m_dataSource = items;
    reloadData();
    m_pageControl->setNumberOfPages(numberOfPages(m_dataSource.size()));
}

void QNMoreMenuView::reloadData()
{
    // Every page gets its full set of cells: 9 items give 2 pages and 16 cells.
    const qsizetype positions = numberOfPages(m_dataSource.size()) * kItemsPerPage;
    while (m_cells.size() > positions)
        delete m_cells.takeLast();
    while (m_cells.size() < positions) {
        auto *cell = new QNMoreMenuCell(m_collectionView->contentView());
        // Held weakly, so a callback that outlives the view does nothing.
        QPointer<QNMoreMenuView> self(this);
        cell->setClickBlock([self](const std::shared_ptr<QNMoreMenuItem> &item) {
            if (self && self->m_delegate)
                self->m_delegate->didClickMoreMenuFunctionItem(item);
        });
        cell->show();
        m_cells.append(cell);
    }
    for (qsizetype n = 0; n < m_cells.size(); ++n) {
        const quint64 index = p_transformIndex(quint64(n));
        // Position 1 shows item 4 and position 2 shows item 1. With 9 items, position 9 maps to
        // item 12, past the end, and its cell goes blank.
        m_cells[n]->setItem(index < quint64(m_dataSource.size()) ? m_dataSource[qsizetype(index)] : nullptr);
    }
    setNeedsLayout();
}

void QNMoreMenuView::layoutSubviews()
{
    const double w = width();
    m_collectionView->setFrame(QRectF(0, 0, w, 210));
    m_pageControl->setFrame(QRectF(0, 215, w, 16));
    const double item = itemWidth();
    for (qsizetype n = 0; n < m_cells.size(); ++n) {
        // Position 11 is page 1, slot 3: second column, second row. With items 87.75 wide that is
        // x = w + 100.25 and y = 100.
        const qsizetype page = n / kItemsPerPage, slot = n % kItemsPerPage;
        const double x = page * w + kPageMargin + double(slot / 2) * (item + kColumnSpacing);
        const double y = kGridTop + double(slot % 2) * kItemHeight;
        m_collectionView->setContentGeometry(m_cells[n], QRectF(x, y, item, kItemHeight));
    }
    m_collectionView->setContentSize(QSizeF(w * double(numberOfPages(m_dataSource.size())), 210));
}

void QNMoreMenuView::reset() { m_collectionView->setContentOffset(QPointF(0, 0), false); }

void QNMoreMenuView::pageControlChanged()
{
    const double w = m_collectionView->width();
    m_collectionView->setContentOffset(QPointF(w * double(m_pageControl->currentPage()), 0), true);
}

void QNMoreMenuView::scrollViewDidEndDecelerating(platform::ScrollView *scrollView)
{
    const double w = menuScreenWidth();
    // Without a screen width the dots stay as they are instead of dividing by zero.
    if (w > 0)
        m_pageControl->setCurrentPage(qint64(scrollView->contentOffset().x() / w));
}
