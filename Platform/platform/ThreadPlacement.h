#pragma once

#include <sched.h>

#include <atomic>
#include <memory>
#include <thread>
#include <utility>

namespace platform {

// A new thread is queued on the core of the thread that made it and, on this kind of machine,
// waits there until that thread blocks or the scheduler moves it, milliseconds later: work handed
// to a thread at launch would run after the main thread's rather than beside it. A thread made by
// threadBesideCaller starts on another of the cores the process may use (when it may use more
// than one) and may run on any of them once started.
struct CorePlacement {
    cpu_set_t allowed; // the cores the caller may use
    bool held = false; // whether the new thread was held off the caller's core
};

// Holds the thread, just made and not yet running its work, off the calling thread's core.
CorePlacement holdOffCallersCore(std::thread &thread);
// Lets the calling thread run on every core the placement allows again.
void release(const CorePlacement &placement);

struct PendingPlacement {
    CorePlacement placement;
    std::atomic_flag placed;
};

template <class Work>
std::thread threadBesideCaller(Work &&work)
{
    auto pending = std::make_shared<PendingPlacement>();
    std::thread thread([pending, work = std::forward<Work>(work)]() mutable {
        // Placed before it runs its work, so that letting it go is not undone.
        pending->placed.wait(false);
        release(pending->placement);
        work();
    });
    pending->placement = holdOffCallersCore(thread);
    pending->placed.test_and_set();
    pending->placed.notify_one();
    return thread;
}

} // namespace platform
