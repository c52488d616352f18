#include "KVTimer.h"

#include "KVSafeTimerProxy.h"

void KVTimer::invalidate()
{
    m_valid.store(false);
    m_cancelable.cancel();
}

void KVTimer::fire()
{
    if (!isValid())
        return;
    const bool reached = m_proxy->forwardInvocation([this](void *target) { m_invoke(target, *this); });
    // With the target gone there is nothing left to fire for.
    if (!reached || !m_repeats)
        invalidate();
}
