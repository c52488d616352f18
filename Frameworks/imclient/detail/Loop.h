#pragma once

#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace imclient::detail {

// The framework's own thread: runs posted work, timers, and a service step (the ENet host)
// whenever its socket is readable or at least every few milliseconds. It sleeps as soon as
// there is nothing to do: spinning for the next packet took the cores that the other end of a
// round trip (and the caller) needed, and made both latency and throughput worse.
//
// Time-outs are kept on the platform clock (platform::Clock), the one tests step: the loop sleeps
// by the machine's clock, and looks at them again when that clock moves. While a test's manual
// clock stands still, no time-out ends; when the test moves it past one, the time-out's work has
// run on the loop's thread by the time the move returns.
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
    // A timer on the platform clock (clockMs), for time-outs; cancelTimer ends it too.
    quint64 addClockTimer(qint64 delayMs, std::function<void()> fire);
    // Runs at the end of every turn, and when the platform clock moves past a time asked for
    // with wakeByClock.
    void setTick(std::function<void()> tick) { m_tick = std::move(tick); }

    // Any thread: makes the loop run its tick no later than this time of the platform clock.
    void wakeByClock(qint64 dueClockMs);

    static qint64 nowMs(); // monotonic: how long the loop sleeps, retries and back-offs
    static qint64 clockMs(); // the platform clock: time-outs
    // Whether the loop has settled into a sleep (a wake-up from now on goes through its alarm
    // or its wake-up file); any thread, for tests.
    bool isAsleep() const { return m_sleepUntil.load() != std::numeric_limits<qint64>::min(); }

private:
    void run();
    void wake();
    void clockMoved();   // on the thread that moved the platform clock
    void runClockDue();  // loop thread: the clock's timers due, then the tick
    void lowerClockDue(qint64 dueClockMs);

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
    std::multimap<qint64, quint64> m_clockDueTimes; // on the platform clock
    std::map<quint64, std::pair<qint64, std::function<void()>>> m_clockTimers;
    // The earliest platform time anything waits for (a clock timer, a wakeByClock): the
    // clock's moves before it cost the loop nothing.
    std::atomic<qint64> m_clockDue;
    std::atomic<bool> m_clockGathering{false}; // while the loop makes m_clockDue anew
    quint64 m_nextTimer = 1;
    std::thread m_thread;
    std::shared_ptr<void> m_clockWatch; // released first, before the thread stops
};

} // namespace imclient::detail
