/*
 * Starts a set of requests side by side and folds their endings into one report. The batch makes
 * itself the delegate of each request and counts those that finish; success is reported when the
 * count reaches the size of the list, while the first failure stops the rest. The agent is given a
 * reference at start and gives it up on stop, success or failure.
 */
#include "KVBatchRequest.h"

#include "KVBatchRequestAgent.h"

std::shared_ptr<KVBatchRequest> KVBatchRequest::initWithRequestArray(const QList<std::shared_ptr<KVBaseRequest>> &requestArray)
{
    for (const auto &request : requestArray) {
        if (!request)
            return nullptr;
    }
    return std::shared_ptr<KVBatchRequest>(new KVBatchRequest(requestArray));
}

KVBatchRequest::KVBatchRequest(const QList<std::shared_ptr<KVBaseRequest>> &requestArray) : m_requestArray(requestArray) {}

KVBatchRequest::~KVBatchRequest()
{
    // stop() cannot be used here, since shared_from_this() throws once the last owner is gone. A
    // request that has since been given another delegate is left alone.
    for (const auto &request : m_requestArray) {
        if (request->delegate == this)
            request->stop();
    }
    clearCompletionBlock();
}

void KVBatchRequest::start()
{
    // The count is never reset, so once a request has finished the batch cannot be started again.
    if (m_finishedCount > 0 || m_requestArray.isEmpty())
        return;
    m_failedRequest.reset();
    KVBatchRequestAgent::sharedAgent().addBatchRequest(shared_from_this());
    for (const auto &request : m_requestArray) {
        request->delegate = this;
        request->clearCompletionBlock();
        request->start();
    }
}

void KVBatchRequest::stop()
{
    // Held while leaving the agent, which may hold the last reference.
    std::shared_ptr<KVBatchRequest> self = shared_from_this();
    delegate = nullptr;
    for (const auto &request : m_requestArray)
        request->stop();
    clearCompletionBlock();
    KVBatchRequestAgent::sharedAgent().removeBatchRequest(self);
}

void KVBatchRequest::startWithCompletionBlockWithSuccess(CompletionBlock success, CompletionBlock failure)
{
    setCompletionBlockWithSuccess(std::move(success), std::move(failure));
    start();
}

void KVBatchRequest::setCompletionBlockWithSuccess(CompletionBlock success, CompletionBlock failure)
{
    successCompletionBlock = std::move(success);
    failureCompletionBlock = std::move(failure);
}

void KVBatchRequest::clearCompletionBlock()
{
    successCompletionBlock = nullptr;
    failureCompletionBlock = nullptr;
}

void KVBatchRequest::requestFinished(KVBaseRequest *)
{
    ++m_finishedCount;
    // With three requests, counts 1 and 2 return here and the third reports.
    if (m_finishedCount != m_requestArray.size())
        return;
    std::shared_ptr<KVBatchRequest> self = shared_from_this();
    if (delegate)
        delegate->batchRequestFinished(this);
    // Called through a copy, since the block may call stop(), which empties the member while it
    // runs.
    if (CompletionBlock block = successCompletionBlock)
        block(this);
    clearCompletionBlock();
    KVBatchRequestAgent::sharedAgent().removeBatchRequest(self);
}

void KVBatchRequest::requestFailed(KVBaseRequest *request)
{
    std::shared_ptr<KVBatchRequest> self = shared_from_this();
    for (const auto &r : m_requestArray) {
        if (r.get() == request)
            m_failedRequest = r;
    }
    // Each stop also clears that request's delegate, so none of the others can report to the batch
    // afterwards.
    for (const auto &r : m_requestArray)
        r->stop();
    if (delegate)
        delegate->batchRequestFailed(this);
    if (CompletionBlock block = failureCompletionBlock)
        block(this);
    clearCompletionBlock();
    KVBatchRequestAgent::sharedAgent().removeBatchRequest(self);
}
