/*
 * Wraps a std::mutex and carries a name that plays no part in locking. The calls forward straight
 * to the mutex, so the thread that locked must also unlock.
 */
#pragma once

#include <platform/PlatformExport.h>

#include <QString>

#include <mutex>

namespace platform PLATFORM_EXPORT {

// A named, non-recursive lock; usable with std::lock_guard and std::unique_lock.
class Lock {
public:
    explicit Lock(QString name = {}) : m_name(std::move(name)) {}
    Lock(const Lock &) = delete;
    Lock &operator=(const Lock &) = delete;

    void lock() { m_mutex.lock(); }
    void unlock() { m_mutex.unlock(); }
    bool try_lock() { return m_mutex.try_lock(); }
    QString name() const { return m_name; }

private:
    QString m_name;
    std::mutex m_mutex;
};

} // namespace platform
