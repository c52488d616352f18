#include "QStringPrinter.h"
#include "TestSupport.h"

#include <platform/Device.h>
#include <platform/ui/PageControl.h>
#include <platform/ui/Slider.h>
#include <platform/ui/View.h>

#include <gtest/gtest.h>

using namespace platform;

TEST(Slider, ThumbTravelsTheTrackAndADragSendsValueChanges)
{
    View screen;
    screen.resize(300, 100);
    auto *slider = new Slider(&screen);
    slider->setFrame(QRectF(20, 20, 200, 40));
    slider->setMinimumValue(10);
    slider->setMaximumValue(20);
    slider->setValue(30);
    EXPECT_EQ(slider->value(), 20); // clamped
    slider->setValue(10);
    EXPECT_EQ(slider->drawnTrackRect(), QRectF(0, 19, 200, 2));
    EXPECT_EQ(slider->drawnThumbRect(), QRectF(0, 4.5, 31, 31));

    int changes = 0;
    slider->addAction(ControlEvent::ValueChanged, [&](Control *) { ++changes; });
    // A touch away from the thumb moves nothing.
    testsupport::drag(slider, QPointF(150, 20), QPointF(190, 20));
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(slider->value(), 10);
    // Grabbing the thumb and moving it half the travel reaches the middle of the range.
    const double travel = 200 - 31;
    testsupport::drag(slider, QPointF(15.5, 20), QPointF(15.5 + travel / 2, 20));
    EXPECT_GT(changes, 0);
    EXPECT_NEAR(slider->value(), 15, 0.1);
    EXPECT_NEAR(slider->drawnThumbRect().center().x(), 15.5 + travel / 2, 0.6);

    // Not continuous: one change, on release.
    changes = 0;
    slider->setContinuous(false);
    testsupport::drag(slider, slider->drawnThumbRect().center(), QPointF(200, 20));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(slider->value(), 20);
}

namespace {
// A slider reshaped the way subclasses do it.
class ThinSlider : public Slider {
public:
    QRectF trackRectForBounds(const QRectF &) const override { return QRectF(0, 0, width(), 6); }
    QRectF thumbRectForBounds(const QRectF &bounds, const QRectF &track, double value) const override
    {
        return Slider::thumbRectForBounds(bounds, track, value).adjusted(8, 8, -8, -8);
    }
};
} // namespace

TEST(Slider, SubclassRectanglesAreWhatIsDrawnAndDragged)
{
    ThinSlider slider;
    slider.resize(100, 40);
    slider.setValue(1);
    // The track keeps its height and width and is centred vertically.
    EXPECT_EQ(slider.drawnTrackRect(), QRectF(0, 17, 100, 6));
    EXPECT_EQ(slider.drawnThumbRect(), QRectF(100 - 31 + 8, 4.5 + 8, 15, 15));
    // Dragging follows the subclass's thumb: from the right end back to the left end.
    testsupport::drag(&slider, slider.drawnThumbRect().center(), QPointF(0, 20));
    EXPECT_EQ(slider.value(), 0);
}

TEST(PageControl, ADotPerPageCurrentColouredAndTapsTurnPages)
{
    View screen;
    screen.resize(200, 50);
    auto *pages = new PageControl(&screen);
    pages->setFrame(QRectF(0, 0, 200, 26));
    pages->setPageIndicatorTintColor(Qt::gray);
    pages->setCurrentPageIndicatorTintColor(Qt::black);
    pages->setNumberOfPages(3);
    ASSERT_EQ(pages->dotViews().size(), 3);
    EXPECT_EQ(pages->dotViews()[0]->backgroundColor(), QColor(Qt::black));
    EXPECT_EQ(pages->dotViews()[1]->backgroundColor(), QColor(Qt::gray));
    // Centred as a row at the dot pitch.
    const double rowWidth = 2 * PageControl::kDotPitch + PageControl::kDotSide;
    EXPECT_NEAR(pages->dotViews()[0]->frame().x(), (200 - rowWidth) / 2, 1);
    EXPECT_NEAR(pages->dotViews()[1]->frame().x() - pages->dotViews()[0]->frame().x(), PageControl::kDotPitch, 1);

    int changes = 0;
    pages->addAction(ControlEvent::ValueChanged, [&](Control *) { ++changes; });
    testsupport::tap(pages, QPointF(180, 13));
    testsupport::tap(pages, QPointF(180, 13));
    testsupport::tap(pages, QPointF(180, 13)); // already on the last page
    EXPECT_EQ(pages->currentPage(), 2);
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(pages->dotViews()[2]->backgroundColor(), QColor(Qt::black));
    testsupport::tap(pages, QPointF(10, 13));
    EXPECT_EQ(pages->currentPage(), 1);

    // A reshaped dot keeps its size when the row is laid out again; fewer pages, fewer dots.
    pages->dotViews()[0]->resize(4, 4);
    pages->resize(300, 26);
    pages->layoutIfNeeded();
    EXPECT_EQ(pages->dotViews()[0]->size(), QSize(4, 4));
    pages->setNumberOfPages(1);
    EXPECT_EQ(pages->dotViews().size(), 1);
    EXPECT_EQ(pages->currentPage(), 0);
    pages->setHidesForSinglePage(true);
    EXPECT_TRUE(pages->isHidden());
}

TEST(Device, ScreenBrightnessIsKeptClampedAndReset)
{
    Device &device = Device::current();
    EXPECT_EQ(device.screenBrightness(), 0.5);
    device.setScreenBrightness(0.456);
    EXPECT_DOUBLE_EQ(device.screenBrightness(), 0.456);
    device.setScreenBrightness(1.7);
    EXPECT_EQ(device.screenBrightness(), 1.0);
    device.setScreenBrightness(-1);
    EXPECT_EQ(device.screenBrightness(), 0.0);
    device.reset();
    EXPECT_EQ(device.screenBrightness(), 0.5);
}
