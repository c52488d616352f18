#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

// Stands between a timer and its target and holds the target weakly: a QObject through a
// QPointer, a shared object through a weak_ptr. A message forwarded after the target is gone
// reaches nothing.
class KVSafeTimerProxy {
public:
    static std::shared_ptr<KVSafeTimerProxy> proxyWithTarget(QObject *target);
    template <typename T>
    static std::shared_ptr<KVSafeTimerProxy> proxyWithTarget(const std::shared_ptr<T> &target)
    {
        std::weak_ptr<T> weak = target;
        return std::shared_ptr<KVSafeTimerProxy>(
            new KVSafeTimerProxy([weak]() -> std::shared_ptr<void> { return weak.lock(); }));
    }

    // The target while it exists; null after.
    std::shared_ptr<void> aTarget() const { return m_lock(); }
    bool hasTarget() const { return aTarget() != nullptr; }

    // Runs the invocation with the target (kept alive for the call when it is shared); answers
    // false, doing nothing, when the target is gone.
    bool forwardInvocation(const std::function<void(void *target)> &invocation) const;

private:
    explicit KVSafeTimerProxy(std::function<std::shared_ptr<void>()> lock) : m_lock(std::move(lock)) {}

    std::function<std::shared_ptr<void>()> m_lock;
};
