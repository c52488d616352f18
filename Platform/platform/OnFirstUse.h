#pragma once

#include <QtGlobal>

#include <atomic>
#include <memory>
#include <mutex>

namespace platform {

// A value made on its first ask (by the maker given), once, whichever thread asks first; later
// asks see it made. The process's service owners hold their services so, as the function-local
// statics they replaced made them: nothing is made before it is first needed.
template <class T>
class OnFirstUse {
public:
    template <class Make>
    T &get(Make make)
    {
        std::call_once(m_once, [&] { m_value = make(); });
        return *m_value;
    }

private:
    std::once_flag m_once;
    std::unique_ptr<T> m_value;
};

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
