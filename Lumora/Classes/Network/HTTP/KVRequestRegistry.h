#pragma once

#include <platform/Lock.h>

#include <QList>

#include <memory>
#include <mutex>

// A locked list that keeps running request groups (batches, chains) alive until they end.
template <typename Request>
class KVRequestRegistry {
public:
    explicit KVRequestRegistry(const QString &lockName) : m_lock(lockName) {}

    void add(const std::shared_ptr<Request> &request)
    {
        std::lock_guard lock(m_lock);
        if (!m_requests.contains(request))
            m_requests.append(request);
    }

    void remove(const std::shared_ptr<Request> &request)
    {
        std::shared_ptr<Request> removed; // released after the lock, so its end runs unlocked
        std::lock_guard lock(m_lock);
        const qsizetype i = m_requests.indexOf(request);
        if (i >= 0)
            removed = m_requests.takeAt(i);
    }

    QList<std::shared_ptr<Request>> requests() const
    {
        std::lock_guard lock(m_lock);
        return m_requests;
    }

private:
    mutable platform::Lock m_lock;
    QList<std::shared_ptr<Request>> m_requests;
};
