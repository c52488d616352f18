// A call posted to an object from another thread and dropped unrun, its object deleted first:
// it never runs, what it holds is released on the object's thread, and that release is ordered
// after the poster's writes (a ThreadSanitizer run reports the destruction otherwise, since Qt's
// own event queue lock is hidden from it).
#include <platform/QueuedCall.h>

#include <gtest/gtest.h>

#include <QObject>
#include <QThread>

#include <atomic>
#include <memory>
#include <thread>

TEST(QueuedCall, ACallDroppedWithItsObjectIsReleasedUnrunOnTheObjectsThread)
{
    auto *receiver = new QObject;
    auto held = std::make_shared<QThread *>(nullptr);
    std::weak_ptr<QThread *> watch = held;
    struct Release {
        std::shared_ptr<QThread *> held;
        ~Release()
        {
            if (held)
                *held = QThread::currentThread();
        }
    };
    std::atomic<bool> ran{false};
    // Relaxed on purpose: the poster tells the test it has posted without ordering anything, so
    // only the call's own hand-over orders the poster's writes before the release.
    std::atomic<bool> posted{false};
    std::thread poster([&, release = std::make_shared<Release>(Release{std::move(held)})]() mutable {
        platform::postToObject(receiver, [&ran, release] { ran = true; });
        release.reset();
        posted.store(true, std::memory_order_relaxed);
    });
    while (!posted.load(std::memory_order_relaxed))
        QThread::yieldCurrentThread();
    QThread *releasedOn = nullptr;
    {
        std::shared_ptr<QThread *> last = watch.lock();
        ASSERT_TRUE(last) << "the posted call holds what it captured";
        delete receiver; // drops the call queued for it
        releasedOn = *last;
    }
    poster.join();
    EXPECT_FALSE(ran.load());
    EXPECT_EQ(releasedOn, QThread::currentThread());
    EXPECT_TRUE(watch.expired());
}
