#include "Scheduler.h"

#include "Clock.h"

#include <QDateTime>

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace platform::detail {

void setManualNow(qint64 ms); // Clock.cpp

namespace {

struct Entry {
    DispatchQueue *queue;
    qint64 repeatMs;
    Task task;
    std::shared_ptr<std::atomic<bool>> cancelled;
};

// Due time, then order of scheduling.
using Key = std::pair<qint64, quint64>;

class Scheduler {
public:
    // Never destroyed, as the main queue: queues kept for the process (and a queue a task of its
    // own ends) still schedule and forget their work while the process exits.
    static Scheduler &shared()
    {
        static Scheduler *const s = new Scheduler;
        return *s;
    }

    Cancelable add(DispatchQueue *queue, qint64 delayMs, qint64 repeatMs, Task task)
    {
        auto cancelled = std::make_shared<std::atomic<bool>>(false);
        bool earliest = false;
        {
            std::lock_guard lock(m_mutex);
            const auto it = m_entries.emplace(Key{Clock::nowMs() + delayMs, m_seq++},
                                              Entry{queue, repeatMs, std::move(task), cancelled});
            earliest = it == m_entries.begin();
        }
        // The thread sleeps until the earliest item: one due later changes nothing, and waking
        // it for each (every timer and timeout started) costs a thread switch.
        if (earliest)
            m_cv.notify_all();
        return Cancelable(cancelled);
    }

    // byRealTime: the scheduler's own thread firing by the machine's time, which stops as soon as
    // a manual clock begins and never moves the manual time (the clock may change mode while it
    // fires: a test's clock ends and the next one begins at once).
    void fireDue(qint64 untilMs, bool byRealTime = false)
    {
        for (;;) {
            Entry entry;
            qint64 due = 0;
            {
                std::lock_guard lock(m_mutex);
                // Checked under the lock that adding takes: work added under a manual clock is
                // never taken here by real time.
                if (byRealTime && Clock::isManual())
                    return;
                if (m_entries.empty() || m_entries.begin()->first.first > untilMs)
                    return;
                auto it = m_entries.begin();
                due = it->first.first;
                entry = std::move(it->second);
                m_entries.erase(it);
                if (entry.cancelled->load())
                    continue;
                if (entry.repeatMs > 0)
                    m_entries.emplace(Key{due + entry.repeatMs, m_seq++}, entry);
                if (byRealTime || !runsHere(entry)) {
                    if (!byRealTime && Clock::isManual())
                        setManualNow(qMax(due, Clock::nowMs()));
                    // Handed over under the lock, so a queue being destroyed (forget) waits for
                    // it and is never handed anything afterwards.
                    entry.queue->async(guarded(entry));
                    continue;
                }
            }
            if (Clock::isManual())
                setManualNow(qMax(due, Clock::nowMs()));
            guarded(entry)();
        }
    }

    void forget(DispatchQueue *queue)
    {
        std::lock_guard lock(m_mutex);
        std::erase_if(m_entries, [queue](const auto &item) { return item.second.queue == queue; });
    }

    void wake() { m_cv.notify_all(); }

private:
    Scheduler() : m_thread([this] { run(); }) {}

    // Under the manual clock, main-queue work fired on the main thread runs at once (the clock's
    // advance returns with it done); everything else goes to its queue.
    static bool runsHere(const Entry &entry)
    {
        return Clock::isManual() && entry.queue == &mainQueue() && isMainThread();
    }

    static Task guarded(const Entry &entry)
    {
        auto cancelled = entry.cancelled;
        Task task = entry.task;
        return [cancelled, task] {
            if (!cancelled->load())
                task();
        };
    }

    // Real time: sleeps until the earliest due item, then hands it to its queue.
    void run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            if (Clock::isManual() || m_entries.empty()) {
                m_cv.wait(lock);
                continue;
            }
            const qint64 wait = m_entries.begin()->first.first - QDateTime::currentMSecsSinceEpoch();
            if (wait > 0) {
                m_cv.wait_for(lock, std::chrono::milliseconds(wait));
                continue;
            }
            lock.unlock();
            fireDue(QDateTime::currentMSecsSinceEpoch(), true);
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::multimap<Key, Entry> m_entries;
    quint64 m_seq = 0;
    std::thread m_thread;
};

} // namespace

Cancelable schedule(DispatchQueue *queue, qint64 delayMs, qint64 repeatMs, Task task)
{
    return Scheduler::shared().add(queue, delayMs, repeatMs, std::move(task));
}

void fireDue(qint64 untilMs) { Scheduler::shared().fireDue(untilMs); }

void clockModeChanged() { Scheduler::shared().wake(); }

void forgetQueue(DispatchQueue *queue) { Scheduler::shared().forget(queue); }

} // namespace platform::detail
