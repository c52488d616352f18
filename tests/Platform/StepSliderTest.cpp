#include "TestSupport.h"

#include <platform/ui/StepSlider.h>

#include <gtest/gtest.h>

using platform::StepSlider;

TEST(StepSlider, ATouchRestsOnTheNearestStepAndReportsOnlyAChange)
{
    StepSlider slider;
    slider.resize(335, 60);
    slider.setMaxCount(4);
    slider.setLabels({"小", "标准", "大", "超大"});
    slider.setIndex(1);
    slider.show();
    int changes = 0;
    slider.addAction(platform::ControlEvent::ValueChanged, [&](platform::Control *) { ++changes; });

    // The end labels fit: the first and last steps stand half a label in from the edges.
    EXPECT_GT(slider.xForStep(0), 8);
    EXPECT_LT(slider.xForStep(3), 335 - 8);
    struct Case {
        double x;
        qint64 index;
        int changes;
    };
    const double between = (slider.xForStep(2) + slider.xForStep(3)) / 2;
    const Case cases[] = {
        {slider.xForStep(3), 3, 1},
        {slider.xForStep(3) - 5, 3, 1}, // the same step: nothing to report
        {between - 3, 2, 2},
        {0, 0, 3},
        {335, 3, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.x);
        testsupport::tap(&slider, QPointF(c.x, 30));
        EXPECT_EQ(slider.index(), c.index);
        EXPECT_EQ(changes, c.changes);
    }
    slider.setIndex(9);
    EXPECT_EQ(slider.index(), 3);
}
