// The connection's lock tells its holder whether another thread waits for it.
#include "KVDBConnection.h"
#include <TestSupport.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

TEST(ConnectionLock, OnlyAnotherThreadBlockedOnTheLockCountsAsWaiting)
{
    KVDBLock lock;
    EXPECT_FALSE(lock.othersWaiting());
    lock.lock();
    lock.lock(); // the holder again: recursive, nobody waits
    EXPECT_FALSE(lock.othersWaiting());
    EXPECT_TRUE(lock.try_lock());
    lock.unlock();

    std::atomic<bool> got{false};
    std::thread other([&] {
        EXPECT_FALSE(lock.try_lock()); // a failed try is no wait
        lock.lock();
        got = true;
        lock.unlock();
    });
    ASSERT_TRUE(testsupport::waitUntil([&] { return lock.othersWaiting(); }));
    EXPECT_FALSE(got.load());
    lock.unlock();
    lock.unlock();
    other.join();
    EXPECT_TRUE(got.load());
    EXPECT_FALSE(lock.othersWaiting());
}
