/*
 * Starts and stops one HTTP request by handing it to the shared KVNetworkAgent. The delegate and
 * blocks live on the request itself, so set them before start.
 */
#include "KVBaseRequest.h"

#include "KVNetworkAgent.h"
#include "KVNetworkConfig.h"

KVBaseRequest::KVBaseRequest()
    : isSignatureVerification(KVNetworkConfig::sharedConfig().isSignatureVerification),
      isUrlArgumentsFilterEnabel(KVNetworkConfig::sharedConfig().isUrlArgumentsFilterEnabel)
{
}

KVURLResponse KVBaseRequest::response() const
{
    return requestTask ? requestTask->response() : KVURLResponse();
}

void KVBaseRequest::start()
{
    // The agent is given shared ownership; for a request on the stack or made with plain new the
    // lock gives null, and nothing is sent.
    std::shared_ptr<KVBaseRequest> self = weak_from_this().lock();
    Q_ASSERT_X(self, "KVBaseRequest::start", "requests are made with std::make_shared");
    if (self)
        KVNetworkAgent::sharedAgent().addRequest(self);
}

void KVBaseRequest::stop()
{
    // Cleared before the cancel, so that nothing reaches the delegate during or after it.
    delegate = nullptr;
    KVNetworkAgent::sharedAgent().cancelRequest(this);
}

void KVBaseRequest::startWithCompletionBlockWithSuccess(CompletionBlock success, CompletionBlock failure)
{
    successCompletionBlock = std::move(success);
    failureCompletionBlock = std::move(failure);
    start();
}

void KVBaseRequest::clearCompletionBlock()
{
    successCompletionBlock = nullptr;
    failureCompletionBlock = nullptr;
}
