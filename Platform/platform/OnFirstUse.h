#pragma once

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

} // namespace platform
