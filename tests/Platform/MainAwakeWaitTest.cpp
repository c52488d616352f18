// The main thread may be told that a post is coming and wait for it awake instead of sleeping:
// the post still runs in order, and a wait asked for too long, or for a post that never comes,
// does not hold the main thread beyond its short cap.
#include "TestSupport.h"

#include <platform/DispatchQueue.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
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

    // A wait asked for ten seconds, with no post coming: the main thread goes on to its timer
    // after the cap, not after ten seconds (the bound below is loose on purpose).
    QElapsedTimer elapsed;
    elapsed.start();
    for (int i = 0; i < 20; ++i) {
        expectPostToMainWithin(10'000'000);
        QEventLoop waiting;
        QTimer::singleShot(1, &waiting, &QEventLoop::quit);
        waiting.exec();
    }
    EXPECT_LT(elapsed.elapsed(), 5000);
}
