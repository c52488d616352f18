#include "Clock.h"
#include "ClockMoves.h"

#include "DispatchQueue.h"
#include "Scheduler.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace platform {

namespace {
std::atomic<bool> g_manual{false};
std::atomic<qint64> g_manualNowMs{0};
std::mutex g_zoneMutex;
bool g_zoneSet = false;
QTimeZone g_zone;
// Reading the system zone costs microseconds, and list rows ask for it per row: read once,
// again after resetTimeZone().
bool g_systemZoneRead = false;
QTimeZone g_systemZone;

struct MoveObserver {
    std::mutex mutex; // held while it is called, so that its release waits for the call
    std::function<void()> moved;
};
std::mutex g_observersMutex;
std::vector<std::weak_ptr<MoveObserver>> g_observers;

// Called with no lock of the clock's held: an observer may wait for another thread that reads
// the clock or observes it.
void notifyMoved()
{
    std::vector<std::shared_ptr<MoveObserver>> observers;
    {
        std::lock_guard lock(g_observersMutex);
        for (const auto &weak : g_observers) {
            if (auto observer = weak.lock())
                observers.push_back(std::move(observer));
        }
    }
    for (const auto &observer : observers) {
        std::lock_guard lock(observer->mutex);
        if (observer->moved)
            observer->moved();
    }
}
} // namespace

qint64 Clock::nowMs()
{
    return g_manual.load() ? g_manualNowMs.load() : QDateTime::currentMSecsSinceEpoch();
}

double Clock::now() { return double(nowMs()) / 1000.0; }

QDateTime Clock::currentDateTime() { return QDateTime::fromMSecsSinceEpoch(nowMs(), timeZone()); }

QTimeZone Clock::timeZone()
{
    std::lock_guard lock(g_zoneMutex);
    if (g_zoneSet)
        return g_zone;
    if (!g_systemZoneRead) {
        g_systemZone = QTimeZone::systemTimeZone();
        g_systemZoneRead = true;
    }
    return g_systemZone;
}

void Clock::setTimeZone(const QTimeZone &zone)
{
    std::lock_guard lock(g_zoneMutex);
    g_zone = zone;
    g_zoneSet = true;
}

void Clock::resetTimeZone()
{
    std::lock_guard lock(g_zoneMutex);
    g_zoneSet = false;
    g_systemZoneRead = false;
}

bool Clock::isManual() { return g_manual.load(); }

void Clock::setManual(bool manual, qint64 startMs)
{
    if (manual) {
        g_manualNowMs.store(startMs >= 0 ? startMs : QDateTime::currentMSecsSinceEpoch());
    }
    g_manual.store(manual);
    detail::clockModeChanged();
    notifyMoved();
}

void Clock::setNowMs(qint64 ms)
{
    Q_ASSERT(g_manual.load());
    g_manualNowMs.store(ms);
    notifyMoved();
}

void Clock::advanceMs(qint64 ms)
{
    Q_ASSERT(g_manual.load());
    const qint64 until = g_manualNowMs.load() + qMax<qint64>(0, ms);
    detail::fireDue(until);
    g_manualNowMs.store(until);
    notifyMoved();
}

void Clock::advance(double seconds) { advanceMs(qRound64(seconds * 1000.0)); }

std::shared_ptr<void> observeClockMoves(std::function<void()> moved)
{
    auto observer = std::make_shared<MoveObserver>();
    observer->moved = std::move(moved);
    {
        std::lock_guard lock(g_observersMutex);
        std::erase_if(g_observers, [](const auto &weak) { return weak.expired(); });
        g_observers.push_back(observer);
    }
    // The handle: its release ends the calls (after one under way) and lets the entry go.
    return std::shared_ptr<void>(nullptr, [observer](void *) {
        std::lock_guard lock(observer->mutex);
        observer->moved = nullptr;
    });
}

namespace detail {
void setManualNow(qint64 ms) { g_manualNowMs.store(ms); }
} // namespace detail

} // namespace platform
