#pragma once

#include <platform/Lock.h>

#include <QList>

#include <memory>

class KVChainRequest;

// Keeps running chains alive until they end.
class KVChainRequestAgent {
public:
    static KVChainRequestAgent &sharedAgent();

    void addChainRequest(const std::shared_ptr<KVChainRequest> &request);
    void removeChainRequest(const std::shared_ptr<KVChainRequest> &request);
    QList<std::shared_ptr<KVChainRequest>> requestArray() const;

private:
    KVChainRequestAgent() = default;
    mutable platform::Lock m_lock{QStringLiteral("KVChainRequestAgent")};
    QList<std::shared_ptr<KVChainRequest>> m_requestArray;
};
