/*
 * Keeps one cancel handle per name, which the timer's own closure removes when it fires.
 */
#include "KVDelayedCalls.h"

#include <platform/DispatchQueue.h>

void KVDelayedCalls::schedule(const QString &name, double seconds, std::function<void()> work)
{
    cancel(name);
    m_pending.insert(name, platform::mainQueue().after(seconds, [this, name, work = std::move(work)] {
        // The name is freed before the work runs, so work that arms the same name again keeps its
        // new entry and isPending answers false inside it.
        m_pending.remove(name);
        work();
    }));
}

void KVDelayedCalls::cancel(const QString &name)
{
    if (name.isEmpty()) {
        for (const platform::Cancelable &c : std::as_const(m_pending))
            c.cancel();
        m_pending.clear();
        return;
    }
    if (auto it = m_pending.find(name); it != m_pending.end()) {
        it->cancel();
        m_pending.erase(it);
    }
}

bool KVDelayedCalls::isPending(const QString &name) const
{
    const auto it = m_pending.constFind(name);
    return it != m_pending.constEnd() && !it->isCancelled();
}
