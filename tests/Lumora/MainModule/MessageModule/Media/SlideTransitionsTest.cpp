/*
 * Drives the slide-from-the-side and slide-from-the-bottom screen transitions on the manual clock
 * and checks where the screens are on the way and at rest. In most tests a navigation controller
 * asks its delegate for an animator on each push or pop, and for an interaction while a pan is
 * running. Without an interaction the transition runs by time; with one, the finger sets the
 * progress and the release decides between finishing and going back. Snapshots stored per view
 * controller stand in for the covered or leaving screen, so a test stores them before the push or
 * pop that needs them. The last test skips the controller and hands the animator a transition
 * context directly.
 */
#include "QStringPrinter.h"
#include "TestSupport.h"

#include "QNFadeTransitionAnimator.h"
#include "QNSwipeInteractionAnimator.h"

#include <platform/Device.h>
#include <platform/ui/Animation.h>
#include <platform/ui/NavigationController.h>
#include <platform/ui/View.h>
#include <platform/ui/ViewControllerTransitioning.h>
#include <platform/ui/Window.h>

#include <gtest/gtest.h>

#include <QPointer>

#include <optional>

using namespace platform;
using testsupport::ManualClock;

namespace {

// Answers the sliding animator for pushes and pops, and the pop interaction of the screen on
// top while its pan runs.
struct SlidingDelegate : NavigationControllerDelegate {
    // A plain pointer to an animator that lives on the test's stack, or null when the test has no
    // pan.
    QNSwipeInteractionAnimator *interaction = nullptr;
    std::shared_ptr<AnimatedTransitioning> animationControllerForOperation(NavigationController *, NavigationOperation op,
                                                                          ViewController *from, ViewController *to) override
    {
        // Any operation other than a push makes an animator that slides out, so the direction
        // rests on this one flag.
        return std::make_shared<QNFadeTransitionAnimator>(from, to, op == NavigationOperation::Push);
    }
    InteractiveTransitioning *interactionControllerForAnimationController(NavigationController *,
                                                                         AnimatedTransitioning *) override
    {
        // Null means a transition that runs by time. The interaction is handed over only while its
        // pan is in progress, so a push or pop made by code isn't left waiting for a finger.
        return interaction && interaction->interactionInProgress() ? interaction->interactiveTransition() : nullptr;
    }
};

// A screen 400 points wide: a quarter of the width is a whole number of points.
struct WideScreen {
    // The current metrics are read first and only the size is changed, so the other screen values
    // stay as they were. A quarter of 400 is exactly 100, which lets a test land right on the
    // limit of a pan.
    WideScreen()
    {
        ScreenMetrics metrics = Device::current().screen();
        metrics.size = QSizeF(400, 800);
        Device::current().setScreen(metrics);
    }
};

// The clock and the wide screen come before the window, so the window is made when both are
// already in place. The delegate comes after the window and so is destroyed before it.
struct SlideTransitions : ::testing::Test {
    ManualClock clock;
    WideScreen wide;
    Window window;
    SlidingDelegate delegate;
    ViewController *root = new ViewController;
    NavigationController *nav = new NavigationController(root);

    // Animations are switched on because these tests read positions halfway. The delegate is set
    // before the window is shown, so it is there for the first push.
    void SetUp() override
    {
        Animation::setAnimationsEnabled(true);
        nav->setNavigationBarHidden(true);
        nav->setDelegate(&delegate);
        window.setRootViewController(nav);
        window.makeKeyAndVisible();
    }
    // The delegate is a fixture member that dies before the window, so the navigation controller
    // lets go of it here. Draining afterwards runs queued events while all members still exist.
    void TearDown() override
    {
        nav->setDelegate(nullptr);
        testsupport::drainEvents();
    }
    // Gives the left edge in the navigation view's coordinates, so that screens and snapshots can
    // be compared whatever their own parents are.
    double xOf(QWidget *w) const { return convertRect(w, QRectF(0, 0, 1, 1), nav->view()).left(); }
    // The dimming view laid over a snapshot, if any.
    View *dimmingOver(QWidget *snapshot) const { return snapshot ? snapshot->findChild<View *>() : nullptr; }
};

} // namespace

TEST_F(SlideTransitions, APushSlidesTheNewScreenInOverTheDimmedSnapshotDriftingLeft)
{
    QNAnimatedTransition::setSnapshot(root, QNAnimatedTransition::snapshotViewOf(nav->view()));
    // A QPointer turns null when the widget is deleted, so the later checks also prove that the
    // snapshot outlives the push.
    QPointer<QWidget> snapshot = QNAnimatedTransition::snapshot(root);
    auto *next = new ViewController;
    const double width = nav->view()->width();
    nav->pushViewController(next, true);
    EXPECT_FALSE(root->view()->isVisible()) << "the covered screen hides under its snapshot";
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->parentWidget(), nav->view());
    // Sampled on the clock halfway: ease-out over a quarter second. The last frame drawn lies
    // at most a frame (a sixtieth of a second) before the sample.
    clock.advance(0.125);
    const double latest = Animation::eased(0.5, Animation::Curve::EaseOut);
    // One frame is 1/60 s, which is 0.067 of the quarter-second transition. The position on screen
    // may therefore belong to any progress between about 0.433 and 0.5, and the checks below
    // accept that range.
    const double earliest = Animation::eased(0.5 - 1.0 / 60 / 0.25, Animation::Curve::EaseOut);
    EXPECT_GT(latest, 0.7) << "ease-out: well past half the way at half the time";
    // The new screen stands at width * (1 - progress), so the later progress gives the lower
    // bound. It travels the whole 400 points while the snapshot under it moves left by half of
    // that, 200.
    EXPECT_GE(xOf(next->view()), width * (1 - latest) - 1);
    EXPECT_LE(xOf(next->view()), width * (1 - earliest) + 1);
    EXPECT_GE(xOf(snapshot), -width / 2 * latest - 1);
    EXPECT_LE(xOf(snapshot), -width / 2 * earliest + 1);
    ASSERT_TRUE(dimmingOver(snapshot));
    // The opacity of the dimming view equals the eased progress, rising from 0 to 1 during the
    // push.
    EXPECT_GE(dimmingOver(snapshot)->alpha(), earliest - 0.01);
    EXPECT_LE(dimmingOver(snapshot)->alpha(), latest + 0.01);
    // 0.125 + 0.2 = 0.325 s, past the quarter second, so the transition has ended and cleaned up.
    clock.advance(0.2);
    EXPECT_EQ(nav->topViewController(), next);
    EXPECT_EQ(xOf(next->view()), 0);
    EXPECT_FALSE(snapshot->isVisible());
    EXPECT_EQ(dimmingOver(snapshot), nullptr) << "the dimming goes with the transition";
    EXPECT_EQ(QNAnimatedTransition::snapshot(root), snapshot.data()) << "the push keeps the covered screen's snapshot";

    // Without a snapshot the new screen still slides in.
    auto *third = new ViewController;
    // This time no snapshot was stored for the screen being covered, so the animator has nothing
    // to drift or dim.
    nav->pushViewController(third, true);
    clock.advance(0.3);
    EXPECT_EQ(nav->topViewController(), third);
    EXPECT_EQ(xOf(third->view()), 0);
}

TEST_F(SlideTransitions, ThePopPanStartsOnlyRightwardsNearTheLeftEdgeAndFinishesPastAQuarter)
{
    auto *top = new ViewController;
    // The platform's own back swipe is off, as on the screens that use these pans.
    top->setInteractivePopDisabled(true);
    nav->pushViewController(top, false);
    // Both screens get a snapshot before any pan: the returning one's must survive each cancelled
    // pop and be cleared by the completed one.
    QNAnimatedTransition::setSnapshot(root, QNAnimatedTransition::snapshotViewOf(nav->view()));
    QNAnimatedTransition::setSnapshot(top, QNAnimatedTransition::snapshotViewOf(nav->view()));
    QNPopInteractionAnimator pop(top);
    // The pan recogniser alone can't drive the pop; the delegate has to know the animator to
    // return its interaction.
    delegate.interaction = &pop;
    EXPECT_EQ(pop.horizontalOffset(), 20);
    const double width = top->view()->width();
    const double y = top->view()->height() / 2;

    // The start must be less than 20 points from the left edge, so 20 fails and 19 passes. The
    // distance must be more than a quarter: 10 to 110 is exactly 100 of 400 and goes back, 19 to
    // 219 is half and pops. The popping row must stay last, as each row needs the top screen in
    // place.
    const struct {
        const char *name;
        double fromX, toX;
        bool popped;
    } cases[] = {
        {"at 20 points from the edge", 20, 20 + width / 2, false},
        {"leftwards", 19, 2, false},
        {"a quarter exactly", 10, 10 + width / 4, false},
        {"19 points from the edge, past a quarter", 19, 19 + width / 2, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(nav->topViewController(), top);
        ASSERT_EQ(width, 400);
        // The drag is made of 8 steps with 0.02 s on the clock between them, and the interaction
        // must be over once the finger is up.
        testsupport::drag(top->view(), QPointF(c.fromX, y), QPointF(c.toX, y), 8, &clock, 0.02);
        EXPECT_FALSE(pop.interactionInProgress());
        // A second is plenty for the rest of the way, either on to the end or back to the start.
        clock.advance(1.0);
        EXPECT_EQ(nav->topViewController() != top, c.popped);
        if (!c.popped) {
            EXPECT_TRUE(top->view()->isVisible()) << "a cancelled pop leaves the screen shown";
            EXPECT_NE(QNAnimatedTransition::snapshot(root), nullptr) << "and keeps the returning screen's snapshot";
        }
    }
    EXPECT_EQ(QNAnimatedTransition::snapshot(root), nullptr) << "a completed slide pop clears it";
    EXPECT_TRUE(root->view()->isVisible());
}

TEST_F(SlideTransitions, ThePanFollowsTheFingerAndWithoutItsRulesNothingStartsOrAllIsFull)
{
    auto *top = new ViewController;
    // The platform's own back swipe is off, as on the screens that use these pans.
    top->setInteractivePopDisabled(true);
    nav->pushViewController(top, false);
    QNAnimatedTransition::setSnapshot(top, QNAnimatedTransition::snapshotViewOf(nav->view()));
    QNPopInteractionAnimator pop(top);
    delegate.interaction = &pop;
    const double width = top->view()->width();
    const double y = top->view()->height() / 2;
    QList<double> updates;
    // The animator's own update reports are kept here to compare the progress it passes on with
    // the place of the snapshot.
    pop.update = [&](PercentDrivenInteractiveTransition *, double p) { updates << p; };
    testsupport::press(top->view(), QPointF(5, y));
    clock.advance(0.02);
    // A first short move to the right gets the pan going. The second one then sets the progress
    // that is checked.
    testsupport::moveTouch(top->view(), QPointF(25, y));
    clock.advance(0.02);
    testsupport::moveTouch(top->view(), QPointF(5 + width * 0.4, y));
    ASSERT_TRUE(pop.interactionInProgress());
    // The screen being removed got a snapshot of its own as the pop began (the hook).
    QPointer<QWidget> leaving = QNAnimatedTransition::snapshot(top);
    ASSERT_TRUE(leaving);
    EXPECT_EQ(leaving->parentWidget(), nav->view());
    // The leaving screen's snapshot is where the finger has taken it (linear).
    EXPECT_NEAR(updates.last(), 0.4, 0.01);
    EXPECT_NEAR(xOf(leaving), width * 0.4, 2.0);
    // 0.4 is more than a quarter, so this release finishes the pop.
    testsupport::release(top->view(), QPointF(5 + width * 0.4, y));
    clock.advance(1.0);
    EXPECT_EQ(nav->topViewController(), root);

    // No allowSwipe: no pan starts. No progress: full progress, so a release finishes.
    auto *again = new ViewController;
    again->setInteractivePopDisabled(true);
    nav->pushViewController(again, false);
    // The base animator has no rules of its own: whether a pan may start, what it starts and how
    // far it has come are all functions set from outside. The steps below add them one after the
    // other.
    QNSwipeInteractionAnimator bare(again);
    delegate.interaction = &bare;
    testsupport::drag(again->view(), QPointF(5, y), QPointF(200, y), 6, &clock, 0.02);
    EXPECT_EQ(nav->topViewController(), again);
    bool ended = false, finished = false;
    // With this set the pan may start anywhere and in any direction, as the answer doesn't depend
    // on the two points.
    bare.allowSwipe = [](QPointF, QPointF) { return 1.0; };
    // Nothing pops unless begin asks for it. The pop started here makes the navigation controller
    // call the delegate, which then finds the interaction in progress.
    bare.begin = [&](PercentDrivenInteractiveTransition *) { nav->popViewControllerAnimated(true); };
    bare.end = [&](PercentDrivenInteractiveTransition *, bool f) {
        ended = true;
        finished = f;
    };
    QList<double> updates2;
    bare.update = [&](PercentDrivenInteractiveTransition *, double p) { updates2 << p; };
    // The finger moves 25 of 400 points, far less than a quarter. The pop still finishes, because
    // without a progress function the update reports 1.0.
    testsupport::drag(again->view(), QPointF(5, y), QPointF(30, y), 4, &clock, 0.02);
    ASSERT_FALSE(updates2.isEmpty());
    EXPECT_EQ(updates2.last(), 1.0);
    clock.advance(1.0);
    EXPECT_TRUE(ended);
    EXPECT_TRUE(finished);
    EXPECT_EQ(nav->topViewController(), root);
    // The percent-driven transition belongs to a single pan and is gone after its end.
    EXPECT_EQ(bare.interactiveTransition(), nullptr);
}

#include "QNControllerTransitionAnimator.h"

// 1 and 2 give the sliding animator in and out, 3 and 4 the bottom one in and out. Values outside
// that range, here 0 and 5, give no animator; the casts of a null pointer then yield null, so both
// type checks still hold for those rows.
TEST(TransitionFactory, OperationsGiveTheSlidingOrTheBottomAnimatorEachWay)
{
    ViewController from, to;
    const struct {
        qint64 operation;
        bool sliding, bottom, enters;
    } cases[] = {
        {1, true, false, true}, {2, true, false, false}, {3, false, true, true},
        {4, false, true, false}, {0, false, false, false}, {5, false, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.operation);
        auto animator = QNControllerTransitionAnimator::animatorWithTransitionOperation(c.operation, &from, &to);
        EXPECT_EQ(dynamic_cast<QNFadeTransitionAnimator *>(animator.get()) != nullptr, c.sliding);
        EXPECT_EQ(dynamic_cast<QNSlideFromBottomTransitionAnimator *>(animator.get()) != nullptr, c.bottom);
        if (!animator)
            continue;
        EXPECT_EQ(animator->isEnterIn(), c.enters);
        EXPECT_EQ(animator->fromViewController(), &from);
        EXPECT_EQ(animator->toViewController(), &to);
        EXPECT_DOUBLE_EQ(animator->transitionDuration(nullptr), 0.25);
    }
}

TEST_F(SlideTransitions, TheBottomAnimatorRaisesTheNewScreenFromTheBottomEdge)
{
    // Maps a push to operation 3 and everything else to 4, so the test covers the factory and the
    // bottom animator together.
    struct BottomDelegate : NavigationControllerDelegate {
        std::shared_ptr<AnimatedTransitioning> animationControllerForOperation(NavigationController *, NavigationOperation op,
                                                                              ViewController *from, ViewController *to) override
        {
            return QNControllerTransitionAnimator::animatorWithTransitionOperation(op == NavigationOperation::Push ? 3 : 4,
                                                                                    from, to);
        }
    } bottom;
    nav->setDelegate(&bottom);
    auto *sheet = new ViewController;
    const double height = nav->view()->height();
    nav->pushViewController(sheet, true);
    clock.advance(0.125);
    // In: ease in, so at half the time it has come less than half the way.
    const double inLatest = Animation::eased(0.5, Animation::Curve::EaseIn);
    const double inEarliest = Animation::eased(0.5 - 1.0 / 60 / 0.25, Animation::Curve::EaseIn);
    EXPECT_LT(inLatest, 0.4);
    const double y = convertRect(sheet->view(), QRectF(0, 0, 1, 1), nav->view()).top();
    // The screen's top is at height * (1 - progress), so it starts at 800 and ends at 0. The same
    // allowance of one frame applies as for the sideways push.
    EXPECT_GE(y, height * (1 - inLatest) - 1);
    EXPECT_LE(y, height * (1 - inEarliest) + 1);
    const double latest = Animation::eased(0.5, Animation::Curve::EaseOut);
    const double earliest = Animation::eased(0.5 - 1.0 / 60 / 0.25, Animation::Curve::EaseOut);
    clock.advance(0.2);
    EXPECT_EQ(nav->topViewController(), sheet);
    EXPECT_EQ(convertRect(sheet->view(), QRectF(0, 0, 1, 1), nav->view()).top(), 0);
    nav->popViewControllerAnimated(true);
    clock.advance(0.125);
    const double down = convertRect(sheet->view(), QRectF(0, 0, 1, 1), nav->view()).top();
    // On the way out the top is at height * progress with ease-out, so by half the time the screen
    // has gone well past half the way down.
    EXPECT_GE(down, height * earliest - 1);
    EXPECT_LE(down, height * latest + 1);
    clock.advance(0.2);
    EXPECT_EQ(nav->topViewController(), root);
    // The delegate above is a local that dies when this body ends, before TearDown runs, so the
    // fixture's own is put back first.
    nav->setDelegate(&delegate);
}

TEST_F(SlideTransitions, TheBottomAnimatorReportsASlideInCompleteAlwaysAndACancelledSlideOutNotAndPutsItBack)
{
    const QRectF full(0, 0, 400, 800);
    // Each row runs one direction with one ending. The odd one is a cancelled slide in, still
    // reported as complete, while a cancelled slide out is reported as not complete.
    const struct {
        const char *name;
        bool enterIn;
        bool cancel;
        bool reported;
    } rows[] = {
        {"in", true, false, true},
        {"in, cancelled", true, true, true},
        {"out", false, false, true},
        {"out, cancelled", false, true, false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        QWidget container;
        container.resize(400, 800);
        ViewController from, to;
        from.view()->setParent(&container);
        setFrameOf(from.view(), full);
        // Three states are needed: no report yet, reported complete and reported incomplete. A
        // plain bool couldn't tell the first from the last.
        std::optional<bool> reported;
        auto context = std::make_shared<TransitionContext>(&container, &from, &to, full, full, true,
                                                           [&](bool didComplete) { reported = didComplete; });
        QNSlideFromBottomTransitionAnimator animator(&from, &to, row.enterIn);
        // The context is made interactive before the animation is set up, so the progress follows
        // the updates below and not the clock.
        context->beginInteraction(animator.transitionDuration(context.get()));
        animator.animateTransition(context.get());
        QWidget *moving = row.enterIn ? to.view() : from.view();
        EXPECT_EQ(moving->parentWidget(), &container);
        if (!row.enterIn) {
            // Qt paints child widgets in the order of the children list, so a lower index means
            // further down.
            EXPECT_LT(container.children().indexOf(to.view()), container.children().indexOf(from.view()))
                << "the screen below is under the leaving one";
        }
        // Halfway by the finger: the moving screen is between its two places.
        context->updateInteractiveTransition(0.5);
        const double y = frameOf(moving).top();
        EXPECT_GT(y, 0);
        EXPECT_LT(y, 800);
        // Moving the finger must not report anything; the report belongs to the end of the
        // transition.
        EXPECT_FALSE(reported.has_value());
        if (row.cancel)
            context->cancelInteractiveTransition();
        else
            context->finishInteractiveTransition();
        // After the finish or the cancel the remaining way still runs on the clock, and the report
        // comes with its end.
        clock.advance(1.0);
        ASSERT_TRUE(reported.has_value());
        EXPECT_EQ(*reported, row.reported);
        // Nothing is left part way: the leaving screen ends at its full frame, and the entering
        // one, reported complete even when the finger let it go back, is up at rest.
        if (!row.enterIn) {
            EXPECT_EQ(frameOf(from.view()), full) << "the leaving screen ends at its full frame";
        } else {
            EXPECT_EQ(frameOf(to.view()), full) << "the entered screen is left off its place";
        }
        // A QWidget deletes its children, so both views are taken out of the container before it
        // goes.
        to.view()->setParent(nullptr);
        from.view()->setParent(nullptr);
    }
}
