/*
 * Moves one picture between two screens by animating two copies of it, A from the source view and
 * B from the target, along the same line while B fades in over A. Push and pop share
 * animateZoomTransition(); the roles of the views and the handling of the backgrounds differ. The
 * originals are transparent during the flight and restored in the zoom's completion, which also
 * reports the outcome to the context. Scaling keeps a view's centre, so position and scale are
 * animated independently.
 */
#include "QNTranslationScaleTransitionAnimator.h"

#include <platform/ui/ImageView.h>
#include <platform/ui/Snapshot.h>
#include <platform/ui/View.h>

#include <cmath>

namespace {

double zoomScaleOf(const QWidget *w)
{
    // A null or plain widget counts as scale 1, so callers need not test for it.
    auto *view = qobject_cast<const platform::View *>(w);
    return view ? view->scale() : 1.0;
}

void setZoomScale(QWidget *w, double scale)
{
    // Null and plain widgets are passed over, which lets the transition go on when a picture is
    // missing.
    if (auto *view = qobject_cast<platform::View *>(w))
        view->setScale(scale);
}

void setZoomAlpha(QWidget *w, double alpha)
{
    if (auto *view = qobject_cast<platform::View *>(w))
        view->setAlpha(alpha);
}

double zoomAlphaOf(const QWidget *w)
{
    auto *view = qobject_cast<const platform::View *>(w);
    return view ? view->alpha() : 1.0;
}

// The height as drawn: the frame's height with the view's scale.
double drawnHeightOf(const QWidget *w) { return w ? w->height() * zoomScaleOf(w) : 0; }

// Placed by the unscaled size, since scaling keeps the centre: a 100 by 60 widget centred on (200,
// 200) is moved to (150, 170) whatever its scale.
void centreZoomView(QWidget *w, const QPointF &centre)
{
    if (w)
        w->move(qRound(centre.x() - w->width() / 2.0), qRound(centre.y() - w->height() / 2.0));
}

QPointF lerpZoomPoint(const QPointF &a, const QPointF &b, double p) { return a + (b - a) * p; }

// A child of the view it darkens, black at 51 of 255 (a fifth). It starts transparent and the zoom
// raises its alpha to 1.
platform::View *zoomDimmingView(QWidget *over)
{
    auto *dim = new platform::View(over);
    dim->setBackgroundColor(QColor(0, 0, 0, 51));
    dim->setFrame(QRectF(QPointF(), QSizeF(over->size())));
    dim->setAlpha(0);
    dim->show();
    return dim;
}

} // namespace

QNTranslationScaleTransitionAnimator::QNTranslationScaleTransitionAnimator(platform::ViewController *from,
                                                                           platform::ViewController *to, bool isEnterIn)
    : QNAnimatedTransitoning(from, to, isEnterIn)
{
    m_duration = 0.45;
}

double QNTranslationScaleTransitionAnimator::transitionDuration(platform::TransitionContext *)
{
    // With the default duration, 0.4 s coming in and 0.32 s going out.
    return m_isEnterIn ? animationDurationWithZooming : animationDurationWithZooming * 0.8;
}

double QNTranslationScaleTransitionAnimator::fadeDurationForTransitionContext(platform::TransitionContext *context)
{
    // On a push with the defaults, 0.4 s times 4/9 is about 0.18 s, so the browser is opaque well
    // before the picture lands.
    return transitionDuration(context) * animationDurationFadeRatio;
}

void QNTranslationScaleTransitionAnimator::animateTransition(platform::TransitionContext *context)
{
    animateZoomTransition(context, m_isEnterIn);
}

// The copy has no parent yet; whoever asks for it must take it over or delete it.
QWidget *QNTranslationScaleTransitionAnimator::newAnimationViewFromView(QWidget *view)
{
    if (!view)
        return nullptr;
    QWidget *copy = nullptr;
    if (auto *image = qobject_cast<platform::ImageView *>(view)) {
        auto *picture = new platform::ImageView(image->image());
        picture->setContentMode(image->contentMode());
        picture->setCornerRadius(image->cornerRadius());
        picture->setClipsToBounds(image->clipsToBounds());
        copy = picture;
    } else {
        // Drawn once, after pending layouts, into a still picture.
        auto *picture = new platform::ImageView(platform::snapshotOfView(view));
        picture->setContentMode(platform::ContentMode::ScaleToFill);
        copy = picture;
    }
    copy->resize(view->size());
    // The size copied above is the unscaled one, so the scale has to be carried over as well for
    // the copy to be drawn as large as the view.
    setZoomScale(copy, zoomScaleOf(view));
    return copy;
}

QPointF QNTranslationScaleTransitionAnimator::centerPointForView(QWidget *view, QWidget *container)
{
    if (!view || !view->parentWidget() || !container)
        return QPointF(0, 0);
    // The frame is in the parent's coordinates, so the conversion starts from the parent; a
    // rectangle of no size stands for the point.
    const QRectF frame = platform::frameOf(view);
    return platform::convertRect(view->parentWidget(), QRectF(frame.center(), QSizeF(0, 0)), container).topLeft();
}

void QNTranslationScaleTransitionAnimator::animateZoomTransition(platform::TransitionContext *context, bool zoomingIn)
{
    using Key = platform::TransitionContext::Key;
    QWidget *container = context->containerView();
    QPointer<platform::ViewController> from = context->viewControllerForKey(Key::From);
    QPointer<platform::ViewController> to = context->viewControllerForKey(Key::To);
    const double t = transitionDuration(context);
    QPointer<QWidget> toView = to ? to->view() : nullptr;
    QPointer<QWidget> fromView = from ? from->view() : nullptr;
    // Coming in, the browser fades in over the chat's dimmed snapshot; going out, the chat is
    // put above the browser at once, and the browser is not faded.
    if (toView) {
        // Set before the centres are measured below: on push the target lies in this view, and its
        // place is right only in the final frame.
        platform::setFrameOf(toView, context->finalFrameForViewController(to));
        if (zoomingIn)
            setZoomAlpha(toView, 0);
    }
    QPointer<QWidget> snapshot = zoomingIn ? QNAnimatedTransition::snapshot(from) : nullptr;
    QPointer<platform::View> dim;
    if (snapshot) {
        dim = zoomDimmingView(snapshot);
        // setParent() hides a widget, so show() must follow it. The snapshot is raised before
        // toView is, which leaves it beneath the incoming browser.
        snapshot->setParent(container);
        snapshot->move(0, 0);
        snapshot->show();
        snapshot->raise();
    }
    if (toView) {
        if (toView->parentWidget() != container)
            toView->setParent(container);
        toView->show();
        toView->raise();
    }
    if (zoomingIn)
        context->animate(fadeDurationForTransitionContext(context), 0, [toView](double p) {
            if (toView)
                setZoomAlpha(toView, p);
        });

    // The picture travels from the source view to the target view: from the chat's to the
    // browser's coming in, back going out. A copies the source, B the target.
    QWidget *source = zoomingIn ? m_startingView.data() : m_endingView.data();
    QWidget *target = zoomingIn ? m_endingView.data() : m_startingView.data();
    // Copied while the originals can still be seen; they turn transparent only further down, since
    // a snapshot taken after that could come out empty.
    QPointer<QWidget> a = m_startingViewForAnimation ? m_startingViewForAnimation.data() : newAnimationViewFromView(source);
    QPointer<QWidget> b = m_endingViewForAnimation ? m_endingViewForAnimation.data() : newAnimationViewFromView(target);
    const double targetScale = target ? zoomScaleOf(target) : 0;
    const QPointF p1 = centerPointForView(source, container);
    const QPointF p2 = centerPointForView(target, container);
    const double bHeight = drawnHeightOf(b);
    // The ratio of A's drawn height to B's. With A drawn 100 high and B 400, s is 0.25: B starts
    // at a quarter of its scale, as tall as A, and A grows by 1 / s, four times, to 400. Both
    // copies therefore match in height at the start and at the end of the flight, provided the
    // target's scale equals B's.
    const double s = bHeight > 0 ? drawnHeightOf(a) / bHeight : 0;
    const double aScale = zoomScaleOf(a);
    const double bScale = zoomScaleOf(b);
    if (a) {
        a->setParent(container);
        centreZoomView(a, p1);
        a->show();
        a->raise();
    }
    if (b) {
        b->setParent(container);
        setZoomScale(b, bScale * s);
        centreZoomView(b, p1);
        setZoomAlpha(b, 0);
        b->show();
        b->raise();
    }
    // From here the copies stand in for the originals, so the picture is not seen twice.
    setZoomAlpha(m_endingView, 0);
    setZoomAlpha(m_startingView, 0);

    const double fadeIn = t * animationDurationEndingViewFadeInRatio;
    const double fadeOut = t * animationDurationStartingViewFadeOutRatio;
    // B, lying on top, becomes opaque first, in 0.04 s of a 0.4 s push, and only then does A fade,
    // over 0.02 s. Fading both at once would let the background shine through.
    context->animate(
        fadeIn, 0,
        [b](double p) {
            if (b)
                setZoomAlpha(b, p);
        },
        [context, a, fadeOut](bool) {
            context->animate(
                fadeOut, 0,
                [a](double p) {
                    if (a)
                        setZoomAlpha(a, 1 - p);
                },
                [a](bool) { delete a.data(); });
        });
    // A copy of no height is not scaled (its factor would not be finite).
    const bool scalesA = s > 0 && std::isfinite(1 / s);
    // Guarded pointers, because the blocks run after this method has returned and the views may be
    // gone by then.
    QPointer<QWidget> starting = m_startingView, ending = m_endingView;
    context->animate(
        t, 0,
        [=](double p) {
            if (dim)
                dim->setAlpha(p);
            if (b) {
                setZoomScale(b, bScale * s + (targetScale - bScale * s) * p);
                centreZoomView(b, lerpZoomPoint(p1, p2, p));
            }
            if (a) {
                if (scalesA)
                    setZoomScale(a, aScale + (aScale / s - aScale) * p);
                centreZoomView(a, lerpZoomPoint(p1, p2, p));
            }
            // The browser's own fade ends sooner; the zoom only keeps it from falling back.
            if (zoomingIn && toView)
                setZoomAlpha(toView, qMax(p, zoomAlphaOf(toView)));
        },
        [=, this](bool) {
            // Only B is deleted here; A is deleted at the end of its own fade-out.
            delete b.data();
            // Done after a cancelled transition too, else the original pictures would stay
            // transparent.
            setZoomAlpha(ending, 1);
            setZoomAlpha(starting, 1);
            if (zoomingIn) {
                if (fromView)
                    fromView->show();
                // The dimming is removed so that the snapshot is left plain. The snapshot itself
                // is only hidden and detached, not deleted; a pop that completes clears it with
                // setSnapshot().
                delete dim.data();
                if (snapshot) {
                    snapshot->hide();
                    snapshot->setParent(nullptr);
                }
            } else {
                if (toView)
                    toView->show();
                // A cancelled pop leaves the browser up, so the snapshot is kept.
                if (context->transitionWasCancelled()) {
                    if (fromView)
                        fromView->show();
                } else if (to) {
                    QNAnimatedTransition::setSnapshot(to, nullptr);
                }
            }
            completeTransitionWithTransitionContext(context);
        },
        platform::Animation::Curve::EaseOut);
}

void QNTranslationScaleTransitionAnimator::completeTransitionWithTransitionContext(platform::TransitionContext *context)
{
    // An interactive context is told the outcome first; completeTransition() comes last and gets
    // the same outcome, true unless cancelled.
    if (context->isInteractive()) {
        if (context->transitionWasCancelled())
            context->cancelInteractiveTransition();
        else
            context->finishInteractiveTransition();
    }
    context->completeTransition(!context->transitionWasCancelled());
}
