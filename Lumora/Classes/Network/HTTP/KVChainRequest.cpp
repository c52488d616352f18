/*
 * Runs requests strictly in turn, each started from the ending of the one before. The request and
 * callback lists are parallel, and m_nextRequestIndex stands one past the running request, so its
 * callback, and the request to stop, are found at that index minus one. The agent is given a
 * reference at start and gives it up when the chain finishes, fails or is stopped.
 */
#include "KVChainRequest.h"

#include "KVChainRequestAgent.h"

std::shared_ptr<KVChainRequest> KVChainRequest::create()
{
    return std::shared_ptr<KVChainRequest>(new KVChainRequest);
}

KVChainRequest::KVChainRequest() : m_emptyCallback([](KVChainRequest *, KVBaseRequest *) {}) {}

KVChainRequest::~KVChainRequest()
{
    for (const auto &request : m_requestArray) {
        if (request->delegate == this)
            request->stop();
    }
}

void KVChainRequest::addRequest(const std::shared_ptr<KVBaseRequest> &request, KVChainCallback callback)
{
    if (!request)
        return;
    m_requestArray.append(request);
    // An empty callback is replaced rather than skipped, so that both lists keep the same length
    // and indexes.
    m_requestCallbackArray.append(callback ? std::move(callback) : m_emptyCallback);
}

void KVChainRequest::start()
{
    if (m_nextRequestIndex > 0 || m_requestArray.isEmpty())
        return;
    startNextRequest();
    KVChainRequestAgent::sharedAgent().addChainRequest(shared_from_this());
}

void KVChainRequest::stop()
{
    std::shared_ptr<KVChainRequest> self = shared_from_this();
    const qsizetype current = qsizetype(m_nextRequestIndex) - 1;
    if (current >= 0 && current < m_requestArray.size())
        m_requestArray.at(current)->stop();
    m_requestArray.clear();
    m_requestCallbackArray.clear();
    KVChainRequestAgent::sharedAgent().removeChainRequest(self);
}

bool KVChainRequest::startNextRequest()
{
    if (m_nextRequestIndex >= quint64(m_requestArray.size()))
        return false;
    const std::shared_ptr<KVBaseRequest> request = m_requestArray.at(qsizetype(m_nextRequestIndex));
    // With two requests this is 1 while the first runs and 2 while the second does; the next call
    // then returns false.
    ++m_nextRequestIndex;
    request->delegate = this;
    request->clearCompletionBlock();
    request->start();
    return true;
}

void KVChainRequest::requestFinished(KVBaseRequest *request)
{
    std::shared_ptr<KVChainRequest> self = shared_from_this();
    const qsizetype index = qsizetype(m_nextRequestIndex) - 1;
    if (index >= 0 && index < m_requestCallbackArray.size()) {
        // A copy, because the callback may add a request or stop the chain, and either changes the
        // list it came from.
        const KVChainCallback callback = m_requestCallbackArray.at(index);
        callback(this, request);
    }
    // Tried after the callback, so a request it has just added is started instead of the chain
    // ending.
    if (!startNextRequest()) {
        if (delegate)
            delegate->chainRequestFinished(this);
        // Leaves the agent whether or not anyone listens, so that a finished chain is released.
        KVChainRequestAgent::sharedAgent().removeChainRequest(self);
    }
}

void KVChainRequest::requestFailed(KVBaseRequest *request)
{
    std::shared_ptr<KVChainRequest> self = shared_from_this();
    if (delegate)
        delegate->chainRequestFailed(this, request);
    KVChainRequestAgent::sharedAgent().removeChainRequest(self);
}
