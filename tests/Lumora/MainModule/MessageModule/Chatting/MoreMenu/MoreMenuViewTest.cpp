/*
 * Drives the more-menu panel through real layout, taps, drags and paging, and checks the result
 * from the cells themselves. A fixture gives the tests a 375 by 240 panel with a recording
 * delegate, and numbered items whose titles show where they landed. Page positions are read back
 * from cell geometry, so the checks cover what is laid out rather than the order of the cell list.
 * A manual clock runs the scroll animations, and queued events are drained after drags before
 * offsets are compared. The last test feeds the panel from the shared manager's own item list.
 */
#include "QNEmojiDataManager.h"
#include "QNMoreMenuCell.h"
#include "QNMoreMenuView.h"
#include "QNpagecontrol.h"

#include <TestSupport.h>
#include <platform/Bundle.h>
#include <platform/ui/Animation.h>

#include <gtest/gtest.h>

namespace {

struct Taps : QNMoreMenuViewDelegate {
    QStringList titles;
    void didClickMoreMenuFunctionItem(const std::shared_ptr<QNMoreMenuItem> &item) override { titles << item->title; }
};

// Type and title both come from the index, so a title read from a cell names the item's place in
// the source list.
QList<std::shared_ptr<QNMoreMenuItem>> items(int count)
{
    QList<std::shared_ptr<QNMoreMenuItem>> out;
    for (int i = 0; i < count; ++i)
        out << QNMoreMenuItem::createByType(quint64(i), QString::number(i), "icon_chatting_more_image_normal",
                                            "icon_chatting_more_image_high");
    return out;
}

struct MorePanel : ::testing::Test {
    QNMoreMenuView panel;
    Taps taps;
    void SetUp() override
    {
        panel.setDelegate(&taps);
        panel.setFrame(QRectF(0, 0, 375, 240));
        panel.show();
    }
    // Members are destroyed in reverse order, so taps goes before panel; clearing the delegate
    // first keeps the panel from holding a pointer to a dead recorder.
    void TearDown() override { panel.setDelegate(nullptr); }
    // The title shown at a page, row and column; empty for a hidden cell.
    QString shownAt(int page, int row, int column)
    {
        panel.layoutIfNeeded();
        for (QNMoreMenuCell *cell : panel.cells()) {
            const QRectF r = panel.collectionView()->contentGeometry(cell);
            // Inverts the grid layout: 375 is the page width, 12 the left inset and 4 the top
            // inset, and int() drops the fraction. A cell at x 387, y 4 gives page 1, then (387 -
            // 375 - 12) / width = column 0, row 0.
            const int p = int(r.x() / 375), c = int((r.x() - p * 375 - 12) / r.width()), rw = int((r.y() - 4) / r.height());
            if (p == page && rw == row && c == column)
                return cell->item() ? cell->titleLabel()->text() : QString();
        }
        // Differs from the empty string, so a missing page can be told from a page whose cell has
        // no item.
        return QStringLiteral("<no cell>");
    }
};

TEST_F(MorePanel, PagesHoldTwoRowsOfFourInReadingOrder)
{
    struct Case {
        int count;
        qint64 pages;
        QStringList topRowFirstPage;
        QStringList bottomRowFirstPage;
        QString secondPageTopLeft;
    };
    // Eight cells make a page, so 9 items need two pages with "8" opening the second, and 17 need
    // three. Item 4 starts the bottom row: reading order runs across a row before going down.
    const Case cases[] = {
        {0, 0, {"<no cell>", "<no cell>", "<no cell>", "<no cell>"}, {"<no cell>", "<no cell>", "<no cell>", "<no cell>"}, "<no cell>"},
        {4, 1, {"0", "1", "2", "3"}, {"", "", "", ""}, "<no cell>"},
        {6, 1, {"0", "1", "2", "3"}, {"4", "5", "", ""}, "<no cell>"},
        {9, 2, {"0", "1", "2", "3"}, {"4", "5", "6", "7"}, "8"},
        {17, 3, {"0", "1", "2", "3"}, {"4", "5", "6", "7"}, "8"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.count);
        panel.setDataSource(items(c.count));
        EXPECT_EQ(panel.pageControl()->numberOfPages(), c.pages);
        // Pages are padded to full size: 9 items give 16 cells, 7 of them without an item.
        EXPECT_EQ(panel.cells().size(), c.pages * 8);
        QStringList top, bottom;
        for (int col = 0; col < 4; ++col) {
            top << shownAt(0, 0, col);
            bottom << shownAt(0, 1, col);
        }
        EXPECT_EQ(top, c.topRowFirstPage);
        EXPECT_EQ(bottom, c.bottomRowFirstPage);
        EXPECT_EQ(shownAt(1, 0, 0), c.secondPageTopLeft);
        for (QNMoreMenuCell *cell : panel.cells()) {
            EXPECT_TRUE(cell->redPointView()->isHidden());
            EXPECT_EQ(cell->isUserInteractionEnabled(), cell->item() != nullptr);
        }
    }
}

TEST_F(MorePanel, TapsReportTheirItemAndEmptyCellsNothing)
{
    panel.setDataSource(items(5));
    panel.layoutIfNeeded();
    testsupport::drainEvents();
    for (QNMoreMenuCell *cell : panel.cells()) {
        if (cell->item())
            testsupport::tap(cell->iconButton());
        else
            testsupport::tap(cell);
    }
    // The taps follow the order of cells(), which need not be reading order, so the titles are
    // sorted first. A double report or one from the three empty cells would still break the
    // comparison.
    QStringList sorted = taps.titles;
    sorted.sort();
    EXPECT_EQ(sorted, (QStringList{"0", "1", "2", "3", "4"}));
}

TEST_F(MorePanel, TheDotsFollowTheGridAndMoveIt)
{
    testsupport::ManualClock clock;
    panel.setDataSource(items(12));
    panel.layoutIfNeeded();
    auto *grid = panel.collectionView();
    EXPECT_TRUE(grid->isPagingEnabled());
    // 12 items take two pages, 2 * 375 = 750 points wide.
    EXPECT_EQ(grid->contentSize(), QSizeF(750, 210));
    grid->setContentOffset(QPointF(375, 0));
    // Moving the offset from code is no finger scroll, so the end-of-scroll callback is called by
    // hand; offset 375 over page width 375 gives page 1.
    panel.scrollViewDidEndDecelerating(grid);
    EXPECT_EQ(panel.pageControl()->currentPage(), 1);

    panel.pageControl()->setCurrentPage(0);
    // The handler reads the page just set on the control and scrolls the grid to it; the clock
    // must then advance for the scroll to arrive.
    panel.pageControlChanged();
    clock.advance(1);
    EXPECT_EQ(grid->contentOffset(), QPointF(0, 0));
    // A new list keeps the grid where it is.
    grid->setContentOffset(QPointF(375, 0));
    // 16 items still fill two pages, so offset 375 remains a valid place to stay.
    panel.setDataSource(items(16));
    EXPECT_EQ(grid->contentOffset(), QPointF(375, 0));
}

TEST_F(MorePanel, AFingerDragTurnsOnePageAndTheDotsFollow)
{
    testsupport::ManualClock clock;
    // 20 items make three pages, which puts the resting offsets at 0, 375 and 750.
    panel.setDataSource(items(20));
    panel.layoutIfNeeded();
    auto *grid = panel.collectionView();
    // A drag of a third of the page, then of most of it: each comes to rest on the next page.
    testsupport::drag(grid, QPointF(300, 100), QPointF(180, 100), 8, &clock);
    clock.advance(2);
    testsupport::drainEvents();
    EXPECT_EQ(grid->contentOffset(), QPointF(375, 0));
    EXPECT_EQ(panel.pageControl()->currentPage(), 1);
    testsupport::drag(grid, QPointF(340, 100), QPointF(40, 100), 8, &clock);
    clock.advance(2);
    testsupport::drainEvents();
    EXPECT_EQ(grid->contentOffset(), QPointF(750, 0));
    EXPECT_EQ(panel.pageControl()->currentPage(), 2);
    // Past the last page it springs back.
    testsupport::drag(grid, QPointF(340, 100), QPointF(40, 100), 8, &clock);
    clock.advance(2);
    testsupport::drainEvents();
    EXPECT_EQ(grid->contentOffset(), QPointF(750, 0));
    // And back one page with a drag the other way.
    testsupport::drag(grid, QPointF(40, 100), QPointF(300, 100), 8, &clock);
    clock.advance(2);
    testsupport::drainEvents();
    EXPECT_EQ(grid->contentOffset(), QPointF(375, 0));
    EXPECT_EQ(panel.pageControl()->currentPage(), 1);
}

TEST(EmojiDataManager, TheMorePanelsFourFunctionsAndTheirPictures)
{
    auto &manager = QNEmojiDataManager::sharedEmojiManager();
    // Builds the list that moreMenuDataSource() returns, so it has to run before the loop.
    manager.configMoreMenuViewDataSource(1, false);
    QStringList shown;
    for (const auto &item : manager.moreMenuDataSource()) {
        shown << QStringLiteral("%1 %2").arg(item->type).arg(item->title);
        EXPECT_FALSE(platform::Bundle::main().imageNamed(item->imagePath).isNull()) << item->imagePath.toStdString();
    }
    // The display order is not the numeric order of the types: 2 comes before 1.
    EXPECT_EQ(shown, (QStringList{"0 图片", "2 拍摄", "1 文件", "3 位置"}));

    QNMoreMenuView panel;
    panel.resize(375, 240);
    panel.setDataSource(manager.moreMenuDataSource());
    testsupport::screenshot(&panel, "chatinput_more_panel");
}

} // namespace
