/*
 * Slides screens sideways, with snapshots standing in for live views. A push moves the live
 * arriving view over a snapshot of the leaving one; a pop moves two snapshots and keeps both live
 * views hidden until the end. Each completion shows the views that are needed again, deletes the
 * dimming layer, detaches the snapshots and only then reports the result. The snapshots belong to
 * their controllers, so they are taken off the screen here but not deleted.
 */
#include "QNFadeTransitionAnimator.h"

#include <platform/ui/View.h>

namespace {
// Black at 20 % over a snapshot.
platform::View *fadeDimmingView(QWidget *over, double alpha)
{
    // The layer is a child of the snapshot, so it moves along without frames of its own. The
    // snapshot outlives the transition, which is why the completions must delete the layer
    // themselves.
    auto *dim = new platform::View(over);
    dim->setBackgroundColor(QColor(0, 0, 0, 51));
    dim->setFrame(QRectF(QPointF(), QSizeF(over->size())));
    dim->setAlpha(alpha);
    dim->show();
    return dim;
}

// Each edge value moves in a straight line from a (p = 0) to b (p = 1): x from 0 to -200 is -50 at
// p = 0.25. p is not clamped.
QRectF lerpFadeRect(const QRectF &a, const QRectF &b, double p)
{
    return QRectF(a.x() + (b.x() - a.x()) * p, a.y() + (b.y() - a.y()) * p, a.width() + (b.width() - a.width()) * p,
                  a.height() + (b.height() - a.height()) * p);
}
} // namespace

QNFadeTransitionAnimator::QNFadeTransitionAnimator(platform::ViewController *from, platform::ViewController *to,
                                                   bool isEnterIn)
    : QNAnimatedTransitoning(from, to, isEnterIn)
{
    // The field belongs to the base class, so it is set here and not in the initializer list.
    // transitionDuration answers with the same value that the animations use.
    m_duration = 0.25;
}

void QNFadeTransitionAnimator::animateTransition(platform::TransitionContext *context)
{
    if (m_isEnterIn)
        animateFadeTransition(context);
    else
        animateFadeReverseTransition(context);
}

void QNFadeTransitionAnimator::animateFadeTransition(platform::TransitionContext *context)
{
    using Key = platform::TransitionContext::Key;
    platform::ViewController *from = context->viewControllerForKey(Key::From);
    platform::ViewController *to = context->viewControllerForKey(Key::To);
    QWidget *container = context->containerView();
    const QRectF finalFrame = context->finalFrameForViewController(to);
    QPointer<QWidget> snapshot = QNAnimatedTransition::snapshot(from);
    QPointer<platform::View> dim;
    QPointer<QWidget> fromView = from ? from->view() : nullptr;
    QPointer<QWidget> toView = to ? to->view() : nullptr;
    // From here on the snapshot stands in for the leaving view, at the same frame.
    if (fromView)
        fromView->hide();
    // One full width to the right: a final frame 400 wide at x = 0 starts at x = 400 and has
    // reached x = 100 at p = 0.75.
    const QRectF toStart = finalFrame.translated(finalFrame.width(), 0);
    if (toView)
        platform::setFrameOf(toView, toStart);
    QRectF snapStart, snapEnd;
    if (snapshot) {
        dim = fadeDimmingView(snapshot, 0);
        snapshot->setParent(container);
        snapStart = fromView ? platform::frameOf(fromView) : QRectF(QPointF(), QSizeF(snapshot->size()));
        // The old screen moves half as far as the new one, to x = -200 for a width of 400, which
        // makes it seem to lie deeper.
        snapEnd = snapStart.translated(-snapStart.width() / 2, 0);
        platform::setFrameOf(snapshot, snapStart);
        snapshot->show();
        snapshot->raise();
    }
    if (toView) {
        if (toView->parentWidget() != container)
            toView->setParent(container);
        toView->show();
        // Raised after the snapshot, so the arriving screen covers it.
        toView->raise();
    }
    context->animate(
        m_duration, 0,
        [=](double p) {
            if (dim)
                dim->setAlpha(p);
            if (snapshot)
                platform::setFrameOf(snapshot, lerpFadeRect(snapStart, snapEnd, p));
            if (toView)
                platform::setFrameOf(toView, lerpFadeRect(toStart, finalFrame, p));
        },
        [=](bool) {
            // Undoes the hiding above whether or not the push was cancelled.
            if (fromView)
                fromView->show();
            // Deleting null does nothing, which covers a missing snapshot and a layer already
            // destroyed with it.
            delete dim.data();
            // The snapshot stays the controller's; it only leaves the screen.
            if (snapshot) {
                snapshot->hide();
                // Without a parent the snapshot is not destroyed together with the container.
                snapshot->setParent(nullptr);
            }
            context->completeTransition(!context->transitionWasCancelled());
        },
        platform::Animation::Curve::EaseOut);
}

void QNFadeTransitionAnimator::animateFadeReverseTransition(platform::TransitionContext *context)
{
    using Key = platform::TransitionContext::Key;
    QPointer<platform::ViewController> from = context->viewControllerForKey(Key::From);
    QPointer<platform::ViewController> to = context->viewControllerForKey(Key::To);
    QWidget *container = context->containerView();
    QPointer<QWidget> fromView = from ? from->view() : nullptr;
    QPointer<QWidget> toView = to ? to->view() : nullptr;
    const QRectF ff = fromView ? platform::frameOf(fromView) : QRectF();
    // Without an arriving view the leaving frame serves for both, so the movement still has a
    // width.
    const QRectF gt = toView ? platform::frameOf(toView) : ff;
    QPointer<QWidget> s1 = QNAnimatedTransition::snapshot(from);
    QPointer<QWidget> s2 = QNAnimatedTransition::snapshot(to);
    QPointer<platform::View> dim;
    // The push run backwards: for a width of 400 at x = 0, s2 comes from x = -200 to 0 while s1
    // leaves towards x = 400.
    const QRectF s2Start = gt.translated(-gt.width() / 2, 0);
    const QRectF s1End = gt.translated(gt.width(), 0);
    if (s1)
        platform::setFrameOf(s1, ff);
    if (s2) {
        platform::setFrameOf(s2, s2Start);
        dim = fadeDimmingView(s2, 1);
    }
    if (fromView)
        fromView->hide();
    if (toView) {
        if (toView->parentWidget() != container)
            toView->setParent(container);
        toView->hide();
    }
    // s2 comes first and s1 last, so the leaving picture ends up on top.
    for (QWidget *w : {s2.data(), s1.data()}) {
        if (!w)
            continue;
        w->setParent(container);
        w->show();
        w->raise();
    }
    if (s2)
        s2->lower();
    context->animate(
        m_duration, 0,
        [=](double p) {
            if (dim)
                dim->setAlpha(1 - p);
            if (s2)
                platform::setFrameOf(s2, lerpFadeRect(s2Start, gt, p));
            if (s1)
                platform::setFrameOf(s1, lerpFadeRect(ff, s1End, p));
        },
        [=](bool) {
            if (fromView)
                platform::setFrameOf(fromView, ff);
            if (toView)
                toView->show();
            delete dim.data();
            for (QWidget *w : {s1.data(), s2.data()}) {
                if (w) {
                    w->hide();
                    w->setParent(nullptr);
                }
            }
            const bool cancelled = context->transitionWasCancelled();
            if (cancelled) {
                // Only a cancelled pop shows the leaving view again; after a completed one it
                // stays hidden.
                if (fromView)
                    fromView->show();
            } else if (to) {
                // The arriving screen is live again, so its stored picture is dropped. After a
                // cancel it is kept, because the next pop asks for it again.
                QNAnimatedTransition::setSnapshot(to, nullptr);
            }
            context->completeTransition(!cancelled);
        },
        platform::Animation::Curve::Linear);
}
