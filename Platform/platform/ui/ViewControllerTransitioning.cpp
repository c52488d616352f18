/*
 * Runs the motions of a custom transition, either on the platform clock or at a time set by an
 * interaction. An interactive context keeps its motions in a list, and updates, a finish or a
 * cancel move one shared time through applyTime, which steps the motions and completes them when
 * that is allowed. beginInteraction has to come before the animator calls animate, because animate
 * chooses its path by that flag. completeTransition closes the context and hands the result to the
 * owner's callback once.
 */
#include "ViewControllerTransitioning.h"

#include "ViewController.h"

#include <QWidget>

namespace platform {

TransitionContext::TransitionContext(QWidget *container, ViewController *from, ViewController *to,
                                     const QRectF &finalFrameOfTo, const QRectF &initialFrameOfFrom, bool animated,
                                     std::function<void(bool)> onComplete)
    : m_container(container), m_from(from), m_to(to), m_finalTo(finalFrameOfTo), m_initialFrom(initialFrameOfFrom),
      m_animated(animated), m_onComplete(std::move(onComplete))
{
}

// The run-out holds the context only weakly, so it would not keep it alive; cancelling here ends
// its ticking as well.
TransitionContext::~TransitionContext() { m_runOut.cancel(); }

ViewController *TransitionContext::viewControllerForKey(Key key) const { return key == Key::From ? m_from : m_to; }

QWidget *TransitionContext::viewForKey(Key key) const
{
    ViewController *controller = viewControllerForKey(key);
    return controller ? controller->view() : nullptr;
}

QRectF TransitionContext::initialFrameForViewController(const ViewController *controller) const
{
    // The null check matters once m_from has been deleted: its QPointer then reads null, and a
    // null argument would match it.
    return controller && controller == m_from ? m_initialFrom : QRectF();
}

QRectF TransitionContext::finalFrameForViewController(const ViewController *controller) const
{
    return controller && controller == m_to ? m_finalTo : QRectF();
}

void TransitionContext::animate(double duration, double delay, std::function<void(double)> step,
                                std::function<void(bool)> completion, Animation::Curve curve)
{
    if (!m_interactive) {
        // On the clock; a delay is a wait with nothing moving.
        auto run = [duration, step = std::move(step), completion = std::move(completion), curve]() mutable {
            Animation::animate(duration, std::move(step), std::move(completion), curve);
        };
        // A delay with no effective duration is skipped, and the motion starts within this call.
        if (delay > 0 && Animation::effectiveDuration(delay) > 0)
            Animation::animate(delay, [](double) {}, [run = std::move(run)](bool) mutable { run(); }, Animation::Curve::Linear);
        else
            run();
        return;
    }
    auto motion = std::make_shared<Motion>();
    // The start counts from the transition's time, which applyTime sets back while a completion
    // runs. If a motion ended at 0.2 and the time has reached 0.3, a motion its completion adds
    // without delay starts at 0.2. A negative delay counts as 0.
    motion->start = m_time + qMax(0.0, delay);
    motion->duration = qMax(0.0, duration);
    motion->curve = curve;
    motion->step = std::move(step);
    motion->completion = std::move(completion);
    m_motions.push_back(motion);
    // Puts the new motion at its state for the current time at once, without waiting for the next
    // update.
    applyTime(m_time);
}

void TransitionContext::beginInteraction(double transitionDuration)
{
    m_interactive = true;
    m_duration = qMax(0.0, transitionDuration);
}

void TransitionContext::applyTime(double time)
{
    // A completion may end the transition, and its owner let go of the context.
    const auto keep = weak_from_this().lock();
    m_time = time;
    // Motions added by completions run in the same pass.
    for (size_t i = 0; i < m_motions.size(); ++i) {
        // The copy keeps the motion alive while a completion adds to m_motions, which may move the
        // vector's storage; the loop goes by index for the same reason.
        std::shared_ptr<Motion> motion = m_motions[i];
        if (motion->done)
            continue;
        // A motion with start 0.1 and duration 0.4 is at 0.5 when the time is 0.3. Without a
        // duration there is nothing to divide by, so it jumps from 0 to 1 at its start.
        const double local = motion->duration > 0 ? (time - motion->start) / motion->duration : (time >= motion->start ? 1 : 0);
        if (motion->step)
            motion->step(Animation::eased(local, motion->curve));
        // While the interaction holds the transition, nothing completes (it may still go back).
        if (local >= 1 && time >= motion->start && (!m_interactive || m_runningOut)) {
            // Marked before the completion runs, since that may call animate and so enter
            // applyTime again.
            motion->done = true;
            // What its completion starts begins where it ended, not at the time reached.
            m_time = motion->start + motion->duration;
            finish(*motion);
            m_time = time;
        }
    }
}

void TransitionContext::finish(Motion &motion)
{
    // A finished motion lets go of its blocks before its completion runs: they may hold the
    // context, which holds the motion.
    motion.step = nullptr;
    if (auto completion = std::move(motion.completion)) {
        // A moved-from std::function is left in an unspecified state, so it is emptied explicitly.
        motion.completion = nullptr;
        completion(true);
    }
}

void TransitionContext::updateInteractiveTransition(double percentComplete)
{
    if (!m_interactive || m_completed)
        return;
    m_percent = qBound(0.0, percentComplete, 1.0);
    m_runOut.cancel();
    applyTime(m_percent * m_duration);
}

void TransitionContext::runOut(double target)
{
    m_runOut.cancel();
    m_runningOut = true;
    const double from = m_time;
    // The rest runs at normal speed: at 0.1 of a 0.4 second transition, finishing takes 0.3
    // seconds and cancelling 0.1.
    const double span = qAbs(target - from);
    const bool toEnd = target > 0;
    // Every motion ends, at its end (finished) or its start (cancelled), and completes; so do
    // those that completions start. A completion may end the transition and its owner let go of
    // the context: each step holds it, and nothing runs once it is gone.
    auto finishAll = [toEnd](const std::shared_ptr<TransitionContext> &self) {
        for (size_t i = 0; i < self->m_motions.size(); ++i) {
            std::shared_ptr<Motion> motion = self->m_motions[i];
            if (motion->done)
                continue;
            motion->done = true;
            if (motion->step)
                motion->step(toEnd ? Animation::eased(1, motion->curve) : Animation::eased(0, motion->curve));
            finish(*motion);
        }
    };
    const std::weak_ptr<TransitionContext> weak = weak_from_this();
    if (Animation::effectiveDuration(span) <= 0) {
        if (auto self = weak.lock()) {
            applyTime(target);
            finishAll(self);
        }
        return;
    }
    // Linear, because each motion applies its own curve to the time it is given.
    m_runOut = Animation::animate(
        span,
        [weak, from, target](double t) {
            if (auto self = weak.lock())
                self->applyTime(from + (target - from) * t);
        },
        [weak, finishAll](bool finished) {
            if (auto self = weak.lock(); self && finished)
                finishAll(self);
        },
        Animation::Curve::Linear);
}

void TransitionContext::finishInteractiveTransition()
{
    if (!m_interactive || m_completed)
        return;
    m_cancelled = false;
    m_percent = 1;
    runOut(m_duration);
}

void TransitionContext::cancelInteractiveTransition()
{
    if (!m_interactive || m_completed)
        return;
    // Set before the run-out, so that completions can already ask transitionWasCancelled.
    m_cancelled = true;
    m_percent = 0;
    runOut(0);
}

void TransitionContext::completeTransition(bool didComplete)
{
    if (m_completed)
        return;
    // Set before the callback, so that a second call made from within it returns at the check
    // above.
    m_completed = true;
    m_runOut.cancel();
    if (auto done = std::move(m_onComplete)) {
        m_onComplete = nullptr;
        done(didComplete);
    }
}

void PercentDrivenInteractiveTransition::startInteractiveTransition(const std::shared_ptr<TransitionContext> &context,
                                                                    AnimatedTransitioning *animator)
{
    // Stored before the animator runs, so that updates arriving meanwhile reach the context
    // instead of being kept as pending.
    m_context = context;
    context->beginInteraction(animator->transitionDuration(context.get()));
    animator->animateTransition(context.get());
    // What the gesture said before the transition started.
    if (m_percent > 0)
        context->updateInteractiveTransition(m_percent);
    if (m_pending == Pending::Finish)
        context->finishInteractiveTransition();
    else if (m_pending == Pending::Cancel)
        context->cancelInteractiveTransition();
    m_pending = Pending::None;
}

void PercentDrivenInteractiveTransition::updateInteractiveTransition(double percentComplete)
{
    m_percent = qBound(0.0, percentComplete, 1.0);
    if (auto context = m_context.lock())
        context->updateInteractiveTransition(m_percent);
}

void PercentDrivenInteractiveTransition::finishInteractiveTransition()
{
    if (auto context = m_context.lock())
        context->finishInteractiveTransition();
    else
        m_pending = Pending::Finish;
}

// Before the start only the last wish is kept: a finish followed by a cancel starts the transition
// and then cancels it.
void PercentDrivenInteractiveTransition::cancelInteractiveTransition()
{
    if (auto context = m_context.lock())
        context->cancelInteractiveTransition();
    else
        m_pending = Pending::Cancel;
}

} // namespace platform
