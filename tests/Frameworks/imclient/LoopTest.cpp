// The framework's loop thread: a caller waiting in invoke() for work the stop drops is released
// and told so, whenever the stop comes; posted work and asked-for due times make the sleeping
// loop turn without its idle turn.
#include "detail/Loop.h"

#include <TestSupport.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

using imclient::detail::Loop;

namespace {

// Runs invoke() on a thread of its own; false when it has not returned within the bound (the
// thread and the loop are then left as they stand, so nothing is freed under them).
bool invokeReturns(Loop &loop, const std::function<void()> &work, bool *ran)
{
    auto returned = std::make_shared<std::promise<bool>>();
    auto result = returned->get_future();
    std::thread caller([&loop, work, returned] { returned->set_value(loop.invoke(work)); });
    if (result.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        caller.detach();
        return false;
    }
    caller.join();
    *ran = result.get();
    return true;
}

} // namespace

TEST(Loop, AnInvokeTheStopDropsReturnsFalseWithoutRunningIt)
{
    enum class Stop { ByAnEarlierItemOnTheLoopThread, BeforeTheCall };
    for (const Stop stop : {Stop::ByAnEarlierItemOnTheLoopThread, Stop::BeforeTheCall}) {
        SCOPED_TRACE(stop == Stop::BeforeTheCall ? "stopped before the call" : "stopped by an earlier item");
        auto *loop = new Loop(QStringLiteral("looptest"));
        std::atomic<bool> earlierRan{false};
        std::atomic<bool> droppedRan{false};
        if (stop == Stop::BeforeTheCall) {
            loop->stop();
        } else {
            // Queued before the call by the same thread, so the stop comes first: the invoked
            // item is then left in the batch under way, in the queue, or posted after the end.
            loop->post([&] { earlierRan = true; });
            loop->post([loop] { loop->stop(); });
        }
        bool ran = true;
        const bool returned = invokeReturns(*loop, [&] { droppedRan = true; }, &ran);
        EXPECT_TRUE(returned) << "the caller still waits for an item the stopped loop will never run";
        if (!returned)
            continue; // the loop is left to the waiting thread
        EXPECT_FALSE(ran);
        EXPECT_FALSE(droppedRan.load());
        EXPECT_EQ(earlierRan.load(), stop != Stop::BeforeTheCall) << "what came before the stop ran";
        delete loop;
    }
}

TEST(Loop, AnInvokeRunsOnTheLoopThreadAndReturnsTrue)
{
    Loop loop(QStringLiteral("looptest"));
    std::thread::id where;
    bool ran = false;
    ASSERT_TRUE(invokeReturns(loop, [&] { where = std::this_thread::get_id(); }, &ran));
    EXPECT_TRUE(ran);
    std::thread::id loopThread;
    loop.post([&] { loopThread = std::this_thread::get_id(); });
    EXPECT_TRUE(loop.invoke([] {})); // after the post above, in order
    EXPECT_EQ(where, loopThread);
    EXPECT_NE(where, std::this_thread::get_id());
}

// Posted work runs promptly whatever is pending when it comes: a post behind one not yet taken,
// a post from a running item, and many threads posting at once. The loop's idle turn is made an
// hour long, so only the posts' own wake-ups can run them within the bound.
TEST(Loop, PostsRunPromptlyAndInOrderWhateverIsPendingWhenTheyCome)
{
    Loop loop(QStringLiteral("looptest"), 3'600'000);
    loop.invoke([] {}); // the loop sleeps its long turn from here

    std::mutex mutex;
    std::condition_variable ran;
    std::vector<std::pair<int, int>> order; // (poster, n)
    const auto record = [&](int poster, int n) {
        std::lock_guard lock(mutex);
        order.emplace_back(poster, n);
        ran.notify_all();
    };
    const auto waitFor = [&](size_t count) {
        std::unique_lock lock(mutex);
        return ran.wait_for(lock, std::chrono::seconds(20), [&] { return order.size() >= count; });
    };

    // Two posts back to back: the second finds the first still waiting.
    loop.post([&] { record(0, 0); });
    loop.post([&] { record(0, 1); });
    ASSERT_TRUE(waitFor(2)) << "a post behind a waiting one was left for the idle turn";
    // A post from a running item, while the loop is awake.
    loop.post([&] { loop.post([&] { record(0, 3); }); record(0, 2); });
    ASSERT_TRUE(waitFor(4)) << "a post made while the loop ran was left for the idle turn";

    // Many threads posting at once, racing the loop taking what is queued.
    constexpr int kThreads = 4;
    constexpr int kPerThread = 2000;
    std::vector<std::thread> posters;
    for (int t = 1; t <= kThreads; ++t) {
        posters.emplace_back([&, t] {
            for (int n = 0; n < kPerThread; ++n) {
                loop.post([&, t, n] { record(t, n); });
                if (n % 64 == 0)
                    std::this_thread::yield();
            }
        });
    }
    for (auto &p : posters)
        p.join();
    ASSERT_TRUE(waitFor(4 + kThreads * kPerThread)) << order.size() - 4 << " of " << kThreads * kPerThread << " ran";
    std::vector<int> next(kThreads + 1, 0);
    for (const auto &[poster, n] : order) {
        ASSERT_EQ(n, next[size_t(poster)]) << "poster " << poster << "'s work out of order";
        next[size_t(poster)] = n + 1;
    }
}

// A due time asked for from another thread while the loop sleeps makes it turn (its tick runs)
// at that time, not only at its next idle turn (an hour here): already due, and later.
TEST(Loop, ADueTimeFromAnotherThreadMakesTheSleepingLoopTurnByThen)
{
    for (const qint64 inMs : {qint64(0), qint64(60)}) {
        SCOPED_TRACE(inMs);
        // Before the loop: they outlive its thread.
        std::mutex mutex;
        std::condition_variable turned;
        std::vector<qint64> ticks;
        Loop loop(QStringLiteral("looptest"), 3'600'000);
        loop.invoke([&] {
            loop.setTick([&] {
                std::lock_guard lock(mutex);
                ticks.push_back(Loop::nowMs());
                turned.notify_all();
            });
        });
        // The turn of the invoke itself has ticked once; the loop now sleeps its idle turn.
        {
            std::unique_lock lock(mutex);
            ASSERT_TRUE(turned.wait_for(lock, std::chrono::seconds(20), [&] { return !ticks.empty(); }));
        }
        // The wake-up must find the loop asleep: it has then fixed how long it sleeps.
        ASSERT_TRUE(testsupport::waitUntil([&] { return loop.isAsleep(); }));
        const qint64 due = Loop::nowMs() + inMs;
        loop.wakeBy(due);
        std::unique_lock lock(mutex);
        EXPECT_TRUE(turned.wait_for(lock, std::chrono::seconds(20), [&] { return !ticks.empty() && ticks.back() >= due; }))
            << "no turn at the due time";
    }
}
