#pragma once

#include "KVBaseRequest.h"

#include <QList>

#include <functional>
#include <memory>

class KVBatchRequest;

// Told once how a batch ended, on the main thread. Not owned.
class KVBatchRequestDelegate {
public:
    virtual ~KVBatchRequestDelegate() = default;
    virtual void batchRequestFinished(KVBatchRequest *) {}
    virtual void batchRequestFailed(KVBatchRequest *) {}
};

// Requests started together and reported once: success when all have finished, failure at the
// first that fails (the others are stopped). Running batches are kept by KVBatchRequestAgent.
class KVBatchRequest : public KVRequestDelegate, public std::enable_shared_from_this<KVBatchRequest> {
public:
    using CompletionBlock = std::function<void(KVBatchRequest *batch)>;

    // Null when an element is null.
    static std::shared_ptr<KVBatchRequest> initWithRequestArray(const QList<std::shared_ptr<KVBaseRequest>> &requestArray);
    ~KVBatchRequest() override; // stops every request

    const QList<std::shared_ptr<KVBaseRequest>> &requestArray() const { return m_requestArray; }
    KVBatchRequestDelegate *delegate = nullptr;
    CompletionBlock successCompletionBlock;
    CompletionBlock failureCompletionBlock;
    qint64 tag = 0;
    KVBaseRequest *failedRequest() const { return m_failedRequest.get(); }
    qint64 finishedCount() const { return m_finishedCount; }

    void start();
    void stop();
    void startWithCompletionBlockWithSuccess(CompletionBlock success, CompletionBlock failure);
    void setCompletionBlockWithSuccess(CompletionBlock success, CompletionBlock failure);
    void clearCompletionBlock();

    void requestFinished(KVBaseRequest *request) override;
    void requestFailed(KVBaseRequest *request) override;

private:
    explicit KVBatchRequest(const QList<std::shared_ptr<KVBaseRequest>> &requestArray);

    QList<std::shared_ptr<KVBaseRequest>> m_requestArray;
    std::shared_ptr<KVBaseRequest> m_failedRequest;
    qint64 m_finishedCount = 0;
};
