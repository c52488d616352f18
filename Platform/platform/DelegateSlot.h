#pragma once

#include <platform/PlatformExport.h>

#include <mutex>
#include <shared_mutex>

namespace platform PLATFORM_EXPORT {

// A weak delegate that other threads read and call. Setting it waits for the calls under way,
// so an owner that clears it before it goes away is never called afterwards. A call must not
// set the slot it came through (it would wait for itself).
template <class T>
class DelegateSlot {
public:
    T *get() const
    {
        std::shared_lock lock(m_mutex);
        return m_delegate;
    }
    void set(T *delegate)
    {
        std::unique_lock lock(m_mutex);
        m_delegate = delegate;
    }
    // Clears the slot when it holds this delegate (for the delegate's destructor).
    void clearIf(const T *delegate)
    {
        std::unique_lock lock(m_mutex);
        if (m_delegate == delegate)
            m_delegate = nullptr;
    }
    // Calls f(delegate) while the delegate cannot go away; false (and no call) without one.
    template <class F>
    bool call(F &&f) const
    {
        std::shared_lock lock(m_mutex);
        if (!m_delegate)
            return false;
        f(*m_delegate);
        return true;
    }

private:
    mutable std::shared_mutex m_mutex;
    T *m_delegate = nullptr;
};

} // namespace platform
