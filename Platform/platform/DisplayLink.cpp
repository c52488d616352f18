/*
 * Calls a target once per display refresh by chaining one-shot timers on the main queue:
 * schedule() starts a chain, and each timer fires the target, then arms its successor. Every start
 * takes a new generation number, so a timer left from an earlier chain returns without firing. The
 * shared alive flag covers a timer that runs after the link is destroyed.
 */
#include "DisplayLink.h"

#include "Clock.h"
#include "DispatchQueue.h"

#include <atomic>
#include <cmath>

namespace platform {

namespace {
double settingsRefreshRate()
{
    bool ok = false;
    const double hz = qEnvironmentVariable("LUMORA_DISPLAY_HZ").toDouble(&ok);
    return ok && hz > 0 ? hz : 60.0;
}

std::atomic<double> &chosenRefreshRate()
{
    static std::atomic<double> rate{settingsRefreshRate()};
    return rate;
}
} // namespace

double DisplayLink::refreshRate() { return chosenRefreshRate().load(); }

void DisplayLink::setRefreshRate(double hz) { chosenRefreshRate() = hz > 0 ? hz : settingsRefreshRate(); }

DisplayLink::DisplayLink(Target target) : m_target(std::move(target)) { schedule(); }

DisplayLink::~DisplayLink()
{
    *m_alive = false;
    invalidate();
}

double DisplayLink::duration() const
{
    const double rate = refreshRate();
    // A preference only lowers the rate: on a 60 Hz display 30 gives 1/30 s, while 0 or 120 gives
    // 1/60 s.
    const double fps = m_preferred > 0 && m_preferred < rate ? m_preferred : rate;
    return 1.0 / fps;
}

void DisplayLink::setPreferredFramesPerSecond(int fps)
{
    m_preferred = fps < 0 ? 0 : fps;
    schedule();
}

void DisplayLink::setPaused(bool paused)
{
    if (m_paused == paused)
        return;
    m_paused = paused;
    schedule();
}

void DisplayLink::invalidate()
{
    ++m_generation;
    m_timer.cancel();
    m_timer = {};
    m_target = nullptr;
}

void DisplayLink::schedule()
{
    m_timer.cancel();
    m_timer = {};
    if (m_paused || !m_target)
        return;
    m_startMs = Clock::nowMs();
    m_index = 0;
    ++m_generation;
    scheduleNext();
}

void DisplayLink::scheduleNext()
{
    ++m_index;
    // Counted from the chain's start, so rounding never adds up: at 60 Hz the first three fall 17,
    // 33 and 50 ms after it.
    const qint64 dueMs = m_startMs + std::llround(m_index * duration() * 1000.0);
    const std::shared_ptr<bool> alive = m_alive;
    const qint64 generation = m_generation;
    m_timer = mainQueue().after(double(dueMs - Clock::nowMs()) / 1000.0, [this, alive, generation] {
        // The flag comes first: the lambda holds its own share of it, while m_generation lies
        // inside the link.
        if (!*alive || generation != m_generation)
            return;
        fire();
        // The target may have paused, restarted, invalidated or destroyed the link.
        if (*alive && generation == m_generation && m_target && !m_paused)
            scheduleNext();
    });
}

void DisplayLink::fire()
{
    if (!m_target)
        return;
    m_timestamp = Clock::now();
    // The target may invalidate or destroy the link; a copy keeps the call whole.
    const Target target = m_target;
    target(this);
}

} // namespace platform
