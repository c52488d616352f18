/*
 * Chooses an animator by operation number and carries out the slide from the bottom edge. The
 * slide takes both screens and their container from the transition context, sets the starting
 * frames, moves one view by the progress p, and puts it at rest before it reports the end. The
 * views are held through guarded pointers, since either may be destroyed while the animation runs.
 */
#include "QNControllerTransitionAnimator.h"

#include "QNFadeTransitionAnimator.h"

#include <platform/ui/Animation.h>
#include <platform/ui/View.h>
#include <platform/ui/ViewControllerTransitioning.h>

#include <QPointer>

std::shared_ptr<QNAnimatedTransitoning> QNControllerTransitionAnimator::animatorWithTransitionOperation(
    qint64 operation, platform::ViewController *from, platform::ViewController *to)
{
    // Odd numbers enter and even ones leave. The caller must be ready for a null result, which 0
    // also gives.
    switch (operation) {
    case 1: return std::make_shared<QNFadeTransitionAnimator>(from, to, true);
    case 2: return std::make_shared<QNFadeTransitionAnimator>(from, to, false);
    case 3: return std::make_shared<QNSlideFromBottomTransitionAnimator>(from, to, true);
    case 4: return std::make_shared<QNSlideFromBottomTransitionAnimator>(from, to, false);
    default: return nullptr;
    }
}

void QNSlideFromBottomTransitionAnimator::animateTransition(platform::TransitionContext *context)
{
    using Key = platform::TransitionContext::Key;
    platform::ViewController *to = context->viewControllerForKey(Key::To);
    platform::ViewController *from = context->viewControllerForKey(Key::From);
    QWidget *container = context->containerView();
    QPointer<QWidget> toView = to ? to->view() : nullptr;
    QPointer<QWidget> fromView = from ? from->view() : nullptr;
    // Both ways move by the height of the arriving screen's final frame.
    const QRectF rest = to ? context->finalFrameForViewController(to) : QRectF();
    const double height = rest.height();
    // Qt hides a widget when its parent changes, so this has to come before the show() calls
    // below.
    if (toView && toView->parentWidget() != container)
        toView->setParent(container);
    if (m_isEnterIn) {
        if (toView) {
            platform::setFrameOf(toView, rest.translated(0, height));
            toView->show();
            toView->raise();
        }
        context->animate(
            m_duration, 0,
            [=](double p) {
                // With a height of 800 the screen starts 800 below its place, is 600 below at p =
                // 0.25 and at rest at p = 1.
                if (toView)
                    platform::setFrameOf(toView, rest.translated(0, height * (1 - p)));
            },
            // In, the transition is over when the screen is up, cancelled or not: a cancelled
            // slide ran back down, so the screen is put up at rest rather than left below.
            [=](bool) {
                if (toView)
                    platform::setFrameOf(toView, rest);
                context->completeTransition(true);
            },
            platform::Animation::Curve::EaseIn);
        return;
    }
    if (fromView)
        platform::setFrameOf(fromView, rest);
    if (toView) {
        platform::setFrameOf(toView, rest);
        toView->show();
        // The arriving screen goes to the bottom of the stack, so that it is uncovered as the
        // leaving one sinks.
        toView->lower();
    }
    context->animate(
        m_duration, 0,
        [=](double p) {
            if (fromView)
                platform::setFrameOf(fromView, rest.translated(0, height * p));
        },
        [=](bool) {
            // Done before the end is reported, so a cancelled transition finds the leaving screen
            // back in its place.
            if (fromView)
                platform::setFrameOf(fromView, rest);
            context->completeTransition(!context->transitionWasCancelled());
        },
        platform::Animation::Curve::EaseOut);
}
