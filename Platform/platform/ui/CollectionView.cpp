/*
 * Lays out sections of items in lines and keeps views for the items in sight, reusing those that
 * leave through pools. Changing a setting marks the layout stale; the next layout pass runs
 * reloadData, which recycles the shown views, has computeLayout work out the frames again and ends
 * in layoutCells. With nothing stale and the size unchanged, a pass goes straight to layoutCells.
 * Frames are in content coordinates, so a point of the view needs the content offset added before
 * it is looked up. Selection and highlight are kept by index path and put on a cell when it comes
 * into sight.
 */
#include "CollectionView.h"

#include "GestureRecognizer.h"

#include <QLineF>

#include <algorithm>
#include <cmath>

namespace platform {

const QString CollectionView::kSectionHeader = QStringLiteral("header");
const QString CollectionView::kSectionFooter = QStringLiteral("footer");

namespace {

// The control character between the parts keeps "ab" with "c" apart from "a" with "bc".
// Supplementary views share m_pool with the cells, which are pooled under their identifier alone.
QString poolKey(const QString &kind, const QString &identifier) { return kind + QLatin1Char('\x1f') + identifier; }
// Names the pool a view came from, so recycle can put it back. The dequeue methods set it on the
// views they make.
const char *const kPoolKeyProperty = "platform.collectionPoolKey";

} // namespace

CollectionReusableView::CollectionReusableView(const QString &reuseIdentifier, QWidget *parent)
    : View(parent), m_reuseIdentifier(reuseIdentifier)
{
}

CollectionViewCell::CollectionViewCell(const QString &reuseIdentifier, QWidget *parent)
    : CollectionReusableView(reuseIdentifier, parent), m_contentView(new View(this))
{
}

// The cell takes ownership: the previous view is deleted, and null just removes it.
void CollectionViewCell::setSelectedBackgroundView(View *view)
{
    // Without this check, setting the same view again would delete it and then use it.
    if (m_selectedBackgroundView == view)
        return;
    delete m_selectedBackgroundView.data();
    m_selectedBackgroundView = view;
    if (view) {
        view->setParent(this);
        view->setVisible(m_selected);
        // Kept below the content view, so the selection never covers the cell's content.
        view->stackUnder(m_contentView);
        view->setFrame(QRectF(rect()));
    }
}

void CollectionViewCell::setSelected(bool selected)
{
    m_selected = selected;
    if (m_selectedBackgroundView)
        m_selectedBackgroundView->setVisible(selected);
    update();
}

void CollectionViewCell::setHighlighted(bool highlighted)
{
    m_highlighted = highlighted;
    update();
}

void CollectionViewCell::layoutSubviews()
{
    if (m_selectedBackgroundView)
        m_selectedBackgroundView->setFrame(QRectF(rect()));
    m_contentView->setFrame(QRectF(rect()));
}

// The defaults here and below hand back the collection view's own settings, so a delegate can
// override just the values that vary.
QSizeF CollectionViewDelegate::sizeForItemAtIndexPath(CollectionView *collectionView, const IndexPath &)
{
    return collectionView->itemSize();
}

EdgeInsets CollectionViewDelegate::insetForSectionAtIndex(CollectionView *collectionView, qint64)
{
    return collectionView->sectionInset();
}

double CollectionViewDelegate::minimumLineSpacingForSectionAtIndex(CollectionView *collectionView, qint64)
{
    return collectionView->minimumLineSpacing();
}

double CollectionViewDelegate::minimumInteritemSpacingForSectionAtIndex(CollectionView *collectionView, qint64)
{
    return collectionView->minimumInteritemSpacing();
}

QSizeF CollectionViewDelegate::referenceSizeForHeaderInSection(CollectionView *collectionView, qint64)
{
    return collectionView->headerReferenceSize();
}

QSizeF CollectionViewDelegate::referenceSizeForFooterInSection(CollectionView *collectionView, qint64)
{
    return collectionView->footerReferenceSize();
}

// Highlights the item under a resting finger: on at the press, off when the finger lifts or
// moves away (a drag starting). It never recognises, so it takes no touch from anyone.
class CollectionView::HighlightGesture : public GestureRecognizer {
public:
    explicit HighlightGesture(CollectionView *owner) : m_owner(owner) {}

protected:
    void touchesBegan(const QPointF &globalPos) override
    {
        m_start = globalPos;
        // The finger's place in the view plus the offset gives content coordinates: a touch at y =
        // 30 with the content scrolled by 200 looks for the item at y = 230.
        const QPointF local = m_owner->mapFromGlobal(globalPos.toPoint());
        m_owner->setHighlightedItem(m_owner->indexPathForItemAtPoint(local + m_owner->contentOffset()));
    }
    void touchesMoved(const QPointF &globalPos) override
    {
        // Measured from the press, not from the last move, so a slow drift counts too. Once off,
        // the highlight doesn't come back when the finger returns, as it is set only at the press.
        if (QLineF(globalPos, m_start).length() > kSlop)
            m_owner->setHighlightedItem(std::nullopt);
    }
    void touchesEnded(const QPointF &) override
    {
        // The tap (if any) has been reported by now: the tap gesture runs first, being added first.
        m_owner->setHighlightedItem(std::nullopt);
        setState(State::Failed);
    }
    // Leaves no highlight behind when the gesture is reset without a touchesEnded.
    void reset() override { m_owner->setHighlightedItem(std::nullopt); }

private:
    static constexpr double kSlop = 10;
    CollectionView *m_owner;
    QPointF m_start;
};

CollectionView::CollectionView(QWidget *parent) : ScrollView(parent)
{
    setBackgroundColor(Qt::white);
    m_tap = new TapGestureRecognizer([this](GestureRecognizer *g) { handleTap(g); });
    m_tap->setCancelsTouchesInView(false);
    // Being the delegate of both gestures lets shouldReceiveTouch turn down touches that belong to
    // a nested collection view.
    m_tap->setDelegate(this);
    // Keep this ahead of the highlight gesture: touchesEnded there counts on the tap having been
    // reported already.
    addGestureRecognizer(this, m_tap);
    m_highlightGesture = new HighlightGesture(this);
    m_highlightGesture->setCancelsTouchesInView(false);
    m_highlightGesture->setDelegate(this);
    addGestureRecognizer(this, m_highlightGesture);
}

// Drops the data source and the delegates first, so the teardown of the base class has no scroll
// delegate left to call.
CollectionView::~CollectionView()
{
    m_delegate = nullptr;
    m_dataSource = nullptr;
    setScrollDelegate(nullptr);
}

// Only marks the layout stale, so several settings changed in a row cost one reload. Until that
// reload, counts and frames are still those of the previous layout.
void CollectionView::invalidate()
{
    m_needsReload = true;
    setNeedsLayout();
}

void CollectionView::setDataSource(CollectionViewDataSource *dataSource)
{
    m_dataSource = dataSource;
    invalidate();
}

// The delegate also becomes the scroll delegate, replacing one set through setScrollDelegate.
void CollectionView::setDelegate(CollectionViewDelegate *delegate)
{
    m_delegate = delegate;
    setScrollDelegate(delegate);
    invalidate();
}

// With a delegate set, the sizes, spacings and insets stored here count only where its methods
// fall back on them.
void CollectionView::setItemSize(const QSizeF &size) { m_itemSize = size; invalidate(); }
void CollectionView::setMinimumLineSpacing(double spacing) { m_lineSpacing = spacing; invalidate(); }
void CollectionView::setMinimumInteritemSpacing(double spacing) { m_itemSpacing = spacing; invalidate(); }
void CollectionView::setSectionInset(const EdgeInsets &inset) { m_sectionInset = inset; invalidate(); }
void CollectionView::setHeaderReferenceSize(const QSizeF &size) { m_headerSize = size; invalidate(); }
void CollectionView::setFooterReferenceSize(const QSizeF &size) { m_footerSize = size; invalidate(); }
void CollectionView::setScrollDirection(ScrollDirection direction) { m_direction = direction; invalidate(); }

// A later factory for the same identifier replaces the earlier one; cells already in the pool stay
// in use.
void CollectionView::registerClass(CellFactory factory, const QString &identifier)
{
    m_factories.insert(identifier, std::move(factory));
}

void CollectionView::registerClassForSupplementaryViewOfKind(SupplementaryFactory factory, const QString &kind,
                                                             const QString &identifier)
{
    m_supplementaryFactories.insert(poolKey(kind, identifier), std::move(factory));
}

// Takes the cell pooled last, or makes one with the registered factory. Returns null when no
// factory is registered or the factory gives none; layoutCells then leaves the item without a
// cell.
CollectionViewCell *CollectionView::dequeueReusableCellWithReuseIdentifier(const QString &identifier, const IndexPath &indexPath)
{
    CollectionViewCell *cell = nullptr;
    auto &pool = m_pool[identifier];
    // Pool entries turn null when their view is deleted elsewhere; those are dropped and the
    // search goes on.
    while (!cell && !pool.isEmpty()) {
        QPointer<CollectionReusableView> view = pool.takeLast();
        if ((cell = qobject_cast<CollectionViewCell *>(view.data())))
            cell->prepareForReuse();
    }
    if (!cell) {
        auto it = m_factories.constFind(identifier);
        if (it == m_factories.constEnd()) {
            qWarning("CollectionView: no cell registered for the identifier %s", qPrintable(identifier));
            return nullptr;
        }
        cell = it.value()();
        if (!cell)
            return nullptr;
        cell->setProperty(kPoolKeyProperty, identifier);
        cell->setParent(contentView());
        // A new cell stays hidden, like a recycled one, until layoutCells has placed it.
        cell->hide();
    }
    // The cell has its item's frame before the data source fills it, so what it lays out for
    // its content it lays out once, at its size.
    if (indexPath.row >= 0 && indexPath.row < numberOfItemsInSection(indexPath.section))
        setContentGeometry(cell, frameForItemAtIndexPath(indexPath));
    return cell;
}

// Works like the dequeuing of cells, but sets no frame: the view gets its place in layoutCells,
// after the data source has filled it.
CollectionReusableView *CollectionView::dequeueReusableSupplementaryViewOfKind(const QString &kind, const QString &identifier,
                                                                               const IndexPath &)
{
    const QString key = poolKey(kind, identifier);
    auto &pool = m_pool[key];
    while (!pool.isEmpty()) {
        QPointer<CollectionReusableView> view = pool.takeLast();
        if (view) {
            view->prepareForReuse();
            return view;
        }
    }
    auto it = m_supplementaryFactories.constFind(key);
    if (it == m_supplementaryFactories.constEnd()) {
        qWarning("CollectionView: no %s view registered for the identifier %s", qPrintable(kind), qPrintable(identifier));
        return nullptr;
    }
    CollectionReusableView *view = it.value()();
    if (view) {
        view->setProperty(kPoolKeyProperty, key);
        view->setParent(contentView());
        view->hide();
    }
    return view;
}

// Hides the view and returns it to its pool. The caller must drop its own entry in the visible
// map, or the view would be both on show and free to be dequeued.
void CollectionView::recycle(CollectionReusableView *view)
{
    forgetContentGeometry(view);
    view->hide();
    const QString key = view->property(kPoolKeyProperty).toString();
    // A view that no dequeue method made has no key, and one without an identifier can't be asked
    // for again. Deletion waits for the event loop, so a view still handling an event lives until
    // that is done.
    if (key.isEmpty() || view->reuseIdentifier().isEmpty())
        view->deleteLater();
    else
        m_pool[key].append(view);
}

// Counts the items of the last layout, not what the data source would say now. A section out of
// range has 0, which also guards the row checks of the callers.
qint64 CollectionView::numberOfItemsInSection(qint64 section) const
{
    return (section < 0 || section >= numberOfSections()) ? 0 : qint64(m_sections[size_t(section)].items.size());
}

// An index path outside the layout gives an empty rectangle.
QRectF CollectionView::frameForItemAtIndexPath(const IndexPath &ip) const
{
    if (ip.row < 0 || ip.row >= numberOfItemsInSection(ip.section))
        return {};
    return m_sections[size_t(ip.section)].items[size_t(ip.row)];
}

QRectF CollectionView::frameForSupplementaryElementOfKind(const QString &kind, qint64 section) const
{
    if (section < 0 || section >= numberOfSections())
        return {};
    const Section &s = m_sections[size_t(section)];
    if (kind == kSectionHeader)
        return s.header;
    if (kind == kSectionFooter)
        return s.footer;
    return {};
}

// Takes a point in content coordinates and tries the items in order; insets, gaps, headers and
// footers give no item. Edges count as inside, so where items at 0 to 50 and 50 to 100 touch, a
// point at 50 belongs to the first.
std::optional<IndexPath> CollectionView::indexPathForItemAtPoint(const QPointF &p) const
{
    for (size_t s = 0; s < m_sections.size(); ++s) {
        const auto &items = m_sections[s].items;
        for (size_t i = 0; i < items.size(); ++i) {
            if (items[i].contains(p))
                return IndexPath{qint64(s), qint64(i)};
        }
    }
    return std::nullopt;
}

// Null for an item out of sight as well as for one that doesn't exist, so callers must check.
CollectionViewCell *CollectionView::cellForItemAtIndexPath(const IndexPath &ip) const
{
    auto it = m_visible.find(ip);
    return it == m_visible.end() ? nullptr : it->second.data();
}

CollectionReusableView *CollectionView::supplementaryViewForElementKind(const QString &kind, qint64 section) const
{
    auto it = m_visibleSupplementary.find({kind, section});
    return it == m_visibleSupplementary.end() ? nullptr : it->second.data();
}

QList<CollectionViewCell *> CollectionView::visibleCells() const
{
    QList<CollectionViewCell *> out;
    for (const auto &[ip, cell] : m_visible) {
        // A cell deleted elsewhere leaves a null entry here until the next layoutCells.
        if (cell)
            out.append(cell);
    }
    return out;
}

QList<CollectionReusableView *> CollectionView::visibleSupplementaryViewsOfKind(const QString &kind) const
{
    QList<CollectionReusableView *> out;
    for (const auto &[key, view] : m_visibleSupplementary) {
        if (view && key.first == kind)
            out.append(view);
    }
    return out;
}

// Works out each frame in one pass. Lines fill across the view, and "along" is the running
// position in the scrolling direction, so one set of sums serves both directions. The delegate is
// asked while m_sections is being rebuilt, when it holds just the finished sections.
void CollectionView::computeLayout()
{
    m_sections.clear();
    const bool vertical = m_direction == ScrollDirection::Vertical;
    const double across = vertical ? width() : height();
    double along = 0; // where the next section starts
    const qint64 sections = m_dataSource ? qMax<qint64>(0, m_dataSource->numberOfSectionsInCollectionView(this)) : 0;
    for (qint64 s = 0; s < sections; ++s) {
        Section section;
        const EdgeInsets inset = m_delegate ? m_delegate->insetForSectionAtIndex(this, s) : m_sectionInset;
        const double lineSpacing = m_delegate ? m_delegate->minimumLineSpacingForSectionAtIndex(this, s) : m_lineSpacing;
        const double itemSpacing = m_delegate ? m_delegate->minimumInteritemSpacingForSectionAtIndex(this, s) : m_itemSpacing;
        const QSizeF headerSize = m_delegate ? m_delegate->referenceSizeForHeaderInSection(this, s) : m_headerSize;
        const QSizeF footerSize = m_delegate ? m_delegate->referenceSizeForFooterInSection(this, s) : m_footerSize;
        // A header or footer spans the view across; only its extent along the scrolling counts.
        const double headerExtent = vertical ? headerSize.height() : headerSize.width();
        // Both dimensions must be above zero for a header to appear: when scrolling vertically,
        // 0x40 gives none, though the width isn't used otherwise. The footer follows the same
        // rule.
        if (headerExtent > 0 && (vertical ? headerSize.width() : headerSize.height()) > 0) {
            section.header = vertical ? QRectF(0, along, across, headerExtent) : QRectF(along, 0, headerExtent, across);
            along += headerExtent;
        }
        // A negative count is taken as 0; cast to size_t for the reserve below, it would become
        // enormous.
        const qint64 count = m_dataSource ? qMax<qint64>(0, m_dataSource->numberOfItemsInSection(this, s)) : 0;
        section.items.reserve(size_t(count));
        const double startAcross = vertical ? inset.left : inset.top;
        const double endAcross = across - (vertical ? inset.right : inset.bottom);
        double lineStart = along + (vertical ? inset.top : inset.left);
        double pos = startAcross;
        double lineExtent = 0;
        for (qint64 i = 0; i < count; ++i) {
            const QSizeF size = m_delegate ? m_delegate->sizeForItemAtIndexPath(this, {s, i}) : m_itemSize;
            // a is the item's extent across the line, b its extent along the scrolling.
            const double a = vertical ? size.width() : size.height();
            const double b = vertical ? size.height() : size.width();
            // Starts a new line when the item doesn't fit. With a width of 320, side insets of 10,
            // items 100 wide and spacing 10, items land at 10 and 120; the third would end at 330,
            // past 310, and wraps. The first item of a line never wraps, so one wider than the
            // view leaves no empty line before it. The small tolerance keeps rounding from
            // wrapping items that fit exactly.
            if (pos > startAcross && pos + a > endAcross + 1e-6) {
                lineStart += lineExtent + lineSpacing;
                pos = startAcross;
                lineExtent = 0;
            }
            section.items.push_back(vertical ? QRectF(pos, lineStart, a, b) : QRectF(lineStart, pos, b, a));
            pos += a + itemSpacing;
            // The largest item sets the extent of the line: with heights 50 and 80, the next line
            // starts 80 plus the line spacing further on.
            lineExtent = qMax(lineExtent, b);
        }
        // A section without items still takes its two insets, as lineExtent is then 0.
        along = lineStart + lineExtent + (vertical ? inset.bottom : inset.right);
        const double footerExtent = vertical ? footerSize.height() : footerSize.width();
        if (footerExtent > 0 && (vertical ? footerSize.width() : footerSize.height()) > 0) {
            section.footer = vertical ? QRectF(0, along, across, footerExtent) : QRectF(along, 0, footerExtent, across);
            along += footerExtent;
        }
        m_sections.push_back(std::move(section));
    }
    // Across the scrolling the content is exactly as large as the view.
    setContentSize(vertical ? QSizeF(across, along) : QSizeF(along, across));
}

void CollectionView::reloadData()
{
    // Cleared before layoutCells is called, which would otherwise see the flag and call back here
    // without end.
    m_needsReload = false;
    // The shown views go to the pools before anything is asked for, so layoutCells can use them
    // again.
    for (auto &[ip, cell] : m_visible) {
        if (cell)
            recycle(cell);
    }
    m_visible.clear();
    for (auto &[key, view] : m_visibleSupplementary) {
        if (view)
            recycle(view);
    }
    m_visibleSupplementary.clear();
    // The highlight is dropped, but the selection stays: layoutCells marks whichever cell now
    // stands at the selected index path.
    m_highlighted.reset();
    computeLayout();
    m_laidOutSize = size();
    layoutCells();
}

void CollectionView::layoutSubviews()
{
    ScrollView::layoutSubviews();
    // Line breaks depend on the view's size, so a new size needs new frames even when the data is
    // the same.
    if (m_needsReload || size() != m_laidOutSize)
        reloadData();
    else
        layoutCells();
}

// Brings the views in line with what is in sight, in four steps: find the items, headers and
// footers that show, recycle the others, ask the data source for the missing ones, then place them
// all.
void CollectionView::layoutCells()
{
    // The data source and the geometry changes below may lead back here. A nested call must not
    // alter the maps while the outer one walks them.
    if (m_inLayout)
        return;
    // Stale frames can't tell what is in sight; reloadData works them out and calls this method
    // again.
    if (m_needsReload) {
        reloadData();
        return;
    }
    m_inLayout = true;
    const QRectF visible = visibleContentRect();
    std::set<IndexPath> needed;
    std::set<SupplementaryKey> neededSupplementary;
    for (size_t s = 0; s < m_sections.size(); ++s) {
        const Section &section = m_sections[s];
        for (size_t i = 0; i < section.items.size(); ++i) {
            if (section.items[i].intersects(visible))
                needed.insert(IndexPath{qint64(s), qint64(i)});
        }
        if (!section.header.isEmpty() && section.header.intersects(visible))
            neededSupplementary.insert({kSectionHeader, qint64(s)});
        if (!section.footer.isEmpty() && section.footer.intersects(visible))
            neededSupplementary.insert({kSectionFooter, qint64(s)});
    }
    // Recycling comes before asking, so a cell leaving at one edge can be reused at the other in
    // the same pass. Entries whose cell was deleted are erased too, and the item is asked for
    // afresh.
    for (auto it = m_visible.begin(); it != m_visible.end();) {
        if (needed.count(it->first) && it->second) {
            ++it;
            continue;
        }
        if (CollectionViewCell *cell = it->second)
            recycle(cell);
        it = m_visible.erase(it);
    }
    for (auto it = m_visibleSupplementary.begin(); it != m_visibleSupplementary.end();) {
        if (neededSupplementary.count(it->first) && it->second) {
            ++it;
            continue;
        }
        if (CollectionReusableView *view = it->second)
            recycle(view);
        it = m_visibleSupplementary.erase(it);
    }
    for (const IndexPath &ip : needed) {
        if (m_visible.count(ip))
            continue;
        // An item for which the data source gives no cell isn't recorded, so the next pass asks
        // again.
        CollectionViewCell *cell = m_dataSource ? m_dataSource->cellForItemAtIndexPath(this, ip) : nullptr;
        if (!cell)
            continue;
        if (cell->parentWidget() != contentView())
            cell->setParent(contentView());
        // Set after the data source has filled the cell, and for both true and false, because a
        // reused cell may carry the marks of its earlier item.
        cell->setSelected(m_selected == ip);
        cell->setHighlighted(m_highlighted == ip);
        m_visible[ip] = cell;
    }
    for (const SupplementaryKey &key : neededSupplementary) {
        if (m_visibleSupplementary.count(key))
            continue;
        CollectionReusableView *view =
            m_dataSource ? m_dataSource->viewForSupplementaryElementOfKind(this, key.first, IndexPath{key.second, 0}) : nullptr;
        if (!view)
            continue;
        if (view->parentWidget() != contentView())
            view->setParent(contentView());
        m_visibleSupplementary[key] = view;
    }
    for (auto &[key, view] : m_visibleSupplementary) {
        setContentGeometry(view, frameForSupplementaryElementOfKind(key.first, key.second));
        view->show();
    }
    // Cells are placed after the headers and footers and raised, so they lie on top where the two
    // overlap. Views already on show are placed again as well.
    for (auto &[ip, cell] : m_visible) {
        setContentGeometry(cell, frameForItemAtIndexPath(ip));
        cell->show();
        cell->raise();
    }
    m_inLayout = false;
}

// Replaces the selection, or clears it when given no index path. The delegate isn't told, as only
// a tap reports to it.
void CollectionView::selectItemAtIndexPath(const std::optional<IndexPath> &indexPath, bool animated, ScrollPosition position)
{
    if (m_selected) {
        if (CollectionViewCell *cell = cellForItemAtIndexPath(*m_selected))
            cell->setSelected(false);
    }
    // Stored before any scrolling, so a cell that comes into sight on the way is marked by
    // layoutCells.
    m_selected = indexPath;
    if (!indexPath)
        return;
    if (CollectionViewCell *cell = cellForItemAtIndexPath(*indexPath))
        cell->setSelected(true);
    if (position != ScrollPosition::None)
        scrollToItemAtIndexPath(*indexPath, position, animated);
}

// Does nothing unless this very item is the selected one.
void CollectionView::deselectItemAtIndexPath(const IndexPath &indexPath, bool)
{
    if (m_selected != indexPath)
        return;
    m_selected.reset();
    if (CollectionViewCell *cell = cellForItemAtIndexPath(indexPath))
        cell->setSelected(false);
}

void CollectionView::scrollToItemAtIndexPath(const IndexPath &indexPath, ScrollPosition position, bool animated)
{
    // The target is read from the frames, so an outstanding reload has to run first.
    if (m_needsReload || size() != m_laidOutSize)
        reloadData();
    if (indexPath.row < 0 || indexPath.row >= numberOfItemsInSection(indexPath.section))
        return;
    const QRectF item = frameForItemAtIndexPath(indexPath);
    const QRectF shown = visibleContentRect();
    QPointF offset = contentOffset();
    const bool vertical = m_direction == ScrollDirection::Vertical;
    // Along the scrolling only: the other axis stays where it is.
    auto place = [&](double start, double extent, double itemStart, double itemExtent, bool atStart, bool centred,
                     bool atEnd, double current) {
        // For a view 400 high and an item from 500 to 600, the top position gives an offset of
        // 500, centred 550 - 200 = 350, and bottom 600 - 400 = 200.
        if (atStart)
            return itemStart;
        if (centred)
            return itemStart + itemExtent / 2 - extent / 2;
        if (atEnd)
            return itemStart + itemExtent - extent;
        // Reached when the position names no place on the scrolling axis, such as Left in a
        // vertical view. It scrolls the least needed: an item that starts before the visible part
        // goes to its start, one that ends after it goes to its end, and one fully visible leaves
        // the offset alone.
        if (itemStart < start)
            return itemStart;
        if (itemStart + itemExtent > start + extent)
            return itemStart + itemExtent - extent;
        return current;
    };
    if (vertical)
        offset.setY(place(shown.top(), shown.height(), item.top(), item.height(), position == ScrollPosition::Top,
                          position == ScrollPosition::CenteredVertically, position == ScrollPosition::Bottom, offset.y()));
    else
        offset.setX(place(shown.left(), shown.width(), item.left(), item.width(), position == ScrollPosition::Left,
                          position == ScrollPosition::CenteredHorizontally, position == ScrollPosition::Right, offset.x()));
    const QPointF lo = minimumContentOffset();
    const QPointF hi = maximumContentOffset();
    // std::clamp needs its upper bound to be no less than the lower one; qMax sees to that should
    // the maximum offset fall below the minimum.
    offset = QPointF(std::clamp(offset.x(), lo.x(), qMax(lo.x(), hi.x())), std::clamp(offset.y(), lo.y(), qMax(lo.y(), hi.y())));
    if (offset != contentOffset())
        setContentOffset(offset, animated);
}

// An item without a cell on show counts as taking touches, since there is no cell to refuse them.
// A cell with interaction switched off is neither highlighted nor reported as tapped.
bool CollectionView::takesTouches(const IndexPath &indexPath) const
{
    const CollectionViewCell *cell = cellForItemAtIndexPath(indexPath);
    return !cell || cell->isUserInteractionEnabled();
}

// Moves the one highlight from the old item to the new. An item that takes no touches is treated
// as none, so asking for it also clears the present highlight.
void CollectionView::setHighlightedItem(const std::optional<IndexPath> &requested)
{
    const std::optional<IndexPath> indexPath = requested && takesTouches(*requested) ? requested : std::nullopt;
    if (m_highlighted == indexPath)
        return;
    if (m_highlighted) {
        if (CollectionViewCell *cell = cellForItemAtIndexPath(*m_highlighted))
            cell->setHighlighted(false);
    }
    m_highlighted = indexPath;
    if (indexPath) {
        if (CollectionViewCell *cell = cellForItemAtIndexPath(*indexPath))
            cell->setHighlighted(true);
    }
}

// Decides for the tap and the highlight gesture only; others are left to the scroll view. Walking
// up from the touched widget and meeting another collection view first means the touch belongs to
// that one, and without this check both would react to it.
bool CollectionView::shouldReceiveTouch(GestureRecognizer *gesture, QWidget *touched)
{
    if (gesture != m_tap && gesture != m_highlightGesture)
        return ScrollView::shouldReceiveTouch(gesture, touched);
    for (QWidget *w = touched; w && w != this; w = w->parentWidget()) {
        if (qobject_cast<CollectionView *>(w))
            return false;
    }
    return true;
}

// Reports a finished tap on an item to the delegate. The selection isn't changed here: the
// delegate has to call selectItemAtIndexPath if the item is to stay marked.
void CollectionView::handleTap(GestureRecognizer *g)
{
    if (g->state() != GestureRecognizer::State::Ended)
        return;
    const auto ip = indexPathForItemAtPoint(g->locationInView(this) + contentOffset());
    if (ip && m_delegate && takesTouches(*ip))
        m_delegate->didSelectItemAtIndexPath(this, *ip);
}

} // namespace platform
