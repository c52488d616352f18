// The launch guide of the first run: shown 0.1 s after launch over the tab bar, swiped through,
// closed by its enter button, and never shown again.
#include "ShellFixture.h"

#include "KVGradientButton.h"
#include "KVIntroductionView.h"

#include <NotificationLog.h>
#include <TestSupport.h>

#include <platform/Device.h>
#include <platform/ui/Button.h>
#include <platform/ui/PageControl.h>

using testsupport::waitUntil;

namespace {
// Views sit on whole points: a frame is the asked one rounded.
void expectFrame(const QRectF &actual, const QRectF &asked)
{
    // Half a point is the most that rounding can move a value: an asked x of 87.5 may end up at 87
    // or 88, and both pass.
    EXPECT_NEAR(actual.x(), asked.x(), 0.5);
    EXPECT_NEAR(actual.y(), asked.y(), 0.5);
    EXPECT_NEAR(actual.width(), asked.width(), 0.5);
    EXPECT_NEAR(actual.height(), asked.height(), 0.5);
}
} // namespace

TEST_F(ShellTest, TheLaunchGuideShowsOnceAndEntersTheApp)
{
    // Without the stored flag this counts as a first run, so it has to go before launch().
    platform::UserDefaults::standard().remove(KVUserDefaultsOfLaunchGuideDisplayed);
    // Made before launch(), so that the guide's 0.1 s delay passes only when the test advances
    // this clock.
    testsupport::ManualClock clock;
    launch();
    EXPECT_EQ(delegate->introductionView(), nullptr) << "not before 0.1 s";
    clock.advance(0.1);
    testsupport::drainEvents();
    auto *guide = qobject_cast<KVIntroductionView *>(delegate->introductionView());
    ASSERT_NE(guide, nullptr);
    EXPECT_EQ(guide->parentWidget(), delegate->window()) << "on the window, over the tab bar";
    EXPECT_TRUE(guide->isVisible());
    EXPECT_EQ(guide->numberOfPages(), 3);

    // Frames on a phone with a home indicator (375 x 812).
    expectFrame(guide->pageControl()->frame(), QRectF(87.5, 812 - 25 - 34, 200, 30));
    auto *enter = qobject_cast<KVGradientButton *>(guide->enterButton());
    ASSERT_NE(enter, nullptr);
    // Centred, and above the page control: x is 187.5 - 106 = 81.5, y is 812 - 44 - 64 = 704, so
    // the button ends at 748 and the page control begins at 753.
    expectFrame(enter->frame(), QRectF(375.0 / 2 - 106, 812 - 44 - 64, 212, 44));
    EXPECT_EQ(enter->currentTitle(), "立即体验");
    EXPECT_FALSE(enter->isVisible()) << "the enter button waits for the last page";

    // Swiped to the last page, page by page.
    for (qint64 page = 1; page < 3; ++page) {
        testsupport::drag(guide, QPointF(300, 400), QPointF(60, 400), 8, &clock);
        // The page is read once the scroll has come to rest. Thirty turns of 0.05 s allow it 1.5 s
        // of clock time, and the bound keeps a scroll that never settles from hanging the test.
        for (int i = 0; i < 30 && guide->scrollView()->isDecelerating(); ++i) {
            clock.advance(0.05);
            testsupport::drainEvents();
        }
        EXPECT_EQ(guide->currentPage(), page);
        EXPECT_EQ(guide->pageControl()->currentPage(), page);
    }
    ASSERT_TRUE(enter->isVisible());
    testsupport::screenshot(delegate->window(), "launch_guide");

    // The log has to exist before the tap to catch the notification the tap sends.
    testsupport::NotificationLog log({KVRefreshOfGuideDisplayedNoti});
    testsupport::tap(enter);
    testsupport::drainEvents();
    EXPECT_EQ(delegate->introductionView(), nullptr);
    EXPECT_TRUE(platform::UserDefaults::standard().boolForKey(KVUserDefaultsOfLaunchGuideDisplayed));
    EXPECT_EQ(log.names(), QStringList{KVRefreshOfGuideDisplayedNoti});

    // The first app goes before the second launch; only the stored flag carries over.
    delegate.reset();
    launch();
    // Ten times the guide's delay, so its absence cannot just mean that it is still due.
    clock.advance(1);
    testsupport::drainEvents();
    EXPECT_EQ(delegate->introductionView(), nullptr) << "never again";
}

TEST_F(ShellTest, TheLaunchGuideSitsLowerWithoutAHomeIndicator)
{
    platform::ScreenMetrics flat;
    flat.size = QSizeF(375, 667);
    flat.statusBarHeight = 20;
    flat.homeIndicatorHeight = 0;
    // Set before launch(), so the guide is laid out for this screen.
    platform::Device::current().setScreen(flat);
    platform::UserDefaults::standard().remove(KVUserDefaultsOfLaunchGuideDisplayed);
    testsupport::ManualClock clock;
    launch();
    clock.advance(0.1);
    testsupport::drainEvents();
    auto *guide = qobject_cast<KVIntroductionView *>(delegate->introductionView());
    ASSERT_NE(guide, nullptr);
    // With no indicator the 34 points drop out: y is 667 - 25 = 642.
    expectFrame(guide->pageControl()->frame(), QRectF(87.5, 667 - 25, 200, 30));
    expectFrame(guide->enterButton()->frame(), QRectF(375.0 / 2 - 106, 667 - 44 - 15, 212, 44));
}
