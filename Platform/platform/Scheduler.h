#pragma once

#include <platform/PlatformExport.h>

#include "Cancelable.h"
#include "DispatchQueue.h"

#include <QtGlobal>

namespace platform PLATFORM_EXPORT {
namespace detail {

// Delayed and repeating work on the platform clock. Real time: a timer thread hands due work
// to its queue. Manual time: Clock::advanceMs fires it.
Cancelable schedule(DispatchQueue *queue, qint64 delayMs, qint64 repeatMs, Task task);
void fireDue(qint64 untilMs);   // manual mode, from Clock::advanceMs
void clockModeChanged();        // wakes the timer thread
// A queue going away: its delayed work is dropped, and once this returns none is being handed
// to it or will be. Any thread but the queue's own timer-handing (never from a task it fires inline).
void forgetQueue(DispatchQueue *queue);

} // namespace detail
} // namespace platform
