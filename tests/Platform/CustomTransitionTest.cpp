/*
 * Runs pushes and pops with a custom animator on a manual clock and checks positions, the order of
 * appearance calls and when each transition ends. The navigation controller asks its delegate for
 * an animator and for an interaction; the animator moves one view through the transition context
 * and completes the context when that motion ends. The screens write their appearance calls to one
 * log in the fixture, which the tests compare as whole sequences and clear between phases. The
 * last test drives a transition context directly, with no navigation controller, to check how
 * chained motions share one timeline.
 */
#include "QStringPrinter.h"
#include "TestSupport.h"

#include <platform/ui/NavigationController.h>
#include <platform/ui/ViewControllerTransitioning.h>
#include <platform/ui/Window.h>

#include <gtest/gtest.h>

#include <QPointer>

using namespace platform;
using testsupport::ManualClock;

namespace {

class LoggedScreen : public ViewController {
public:
    LoggedScreen(const QString &name, QStringList *log) : m_name(name), m_log(log) {}

protected:
    void viewWillAppear(bool) override { m_log->append(m_name + ":willAppear"); }
    void viewDidAppear(bool) override { m_log->append(m_name + ":didAppear"); }
    void viewWillDisappear(bool) override { m_log->append(m_name + ":willDisappear"); }
    void viewDidDisappear(bool) override { m_log->append(m_name + ":didDisappear"); }

private:
    QString m_name;
    // Not owned. The appearance calls write to it, so the list has to outlive the screen.
    QStringList *m_log;
};

// Slides the arriving screen in from the right (push) or the leaving one out to the right
// (pop) over a second, linearly, then completes unless cancelled.
class SlideAnimator : public AnimatedTransitioning {
public:
    explicit SlideAnimator(bool push) : m_push(push) {}
    double transitionDuration(TransitionContext *) override { return 1.0; }
    void animateTransition(TransitionContext *context) override
    {
        // One view moves in either direction: the arriving one for a push, the leaving one for a
        // pop. The other screen stays where it is.
        QWidget *moving = context->viewForKey(m_push ? TransitionContext::Key::To : TransitionContext::Key::From);
        const QRectF frame = m_push ? context->finalFrameForViewController(context->viewControllerForKey(TransitionContext::Key::To))
                                    : context->initialFrameForViewController(context->viewControllerForKey(TransitionContext::Key::From));
        // The step function may outlive the view, so it holds a guarded pointer and does nothing
        // once the view is gone.
        QPointer<QWidget> view(moving);
        const bool push = m_push;
        // The curve is linear, so the tests can work out a position from the time alone. The end
        // of the motion must complete the context, with false after a cancel, or the transition
        // would stay active.
        context->animate(
            1.0, 0,
            [view, frame, push](double p) {
                // With a frame 400 wide and p at 0.25, a push stands 300 to the right of its
                // resting place and a pop has moved 100 away from it.
                if (view)
                    setFrameOf(view, frame.translated(frame.width() * (push ? 1 - p : p), 0));
            },
            [context](bool) { context->completeTransition(!context->transitionWasCancelled()); },
            Animation::Curve::Linear);
    }

private:
    bool m_push;
};

struct CustomDelegate : NavigationControllerDelegate {
    QStringList asked;
    QStringList shown;
    // Null leaves the transition to the clock. The interactive test points it at a local object of
    // its own; it is not owned here.
    PercentDrivenInteractiveTransition *interaction = nullptr;
    bool custom = true;
    std::shared_ptr<AnimatedTransitioning> animationControllerForOperation(NavigationController *, NavigationOperation op,
                                                                          ViewController *, ViewController *) override
    {
        // Noted before the choice below, so a request answered with no animator still counts as
        // asked.
        asked << (op == NavigationOperation::Push ? QStringLiteral("push") : QStringLiteral("pop"));
        if (!custom)
            return nullptr;
        return std::make_shared<SlideAnimator>(op == NavigationOperation::Push);
    }
    InteractiveTransitioning *interactionControllerForAnimationController(NavigationController *,
                                                                         AnimatedTransitioning *) override
    {
        return interaction;
    }
    void didShowViewController(NavigationController *, ViewController *, bool) override { shown << QStringLiteral("shown"); }
};

struct CustomTransitions : ::testing::Test {
    // Members are destroyed in reverse order: the clock and the log outlive the window, and the
    // delegate goes before it.
    ManualClock clock;
    QStringList log;
    Window window;
    CustomDelegate delegate;
    NavigationController *nav = nullptr;
    LoggedScreen *root = new LoggedScreen(QStringLiteral("root"), &log);

    void SetUp() override
    {
        // This setting is shared by the process, so it is set here rather than taken as an earlier
        // test left it.
        Animation::setAnimationsEnabled(true);
        nav = new NavigationController(root);
        nav->setDelegate(&delegate);
        window.setRootViewController(nav);
        window.makeKeyAndVisible();
        // Drops whatever showing the window logged, so a test's log starts with its own
        // transitions.
        log.clear();
    }
    void TearDown() override
    {
        // The delegate is destroyed before the window, so the controller has to let go of it
        // first. Events still waiting then run while the fixture's members exist.
        nav->setDelegate(nullptr);
        testsupport::drainEvents();
    }
    // Maps the view's origin into the navigation view, so the result holds whichever parents lie
    // between the two.
    double xOf(ViewController *vc) const { return convertRect(vc->view(), QRectF(0, 0, 1, 1), nav->view()).left(); }
};

} // namespace

TEST_F(CustomTransitions, APushRunsTheDelegatesAnimatorOnTheClockAndEndsWhenItCompletes)
{
    auto *next = new LoggedScreen(QStringLiteral("next"), &log);
    nav->pushViewController(next, true);
    EXPECT_EQ(delegate.asked, QStringList({"push"}));
    ASSERT_NE(nav->activeTransitionContext(), nullptr);
    EXPECT_EQ(nav->activeTransitionContext()->containerView(), nav->view());
    const double width = nav->view()->width();
    // Frames come every sixtieth of a second: a sample lies within one frame's travel.
    const double frame = width / 60 + 1;
    // A quarter of the second leaves a push three quarters of the width to go. The next half
    // second brings it to 0.75 of the way, so 0.25 of the width is left.
    clock.advance(0.25);
    EXPECT_NEAR(xOf(next), width * 0.75, frame);
    clock.advance(0.5);
    EXPECT_NEAR(xOf(next), width * 0.25, frame);
    EXPECT_TRUE(delegate.shown.isEmpty());
    // The "will" calls come at the start; the "did" calls wait for the completion, as does the
    // delegate's shown call.
    EXPECT_EQ(log, QStringList({"root:willDisappear", "next:willAppear"}));
    // The total is now 1.05 seconds, just past the end of the one-second slide.
    clock.advance(0.3);
    EXPECT_EQ(nav->topViewController(), next);
    EXPECT_EQ(nav->activeTransitionContext(), nullptr);
    EXPECT_EQ(delegate.shown, QStringList({"shown"}));
    EXPECT_EQ(log, QStringList({"root:willDisappear", "next:willAppear", "root:didDisappear", "next:didAppear"}));
    EXPECT_EQ(xOf(next), 0);

    // Not animated: no animator is asked for; nor when the delegate answers none.
    nav->popViewControllerAnimated(false);
    EXPECT_EQ(delegate.asked.size(), 1);
    delegate.custom = false;
    nav->pushViewController(new LoggedScreen(QStringLiteral("plain"), &log), true);
    // The delegate was asked a second time but answered null, so no custom transition context is
    // active.
    EXPECT_EQ(delegate.asked.size(), 2);
    EXPECT_EQ(nav->activeTransitionContext(), nullptr);
}

TEST_F(CustomTransitions, AnInteractivePopFollowsThePercentAndACancelPutsEverythingBack)
{
    auto *next = new LoggedScreen(QStringLiteral("next"), &log);
    // Pushed without animation, so both screens are settled before the interaction is handed to
    // the delegate.
    nav->pushViewController(next, false);
    log.clear();
    PercentDrivenInteractiveTransition interaction;
    delegate.interaction = &interaction;
    const double width = nav->view()->width();

    nav->popViewControllerAnimated(true);
    ASSERT_TRUE(interaction.isStarted());
    ASSERT_TRUE(nav->activeTransitionContext()->isInteractive());
    // Nothing moves with the clock while the interaction holds it.
    clock.advance(2.0);
    EXPECT_EQ(xOf(next), 0);
    interaction.updateInteractiveTransition(0.4);
    EXPECT_NEAR(xOf(next), width * 0.4, 1.0);
    interaction.updateInteractiveTransition(0.2);
    EXPECT_NEAR(xOf(next), width * 0.2, 1.0);
    interaction.cancelInteractiveTransition();
    // Back to the start on the clock: 0.2 of the second-long transition.
    clock.advance(0.1);
    // The cancel left 0.2 of the width to travel back. After 0.1 seconds half of that remains, and
    // the context stays active until the view is home.
    EXPECT_NEAR(xOf(next), width * 0.1, width / 60 + 1);
    EXPECT_NE(nav->activeTransitionContext(), nullptr);
    // 0.3 seconds since the cancel exceed the 0.2 needed, so the transition ends.
    clock.advance(0.2);
    EXPECT_EQ(nav->activeTransitionContext(), nullptr);
    EXPECT_EQ(nav->topViewController(), next);
    EXPECT_EQ(nav->viewControllers().size(), 2);
    EXPECT_EQ(xOf(next), 0);
    EXPECT_TRUE(next->view()->isVisible());
    // A cancel turns the appearance calls round: the root, which was about to appear, gets the
    // disappearing pair, and the top screen appears again.
    EXPECT_EQ(log, QStringList({"next:willDisappear", "root:willAppear", "root:willDisappear", "root:didDisappear",
                                "next:willAppear", "next:didAppear"}));

    // Finished from a third of the way: on to the end, then popped.
    log.clear();
    QPointer<ViewController> popped = next;
    // The same interaction object serves a second pop after its first one was cancelled.
    nav->popViewControllerAnimated(true);
    interaction.updateInteractiveTransition(0.3);
    interaction.finishInteractiveTransition();
    // From 0.3 the remaining 0.7 of the second-long slide takes 0.7 seconds, which lands on its
    // end.
    clock.advance(0.7);
    EXPECT_EQ(nav->topViewController(), root);
    EXPECT_EQ(log, QStringList({"next:willDisappear", "root:willAppear", "next:didDisappear", "root:didAppear"}));
    // The popped screen is looked for after the events are drained, so its deletion may be
    // deferred.
    testsupport::drainEvents();
    EXPECT_TRUE(popped.isNull());
}

TEST(TransitionContext, MotionsStartedByACompletionFollowOnInBothModes)
{
    ManualClock clock;
    Animation::setAnimationsEnabled(true);
    QWidget container;
    // The same chain, 0.4 seconds and then 0.6, runs once on the clock and once held by an
    // interaction.
    for (bool interactive : {false, true}) {
        SCOPED_TRACE(interactive);
        QList<double> first, second;
        bool completed = false;
        auto context = std::make_shared<TransitionContext>(&container, nullptr, nullptr, QRectF(), QRectF(), true,
                                                           [&](bool done) { completed = done; });
        if (interactive)
            context->beginInteraction(1.0);
        context->animate(0.4, 0, [&](double p) { first << p; },
                         [&, context](bool) {
                             context->animate(0.6, 0, [&](double p) { second << p; },
                                              [context](bool) { context->completeTransition(true); },
                                              Animation::Curve::Linear);
                         },
                         Animation::Curve::Linear);
        if (interactive) {
            // 0.2 of the one-second interaction is 0.2 seconds, half of the first motion's 0.4.
            context->updateInteractiveTransition(0.2);
            EXPECT_NEAR(first.last(), 0.5, 1e-9);
            EXPECT_TRUE(second.isEmpty());
            // 0.7 lies past the first motion's end, so its progress stops at 1.0 instead of
            // running on to 1.75.
            context->updateInteractiveTransition(0.7);
            EXPECT_NEAR(first.last(), 1.0, 1e-9);
            EXPECT_TRUE(second.isEmpty()) << "nothing completes while the interaction holds it";
            context->finishInteractiveTransition();
            // The first motion's end has passed: what it starts begins at 0.4, so it is halfway.
            ASSERT_FALSE(second.isEmpty());
            // At 0.7 the second motion is 0.3 seconds into its 0.6, which makes 0.5.
            EXPECT_NEAR(second.last(), 0.5, 1e-9);
            EXPECT_FALSE(completed);
        }
        clock.advance(0.5);
        if (!interactive) {
            EXPECT_FALSE(second.isEmpty());
        }
        // Past the whole chain in both modes: 1.5 seconds have gone by on the clock for a length
        // of 1.0.
        clock.advance(1.0);
        EXPECT_TRUE(completed);
        EXPECT_NEAR(second.last(), 1.0, 1e-9);
        EXPECT_FALSE(context->transitionWasCancelled());
    }
}
