#pragma once

#include "QNAnimatedTransition.h"

#include <QPointF>
#include <QPointer>

// The browser's zoom: on push the picture in the chat (starting view) grows into the browser's
// picture (ending view) while the browser fades in over the chat's dimmed snapshot; on pop the
// browser's picture shrinks back onto the chat's. Moving copies share the views' pictures.
// A view's "transform" here is its scale about its centre (platform::View::scale).
// Main thread.
class QNTranslationScaleTransitionAnimator : public QNAnimatedTransitoning {
public:
    QNTranslationScaleTransitionAnimator(platform::ViewController *from, platform::ViewController *to, bool isEnterIn);

    QWidget *startingView() const { return m_startingView; }
    void setStartingView(QWidget *view) { m_startingView = view; }
    QWidget *endingView() const { return m_endingView; }
    void setEndingView(QWidget *view) { m_endingView = view; }
    // Ready-made moving copies (taken over); none: copies are made.
    void setStartingViewForAnimation(QWidget *view) { m_startingViewForAnimation = view; }
    void setEndingViewForAnimation(QWidget *view) { m_endingViewForAnimation = view; }

    double animationDurationWithZooming = 0.4;
    double animationDurationFadeRatio = 4.0 / 9.0;
    double animationDurationEndingViewFadeInRatio = 0.1;
    double animationDurationStartingViewFadeOutRatio = 0.05;
    double zoomingAnimationSpringDamping = 0.8;

    double transitionDuration(platform::TransitionContext *) override;
    void animateTransition(platform::TransitionContext *context) override;
    double fadeDurationForTransitionContext(platform::TransitionContext *context);

    // A moving copy of the view: an image view (or a view with a picture) shares its picture;
    // any other view is copied as a snapshot. None for none.
    static QWidget *newAnimationViewFromView(QWidget *view);
    // The view's centre in the container's coordinates; (0, 0) for none or a view not in a window
    // of the container's.
    static QPointF centerPointForView(QWidget *view, QWidget *container);

private:
    // One path both ways: zooming in on push, out on pop.
    void animateZoomTransition(platform::TransitionContext *context, bool zoomingIn);
    void completeTransitionWithTransitionContext(platform::TransitionContext *context);

    QPointer<QWidget> m_startingView;
    QPointer<QWidget> m_endingView;
    QPointer<QWidget> m_startingViewForAnimation;
    QPointer<QWidget> m_endingViewForAnimation;
};
