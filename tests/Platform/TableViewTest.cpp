/*
 * Drives TableView through its data source and delegate and checks what ends up on screen: row
 * geometry, cell reuse, updates, repaints, scrolling and swipe buttons. The fixtures own a row
 * model and a table; a test fills the model, loads the table, then changes the model before
 * telling the table, since the table asks the model again for what it shows. Rows are 44 points
 * high unless a test says otherwise, and most expected offsets follow from that. Motion runs on a
 * ManualClock, so a test decides how much time has passed. Event filters on the cells count
 * paints, hides and resizes that the geometry alone would not reveal.
 */
#include "QStringPrinter.h"
#include "EventCounter.h"
#include "TestSupport.h"

#include <platform/ui/Animation.h>
#include <platform/ui/Button.h>
#include <platform/ui/Label.h>
#include <platform/ui/SectionViewKeeping.h>
#include <platform/ui/TableView.h>

#include <gtest/gtest.h>

#include <QPointer>
#include <QResizeEvent>

#include <map>

using namespace platform;
using testsupport::ManualClock;

namespace {
// Rows with texts; the cells count how often they are made and reused.
class Rows : public TableViewDataSource, public TableViewDelegate {
public:
    // Starts as one empty section, so a table loaded without further setup has a section 0 to ask
    // about.
    QList<QStringList> sections{{}};
    // Counted by the factory that the fixture registers, not by this class: a reused cell does not
    // add to it.
    int made = 0;
    QStringList log;
    // Left empty, these two fall back to the base delegate's answer, so a test sets just the
    // heights it cares about.
    std::function<double(const IndexPath &)> height;
    std::function<double(qint64)> headerHeight;

    qint64 numberOfSectionsInTableView(TableView *) override { return sections.size(); }
    qint64 numberOfRowsInSection(TableView *, qint64 s) override { return sections[s].size(); }
    TableViewCell *cellForRowAtIndexPath(TableView *tv, const IndexPath &ip) override
    {
        TableViewCell *cell = tv->dequeueReusableCellWithIdentifier("row", ip);
        // The text is set on each request, because a reused cell still carries the text of the row
        // it showed before.
        cell->textLabel()->setText(sections[ip.section][ip.row]);
        return cell;
    }
    double heightForRowAtIndexPath(TableView *tv, const IndexPath &ip) override
    {
        return height ? height(ip) : TableViewDelegate::heightForRowAtIndexPath(tv, ip);
    }
    double heightForHeaderInSection(TableView *tv, qint64 s) override
    {
        return headerHeight ? headerHeight(s) : TableViewDelegate::heightForHeaderInSection(tv, s);
    }
    void didSelectRowAtIndexPath(TableView *, const IndexPath &ip) override { log << QStringLiteral("select %1.%2").arg(ip.section).arg(ip.row); }
    void scrollViewWillBeginDragging(ScrollView *) override { log << "willBeginDragging"; }
    // The flag is logged as 1 or 0: "didEndDragging 1" means that the content moves on after the
    // finger lifts.
    void scrollViewDidEndDragging(ScrollView *, bool decelerate) override { log << QStringLiteral("didEndDragging %1").arg(decelerate); }
    void scrollViewWillBeginDecelerating(ScrollView *) override { log << "willBeginDecelerating"; }
    void scrollViewDidEndDecelerating(ScrollView *) override { log << "didEndDecelerating"; }
    void scrollViewDidEndScrollingAnimation(ScrollView *) override { log << "didEndScrollingAnimation"; }
};

// A cell whose height follows its text, measured by the label at the row's width.
class NoteCell : public TableViewCell {
public:
    explicit NoteCell(const QString &id) : TableViewCell(Style::Default, id), label(new Label(contentView()))
    {
        label->setNumberOfLines(0);
        // With a point size of -1 Qt picks its default size for the family.
        label->setFont(QFont(label->font().family(), -1));
    }
    Label *label;
    QSizeF sizeThatFits(const QSizeF &size) const override
    {
        // Measures the text at the width the label will really get: 15 points are left free on
        // either side and 10 above and below. A row 200 wide wraps its text at 170. The height of
        // 1e6 stands for no limit.
        return QSizeF(size.width(), label->sizeThatFits({size.width() - 30, 1e6}).height() + 20);
    }

protected:
    void layoutSubviews() override
    {
        TableViewCell::layoutSubviews();
        // These margins must match the 30 and 20 in sizeThatFits(); otherwise the text wraps at
        // another width than it was measured for and no longer fits its row.
        label->setFrame(QRectF(15, 10, width() - 30, height() - 20));
    }
};

QStringList numbered(int n, const QString &prefix = "row")
{
    QStringList out;
    for (int i = 0; i < n; ++i)
        out << QStringLiteral("%1 %2").arg(prefix).arg(i);
    return out;
}

// A template, so that a row model with more delegate answers gets the same table and helpers. The
// rows are declared before the table and so outlive it: members are destroyed in reverse order,
// and the table holds pointers to them once loaded.
template<typename RowsType>
struct TableOf : ::testing::Test {
    RowsType rows;
    TableView table;
    void SetUp() override
    {
        // The table calls this when it has no cell to reuse, which makes rows.made the number of
        // cells really built.
        table.registerClass([&] {
            ++rows.made;
            return new TableViewCell(TableViewCell::Style::Default, "row");
        }, "row");
        table.resize(320, 440);
        table.show();
    }
    // Kept out of SetUp() so that a test can set sections, heights, insets or a header view before
    // the first load.
    void load()
    {
        table.setDataSource(&rows);
        table.setDelegate(&rows);
        table.reloadData();
    }
    // Reads the labels of the cells, not the model, so a stale or swapped cell shows up as a wrong
    // text.
    QStringList visibleTexts() const
    {
        QStringList out;
        for (const IndexPath &ip : table.indexPathsForVisibleRows())
            out << table.cellForRowAtIndexPath(ip)->textLabel()->text();
        return out;
    }
};
using Table = TableOf<Rows>;
} // namespace

TEST_F(Table, FixedRowsAreMadeOnlyOnScreenAndReusedWhileScrolling)
{
    rows.sections = {numbered(100)};
    load();
    EXPECT_EQ(table.contentSize(), QSizeF(320, 4400));
    EXPECT_EQ(table.indexPathsForVisibleRows().size(), 11); // 440 / 44, the last touching the edge
    EXPECT_EQ(table.rectForRowAtIndexPath({0, 5}), QRectF(0, 220, 320, 44));
    EXPECT_EQ(table.cellForRowAtIndexPath({0, 5})->geometry().top(), 220);
    const int madeAtStart = rows.made;

    table.setContentOffset(QPointF(0, 2200));
    EXPECT_EQ(visibleTexts().first(), "row 50");
    // A row that is off screen has no cell, and the table answers null instead of making one.
    EXPECT_EQ(table.cellForRowAtIndexPath({0, 0}), nullptr);
    EXPECT_LE(rows.made, madeAtStart + 1); // cells that left were reused
    // The point is in content coordinates, not relative to the screen: 2250 / 44 is 51.1, hence
    // row 51.
    EXPECT_EQ(table.indexPathForRowAtPoint(QPointF(10, 2200 + 50)), (IndexPath{0, 51}));
}

TEST_F(Table, HeightsFromTheDelegateSectionsHeadersAndTheTableHeader)
{
    rows.sections = {numbered(3, "a"), numbered(2, "b")};
    // From the top: the table header takes 120, section 0 has no header and three rows of 50 and
    // ends at 270, the header of section 1 ends at 300, and two rows of 80 bring the content to
    // 460.
    rows.height = [](const IndexPath &ip) { return ip.section == 0 ? 50.0 : 80.0; };
    rows.headerHeight = [](qint64 s) { return s == 0 ? 0.0 : 30.0; };
    auto *header = new QWidget;
    // The width of 10 is to be replaced by the table's 320, while the height of 120 is kept.
    header->resize(10, 120);
    table.setTableHeaderView(header);
    load();
    EXPECT_EQ(header->geometry(), QRect(0, 0, 320, 120));
    EXPECT_EQ(table.rectForRowAtIndexPath({0, 2}), QRectF(0, 120 + 100, 320, 50));
    EXPECT_EQ(table.rectForHeaderInSection(1), QRectF(0, 270, 320, 30));
    EXPECT_EQ(table.rectForRowAtIndexPath({1, 1}), QRectF(0, 300 + 80, 320, 80));
    EXPECT_EQ(table.contentSize().height(), 460);
    // There is no section 2: asking for a row in it gives a null rectangle and not a failure.
    EXPECT_TRUE(table.rectForRowAtIndexPath({2, 0}).isNull());
}

TEST_F(Table, SelfSizingRowsUseTheEstimateUntilShown)
{
    TableView notes;
    Rows data;
    data.sections = {{}};
    // Even rows get the long text and odd rows the short one, so the first two rows compare a
    // wrapped text with a single line, and row 39 is a short one.
    for (int i = 0; i < 40; ++i)
        data.sections[0] << QString(i % 2 ? "短" : "这是一条比较长的消息，需要折成好几行才能放得下，所以这一行会更高一些。");
    data.height = [](const IndexPath &) { return TableView::AutomaticDimension; };
    notes.registerClass([] { return new NoteCell("note"); }, "note");
    // Rows hands out plain cells, so a source of its own supplies the NoteCells here, while Rows
    // stays the delegate that answers with automatic heights.
    struct Source : TableViewDataSource {
        Rows *rows;
        qint64 numberOfRowsInSection(TableView *, qint64) override { return rows->sections[0].size(); }
        TableViewCell *cellForRowAtIndexPath(TableView *tv, const IndexPath &ip) override
        {
            // The cast holds because the factory registered for "note" builds nothing but
            // NoteCells.
            auto *cell = static_cast<NoteCell *>(tv->dequeueReusableCellWithIdentifier("note", ip));
            cell->label->setText(rows->sections[0][ip.row]);
            return cell;
        }
    } source;
    source.rows = &data;
    notes.setEstimatedRowHeight(60);
    notes.resize(200, 300);
    notes.show();
    notes.setDataSource(&source);
    notes.setDelegate(&data);
    notes.reloadData();
    const QRectF first = notes.rectForRowAtIndexPath({0, 0});
    const QRectF second = notes.rectForRowAtIndexPath({0, 1});
    EXPECT_GT(first.height(), second.height()); // measured: several lines against one
    EXPECT_EQ(second.top(), first.bottom());
    EXPECT_EQ(notes.rectForRowAtIndexPath({0, 39}).height(), 60); // not shown yet: the estimate
    // Rows are measured as they come on screen, which changes the content height during the scroll
    // itself. The offset must agree with the height after measuring, not with the estimates it set
    // out from.
    notes.scrollToRowAtIndexPath({0, 39}, TableView::ScrollPosition::Bottom, false);
    const QRectF last = notes.rectForRowAtIndexPath({0, 39});
    EXPECT_NE(last.height(), 60);
    EXPECT_EQ(notes.contentOffset().y(), notes.contentSize().height() - 300);
    // Widgets have whole-pixel sizes while row rectangles may be fractional, so the two agree
    // after rounding.
    EXPECT_EQ(notes.cellForRowAtIndexPath({0, 39})->geometry().height(), qRound(last.height()));
}

TEST_F(Table, AnEmptyUpdateGivesAGrownSelfSizingRowItsNewHeightInTheSameCell)
{
    TableView notes;
    notes.registerClass([] { return new NoteCell("note"); }, "note");
    struct Source : TableViewDataSource {
        QStringList texts{"一", "二", "三"};
        qint64 numberOfRowsInSection(TableView *, qint64) override { return texts.size(); }
        TableViewCell *cellForRowAtIndexPath(TableView *tv, const IndexPath &ip) override
        {
            auto *cell = static_cast<NoteCell *>(tv->dequeueReusableCellWithIdentifier("note", ip));
            cell->label->setText(texts[ip.row]);
            return cell;
        }
    } source;
    // There is no delegate in this test: the automatic height comes from the table's own setting.
    notes.setRowHeight(TableView::AutomaticDimension);
    notes.setEstimatedRowHeight(60);
    notes.resize(200, 400);
    notes.show();
    notes.setDataSource(&source);
    notes.reloadData();
    // Compared at the end, to show that the new height came without a reload.
    const int reloads = notes.reloadCount();
    auto *cell = static_cast<NoteCell *>(notes.cellForRowAtIndexPath({0, 1}));
    ASSERT_NE(cell, nullptr);
    const double before = notes.rectForRowAtIndexPath({0, 1}).height();
    // The third row's text does not change, so it can move by nothing but the growth of the row
    // above it.
    const double thirdTop = notes.rectForRowAtIndexPath({0, 2}).top();

    // The cell's own content grows, as a text view in it does while typing.
    cell->label->setText("这是一条比较长的消息，需要折成好几行才能放得下，所以这一行会更高一些。");
    EXPECT_EQ(notes.rectForRowAtIndexPath({0, 1}).height(), before); // nothing asked yet
    // An update with no changes in it is the request to measure again. The source still holds the
    // old text "二", so rebuilding the cell from it would lose the grown text.
    notes.beginUpdates();
    notes.endUpdates();
    const double after = notes.rectForRowAtIndexPath({0, 1}).height();
    EXPECT_GT(after, before);
    EXPECT_EQ(notes.rectForRowAtIndexPath({0, 2}).top(), thirdTop + (after - before));
    EXPECT_EQ(notes.cellForRowAtIndexPath({0, 1}), cell); // the same cell, not made again
    EXPECT_EQ(cell->geometry().height(), qRound(after));
    EXPECT_EQ(notes.reloadCount(), reloads);
}

TEST_F(Table, InsetsOffsetsAndScrollPositions)
{
    rows.sections = {numbered(50)};
    table.setContentInset(EdgeInsets{20, 0, 30, 0});
    load();
    EXPECT_EQ(table.minimumContentOffset(), QPointF(0, -20));
    // 50 rows of 44 make 2200. The bottom inset lets the content scroll 30 further, to 1790, so
    // the last row can clear it.
    EXPECT_EQ(table.maximumContentOffset(), QPointF(0, 2200 + 30 - 440));
    struct Case {
        TableView::ScrollPosition position;
        int row;
        double offset;
    };
    // Row 10 spans 440 to 484, and the insets leave 390 of the 440 points free. Top gives 420,
    // just below the upper inset, and Bottom gives 74. Middle puts the row's centre, 462, in the
    // centre of the free part: 462 - 195 - 20 = 247. Row 49 at the top would need 2136 and stops
    // at the maximum of 1790; row 0 lands on the minimum of -20.
    for (const Case &c : {Case{TableView::ScrollPosition::Top, 10, 440 - 20}, Case{TableView::ScrollPosition::Bottom, 10, 484 - 440 + 30},
                          Case{TableView::ScrollPosition::Middle, 10, 462 - (440 - 50) / 2.0 - 20},
                          Case{TableView::ScrollPosition::Top, 49, 2200 + 30 - 440}, Case{TableView::ScrollPosition::Top, 0, -20}}) {
        table.scrollToRowAtIndexPath({0, c.row}, c.position, false);
        EXPECT_EQ(table.contentOffset().y(), c.offset) << c.row;
    }
    // None scrolls only as far as needed.
    table.setContentOffset(QPointF(0, 0));
    // Row 3 spans 132 to 176 and is already in view, so the offset stays.
    table.scrollToRowAtIndexPath({0, 3}, TableView::ScrollPosition::None, false);
    EXPECT_EQ(table.contentOffset().y(), 0);
    // Row 20 ends at 924, below the screen. It is brought up until its lower edge meets the bottom
    // inset: 924 - 440 + 30 = 514.
    table.scrollToRowAtIndexPath({0, 20}, TableView::ScrollPosition::None, false);
    EXPECT_EQ(table.contentOffset().y(), 21 * 44 - 440 + 30);
}

TEST_F(Table, InsertDeleteAndReloadKeepTheOtherCells)
{
    rows.sections = {numbered(5)};
    load();
    // A QPointer turns null if the cell is deleted, so the comparison below cannot match a stale
    // address.
    QPointer<TableViewCell> third = table.cellForRowAtIndexPath({0, 2});
    table.selectRowAtIndexPath(IndexPath{0, 3}, false, TableView::ScrollPosition::None);

    rows.sections[0].insert(0, "new 0");
    rows.sections[0].insert(2, "new 2");
    // The model changes first, and inserted paths name places in the new list. With one new row
    // before the old row 0 and one behind it, old row 2 becomes 4 and the selected row 3 becomes
    // 5.
    table.insertRowsAtIndexPaths({{0, 0}, {0, 2}});
    EXPECT_EQ(visibleTexts(), QStringList({"new 0", "row 0", "new 2", "row 1", "row 2", "row 3", "row 4"}));
    EXPECT_EQ(table.cellForRowAtIndexPath({0, 4}), third.data());
    EXPECT_EQ(table.indexPathForSelectedRow(), (IndexPath{0, 5}));

    // Removed from the back, so that the first removal does not shift the index of the second.
    rows.sections[0].removeAt(4); // row 2
    rows.sections[0].removeAt(0);
    // Deleted paths name places in the old list, whatever their order here. Both rows lie above
    // the selected one, which goes from 5 to 3.
    table.deleteRowsAtIndexPaths({{0, 0}, {0, 4}});
    EXPECT_EQ(visibleTexts(), QStringList({"row 0", "new 2", "row 1", "row 3", "row 4"}));
    EXPECT_EQ(table.indexPathForSelectedRow(), (IndexPath{0, 3}));

    rows.sections[0][1] = "changed";
    table.reloadRowsAtIndexPaths({{0, 1}});
    EXPECT_EQ(visibleTexts()[1], "changed");

    // An update that does not match the data source shows what the data source holds.
    rows.sections[0] << "a" << "b";
    // Two rows were added but one is announced. The table ends with the 7 rows of the source and
    // not with the 6 it was told about.
    table.insertRowsAtIndexPaths({{0, 5}});
    EXPECT_EQ(table.numberOfRowsInSection(0), 7);

    // Batched updates, sections included.
    rows.sections.append(numbered(2, "second"));
    rows.sections[0].removeFirst();
    // Within a batch the deleted row is named by its old place and the new section by its new one.
    // The model already holds both changes when the block runs.
    table.performBatchUpdates([&] {
        table.insertSections({1});
        table.deleteRowsAtIndexPaths({{0, 0}});
    });
    EXPECT_EQ(table.numberOfSections(), 2);
    EXPECT_EQ(table.numberOfRowsInSection(0), 6);
    // Six rows of section 0 and one of section 1 lie above it; the default headers take no room.
    EXPECT_EQ(table.rectForRowAtIndexPath({1, 1}).top(), 7 * 44);
}

TEST_F(Table, TappingARowSelectsIt)
{
    rows.sections = {numbered(20)};
    load();
    // 142 points down lies within row 3, which spans 132 to 176.
    testsupport::tap(&table, QPointF(100, 44 * 3 + 10));
    EXPECT_EQ(rows.log, QStringList{"select 0.3"});
    EXPECT_EQ(table.indexPathForSelectedRow(), (IndexPath{0, 3}));
    EXPECT_TRUE(table.cellForRowAtIndexPath({0, 3})->isSelected());
    table.deselectRowAtIndexPath({0, 3}, false);
    EXPECT_FALSE(table.cellForRowAtIndexPath({0, 3})->isSelected());
}

using testsupport::PaintCounter;
using HideCounter = testsupport::EventCounter<QEvent::Hide>;

// Twenty rows loaded and drawn; from then on, how often each row on screen is drawn.
void countRowPaints(Table &t, std::map<qint64, PaintCounter> &counters)
{
    t.rows.sections = {numbered(20)};
    t.load();
    // The first paints must be over before the filters go in, or they would be counted as
    // repaints.
    testsupport::drainEvents();
    // A std::map does not move its entries when it grows, so the counters stay where the installed
    // filters expect them.
    for (const IndexPath &ip : t.table.indexPathsForVisibleRows())
        t.table.cellForRowAtIndexPath(ip)->installEventFilter(&counters[ip.row]);
    // Guards the tests against passing for lack of rows to count.
    ASSERT_GE(counters.size(), 5u);
}

TEST_F(Table, ALayoutPassRepaintsOnlyTheRowsWhoseStateChanged)
{
    std::map<qint64, PaintCounter> counters;
    countRowPaints(*this, counters);

    // Nothing changed: the rows on screen are set up again, but none is drawn again.
    table.layoutCells();
    testsupport::drainEvents();
    for (const auto &[row, counter] : counters) {
        EXPECT_EQ(counter.count, 0) << "row " << row;
    }

    // A selected row is drawn again, and only that one.
    table.selectRowAtIndexPath(IndexPath{0, 3}, false, TableView::ScrollPosition::None);
    testsupport::drainEvents();
    // At least one, because the window system may split or repeat a paint; the strict zero applies
    // to the rows that must stay untouched.
    EXPECT_GE(counters[3].count, 1);
    EXPECT_EQ(counters[1].count, 0);
    // Back to zero, to show that being selected is no reason for a repaint: just the change to it
    // was.
    counters[3].count = 0;
    table.layoutCells();
    testsupport::drainEvents();
    EXPECT_EQ(counters[3].count, 0);
    EXPECT_TRUE(table.cellForRowAtIndexPath({0, 3})->isSelected());
}

TEST_F(Table, AChangedRowIsDrawnOverNothingAndRowsAddedOffScreenDrawNoRowAgain)
{
    std::map<qint64, PaintCounter> counters;
    countRowPaints(*this, counters);
    PaintCounter list, content;
    // Were the table or its content view painted, something beneath the rows would have been
    // redrawn along with the changed row.
    table.installEventFilter(&list);
    table.contentView()->installEventFilter(&content);

    // A new text in one row: that row is drawn, and nothing under it (the rows are opaque).
    rows.sections[0][3] = QStringLiteral("changed");
    table.reloadData();
    testsupport::drainEvents();
    EXPECT_GE(counters[3].count, 1);
    EXPECT_EQ(counters[1].count, 0);
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(content.count, 0);

    // Rows added below the screen make the content taller: the rows on screen stay as drawn
    // (the one whose text changed with them is drawn, so the paint has run).
    for (auto &[row, counter] : counters)
        counter.count = 0;
    rows.sections[0] += numbered(20, QStringLiteral("more"));
    rows.sections[0][2] = QStringLiteral("changed too");
    table.reloadData();
    testsupport::drainEvents();
    EXPECT_DOUBLE_EQ(table.contentSize().height(), 40 * 44.0);
    EXPECT_GE(counters[2].count, 1);
    for (const qint64 row : {0, 1, 3, 4})
        EXPECT_EQ(counters[row].count, 0) << "row " << row;
}

// Rows under a header the delegate builds once and hands out after every reload.
struct KeptHeaderRows : Rows {
    // Watches the header without owning it, so a test can tell a hidden header from a deleted one.
    QPointer<QWidget> header;
    bool showsHeader = true;
    double heightForHeaderInSection(TableView *, qint64) override { return showsHeader ? 30 : 0; }
    QWidget *viewForHeaderInSection(TableView *, qint64) override
    {
        if (!header) {
            header = new QWidget;
            // Marks the view as the delegate's own, so the table hides it when it is not needed
            // and does not delete it. The delegate can then hand out the same widget after the
            // next reload.
            header->setProperty(kDelegateKeepsSectionView, true);
        }
        return header;
    }
};

using KeptHeaderTable = TableOf<KeptHeaderRows>;

TEST_F(KeptHeaderTable, AReloadLeavesTheRowsStillOnScreenInTheirCellsShownAndHidesTheRest)
{
    rows.sections = {numbered(20)};
    load();
    testsupport::drainEvents();
    ASSERT_TRUE(rows.header && rows.header->isVisible());
    // The cells and their counters are recorded by row before the reload, so that both the
    // identity of a cell and a brief hide in between can be checked.
    std::map<qint64, QPointer<TableViewCell>> before;
    std::map<qint64, HideCounter> hides;
    for (const IndexPath &ip : table.indexPathsForVisibleRows()) {
        before[ip.row] = table.cellForRowAtIndexPath(ip);
        before[ip.row]->installEventFilter(&hides[ip.row]);
    }
    HideCounter headerHides;
    rows.header->installEventFilter(&headerHides);
    const int made = rows.made;

    // New texts in as many rows: each row shows its new text in the cell it had, never hidden.
    rows.sections = {numbered(20, "new")};
    table.reloadData();
    // No new cell was built for the reload; the identity check below adds that none were swapped
    // between rows.
    EXPECT_EQ(rows.made, made);
    for (const auto &[row, cell] : before) {
        SCOPED_TRACE(row);
        ASSERT_EQ(table.cellForRowAtIndexPath({0, row}), cell.data());
        EXPECT_EQ(cell->textLabel()->text(), QStringLiteral("new %1").arg(row));
        EXPECT_TRUE(cell->isVisible());
        // Visible at the end is not enough: a cell hidden and shown again would flicker, and the
        // count catches that.
        EXPECT_EQ(hides[row].count, 0);
    }
    EXPECT_TRUE(rows.header->isVisible());
    EXPECT_EQ(headerHides.count, 0);

    // Fewer rows: the cells of the rows gone are hidden, the others stay as they are.
    rows.sections = {numbered(3, "few")};
    table.reloadData();
    for (const auto &[row, cell] : before) {
        SCOPED_TRACE(row);
        EXPECT_EQ(cell->isVisible(), row < 3);
        // A row that is gone has its cell hidden exactly once, and the three remaining rows not at
        // all.
        EXPECT_EQ(hides[row].count, row < 3 ? 0 : 1);
    }
    EXPECT_EQ(table.visibleCells().size(), 3);

    // A section without a header any more: the kept header is hidden, not deleted.
    rows.showsHeader = false;
    table.reloadData();
    ASSERT_TRUE(rows.header);
    EXPECT_FALSE(rows.header->isVisible());

    // The same rows again, with layout held back until the end: nothing is left on show meanwhile.
    rows.sections = {numbered(20)};
    table.reloadData();
    // While layout is held, the reload has put the old rows away and nothing has placed the new
    // ones yet. The cells must therefore be out of sight inside the block and return in the layout
    // at its end.
    table.performWithoutIntermediateLayout([&] {
        table.reloadData();
        for (const auto &[row, cell] : before)
            EXPECT_FALSE(cell->isVisible()) << row;
    });
    // The same cell objects are back on show: those hidden by the shorter list were kept for reuse
    // and not deleted.
    for (const auto &[row, cell] : before)
        EXPECT_TRUE(cell->isVisible()) << row;
}

// Records the sizes a widget is given.
struct ResizeLog : QObject {
    QList<QSize> sizes;
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Resize)
            sizes << static_cast<QResizeEvent *>(e)->size();
        // Returning false passes the event on, so the cell still handles its resize.
        return false;
    }
};

TEST(TableReload, ASelfSizingRowKeptOnScreenGoesStraightToItsNewHeight)
{
    struct Notes : TableViewDataSource, TableViewDelegate {
        QStringList texts;
        qint64 numberOfRowsInSection(TableView *, qint64) override { return texts.size(); }
        TableViewCell *cellForRowAtIndexPath(TableView *tv, const IndexPath &ip) override
        {
            auto *cell = static_cast<NoteCell *>(tv->dequeueReusableCellWithIdentifier("note", ip));
            cell->label->setText(texts[ip.row]);
            return cell;
        }
        double heightForRowAtIndexPath(TableView *, const IndexPath &) override { return TableView::AutomaticDimension; }
    } notes;
    const QString shortText = QStringLiteral("短");
    const QString longText = QStringLiteral("这是一条比较长的消息，需要折成好几行才能放得下，所以这一行会更高一些。");
    notes.texts = {shortText, shortText, shortText};
    TableView table;
    table.registerClass([] { return new NoteCell("note"); }, "note");
    table.setEstimatedRowHeight(60);
    table.resize(200, 400);
    table.show();
    table.setDataSource(&notes);
    table.setDelegate(&notes);
    table.reloadData();
    // Installed after the first load, so the logs hold just the sizes given by the reload under
    // test.
    std::map<qint64, ResizeLog> logs;
    std::map<qint64, QPointer<TableViewCell>> cells;
    for (qint64 row = 0; row < 3; ++row) {
        cells[row] = table.cellForRowAtIndexPath({0, row});
        ASSERT_TRUE(cells[row]);
        cells[row]->installEventFilter(&logs[row]);
    }

    // Rows 0 and 2 grow while row 1 keeps its text. Row 1 has to move down, but its height stays
    // the same.
    notes.texts = {longText, shortText, longText};
    table.reloadData();
    for (qint64 row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        ASSERT_EQ(table.cellForRowAtIndexPath({0, row}), cells[row].data());
        const int height = qRound(table.rectForRowAtIndexPath({0, row}).height());
        EXPECT_EQ(cells[row]->height(), height);
        // Sized at most once, to the measured height (never to the estimate on the way).
        EXPECT_LE(logs[row].sizes.size(), 1);
        // An empty log is fine for a row whose size did not change. A size recorded on the way
        // must already be the final one, so the estimate of 60 would fail here.
        for (const QSize &size : logs[row].sizes)
            EXPECT_EQ(size, QSize(200, height));
    }
    EXPECT_GT(cells[0]->height(), cells[1]->height());
}

TEST_F(Table, DraggingReportsItsPhasesAndDecelerationEndsOnTheClock)
{
    // The speed of the flick and the coasting after it are both taken from this clock, so nothing
    // moves on while the test is looking.
    ManualClock clock;
    Animation::setAnimationsEnabled(true);
    rows.sections = {numbered(100)};
    load();
    // A quick flick upwards: the content keeps moving after the finger lifts.
    testsupport::drag(&table, QPointF(100, 400), QPointF(100, 100), 6, &clock, 0.016);
    EXPECT_EQ(rows.log.mid(0, 3), QStringList({"willBeginDragging", "didEndDragging 1", "willBeginDecelerating"}));
    EXPECT_FALSE(table.isDragging());
    EXPECT_TRUE(table.isDecelerating());
    const double atLift = table.contentOffset().y();
    // The finger travels 300 points upwards, which raises the offset by more than 250 before it
    // lifts.
    EXPECT_GT(atLift, 250);
    // Five seconds are long enough for the coasting to run out, so the end callback is due.
    clock.advance(5);
    EXPECT_FALSE(table.isDecelerating());
    EXPECT_EQ(rows.log.last(), "didEndDecelerating");
    EXPECT_GT(table.contentOffset().y(), atLift + 100);

    // Pulled down beyond the top and held still, it springs back to the top.
    rows.log.clear();
    table.setContentOffset(QPointF(0, 0));
    testsupport::press(&table, QPointF(100, 100));
    for (int y = 120; y <= 260; y += 20) {
        clock.advance(0.016);
        testsupport::moveTouch(&table, QPointF(100, y));
    }
    // Pulled 160 points down from the top, the content follows beyond its minimum offset of 0
    // instead of stopping there.
    EXPECT_LT(table.contentOffset().y(), -50);
    // Holding still for half a second takes the speed out of the release, so what moves the
    // content afterwards is the spring and not a flick.
    clock.advance(0.5);
    testsupport::release(&table, QPointF(100, 260));
    // The way back is reported as deceleration although the finger had stopped, so a delegate gets
    // the same calls as after a flick.
    EXPECT_EQ(rows.log.mid(0, 3), QStringList({"willBeginDragging", "didEndDragging 1", "willBeginDecelerating"}));
    clock.advance(1);
    EXPECT_EQ(table.contentOffset().y(), 0);
    EXPECT_EQ(rows.log.last(), "didEndDecelerating");
}

TEST_F(Table, AnimatedScrollingEndsWithItsCallback)
{
    ManualClock clock;
    Animation::setAnimationsEnabled(true);
    rows.sections = {numbered(100)};
    load();
    table.scrollToRowAtIndexPath({0, 30}, TableView::ScrollPosition::Top, true);
    // The call starts the movement and returns; the row's offset of 1320 is reached when the clock
    // has moved on.
    EXPECT_LT(table.contentOffset().y(), 30 * 44);
    clock.advance(0.5);
    EXPECT_EQ(table.contentOffset().y(), 30 * 44);
    // The whole log is compared: scrolling from code must not report any dragging or deceleration.
    EXPECT_EQ(rows.log, QStringList{"didEndScrollingAnimation"});
    EXPECT_EQ(visibleTexts().first(), "row 30");
}

namespace {
// Rows with swipe buttons: even rows offer "delete" and "pin", odd rows none; taps are logged
// and answer `closes`.
struct SwipeRows : Rows {
    // Read when a button is tapped, not when the actions are built, so a test can change it with
    // the row already open.
    bool closes = true;
    QList<TableViewSwipeAction> trailingSwipeActionsForRowAtIndexPath(TableView *tv, const IndexPath &ip) override
    {
        if (ip.row % 2)
            return {};
        // Builds the handler for one button. The handler outlives this call, so it holds its own
        // copy of the name. It looks up the row at the tap and not when the buttons are made, and
        // logs -1 for a cell that no longer shows a row.
        auto tapped = [this, tv](const QString &name) {
            return [this, tv, name](TableViewCell *cell) {
                const auto at = tv->indexPathForCell(cell);
                log << QStringLiteral("%1 %2").arg(name).arg(at ? at->row : -1);
                return closes;
            };
        };
        // The order is from the right edge inward. The first button has a fixed width of 66; the
        // width of 0 lets the second follow its title.
        return {TableViewSwipeAction{"delete", QColor(Qt::red), 66, tapped("delete")},
                TableViewSwipeAction{"pin", QColor(0xC8, 0xC7, 0xCC), 0, tapped("pin")}};
    }
};

struct Swipe : ::testing::Test {
    ManualClock clock; // the release speed comes from the clock
    SwipeRows rows;
    TableView table;
    void SetUp() override
    {
        table.registerClass<TableViewCell>("row");
        table.resize(320, 440);
        table.show();
        rows.sections = {numbered(40)};
        table.setDataSource(&rows);
        table.setDelegate(&rows);
        table.reloadData();
    }
    // A swipe on a row: from x 300 to x `toX`, in the row's middle.
    void swipe(int row, double toX)
    {
        // Touches are in screen coordinates, so the offset is taken off the row's place in the
        // content. Unscrolled, row 2 is touched at 2 * 44 + 22 = 110.
        const double y = row * 44 + 22 - table.contentOffset().y();
        testsupport::drag(&table, QPointF(300, y), QPointF(toX, y), 8, &clock);
    }
};
} // namespace

TEST_F(Swipe, ALeftSwipeRevealsTheDelegatesButtonsFromTheRightEdgeInward)
{
    swipe(2, 100);
    ASSERT_EQ(table.swipedIndexPath(), (IndexPath{0, 2}));
    TableViewCell *cell = table.cellForRowAtIndexPath({0, 2});
    const QList<Button *> buttons = cell->swipeButtons();
    ASSERT_EQ(buttons.size(), 2);
    const double pinWidth = buttons[1]->width();
    EXPECT_GT(pinWidth, 30); // fits its title
    // The row comes to rest open by exactly the width of its buttons, not by the 200 points the
    // finger travelled.
    EXPECT_EQ(cell->swipeOffset(), 66 + pinWidth);
    EXPECT_EQ(cell->contentView()->geometry().left(), -(66 + pinWidth));
    // The first button sits at the row's right edge, the next one left of it.
    EXPECT_EQ(buttons[0]->mapTo(cell, QPoint(0, 0)).x(), 320 - 66);
    EXPECT_EQ(buttons[0]->width(), 66);
    EXPECT_EQ(buttons[1]->mapTo(cell, QPoint(0, 0)).x(), 320 - 66 - pinWidth);
    EXPECT_EQ(buttons[0]->currentTitle(), "delete");
    EXPECT_EQ(buttons[0]->backgroundColor(), QColor(Qt::red));
    EXPECT_EQ(buttons[1]->backgroundColor(), QColor(0xC8, 0xC7, 0xCC));
    EXPECT_TRUE(buttons[1]->isVisible());

    // Another row's swipe closes the first; a row without buttons, a short swipe and a
    // rightward swipe open nothing.
    swipe(4, 100);
    EXPECT_EQ(table.swipedIndexPath(), (IndexPath{0, 4}));
    EXPECT_EQ(cell->swipeOffset(), 0);
    EXPECT_FALSE(buttons[0]->isVisible());
    // Closes row 4, so that the checks below start with no open row and cannot pass or fail
    // because of it.
    table.hideSwipeActions(false);
    swipe(3, 100);
    // Row 6 does have buttons, but the finger moves just 30 points, too little to open it, and the
    // row slides back.
    swipe(6, 270);
    EXPECT_EQ(table.swipedIndexPath(), std::nullopt);
    EXPECT_EQ(table.cellForRowAtIndexPath({0, 6})->swipeOffset(), 0);
    testsupport::drag(&table, QPointF(100, 8 * 44 + 22), QPointF(300, 8 * 44 + 22), 8, &clock);
    EXPECT_EQ(table.swipedIndexPath(), std::nullopt);
    // The sideways drags must not have scrolled the table.
    EXPECT_EQ(table.contentOffset().y(), 0);
    // The log also takes selections and drag callbacks, so an empty one shows that no swipe was
    // mistaken for a tap or a scroll.
    EXPECT_TRUE(rows.log.isEmpty()) << rows.log.join(", ").toStdString();
}

TEST_F(Swipe, AButtonTapRunsItsHandlerAndItsAnswerDecidesWhetherTheRowCloses)
{
    table.showSwipeActionsForRowAtIndexPath({0, 2}, false);
    TableViewCell *cell = table.cellForRowAtIndexPath({0, 2});
    rows.closes = false;
    testsupport::tap(cell->swipeButtons()[1]);
    EXPECT_EQ(rows.log, QStringList{"pin 2"});
    // The handler answered false, so the row stays open with its buttons.
    EXPECT_EQ(table.swipedIndexPath(), (IndexPath{0, 2}));

    rows.closes = true;
    testsupport::tap(cell->swipeButtons()[0]);
    EXPECT_EQ(rows.log, QStringList({"pin 2", "delete 2"}));
    EXPECT_EQ(table.swipedIndexPath(), std::nullopt);
    EXPECT_EQ(cell->swipeOffset(), 0);
    // A tap on a button must not reach the row below it as a selection.
    EXPECT_EQ(table.indexPathForSelectedRow(), std::nullopt);

    // A tap beside the buttons closes the row and selects nothing.
    table.showSwipeActionsForRowAtIndexPath({0, 2}, false);
    // The tap lands on row 5, not on the open row 2. It is used up by closing the open row, so
    // neither of the two is selected.
    testsupport::tap(&table, QPointF(40, 5 * 44 + 22));
    EXPECT_EQ(table.swipedIndexPath(), std::nullopt);
    EXPECT_EQ(table.indexPathForSelectedRow(), std::nullopt);
    EXPECT_EQ(rows.log.size(), 2);
}

TEST_F(Swipe, ScrollingAndReloadingCloseTheOpenRow)
{
    table.showSwipeActionsForRowAtIndexPath({0, 2}, false);
    TableViewCell *cell = table.cellForRowAtIndexPath({0, 2});
    // A drag of 100 points straight up scrolls the table, and that alone closes the row.
    testsupport::drag(&table, QPointF(100, 400), QPointF(100, 300), 8, &clock);
    EXPECT_EQ(table.swipedIndexPath(), std::nullopt);
    EXPECT_EQ(cell->swipeOffset(), 0);

    // Back to the top, so that row 4 is opened from the same starting place as row 2 was.
    table.setContentOffset(QPointF(0, 0));
    table.showSwipeActionsForRowAtIndexPath({0, 4}, false);
    cell = table.cellForRowAtIndexPath({0, 4});
    table.reloadData();
    EXPECT_EQ(table.swipedIndexPath(), std::nullopt);
    // The pointer taken before the reload is still good, because the table keeps its cells. The
    // cell must come back closed, or the next row shown in it would appear shifted.
    EXPECT_EQ(cell->swipeOffset(), 0);
    // A row without buttons cannot be opened.
    table.showSwipeActionsForRowAtIndexPath({0, 5}, false);
    EXPECT_EQ(table.swipedIndexPath(), std::nullopt);
}
