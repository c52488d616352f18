// The main thread may be told that a post is coming and wait for it awake instead of sleeping:
// the post still runs in order, and a wait asked for too long, or for a post that never comes,
// does not hold the main thread beyond its short cap.
#include "TestSupport.h"

#include <platform/DispatchQueue.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

using namespace platform;

TEST(MainAwakeWait, PostsStillRunInOrderAndAWaitWithoutAPostEndsAtItsCap)
{
    // Posts from another thread, each announced: all run on the main thread, in order.
    std::vector<int> ran;
    QEventLoop loop;
    expectPostToMainWithin(200);
    std::thread poster([&] {
        for (int i = 0; i < 50; ++i) {
            expectPostToMainWithin(200);
            mainQueue().async([&ran, i] {
                EXPECT_TRUE(isMainThread());
                ran.push_back(i);
            });
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        mainQueue().async([&loop] { loop.quit(); });
    });
    loop.exec();
    poster.join();
    ASSERT_EQ(ran.size(), 50u);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(ran[size_t(i)], i);

    // A wait asked for an hour, with no post coming: the main thread goes on to its timer after
    // the cap. Were the wait not capped, only a post could end it: a watcher posts should the
    // waits still go on after a bound far beyond any machine's slowness, so a fault fails the
    // test there instead of holding it for hours.
    std::mutex mutex;
    std::condition_variable cv;
    bool waitsDone = false;
    std::atomic<bool> rescued{false};
    std::thread watcher([&] {
        std::unique_lock lock(mutex);
        if (cv.wait_for(lock, std::chrono::seconds(60), [&] { return waitsDone; }))
            return;
        rescued = true;
        while (!waitsDone) {
            lock.unlock();
            mainQueue().async([] {});
            lock.lock();
            cv.wait_for(lock, std::chrono::milliseconds(10), [&] { return waitsDone; });
        }
    });
    for (int i = 0; i < 20; ++i) {
        expectPostToMainWithin(3'600'000'000LL);
        QEventLoop waiting;
        QTimer::singleShot(1, &waiting, &QEventLoop::quit);
        waiting.exec();
    }
    {
        std::lock_guard lock(mutex);
        waitsDone = true;
    }
    cv.notify_all();
    watcher.join();
    EXPECT_FALSE(rescued.load()) << "a wait held the main thread until a post came";
}
