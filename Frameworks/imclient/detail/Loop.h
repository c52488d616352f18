#pragma once

#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <thread>

namespace imclient::detail {

// The framework's own thread: runs posted work, timers, and a service step (the ENet host)
// whenever its socket is readable or at least every few milliseconds. It sleeps as soon as
// there is nothing to do: spinning for the next packet took the cores that the other end of a
// round trip (and the caller) needed, and made both latency and throughput worse.
class Loop {
public:
    // idleTurnMs: how long the loop sleeps, while it has no socket and nothing is due, before it
    // turns anyway (0 or less: kIdleTurnMs).
    static constexpr int kIdleTurnMs = 1000;
    explicit Loop(QString name, int idleTurnMs = kIdleTurnMs);
    // Stops and joins. Work not yet run is dropped, and so is work posted later: a caller of
    // invoke() waiting for a dropped item returns (false).
    ~Loop();
    void stop(); // the same, earlier; idempotent
    Loop(const Loop &) = delete;
    Loop &operator=(const Loop &) = delete;

    // Any thread.
    void post(std::function<void()> work);
    bool isLoopThread() const;
    // Posts and waits until it ran (runs inline on the loop thread): true, or false once it was
    // dropped by a stop.
    bool invoke(const std::function<void()> &work);
    // Makes the loop turn (and run its tick) no later than this time (nowMs), without waking it
    // when it would turn by then anyway.
    void wakeBy(qint64 dueMs);

    // Loop thread only.
    quint64 addTimer(qint64 delayMs, std::function<void()> fire);
    void cancelTimer(quint64 id);
    void setSocket(int fd) { m_socket = fd; }
    void setService(std::function<void()> service) { m_service = std::move(service); }
    // Runs at the end of every turn.
    void setTick(std::function<void()> tick) { m_tick = std::move(tick); }

    static qint64 nowMs(); // monotonic
    // Whether the loop has settled into a sleep (a wake-up from now on goes through its alarm
    // or its wake-up file); any thread, for tests.
    bool isAsleep() const { return m_sleepUntil.load() != std::numeric_limits<qint64>::min(); }

private:
    void run();
    void wake();

    QString m_name;
    const int m_idleTurnMs;
    int m_wakeFd = -1;
    int m_dueFd = -1; // timerfd: the alarm wakeBy() sets while the loop sleeps past the time
    int m_socket = -1;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::deque<std::function<void()>> m_posted;
    bool m_closed = false; // set by the loop thread as it ends; posts are then dropped
    std::function<void()> m_service;
    std::function<void()> m_tick;
    std::atomic<qint64> m_wakeBy;
    std::atomic<qint64> m_sleepUntil; // while the loop sleeps (else the lowest value)
    std::multimap<qint64, quint64> m_dueTimes;
    std::map<quint64, std::pair<qint64, std::function<void()>>> m_timers;
    quint64 m_nextTimer = 1;
    std::thread m_thread;
};

} // namespace imclient::detail
