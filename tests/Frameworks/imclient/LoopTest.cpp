// The framework's loop thread at its stop: a caller waiting in invoke() for work the stop drops
// is released and told so, whenever the stop comes.
#include "detail/Loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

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
