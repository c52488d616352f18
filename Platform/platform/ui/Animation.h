#pragma once

#include <platform/PlatformExport.h>

#include "../Cancelable.h"

#include <functional>

namespace platform PLATFORM_EXPORT {

// View animations on the platform clock. A step function receives the progress (0 to 1,
// eased) on every frame; the completion runs once the duration has passed on the clock.
// With animations switched off (tests do that) or a duration of 0 or less, the last step and
// the completion run at once, before the call returns.
class Animation {
public:
    enum class Curve { EaseInOut, EaseOut, Linear, EaseIn };

    static bool areAnimationsEnabled();
    static void setAnimationsEnabled(bool enabled);

    // The duration that will actually be used: 0 when animations are off.
    static double effectiveDuration(double duration);

    // Frames of step(progress); cancelling stops further frames and the completion.
    static Cancelable animate(double duration, std::function<void(double progress)> step,
                              std::function<void(bool finished)> completion = {},
                              Curve curve = Curve::EaseInOut);

    // Applies the changes at once and runs the completion when the duration has passed.
    static Cancelable perform(double duration, const std::function<void()> &changes,
                              std::function<void(bool finished)> completion = {});

    static double frameInterval() { return 1.0 / 60.0; }
    // The curve's progress at a share of the time (clamped to 0..1).
    static double eased(double t, Curve curve);
};

} // namespace platform
