/*
 * Holds the batches in progress in a KVRequestRegistry, to which its methods forward;
 * KVBatchRequest adds itself in start() and removes itself when it is stopped, succeeds or fails,
 * so callers need not register a batch themselves.
 */
#pragma once

#include "KVRequestRegistry.h"

class KVBatchRequest;

// Keeps running batches alive until they end.
class KVBatchRequestAgent {
public:
    static KVBatchRequestAgent &sharedAgent();

    void addBatchRequest(const std::shared_ptr<KVBatchRequest> &request) { m_registry.add(request); }
    void removeBatchRequest(const std::shared_ptr<KVBatchRequest> &request) { m_registry.remove(request); }
    QList<std::shared_ptr<KVBatchRequest>> requestArray() const { return m_registry.requests(); }

private:
    friend class KVNetworkProcessServices; // makes the process's
    KVBatchRequestAgent() = default;
    KVRequestRegistry<KVBatchRequest> m_registry{QStringLiteral("KVBatchRequestAgent")};
};
