/*
 * Holds the chains in progress in a KVRequestRegistry, to which its methods forward;
 * KVChainRequest adds itself in start() and removes itself when it is stopped, fails or runs out
 * of requests, so callers need not register a chain themselves.
 */
#pragma once

#include "KVRequestRegistry.h"

class KVChainRequest;

// Keeps running chains alive until they end.
class KVChainRequestAgent {
public:
    static KVChainRequestAgent &sharedAgent();

    void addChainRequest(const std::shared_ptr<KVChainRequest> &request) { m_registry.add(request); }
    void removeChainRequest(const std::shared_ptr<KVChainRequest> &request) { m_registry.remove(request); }
    QList<std::shared_ptr<KVChainRequest>> requestArray() const { return m_registry.requests(); }

private:
    friend class KVNetworkProcessServices; // makes the process's
    KVChainRequestAgent() = default;
    KVRequestRegistry<KVChainRequest> m_registry{QStringLiteral("KVChainRequestAgent")};
};
