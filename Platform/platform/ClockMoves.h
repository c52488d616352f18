#pragma once

#include <platform/PlatformExport.h>

#include <functional>
#include <memory>

namespace platform PLATFORM_EXPORT {

// Any thread. Calls `moved` each time the manual clock moves (Clock::setNowMs, Clock::advanceMs,
// as they return) or the clock changes mode, on the thread that did it, until the handle answered
// is released; releasing it waits for a call under way. For a thread that keeps deadlines on the
// platform clock but sleeps by the machine's: it looks at them again. `moved` must not move the
// clock.
std::shared_ptr<void> observeClockMoves(std::function<void()> moved);

} // namespace platform
