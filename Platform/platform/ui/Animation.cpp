/*
 * Runs timed animations on the main queue against the platform clock. animate() reports progress
 * through step and the end through completion, both driven by one tick function that a repeating
 * timer and a final single timer share. A global switch turns each duration into zero, which makes
 * the calls finish at once.
 */
#include "Animation.h"

#include "../Clock.h"
#include "../DispatchQueue.h"

#include <atomic>
#include <cmath>
#include <memory>

namespace platform {

namespace {
std::atomic<bool> g_enabled{true};

double ease(double t, Animation::Curve curve)
{
    t = qBound(0.0, t, 1.0);
    switch (curve) {
    case Animation::Curve::Linear: return t;
    case Animation::Curve::EaseOut: return 1.0 - (1.0 - t) * (1.0 - t);
    case Animation::Curve::EaseIn: return t * t;
    case Animation::Curve::EaseInOut: break;
    }
    // Two parabolas meeting at 0.5: 0.25 gives 0.125 and 0.75 gives 0.875.
    return t < 0.5 ? 2 * t * t : 1 - std::pow(-2 * t + 2, 2) / 2;
}
} // namespace

double Animation::eased(double t, Curve curve) { return ease(t, curve); }

bool Animation::areAnimationsEnabled() { return g_enabled.load(); }
void Animation::setAnimationsEnabled(bool enabled) { g_enabled.store(enabled); }

double Animation::effectiveDuration(double duration)
{
    return (g_enabled.load() && duration > 0) ? duration : 0.0;
}

Cancelable Animation::animate(double duration, std::function<void(double)> step,
                              std::function<void(bool)> completion, Curve curve)
{
    duration = effectiveDuration(duration);
    // Here step and completion run before the function returns, so callers must be ready for that.
    if (duration <= 0) {
        if (step)
            step(1.0);
        if (completion)
            completion(true);
        return Cancelable(std::make_shared<std::atomic<bool>>(false));
    }
    struct State {
        qint64 startMs;
        double duration;
        std::function<void(double)> step;
        std::function<void(bool)> completion;
        Curve curve;
        Cancelable ticker;
        std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
        bool done = false;
    };
    auto state = std::make_shared<State>();
    state->startMs = Clock::nowMs();
    state->duration = duration;
    state->step = std::move(step);
    state->completion = std::move(completion);
    state->curve = curve;
    if (state->step)
        state->step(0.0);
    auto tick = [state] {
        // Both timers call this function, so whichever comes after the end must find done set, or
        // completion would run twice.
        if (state->done)
            return;
        // A cancelled animation stops where it is, with neither a last step nor a completion.
        if (state->cancelled->load()) {
            state->done = true;
            state->ticker.cancel();
            return;
        }
        const double t = (Clock::nowMs() - state->startMs) / 1000.0 / state->duration;
        // Started at 1000 ms with 0.5 s, the clock at 1250 gives t 0.5. The tolerance absorbs
        // rounding, so the final timer counts as the end.
        if (t >= 1.0 - 1e-9) {
            state->done = true;
            state->ticker.cancel();
            if (state->step)
                state->step(1.0);
            if (state->completion)
                state->completion(true);
            return;
        }
        if (state->step)
            state->step(ease(t, state->curve));
    };
    // Frames at a steady rate and one final frame exactly at the end, so the completion falls
    // due at start + duration on the clock.
    state->ticker = mainQueue().every(frameInterval(), tick);
    mainQueue().after(duration, tick);
    auto cancelled = state->cancelled;
    return Cancelable(cancelled);
}

Cancelable Animation::perform(double duration, const std::function<void()> &changes,
                              std::function<void(bool)> completion)
{
    // The changes take effect immediately; only the completion waits for the duration.
    if (changes)
        changes();
    return animate(duration, {}, std::move(completion));
}

} // namespace platform
