// How a concurrent queue hands tasks to its threads: every task runs once, never more threads
// than allowed, idle threads are woken (and the last one to go idle first), and a queue with
// idle threads stops.
#include <platform/DispatchQueue.h>

#include <gtest/gtest.h>

#include <QString>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

using namespace platform;

TEST(ConcurrentQueueWake, TasksFromManyThreadsRunOnceEachWithinTheThreadLimit)
{
    struct Case {
        int maxThreads;
        int posters;
        int tasksEach;
        bool pauses; // posters wait now and then, so threads go idle and are woken again
    };
    const Case cases[] = {{1, 4, 500, false}, {2, 4, 500, true}, {3, 8, 300, false}, {8, 3, 400, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "maxThreads " << c.maxThreads << ", posters " << c.posters
                                        << (c.pauses ? ", with pauses" : ""));
        const int total = c.posters * c.tasksEach;
        std::vector<std::atomic<int>> runs(total);
        std::atomic<int> atOnce{0};
        std::atomic<int> mostAtOnce{0};
        std::mutex threadsMutex;
        std::set<std::thread::id> threads;
        {
            ConcurrentQueue queue(QStringLiteral("lumora.test.wake"), c.maxThreads);
            std::vector<std::thread> posters;
            for (int p = 0; p < c.posters; ++p) {
                posters.emplace_back([&, p] {
                    for (int i = 0; i < c.tasksEach; ++i) {
                        const int index = p * c.tasksEach + i;
                        queue.async([&, index] {
                            const int now = ++atOnce;
                            int most = mostAtOnce.load();
                            while (now > most && !mostAtOnce.compare_exchange_weak(most, now)) {
                            }
                            {
                                std::lock_guard lock(threadsMutex);
                                threads.insert(std::this_thread::get_id());
                            }
                            ++runs[index];
                            --atOnce;
                        });
                        if (c.pauses && i % 50 == 49)
                            std::this_thread::sleep_for(std::chrono::milliseconds(2));
                    }
                });
            }
            for (std::thread &t : posters)
                t.join();
            queue.waitForDone();
            for (int i = 0; i < total; ++i) {
                ASSERT_EQ(runs[i].load(), 1) << "task " << i;
            }
        } // the queue stops with its threads idle
        EXPECT_LE(mostAtOnce.load(), c.maxThreads);
        EXPECT_LE(int(threads.size()), c.maxThreads);
    }
}

TEST(ConcurrentQueueWake, TasksOneAtATimeGoToTheThreadThatWentIdleLast)
{
    ConcurrentQueue queue(QStringLiteral("lumora.test.warm"), 4);
    // Three tasks that wait for each other make three threads.
    std::atomic<int> started{0};
    for (int i = 0; i < 3; ++i) {
        queue.async([&] {
            ++started;
            while (started.load() < 3)
                std::this_thread::yield();
        });
    }
    queue.waitForDone();
    // Then, one task at a time: each goes to the same thread, not round the idle ones in turn.
    std::set<std::thread::id> used;
    for (int i = 0; i < 20; ++i) {
        std::thread::id ranOn;
        queue.async([&] { ranOn = std::this_thread::get_id(); });
        queue.waitForDone();
        used.insert(ranOn);
    }
    EXPECT_EQ(used.size(), 1u);
}

TEST(ConcurrentQueueWake, ATaskPostedFromATaskRunsAndDestructionWaitsForIt)
{
    std::atomic<int> ran{0};
    {
        ConcurrentQueue queue(QStringLiteral("lumora.test.nested"), 2);
        for (int i = 0; i < 50; ++i) {
            queue.async([&] {
                ++ran;
                queue.async([&] { ++ran; });
            });
        }
    } // destruction waits for the tasks queued by tasks too
    EXPECT_EQ(ran.load(), 100);
}

TEST(ConcurrentQueueWake, RunHereOrAsyncRunsOnTheCallerOnlyWhenNothingWaitsAndKeepsTheLimit)
{
    ConcurrentQueue queue(QStringLiteral("lumora.test.here"), 1);
    // An idle queue: the task runs at once on the calling thread, as the queue's task.
    {
        std::thread::id ranOn;
        bool current = false;
        queue.runHereOrAsync([&] {
            ranOn = std::this_thread::get_id();
            current = queue.isCurrent();
        });
        EXPECT_EQ(ranOn, std::this_thread::get_id());
        EXPECT_TRUE(current);
        EXPECT_FALSE(queue.isCurrent());
    }
    // Called from another queue's task, that queue is the current one again afterwards.
    {
        SerialQueue outer(QStringLiteral("lumora.test.outer"));
        std::atomic<bool> outerAfter{false};
        outer.sync([&] {
            queue.runHereOrAsync([] {});
            outerAfter = outer.isCurrent() && DispatchQueue::current() == &outer;
        });
        EXPECT_TRUE(outerAfter.load());
    }
    // A task waits on the queue: the next one queues behind it instead of jumping ahead.
    {
        std::atomic<bool> release{false};
        std::mutex orderMutex;
        std::vector<int> order;
        std::thread::id lastOn;
        queue.async([&] {
            while (!release.load())
                std::this_thread::yield();
        });
        queue.async([&] {
            std::lock_guard lock(orderMutex);
            order.push_back(1);
        });
        queue.runHereOrAsync([&] {
            std::lock_guard lock(orderMutex);
            order.push_back(2);
            lastOn = std::this_thread::get_id();
        });
        {
            std::lock_guard lock(orderMutex);
            EXPECT_TRUE(order.empty()); // nothing ran on the caller's thread
        }
        release = true;
        queue.waitForDone();
        EXPECT_EQ(order, (std::vector<int>{1, 2}));
        EXPECT_NE(lastOn, std::this_thread::get_id());
    }
    // While the caller's thread runs a task, the limit of one holds for tasks queued meanwhile;
    // they run once it is done.
    {
        std::atomic<int> atOnce{0};
        std::atomic<int> mostAtOnce{0};
        std::atomic<int> ran{0};
        const auto counted = [&] {
            const int now = ++atOnce;
            int most = mostAtOnce.load();
            while (now > most && !mostAtOnce.compare_exchange_weak(most, now)) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            --atOnce;
            ++ran;
        };
        std::atomic<bool> posted{false};
        queue.runHereOrAsync([&] {
            std::thread poster([&] {
                for (int i = 0; i < 5; ++i)
                    queue.async(counted);
                posted = true;
            });
            poster.join();
            counted();
        });
        ASSERT_TRUE(posted.load());
        queue.waitForDone();
        EXPECT_EQ(ran.load(), 6);
        EXPECT_EQ(mostAtOnce.load(), 1);
    }
}
