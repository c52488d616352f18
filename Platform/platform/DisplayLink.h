#pragma once

#include <platform/PlatformExport.h>

#include "Cancelable.h"

#include <functional>
#include <memory>

namespace platform PLATFORM_EXPORT {

// Calls its target at every refresh of the display, on the main thread, from the platform clock
// (a manual clock's advance fires it). The display refreshes at refreshRate() times a second: 60
// unless LUMORA_DISPLAY_HZ or setRefreshRate says otherwise. Made paused or running; main thread
// only. invalidate() ends it for good (also done by the destructor).
class DisplayLink {
public:
    using Target = std::function<void(DisplayLink *link)>;

    explicit DisplayLink(Target target);
    ~DisplayLink();
    DisplayLink(const DisplayLink &) = delete;
    DisplayLink &operator=(const DisplayLink &) = delete;

    static double refreshRate();
    static void setRefreshRate(double hz); // tests; <= 0 goes back to the setting

    // 0 (the default): the display's own rate; else at most this many calls a second.
    int preferredFramesPerSecond() const { return m_preferred; }
    void setPreferredFramesPerSecond(int fps);

    bool isPaused() const { return m_paused; }
    void setPaused(bool paused);
    void invalidate();
    bool isValid() const { return static_cast<bool>(m_target); }

    // Time of the refresh being handled (seconds on the platform clock) and the next one's.
    double timestamp() const { return m_timestamp; }
    double targetTimestamp() const { return m_timestamp + duration(); }
    double duration() const;

    // One refresh now, paused or not (tests and the manual harness).
    void fire();

private:
    void schedule();
    void scheduleNext();

    Target m_target;
    bool m_paused = false;
    int m_preferred = 0;
    double m_timestamp = 0;
    // Refreshes fall on start + n / rate exactly (rounded to the clock's milliseconds), so a
    // second holds as many as the rate says.
    qint64 m_startMs = 0;
    qint64 m_index = 0;
    qint64 m_generation = 0; // a new chain of refreshes at each (re)start
    Cancelable m_timer;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace platform
