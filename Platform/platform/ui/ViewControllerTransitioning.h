#pragma once

#include <platform/PlatformExport.h>

#include "../Cancelable.h"
#include "Animation.h"

#include <QPointer>
#include <QRectF>

#include <functional>
#include <memory>
#include <vector>

class QWidget;

namespace platform PLATFORM_EXPORT {

class ViewController;

enum class NavigationOperation { None = 0, Push = 1, Pop = 2 };

// What a custom transition works with (the phone's transition context): the container view in
// which it happens, the two controllers and their views, their final frames, and the end of the
// transition. The animator runs its motions through animate(): on the platform clock, or, while
// an interaction drives the transition (percent-driven), at the percentage the interaction sets
// and on to the end or back to the start when it finishes or cancels.
// Made with std::make_shared (an interaction runs it out only while someone holds it). Main
// thread; the owner (a navigation controller) holds it until the transition completed.
class TransitionContext : public std::enable_shared_from_this<TransitionContext> {
public:
    enum class Key { From, To };

    TransitionContext(QWidget *container, ViewController *from, ViewController *to, const QRectF &finalFrameOfTo,
                      const QRectF &initialFrameOfFrom, bool animated, std::function<void(bool didComplete)> onComplete);
    ~TransitionContext();

    QWidget *containerView() const { return m_container; }
    ViewController *viewControllerForKey(Key key) const;
    QWidget *viewForKey(Key key) const;
    // The to controller ends in the container's content frame; the from controller starts in it
    // and has no final frame (empty), as on the phone.
    QRectF initialFrameForViewController(const ViewController *controller) const;
    QRectF finalFrameForViewController(const ViewController *controller) const;

    bool isAnimated() const { return m_animated; }
    bool isInteractive() const { return m_interactive; }
    bool transitionWasCancelled() const { return m_cancelled; }

    // A motion of the transition: step(progress, eased by the curve) for the duration after the
    // delay, then the completion. Not interactive: on the platform clock (Animation). Interactive:
    // the step follows the transition's time (percent × duration) and nothing completes until
    // the interaction finishes or cancels; then the time runs on the clock to the end or back to
    // 0, completions run as their ends pass (what they start begins where they ended), and at
    // the end every motion completes, each once.
    void animate(double duration, double delay, std::function<void(double progress)> step,
                 std::function<void(bool finished)> completion = {}, Animation::Curve curve = Animation::Curve::EaseInOut);

    // The animator says the transition is over: completed (true) or not. Once.
    void completeTransition(bool didComplete);

    // Interaction (the percent-driven transition calls these).
    void beginInteraction(double transitionDuration);
    void updateInteractiveTransition(double percentComplete);
    void finishInteractiveTransition();
    void cancelInteractiveTransition();
    double percentComplete() const { return m_percent; }

private:
    struct Motion {
        double start = 0;    // transition time at which it starts
        double duration = 0;
        Animation::Curve curve = Animation::Curve::EaseInOut;
        std::function<void(double)> step;
        std::function<void(bool)> completion;
        bool done = false;
    };
    void applyTime(double time);
    void runOut(double target);
    static void finish(Motion &motion);

    QPointer<QWidget> m_container;
    QPointer<ViewController> m_from;
    QPointer<ViewController> m_to;
    QRectF m_finalTo;
    QRectF m_initialFrom;
    bool m_animated = true;
    bool m_interactive = false;
    bool m_cancelled = false;
    bool m_completed = false;
    bool m_runningOut = false; // interactive: finished or cancelled, time runs on the clock
    std::function<void(bool)> m_onComplete;
    double m_duration = 0;
    double m_percent = 0;
    double m_time = 0;
    std::vector<std::shared_ptr<Motion>> m_motions;
    Cancelable m_runOut;
};

// A transition's animation (the phone's animated transitioning): how long it lasts and what it
// does with the context. Made per transition.
class AnimatedTransitioning {
public:
    virtual ~AnimatedTransitioning() = default;
    virtual double transitionDuration(TransitionContext *context) = 0;
    virtual void animateTransition(TransitionContext *context) = 0;
};

// Drives a transition by interaction instead of the clock.
class InteractiveTransitioning {
public:
    virtual ~InteractiveTransitioning() = default;
    // The context stays with its owner (the navigation controller) until the transition ends.
    virtual void startInteractiveTransition(const std::shared_ptr<TransitionContext> &context,
                                            AnimatedTransitioning *animator) = 0;
};

// The interaction of a gesture that sets how far the transition has come (0 to 1), then finishes
// or cancels it; the animator's motions follow. Main thread.
class PercentDrivenInteractiveTransition : public InteractiveTransitioning {
public:
    void startInteractiveTransition(const std::shared_ptr<TransitionContext> &context,
                                    AnimatedTransitioning *animator) override;
    void updateInteractiveTransition(double percentComplete);
    void finishInteractiveTransition();
    void cancelInteractiveTransition();
    double percentComplete() const { return m_percent; }
    // Calls made before the transition starts are applied when it starts.
    bool isStarted() const { return !m_context.expired(); }

private:
    std::weak_ptr<TransitionContext> m_context;
    double m_percent = 0;
    enum class Pending { None, Finish, Cancel } m_pending = Pending::None;
};

} // namespace platform
