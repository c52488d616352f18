#pragma once

#include "KVBaseRequest.h"

#include <QList>

#include <functional>
#include <memory>

class KVChainRequest;

// Told how a chain ended, on the main thread. Not owned.
class KVChainRequestDelegate {
public:
    virtual ~KVChainRequestDelegate() = default;
    virtual void chainRequestFinished(KVChainRequest *) {}
    virtual void chainRequestFailed(KVChainRequest *, KVBaseRequest *) {}
};

// Requests run one after another; after each, its callback runs and may add the next request
// from the previous one's result (on the main thread). The first failure ends the chain. Running
// chains are kept by KVChainRequestAgent.
class KVChainRequest : public KVRequestDelegate, public std::enable_shared_from_this<KVChainRequest> {
public:
    using KVChainCallback = std::function<void(KVChainRequest *chain, KVBaseRequest *request)>;

    static std::shared_ptr<KVChainRequest> create();
    ~KVChainRequest() override;

    // The callback may be empty.
    void addRequest(const std::shared_ptr<KVBaseRequest> &request, KVChainCallback callback);
    void start();
    void stop();
    const QList<std::shared_ptr<KVBaseRequest>> &requestArray() const { return m_requestArray; }
    quint64 nextRequestIndex() const { return m_nextRequestIndex; }

    KVChainRequestDelegate *delegate = nullptr;

    void requestFinished(KVBaseRequest *request) override;
    void requestFailed(KVBaseRequest *request) override;

private:
    KVChainRequest();
    bool startNextRequest();

    QList<std::shared_ptr<KVBaseRequest>> m_requestArray;
    QList<KVChainCallback> m_requestCallbackArray;
    quint64 m_nextRequestIndex = 0;
    KVChainCallback m_emptyCallback;
};
