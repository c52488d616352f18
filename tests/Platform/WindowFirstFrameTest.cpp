// Work a window holds until its first frame: run after that paint and after what was queued
// meanwhile, in the order given; at once afterwards; dropped with a window that never drew.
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

TEST(WindowFirstFrame, AWindowThatNeverDrawsDropsItsHeldWork)
{
    int ran = 0;
    {
        Window hidden;
        hidden.afterFirstFrame([&] { ++ran; });
        testsupport::drainEvents();
        EXPECT_EQ(ran, 0) << "a window not shown draws nothing";
    }
    auto *shown = new Window;
    shown->afterFirstFrame([&] { ++ran; });
    shown->makeKeyAndVisible();
    delete shown; // before its first paint
    testsupport::drainEvents();
    EXPECT_EQ(ran, 0);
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
