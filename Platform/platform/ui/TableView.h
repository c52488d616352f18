#pragma once

#include <platform/PlatformExport.h>

#include "Geometry.h"
#include "ScrollView.h"
#include "TableViewCell.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QPointer>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace platform PLATFORM_EXPORT {

class PanGestureRecognizer;
class TableView;
class TapGestureRecognizer;

class TableViewDataSource {
public:
    virtual ~TableViewDataSource() = default;
    virtual qint64 numberOfSectionsInTableView(TableView *) { return 1; }
    virtual qint64 numberOfRowsInSection(TableView *tableView, qint64 section) = 0;
    virtual TableViewCell *cellForRowAtIndexPath(TableView *tableView, const IndexPath &indexPath) = 0;
    virtual QString titleForHeaderInSection(TableView *, qint64) { return {}; }
    virtual QString titleForFooterInSection(TableView *, qint64) { return {}; }
};

// Heights, section views, display and selection. Every answer is optional; the defaults are the
// table view's own settings.
class TableViewDelegate : public ScrollViewDelegate {
public:
    virtual double heightForRowAtIndexPath(TableView *tableView, const IndexPath &indexPath);
    virtual double estimatedHeightForRowAtIndexPath(TableView *tableView, const IndexPath &indexPath);
    virtual double heightForHeaderInSection(TableView *tableView, qint64 section);
    virtual double heightForFooterInSection(TableView *tableView, qint64 section);
    // A view returned here belongs to the table view from then on.
    virtual QWidget *viewForHeaderInSection(TableView *, qint64) { return nullptr; }
    virtual QWidget *viewForFooterInSection(TableView *, qint64) { return nullptr; }
    virtual void willDisplayCell(TableView *, TableViewCell *, const IndexPath &) {}
    virtual void didEndDisplayingCell(TableView *, TableViewCell *, const IndexPath &) {}
    virtual bool shouldHighlightRowAtIndexPath(TableView *, const IndexPath &) { return true; }
    virtual void didSelectRowAtIndexPath(TableView *, const IndexPath &) {}
    virtual void didDeselectRowAtIndexPath(TableView *, const IndexPath &) {}
    // The buttons a right-to-left swipe reveals on a row, from the row's right edge inward;
    // asked when a swipe starts. None: the row does not swipe.
    virtual QList<TableViewSwipeAction> trailingSwipeActionsForRowAtIndexPath(TableView *, const IndexPath &)
    {
        return {};
    }
};

// Rows in sections, made on demand from the data source as they come on screen and reused by
// identifier. Row heights are fixed (rowHeight or the delegate's answer) or self-sizing
// (AutomaticDimension: the cell's sizeThatFits once it is shown, an estimate until then).
// A row swiped from right to left shows the delegate's swipe buttons; one row at a time is
// open, and a tap elsewhere on the table, a scroll or a reload closes it.
class TableView : public ScrollView {
    Q_OBJECT
public:
    enum class Style { Plain, Grouped };
    enum class ScrollPosition { None, Top, Middle, Bottom };
    enum class RowAnimation { Fade, Right, Left, Top, Bottom, None, Middle, Automatic };
    enum class SeparatorStyle { None, SingleLine };
    static constexpr double AutomaticDimension = -1;

    explicit TableView(Style style = Style::Plain, QWidget *parent = nullptr);
    ~TableView() override;

    Style style() const { return m_style; }
    TableViewDataSource *dataSource() const { return m_dataSource; }
    void setDataSource(TableViewDataSource *dataSource);
    TableViewDelegate *delegate() const { return m_delegate; }
    void setDelegate(TableViewDelegate *delegate);

    double rowHeight() const { return m_rowHeight; }
    void setRowHeight(double height);
    double estimatedRowHeight() const { return m_estimatedRowHeight; }
    void setEstimatedRowHeight(double height);
    double sectionHeaderHeight() const { return m_sectionHeaderHeight; }
    void setSectionHeaderHeight(double height);
    double sectionFooterHeight() const { return m_sectionFooterHeight; }
    void setSectionFooterHeight(double height);

    // Owned by the table view; their height is their frame's height.
    QWidget *tableHeaderView() const { return m_tableHeader; }
    void setTableHeaderView(QWidget *view);
    QWidget *tableFooterView() const { return m_tableFooter; }
    void setTableFooterView(QWidget *view);

    SeparatorStyle separatorStyle() const { return m_separatorStyle; }
    void setSeparatorStyle(SeparatorStyle style);
    QColor separatorColor() const { return m_separatorColor; }
    void setSeparatorColor(const QColor &color);
    EdgeInsets separatorInset() const { return m_separatorInset; }
    void setSeparatorInset(const EdgeInsets &inset);

    using CellFactory = std::function<TableViewCell *()>;
    void registerClass(CellFactory factory, const QString &identifier);
    template<typename Cell>
    void registerClass(const QString &identifier)
    {
        registerClass([identifier] { return new Cell(TableViewCell::Style::Default, identifier); }, identifier);
    }
    // A cell waiting for reuse, or none.
    TableViewCell *dequeueReusableCellWithIdentifier(const QString &identifier);
    // A cell waiting for reuse, or a new one from the registered factory.
    TableViewCell *dequeueReusableCellWithIdentifier(const QString &identifier, const IndexPath &indexPath);

    void reloadData();
    // Whole reloads so far: reloadData, including an update that had to fall back to one. A
    // screen meant to change single rows is checked with it.
    int reloadCount() const { return m_reloadCount; }
    qint64 numberOfSections() const { return qint64(m_sections.size()); }
    qint64 numberOfRowsInSection(qint64 section) const;

    // Geometry in content coordinates.
    QRectF rectForRowAtIndexPath(const IndexPath &indexPath) const;
    QRectF rectForHeaderInSection(qint64 section) const;
    QRectF rectForFooterInSection(qint64 section) const;
    QRectF rectForSection(qint64 section) const;
    std::optional<IndexPath> indexPathForRowAtPoint(const QPointF &contentPoint) const;
    std::optional<IndexPath> indexPathForCell(const TableViewCell *cell) const;
    TableViewCell *cellForRowAtIndexPath(const IndexPath &indexPath) const; // on screen only
    QList<TableViewCell *> visibleCells() const;
    QList<IndexPath> indexPathsForVisibleRows() const;
    QWidget *headerViewForSection(qint64 section) const;
    QWidget *footerViewForSection(qint64 section) const;

    void scrollToRowAtIndexPath(const IndexPath &indexPath, ScrollPosition position, bool animated);

    // The data source already answers the new counts when these are called.
    void insertRowsAtIndexPaths(const QList<IndexPath> &indexPaths, RowAnimation animation = RowAnimation::Automatic);
    void deleteRowsAtIndexPaths(const QList<IndexPath> &indexPaths, RowAnimation animation = RowAnimation::Automatic);
    void reloadRowsAtIndexPaths(const QList<IndexPath> &indexPaths, RowAnimation animation = RowAnimation::Automatic);
    void insertSections(const QList<qint64> &sections, RowAnimation animation = RowAnimation::Automatic);
    void deleteSections(const QList<qint64> &sections, RowAnimation animation = RowAnimation::Automatic);
    void reloadSections(const QList<qint64> &sections, RowAnimation animation = RowAnimation::Automatic);
    // An update with no change asks the self-sizing rows on screen for their heights again.
    void beginUpdates();
    void endUpdates();
    void performBatchUpdates(const std::function<void()> &updates, const std::function<void(bool)> &completion = {});
    // Runs the changes with cell layout held back, then lays out once, at the offset the table
    // ends at (the phone lays out in a later pass): rows put above the ones on screen followed
    // by the offset move that keeps those in place make no cells for the rows passed over.
    // Scroll reports sent inside still see the cells of before.
    void performWithoutIntermediateLayout(const std::function<void()> &changes);

    bool allowsSelection() const { return m_allowsSelection; }
    void setAllowsSelection(bool allows) { m_allowsSelection = allows; }
    void selectRowAtIndexPath(const std::optional<IndexPath> &indexPath, bool animated, ScrollPosition position);
    void deselectRowAtIndexPath(const IndexPath &indexPath, bool animated);
    std::optional<IndexPath> indexPathForSelectedRow() const { return m_selected; }

    // Creates, places and drops cells for the present offset now.
    void layoutCells();

    // The row whose swipe buttons show, if any.
    std::optional<IndexPath> swipedIndexPath() const;
    // Opens the swipe buttons of a row on screen, asking the delegate for them.
    void showSwipeActionsForRowAtIndexPath(const IndexPath &indexPath, bool animated);
    void hideSwipeActions(bool animated);

    bool gestureRecognizerShouldBegin(GestureRecognizer *gesture) override;

protected:
    void contentOffsetChanged() override;
    void layoutSubviews() override;

private:
    struct Row {
        double height = 0;
        bool automatic = false;
        bool measured = false;
    };
    struct Section {
        std::vector<Row> rows;
        std::vector<double> rowTops; // relative to the section's first row
        double header = 0;
        double footer = 0;
        double top = 0;      // of the header
        double rowsTop = 0;  // of the first row
        double height = 0;   // header, rows and footer
        bool headerFromDelegate = false;
    };
    struct Updates {
        QList<IndexPath> insertRows, deleteRows, reloadRows;
        QList<qint64> insertSections, deleteSections, reloadSections;
        bool isEmpty() const
        {
            return insertRows.isEmpty() && deleteRows.isEmpty() && reloadRows.isEmpty() && insertSections.isEmpty() &&
                   deleteSections.isEmpty() && reloadSections.isEmpty();
        }
    };

    Row makeRow(const IndexPath &indexPath);
    Section makeSection(qint64 section, qint64 rows);
    double resolvedHeaderHeight(qint64 section);
    double resolvedFooterHeight(qint64 section);
    void rebuildGeometry();
    void measure(const IndexPath &indexPath, TableViewCell *cell);
    // A cell put back still shown (keepShown) is hidden by the caller if no row takes it again.
    void enqueue(TableViewCell *cell, const IndexPath &indexPath, bool tellDelegate, bool keepShown = false);
    void placeSectionViews(const QRectF &visible);
    // The section views the delegate keeps go into keptShown (if given) still shown.
    void dropSectionViews(std::vector<QPointer<QWidget>> *keptShown = nullptr);
    bool isPlaced(const QWidget *view) const;
    void applyUpdates(const Updates &updates);
    void handleTap(GestureRecognizer *g);
    void handleSwipe(GestureRecognizer *g);
    bool openSwipe(const IndexPath &indexPath, const QList<TableViewSwipeAction> &actions);
    void moveSwipe(double offset, bool animated);
    void swipeButtonTapped(int index);
    QRectF cellFrame(const IndexPath &indexPath) const;
    double headerTop() const;

    Style m_style;
    TableViewDataSource *m_dataSource = nullptr;
    TableViewDelegate *m_delegate = nullptr;
    double m_rowHeight = 44;
    double m_estimatedRowHeight = AutomaticDimension;
    double m_sectionHeaderHeight = AutomaticDimension;
    double m_sectionFooterHeight = AutomaticDimension;
    QPointer<QWidget> m_tableHeader;
    QPointer<QWidget> m_tableFooter;
    SeparatorStyle m_separatorStyle = SeparatorStyle::SingleLine;
    QColor m_separatorColor;
    EdgeInsets m_separatorInset{0, 15, 0, 0};
    QHash<QString, CellFactory> m_factories;
    QHash<QString, QList<TableViewCell *>> m_reusePool;
    std::vector<Section> m_sections;
    std::map<IndexPath, QPointer<TableViewCell>> m_visible;
    std::map<qint64, QPointer<QWidget>> m_headerViews;
    std::map<qint64, QPointer<QWidget>> m_footerViews;
    std::optional<IndexPath> m_selected;
    bool m_allowsSelection = true;
    int m_updateDepth = 0;
    Updates m_pending;
    bool m_inLayout = false;
    bool m_relayout = false;
    int m_layoutHold = 0;      // performWithoutIntermediateLayout under way
    bool m_heldLayout = false; // a layout was asked for meanwhile
    bool m_needsReload = true;
    int m_reloadCount = 0;
    double m_lastWidth = -1;
    TapGestureRecognizer *m_tap = nullptr;
    PanGestureRecognizer *m_swipePan = nullptr;
    QPointer<TableViewCell> m_swipeCell;             // the row that is open or being swiped
    QList<TableViewSwipeAction> m_swipeActions;      // its buttons
    std::optional<IndexPath> m_swipeCandidate;       // the row a starting swipe would open
    QList<TableViewSwipeAction> m_candidateActions;
    double m_swipeStart = 0;
    Cancelable m_swipeMotion;
};

} // namespace platform
