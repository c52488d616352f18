#include "KVBatchRequestAgent.h"

#include "KVBatchRequest.h"

KVBatchRequestAgent &KVBatchRequestAgent::sharedAgent()
{
    static KVBatchRequestAgent *agent = new KVBatchRequestAgent;
    return *agent;
}

void KVBatchRequestAgent::addBatchRequest(const std::shared_ptr<KVBatchRequest> &request)
{
    std::lock_guard lock(m_lock);
    if (!m_requestArray.contains(request))
        m_requestArray.append(request);
}

void KVBatchRequestAgent::removeBatchRequest(const std::shared_ptr<KVBatchRequest> &request)
{
    std::shared_ptr<KVBatchRequest> removed; // released outside the lock
    std::lock_guard lock(m_lock);
    const qsizetype i = m_requestArray.indexOf(request);
    if (i >= 0)
        removed = m_requestArray.takeAt(i);
}

QList<std::shared_ptr<KVBatchRequest>> KVBatchRequestAgent::requestArray() const
{
    std::lock_guard lock(m_lock);
    return m_requestArray;
}
