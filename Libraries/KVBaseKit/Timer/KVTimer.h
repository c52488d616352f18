#pragma once

#include <platform/Cancelable.h>

#include <QVariant>

#include <atomic>
#include <functional>
#include <memory>

class KVSafeTimerProxy;

// A timer running on the platform clock, as a KVSafeTimer owns it; a firing hands it to the
// target. A one-shot timer is valid during its firing and invalid after it.
class KVTimer {
public:
    double timeInterval() const { return m_interval; }
    QVariant userInfo() const { return m_userInfo; }
    bool repeats() const { return m_repeats; }
    bool isValid() const { return m_valid.load(); }
    // Stops it for good; later firings never happen.
    void invalidate();

private:
    friend class KVSafeTimer;
    KVTimer(double interval, QVariant userInfo, bool repeats) : m_interval(interval), m_userInfo(std::move(userInfo)), m_repeats(repeats) {}
    void fire();

    const double m_interval;
    const QVariant m_userInfo;
    const bool m_repeats;
    std::atomic<bool> m_valid{true};
    platform::Cancelable m_cancelable;
    std::shared_ptr<KVSafeTimerProxy> m_proxy;
    std::function<void(void *target, KVTimer &timer)> m_invoke;
};
