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
            for (int i = 0; i < total; ++i)
                ASSERT_EQ(runs[i].load(), 1) << "task " << i;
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
