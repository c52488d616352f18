/*
 * Checks a timer whose life is tied to the holder that the factory returns. A ManualClock stands
 * in for real time, so firings come when a test advances it, and it is declared before the holders
 * so that it outlives them. Tests reach the underlying KVTimer through aTimer() to see whether it
 * is still valid after its holder, its target or its one firing has gone. Raw QObject targets and
 * shared_ptr targets are both covered, as is firing on the queue that made the timer.
 */
#include "KVSafeTimer.h"

#include "TestSupport.h"

#include <platform/DispatchQueue.h>

#include <gtest/gtest.h>

#include <QPointer>

#include <atomic>
#include <thread>

using testsupport::ManualClock;

namespace {

// A screen that keeps its timer's holder in a member, as the app's screens do.
class CountingScreen : public QObject {
public:
    explicit CountingScreen(int *log = nullptr) : m_log(log) {}

    // Records what the timer reports before any invalidate(), so validDuringFire describes the
    // state on entry. A stopAfter of 0 lets the timer run on.
    void tick(KVTimer &timer)
    {
        ++fired;
        if (m_log)
            ++*m_log;
        lastInterval = timer.timeInterval();
        lastUserInfo = timer.userInfo();
        validDuringFire = timer.isValid();
        lastTimer = &timer;
        if (stopAfter > 0 && fired >= stopAfter)
            timer.invalidate();
    }

    // Owning the holder here ties the timer to the screen: deleting the screen destroys the
    // holder, and that stops the timer.
    std::unique_ptr<KVSafeTimer> timer;
    int fired = 0;
    int stopAfter = 0;
    double lastInterval = 0;
    QVariant lastUserInfo;
    bool validDuringFire = false;
    KVTimer *lastTimer = nullptr;

private:
    // Points outside the screen so that firings can still be counted after the screen is deleted.
    int *m_log;
};

struct SharedTarget {
    void tick(KVTimer &) { ++fired; }
    int fired = 0;
};

} // namespace

TEST(KVSafeTimer, RepeatingTimerStopsWhenItsScreenGoes)
{
    ManualClock clock;
    int fired = 0;
    auto *screen = new CountingScreen(&fired);
    screen->timer = KVSafeTimer::kv_scheduledTimerWithTimeInterval(1.0, screen, &CountingScreen::tick, QVariant(), true);
    clock.advance(0.999);
    EXPECT_EQ(fired, 0);
    clock.advance(0.001);
    EXPECT_EQ(fired, 1);
    // Two more firings fall inside this single step, at 2.0 and 3.0, which makes three.
    clock.advance(2.0);
    EXPECT_EQ(fired, 3);

    // Shares ownership of the timer before the delete; without it there would be nothing left to
    // ask for isValid().
    std::shared_ptr<KVTimer> running = screen->timer->aTimer();
    delete screen; // the holder goes with it
    EXPECT_FALSE(running->isValid());
    clock.advance(10.0);
    EXPECT_EQ(fired, 3);
}

TEST(KVSafeTimer, ReplacingTheHolderStopsTheOldTimerFirst)
{
    ManualClock clock;
    CountingScreen screen;
    CountingScreen other;
    screen.timer = KVSafeTimer::kv_scheduledTimerWithTimeInterval(1.0, &screen, &CountingScreen::tick, QVariant(), true);
    clock.advance(0.5);
    // The new holder's timer targets another object so the two can be told apart.
    screen.timer = KVSafeTimer::kv_scheduledTimerWithTimeInterval(1.0, &other, &CountingScreen::tick, QVariant(), true);
    // The clock reaches 1.1, past the first timer's due time and short of the second's 1.5, so
    // neither target may have been called.
    clock.advance(0.6); // the old one would have fired at 1.0
    EXPECT_EQ(screen.fired, 0);
    clock.advance(0.4); // the new one fires at 1.5
    EXPECT_EQ(other.fired, 1);
    screen.timer.reset(); // clearing the member stops it
    clock.advance(5.0);
    EXPECT_EQ(other.fired, 1);
    EXPECT_EQ(screen.fired, 0);
}

TEST(KVSafeTimer, OneShotFiresOnceAndReleasingAfterIsHarmless)
{
    ManualClock clock;
    CountingScreen screen;
    screen.timer = KVSafeTimer::kv_scheduledTimerWithTimeInterval(5.0, &screen, &CountingScreen::tick,
                                                                  QVariant(QStringLiteral("menu")), false);
    std::shared_ptr<KVTimer> timer = screen.timer->aTimer();
    EXPECT_TRUE(timer->isValid());
    EXPECT_FALSE(timer->repeats());
    clock.advance(5.0);
    EXPECT_EQ(screen.fired, 1);
    // A one-shot timer is still valid inside its callback and becomes invalid once the callback is
    // over.
    EXPECT_TRUE(screen.validDuringFire);
    EXPECT_FALSE(timer->isValid());
    clock.advance(60.0);
    EXPECT_EQ(screen.fired, 1);
    screen.timer.reset();
    clock.advance(5.0);
    EXPECT_EQ(screen.fired, 1);
}

TEST(KVSafeTimer, TheTargetReceivesTheTimer)
{
    ManualClock clock;
    CountingScreen screen;
    screen.stopAfter = 2;
    screen.timer = KVSafeTimer::kv_scheduledTimerWithTimeInterval(0.016, &screen, &CountingScreen::tick,
                                                                  QVariant(7), true);
    clock.advance(0.016);
    EXPECT_EQ(screen.lastTimer, screen.timer->aTimer().get());
    EXPECT_DOUBLE_EQ(screen.lastInterval, 0.016);
    EXPECT_EQ(screen.lastUserInfo, QVariant(7));
    EXPECT_TRUE(screen.validDuringFire);
    // The target invalidates the timer through the argument.
    clock.advance(1.0);
    // One second has room for about 62 firings of 0.016 s, so the invalidation must take effect
    // between firings within a single advance.
    EXPECT_EQ(screen.fired, 2);
    EXPECT_FALSE(screen.timer->aTimer()->isValid());
}

TEST(KVSafeTimer, AFiringWithTheTargetGoneDoesNothing)
{
    ManualClock clock;
    auto *screen = new CountingScreen;
    // Something other than the target keeps the holder alive.
    std::unique_ptr<KVSafeTimer> holder =
        KVSafeTimer::kv_scheduledTimerWithTimeInterval(1.0, screen, &CountingScreen::tick, QVariant(), true);
    EXPECT_TRUE(holder->proxy()->hasTarget());
    delete screen;
    // Losing the target does not stop the timer by itself; the next firing notices and invalidates
    // it.
    EXPECT_FALSE(holder->proxy()->hasTarget());
    clock.advance(3.0);
    EXPECT_FALSE(holder->aTimer()->isValid()); // stopped at the first firing that found nobody
    holder.reset();

    // A shared target is held weakly too.
    auto shared = std::make_shared<SharedTarget>();
    std::weak_ptr<SharedTarget> weak = shared;
    holder = KVSafeTimer::kv_scheduledTimerWithTimeInterval(1.0, shared, &SharedTarget::tick, QVariant(), true);
    clock.advance(2.0);
    EXPECT_EQ(shared->fired, 2);
    shared.reset();
    EXPECT_TRUE(weak.expired()) << "the timer keeps its target alive";
    clock.advance(2.0);
    EXPECT_FALSE(holder->aTimer()->isValid());
}

TEST(KVSafeTimer, ShortIntervalsFireEveryMillisecond)
{
    ManualClock clock;
    CountingScreen screen;
    screen.timer = KVSafeTimer::kv_scheduledTimerWithTimeInterval(0.0001, &screen, &CountingScreen::tick, QVariant(), true);
    clock.advanceMs(10);
    // An interval of 0.0001 s would give 100 firings in 10 ms; ten show that it is raised to 1 ms.
    EXPECT_EQ(screen.fired, 10);
}

TEST(KVSafeTimer, FiresOnTheQueueThatMadeIt)
{
    ManualClock clock;
    platform::SerialQueue queue(QStringLiteral("com.lumora.test.timer"));
    std::unique_ptr<KVSafeTimer> holder;
    // Written on the queue's side and read by the test's thread, hence atomic.
    std::atomic<bool> onQueue{false};
    struct Probe {
        void tick(KVTimer &) { onQueue->store(queue->isCurrent()); }
        std::atomic<bool> *onQueue;
        platform::SerialQueue *queue;
    };
    auto probe = std::make_shared<Probe>(Probe{&onQueue, &queue});
    // The timer has to be created inside the queue, since that is what binds its firings to it.
    queue.sync([&] { holder = KVSafeTimer::kv_scheduledTimerWithTimeInterval(1.0, probe, &Probe::tick, QVariant(), false); });
    clock.advance(1.0);
    EXPECT_TRUE(testsupport::waitUntil([&] { return onQueue.load(); }, 2000));
    // Releases the holder on the queue that made it, and sync() finishes before the captured
    // locals go.
    queue.sync([&] { holder.reset(); });
}
