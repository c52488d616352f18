/*
 * Moves a newly made thread off its creator's core by narrowing its affinity mask, and later lets
 * that thread widen the mask again.
 */
#include "ThreadPlacement.h"

#include <pthread.h>

namespace platform {

CorePlacement holdOffCallersCore(std::thread &thread)
{
    CorePlacement placement;
    CPU_ZERO(&placement.allowed);
    if (sched_getaffinity(0, sizeof placement.allowed, &placement.allowed) != 0)
        return placement;
    const int current = sched_getcpu();
    if (current < 0 || current >= CPU_SETSIZE || !CPU_ISSET(current, &placement.allowed) || CPU_COUNT(&placement.allowed) < 2)
        return placement;
    cpu_set_t others = placement.allowed;
    CPU_CLR(current, &others);
    placement.held = pthread_setaffinity_np(thread.native_handle(), sizeof others, &others) == 0;
    return placement;
}

void release(const CorePlacement &placement)
{
    // The mask is set on pthread_self(), so the held thread has to make this call itself.
    if (placement.held)
        pthread_setaffinity_np(pthread_self(), sizeof placement.allowed, &placement.allowed);
}

} // namespace platform
