/*
 * Builds a timer and hands it to the platform's queue, then stops it when its holder is destroyed.
 * The queued task shares ownership of the timer, so dropping the holder's pointer alone would not
 * end the firings.
 */
#include "KVSafeTimer.h"

#include <platform/DispatchQueue.h>

std::unique_ptr<KVSafeTimer> KVSafeTimer::schedule(double interval, std::shared_ptr<KVSafeTimerProxy> proxy,
                                                   std::function<void(void *, KVTimer &)> invoke,
                                                   const QVariant &userInfo, bool repeats)
{
    std::unique_ptr<KVSafeTimer> holder(new KVSafeTimer);
    // Copied here because the timer takes the original by move below; both share one proxy.
    holder->m_proxy = proxy;
    std::shared_ptr<KVTimer> timer(new KVTimer(interval, userInfo, repeats));
    timer->m_proxy = std::move(proxy);
    timer->m_invoke = std::move(invoke);

    // While scheduled the queue owns the timer (and so the proxy), never the target.
    platform::DispatchQueue *queue = platform::DispatchQueue::current();
    if (!queue)
        queue = &platform::mainQueue();
    platform::Task fire = [timer] { timer->fire(); };
    timer->m_cancelable = repeats ? queue->every(interval, std::move(fire)) : queue->after(interval, std::move(fire));
    holder->m_aTimer = std::move(timer);
    return holder;
}

KVSafeTimer::~KVSafeTimer()
{
    // A one-shot timer that has fired is already invalid and needs no second stop.
    if (m_aTimer && m_aTimer->isValid())
        m_aTimer->invalidate();
}
