// The server's worker pool: a key's tasks run one at a time in the order given, beside other
// keys'; tasks given while the key is taken run one after another on one worker, which makes way
// for the other keys after kRunLength tasks; a task starts as it is given, each key given getting
// a worker; a stop lets the running task finish and drops the rest.
#include <WorkerPool.h>

#include <TestSupport.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <set>
#include <string>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using lumora::WorkerPool;

namespace {

// A flag a task waits for (with a bound, so that a failing test never leaves a worker waiting).
class Latch {
public:
    void open()
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_cv.notify_all();
    }
    bool wait(std::chrono::milliseconds bound = std::chrono::seconds(20))
    {
        std::unique_lock lock(m_mutex);
        return m_cv.wait_for(lock, bound, [this] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_open = false;
};

// Runs a task on each key it is given: the thread it ran on, in order.
struct Recorder {
    struct Entry {
        quint64 key;
        int n;
        std::thread::id thread;
    };
    std::mutex mutex;
    std::vector<Entry> entries;

    std::function<void()> task(quint64 key, int n)
    {
        return [this, key, n] {
            std::lock_guard lock(mutex);
            entries.push_back({key, n, std::this_thread::get_id()});
        };
    }
    std::vector<Entry> all()
    {
        std::lock_guard lock(mutex);
        return entries;
    }
};

} // namespace

// Many keys' tasks given from several threads at once: each key's tasks run in the order given
// and never two at a time, and a key whose task waits for all the others holds up none of them.
TEST(WorkerPool, AKeysTasksRunInOrderOneAtATimeBesideTheOtherKeys)
{
    constexpr int kKeys = 8;
    constexpr int kPerKey = 300;
    constexpr quint64 kWaitingKey = 100;
    std::mutex mutex;
    std::map<quint64, std::vector<int>> order;
    std::vector<std::unique_ptr<std::atomic<bool>>> busy;
    for (int k = 0; k < kKeys; ++k)
        busy.push_back(std::make_unique<std::atomic<bool>>(false));
    std::atomic<int> overlaps{0};
    std::atomic<int> done{0};
    Latch othersDone;
    std::atomic<bool> waitingKeySawThemDone{false};
    {
        WorkerPool pool(4);
        // Takes one worker until every other task has run.
        pool.run(kWaitingKey, [&] { waitingKeySawThemDone = othersDone.wait(); });
        std::vector<std::thread> givers;
        for (int g = 0; g < 4; ++g) {
            givers.emplace_back([&, g] {
                // Each giver owns two keys and interleaves them.
                for (int n = 0; n < kPerKey; ++n) {
                    for (const quint64 key : {quint64(g), quint64(g + 4)}) {
                        auto task = [&, key, n] {
                            if (busy[key]->exchange(true))
                                ++overlaps;
                            {
                                std::lock_guard lock(mutex);
                                order[key].push_back(n);
                            }
                            busy[key]->store(false);
                            if (++done == kKeys * kPerKey)
                                othersDone.open();
                        };
                        pool.run(key, std::move(task));
                    }
                }
            });
        }
        for (auto &t : givers)
            t.join();
        EXPECT_TRUE(othersDone.wait()) << done << " of " << kKeys * kPerKey << " ran";
    } // stop() joins the workers
    EXPECT_TRUE(waitingKeySawThemDone) << "a waiting key held up the others";
    EXPECT_EQ(overlaps, 0) << "two tasks of one key ran at once";
    ASSERT_EQ(int(order.size()), kKeys);
    for (const auto &[key, ns] : order) {
        SCOPED_TRACE(key);
        ASSERT_EQ(int(ns.size()), kPerKey);
        for (int n = 0; n < kPerKey; ++n)
            ASSERT_EQ(ns[size_t(n)], n) << "out of order";
    }
}

// Tasks of one key given while a worker holds the key run one after another on that worker.
// With another key waiting, the run makes way after kRunLength tasks; with none, it goes on.
TEST(WorkerPool, TasksGivenTogetherRunAsOneRunThatMakesWayForOtherKeys)
{
    constexpr quint64 kBusy = 1;
    constexpr quint64 kOther = 2;
    constexpr int kBusyTasks = 2 * WorkerPool::kRunLength + 8;
    struct Case {
        const char *name;
        int workers;
        bool otherKey;
    };
    for (const Case c : {Case{"alone, four workers", 4, false}, Case{"another key waiting, one worker", 1, true}}) {
        SCOPED_TRACE(c.name);
        Recorder recorder;
        Latch allGiven;
        {
            WorkerPool pool(c.workers);
            // The first task holds its worker until everything is given.
            pool.run(kBusy, [&] {
                allGiven.wait();
                recorder.task(kBusy, 0)();
            });
            for (int n = 1; n < kBusyTasks; ++n)
                pool.run(kBusy, recorder.task(kBusy, n));
            if (c.otherKey)
                pool.run(kOther, recorder.task(kOther, 0));
            allGiven.open();
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (int(recorder.all().size()) < kBusyTasks + (c.otherKey ? 1 : 0) && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const auto entries = recorder.all();
        ASSERT_EQ(int(entries.size()), kBusyTasks + (c.otherKey ? 1 : 0));
        std::vector<int> busyOrder;
        for (const auto &e : entries) {
            if (e.key == kBusy)
                busyOrder.push_back(e.n);
        }
        for (int n = 0; n < kBusyTasks; ++n)
            ASSERT_EQ(busyOrder[size_t(n)], n);
        if (!c.otherKey) {
            // One thread: no hand-over of the key between the four workers.
            for (const auto &e : entries)
                EXPECT_EQ(e.thread, entries.front().thread);
            continue;
        }
        // kRunLength tasks of the busy key, then the other key, then the rest: with nothing else
        // waiting, the busy key's run goes on past kRunLength.
        ASSERT_EQ(entries[size_t(WorkerPool::kRunLength)].key, kOther);
        for (size_t i = 0; i < entries.size(); ++i) {
            if (i != size_t(WorkerPool::kRunLength))
                EXPECT_EQ(entries[i].key, kBusy) << i;
        }
    }
}

// Each key given gets a worker as it is given, with nothing else to call (fewer keys than
// workers, and more): their tasks all run at once, each waiting until as many run as there are
// workers for; the giver waits for them without giving anything more.
TEST(WorkerPool, EachKeyGivenGetsAWorkerAsItIsGiven)
{
    constexpr int kWorkers = 4;
    for (const int keys : {1, 3, 8}) {
        SCOPED_TRACE(keys);
        const int together = std::min(keys, kWorkers);
        std::mutex mutex;
        std::condition_variable changed;
        int running = 0;
        int finished = 0;
        int metTogether = 0;
        {
            WorkerPool pool(kWorkers);
            // Its workers waiting for a wake-up (a worker still starting would take a key by itself).
            ASSERT_TRUE(testsupport::waitUntil([&] { return pool.idleWorkers() == kWorkers; }));
            for (int k = 0; k < keys; ++k) {
                pool.run(quint64(k), [&] {
                    std::unique_lock lock(mutex);
                    ++running;
                    changed.notify_all();
                    if (changed.wait_for(lock, std::chrono::seconds(10), [&] { return running >= together; }))
                        ++metTogether;
                    ++finished;
                    changed.notify_all();
                });
            }
            std::unique_lock lock(mutex);
            ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(60), [&] { return finished == keys; }));
        }
        EXPECT_GE(metTogether, together) << "the keys given did not all get a worker";
    }
}

// A stop while a task runs: that task finishes, the key's tasks behind it and the other keys'
// never run, and what they hold is released; a task given after the stop is dropped at once.
TEST(WorkerPool, AStopLetsTheRunningTaskFinishAndDropsTheRest)
{
    auto pool = std::make_unique<WorkerPool>(1);
    std::atomic<bool> firstFinished{false};
    std::atomic<int> laterRan{0};
    Latch firstStarted;
    // The running task ends once the pool is stopping: a task given then is dropped at once.
    pool->run(1, [&] {
        firstStarted.open();
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < until) {
            auto probe = std::make_shared<int>(0);
            pool->run(99, [probe] {});
            if (probe.use_count() == 1)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        firstFinished = true;
    });
    auto held = std::make_shared<int>(0);
    for (int n = 0; n < 5; ++n) {
        pool->run(1, [&laterRan, held] { ++laterRan; });
        pool->run(2, [&laterRan, held] { ++laterRan; });
    }
    ASSERT_TRUE(firstStarted.wait());
    std::thread stopper([&] { pool->stop(); });
    stopper.join();
    EXPECT_TRUE(firstFinished) << "the stop did not wait for the running task";
    EXPECT_EQ(laterRan, 0) << "tasks waiting behind the running one ran after the stop";
    EXPECT_EQ(held.use_count(), 1) << "the dropped tasks were kept";
    auto late = std::make_shared<int>(0);
    pool->run(3, [late] {});
    EXPECT_EQ(late.use_count(), 1) << "a task given after the stop was kept";
    pool.reset();
}
