#include "KVSafeTimerProxy.h"

std::shared_ptr<KVSafeTimerProxy> KVSafeTimerProxy::proxyWithTarget(QObject *target)
{
    QPointer<QObject> weak(target);
    // A QObject is not shared: the handle only tells whether it still exists.
    return std::shared_ptr<KVSafeTimerProxy>(new KVSafeTimerProxy([weak]() -> std::shared_ptr<void> {
        QObject *object = weak.data();
        return object ? std::shared_ptr<void>(object, [](void *) {}) : nullptr;
    }));
}

bool KVSafeTimerProxy::forwardInvocation(const std::function<void(void *target)> &invocation) const
{
    const std::shared_ptr<void> target = aTarget();
    if (!target)
        return false;
    invocation(target.get());
    return true;
}
