#pragma once

#include "QNAnimatedTransition.h"

// The sliding push and pop: the new screen slides in from the right over the dimmed snapshot
// of the old one, which drifts half a screen to the left; on pop the reverse. A quarter of a
// second. Main thread.
class QNFadeTransitionAnimator : public QNAnimatedTransitoning {
public:
    QNFadeTransitionAnimator(platform::ViewController *from, platform::ViewController *to, bool isEnterIn);

    double transitionDuration(platform::TransitionContext *) override { return m_duration; }
    void animateTransition(platform::TransitionContext *context) override;

private:
    void animateFadeTransition(platform::TransitionContext *context);
    void animateFadeReverseTransition(platform::TransitionContext *context);
};
