#include "QStringPrinter.h"
#include "TestSupport.h"

#include <platform/ui/CollectionView.h>
#include <platform/ui/Label.h>

#include <gtest/gtest.h>

#include <QSet>

using namespace platform;
using testsupport::ManualClock;

namespace {

// A cell and a header that show a text; the header's text names its kind and section.
class TextCell : public CollectionViewCell {
public:
    explicit TextCell(const QString &identifier) : CollectionViewCell(identifier), label(new Label(contentView())) {}
    Label *label;
};
class TextHeader : public CollectionReusableView {
public:
    explicit TextHeader(const QString &identifier) : CollectionReusableView(identifier), label(new Label(this)) {}
    Label *label;
    int reused = 0;
    void prepareForReuse() override { ++reused; }
};

// Sections of texts with per-section layout values; each value may be left to the view.
class Grid : public CollectionViewDataSource, public CollectionViewDelegate {
public:
    QList<QStringList> sections{{}};
    std::function<EdgeInsets(qint64)> inset;
    std::function<double(qint64)> lineSpacing;
    std::function<double(qint64)> itemSpacing;
    std::function<QSizeF(qint64)> header;
    std::function<QSizeF(qint64)> footer;
    std::function<QSizeF(const IndexPath &)> itemSize;
    QList<IndexPath> tapped;
    int headersAsked = 0;
    // Each fill of a cell: the item, the cell and the cell's size as the data source fills it.
    struct Fill {
        IndexPath item;
        CollectionViewCell *cell;
        QSize size;
    };
    QList<Fill> fills;

    qint64 numberOfSectionsInCollectionView(CollectionView *) override { return sections.size(); }
    qint64 numberOfItemsInSection(CollectionView *, qint64 s) override { return sections[s].size(); }
    CollectionViewCell *cellForItemAtIndexPath(CollectionView *cv, const IndexPath &ip) override
    {
        auto *cell = static_cast<TextCell *>(cv->dequeueReusableCellWithReuseIdentifier("item", ip));
        fills << Fill{ip, cell, cell->size()};
        cell->label->setText(sections[ip.section][ip.row]);
        // An item without a text shows no label.
        cell->label->setHidden(cell->label->text().isEmpty());
        return cell;
    }
    CollectionReusableView *viewForSupplementaryElementOfKind(CollectionView *cv, const QString &kind, const IndexPath &ip) override
    {
        ++headersAsked;
        auto *view = static_cast<TextHeader *>(cv->dequeueReusableSupplementaryViewOfKind(kind, kind + "ID", ip));
        view->label->setText(QStringLiteral("%1 %2").arg(kind).arg(ip.section));
        return view;
    }
    QSizeF sizeForItemAtIndexPath(CollectionView *cv, const IndexPath &ip) override
    {
        return itemSize ? itemSize(ip) : CollectionViewDelegate::sizeForItemAtIndexPath(cv, ip);
    }
    EdgeInsets insetForSectionAtIndex(CollectionView *cv, qint64 s) override
    {
        return inset ? inset(s) : CollectionViewDelegate::insetForSectionAtIndex(cv, s);
    }
    double minimumLineSpacingForSectionAtIndex(CollectionView *cv, qint64 s) override
    {
        return lineSpacing ? lineSpacing(s) : CollectionViewDelegate::minimumLineSpacingForSectionAtIndex(cv, s);
    }
    double minimumInteritemSpacingForSectionAtIndex(CollectionView *cv, qint64 s) override
    {
        return itemSpacing ? itemSpacing(s) : CollectionViewDelegate::minimumInteritemSpacingForSectionAtIndex(cv, s);
    }
    QSizeF referenceSizeForHeaderInSection(CollectionView *cv, qint64 s) override
    {
        return header ? header(s) : CollectionViewDelegate::referenceSizeForHeaderInSection(cv, s);
    }
    QSizeF referenceSizeForFooterInSection(CollectionView *cv, qint64 s) override
    {
        return footer ? footer(s) : CollectionViewDelegate::referenceSizeForFooterInSection(cv, s);
    }
    void didSelectItemAtIndexPath(CollectionView *, const IndexPath &ip) override { tapped << ip; }
};

QStringList items(int n, const QString &prefix = "i")
{
    QStringList out;
    for (int i = 0; i < n; ++i)
        out << prefix + QString::number(i);
    return out;
}

struct CollectionViewTest : ::testing::Test {
    ManualClock clock;
    Grid grid;
    CollectionView view;
    void SetUp() override
    {
        view.registerClass([] { return new TextCell("item"); }, "item");
        for (const QString &kind : {CollectionView::kSectionHeader, CollectionView::kSectionFooter})
            view.registerClassForSupplementaryViewOfKind([kind] { return new TextHeader(kind + "ID"); }, kind, kind + "ID");
        view.setItemSize(QSizeF(40, 40));
        view.setMinimumLineSpacing(0);
        view.setMinimumInteritemSpacing(0);
        view.setDataSource(&grid);
        view.setDelegate(&grid);
        view.setFrame(QRectF(0, 0, 200, 100));
        view.show();
    }
    void TearDown() override
    {
        view.setDelegate(nullptr);
        view.setDataSource(nullptr);
    }
    QString shownText(const QString &kind, qint64 section)
    {
        auto *v = static_cast<TextHeader *>(view.supplementaryViewForElementKind(kind, section));
        return v ? v->label->text() : QString();
    }
};

TEST_F(CollectionViewTest, SectionsTakeTheirInsetsSpacingsHeadersAndFootersFromTheDelegate)
{
    grid.sections = {items(6, "a"), items(3, "b"), items(0)};
    view.reloadData(); // the data changed
    grid.inset = [](qint64 s) { return s == 0 ? EdgeInsets{5, 10, 7, 10} : EdgeInsets{}; };
    grid.lineSpacing = [](qint64 s) { return s == 0 ? 4.0 : 0.0; };
    grid.itemSpacing = [](qint64 s) { return s == 0 ? 20.0 : 0.0; };
    // The header's width is the view's whatever is asked; a zero size means none.
    grid.header = [](qint64 s) { return s == 1 ? QSizeF() : QSizeF(10, 26); };
    grid.footer = [](qint64 s) { return s == 2 ? QSizeF(200, 44) : QSizeF(0, 0); };
    view.setFrame(QRectF(0, 0, 200, 400));
    view.layoutIfNeeded();

    // Section 0: header 0-26, inset 5, three to a line (10 + 40 + 20 + 40 + 20 + 40 = 170; a
    // fourth would end at 230 > 190), lines 4 apart.
    EXPECT_EQ(view.frameForSupplementaryElementOfKind(CollectionView::kSectionHeader, 0), QRectF(0, 0, 200, 26));
    EXPECT_EQ(view.frameForItemAtIndexPath({0, 0}), QRectF(10, 31, 40, 40));
    EXPECT_EQ(view.frameForItemAtIndexPath({0, 2}), QRectF(130, 31, 40, 40));
    EXPECT_EQ(view.frameForItemAtIndexPath({0, 3}), QRectF(10, 75, 40, 40));
    // Section 1 starts after section 0's bottom inset, without a header; five to a line.
    EXPECT_TRUE(view.frameForSupplementaryElementOfKind(CollectionView::kSectionHeader, 1).isEmpty());
    EXPECT_EQ(view.frameForItemAtIndexPath({1, 0}), QRectF(0, 122, 40, 40));
    EXPECT_EQ(view.frameForItemAtIndexPath({1, 2}), QRectF(80, 122, 40, 40));
    // The empty last section still has its header and the only footer.
    EXPECT_EQ(view.frameForSupplementaryElementOfKind(CollectionView::kSectionHeader, 2), QRectF(0, 162, 200, 26));
    EXPECT_EQ(view.frameForSupplementaryElementOfKind(CollectionView::kSectionFooter, 2), QRectF(0, 188, 200, 44));
    EXPECT_TRUE(view.frameForSupplementaryElementOfKind(CollectionView::kSectionFooter, 0).isEmpty());
    EXPECT_EQ(view.contentSize(), QSizeF(200, 232));

    // The views shown sit at those rectangles and carry their own section's text.
    EXPECT_EQ(shownText(CollectionView::kSectionHeader, 0), "header 0");
    EXPECT_EQ(shownText(CollectionView::kSectionHeader, 2), "header 2");
    EXPECT_EQ(shownText(CollectionView::kSectionFooter, 2), "footer 2");
    EXPECT_EQ(view.supplementaryViewForElementKind(CollectionView::kSectionHeader, 1), nullptr);
    EXPECT_EQ(view.visibleSupplementaryViewsOfKind(CollectionView::kSectionHeader).size(), 2);
    auto *footer = view.supplementaryViewForElementKind(CollectionView::kSectionFooter, 2);
    ASSERT_TRUE(footer);
    EXPECT_EQ(footer->geometry(), QRect(0, 188, 200, 44));
}

TEST_F(CollectionViewTest, ACellHasItsItemsSizeWhenTheDataSourceFillsIt)
{
    // Items of three sizes, so a cell taken back from the pool last showed an item of another.
    grid.itemSize = [](const IndexPath &ip) { return QSizeF(40 + 20 * (ip.row % 3), 30 + 10 * (ip.row % 3)); };
    grid.sections = {items(40)};
    view.reloadData();
    for (double y : {120.0, 300.0, 0.0, 200.0})
        view.setContentOffset(QPointF(0, y));
    QSet<CollectionViewCell *> cells;
    for (const Grid::Fill &fill : grid.fills) {
        SCOPED_TRACE(fill.item.row);
        cells.insert(fill.cell);
        EXPECT_EQ(fill.size, view.frameForItemAtIndexPath(fill.item).size().toSize());
    }
    ASSERT_GT(grid.fills.size(), cells.size()) << "cells were reused";
}

TEST_F(CollectionViewTest, HeadersAreReusedUnderTheirIdentifierAsTheyScrollOutAndIn)
{
    grid.sections = {items(10), items(10), items(10), items(10)};
    grid.header = [](qint64) { return QSizeF(200, 20); };
    view.reloadData(); // the data changed
    view.layoutIfNeeded();
    // Ten items, five to a line: 2 lines = 80 high, each section 100 with its header.
    EXPECT_EQ(view.frameForSupplementaryElementOfKind(CollectionView::kSectionHeader, 3), QRectF(0, 300, 200, 20));
    ASSERT_TRUE(view.supplementaryViewForElementKind(CollectionView::kSectionHeader, 0));
    QPointer<CollectionReusableView> first = view.supplementaryViewForElementKind(CollectionView::kSectionHeader, 0);
    view.setContentOffset(QPointF(0, 300));
    view.layoutIfNeeded();
    EXPECT_EQ(view.supplementaryViewForElementKind(CollectionView::kSectionHeader, 0), nullptr);
    // The header that went off screen came back for section 3, its text rebound.
    EXPECT_EQ(view.supplementaryViewForElementKind(CollectionView::kSectionHeader, 3), first.data());
    EXPECT_EQ(shownText(CollectionView::kSectionHeader, 3), "header 3");
    EXPECT_GE(static_cast<TextHeader *>(first.data())->reused, 1);
}

TEST_F(CollectionViewTest, HorizontalSectionsPutHeadersToTheLeftAndTheLastFooterAfterTheItems)
{
    grid.sections = {items(3)};
    view.reloadData(); // the data changed
    view.setScrollDirection(CollectionView::ScrollDirection::Horizontal);
    view.setFrame(QRectF(0, 0, 300, 30));
    view.setItemSize(QSizeF(45, 30));
    view.setMinimumLineSpacing(5);
    grid.footer = [](qint64) { return QSizeF(90, 30); };
    view.layoutIfNeeded();
    EXPECT_EQ(view.frameForItemAtIndexPath({0, 0}), QRectF(0, 0, 45, 30));
    EXPECT_EQ(view.frameForItemAtIndexPath({0, 2}), QRectF(100, 0, 45, 30));
    EXPECT_EQ(view.frameForSupplementaryElementOfKind(CollectionView::kSectionFooter, 0), QRectF(145, 0, 90, 30));
    EXPECT_EQ(view.contentSize(), QSizeF(235, 30));
}

TEST_F(CollectionViewTest, ASelectedItemStaysSelectedAcrossReloadsAndSelectingDoesNotScroll)
{
    grid.sections = {items(40)};
    view.reloadData(); // the data changed
    view.layoutIfNeeded();
    // Item 37 is far below (line 7, y 280): selecting it without a position leaves the offset.
    view.selectItemAtIndexPath(IndexPath{0, 37}, false, CollectionView::ScrollPosition::None);
    EXPECT_EQ(view.contentOffset(), QPointF(0, 0));
    EXPECT_EQ(view.indexPathForSelectedItem(), (IndexPath{0, 37}));
    view.selectItemAtIndexPath(IndexPath{0, 2}, false, CollectionView::ScrollPosition::None);
    ASSERT_TRUE(view.cellForItemAtIndexPath({0, 2}));
    EXPECT_TRUE(view.cellForItemAtIndexPath({0, 2})->isSelected());
    view.reloadData();
    ASSERT_TRUE(view.cellForItemAtIndexPath({0, 2}));
    EXPECT_TRUE(view.cellForItemAtIndexPath({0, 2})->isSelected());
    EXPECT_FALSE(view.cellForItemAtIndexPath({0, 3})->isSelected());
    // A reused cell comes back unselected for another item.
    view.setContentOffset(QPointF(0, 200));
    view.layoutIfNeeded();
    for (CollectionViewCell *cell : view.visibleCells()) {
        EXPECT_FALSE(cell->isSelected());
    }
    view.deselectItemAtIndexPath({0, 2}, false);
    EXPECT_FALSE(view.indexPathForSelectedItem());
    // With a position, selecting scrolls to the item.
    view.selectItemAtIndexPath(IndexPath{0, 0}, false, CollectionView::ScrollPosition::Top);
    EXPECT_EQ(view.contentOffset(), QPointF(0, 0));
    EXPECT_TRUE(view.cellForItemAtIndexPath({0, 0})->isSelected());
}

TEST_F(CollectionViewTest, ScrollingToAnItemPlacesItAsAskedWithinTheContent)
{
    grid.sections = {items(40)}; // 8 lines of 40: content 320 high, view 100
    view.reloadData(); // the data changed
    view.layoutIfNeeded();
    struct Case {
        IndexPath item;
        CollectionView::ScrollPosition position;
        double startY;
        double y;
    };
    using P = CollectionView::ScrollPosition;
    const Case cases[] = {
        {{0, 12}, P::None, 0, 20},   // line 2 (80-120): moved just enough to show its bottom
        {{0, 12}, P::None, 100, 80}, // above the view: its top comes to the view's top
        {{0, 12}, P::None, 70, 70},  // already whole on screen: stays
        {{0, 12}, P::Top, 0, 80},
        {{0, 12}, P::CenteredVertically, 0, 50},
        {{0, 12}, P::Bottom, 0, 20},
        {{0, 39}, P::Top, 0, 220},   // clamped to the largest offset
        {{0, 0}, P::Bottom, 100, 0}, // clamped to the smallest
        {{0, 40}, P::Top, 30, 30},   // no such item: nothing moves
        {{2, 0}, P::Top, 30, 30},
    };
    for (const Case &c : cases) {
        view.setContentOffset(QPointF(0, c.startY));
        view.scrollToItemAtIndexPath(c.item, c.position, false);
        EXPECT_EQ(view.contentOffset(), QPointF(0, c.y)) << c.item.row << " from " << c.startY;
    }
    // Animated, it arrives once the clock has run.
    view.setContentOffset(QPointF(0, 0));
    view.scrollToItemAtIndexPath({0, 20}, P::Top, true);
    clock.advance(1);
    testsupport::drainEvents();
    EXPECT_EQ(view.contentOffset(), QPointF(0, 160));
}

TEST_F(CollectionViewTest, AFingerRestingOnAnItemHighlightsItUntilItLiftsOrMovesAway)
{
    grid.sections = {items(10)}; // two lines, 80 high
    view.reloadData(); // the data changed
    view.layoutIfNeeded();
    CollectionViewCell *cell = view.cellForItemAtIndexPath({0, 6}); // (40, 40)
    ASSERT_TRUE(cell);
    testsupport::press(&view, QPointF(60, 60));
    EXPECT_TRUE(cell->isHighlighted());
    EXPECT_FALSE(view.cellForItemAtIndexPath({0, 5})->isHighlighted());
    testsupport::release(&view, QPointF(60, 60));
    EXPECT_FALSE(cell->isHighlighted());
    EXPECT_EQ(grid.tapped, (QList<IndexPath>{{0, 6}}));

    // A drag takes the highlight away and taps nothing.
    testsupport::press(&view, QPointF(60, 60));
    EXPECT_TRUE(cell->isHighlighted());
    testsupport::moveTouch(&view, QPointF(60, 40));
    EXPECT_FALSE(cell->isHighlighted());
    testsupport::release(&view, QPointF(60, 20));
    EXPECT_EQ(grid.tapped.size(), 1);
    // Between the items (below the last line) nothing lights up.
    testsupport::press(&view, QPointF(150, 90));
    for (CollectionViewCell *c : view.visibleCells()) {
        EXPECT_FALSE(c->isHighlighted());
    }
    testsupport::release(&view, QPointF(150, 90));
}

// A reload under a resting finger can hide the very view the touch went to (a reused cell shows
// its new item differently). The window still follows the touch, and so do the gestures: the lift
// reports the tap, and a drag after it scrolls.
TEST_F(CollectionViewTest, ATouchWhoseViewIsHiddenUnderTheFingerStillTapsAndDrags)
{
    grid.sections = {items(15)}; // three lines of five, 120 high in a view 100 high
    view.reloadData();
    view.layoutIfNeeded();
    auto *cell = static_cast<TextCell *>(view.cellForItemAtIndexPath({0, 1}));
    ASSERT_TRUE(cell);
    ASSERT_TRUE(cell->label->isVisible());
    const QPointF onLabel = cell->label->mapTo(&view, QPoint(5, 5));
    ASSERT_EQ(view.childAt(onLabel.toPoint()), cell->label);
    struct Case {
        const char *what;
        QPointF liftAt;
        QList<IndexPath> tapped;
        double offset; // where the content rests after the lift
    };
    const Case cases[] = {
        {"a tap", onLabel, {{0, 1}}, 0},
        {"a drag up", onLabel - QPointF(0, 20), {}, 20},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        grid.tapped.clear();
        grid.sections = {items(15)};
        view.setContentOffset(QPointF(0, 0));
        view.reloadData();
        auto *pressed = static_cast<TextCell *>(view.cellForItemAtIndexPath({0, 1}));
        ASSERT_TRUE(pressed && pressed->label->isVisible());
        testsupport::press(&view, onLabel);
        // Every item loses its text: each label goes, the pressed one among them.
        grid.sections = {QStringList(15, QString())};
        view.reloadData();
        ASSERT_TRUE(pressed->label->isHidden());
        for (int step = 1; step <= 4; ++step)
            testsupport::moveTouch(&view, onLabel + (c.liftAt - onLabel) * (step / 4.0));
        testsupport::release(&view, c.liftAt);
        EXPECT_EQ(grid.tapped, c.tapped);
        EXPECT_DOUBLE_EQ(view.contentOffset().y(), c.offset);
        // The next touch is a touch of its own: one tap, on its own item.
        grid.tapped.clear();
        testsupport::tap(&view, QPointF(100, 70)); // (2, 1) below the offset
        EXPECT_EQ(grid.tapped, (QList<IndexPath>{{0, c.offset > 0 ? 12 : 7}}));
    }
}

} // namespace

namespace {
// A cell holding a collection view of its own (a page of a paged strip).
class PageCell : public CollectionViewCell {
public:
    explicit PageCell(Grid *inner) : CollectionViewCell("page"), grid(new CollectionView(contentView()))
    {
        grid->registerClass([] { return new TextCell("item"); }, "item");
        grid->setItemSize(QSizeF(40, 40));
        grid->setDataSource(inner);
        grid->setDelegate(inner);
    }
    ~PageCell() override
    {
        grid->setDelegate(nullptr);
        grid->setDataSource(nullptr);
    }
    void layoutSubviews() override
    {
        CollectionViewCell::layoutSubviews();
        grid->setFrame(QRectF(QPointF(0, 0), QSizeF(size())));
    }
    CollectionView *grid;
};

class Pages : public Grid {
public:
    Grid *inner = nullptr;
    CollectionViewCell *cellForItemAtIndexPath(CollectionView *cv, const IndexPath &ip) override
    {
        return cv->dequeueReusableCellWithReuseIdentifier("page", ip);
    }
    QSizeF sizeForItemAtIndexPath(CollectionView *cv, const IndexPath &) override { return cv->size(); }
};
} // namespace

TEST_F(CollectionViewTest, ATapOnAnItemOfANestedCollectionViewReachesOnlyTheInnerOne)
{
    Grid inner;
    inner.sections = {items(8)}; // two lines of four, all on screen
    Pages outer;
    outer.sections = {items(2)};
    view.registerClass([&inner] { return new PageCell(&inner); }, "page");
    view.setDataSource(&outer);
    view.setDelegate(&outer);
    view.setScrollDirection(CollectionView::ScrollDirection::Horizontal);
    view.reloadData();
    auto *page = static_cast<PageCell *>(view.cellForItemAtIndexPath({0, 0}));
    ASSERT_TRUE(page);
    page->grid->layoutIfNeeded();
    // Many taps in a row, each on another item, so that no order of the gestures can hide a miss.
    for (qint64 i = 0; i < 8; ++i) {
        CollectionViewCell *item = page->grid->cellForItemAtIndexPath({0, i});
        ASSERT_TRUE(item);
        testsupport::tap(item);
    }
    EXPECT_EQ(inner.tapped.size(), 8);
    EXPECT_TRUE(outer.tapped.isEmpty());
    // Between the inner items the page's own view holds the touch: no one is told.
    testsupport::tap(&view, QPointF(100, 95));
    EXPECT_EQ(inner.tapped.size(), 8);
    EXPECT_TRUE(outer.tapped.isEmpty());
    view.setDelegate(&grid);
    view.setDataSource(&grid);
}
