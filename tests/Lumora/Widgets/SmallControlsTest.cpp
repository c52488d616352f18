#include "TestSupport.h"

#include "KVScreenBrightnessManager.h"
#include "QNSlider.h"
#include "QNpagecontrol.h"

#include <platform/Application.h>
#include <platform/Device.h>

#include <gtest/gtest.h>

using platform::Device;

TEST(QNpagecontrol, DotsStaySmallAndRoundAfterEveryChange)
{
    QNpagecontrol pages;
    pages.resize(375, 16);
    auto expectSmallDots = [&] {
        for (platform::View *dot : pages.dotViews()) {
            EXPECT_EQ(dot->size(), QSize(5, 5));
            EXPECT_EQ(dot->cornerRadius(), 2.5);
        }
    };
    pages.setNumberOfPages(4);
    EXPECT_EQ(pages.dotViews().size(), 4);
    expectSmallDots();
    const QPoint origin = pages.dotViews()[1]->pos();
    pages.setCurrentPage(2);
    expectSmallDots();
    EXPECT_EQ(pages.dotViews()[1]->pos(), origin); // at the place it had
    pages.setNumberOfPages(6);
    expectSmallDots();
}

TEST(QNSlider, ThinTrackAndSmallThumb)
{
    QNSlider slider;
    slider.resize(300, 40);
    slider.setSliderHeight(4);
    EXPECT_EQ(slider.trackRectForBounds(QRectF(0, 0, 300, 40)), QRectF(0, 0, 300, 4));
    EXPECT_EQ(slider.drawnTrackRect(), QRectF(0, 18, 300, 4));
    // Over a track 2 wider on each side, shrunk by 10: an 11-point thumb.
    slider.setValue(0);
    EXPECT_EQ(slider.drawnThumbRect(), QRectF(-2 + 10, 4.5 + 10, 11, 11));
    slider.setValue(1);
    EXPECT_EQ(slider.drawnThumbRect(), QRectF(302 - 31 + 10, 4.5 + 10, 11, 11));
    slider.setValue(0.5);
    EXPECT_NEAR(slider.drawnThumbRect().center().x(), 150, 0.01);
}

namespace {
// The manager lives for the process: each test ends with the screen gone and the ramp down run
// out on the manual clock, so no step of it reaches the next test.
struct Ramp {
    ~Ramp()
    {
        manager.didCtlWillDisappear();
        clock.advance(2);
    }
    testsupport::ManualClock clock;
    KVScreenBrightnessManager &manager = KVScreenBrightnessManager::sharedBrightnessManager();
};
} // namespace

TEST(KVScreenBrightnessManager, RampsUpToNinetyAndBackToTheRecordedValue)
{
    Ramp ramp;
    const testsupport::ManualClock &clock = ramp.clock;
    Device::current().setScreenBrightness(0.456);
    ramp.manager.didCtlDidLoad();
    EXPECT_EQ(ramp.manager.currentValue(), 45);
    ramp.manager.didCtlWillAppear();
    clock.advance(0.1);
    EXPECT_NEAR(Device::current().screenBrightness(), 0.55, 1e-9); // 1 point each 0.01 s
    clock.advance(0.5);
    EXPECT_NEAR(Device::current().screenBrightness(), 0.90, 1e-9);
    EXPECT_FALSE(ramp.manager.isRamping());

    // Leaving the app mid-ramp turns it down; coming back turns it up again.
    platform::Application::shared().becomeActive();
    platform::Application::shared().resignActive();
    clock.advance(0.2);
    EXPECT_NEAR(Device::current().screenBrightness(), 0.70, 1e-9);
    platform::Application::shared().becomeActive();
    clock.advance(0.1);
    EXPECT_NEAR(Device::current().screenBrightness(), 0.80, 1e-9);

    ramp.manager.didCtlWillDisappear();
    clock.advance(1);
    EXPECT_NEAR(Device::current().screenBrightness(), 0.45, 1e-9); // rounded down to a hundredth
    EXPECT_EQ(ramp.manager.currentValue(), 45);
    // No longer observing the app once the screen went.
    platform::Application::shared().resignActive();
    platform::Application::shared().becomeActive();
    clock.advance(1);
    EXPECT_NEAR(Device::current().screenBrightness(), 0.45, 1e-9);
}

TEST(KVScreenBrightnessManager, ABrightScreenNeverRampsUp)
{
    Ramp ramp;
    const testsupport::ManualClock &clock = ramp.clock;
    Device::current().setScreenBrightness(0.95);
    ramp.manager.didCtlDidLoad();
    ramp.manager.didCtlWillAppear();
    EXPECT_FALSE(ramp.manager.isRamping());
    clock.advance(1);
    EXPECT_EQ(Device::current().screenBrightness(), 0.95);
    ramp.manager.didCtlWillDisappear(); // stops at the first step
    clock.advance(0.01);
    EXPECT_FALSE(ramp.manager.isRamping());
    EXPECT_EQ(Device::current().screenBrightness(), 0.95);
}
