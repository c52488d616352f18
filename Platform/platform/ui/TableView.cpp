/*
 * Shows a scrolling list of sections and rows while placing cells just for the rows in the visible
 * rectangle, reusing the others through a pool keyed by identifier. The data source and delegate
 * are read into m_sections, rebuildGeometry() turns the heights there into positions, and
 * layoutCells() matches the cells in m_visible to the scroll offset. Most setters mark
 * m_needsReload and leave the work to the next layout. Row and section updates are checked against
 * the data source, and a mismatch falls back to reloadData(). A separate swipe part keeps at most
 * one current row in m_swipeCell and moves it by finger or by animation. Anything that changes a
 * height must run rebuildGeometry() before layoutCells(), since cell frames come straight from the
 * stored positions.
 */
#include "TableView.h"
#include "SectionViewKeeping.h"

#include "Animation.h"
#include "GestureRecognizer.h"
#include "Label.h"
#include "Style.h"

#include <QDebug>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <set>

namespace platform {

namespace {
constexpr double kSwipeDuration = 0.2;
constexpr double kSwipeFlickSpeed = 300; // points per second that open or close at once
} // namespace

// ---- delegate defaults ----------------------------------------------------------------------

double TableViewDelegate::heightForRowAtIndexPath(TableView *tableView, const IndexPath &)
{
    // makeRow() asks the delegate whenever one is set, so a delegate that does not override this
    // must hand back the table's own value. A negative result stands for an automatic height.
    return tableView->rowHeight();
}

double TableViewDelegate::estimatedHeightForRowAtIndexPath(TableView *tableView, const IndexPath &)
{
    return tableView->estimatedRowHeight();
}

double TableViewDelegate::heightForHeaderInSection(TableView *tableView, qint64)
{
    return tableView->sectionHeaderHeight();
}

double TableViewDelegate::heightForFooterInSection(TableView *tableView, qint64)
{
    return tableView->sectionFooterHeight();
}

namespace {
// The header or footer made for a section title.
class SectionTitleView : public View {
public:
    // The label is a child of this view, so Qt deletes it together with the view. The style and
    // header flag are kept because the label's vertical place depends on both.
    SectionTitleView(const QString &title, TableView::Style style, bool header)
        : m_label(new Label(this)), m_style(style), m_header(header)
    {
        m_label->setNumberOfLines(0);
        if (style == TableView::Style::Plain) {
            setBackgroundColor(QColor(0xF7, 0xF7, 0xF7));
            m_label->setFont(boldSystemFont(15));
            m_label->setText(title);
        } else {
            m_label->setFont(systemFont(13));
            m_label->setTextColor(SystemColor::secondaryLabel());
            m_label->setText(header ? title.toUpper() : title);
        }
    }

protected:
    void layoutSubviews() override
    {
        // The text is measured at the width left after 15 points on each side, so a long title
        // wraps before its height is used to place it.
        const double h = m_label->sizeThatFits({width() - 30.0, double(height())}).height();
        // A plain title is centred; a grouped header sits 7 points above the bottom edge and a
        // grouped footer 7 points below the top, each close to its rows. In a grouped header 38
        // high, text 16 high lands at y = 38 - 16 - 7 = 15.
        double y = (height() - h) / 2.0;
        if (m_style == TableView::Style::Grouped)
            y = m_header ? height() - h - 7 : 7;
        m_label->setFrame(QRectF(15, y, width() - 30, h));
    }

private:
    Label *m_label;
    TableView::Style m_style;
    bool m_header;
};
} // namespace

// ---- TableView ------------------------------------------------------------------------------

TableView::TableView(Style style, QWidget *parent) : ScrollView(parent), m_style(style)
{
    setBackgroundColor(style == Style::Grouped ? SystemColor::groupedBackground() : QColor(Qt::white));
    m_separatorColor = SystemColor::separator();
    setAlwaysBounceVertical(true);
    m_tap = new TapGestureRecognizer([this](GestureRecognizer *g) { handleTap(g); });
    // Touches still go to the views inside the cells while the tap is being recognised, so
    // controls in a row keep working.
    m_tap->setCancelsTouchesInView(false);
    addGestureRecognizer(this, m_tap);
    m_swipePan = new PanGestureRecognizer([this](GestureRecognizer *g) { handleSwipe(g); });
    // The table acts as the pan's delegate so that gestureRecognizerShouldBegin() can turn down
    // vertical drags and rows without actions before a swipe starts.
    m_swipePan->setDelegate(this);
    addGestureRecognizer(this, m_swipePan);
}

TableView::~TableView()
{
    m_swipeMotion.cancel();
    // No delegate calls from here on: the delegate may already be gone.
    m_delegate = nullptr;
    m_dataSource = nullptr;
    setScrollDelegate(nullptr);
}

void TableView::setDataSource(TableViewDataSource *dataSource)
{
    // Nothing is read from the data source here. The flag makes the next layout run reloadData(),
    // so several setters in a row cost one reload.
    m_dataSource = dataSource;
    m_needsReload = true;
    setNeedsLayout();
}

void TableView::setDelegate(TableViewDelegate *delegate)
{
    m_delegate = delegate;
    // The same object also receives the scroll callbacks. The reload is needed because the row and
    // section heights held in m_sections came from the previous delegate.
    setScrollDelegate(delegate);
    m_needsReload = true;
    setNeedsLayout();
}

void TableView::setRowHeight(double height)
{
    // Heights are stored per row when the sections are built, so a new default takes effect
    // through a full reload, which also drops the selection.
    m_rowHeight = height;
    m_needsReload = true;
    setNeedsLayout();
}

void TableView::setEstimatedRowHeight(double height)
{
    m_estimatedRowHeight = height;
    m_needsReload = true;
    setNeedsLayout();
}

void TableView::setSectionHeaderHeight(double height)
{
    m_sectionHeaderHeight = height;
    m_needsReload = true;
    setNeedsLayout();
}

void TableView::setSectionFooterHeight(double height)
{
    m_sectionFooterHeight = height;
    m_needsReload = true;
    setNeedsLayout();
}

void TableView::setTableHeaderView(QWidget *view)
{
    if (m_tableHeader == view)
        return;
    // The table owns this view: replacing it deletes the previous one, and passing null removes
    // it. The new view's current height is what rebuildGeometry() reserves, so it should be sized
    // before it is handed over.
    delete m_tableHeader;
    m_tableHeader = view;
    if (view) {
        view->setParent(contentView());
        view->show();
    }
    // The header's height is the starting position of the first section, so every stored top moves
    // with it and must be recomputed before the cells are placed.
    rebuildGeometry();
    layoutCells();
}

void TableView::setTableFooterView(QWidget *view)
{
    if (m_tableFooter == view)
        return;
    delete m_tableFooter;
    m_tableFooter = view;
    if (view) {
        view->setParent(contentView());
        view->show();
    }
    rebuildGeometry();
    layoutCells();
}

void TableView::setSeparatorStyle(SeparatorStyle style)
{
    // Separators take no room in the geometry; layoutCells() hands the style, colour and inset to
    // the cells on screen, and to others as they arrive.
    m_separatorStyle = style;
    layoutCells();
}

void TableView::setSeparatorColor(const QColor &color)
{
    m_separatorColor = color;
    layoutCells();
}

void TableView::setSeparatorInset(const EdgeInsets &inset)
{
    m_separatorInset = inset;
    layoutCells();
}

void TableView::registerClass(CellFactory factory, const QString &identifier)
{
    m_factories.insert(identifier, std::move(factory));
}

TableViewCell *TableView::dequeueReusableCellWithIdentifier(const QString &identifier)
{
    // The pool works as a stack: the cell put in last comes out first. reloadData() depends on
    // this order to give rows their former cells back.
    QList<TableViewCell *> &pool = m_reusePool[identifier];
    while (!pool.isEmpty()) {
        QPointer<TableViewCell> cell = pool.takeLast();
        // A pooled cell may have been deleted elsewhere, which leaves a null pointer behind. Such
        // entries are dropped and the search goes on.
        if (!cell)
            continue;
        cell->prepareForReuse();
        return cell;
    }
    return nullptr;
}

TableViewCell *TableView::dequeueReusableCellWithIdentifier(const QString &identifier, const IndexPath &)
{
    // A pooled cell is preferred; the registered factory runs only when the pool has none. Unlike
    // the overload without an index path, this one can therefore create cells.
    if (TableViewCell *cell = dequeueReusableCellWithIdentifier(identifier))
        return cell;
    auto it = m_factories.constFind(identifier);
    if (it == m_factories.constEnd()) {
        qWarning("TableView: no cell registered for the identifier %s", qPrintable(identifier));
        return nullptr;
    }
    TableViewCell *cell = it.value()();
    if (cell) {
        // A new cell lives in the content view but stays hidden until layoutCells() has given it a
        // frame, so it does not flash at a default position.
        cell->setParent(contentView());
        cell->hide();
    }
    return cell;
}

qint64 TableView::numberOfRowsInSection(qint64 section) const
{
    // Counts come from the stored sections, not from the data source. applyUpdates() relies on
    // this to know the old counts after the data has already changed.
    if (section < 0 || section >= qint64(m_sections.size()))
        return 0;
    return qint64(m_sections[size_t(section)].rows.size());
}

TableView::Row TableView::makeRow(const IndexPath &ip)
{
    Row row;
    // A height of zero or more is final. A negative one makes the row automatic: it starts with an
    // estimate and is measured when its cell comes on screen. With a height of -1 and an estimate
    // of 60, the row takes 60 points until measure() replaces that.
    double h = m_delegate ? m_delegate->heightForRowAtIndexPath(this, ip) : m_rowHeight;
    if (h >= 0) {
        row.height = h;
        return row;
    }
    row.automatic = true;
    double estimate = m_delegate ? m_delegate->estimatedHeightForRowAtIndexPath(this, ip) : m_estimatedRowHeight;
    // Measuring needs a real width, so before the table has one a row without an estimate falls
    // through to the default below.
    if (estimate == 0 && m_dataSource && width() > 0) {
        // No estimates: measure now, as a cell made only for measuring.
        if (TableViewCell *cell = m_dataSource->cellForRowAtIndexPath(this, ip)) {
            cell->setParent(contentView());
            cell->hide();
            cell->resize(width(), cell->height());
            row.height = cell->sizeThatFits(QSizeF(width(), QWIDGETSIZE_MAX)).height();
            row.measured = true;
            // The cell was never displayed, so the delegate is not told that it ended. It goes
            // into the pool, where the coming layout can pick it up for a visible row.
            enqueue(cell, ip, false);
            return row;
        }
    }
    // A zero estimate that could not be measured, or a negative one, becomes 44. The row stays
    // unmeasured, so its real height is still found on arrival.
    row.height = estimate > 0 ? estimate : 44;
    return row;
}

double TableView::resolvedHeaderHeight(qint64 section)
{
    // A negative height means automatic, and then the title alone decides: 38 or 28 points with a
    // title, 18 or 0 without, for grouped and plain. placeSectionViews() asks for no view when the
    // height is 0, so a plain header view without a title needs an explicit height.
    double h = m_delegate ? m_delegate->heightForHeaderInSection(this, section) : m_sectionHeaderHeight;
    if (h >= 0)
        return h;
    const bool hasTitle = m_dataSource && !m_dataSource->titleForHeaderInSection(this, section).isEmpty();
    if (hasTitle)
        return m_style == Style::Grouped ? 38 : 28;
    return m_style == Style::Grouped ? 18 : 0;
}

double TableView::resolvedFooterHeight(qint64 section)
{
    double h = m_delegate ? m_delegate->heightForFooterInSection(this, section) : m_sectionFooterHeight;
    if (h >= 0)
        return h;
    const bool hasTitle = m_dataSource && !m_dataSource->titleForFooterInSection(this, section).isEmpty();
    if (hasTitle)
        return m_style == Style::Grouped ? 38 : 28;
    return m_style == Style::Grouped ? 18 : 0;
}

TableView::Section TableView::makeSection(qint64 section, qint64 rows)
{
    // Only heights are filled in. The tops stay unset until rebuildGeometry() runs, so a new
    // section must not be used for positions before that.
    Section s;
    s.header = resolvedHeaderHeight(section);
    s.footer = resolvedFooterHeight(section);
    s.rows.reserve(size_t(qMax<qint64>(0, rows)));
    for (qint64 r = 0; r < rows; ++r)
        s.rows.push_back(makeRow({section, r}));
    return s;
}

double TableView::headerTop() const { return m_tableHeader ? m_tableHeader->height() : 0.0; }

void TableView::rebuildGeometry()
{
    // Sections are stacked from the table header down, with each row's top stored relative to
    // rowsTop. With a table header of 100, a section header of 28, two rows of 44 and no footer,
    // the section has top 100, rowsTop 128, rowTops 0 and 44, and height 116, so the next section
    // starts at 216.
    double y = headerTop();
    if (m_tableHeader)
        setContentGeometry(m_tableHeader, QRectF(0, 0, width(), m_tableHeader->height()));
    for (Section &s : m_sections) {
        s.top = y;
        y += s.header;
        s.rowsTop = y;
        s.rowTops.resize(s.rows.size());
        double ry = 0;
        for (size_t i = 0; i < s.rows.size(); ++i) {
            s.rowTops[i] = ry;
            ry += s.rows[i].height;
        }
        y += ry + s.footer;
        s.height = y - s.top;
    }
    if (m_tableFooter) {
        setContentGeometry(m_tableFooter, QRectF(0, y, width(), m_tableFooter->height()));
        y += m_tableFooter->height();
    }
    setContentSize(QSizeF(width(), y));
}

void TableView::reloadData()
{
    ++m_reloadCount;
    // Closing without animation finishes at once, so no swipe is left pointing at a cell that is
    // about to change rows.
    hideSwipeActions(false);
    // The flag must be cleared before layoutCells() below, which would otherwise call reloadData()
    // again without end.
    m_needsReload = false;
    // The rows on screen go back to the pool still shown, the first row's cell last so that the
    // first row asks for it first: the new rows mostly take them again where they are, and a
    // cell hidden and shown again costs its whole tree show events and a repaint. So does the
    // delegate's kept header. Whatever the new rows leave is hidden once they are placed.
    std::vector<QPointer<QWidget>> shownAside;
    std::map<IndexPath, QPointer<TableViewCell>> visible;
    // The map is emptied before the delegate hears about the cells, so a lookup made from its
    // callback finds no stale rows.
    visible.swap(m_visible);
    for (auto it = visible.rbegin(); it != visible.rend(); ++it) {
        if (!it->second)
            continue;
        shownAside.emplace_back(it->second.data());
        enqueue(it->second, it->first, true, true);
    }
    dropSectionViews(&shownAside);
    // Index paths may mean other rows after a reload, so the selection is dropped without telling
    // the delegate.
    m_selected.reset();
    m_sections.clear();
    if (m_dataSource) {
        const qint64 n = qMax<qint64>(0, m_dataSource->numberOfSectionsInTableView(this));
        m_sections.reserve(size_t(n));
        for (qint64 s = 0; s < n; ++s)
            m_sections.push_back(makeSection(s, qMax<qint64>(0, m_dataSource->numberOfRowsInSection(this, s))));
    }
    rebuildGeometry();
    layoutCells();
    // Views taken again by the new layout are found by isPlaced() and stay shown. The pointers are
    // guarded because a view may have been deleted during the layout.
    for (const QPointer<QWidget> &view : shownAside) {
        if (view && !isPlaced(view))
            view->hide();
    }
}

bool TableView::isPlaced(const QWidget *view) const
{
    for (const auto &[ip, cell] : m_visible) {
        if (cell == view)
            return true;
    }
    for (const auto *cache : {&m_headerViews, &m_footerViews}) {
        for (const auto &[section, placed] : *cache) {
            if (placed == view)
                return true;
        }
    }
    return false;
}

QRectF TableView::cellFrame(const IndexPath &ip) const
{
    // Gives a rectangle in content coordinates and does no range check. The index path must exist
    // in m_sections; rectForRowAtIndexPath() is the checked way in.
    const Section &s = m_sections[size_t(ip.section)];
    return QRectF(0, s.rowsTop + s.rowTops[size_t(ip.row)], width(), s.rows[size_t(ip.row)].height);
}

QRectF TableView::rectForRowAtIndexPath(const IndexPath &ip) const
{
    if (ip.section < 0 || ip.section >= numberOfSections() || ip.row < 0 || ip.row >= numberOfRowsInSection(ip.section))
        return {};
    return cellFrame(ip);
}

QRectF TableView::rectForHeaderInSection(qint64 section) const
{
    if (section < 0 || section >= numberOfSections())
        return {};
    const Section &s = m_sections[size_t(section)];
    return QRectF(0, s.top, width(), s.header);
}

QRectF TableView::rectForFooterInSection(qint64 section) const
{
    if (section < 0 || section >= numberOfSections())
        return {};
    const Section &s = m_sections[size_t(section)];
    return QRectF(0, s.top + s.height - s.footer, width(), s.footer);
}

QRectF TableView::rectForSection(qint64 section) const
{
    if (section < 0 || section >= numberOfSections())
        return {};
    const Section &s = m_sections[size_t(section)];
    return QRectF(0, s.top, width(), s.height);
}

std::optional<IndexPath> TableView::indexPathForRowAtPoint(const QPointF &p) const
{
    for (size_t si = 0; si < m_sections.size(); ++si) {
        const Section &s = m_sections[si];
        // The point is in content coordinates. One that falls on a header, a footer or outside
        // every section belongs to no row, so the result is empty.
        const double y = p.y() - s.rowsTop;
        if (p.y() < s.top || p.y() >= s.top + s.height || y < 0)
            continue;
        // Finds the first row that starts below the point; the row before it is the candidate.
        // With tops 0, 44, 88 and y = 50 the search stops at 88, giving row 1. At exactly y = 44
        // it also gives row 1, because a row includes its top edge but not its bottom one.
        auto it = std::upper_bound(s.rowTops.begin(), s.rowTops.end(), y);
        if (it == s.rowTops.begin())
            continue;
        const size_t r = size_t(std::distance(s.rowTops.begin(), it) - 1);
        if (y < s.rowTops[r] + s.rows[r].height)
            return IndexPath{qint64(si), qint64(r)};
    }
    return std::nullopt;
}

std::optional<IndexPath> TableView::indexPathForCell(const TableViewCell *cell) const
{
    for (const auto &[ip, c] : m_visible) {
        if (c == cell)
            return ip;
    }
    return std::nullopt;
}

TableViewCell *TableView::cellForRowAtIndexPath(const IndexPath &ip) const
{
    // Rows off screen have no cell, so null is an ordinary answer here and callers must check for
    // it.
    auto it = m_visible.find(ip);
    return it == m_visible.end() ? nullptr : it->second.data();
}

QList<TableViewCell *> TableView::visibleCells() const
{
    QList<TableViewCell *> out;
    for (const auto &[ip, c] : m_visible) {
        if (c)
            out.append(c);
    }
    return out;
}

QList<IndexPath> TableView::indexPathsForVisibleRows() const
{
    QList<IndexPath> out;
    for (const auto &[ip, c] : m_visible)
        out.append(ip);
    return out;
}

QWidget *TableView::headerViewForSection(qint64 section) const
{
    auto it = m_headerViews.find(section);
    return it == m_headerViews.end() ? nullptr : it->second.data();
}

QWidget *TableView::footerViewForSection(qint64 section) const
{
    auto it = m_footerViews.find(section);
    return it == m_footerViews.end() ? nullptr : it->second.data();
}

void TableView::measure(const IndexPath &ip, TableViewCell *cell)
{
    // The index path must be in range. Only the stored height changes; the caller compares it with
    // the old one and runs rebuildGeometry() if it differs, since the tops of all later rows move
    // too.
    Row &row = m_sections[size_t(ip.section)].rows[size_t(ip.row)];
    // A cell still shown at the row's width (kept through a reload) is measured as it stands:
    // sizing it to the estimate first would lay it out once more just before its real frame.
    if (cell->isHidden() || cell->width() != width())
        cell->resize(width(), qMax(1, qRound(row.height)));
    row.height = qMax(0.0, cell->sizeThatFits(QSizeF(width(), QWIDGETSIZE_MAX)).height());
    row.measured = true;
}

void TableView::enqueue(TableViewCell *cell, const IndexPath &ip, bool tellDelegate, bool keepShown)
{
    if (!cell)
        return;
    // The delegate is told first, while the cell still has its content and swipe state.
    if (tellDelegate && m_delegate)
        m_delegate->didEndDisplayingCell(this, cell, ip);
    // A recycled cell must not keep sliding under another row, so the running motion is stopped
    // and the swipe state forgotten before the offset is reset.
    if (cell == m_swipeCell) {
        m_swipeMotion.cancel();
        m_swipeCell = nullptr;
        m_swipeActions.clear();
    }
    cell->setSwipeOffset(0);
    forgetContentGeometry(cell);
    // A cell without an identifier could never be asked for again, so it is deleted instead of
    // pooled. deleteLater() waits for the event loop, as the cell may still be handling an event.
    if (cell->reuseIdentifier().isEmpty()) {
        cell->hide();
        cell->deleteLater();
        return;
    }
    if (!keepShown)
        cell->hide();
    QList<TableViewCell *> &pool = m_reusePool[cell->reuseIdentifier()];
    // A cell listed twice could be handed to two rows at the same time, so a second entry is
    // refused.
    if (!pool.contains(cell))
        pool.append(cell);
}

void TableView::layoutCells()
{
    // While a hold is active the request is only remembered; performWithoutIntermediateLayout()
    // runs a single layout at the end.
    if (m_layoutHold > 0) {
        m_heldLayout = true;
        return;
    }
    // The data source, delegate or geometry calls made below can ask for a layout again. Such a
    // nested call is noted and served by another pass or by the rerun at the end, because a nested
    // run would change m_visible while it is being walked.
    if (m_inLayout) {
        m_relayout = true;
        return;
    }
    if (m_needsReload) {
        reloadData(); // lays out
        return;
    }
    m_inLayout = true;
    QList<QPair<IndexPath, QPointer<TableViewCell>>> shown;
    std::set<IndexPath> needed;
    // Measuring rows can change which rows fit, so the work repeats until the heights settle, six
    // passes at most. In a view 440 high with estimates of 44, rows 0 to 10 are needed; if each
    // measures 88, the next pass needs only rows 0 to 5 and the others return to the pool.
    for (int pass = 0; pass < 6; ++pass) {
        m_relayout = false;
        needed.clear();
        const QRectF visible = visibleContentRect();
        bool changed = false;
        for (size_t si = 0; si < m_sections.size(); ++si) {
            const Section &s = m_sections[si];
            if (s.top > visible.bottom() || s.top + s.height < visible.top())
                continue;
            const double from = visible.top() - s.rowsTop;
            // A binary search finds the row that covers the top of the visible area, so a long
            // section is not walked from its first row. If the section starts below that edge, the
            // search yields row 0.
            auto it = std::upper_bound(s.rowTops.begin(), s.rowTops.end(), from);
            size_t r = it == s.rowTops.begin() ? 0 : size_t(std::distance(s.rowTops.begin(), it) - 1);
            for (; r < s.rows.size(); ++r) {
                const double top = s.rowsTop + s.rowTops[r];
                if (top > visible.bottom())
                    break;
                if (top + s.rows[r].height < visible.top())
                    continue;
                needed.insert(IndexPath{qint64(si), qint64(r)});
            }
        }
        // Rows that left go back to the reuse pool before new rows ask for cells.
        for (auto it = m_visible.begin(); it != m_visible.end();) {
            if (!needed.count(it->first) || !it->second) {
                TableViewCell *cell = it->second;
                const IndexPath ip = it->first;
                // The entry is removed before enqueue() calls the delegate, so a lookup from there
                // no longer finds the departed row. erase() also supplies the next valid iterator.
                it = m_visible.erase(it);
                enqueue(cell, ip, true);
            } else {
                ++it;
            }
        }
        for (const IndexPath &ip : needed) {
            if (m_visible.count(ip) && m_visible[ip])
                continue;
            TableViewCell *cell = m_dataSource ? m_dataSource->cellForRowAtIndexPath(this, ip) : nullptr;
            // The row keeps its space but stays blank. As it is missing from m_visible, the data
            // source is asked again on the next pass or layout.
            if (!cell) {
                qWarning("TableView: the data source gave no cell for row %lld in section %lld", ip.row, ip.section);
                continue;
            }
            if (cell->parentWidget() != contentView())
                cell->setParent(contentView());
            m_visible[ip] = cell;
            shown.append({ip, cell});
            Row &row = m_sections[size_t(ip.section)].rows[size_t(ip.row)];
            // The measured flag keeps a row from being measured again each time it scrolls in; a
            // width change or a reload clears it.
            if (row.automatic && !row.measured && width() > 0) {
                const double before = row.height;
                measure(ip, cell);
                changed = changed || before != row.height;
            }
        }
        // New heights move the rows below, so the set of needed rows is worked out again from the
        // fresh positions.
        if (changed) {
            rebuildGeometry();
            continue;
        }
        if (!m_relayout)
            break;
    }
    const bool separators = m_separatorStyle == SeparatorStyle::SingleLine;
    for (const auto &[ip, cell] : m_visible) {
        if (!cell)
            continue;
        setContentGeometry(cell, cellFrame(ip));
        cell->setSeparatorInset(m_separatorInset);
        // In a grouped table the last row of a section has no separator.
        const bool lastInGroup = m_style == Style::Grouped && ip.row + 1 == numberOfRowsInSection(ip.section);
        cell->setSeparator(separators && !lastInGroup, m_separatorColor);
        // Selection is stored by index path and pushed to the cell here, so a reused cell does not
        // carry over the state of its former row.
        cell->setSelected(m_selected && *m_selected == ip);
        cell->show();
        cell->layoutIfNeeded();
    }
    placeSectionViews(visibleContentRect());
    // Cleared before the delegate is called, so a layout requested from willDisplayCell() runs
    // directly instead of being postponed.
    m_inLayout = false;
    for (const auto &[ip, cell] : shown) {
        // A cell taken in an early pass may have been returned in a later one, or moved by an
        // earlier callback. Only cells still placed at that row are announced.
        if (cell && m_delegate && m_visible.count(ip) && m_visible[ip] == cell)
            m_delegate->willDisplayCell(this, cell, ip);
    }
    if (m_relayout) {
        m_relayout = false;
        layoutCells();
    }
}

void TableView::placeSectionViews(const QRectF &visible)
{
    for (size_t si = 0; si < m_sections.size(); ++si) {
        const Section &s = m_sections[si];
        const qint64 section = qint64(si);
        const bool onScreen = !(s.top > visible.bottom() || s.top + s.height < visible.top());
        auto viewFor = [&](bool header) -> QWidget * {
            auto &cache = header ? m_headerViews : m_footerViews;
            // A null result is cached too, so the delegate and data source are asked once per
            // section until dropSectionViews() empties the cache.
            auto it = cache.find(section);
            if (it != cache.end())
                return it->second;
            QWidget *view = nullptr;
            if (m_delegate)
                view = header ? m_delegate->viewForHeaderInSection(this, section)
                              : m_delegate->viewForFooterInSection(this, section);
            if (!view && m_dataSource) {
                const QString title = header ? m_dataSource->titleForHeaderInSection(this, section)
                                             : m_dataSource->titleForFooterInSection(this, section);
                if (!title.isEmpty())
                    view = new SectionTitleView(title, m_style, header);
            }
            // A view handed out again is already in place (moving it to the same parent would hide it).
            if (view && view->parentWidget() != contentView())
                view->setParent(contentView());
            cache[section] = view;
            return view;
        };
        // Views are created when their section is on screen and has room for them. For other
        // sections only an existing view is fetched, so that it can be hidden and kept in
        // position.
        QWidget *header = (onScreen && s.header > 0) ? viewFor(true) : headerViewForSection(section);
        QWidget *footer = (onScreen && s.footer > 0) ? viewFor(false) : footerViewForSection(section);
        if (header) {
            header->setVisible(onScreen && s.header > 0);
            double y = s.top;
            if (m_style == Style::Plain) {
                // Plain headers stay at the top while their section scrolls under them.
                const double pinned = contentOffset().y() + contentInset().top;
                // The header follows the top edge but may not leave its section. With top 100,
                // height 300 and a header of 28, an edge at 150 puts it at 150, while an edge at
                // 390 gives 100 + 300 - 28 = 372, so the next section pushes it out of view.
                y = qMin(qMax(s.top, pinned), s.top + s.height - s.header);
            }
            setContentGeometry(header, QRectF(0, y, width(), s.header));
            // Rows scroll beneath a pinned header, so it must lie above the cells, including those
            // added since the last layout.
            header->raise();
        }
        if (footer) {
            footer->setVisible(onScreen && s.footer > 0);
            setContentGeometry(footer, QRectF(0, s.top + s.height - s.footer, width(), s.footer));
        }
    }
}

void TableView::dropSectionViews(std::vector<QPointer<QWidget>> *keptShown)
{
    for (auto *cache : {&m_headerViews, &m_footerViews}) {
        for (auto &[section, view] : *cache) {
            if (!view)
                continue;
            forgetContentGeometry(view);
            // A view its delegate keeps (built once and handed out again) is only taken off.
            const bool kept = view->property(kDelegateKeepsSectionView).toBool();
            // During a reload a kept view stays visible and is passed back to the caller, which
            // hides it if the new layout does not use it.
            if (kept && keptShown) {
                keptShown->emplace_back(view.data());
                continue;
            }
            view->hide();
            if (!kept)
                view->deleteLater();
        }
        // With the cache empty, the next layout asks for every needed header and footer again.
        cache->clear();
    }
}

void TableView::contentOffsetChanged()
{
    // A scroll by the finger closes an open row.
    if (m_swipeCell && isDragging())
        hideSwipeActions(true);
    // Both the rows needed and the pinned header positions depend on the offset, so each scroll
    // step lays out again.
    layoutCells();
}

void TableView::layoutSubviews()
{
    ScrollView::layoutSubviews();
    if (m_needsReload) {
        reloadData();
        return;
    }
    if (width() != m_lastWidth) {
        m_lastWidth = width();
        // Self-sizing heights depend on the width: measure again as rows come on screen.
        for (Section &s : m_sections) {
            for (Row &r : s.rows)
                r.measured = false;
        }
        std::map<IndexPath, QPointer<TableViewCell>> visible;
        visible.swap(m_visible);
        for (auto &[ip, cell] : visible)
            m_visible[ip] = cell;
        // Rows on screen are measured at the new width at once. Those off screen keep their old
        // height as an estimate until they arrive.
        for (auto &[ip, cell] : m_visible) {
            Row &row = m_sections[size_t(ip.section)].rows[size_t(ip.row)];
            if (cell && row.automatic)
                measure(ip, cell);
        }
        rebuildGeometry();
    }
    // Runs even when the width is unchanged, since a taller view can bring in more rows.
    layoutCells();
}

void TableView::scrollToRowAtIndexPath(const IndexPath &ip, ScrollPosition position, bool animated)
{
    // A waiting reload is done first so that the index path is checked against the rows the data
    // source has now.
    if (m_needsReload)
        reloadData();
    // A null rectangle alone does not prove that the row is missing: a row of height 0 in a table
    // without width has one too. The row count settles it.
    if (rectForRowAtIndexPath(ip).isNull() && numberOfRowsInSection(ip.section) <= ip.row) {
        qWarning("TableView: no row %lld in section %lld to scroll to", ip.row, ip.section);
        return;
    }
    // Kept as a function because the target must be computed again whenever arriving rows have
    // changed the geometry.
    auto target = [&]() {
        const QRectF rect = rectForRowAtIndexPath(ip);
        const EdgeInsets inset = contentInset();
        double y = contentOffset().y();
        ScrollPosition p = position;
        // None means the smallest move: a row above the visible area is brought to its top, one
        // below to its bottom, and a row already in view leaves the offset alone.
        if (p == ScrollPosition::None) {
            if (rect.top() < y + inset.top)
                p = ScrollPosition::Top;
            else if (rect.bottom() > y + height() - inset.bottom)
                p = ScrollPosition::Bottom;
        }
        switch (p) {
        case ScrollPosition::Top: y = rect.top() - inset.top; break;
        // Centres the row in the area between the insets. With a row centre at 500, a height of
        // 400 and no insets, the offset becomes 500 - 200 = 300.
        case ScrollPosition::Middle: y = rect.center().y() - (height() - inset.top - inset.bottom) / 2.0 - inset.top; break;
        case ScrollPosition::Bottom: y = rect.bottom() - height() + inset.bottom; break;
        case ScrollPosition::None: break;
        }
        y = qBound(minimumContentOffset().y(), y, maximumContentOffset().y());
        return QPointF(contentOffset().x(), y);
    };
    // An animated scroll aims once, using the heights known now, and does not correct itself for
    // rows measured on the way.
    if (animated) {
        setContentOffset(target(), true);
        return;
    }
    // Rows measured on arrival can move the target; settle in a few passes.
    for (int pass = 0; pass < 4; ++pass) {
        const QPointF t = target();
        if (t == contentOffset())
            break;
        setContentOffset(t, false);
    }
}

void TableView::insertRowsAtIndexPaths(const QList<IndexPath> &indexPaths, RowAnimation)
{
    // Inserted paths count in the table as it is after the update, while deleted and reloaded ones
    // count in the table before it. The data source must already hold the new rows. The animation
    // argument is not used, so the change appears at once.
    Updates u;
    u.insertRows = indexPaths;
    applyUpdates(u);
}

void TableView::deleteRowsAtIndexPaths(const QList<IndexPath> &indexPaths, RowAnimation)
{
    Updates u;
    u.deleteRows = indexPaths;
    applyUpdates(u);
}

void TableView::reloadRowsAtIndexPaths(const QList<IndexPath> &indexPaths, RowAnimation)
{
    Updates u;
    u.reloadRows = indexPaths;
    applyUpdates(u);
}

void TableView::insertSections(const QList<qint64> &sections, RowAnimation)
{
    Updates u;
    u.insertSections = sections;
    applyUpdates(u);
}

void TableView::deleteSections(const QList<qint64> &sections, RowAnimation)
{
    Updates u;
    u.deleteSections = sections;
    applyUpdates(u);
}

void TableView::reloadSections(const QList<qint64> &sections, RowAnimation)
{
    Updates u;
    u.reloadSections = sections;
    applyUpdates(u);
}

void TableView::beginUpdates() { ++m_updateDepth; }

void TableView::endUpdates()
{
    // An end without a matching begin is ignored, which keeps the depth from going below zero.
    if (m_updateDepth == 0)
        return;
    if (--m_updateDepth > 0)
        return;
    Updates u;
    // The collected changes are moved out first, so m_pending is empty again for updates started
    // from callbacks.
    std::swap(u, m_pending);
    if (!u.isEmpty()) {
        applyUpdates(u);
        return;
    }
    // An empty update asks the self-sizing rows on screen for their heights again, as the phone
    // does: a row whose content grew takes its new height without being made again (its cell,
    // and the input in it, stay).
    if (m_needsReload)
        return;
    bool changed = false;
    for (auto &[ip, cell] : m_visible) {
        if (!cell || ip.section < 0 || size_t(ip.section) >= m_sections.size())
            continue;
        Section &section = m_sections[size_t(ip.section)];
        if (ip.row < 0 || size_t(ip.row) >= section.rows.size() || !section.rows[size_t(ip.row)].automatic)
            continue;
        const double before = section.rows[size_t(ip.row)].height;
        measure(ip, cell);
        changed = changed || section.rows[size_t(ip.row)].height != before;
    }
    // Without a changed height there is nothing to move, so the layout is skipped.
    if (changed) {
        rebuildGeometry();
        layoutCells();
    }
}

void TableView::performBatchUpdates(const std::function<void()> &updates, const std::function<void(bool)> &completion)
{
    beginUpdates();
    if (updates)
        updates();
    endUpdates();
    // Updates are applied without animation, so the completion runs before this method returns and
    // is given true each time.
    if (completion)
        completion(true);
}

void TableView::performWithoutIntermediateLayout(const std::function<void()> &changes)
{
    // The changes may delete the table itself. The guard is checked before any member is touched
    // again.
    QPointer<TableView> self(this);
    ++m_layoutHold;
    if (changes)
        changes();
    if (!self)
        return;
    // Holds can be nested. Only the outermost one lays out, and only if a layout was asked for
    // meanwhile.
    if (--m_layoutHold == 0 && m_heldLayout) {
        m_heldLayout = false;
        layoutCells();
    }
}

void TableView::applyUpdates(const Updates &u)
{
    // Inside beginUpdates() and endUpdates() the changes are only gathered. The data source may be
    // halfway through its own changes, so it is not asked for counts until the outermost end.
    if (m_updateDepth > 0) {
        m_pending.insertRows += u.insertRows;
        m_pending.deleteRows += u.deleteRows;
        m_pending.reloadRows += u.reloadRows;
        m_pending.insertSections += u.insertSections;
        m_pending.deleteSections += u.deleteSections;
        m_pending.reloadSections += u.reloadSections;
        return;
    }
    // With a reload waiting, the stored sections are out of date and cannot be compared, so
    // everything is read anew.
    if (m_needsReload || !m_dataSource) {
        reloadData();
        return;
    }
    hideSwipeActions(false);
    const qint64 oldCount = numberOfSections();
    const qint64 newCount = qMax<qint64>(0, m_dataSource->numberOfSectionsInTableView(this));
    const QSet<qint64> deletedSections(u.deleteSections.begin(), u.deleteSections.end());
    const QSet<qint64> insertedSections(u.insertSections.begin(), u.insertSections.end());
    const QSet<qint64> reloadedSections(u.reloadSections.begin(), u.reloadSections.end());
    auto mismatch = [this](const char *what) {
        // The data source does not match the update: show what it holds now.
        qWarning("TableView: %s does not match the data source; reloading", what);
        reloadData();
    };
    // The counts must agree before any mapping is tried: 3 old sections with 1 deleted and 2
    // inserted must give 4 in the data source.
    if (oldCount - deletedSections.size() + insertedSections.size() != newCount)
        return mismatch("the section update");

    // Old section -> new section.
    std::map<qint64, qint64> sectionMap;
    {
        // Pairs the surviving old sections with the new places that were not inserted, in order.
        // With 3 old sections, 0 deleted and 1 inserted, old 1 becomes new 0 and old 2 becomes new
        // 2.
        qint64 o = 0;
        for (qint64 n = 0; n < newCount; ++n) {
            if (insertedSections.contains(n))
                continue;
            while (o < oldCount && deletedSections.contains(o))
                ++o;
            if (o >= oldCount)
                return mismatch("the section update");
            sectionMap[o++] = n;
        }
    }
    std::map<qint64, qint64> newToOld;
    for (auto [o, n] : sectionMap)
        newToOld[n] = o;

    // The result is built aside, as the old rows are still needed for their heights and a mismatch
    // may stop the work partway.
    std::vector<Section> sections(static_cast<size_t>(newCount));
    // Per old section kept, the new row of each old row (-1: deleted or reloaded). Flat arrays,
    // not maps: a long table gets a few rows inserted at a time, and the rows that keep their
    // height and cell are looked up only for the cells on screen and the selection.
    std::map<qint64, std::vector<qint64>> newRowOfOld;
    for (qint64 n = 0; n < newCount; ++n) {
        const qint64 rows = qMax<qint64>(0, m_dataSource->numberOfRowsInSection(this, n));
        auto oldIt = newToOld.find(n);
        // An inserted or reloaded section is built from scratch. It gets no entry in newRowOfOld,
        // so any cells it had on screen go back to the pool and a selection in it is cleared.
        if (oldIt == newToOld.end() || reloadedSections.contains(oldIt->second)) {
            sections[size_t(n)] = makeSection(n, rows);
            continue;
        }
        const qint64 o = oldIt->second;
        const qint64 oldRows = numberOfRowsInSection(o);
        std::vector<char> deleted(size_t(oldRows), 0), reloaded(size_t(oldRows), 0), inserted(size_t(rows), 0);
        qint64 deletedCount = 0, insertedCount = 0;
        for (const IndexPath &ip : u.deleteRows) {
            // A path given twice must count once, or the count check below would fail for a valid
            // update.
            if (ip.section == o && ip.row >= 0 && ip.row < oldRows && !deleted[size_t(ip.row)]) {
                deleted[size_t(ip.row)] = 1;
                ++deletedCount;
            }
        }
        for (const IndexPath &ip : u.insertRows) {
            if (ip.section != n)
                continue;
            if (ip.row < 0 || ip.row >= rows)
                return mismatch("the row update");
            if (!inserted[size_t(ip.row)]) {
                inserted[size_t(ip.row)] = 1;
                ++insertedCount;
            }
        }
        for (const IndexPath &ip : u.reloadRows) {
            if (ip.section == o && ip.row >= 0 && ip.row < oldRows)
                reloaded[size_t(ip.row)] = 1;
        }
        // Reloaded rows do not enter the sum, because they are replaced in place.
        if (oldRows - deletedCount + insertedCount != rows)
            return mismatch("the row update");
        std::vector<qint64> &map = newRowOfOld[o];
        map.assign(size_t(oldRows), -1);
        const std::vector<Row> &oldSectionRows = m_sections[size_t(o)].rows;
        Section s;
        s.header = resolvedHeaderHeight(n);
        s.footer = resolvedFooterHeight(n);
        s.rows.reserve(size_t(rows));
        // Walks the new rows and takes the next surviving old row wherever none was inserted. With
        // 3 old rows, row 0 deleted and new row 1 inserted, new 0 comes from old 1 and new 2 from
        // old 2, so the map is -1, 0, 2.
        qint64 orow = 0;
        for (qint64 r = 0; r < rows; ++r) {
            if (inserted[size_t(r)]) {
                s.rows.push_back(makeRow({n, r}));
                continue;
            }
            while (orow < oldRows && deleted[size_t(orow)])
                ++orow;
            if (orow >= oldRows)
                return mismatch("the row update");
            const qint64 old = orow++;
            if (reloaded[size_t(old)]) {
                s.rows.push_back(makeRow({n, r}));
            } else {
                // The copy carries the measured height along, so rows that stay do not jump back
                // to their estimate.
                s.rows.push_back(oldSectionRows[size_t(old)]);
                map[size_t(old)] = r;
            }
        }
        sections[size_t(n)] = std::move(s);
    }
    auto sectionOf = [&sectionMap](qint64 oldSection) {
        auto it = sectionMap.find(oldSection);
        return it == sectionMap.end() ? qint64(-1) : it->second;
    };
    // Translates an old index path to its new one, or to nothing if the row was deleted or
    // reloaded. Both the cells on screen and the selection go through it.
    auto kept = [&](const IndexPath &old) -> std::optional<IndexPath> {
        auto it = newRowOfOld.find(old.section);
        if (it == newRowOfOld.end() || old.row < 0 || old.row >= qint64(it->second.size()))
            return std::nullopt;
        const qint64 row = it->second[size_t(old.row)];
        if (row < 0)
            return std::nullopt;
        return IndexPath{sectionOf(old.section), row};
    };

    std::map<IndexPath, QPointer<TableViewCell>> visible;
    // Surviving cells move to their new index path without being made again. The others are
    // pooled, and the delegate hears of them under their old path.
    for (auto &[ip, cell] : m_visible) {
        const std::optional<IndexPath> now = kept(ip);
        if (now && cell)
            visible[*now] = cell;
        else
            enqueue(cell, ip, true);
    }
    m_visible.swap(visible);
    if (m_selected)
        m_selected = kept(*m_selected);
    m_sections = std::move(sections);
    // Header and footer views are cached by section number, which may now stand for another
    // section, so they are all asked for again.
    dropSectionViews();
    rebuildGeometry();
    layoutCells();
}

void TableView::selectRowAtIndexPath(const std::optional<IndexPath> &ip, bool animated, ScrollPosition position)
{
    // Only one row can be selected, so the former one is cleared first. The delegate is not called
    // from here; handleTap() does that for choices made by the user.
    if (m_selected) {
        if (TableViewCell *old = cellForRowAtIndexPath(*m_selected))
            old->setSelected(false, animated);
    }
    m_selected.reset();
    // An empty path, or one whose row does not exist, leaves the table with nothing selected.
    if (!ip || rectForRowAtIndexPath(*ip).isNull())
        return;
    m_selected = ip;
    if (TableViewCell *cell = cellForRowAtIndexPath(*ip))
        cell->setSelected(true, animated);
    if (position != ScrollPosition::None)
        scrollToRowAtIndexPath(*ip, position, animated);
}

void TableView::deselectRowAtIndexPath(const IndexPath &ip, bool animated)
{
    if (!m_selected || *m_selected != ip)
        return;
    m_selected.reset();
    if (TableViewCell *cell = cellForRowAtIndexPath(ip))
        cell->setSelected(false, animated);
}

void TableView::handleTap(GestureRecognizer *g)
{
    if (g->state() != GestureRecognizer::State::Ended)
        return;
    // A tap beside an open row's buttons only closes it.
    if (m_swipeCell && m_swipeCell->swipeOffset() > 0) {
        hideSwipeActions(true);
        return;
    }
    if (!m_allowsSelection)
        return;
    // The tap is given relative to the table, so the scroll offset is added to get the content
    // coordinates in which rows are stored.
    const auto ip = indexPathForRowAtPoint(g->locationInView(this) + contentOffset());
    if (!ip)
        return;
    if (m_delegate && !m_delegate->shouldHighlightRowAtIndexPath(this, *ip))
        return;
    if (m_selected && *m_selected != *ip) {
        // A copy is needed because deselecting resets m_selected, and the delegate still has to be
        // told which row it was.
        const IndexPath old = *m_selected;
        deselectRowAtIndexPath(old, false);
        if (m_delegate)
            m_delegate->didDeselectRowAtIndexPath(this, old);
    }
    selectRowAtIndexPath(*ip, false, ScrollPosition::None);
    // Called last, when the selection is already up to date, so the delegate may change it or
    // reload. Tapping the selected row again reports it again, without a deselect call.
    if (m_delegate)
        m_delegate->didSelectRowAtIndexPath(this, *ip);
}

// ---- swipe actions --------------------------------------------------------------------------

std::optional<IndexPath> TableView::swipedIndexPath() const
{
    if (!m_swipeCell || m_swipeCell->swipeOffset() <= 0)
        return std::nullopt;
    return indexPathForCell(m_swipeCell);
}

bool TableView::gestureRecognizerShouldBegin(GestureRecognizer *gesture)
{
    if (gesture != m_swipePan)
        return ScrollView::gestureRecognizerShouldBegin(gesture);
    m_swipeCandidate.reset();
    m_candidateActions.clear();
    const QPointF t = m_swipePan->translationInView(this);
    // Only a drag that is more sideways than vertical counts as a swipe; the rest is left to
    // scrolling.
    if (std::abs(t.x()) <= std::abs(t.y()))
        return false;
    // The finger has already moved when this is asked, so the movement is subtracted to find the
    // row where it first landed.
    const QPointF start = m_swipePan->locationInView(this) - t + contentOffset();
    const auto ip = indexPathForRowAtPoint(start);
    if (!ip)
        return false;
    // The open row follows the finger either way; another row opens only to the left.
    if (m_swipeCell && cellForRowAtIndexPath(*ip) == m_swipeCell)
        return true;
    if (t.x() >= 0 || !m_delegate || !cellForRowAtIndexPath(*ip))
        return false;
    // The actions are kept for handleSwipe(), so the delegate is asked for them once per gesture.
    m_candidateActions = m_delegate->trailingSwipeActionsForRowAtIndexPath(this, *ip);
    if (m_candidateActions.isEmpty())
        return false;
    m_swipeCandidate = ip;
    return true;
}

bool TableView::openSwipe(const IndexPath &ip, const QList<TableViewSwipeAction> &actions)
{
    TableViewCell *cell = cellForRowAtIndexPath(ip);
    if (!cell || actions.isEmpty())
        return false;
    if (m_swipeCell && m_swipeCell != cell)
        hideSwipeActions(true);
    m_swipeMotion.cancel();
    m_swipeCell = cell;
    m_swipeActions = actions;
    QPointer<TableView> self(this);
    // The cell holds this callback and can be pooled or outlive the table, so it goes through a
    // guarded pointer.
    cell->setSwipeActions(actions, [self](int index) {
        if (self)
            self->swipeButtonTapped(index);
    });
    return true;
}

void TableView::handleSwipe(GestureRecognizer *g)
{
    switch (g->state()) {
    case GestureRecognizer::State::Began:
        // No candidate means the drag began on the row that is already open, and m_swipeCell is
        // then kept as it is.
        if (m_swipeCandidate && !openSwipe(*m_swipeCandidate, m_candidateActions))
            m_swipeCell = nullptr;
        m_swipeCandidate.reset();
        m_candidateActions.clear();
        m_swipeMotion.cancel();
        // Starting from the current offset lets the finger take over a row that is open or still
        // moving, without a jump.
        m_swipeStart = m_swipeCell ? m_swipeCell->swipeOffset() : 0;
        [[fallthrough]];
    case GestureRecognizer::State::Changed:
        if (m_swipeCell) {
            // A move to the left gives a negative x and so a larger offset. Starting at 80, a drag
            // of 30 to the right gives 50; the result is held between closed and the full width of
            // the buttons.
            const double offset = m_swipeStart - m_swipePan->translationInView(this).x();
            m_swipeCell->setSwipeOffset(qBound(0.0, offset, m_swipeCell->swipeActionsWidth()));
        }
        return;
    case GestureRecognizer::State::Ended: {
        if (!m_swipeCell)
            return;
        const double v = m_swipePan->velocityInView(this).x();
        const double full = m_swipeCell->swipeActionsWidth();
        // A fast flick decides by its direction, otherwise the halfway point does. With buttons
        // 160 wide, a slow release at 90 opens and one at 80 closes, while a speed of 400 to the
        // right closes even from 90.
        const bool open = v < -kSwipeFlickSpeed || (v <= kSwipeFlickSpeed && m_swipeCell->swipeOffset() > full / 2);
        moveSwipe(open ? full : 0, true);
        return;
    }
    case GestureRecognizer::State::Cancelled:
        hideSwipeActions(true);
        return;
    default:
        return;
    }
}

void TableView::moveSwipe(double offset, bool animated)
{
    m_swipeMotion.cancel();
    QPointer<TableViewCell> cell = m_swipeCell;
    if (!cell)
        return;
    QPointer<TableView> self(this);
    // Runs at the end of the motion. An interrupted motion changes nothing, since whoever stopped
    // it now controls the row. The row is forgotten only when fully closed and still the current
    // one.
    auto done = [self, cell, offset](bool finished) {
        if (!finished || !self || !cell)
            return;
        cell->setSwipeOffset(offset);
        if (offset <= 0 && self->m_swipeCell == cell) {
            self->m_swipeCell = nullptr;
            self->m_swipeActions.clear();
        }
    };
    const double from = cell->swipeOffset();
    // Without animation the end state is reached before returning, which reloadData() and
    // applyUpdates() need before they move cells around.
    if (!animated || from == offset) {
        done(true);
        return;
    }
    m_swipeMotion = Animation::animate(
        kSwipeDuration,
        [cell, from, offset](double t) {
            if (cell)
                cell->setSwipeOffset(from + (offset - from) * t);
        },
        done, Animation::Curve::EaseOut);
}

void TableView::showSwipeActionsForRowAtIndexPath(const IndexPath &ip, bool animated)
{
    if (!m_delegate)
        return;
    if (openSwipe(ip, m_delegate->trailingSwipeActionsForRowAtIndexPath(this, ip)))
        moveSwipe(m_swipeCell->swipeActionsWidth(), animated);
}

void TableView::hideSwipeActions(bool animated)
{
    // With no current row there may still be a motion running, and it is stopped as well.
    if (!m_swipeCell) {
        m_swipeMotion.cancel();
        return;
    }
    moveSwipe(0, animated);
}

void TableView::swipeButtonTapped(int index)
{
    if (index < 0 || index >= m_swipeActions.size())
        return;
    QPointer<TableViewCell> cell = m_swipeCell;
    // The handler is copied because running it may reload the table, which clears m_swipeActions
    // while the call is still in progress.
    const auto handler = m_swipeActions[index].handler;
    // The handler's result says whether the row should close; an action without a handler just
    // closes it.
    const bool close = handler ? handler(cell) : true;
    // The handler may have reloaded the table (which closes every row) or opened another.
    if (close && cell && m_swipeCell == cell)
        hideSwipeActions(true);
}

} // namespace platform
