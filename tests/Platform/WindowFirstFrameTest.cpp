// Work a window holds until its first frame: run after that paint and after what was queued
// meanwhile, in the order given; at once afterwards; after a second for a window not drawn;
// dropped with a window deleted first.
#include "QStringPrinter.h"
#include "TestSupport.h"

#include <platform/DispatchQueue.h>
#include <platform/ui/Window.h>

#include <gtest/gtest.h>

#include <QPaintEvent>
#include <QStringList>

using namespace platform;

namespace {
// Queues a task on the main queue from its first paint, as a frame's painter may.
class PostsWhilePainting : public View {
public:
    PostsWhilePainting(QWidget *parent, QStringList *log) : View(parent), m_log(log) {}

protected:
    void paintEvent(QPaintEvent *event) override
    {
        View::paintEvent(event);
        if (m_posted)
            return;
        m_posted = true;
        QStringList *log = m_log;
        mainQueue().async([log] { log->append(QStringLiteral("queued by the paint")); });
    }

private:
    QStringList *m_log;
    bool m_posted = false;
};
} // namespace

TEST(WindowFirstFrame, HeldWorkRunsAfterTheFirstPaintAndWhatItQueuedInTheOrderGiven)
{
    QStringList log;
    Window window;
    auto *content = new PostsWhilePainting(&window, &log);
    content->setFrame(QRectF(0, 0, 100, 100));
    window.afterFirstFrame([&] {
        log << "a";
        // Given while the held work runs: at once, inside the task that gave it.
        window.afterFirstFrame([&] { log << "a, then at once"; });
    });
    window.afterFirstFrame([&] { log << "b"; });
    window.makeKeyAndVisible();
    EXPECT_TRUE(log.isEmpty()) << "nothing runs before the window has drawn";
    EXPECT_FALSE(window.hasDrawnFirstFrame());

    testsupport::drainEvents();
    EXPECT_TRUE(window.hasDrawnFirstFrame());
    EXPECT_EQ(log, QStringList({"queued by the paint", "a", "a, then at once", "b"}));

    window.afterFirstFrame([&] { log << "later"; });
    EXPECT_EQ(log.last(), "later") << "once drawn, a task runs in the call";
    window.update();
    testsupport::drainEvents();
    EXPECT_EQ(log.size(), 5) << "held work runs once";
}

TEST(WindowFirstFrame, AWindowNotDrawnRunsItsHeldWorkAfterASecondAndADeletedOneDropsIt)
{
    testsupport::ManualClock clock;
    QStringList log;
    Window hidden; // not shown: never drawn, as a window covered on a desktop
    hidden.afterFirstFrame([&] { log << "first"; });
    clock.advance(0.5);
    hidden.afterFirstFrame([&] { log << "second"; });
    testsupport::drainEvents();
    EXPECT_TRUE(log.isEmpty());
    clock.advance(0.5); // a second after the first task
    testsupport::drainEvents();
    EXPECT_EQ(log, QStringList({"first", "second"}));
    EXPECT_TRUE(hidden.hasDrawnFirstFrame());

    auto *deleted = new Window;
    deleted->afterFirstFrame([&] { log << "dropped"; });
    deleted->makeKeyAndVisible();
    delete deleted; // before its first paint
    clock.advance(2);
    testsupport::drainEvents();
    EXPECT_EQ(log.size(), 2);
}

TEST(WindowFirstFrame, WithoutALaunchWindowLaunchWorkRunsAtOnce)
{
    ASSERT_EQ(Window::appDelegateWindow(), nullptr);
    bool ran = false;
    Window::afterLaunchFrame([&] { ran = true; });
    EXPECT_TRUE(ran);

    Window launch;
    Window::setAppDelegateWindow(&launch);
    bool held = true;
    Window::afterLaunchFrame([&] { held = false; });
    launch.makeKeyAndVisible();
    EXPECT_TRUE(held);
    testsupport::drainEvents();
    EXPECT_FALSE(held);
    Window::setAppDelegateWindow(nullptr);
}
