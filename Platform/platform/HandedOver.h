#pragma once

#include <QtGlobal>

#include <atomic>

namespace platform {

// The one owner of a kind the program hands over as it starts (a layer's process services), for
// every later ask from any thread. Asked for before it was handed over, it stops the process with
// the reason: a service reached before the composition root ran is a fault of the program.
template <class T>
class HandedOver {
public:
    // `owner` names the type, `what` the asker's side ("a service of the store").
    constexpr HandedOver(const char *owner, const char *what) : m_owner(owner), m_what(what) {}

    T &get() const
    {
        T *const value = m_value.load(std::memory_order_acquire);
        if (!value)
            qFatal("%s: %s is asked for before its owner was handed over (%s::install: the composition root, a test "
                   "binary's main or the program's own)",
                   m_owner, m_what, m_owner);
        return *value;
    }
    // Answers the one handed over before (nullptr: none).
    T *exchange(T *value) { return m_value.exchange(value, std::memory_order_acq_rel); }

private:
    const char *m_owner;
    const char *m_what;
    std::atomic<T *> m_value{nullptr};
};

} // namespace platform
