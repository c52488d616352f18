#include "QNControllerTransitionAnimator.h"

#include "QNFadeTransitionAnimator.h"

std::shared_ptr<QNAnimatedTransitoning> QNControllerTransitionAnimator::animatorWithTransitionOperation(
    qint64 operation, platform::ViewController *from, platform::ViewController *to)
{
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
    const QRectF rest = to ? context->finalFrameForViewController(to) : QRectF();
    const QRectF fromRest = from ? context->initialFrameForViewController(from) : QRectF();
    const double height = container ? container->height() : rest.height();
    if (toView) {
        if (toView->parentWidget() != container)
            toView->setParent(container);
        platform::setFrameOf(toView, m_isEnterIn ? rest.translated(0, height) : rest);
        toView->show();
    }
    // Entering, the arriving screen is on top; leaving, the one going down is.
    QPointer<QWidget> moving = m_isEnterIn ? toView : fromView;
    if (moving)
        moving->raise();
    const bool entering = m_isEnterIn;
    context->animate(
        m_duration, 0,
        [=](double p) {
            if (!moving)
                return;
            const QRectF base = entering ? rest : fromRest;
            platform::setFrameOf(moving, base.translated(0, height * (entering ? 1 - p : p)));
        },
        [=](bool) {
            const bool cancelled = context->transitionWasCancelled();
            if (cancelled && fromView)
                platform::setFrameOf(fromView, fromRest);
            context->completeTransition(!cancelled);
        },
        platform::Animation::Curve::EaseOut);
}
