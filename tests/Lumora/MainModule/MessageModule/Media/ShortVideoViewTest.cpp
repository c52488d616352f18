// The camera's controls driven by touches on the manual clock: action codes, zoom, focus, the
// confirm mode, the tip and the record button's ring.
#include "TestSupport.h"

#include "KVLocalizedHelper.h"
#include "QNShortVideoView.h"
#include "Theme.h"

#include <platform/CaptureSession.h>
#include <platform/ui/Animation.h>
#include <platform/ui/CaptureVideoPreviewView.h>
#include <platform/ui/Button.h>
#include <platform/ui/ImageView.h>
#include <platform/ui/Label.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QWheelEvent>

#include "QStringPrinter.h"

namespace {
// Each kind of report goes into its own list, so a test can check the order within actions, zooms
// or focus points, but not the order between them.
class ControlsLog final : public QNShortVideoViewDelegate {
public:
    QList<qint64> actions;
    QList<double> zooms;
    QList<QPointF> focus;
    void shortVideoView(QNShortVideoView *, qint64 action) override { actions << action; }
    void zoomLens(QNShortVideoView *, double factor) override { zooms << factor; }
    void focusAtPoint(QNShortVideoView *, QPointF point) override { focus << point; }
};

// Member order matters. The clock exists before the view is made, and as members die in reverse
// order, the view goes before the log it reports to and before the clock.
struct Controls {
    testsupport::ManualClock clock;
    ControlsLog log;
    QNShortVideoView view;
    // The size 375 x 812 is the base of the numbers in the layout checks, for example the record
    // button's bottom at 812 - 50. Draining the events after show lets queued layout work finish
    // before a test reads a geometry.
    Controls()
    {
        view.resize(375, 812);
        view.setDelegate(&log);
        view.show();
        testsupport::drainEvents();
    }
    // The conversion to QRectF comes before center() because QRect works in whole pixels: for a 74
    // wide button QRect puts the centre 36 from the left, QRectF puts it at 37.
    QPointF recordCentre() const { return QRectF(view.controlView()->geometry()).center(); }
    // Presses the record button long enough for the press to begin.
    void hold()
    {
        // The finger stays down when this returns, so a test that needs the end of the press calls
        // release itself. The clock has to move, since the hold is recognised by time and not by
        // the press alone.
        testsupport::press(view.controlView());
        clock.advance(0.6);
    }
};
} // namespace

TEST(QNShortVideoView, LaysTheControlsOutAroundTheRecordButton)
{
    Controls c;
    const QRectF record(c.view.controlView()->geometry());
    EXPECT_EQ(record.size(), QSizeF(74, 74));
    EXPECT_NEAR(record.center().x(), 187.5, 0.5);
    // QRectF::bottom() is top plus height, so the button ends at 762 and no correction is needed.
    // The plain QRect checks further down need one.
    EXPECT_EQ(record.bottom(), 812 - 50);
    EXPECT_EQ(c.view.swapBtn()->geometry(), QRect(375 - 5 - 44, 44, 44, 44));
    const QRect back = c.view.backBtn()->geometry();
    EXPECT_EQ(back.size(), QSize(40, 40));
    // 375 / 2 * 0.5 - 18 is 75.75, which whole-pixel geometry can't hit, hence the tolerance of 1.
    EXPECT_NEAR(QRectF(back).center().x(), 375 / 2.0 * 0.5 - 18, 1);
    EXPECT_NEAR(QRectF(back).center().y(), c.recordCentre().y(), 1);
    // QRect::bottom() is the last row inside the rectangle, one less than the edge, so 1 is added
    // to get the true edge. The tip then ends 25 points above the button, and the gesture area
    // ends exactly where the tip begins.
    EXPECT_EQ(c.view.tipLabel()->geometry().bottom() + 1, c.view.controlView()->geometry().top() - 25);
    EXPECT_EQ(c.view.gestureArea()->geometry().bottom() + 1, c.view.tipLabel()->geometry().top());
    EXPECT_EQ(c.view.tipLabel()->text(), kvLocalized(QStringLiteral("轻触拍照，按住摄像")));
    EXPECT_TRUE(c.view.revokeBtn()->isHidden());
    EXPECT_TRUE(c.view.confirmBtn()->isHidden());
    // The record button: a disc 20 points smaller inside.
    EXPECT_EQ(c.view.controlView()->topView()->geometry(), QRect(10, 10, 54, 54));
}

// Each row sets the mode and the gesture and lists the codes expected in order: a tap gives 2, and
// a recording hold gives 3 and then 4. With photos only, a tap still gives 2 but a hold reports
// nothing at all.
TEST(QNShortVideoView, TapsAndHoldsOnTheRecordButtonBecomeActions)
{
    struct Case {
        const char *name;
        bool onlyPhoto;
        bool holdIt;
        QList<qint64> actions;
    };
    const Case cases[] = {
        {"quick tap", false, false, {2}},
        {"hold and release", false, true, {3, 4}},
        {"photo only: tap", true, false, {2}},
        {"photo only: hold", true, true, {}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        // Every row gets fresh controls, because the buttons hidden by one gesture stay hidden and
        // would spoil the next row.
        Controls c;
        c.view.setOnlyTakePhoto(k.onlyPhoto);
        if (k.onlyPhoto) {
            EXPECT_EQ(c.view.tipLabel()->text(), kvLocalized(QStringLiteral("轻触拍照")));
        }
        if (!k.holdIt) {
            testsupport::tap(c.view.controlView());
            // Whatever the tap leaves waiting on the clock gets a second to run before the actions
            // are read, so a late extra report would be caught too.
            c.clock.advance(1);
        } else {
            c.hold();
            // The press swells the button and shrinks its disc, photo-only or not.
            EXPECT_DOUBLE_EQ(c.view.controlView()->scale(), 1.62);
            EXPECT_DOUBLE_EQ(c.view.controlView()->topView()->scale(), 0.48);
            // Letting go must bring both scales back to exactly 1, even in the photo-only row
            // where the hold reported no action.
            testsupport::release(c.view.controlView());
            EXPECT_DOUBLE_EQ(c.view.controlView()->scale(), 1.0);
            EXPECT_DOUBLE_EQ(c.view.controlView()->topView()->scale(), 1.0);
        }
        EXPECT_EQ(c.log.actions, k.actions);
        // A tap or a press hides the close button; the end of a recording press hides the swap
        // and record buttons until the screen switches modes.
        EXPECT_EQ(c.view.backBtn()->isHidden(), !k.actions.isEmpty());
        // Code 4 marks the row that really recorded. The photo-only hold has an empty list, so for
        // it the close, swap and record buttons must all still be showing.
        const bool recorded = k.actions.contains(4);
        EXPECT_EQ(c.view.swapBtn()->isHidden(), recorded);
        EXPECT_EQ(c.view.controlView()->isHidden(), recorded);
    }
}

// The expected zoom for a finger at height y above the button is 1 + 4 * (top - y) / top. At top /
// 2 this gives 1 + 4 * 0.5 = 3, and at y = 0 it gives 5.
TEST(QNShortVideoView, DraggingTheHeldFingerUpZooms)
{
    Controls c;
    c.hold();
    // Heights are measured in the view's coordinates from the button's top edge, while moveTouch
    // takes a point in the button's own coordinates. That is why each move below goes through
    // mapFrom.
    const double top = c.view.controlView()->geometry().top();
    const double x = c.recordCentre().x();
    // Below the button's top edge: nothing.
    testsupport::moveTouch(c.view.controlView(), c.view.controlView()->mapFrom(&c.view, QPointF(x, top + 10).toPoint()));
    EXPECT_TRUE(c.log.zooms.isEmpty());
    // Half way up: +2; to the top: +4.
    testsupport::moveTouch(c.view.controlView(), c.view.controlView()->mapFrom(&c.view, QPointF(x, top / 2).toPoint()));
    testsupport::moveTouch(c.view.controlView(), c.view.controlView()->mapFrom(&c.view, QPointF(x, 0).toPoint()));
    ASSERT_EQ(c.log.zooms.size(), 2);
    // The small tolerance covers toPoint(), which rounds the finger's place to a whole pixel
    // before the zoom is worked out.
    EXPECT_NEAR(c.log.zooms[0], 3.0, 0.02);
    EXPECT_NEAR(c.log.zooms[1], 5.0, 0.02);
    // The same place again reports nothing.
    testsupport::moveTouch(c.view.controlView(), c.view.controlView()->mapFrom(&c.view, QPointF(x, 0).toPoint()));
    EXPECT_EQ(c.log.zooms.size(), 2);
    // Lifting the finger resets all three scales to 1, so a zoom made by dragging isn't carried
    // into the next gesture. A pinch behaves differently and keeps its result.
    testsupport::release(c.view.controlView(), c.view.controlView()->mapFrom(&c.view, QPointF(x, 0).toPoint()));
    EXPECT_EQ(c.view.effectiveScale(), 1.0);
    EXPECT_EQ(c.view.preScaleNum(), 1.0);
    EXPECT_EQ(c.view.beginGestureScale(), 1.0);
}

// The reported zoom is the scale at the start of the pinch times the gesture's scale, held between
// 1 and 8. The first pinch gives 1 * 3 = 3, then 20 cut to 8; the second gives 8 * 0.5 = 4, then
// 0.08 raised to 1.
TEST(QNShortVideoView, PinchingZoomsBetweenOneAndEight)
{
    using State = platform::GestureRecognizer::State;
    Controls c;
    // The handler is called directly with states and scales. Each scale counts from the start of
    // the gesture, not from the previous change, so 20.0 is not multiplied onto the 3.0 before it.
    c.view.pinchHandle(State::Began, 1.0);
    c.view.pinchHandle(State::Changed, 3.0);
    c.view.pinchHandle(State::Changed, 20.0);
    c.view.pinchHandle(State::Changed, 30.0); // already at the limit: nothing
    c.view.pinchHandle(State::Ended, 30.0);
    // The next pinch starts from 8.
    c.view.pinchHandle(State::Began, 1.0);
    // The start scale is taken over at Began from where the last pinch ended, which is the limited
    // 8 and not the raw 30.
    EXPECT_EQ(c.view.beginGestureScale(), 8.0);
    c.view.pinchHandle(State::Changed, 0.5);
    c.view.pinchHandle(State::Changed, 0.01);
    c.view.pinchHandle(State::Ended, 0.01);
    EXPECT_EQ(c.log.zooms, (QList<double>{3.0, 8.0, 4.0, 1.0}));
    // The desktop's pinch: a control-wheel notch on the picture zooms by a quarter.
    c.log.zooms.clear();
    QWidget *area = c.view.gestureArea();
    // An angle delta of 120 is one notch of a common wheel. The last pinch ended at 1, so one
    // notch up gives 1 * 1.25 = 1.25.
    QWheelEvent wheel(QPointF(100, 100), area->mapToGlobal(QPointF(100, 100)), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(area, &wheel);
    EXPECT_EQ(c.log.zooms, QList<double>{1.25});
}

TEST(QNShortVideoView, TapsFocusAndTheSquareShowsOnceAtATime)
{
    Controls c;
    // Both taps reach the delegate though they follow each other closely. The points arrive in the
    // gesture area's coordinates, unchanged.
    testsupport::tap(c.view.gestureArea(), QPointF(100, 200));
    testsupport::tap(c.view.gestureArea(), QPointF(150, 250));
    ASSERT_EQ(c.log.focus.size(), 2);
    EXPECT_EQ(c.log.focus[0], QPointF(100, 200));
    c.view.showFocusImageAtPoint({100, 200});
    // The square is asked for after the first show call, and the same pointer is used to the end
    // of the test, through its hiding and its second showing.
    auto *square = c.view.focusImageViewIfMade();
    ASSERT_NE(square, nullptr);
    auto centreOf = [](QWidget *w) { return QRectF(w->geometry()).center(); };
    EXPECT_NEAR(centreOf(square).x(), 100, 0.5);
    EXPECT_NEAR(centreOf(square).y(), 200, 0.5);
    EXPECT_EQ(square->alpha(), 1.0);
    EXPECT_TRUE(c.view.isShowFocus());
    c.view.showFocusImageAtPoint({150, 250}); // while showing: ignored
    EXPECT_NEAR(centreOf(square).x(), 100, 0.5);
    // 0.49 s and then 0.02 s step over the half-second mark from either side: the square is still
    // solid at 0.49 and gone at 0.51.
    c.clock.advance(0.49);
    EXPECT_EQ(square->alpha(), 1.0);
    c.clock.advance(0.02); // 0.5 s after the shrink
    EXPECT_EQ(square->alpha(), 0.0);
    EXPECT_FALSE(c.view.isShowFocus());
    // With isShowFocus() false again the same call that was ignored before now moves the square to
    // the new point.
    c.view.showFocusImageAtPoint({150, 250});
    EXPECT_NEAR(centreOf(square).x(), 150, 0.5);
    EXPECT_NEAR(centreOf(square).y(), 250, 0.5);
}

// The taps are collected over the whole test and compared once: close 0, swap 1, photo 2, revoke 5
// and confirm 6. Any stray or doubled report in between would break the list.
TEST(QNShortVideoView, ButtonsConfirmModeAndTip)
{
    Controls c;
    testsupport::tap(c.view.backBtn());
    testsupport::tap(c.view.swapBtn());
    testsupport::tap(c.view.controlView()); // a photo: the close button goes
    c.clock.advance(1);
    c.view.showConfirmView(true);
    EXPECT_TRUE(c.view.backBtn()->isHidden()); // and stays gone in confirm mode
    EXPECT_TRUE(c.view.tipLabel()->isHidden());
    EXPECT_TRUE(c.view.swapBtn()->isHidden());
    EXPECT_TRUE(c.view.controlView()->isHidden());
    // In confirm mode the two buttons stand 40 points in from the left and right edges, level with
    // the record button's centre although that button is hidden by then.
    EXPECT_EQ(c.view.revokeBtn()->geometry().left(), 40);
    EXPECT_EQ(c.view.confirmBtn()->geometry().right() + 1, 375 - 40);
    EXPECT_NEAR(QRectF(c.view.revokeBtn()->geometry()).center().y(), c.recordCentre().y(), 1);
    testsupport::tap(c.view.revokeBtn());
    testsupport::tap(c.view.confirmBtn());
    EXPECT_EQ(c.log.actions, (QList<qint64>{0, 1, 2, 5, 6}));
    // Leaving confirm mode brings back the close button too, which the photo had hidden before the
    // mode was entered.
    c.view.showConfirmView(false);
    EXPECT_TRUE(c.view.revokeBtn()->isHidden());
    EXPECT_FALSE(c.view.swapBtn()->isHidden());
    EXPECT_FALSE(c.view.backBtn()->isHidden());
    EXPECT_FALSE(c.view.controlView()->isHidden());
    // The revoke button goes back behind the record button's centre, which is where its next
    // spread to the side starts.
    EXPECT_NEAR(QRectF(c.view.revokeBtn()->geometry()).center().x(), c.recordCentre().x(), 1);
    // The tip shows, stays 1.8 s (0.5 + 0.3 + 1.0) and fades over a second, on the clock.
    platform::Animation::setAnimationsEnabled(true);
    c.view.tipLabelAnimation();
    EXPECT_FALSE(c.view.tipLabel()->isHidden());
    c.clock.advance(1.79);
    EXPECT_EQ(c.view.tipAlpha(), 1.0);
    // 1.79 + 0.51 = 2.30 s, half a second into the one-second fade. The wide bounds of 0.2 and 0.8
    // accept any usual easing curve there.
    c.clock.advance(0.51);
    EXPECT_GT(c.view.tipAlpha(), 0.2);
    EXPECT_LT(c.view.tipAlpha(), 0.8);
    // 2.82 s in total, just past the end of the fade at 2.8 s.
    c.clock.advance(0.52);
    EXPECT_EQ(c.view.tipAlpha(), 0.0);
}

TEST(QNShortVideoView, CameraIconTurnsWithTheDevice)
{
    Controls c;
    // The values 1 and 7 both expect no turn, 7 standing for a value outside 1 to 4. Each comes
    // after a turned one (4 and 3), so a call that did nothing would leave the old angle and fail.
    for (auto [orientation, radians] : {std::pair{2, M_PI}, std::pair{3, M_PI / 2}, std::pair{4, -M_PI / 2},
                                        std::pair{1, 0.0}, std::pair{3, M_PI / 2}, std::pair{7, 0.0}}) {
        c.view.cameraImageRotateToOrientation(orientation);
        // The turn is given 0.2 s on the clock before the angle is read.
        c.clock.advance(0.2);
        EXPECT_DOUBLE_EQ(c.view.cameraRotation(), radians) << orientation;
    }
}

TEST(QNSwitchProgressView, TheRingFillsClockwiseFromTheTop)
{
    testsupport::ManualClock clock;
    QNSwitchProgressView button;
    button.resize(74, 74);
    button.setCurrentProgress(0.25);
    EXPECT_EQ(button.strokeEnd(), 0.25);
    const QImage shot = testsupport::screenshot(&button, QStringLiteral("record-ring"));
    // The screenshot can have more pixels than the button has points, so every sampled point is
    // scaled by this factor first.
    const double sx = shot.width() / 74.0;
    const QColor ring = buttonNormalBackgroundColor();
    // A match allows 30 steps in each colour channel, which leaves room for smoothed edges.
    auto near = [&](QPointF p) {
        const QColor got = shot.pixelColor(int(p.x() * sx), int(p.y() * sx));
        return std::abs(got.red() - ring.red()) < 30 && std::abs(got.green() - ring.green()) < 30
               && std::abs(got.blue() - ring.blue()) < 30;
    };
    // This is the radius of the middle line of the ring: (74 - 3.5) / 2 = 35.25, so the samples
    // fall in the stroke and not on its edge.
    const double r = (74 - 3.5) / 2;
    // A quarter: from twelve o'clock to three.
    EXPECT_TRUE(near({37 + r * std::sin(M_PI / 8), 37 - r * std::cos(M_PI / 8)}));
    // The three samples lie at 22.5 degrees clockwise, 135 degrees clockwise and 22.5 degrees
    // anticlockwise from the top. A quarter fills 0 to 90, so only the first is coloured, and the
    // last would catch a ring drawn the wrong way round.
    EXPECT_FALSE(near({37 + r * std::sin(3 * M_PI / 4), 37 - r * std::cos(3 * M_PI / 4)}));
    EXPECT_FALSE(near({37 - r * std::sin(M_PI / 8), 37 - r * std::cos(M_PI / 8)}));
    // Progress beyond 1 is kept as given, while the drawn end of the ring is held at a full
    // circle.
    button.setCurrentProgress(1.5);
    EXPECT_EQ(button.progress(), 1.5);
    EXPECT_EQ(button.strokeEnd(), 1.0);
}

TEST(QNShortVideoView, OverTheLivePatternWithFocusSquareAndRecordingRing)
{
    // The controls over the camera's live picture, as the camera screen lays them: the focus
    // square where the user tapped, then the ring a third full while a press records.
    testsupport::ManualClock clock;
    auto session = std::make_shared<platform::CaptureSession>();
    session->addInput(platform::CaptureDeviceInput::deviceInputWithDevice(
        platform::CaptureDevice::defaultDeviceWithMediaType(platform::CaptureMediaType::Video)));
    session->startRunning();
    platform::View screen;
    screen.resize(375, 812);
    auto *preview = new platform::CaptureVideoPreviewView(session, &screen);
    preview->setGeometry(screen.rect());
    // The controls are made after the preview on the same parent, so Qt stacks them above the live
    // picture.
    auto *controls = new QNShortVideoView(&screen);
    controls->setGeometry(screen.rect());
    screen.show();
    clock.advanceMs(34);
    // The wait for a first shown frame comes before the screenshots, since until then there is no
    // picture to sample behind the controls.
    ASSERT_TRUE(testsupport::waitUntil([&] { return preview->framesShown() > 0; }));
    controls->showFocusImageAtPoint({190, 330});
    const QImage live = testsupport::screenshot(&screen, QStringLiteral("camera-live-focus"));
    // The pattern fills the screen: no black band at the top or the bottom.
    const double s = live.width() / 375.0;
    // Black would add up to 0 over the three channels. A sum above 150 at both heights shows that
    // the picture reaches there.
    for (int y : {20, 600}) {
        const QColor edge = live.pixelColor(live.width() / 2, int(y * s));
        EXPECT_GT(edge.red() + edge.green() + edge.blue(), 150) << y;
    }
    // The square's left edge, yellow over the green bar.
    const QColor focus = live.pixelColor(int((190 - 32) * s), int(330 * s));
    EXPECT_GT(focus.red(), 150);
    EXPECT_GT(focus.green(), 180);
    EXPECT_LT(focus.blue(), 120);
    controls->setCurrentProgress(1.0 / 3);
    const QImage recording = testsupport::screenshot(&screen, QStringLiteral("camera-recording-ring"));
    const QRectF button(controls->controlView()->geometry());
    // A third of the ring, from the top clockwise: drawn at a sixth of a turn, not at two thirds.
    const double r = (74 - QNSwitchProgressView::kRingWidth) / 2;
    const auto ringAt = [&](double turn) {
        return recording.pixelColor(int((button.center().x() + r * std::sin(2 * M_PI * turn)) * s),
                                    int((button.center().y() - r * std::cos(2 * M_PI * turn)) * s));
    };
    // Two thirds of a turn is beyond the filled third, so the colour there has to differ from the
    // ring's by more than 60 over green and red together.
    EXPECT_GT(std::abs(ringAt(2.0 / 3).green() - buttonNormalBackgroundColor().green())
                  + std::abs(ringAt(2.0 / 3).red() - buttonNormalBackgroundColor().red()),
              60);
    // A sixth of a turn is the middle of the filled third, as far as possible from both ends of
    // the stroke.
    const QColor ring = ringAt(1.0 / 6);
    EXPECT_LT(std::abs(ring.green() - buttonNormalBackgroundColor().green()), 40);
    EXPECT_LT(std::abs(ring.red() - buttonNormalBackgroundColor().red()), 40);
    session->stopRunning();
}
