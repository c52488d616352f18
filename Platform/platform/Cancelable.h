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

private:
    std::shared_ptr<std::atomic<bool>> m_cancelled;
};

} // namespace platform
