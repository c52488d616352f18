/*
 * Lets a pan on a view controller's view drive an interactive transition. The rules are
 * replaceable functions: allowSwipe decides whether the pan may begin, begin starts the
 * navigation, progress turns the finger's movement into a fraction, and update and end report to
 * the owner. A transition lives from the pan's start to its end, when the fraction decides between
 * finishing and cancelling. The pop variant at the end fills in the rules for going back in a
 * navigation controller.
 */
#include "QNSwipeInteractionAnimator.h"

#include <platform/ui/NavigationController.h>

QNSwipeInteractionAnimator::QNSwipeInteractionAnimator(platform::ViewController *viewController)
    : m_viewController(viewController)
{
    // Without a controller no pan is made; enable() then answers false and setEnable() does
    // nothing.
    if (viewController)
        prepareGestureRecognizerInView(viewController->view());
}

std::unique_ptr<QNSwipeInteractionAnimator> QNSwipeInteractionAnimator::interactionControllerWithViewController(
    platform::ViewController *vc)
{
    return std::make_unique<QNSwipeInteractionAnimator>(vc);
}

QNSwipeInteractionAnimator::~QNSwipeInteractionAnimator()
{
    // The view owns the pan; it must not call a gone animator.
    if (m_pan) {
        // Deletion waits for the event loop, and the pan's handler captures this object, so the
        // pan is detached and disabled first.
        m_pan->setDelegate(nullptr);
        m_pan->setEnabled(false);
        m_pan->deleteLater();
    }
}

void QNSwipeInteractionAnimator::prepareGestureRecognizerInView(QWidget *view)
{
    auto *pan = new platform::PanGestureRecognizer([this](platform::GestureRecognizer *g) { handlePanGestureRecognizer(g); });
    pan->setDelegate(this);
    m_pan = pan;
    platform::addGestureRecognizer(view, pan);
}

std::shared_ptr<platform::PercentDrivenInteractiveTransition> QNSwipeInteractionAnimator::requireInteractiveTransition() const
{
    return std::make_shared<platform::PercentDrivenInteractiveTransition>();
}

bool QNSwipeInteractionAnimator::enable() const { return m_pan && m_pan->isEnabled(); }

void QNSwipeInteractionAnimator::setEnable(bool enabled)
{
    if (m_pan)
        m_pan->setEnabled(enabled);
}

bool QNSwipeInteractionAnimator::gestureRecognizerShouldBegin(platform::GestureRecognizer *gesture)
{
    // Without an allowSwipe rule the pan does not begin.
    if (gesture != m_pan || !allowSwipe || !m_viewController)
        return false;
    QWidget *view = m_viewController->view();
    // Where the touch went down: the pan begins only once the finger has moved a little, and
    // the rules ask where the swipe started.
    const QPointF start = m_pan->locationInView(view) - m_pan->translationInView(view);
    // A finger now at x = 30 after moving 12 is judged by x = 18. Any nonzero answer lets the pan
    // begin.
    return allowSwipe(start, m_pan->velocityInView(view)) != 0;
}

double QNSwipeInteractionAnimator::clampedProgress() const
{
    // With no progress rule, or with the controller gone, the pan counts as complete, so letting
    // go finishes the transition.
    if (!progress || !m_viewController)
        return 1;
    QWidget *view = m_viewController->view();
    return qBound(0.0, progress(m_pan->locationInView(view), m_pan->translationInView(view), m_pan->velocityInView(view)), 1.0);
}

void QNSwipeInteractionAnimator::handlePanGestureRecognizer(platform::GestureRecognizer *gesture)
{
    using State = platform::GestureRecognizer::State;
    switch (gesture->state()) {
    case State::Began:
        m_inProgress = true;
        m_transition = requireInteractiveTransition();
        if (begin)
            begin(m_transition.get());
        return;
    case State::Changed: {
        if (!m_transition)
            return;
        const double p = clampedProgress();
        // The owner hears of the new fraction before the transition moves to it.
        if (update)
            update(m_transition.get(), p);
        m_transition->updateInteractiveTransition(p);
        return;
    }
    case State::Ended:
    case State::Cancelled: {
        if (!m_transition)
            return;
        const double p = clampedProgress();
        // Exactly a quarter still cancels: with a progress rule of distance over width, 100 of 400
        // goes back and 101 finishes. A cancelled gesture is judged the same way as a lifted
        // finger.
        const bool finished = p > 0.25;
        // This reference keeps the transition alive until end has returned, even if m_transition
        // is cleared meanwhile.
        auto transition = m_transition;
        if (finished)
            transition->finishInteractiveTransition();
        else
            transition->cancelInteractiveTransition();
        if (end)
            end(transition.get(), finished);
        m_transition.reset();
        m_inProgress = false;
        return;
    }
    default:
        return;
    }
}

// The base class attaches the pan before these rules are set; until then allowSwipe is empty and
// no swipe can begin.
QNPopInteractionAnimator::QNPopInteractionAnimator(platform::ViewController *viewController)
    : QNSwipeInteractionAnimator(viewController)
{
    QPointer<QNPopInteractionAnimator> self(this);
    allowSwipe = [self](QPointF location, QPointF velocity) -> double {
        // The swipe must head right and start left of m_horizontalOffset.
        return self && velocity.x() > 0 && location.x() < self->m_horizontalOffset ? 1 : 0;
    };
    QPointer<platform::ViewController> controller(viewController);
    begin = [controller](platform::PercentDrivenInteractiveTransition *) {
        if (controller && controller->navigationController())
            controller->navigationController()->popViewControllerAnimated(true);
    };
    progress = [controller](QPointF, QPointF translation, QPointF) -> double {
        const double width = controller ? controller->view()->width() : 0;
        // A view without width gives 0 instead of a division by zero. A drag to the left gives a
        // negative value, which clampedProgress() raises to 0.
        return width > 0 ? translation.x() / width : 0;
    };
}
