// A pushed screen already has its place and the bar's reach when it is told it will appear,
// so what it lays out and scrolls to then holds.
#include "QStringPrinter.h"
#include "TestSupport.h"

#include <platform/ui/Animation.h>
#include <platform/ui/NavigationBar.h>
#include <platform/ui/NavigationController.h>
#include <platform/ui/Window.h>

#include <gtest/gtest.h>

using namespace platform;

namespace {

// Takes a copy of its frame and safe area at the moment viewWillAppear is called, so the test can
// still compare those early values after a push has moved on.
class Measured : public ViewController {
public:
    QRect frameWhenAppearing;
    EdgeInsets safeAreaWhenAppearing;

protected:
    void viewWillAppear(bool) override
    {
        frameWhenAppearing = view()->geometry();
        safeAreaWhenAppearing = safeAreaInsets();
    }
};

} // namespace

TEST(PushGeometry, TheIncomingScreenIsPlacedUnderTheBarBeforeItWillAppear)
{
    // With this clock the animated push moves only when the test advances it.
    testsupport::ManualClock clock;
    const bool wasOn = Animation::areAnimationsEnabled();
    // The switch is static and outlives the test, so its old value is kept and put back at the
    // end.
    Animation::setAnimationsEnabled(true);
    struct Case {
        const char *name;
        bool translucent;
        bool animated;
        QRect frame;
        double safeTop;
    };
    // The bar reaches down to 88. Under a see-through bar the screen fills all 812 points and gets
    // 88 as its top inset; under an opaque one it starts at 88, is 724 high and needs no inset.
    const QList<Case> cases{
        {"see-through bar", true, false, QRect(0, 0, 375, 812), 88},
        {"see-through bar, animated", true, true, QRect(0, 0, 375, 812), 88},
        {"opaque bar", false, false, QRect(0, 88, 375, 812 - 88), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Window window;
        auto *nav = new NavigationController(new ViewController);
        nav->navigationBar()->setTranslucent(c.translucent);
        window.setRootViewController(nav);
        window.makeKeyAndVisible();
        auto *pushed = new Measured;
        nav->pushViewController(pushed, c.animated);
        EXPECT_EQ(pushed->frameWhenAppearing, c.frame);
        EXPECT_EQ(pushed->safeAreaWhenAppearing.top, c.safeTop);
        // One second on, the same frame and inset must still hold, animated or not.
        clock.advance(1);
        testsupport::drainEvents();
        EXPECT_EQ(pushed->view()->geometry(), c.frame) << "where it ends";
        EXPECT_EQ(pushed->safeAreaInsets().top, c.safeTop);
    }
    Animation::setAnimationsEnabled(wasOn);
}
