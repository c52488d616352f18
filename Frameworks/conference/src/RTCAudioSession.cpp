#include <RTCAudioSession.h>

RTCAudioSessionDelegate::~RTCAudioSessionDelegate() { RTCAudioSession::sharedInstance().removeDelegate(this); }

RTCAudioSession &RTCAudioSession::sharedInstance()
{
    static RTCAudioSession session;
    return session;
}

void RTCAudioSession::addDelegate(RTCAudioSessionDelegate *delegate)
{
    std::lock_guard lock(m_mutex);
    if (delegate && !m_delegates.contains(delegate))
        m_delegates.append(delegate);
}

void RTCAudioSession::removeDelegate(RTCAudioSessionDelegate *delegate)
{
    std::lock_guard lock(m_mutex);
    m_delegates.removeAll(delegate);
}

QList<RTCAudioSessionDelegate *> RTCAudioSession::delegates() const
{
    std::lock_guard lock(m_mutex);
    return m_delegates;
}

// Each report goes to the delegates still registered as it reaches them: one that left during
// an earlier delegate's call is skipped. The lock is recursive, so a delegate may add or remove
// delegates from within its call.
void RTCAudioSession::reportInterruption(bool began, bool shouldResume)
{
    std::lock_guard lock(m_mutex);
    for (RTCAudioSessionDelegate *d : delegates())
        if (m_delegates.contains(d))
            began ? d->audioSessionDidBeginInterruption(this) : d->audioSessionDidEndInterruption(this, shouldResume);
}

void RTCAudioSession::reportRouteChange(int reason, const QString &previousRoute)
{
    std::lock_guard lock(m_mutex);
    for (RTCAudioSessionDelegate *d : delegates())
        if (m_delegates.contains(d))
            d->audioSessionDidChangeRoute(this, reason, previousRoute);
}

void RTCAudioSession::reportMediaServicesLost()
{
    std::lock_guard lock(m_mutex);
    for (RTCAudioSessionDelegate *d : delegates())
        if (m_delegates.contains(d))
            d->audioSessionMediaServicesWereLost(this);
}

void RTCAudioSession::reportMediaServicesReset()
{
    std::lock_guard lock(m_mutex);
    for (RTCAudioSessionDelegate *d : delegates())
        if (m_delegates.contains(d))
            d->audioSessionMediaServicesWereReset(this);
}
