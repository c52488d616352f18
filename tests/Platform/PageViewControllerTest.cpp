/*
 * Drives a pager through drags, flicks and programmatic page changes, and checks the geometry, the
 * appearance calls and the delegate calls that result. The fixture's row of numbered pages is both
 * data source and delegate: pages write to its log, delegate calls go to a second list, and tests
 * compare both as plain strings. Time moves only when a test or the swipe helper advances the
 * manual clock, so a turn can be looked at halfway. Tests empty the logs between steps so that
 * each expectation covers one action.
 */
#include "QStringPrinter.h"
#include "TestSupport.h"

#include <platform/ui/Animation.h>
#include <platform/ui/PageViewController.h>
#include <platform/ui/Window.h>

#include <gtest/gtest.h>

#include <QPointer>

using namespace platform;
using testsupport::ManualClock;

namespace {

// Page n of a row of pages; writes its appearance calls down as "n:event".
class NumberedPage : public ViewController {
public:
    // The log is borrowed, so it has to outlive the page, including a page whose deletion is
    // deferred.
    NumberedPage(int number, QStringList *log) : number(number), m_log(log) {}
    const int number;

protected:
    void viewWillAppear(bool) override { m_log->append(QStringLiteral("%1:willAppear").arg(number)); }
    void viewDidAppear(bool) override { m_log->append(QStringLiteral("%1:didAppear").arg(number)); }
    void viewWillDisappear(bool) override { m_log->append(QStringLiteral("%1:willDisappear").arg(number)); }
    void viewDidDisappear(bool) override { m_log->append(QStringLiteral("%1:didDisappear").arg(number)); }

private:
    QStringList *m_log;
};

// Pages 0 to count - 1, made fresh each time they are asked for; the delegate's calls kept.
struct RowOfPages : PageViewControllerDataSource, PageViewControllerDelegate {
    int count = 5;
    QStringList log;
    QStringList delegateCalls;
    int made = 0;

    // Returns null outside 0 to count - 1, which is how the pager learns that the row ends: with
    // count 5, page(4) is the last and page(5) is null. The caller takes over the new page.
    NumberedPage *page(int n)
    {
        if (n < 0 || n >= count)
            return nullptr;
        ++made;
        return new NumberedPage(n, &log);
    }
    ViewController *viewControllerBefore(PageViewController *, ViewController *p) override
    {
        // The cast holds because the pages given to this pager all come from page().
        return page(static_cast<NumberedPage *>(p)->number - 1);
    }
    ViewController *viewControllerAfter(PageViewController *, ViewController *p) override
    {
        return page(static_cast<NumberedPage *>(p)->number + 1);
    }
    void willTransitionToViewControllers(PageViewController *, const QList<ViewController *> &pending) override
    {
        delegateCalls << QStringLiteral("will %1").arg(static_cast<NumberedPage *>(pending.value(0))->number);
    }
    void didFinishAnimating(PageViewController *, bool finished, const QList<ViewController *> &previous,
                            bool completed) override
    {
        // A finished turn away from page 2 reads "did 1 from 2 completed"; the bool is written as
        // 1 or 0.
        delegateCalls << QStringLiteral("did %1 from %2 %3")
                             .arg(finished)
                             .arg(static_cast<NumberedPage *>(previous.value(0))->number)
                             .arg(completed ? "completed" : "cancelled");
    }
};

struct Pager : ::testing::Test {
    ManualClock clock;
    // Declared before the window and so destroyed after it: appearance calls made while the window
    // goes still have a log to land in.
    RowOfPages row;
    Window window;
    PageViewController *pager = new PageViewController(8);

    void SetUp() override
    {
        // Turns and bounces are sampled on the manual clock.
        Animation::setAnimationsEnabled(true);
        // Source and delegate are in place before a test sets its first page, so the neighbours
        // can be asked for straight away.
        pager->setDataSource(&row);
        pager->setDelegate(&row);
        window.setRootViewController(pager);
        window.makeKeyAndVisible();
    }
    // Runs before the fixture's members are destroyed, so pages waiting for deferred deletion go
    // while the row is still there.
    void TearDown() override { testsupport::drainEvents(); }
    int shown() const
    {
        auto pages = pager->viewControllers();
        return pages.isEmpty() ? -1 : static_cast<NumberedPage *>(pages.first())->number;
    }
    int numberOf(ViewController *page) const { return page ? static_cast<NumberedPage *>(page)->number : -1; }
    // Hands over the appearance log and empties it, so the next call returns only what happened in
    // between.
    QStringList take()
    {
        QStringList out = row.log;
        row.log.clear();
        return out;
    }
    // The distance together with steps times stepSeconds sets the speed on release: the defaults
    // take 8 x 0.016 = 0.128 s, a flick, while 12 steps of 0.05 s take 0.6 s.
    void swipe(double fromX, double toX, int steps = 8, double stepSeconds = 0.016)
    {
        QWidget *surface = pager->view();
        const double y = surface->height() / 2;
        testsupport::drag(surface, QPointF(fromX, y), QPointF(toX, y), steps, &clock, stepSeconds);
        clock.advance(2.0); // any deceleration or bounce back comes to rest
    }
};

} // namespace

TEST_F(Pager, ShowsOnePageWithItsNeighboursSideBySideAGapApart)
{
    pager->setViewControllers({row.page(2)}, PageViewController::NavigationDirection::Forward, false);
    EXPECT_EQ(shown(), 2);
    // The neighbours exist by now but have not appeared, so they log nothing.
    EXPECT_EQ(take(), QStringList({"2:willAppear", "2:didAppear"}));
    EXPECT_EQ(numberOf(pager->pageBefore()), 1);
    EXPECT_EQ(numberOf(pager->pageAfter()), 3);
    const double width = pager->view()->width();
    // The page shown fills the pager; the neighbours lie beyond its edges with 8 points between.
    EXPECT_EQ(convertRect(pager->viewControllers().first()->view(), QRectF(0, 0, width, 1), pager->view()).left(), 0);
    // In the pager's coordinates: a pager 375 wide has its next page at 383 and its previous one
    // at -383.
    EXPECT_EQ(convertRect(pager->pageAfter()->view(), QRectF(0, 0, 1, 1), pager->view()).left(), width + 8);
    EXPECT_EQ(convertRect(pager->pageBefore()->view(), QRectF(0, 0, 1, 1), pager->view()).left(), -width - 8);
    // The first page has no page before it.
    pager->setViewControllers({row.page(0)}, PageViewController::NavigationDirection::Reverse, false);
    EXPECT_EQ(pager->pageBefore(), nullptr);
    EXPECT_EQ(numberOf(pager->pageAfter()), 1);
}

TEST_F(Pager, ADragPastHalfAPageTurnsItAndTheNeighboursAreAskedForAgain)
{
    pager->setViewControllers({row.page(2)}, PageViewController::NavigationDirection::Forward, false);
    take();
    const double width = pager->view()->width();
    // A QPointer turns null when its object is deleted, so it shows the release without keeping
    // the page alive.
    QPointer<ViewController> two = pager->viewControllers().first();
    // A slow drag leftwards over two thirds of the page: on to page 3.
    swipe(width * 0.85, width * 0.15, 12, 0.05);
    EXPECT_EQ(shown(), 3);
    EXPECT_EQ(row.delegateCalls, QStringList({"will 3", "did 1 from 2 completed"}));
    // In a dragged turn both "will" calls come first, the outgoing page's ahead; at the end the
    // new page appears before the old one is reported gone.
    EXPECT_EQ(take(), QStringList({"2:willDisappear", "3:willAppear", "3:didAppear", "2:didDisappear"}));
    EXPECT_EQ(numberOf(pager->pageBefore()), 2);
    EXPECT_EQ(numberOf(pager->pageAfter()), 4);
    testsupport::drainEvents();
    EXPECT_TRUE(two.isNull()) << "the page turned away from is let go";
    EXPECT_EQ(convertRect(pager->viewControllers().first()->view(), QRectF(0, 0, 1, 1), pager->view()).left(), 0);

    // A flick to the right turns back, however short.
    row.delegateCalls.clear();
    // Only 0.15 of the width, but covered in 3 x 0.016 = 0.048 s, so speed and not distance
    // decides the turn.
    swipe(width * 0.3, width * 0.45, 3, 0.016);
    EXPECT_EQ(shown(), 2);
    EXPECT_EQ(row.delegateCalls, QStringList({"will 2", "did 1 from 3 completed"}));
}

TEST_F(Pager, ADragThatGoesBackOrMeetsTheEndLeavesThePageShown)
{
    pager->setViewControllers({row.page(1)}, PageViewController::NavigationDirection::Forward, false);
    take();
    const double width = pager->view()->width();
    // A third of a page, then the finger rests before it lifts (no flick): back where it was,
    // the turn cancelled.
    QWidget *surface = pager->view();
    const double y = surface->height() / 2;
    testsupport::press(surface, QPointF(width * 0.6, y));
    // Six moves of 0.05 of the width each take the finger from 0.6 to 0.3, short of the half page
    // that would turn.
    for (int i = 1; i <= 6; ++i) {
        clock.advance(0.05);
        testsupport::moveTouch(surface, QPointF(width * (0.6 - 0.05 * i), y));
    }
    // Moves that stay in one place for 0.6 s let the measured speed fall to nothing before the
    // release.
    for (int i = 0; i < 6; ++i) {
        clock.advance(0.1);
        testsupport::moveTouch(surface, QPointF(width * 0.3, y));
    }
    testsupport::release(surface, QPointF(width * 0.3, y));
    clock.advance(2.0);
    EXPECT_EQ(shown(), 1);
    // A cancelled turn is still reported as finished, with the page shown as the one it came from.
    EXPECT_EQ(row.delegateCalls, QStringList({"will 2", "did 1 from 1 cancelled"}));
    // Page 2 was announced and must be withdrawn, so it gets both disappear calls without ever
    // having a didAppear; page 1 gets its appear calls again without a didDisappear.
    EXPECT_EQ(take(), QStringList({"1:willDisappear", "2:willAppear", "2:willDisappear", "2:didDisappear",
                                   "1:willAppear", "1:didAppear"}));
    EXPECT_EQ(convertRect(pager->viewControllers().first()->view(), QRectF(0, 0, 1, 1), pager->view()).left(), 0);

    // At the last page a drag towards a page after it bounces back with no turn announced.
    pager->setViewControllers({row.page(4)}, PageViewController::NavigationDirection::Forward, false);
    // Both logs are emptied after page 4 is set, so whatever they hold later comes from the drag.
    row.delegateCalls.clear();
    take();
    swipe(width * 0.9, width * 0.1, 8, 0.05);
    EXPECT_EQ(shown(), 4);
    EXPECT_TRUE(row.delegateCalls.isEmpty());
    EXPECT_TRUE(take().isEmpty());
}

TEST_F(Pager, SettingAPageAnimatedSlidesItInOnTheClockAndCompletesOnce)
{
    pager->setViewControllers({row.page(0)}, PageViewController::NavigationDirection::Forward, false);
    take();
    QList<bool> completions;
    QPointer<ViewController> zero = pager->viewControllers().first();
    pager->setViewControllers({row.page(3)}, PageViewController::NavigationDirection::Forward, true,
                              [&](bool finished) { completions << finished; });
    EXPECT_TRUE(completions.isEmpty());
    // The new page counts as the one shown from the moment of the call, before it has moved.
    EXPECT_EQ(shown(), 3);
    // Halfway the new page is on its way in from the right.
    clock.advance(0.1);
    // The left edge starts at width + 8 and ends at 0, so a value strictly between them proves the
    // slide is under way.
    const double left = convertRect(pager->viewControllers().first()->view(), QRectF(0, 0, 1, 1), pager->view()).left();
    EXPECT_GT(left, 0);
    EXPECT_LT(left, pager->view()->width() + 8);
    clock.advance(2.0);
    EXPECT_EQ(completions, QList<bool>({true}));
    // Unlike a dragged turn, the outgoing page finishes disappearing before the new one has
    // appeared.
    EXPECT_EQ(take(), QStringList({"0:willDisappear", "3:willAppear", "0:didDisappear", "3:didAppear"}));
    EXPECT_EQ(convertRect(pager->viewControllers().first()->view(), QRectF(0, 0, 1, 1), pager->view()).left(), 0);
    EXPECT_EQ(numberOf(pager->pageBefore()), 2);
    EXPECT_EQ(numberOf(pager->pageAfter()), 4);
    testsupport::drainEvents();
    EXPECT_TRUE(zero.isNull());
    // No delegate call for a turn the pager was told to make.
    EXPECT_TRUE(row.delegateCalls.isEmpty());
    // A second call cuts a running one short.
    pager->setViewControllers({row.page(1)}, PageViewController::NavigationDirection::Reverse, true,
                              [&](bool finished) { completions << finished; });
    // Issued with no time passed since the turn to page 1 began, so that turn cannot have ended by
    // itself.
    pager->setViewControllers({row.page(2)}, PageViewController::NavigationDirection::Forward, false,
                              [&](bool finished) { completions << finished; });
    // The first true is from the earlier slide, false is the interrupted turn to page 1, and the
    // last true is the unanimated change to page 2.
    EXPECT_EQ(completions, QList<bool>({true, false, true}));
    EXPECT_EQ(shown(), 2);
}
