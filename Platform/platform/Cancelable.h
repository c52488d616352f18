#pragma once

#include <platform/PlatformExport.h>

#include <atomic>
#include <memory>

namespace platform PLATFORM_EXPORT {

// Handle on scheduled work. Copies share one state; cancelling prevents every later run.
class Cancelable {
public:
    Cancelable() = default;
    explicit Cancelable(std::shared_ptr<std::atomic<bool>> cancelled) : m_cancelled(std::move(cancelled)) {}

    void cancel() const { if (m_cancelled) m_cancelled->store(true); }
    bool isCancelled() const { return m_cancelled && m_cancelled->load(); }
    bool isValid() const { return m_cancelled != nullptr; }
    // The shared flag, for work that polls it where this header's type cannot go; null when
    // the handle was made empty.
    const std::atomic<bool> *flag() const { return m_cancelled.get(); }

private:
    std::shared_ptr<std::atomic<bool>> m_cancelled;
};

} // namespace platform
