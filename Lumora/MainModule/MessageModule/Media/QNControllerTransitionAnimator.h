#pragma once

#include "QNAnimatedTransition.h"

#include <memory>

// The transition factory: the animator for an operation between two controllers. 1 push and
// 2 pop: the sliding animator entering and leaving; 3 and 4: the slide from the bottom entering
// and leaving; anything else: none. Main thread.
class QNControllerTransitionAnimator {
public:
    static std::shared_ptr<QNAnimatedTransitoning> animatorWithTransitionOperation(qint64 operation,
                                                                                  platform::ViewController *from,
                                                                                  platform::ViewController *to);
};

// A screen that rises from the bottom edge over the one below (entering, ease in, always
// reported complete and left up at rest, a cancelled rise included), or sinks back down (leaving, ease out, reported complete unless the
// transition was cancelled, which puts the leaving screen back), in a quarter of a second.
class QNSlideFromBottomTransitionAnimator : public QNAnimatedTransitoning {
public:
    QNSlideFromBottomTransitionAnimator(platform::ViewController *from, platform::ViewController *to, bool isEnterIn)
        : QNAnimatedTransitoning(from, to, isEnterIn)
    {
    }
    double transitionDuration(platform::TransitionContext *) override { return m_duration; }
    void animateTransition(platform::TransitionContext *context) override;
};
