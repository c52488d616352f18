#include "ChildProcess.h"
#include "TestSupport.h"

#include <platform/Clock.h>
#include <platform/DispatchQueue.h>
#include <platform/Lock.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

using namespace platform;
using testsupport::ManualClock;
using testsupport::waitUntil;

TEST(ManualClock, FiresDueWorkInOrderOfDueTimeWithTheClockAtEachDueTime)
{
    ManualClock clock(1'000'000);
    std::vector<std::pair<int, qint64>> fired;
    mainQueue().after(3.0, [&] { fired.push_back({3, Clock::nowMs()}); });
    mainQueue().after(1.0, [&] { fired.push_back({1, Clock::nowMs()}); });
    mainQueue().after(2.0, [&] { fired.push_back({2, Clock::nowMs()}); });
    mainQueue().after(2.0, [&] { fired.push_back({22, Clock::nowMs()}); }); // same time: scheduling order

    clock.advance(1.5);
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_EQ(fired[0], std::make_pair(1, qint64(1'001'000)));
    EXPECT_EQ(clock.nowMs(), 1'001'500);

    clock.advance(10);
    ASSERT_EQ(fired.size(), 4u);
    EXPECT_EQ(fired[1], std::make_pair(2, qint64(1'002'000)));
    EXPECT_EQ(fired[2], std::make_pair(22, qint64(1'002'000)));
    EXPECT_EQ(fired[3], std::make_pair(3, qint64(1'003'000)));
    EXPECT_EQ(clock.nowMs(), 1'011'500);
}

TEST(ManualClock, WorkScheduledWhileFiringRunsInTheSameAdvanceWhenDue)
{
    ManualClock clock;
    std::vector<int> order;
    mainQueue().after(1.0, [&] {
        order.push_back(1);
        mainQueue().after(0.5, [&] { order.push_back(2); });
    });
    clock.advance(2.0);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(ManualClock, CancelledAndRepeatingWork)
{
    ManualClock clock;
    int once = 0, ticks = 0;
    Cancelable c = mainQueue().after(1.0, [&] { ++once; });
    Cancelable t = mainQueue().every(1.0, [&] { ++ticks; });
    c.cancel();
    clock.advance(3.5);
    EXPECT_EQ(once, 0);
    EXPECT_EQ(ticks, 3);
    t.cancel();
    clock.advance(5);
    EXPECT_EQ(ticks, 3);
    EXPECT_TRUE(t.isCancelled());
}

TEST(ManualClock, DelayedWorkForASerialQueueRunsOnThatQueue)
{
    ManualClock clock;
    SerialQueue queue(QStringLiteral("com.lumora.test.delayed"));
    std::atomic<bool> ranOnQueue{false};
    queue.after(2.0, [&] { ranOnQueue = queue.isCurrent(); });
    clock.advance(1.0);
    queue.sync([] {});
    EXPECT_FALSE(ranOnQueue);
    clock.advance(1.0);
    queue.sync([] {}); // the fired task was queued before this one
    EXPECT_TRUE(ranOnQueue);
}

// A test's manual clock ends and the next begins at once, with the first one's work still
// pending (its due times long past in real time): whatever the scheduler's thread does with that
// work in between, the new clock's time never moves by itself and none of its own work runs
// before its time.
TEST(ManualClock, AClockBegunRightAfterAnotherKeepsItsOwnTime)
{
    SerialQueue worker(QStringLiteral("lumora.test.clocks"));
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        std::vector<Cancelable> leftovers;
        {
            ManualClock first;
            for (int i = 1; i <= 5; ++i) {
                leftovers.push_back(mainQueue().after(10.0 * i, [] {}));
                leftovers.push_back(worker.after(10.0 * i, [] {}));
            }
        }
        ManualClock second;
        const qint64 start = second.nowMs();
        std::atomic<bool> newRan{false};
        worker.after(1.0, [&] { newRan = true; });
        std::this_thread::yield();
        worker.sync([] {});
        testsupport::drainEvents();
        EXPECT_EQ(second.nowMs(), start);
        EXPECT_FALSE(newRan.load()) << "a task of the new clock ran before its time";
        second.advance(0.5);
        worker.sync([] {});
        EXPECT_FALSE(newRan.load());
        second.advance(0.5);
        worker.sync([] {});
        EXPECT_TRUE(newRan.load());
        for (Cancelable &c : leftovers)
            c.cancel();
        if (HasFailure())
            break;
    }
}

TEST(RealClock, AfterFiresOnTheMainThread)
{
    std::atomic<bool> fired{false};
    std::atomic<bool> onMain{false};
    mainQueue().after(0.02, [&] {
        onMain = isMainThread();
        fired = true;
    });
    ASSERT_TRUE(waitUntil([&] { return fired.load(); }, 3000));
    EXPECT_TRUE(onMain);
}

TEST(RealClock, WorkFiresAtItsOwnTimeWhateverWasScheduledBeforeOrAfterIt)
{
    SerialQueue queue(QStringLiteral("test.realclock"));
    std::atomic<int> fired{0};
    std::atomic<int> order[3] = {};
    auto note = [&](int which) {
        return [&, which] { order[fired++] = which; };
    };
    // A far item first: one due sooner, then one due between them, each fire on time.
    Cancelable far = queue.after(30, note(0));
    Cancelable soon = queue.after(0.02, note(1));
    Cancelable later = queue.after(0.05, note(2));
    ASSERT_TRUE(waitUntil([&] { return fired.load() == 2; }, 3000));
    EXPECT_EQ(order[0].load(), 1);
    EXPECT_EQ(order[1].load(), 2);
    far.cancel();
    queue.sync([] {});
    EXPECT_EQ(fired.load(), 2);
}

TEST(SerialQueue, RunsTasksInOrderOnOneThreadThatIsNotMain)
{
    SerialQueue queue(QStringLiteral("com.lumora.test.serial"));
    std::vector<int> order;
    std::set<std::thread::id> threads;
    std::mutex m;
    for (int i = 0; i < 200; ++i)
        queue.async([&, i] {
            std::lock_guard lock(m);
            order.push_back(i);
            threads.insert(std::this_thread::get_id());
        });
    bool onMain = true;
    queue.sync([&] { onMain = isMainThread(); });
    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(order[i], i);
    }
    EXPECT_EQ(threads.size(), 1u);
    EXPECT_FALSE(onMain);
    EXPECT_EQ(queue.label(), QStringLiteral("com.lumora.test.serial"));
}

TEST(SerialQueue, SyncFromTheQueueItselfRunsInlineAndDestructionRunsWhatIsQueued)
{
    std::atomic<int> count{0};
    {
        SerialQueue queue(QStringLiteral("q"));
        queue.sync([&] {
            queue.sync([&] { ++count; }); // would deadlock if not inline
            EXPECT_EQ(DispatchQueue::current(), &queue);
        });
        for (int i = 0; i < 50; ++i)
            queue.async([&] { ++count; });
    }
    EXPECT_EQ(count.load(), 51);
}

// A queue destroyed by one of its own tasks: the tasks queued behind it still run, on the same
// thread, no longer on a queue, and the thread then ends (checked under the sanitizers as well).
TEST(SerialQueue, DestroyedByItsOwnTaskItRunsWhatIsQueuedAndEnds)
{
    auto *queue = new SerialQueue(QStringLiteral("lumora.self.q"));
    std::mutex mutex;
    std::condition_variable done;
    bool ran = false;
    bool currentAfter = true;
    std::thread::id first, second;
    // The first task deletes the queue only once the second is queued, or the test's own second
    // call would reach a freed queue.
    std::promise<void> bothQueued;
    std::shared_future<void> queued = bothQueued.get_future().share();
    queue->async([&, queued] {
        queued.wait();
        first = std::this_thread::get_id();
        delete queue;
    });
    queue->async([&] {
        std::lock_guard lock(mutex);
        second = std::this_thread::get_id();
        currentAfter = DispatchQueue::current() != nullptr;
        ran = true;
        done.notify_all();
    });
    bothQueued.set_value();
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(done.wait_for(lock, std::chrono::seconds(10), [&] { return ran; }));
    }
    EXPECT_EQ(first, second);
    EXPECT_FALSE(currentAfter);
}

// A queue whose last owner is what one of its own tasks captured: the queue ends on its own
// thread as the task is let go, and nothing of the queue is held while it does.
TEST(SerialQueue, EndedByWhatItsOwnTaskHeldItEndsOnItsThread)
{
    struct Owner {
        std::unique_ptr<SerialQueue> queue = std::make_unique<SerialQueue>(QStringLiteral("lumora.held.q"));
        std::promise<std::thread::id> ended;
        ~Owner()
        {
            queue.reset();
            ended.set_value(std::this_thread::get_id());
        }
    };
    auto owner = std::make_shared<Owner>();
    std::future<std::thread::id> ended = owner->ended.get_future();
    std::promise<std::thread::id> ran;
    std::future<std::thread::id> ranOn = ran.get_future();
    // The task ends only once the post has returned: the queue must outlive the call that posts.
    std::promise<void> posted;
    SerialQueue *queue = owner->queue.get();
    queue->async([owner = std::move(owner), &ran, after = posted.get_future().share()] {
        after.wait();
        ran.set_value(std::this_thread::get_id());
    });
    posted.set_value();
    ASSERT_EQ(ranOn.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    ASSERT_EQ(ended.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "the queue never ended";
    EXPECT_EQ(ended.get(), ranOn.get());
}

namespace {
// The threads of this process that carry the name.
int threadsNamed(const QByteArray &name)
{
    int count = 0;
    for (const QString &task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == name)
            ++count;
    }
    return count;
}
} // namespace

TEST(SerialQueue, StartsItsThreadWithItsFirstTaskAndAnUnusedQueueGoesQuietly)
{
    {
        SerialQueue unused(QStringLiteral("lumora.unused.q"));
        EXPECT_EQ(threadsNamed("lumora.unused.q"), 0);
        EXPECT_FALSE(unused.isCurrent());
    } // nothing to stop, nothing to wait for

    SerialQueue queue(QStringLiteral("lumora.lazy.q"));
    EXPECT_EQ(threadsNamed("lumora.lazy.q"), 0);
    int namedDuringTask = 0;
    bool current = false;
    queue.sync([&] {
        namedDuringTask = threadsNamed("lumora.lazy.q");
        current = queue.isCurrent();
    });
    EXPECT_EQ(namedDuringTask, 1);
    EXPECT_TRUE(current);
    EXPECT_FALSE(queue.isCurrent()); // not on the main thread
}

TEST(ConcurrentQueue, RunsEveryTaskOffTheMainThreadAndKnowsItsOwnThreads)
{
    ConcurrentQueue queue(QStringLiteral("com.lumora.test.concurrent"), 4);
    std::atomic<int> count{0};
    std::atomic<int> offMain{0};
    std::atomic<int> current{0};
    for (int i = 0; i < 100; ++i)
        queue.async([&] {
            ++count;
            if (!isMainThread())
                ++offMain;
            if (queue.isCurrent())
                ++current;
        });
    queue.waitForDone();
    EXPECT_EQ(count.load(), 100);
    EXPECT_EQ(offMain.load(), 100);
    EXPECT_EQ(current.load(), 100);
    EXPECT_FALSE(queue.isCurrent());
}

TEST(MainQueue, AsyncFromAnotherThreadArrivesOnMainInOrder)
{
    std::vector<int> order;
    std::thread worker([&] {
        for (int i = 0; i < 20; ++i)
            mainQueue().async([&, i] {
                EXPECT_TRUE(isMainThread());
                order.push_back(i);
            });
    });
    worker.join();
    ASSERT_TRUE(waitUntil([&] { return order.size() == 20; }));
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(order[i], i);
    }

    bool ranInline = false;
    runOnMain([&] { ranInline = true; });
    EXPECT_TRUE(ranInline);
}

TEST(MainQueue, RunOnMainAndWaitBlocksTheCallerUntilTheTaskRanOnMain)
{
    // From a worker: the task runs on the main thread, and the worker goes on only after it.
    std::atomic<bool> ranOnMain{false};
    std::atomic<bool> workerReturned{false};
    std::atomic<bool> returnedAfterTask{false};
    std::thread worker([&] {
        runOnMainAndWait([&] { ranOnMain = isMainThread(); });
        returnedAfterTask = ranOnMain.load();
        workerReturned = true;
    });
    ASSERT_TRUE(waitUntil([&] { return workerReturned.load(); }));
    worker.join();
    EXPECT_TRUE(returnedAfterTask.load());

    // On the main thread: inline, before the call returns.
    bool ranInline = false;
    runOnMainAndWait([&] { ranInline = true; });
    EXPECT_TRUE(ranInline);
}

TEST(Lock, IsNamedAndExcludesOtherThreads)
{
    Lock lock(QStringLiteral("com.lumora.test.lock"));
    EXPECT_EQ(lock.name(), QStringLiteral("com.lumora.test.lock"));
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                std::lock_guard guard(lock);
                ++counter;
            }
        });
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(counter, 40000);
    std::unique_lock held(lock);
    std::thread other([&] { EXPECT_FALSE(lock.try_lock()); });
    other.join();
}

// Queues the process keeps (a cache's, never destroyed) at the end of main: what they do ends
// first, with what it queues in turn; after that they take no work and a sync call runs on its
// caller. Each in a process of its own, since the queues stay closed.
TEST(BackgroundWorkChild, DISABLED_WaitsForWorkUnderWayThenRefusesMore)
{
    auto *serial = new SerialQueue(QStringLiteral("lumora.kept.q")); // kept, as the process's are
    auto *concurrent = new ConcurrentQueue(QStringLiteral("lumora.kept.cq"));
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    std::atomic<bool> first{false};
    std::atomic<bool> followUp{false};
    serial->async([&, opened] {
        opened.wait();
        first = true;
        concurrent->async([&] { followUp = true; });
    });
    std::atomic<bool> finishing{false};
    std::atomic<bool> finished{false};
    std::thread finisher([&] {
        finishing = true;
        finished = finishBackgroundWork(std::chrono::seconds(30));
    });
    ASSERT_TRUE(waitUntil([&] { return finishing.load(); }));
    EXPECT_FALSE(finished.load()); // the first task is still held
    gate.set_value();
    finisher.join();
    EXPECT_TRUE(finished.load());
    EXPECT_TRUE(first.load());
    EXPECT_TRUE(followUp.load());

    // Refused from now on: what a task held goes at once, and sync runs here.
    auto held = std::make_shared<int>(0);
    serial->async([held] { *held = 1; });
    concurrent->async([held] { *held = 2; });
    concurrent->runHereOrAsync([held] { *held = 3; });
    EXPECT_EQ(held.use_count(), 1);
    std::thread::id ranOn;
    serial->sync([&] { ranOn = std::this_thread::get_id(); });
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_EQ(*held, 0);
}

TEST(BackgroundWorkChild, DISABLED_GivesUpOnWorkThatDoesNotEnd)
{
    auto *serial = new SerialQueue(QStringLiteral("lumora.stuck.q"));
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    std::promise<void> started;
    serial->async([opened, &started] {
        started.set_value();
        opened.wait();
    });
    started.get_future().wait();
    EXPECT_FALSE(finishBackgroundWork(std::chrono::milliseconds(50)));
    gate.set_value(); // the task ends before the process does
    serial->sync([] {}); // runs here: the queues are closed
}

TEST(BackgroundWork, AtTheEndOfMainWorkUnderWayEndsAndLaterWorkIsRefused)
{
    EXPECT_TRUE(testsupport::runOwnTestInFreshProcess(QStringLiteral("BackgroundWorkChild.DISABLED_WaitsForWorkUnderWayThenRefusesMore")));
    EXPECT_TRUE(testsupport::runOwnTestInFreshProcess(QStringLiteral("BackgroundWorkChild.DISABLED_GivesUpOnWorkThatDoesNotEnd")));
}
