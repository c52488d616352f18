/*
 * Drives a table of 320 by 440 points with a refresh control at its top or bottom, and checks when
 * the control starts its action, how much content inset it takes and which title it shows. The
 * fixture joins the clock, the rows and the table; a test then installs a control and moves the
 * table by touch or by setting its offset. The action counter is shared by all steps of a test and
 * is read after events are drained. A running refresh lasts until it is ended, so a test ends one
 * before it expects a control to start again.
 */
#include "QStringPrinter.h"
#include "TestSupport.h"

#include <platform/ui/Label.h>
#include <platform/ui/RefreshControl.h>
#include <platform/ui/TableView.h>

#include <gtest/gtest.h>

#include <QPointer>

using namespace platform;
using testsupport::ManualClock;

namespace {

class RefreshRows : public TableViewDataSource {
public:
    // Tests change this directly; the table takes up the new count when reloadData is called.
    int count = 30;
    qint64 numberOfRowsInSection(TableView *, qint64) override { return count; }
    TableViewCell *cellForRowAtIndexPath(TableView *tv, const IndexPath &ip) override
    {
        // Relies on SetUp having registered a cell class under the same "row" identifier.
        TableViewCell *cell = tv->dequeueReusableCellWithIdentifier("row", ip);
        cell->textLabel()->setText(QString::number(ip.row));
        return cell;
    }
};

struct Refresh : ::testing::Test {
    // Declared before the table, so the clock is built first and destroyed last.
    ManualClock clock;
    RefreshRows rows;
    TableView table;
    int actions = 0;

    void SetUp() override
    {
        // The cell class, size and data source are set before the reload, which needs them to lay
        // out rows.
        table.registerClass<TableViewCell>("row");
        table.resize(320, 440);
        table.setDataSource(&rows);
        table.show();
        table.reloadData();
        table.layoutCells();
    }
    // A finger drag by dy points (positive pulls the content down).
    void pull(double dy)
    {
        // A downward drag starts near the top and an upward one near the bottom, which leaves room
        // inside the 440 point view: pull(60) runs from 60 to 120, pull(-80) from 400 to 320.
        const QPointF from(160, dy > 0 ? 60 : 400);
        testsupport::drag(&table, from, from + QPointF(0, dy), 10, &clock);
    }
};

} // namespace

TEST_F(Refresh, PullingTheHeaderPastItsHeightRefreshesUntilEnded)
{
    auto *header = new RefreshHeader([&] { ++actions; });
    table.setRefreshHeader(header);
    EXPECT_EQ(header->parentWidget(), table.contentView());
    // The header sits above the content's origin, at negative y, so it is out of sight at offset 0
    // and takes no inset until it refreshes.
    EXPECT_EQ(table.contentGeometry(header), QRectF(0, -RefreshHeader::kHeight, 320, RefreshHeader::kHeight));
    EXPECT_EQ(header->title(), "下拉可以刷新");

    pull(60); // half speed beyond the top: 30 points, not enough
    testsupport::drainEvents();
    EXPECT_EQ(actions, 0);
    EXPECT_EQ(header->state(), RefreshControl::State::Idle);
    EXPECT_EQ(table.contentOffset().y(), 0);

    // The drag is done by hand instead of with pull() so that the state can be read while the
    // finger is still down. Ten moves of 16 points make 160, which at half speed is 80 points
    // beyond the top.
    testsupport::press(&table, QPointF(160, 60));
    for (int i = 1; i <= 10; ++i) {
        clock.advance(0.016);
        testsupport::moveTouch(&table, QPointF(160, 60 + 16 * i));
    }
    EXPECT_EQ(header->state(), RefreshControl::State::Pulling);
    EXPECT_EQ(header->title(), "释放立即刷新");
    // Letting go is what turns Pulling into a refresh; the top inset grows at once so the table
    // can rest with the header showing.
    testsupport::release(&table, QPointF(160, 220));
    EXPECT_TRUE(header->isRefreshing());
    EXPECT_EQ(header->title(), "正在刷新数据中...");
    EXPECT_EQ(table.contentInset().top, RefreshHeader::kHeight);
    testsupport::drainEvents();
    EXPECT_EQ(actions, 1);
    EXPECT_EQ(table.contentOffset().y(), -RefreshHeader::kHeight); // at rest with the header in view

    header->endRefreshing();
    EXPECT_EQ(table.contentInset().top, 0);
    EXPECT_EQ(table.contentOffset().y(), 0);
    EXPECT_EQ(header->state(), RefreshControl::State::Idle);

    // Started by code, it scrolls itself into view; removing it gives the room back.
    header->beginRefreshing();
    // A refresh begun by code runs the action just as a pull does, hence the second count.
    testsupport::drainEvents();
    EXPECT_EQ(actions, 2);
    EXPECT_EQ(table.contentOffset().y(), -RefreshHeader::kHeight);
    // The header is removed while still refreshing, so its inset has to go with it.
    table.setRefreshHeader(nullptr);
    EXPECT_EQ(table.contentInset().top, 0);
}

TEST_F(Refresh, TheAutomaticFooterLoadsWhenScrolledIntoViewAndOnlyWhileShown)
{
    auto *footer = new RefreshFooter([&] { ++actions; });
    table.setRefreshFooter(footer);
    EXPECT_EQ(table.contentInset().bottom, RefreshFooter::kHeight);
    // Thirty rows of 44 points end at 1320, and the footer starts right there.
    EXPECT_EQ(table.contentGeometry(footer), QRectF(0, 30 * 44, 320, RefreshFooter::kHeight));
    EXPECT_EQ(footer->title(), "点击或上拉加载更多");

    // Just before the footer is fully in view nothing happens; at the end it loads once.
    table.setContentOffset(QPointF(0, 30 * 44 + 44 - 440 - 10));
    // The offset of 914 puts the view's bottom edge at 1354, which is 34 points into the footer
    // and 10 short of the full reach the test reckons with.
    testsupport::drainEvents();
    EXPECT_EQ(actions, 0);
    table.setContentOffset(table.maximumContentOffset());
    EXPECT_TRUE(footer->isRefreshing());
    // A step back and forth over the end while the refresh is running must not start a second one.
    table.setContentOffset(table.maximumContentOffset() - QPointF(0, 1));
    table.setContentOffset(table.maximumContentOffset());
    testsupport::drainEvents();
    EXPECT_EQ(actions, 1);

    // More rows arrive: the footer moves below them.
    rows.count = 40;
    // The rows are reloaded before the refresh is ended, as a loader would do it; the layout pass
    // after that puts the footer at 40 * 44 = 1760.
    table.reloadData();
    footer->endRefreshing();
    table.layoutCells();
    EXPECT_EQ(table.contentGeometry(footer).top(), 40 * 44);

    // Hidden, it takes no room and starts nothing.
    footer->setHidden(true);
    EXPECT_EQ(table.contentInset().bottom, 0);
    // Without the footer's inset the end is now the last row, and reaching it leaves the counter
    // at 1.
    table.setContentOffset(table.maximumContentOffset());
    testsupport::drainEvents();
    EXPECT_EQ(actions, 1);
    footer->setHidden(false);
    EXPECT_EQ(table.contentInset().bottom, RefreshFooter::kHeight);

    // Nothing more: it says so and stays put.
    footer->endRefreshingWithNoMoreData();
    EXPECT_EQ(footer->title(), "已经全部加载完毕");
    // Going to the top first makes the next call a real arrival at the end, the move that loaded
    // rows earlier.
    table.setContentOffset(QPointF(0, 0));
    table.setContentOffset(table.maximumContentOffset());
    testsupport::drainEvents();
    EXPECT_EQ(actions, 1);
    footer->resetNoMoreData();
    EXPECT_EQ(footer->state(), RefreshControl::State::Idle);

    // A new footer takes the old one's place, and none gives the room back.
    QPointer<RefreshFooter> old(footer);
    table.setRefreshFooter(new RefreshFooter);
    // The table deletes the footer it replaces, so the plain pointer must not be used from here
    // on.
    EXPECT_TRUE(old.isNull());
    EXPECT_EQ(table.contentInset().bottom, RefreshFooter::kHeight);
    table.setRefreshFooter(nullptr);
    EXPECT_EQ(table.contentInset().bottom, 0);
}

TEST_F(Refresh, AShortListLoadsWhenPulledUpOrWhenTheFooterIsTapped)
{
    // Three rows take 132 of the 440 points, so the footer is in view from the start and being
    // visible cannot be the trigger.
    rows.count = 3;
    table.reloadData();
    auto *footer = new RefreshFooter([&] { ++actions; });
    table.setRefreshFooter(footer);
    table.setContentOffset(table.maximumContentOffset()); // the whole list shows: nothing yet
    testsupport::drainEvents();
    EXPECT_EQ(actions, 0);
    // Content this short has nothing to scroll, so bouncing is turned on to let the drag move it.
    table.setAlwaysBounceVertical(true);
    pull(-80);
    testsupport::drainEvents();
    EXPECT_EQ(actions, 1);
    // The first refresh is ended so that the tap meets an idle footer; layout runs before the tap
    // so the footer is in its place.
    footer->endRefreshing();
    table.layoutCells();
    testsupport::tap(footer);
    testsupport::drainEvents();
    EXPECT_EQ(actions, 2);
}

TEST_F(Refresh, ABackFooterShowsOnlyWhilePulledAndRefreshing)
{
    auto *footer = new RefreshFooter([&] { ++actions; });
    // With automatic loading off the footer takes no inset at rest, so it lies past the furthest
    // offset and scrolling to the end does not load.
    footer->setAutomaticallyRefresh(false);
    table.setRefreshFooter(footer);
    EXPECT_EQ(table.contentInset().bottom, 0);
    EXPECT_EQ(footer->title(), "上拉可以加载更多");
    table.setContentOffset(table.maximumContentOffset());
    testsupport::drainEvents();
    EXPECT_EQ(actions, 0);

    // Pulls 160 points up from the end, and the footer waits in Pulling until the finger lifts.
    testsupport::press(&table, QPointF(160, 400));
    for (int i = 1; i <= 10; ++i) {
        clock.advance(0.016);
        testsupport::moveTouch(&table, QPointF(160, 400 - 16 * i));
    }
    EXPECT_EQ(footer->state(), RefreshControl::State::Pulling);
    testsupport::release(&table, QPointF(160, 240));
    testsupport::drainEvents();
    EXPECT_EQ(actions, 1);
    EXPECT_EQ(table.contentInset().bottom, RefreshFooter::kHeight);
    footer->endRefreshing();
    EXPECT_EQ(table.contentInset().bottom, 0);
    // With the inset gone the furthest offset is smaller again, and the table must have come back
    // to it.
    EXPECT_EQ(table.contentOffset(), table.maximumContentOffset());
}

TEST_F(Refresh, TextsComeFromTheInstalledProviderOrTheirOwnTitles)
{
    // The provider is static and serves all controls. It translates one key and returns a null
    // string for the others.
    RefreshControl::setTextProvider([](const QString &key) { return key == "下拉可以刷新" ? QString("Pull down") : QString(); });
    auto *header = new RefreshHeader;
    table.setRefreshHeader(header);
    EXPECT_EQ(header->title(), "Pull down");
    // A title set on the control for a state wins over the provider's text.
    header->setTitle("继续拉", RefreshControl::State::Idle);
    EXPECT_EQ(header->title(), "继续拉");
    // Cleared so that later tests see the built-in titles again.
    RefreshControl::setTextProvider({});
}
