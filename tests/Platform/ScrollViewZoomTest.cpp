// Zooming in the scroll view: limits, the zoomed view's rectangle and the content size, zooming
// to a rectangle (animated on the clock), and the desktop's pinch (Ctrl + wheel) around the pointer.
#include "TestSupport.h"

#include <platform/ui/Animation.h>
#include <platform/ui/ScrollView.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QWheelEvent>

using platform::ScrollView;

namespace {

struct ZoomRecorder : platform::ScrollViewDelegate {
    QWidget *zoomed = nullptr;
    QStringList events;
    QWidget *viewForZoomingInScrollView(ScrollView *) override { return zoomed; }
    void scrollViewWillBeginZooming(ScrollView *, QWidget *) override { events << "begin"; }
    void scrollViewDidZoom(ScrollView *) override
    {
        if (events.isEmpty() || events.last() != "zoom")
            events << "zoom";
    }
    void scrollViewDidEndZooming(ScrollView *, QWidget *, double scale) override
    {
        events << QStringLiteral("end %1").arg(scale);
    }
};

class ScrollViewZoom : public ::testing::Test {
protected:
    void SetUp() override
    {
        scroll.resize(300, 400);
        picture = new QWidget;
        scroll.setContentGeometry(picture, QRectF(0, 0, 600, 800));
        scroll.setContentSize(QSizeF(600, 800));
        recorder.zoomed = picture;
        scroll.setScrollDelegate(&recorder);
        scroll.setMinimumZoomScale(0.5);
        scroll.setMaximumZoomScale(2);
    }
    void wheel(QPointF at, int angle, Qt::KeyboardModifiers modifiers)
    {
        QWheelEvent event(at, scroll.mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton, modifiers,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(&scroll, &event);
    }

    testsupport::ManualClock clock;
    ScrollView scroll;
    QWidget *picture = nullptr;
    ZoomRecorder recorder;
};

TEST_F(ScrollViewZoom, ZoomScalesTheViewWithinTheLimits)
{
    const struct {
        double asked;
        double got;
    } rows[] = {{0.5, 0.5}, {0.1, 0.5}, {1.5, 1.5}, {9, 2}, {1, 1}};
    for (const auto &row : rows) {
        scroll.setZoomScale(row.asked);
        EXPECT_DOUBLE_EQ(scroll.zoomScale(), row.got) << row.asked;
        EXPECT_EQ(scroll.contentGeometry(picture).size(), QSizeF(600, 800) * row.got);
        EXPECT_EQ(scroll.contentSize(), QSizeF(600, 800) * row.got);
        // The offset stays inside the content.
        EXPECT_GE(scroll.contentOffset().x(), 0);
        EXPECT_LE(scroll.contentOffset().x(), qMax(0.0, 600 * row.got - 300));
    }
    // Without a zooming view nothing zooms.
    recorder.zoomed = nullptr;
    scroll.setZoomScale(2);
    EXPECT_DOUBLE_EQ(scroll.zoomScale(), 1);
}

TEST_F(ScrollViewZoom, ZoomingToARectangleCentresItAndRunsOnTheClock)
{
    platform::Animation::setAnimationsEnabled(true);
    struct AnimationsOff {
        ~AnimationsOff() { platform::Animation::setAnimationsEnabled(false); }
    } restore;
    scroll.setZoomScale(0.5);
    recorder.events.clear();
    // A 150 x 200 piece around (200, 300): zoom 2, that point in the middle.
    scroll.zoomToRect(QRectF(125, 200, 150, 200), true);
    EXPECT_TRUE(scroll.isZooming());
    clock.advance(0.1);
    EXPECT_GT(scroll.zoomScale(), 0.5);
    EXPECT_LT(scroll.zoomScale(), 2);
    clock.advance(1);
    EXPECT_FALSE(scroll.isZooming());
    EXPECT_DOUBLE_EQ(scroll.zoomScale(), 2);
    EXPECT_EQ(scroll.contentOffset(), QPointF(200 * 2 - 150, 300 * 2 - 200));
    EXPECT_EQ(recorder.events, (QStringList{"begin", "zoom", "end 2"}));

    // Near an edge the content stays inside the view; beyond the limit the limit holds.
    scroll.zoomToRect(QRectF(0, 0, 10, 10), false);
    EXPECT_DOUBLE_EQ(scroll.zoomScale(), 2);
    EXPECT_EQ(scroll.contentOffset(), QPointF(0, 0));
    scroll.zoomToRect(QRectF(0, 0, 600, 800), false);
    EXPECT_DOUBLE_EQ(scroll.zoomScale(), 0.5);
}

TEST_F(ScrollViewZoom, CtrlWheelPinchesAroundThePointerAndPlainWheelScrolls)
{
    scroll.setZoomScale(1);
    scroll.setContentOffset(QPointF(100, 100));
    // The content point under the pointer (50, 60) is (150, 160); it stays under it.
    wheel(QPointF(50, 60), 120, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(scroll.zoomScale(), ScrollView::kWheelZoomFactor);
    EXPECT_NEAR(scroll.contentOffset().x() + 50, 150 * ScrollView::kWheelZoomFactor, 1e-9);
    EXPECT_NEAR(scroll.contentOffset().y() + 60, 160 * ScrollView::kWheelZoomFactor, 1e-9);
    EXPECT_EQ(recorder.events.last(), QStringLiteral("end %1").arg(ScrollView::kWheelZoomFactor));
    // Out to the limit.
    for (int i = 0; i < 10; ++i)
        wheel(QPointF(50, 60), -120, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(scroll.zoomScale(), 0.5);
    // Without Ctrl the wheel scrolls.
    scroll.setZoomScale(1);
    const QPointF before = scroll.contentOffset();
    wheel(QPointF(50, 60), -120, Qt::NoModifier);
    EXPECT_DOUBLE_EQ(scroll.zoomScale(), 1);
    EXPECT_GT(scroll.contentOffset().y(), before.y());
}

} // namespace
