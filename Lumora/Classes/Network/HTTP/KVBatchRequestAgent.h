#pragma once

#include <platform/Lock.h>

#include <QList>

#include <memory>

class KVBatchRequest;

// Keeps running batches alive until they end.
class KVBatchRequestAgent {
public:
    static KVBatchRequestAgent &sharedAgent();

    void addBatchRequest(const std::shared_ptr<KVBatchRequest> &request);
    void removeBatchRequest(const std::shared_ptr<KVBatchRequest> &request);
    QList<std::shared_ptr<KVBatchRequest>> requestArray() const;

private:
    KVBatchRequestAgent() = default;
    mutable platform::Lock m_lock{QStringLiteral("KVBatchRequestAgent")};
    QList<std::shared_ptr<KVBatchRequest>> m_requestArray;
};
