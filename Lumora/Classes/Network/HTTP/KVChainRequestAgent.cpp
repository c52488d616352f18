#include "KVChainRequestAgent.h"

#include "KVChainRequest.h"

KVChainRequestAgent &KVChainRequestAgent::sharedAgent()
{
    static KVChainRequestAgent *agent = new KVChainRequestAgent;
    return *agent;
}

void KVChainRequestAgent::addChainRequest(const std::shared_ptr<KVChainRequest> &request)
{
    std::lock_guard lock(m_lock);
    if (!m_requestArray.contains(request))
        m_requestArray.append(request);
}

void KVChainRequestAgent::removeChainRequest(const std::shared_ptr<KVChainRequest> &request)
{
    std::shared_ptr<KVChainRequest> removed; // released outside the lock
    std::lock_guard lock(m_lock);
    const qsizetype i = m_requestArray.indexOf(request);
    if (i >= 0)
        removed = m_requestArray.takeAt(i);
}

QList<std::shared_ptr<KVChainRequest>> KVChainRequestAgent::requestArray() const
{
    std::lock_guard lock(m_lock);
    return m_requestArray;
}
