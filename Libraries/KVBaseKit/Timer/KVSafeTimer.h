#pragma once

#include "KVSafeTimerProxy.h"
#include "KVTimer.h"

#include <QObject>
#include <QString>
#include <QVariant>

#include <memory>
#include <type_traits>

// A timer that does not keep its target alive. The holder owns the timer, the timer reaches its
// target through a KVSafeTimerProxy that holds it weakly, and destroying the holder stops the
// timer at once. A screen keeps the holder in a member: when the screen goes, the timer stops;
// resetting or replacing the member stops it early.
//
// The timer runs on the platform clock and fires on the queue that created it (the main queue
// from the main thread); it is to be destroyed there too. A firing that finds its target gone
// does nothing and stops the timer. Intervals below a millisecond fire every millisecond.
class KVSafeTimer {
public:
    // The target's member function is called with the timer on each firing. The run-loop mode
    // is accepted for the callers' sake: the platform clock fires timers in every mode.
    template <typename T>
    static std::unique_ptr<KVSafeTimer> kv_scheduledTimerWithTimeInterval(double interval, T *target,
                                                                          void (T::*selector)(KVTimer &),
                                                                          const QVariant &userInfo, bool repeats,
                                                                          const QString &mode = QStringLiteral("kCFRunLoopCommonModes"))
    {
        static_assert(std::is_base_of_v<QObject, T>, "a raw target must be a QObject; share other targets");
        Q_UNUSED(mode);
        return schedule(interval, KVSafeTimerProxy::proxyWithTarget(static_cast<QObject *>(target)),
                        [selector](void *object, KVTimer &timer) {
                            (static_cast<T *>(static_cast<QObject *>(object))->*selector)(timer);
                        },
                        userInfo, repeats);
    }

    template <typename T>
    static std::unique_ptr<KVSafeTimer> kv_scheduledTimerWithTimeInterval(double interval, const std::shared_ptr<T> &target,
                                                                          void (T::*selector)(KVTimer &),
                                                                          const QVariant &userInfo, bool repeats,
                                                                          const QString &mode = QStringLiteral("kCFRunLoopCommonModes"))
    {
        Q_UNUSED(mode);
        return schedule(interval, KVSafeTimerProxy::proxyWithTarget(target),
                        [selector](void *object, KVTimer &timer) { (static_cast<T *>(object)->*selector)(timer); },
                        userInfo, repeats);
    }

    ~KVSafeTimer();
    KVSafeTimer(const KVSafeTimer &) = delete;
    KVSafeTimer &operator=(const KVSafeTimer &) = delete;

    std::shared_ptr<KVSafeTimerProxy> proxy() const { return m_proxy; }
    std::shared_ptr<KVTimer> aTimer() const { return m_aTimer; }

private:
    KVSafeTimer() = default;
    static std::unique_ptr<KVSafeTimer> schedule(double interval, std::shared_ptr<KVSafeTimerProxy> proxy,
                                                 std::function<void(void *, KVTimer &)> invoke,
                                                 const QVariant &userInfo, bool repeats);

    std::shared_ptr<KVSafeTimerProxy> m_proxy;
    std::shared_ptr<KVTimer> m_aTimer;
};
