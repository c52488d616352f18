/*
 * Drives the capture classes without real hardware by running a pattern camera on a manual clock
 * and checking the samples, stills and previews that come out. In the session tests, advancing the
 * clock makes the camera draw a frame, the session passes it to its outputs, and a delegate stores
 * it under a mutex for the test thread to read. Frames arrive on other threads, so a test waits
 * for each result after moving the clock and before it asserts. The display link and motion tests
 * use the same clock without a camera. The last tests feed hand-built video frames and a made-up
 * camera listing to the Qt-backed device.
 */
#include "QStringPrinter.h"
#include "TestSupport.h"

#include <platform/CaptureSession.h>
#include <platform/DisplayLink.h>
#include <platform/MediaAuthorization.h>
#include <platform/MotionManager.h>
#include <platform/TestPatternCamera.h>
#include <platform/ui/CaptureVideoPreviewView.h>

#include <platform/media/QtCameraDevice.h>

#include <QScopeGuard>
#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <QVideoSink>

#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <mutex>

using namespace platform;

namespace {
// Samples a data output hands to its delegate, with the queue each came on.
class RecordingDelegate final : public CaptureSampleBufferDelegate {
public:
    void captureOutputDidOutputSampleBuffer(CaptureOutput *, const SampleBufferRef &sample,
                                            const std::shared_ptr<CaptureConnection> &) override
    {
        // Samples arrive on the delegate's queue while the test thread reads the lists, so both
        // sides take this mutex. The two appends share one lock, which keeps samples[i] and
        // queues[i] about the same frame.
        std::lock_guard lock(mutex);
        samples.append(sample);
        // Work that runs on no dispatch queue is recorded as an empty label, so a delivery on a
        // bare thread fails the label check instead of dereferencing null.
        queues.append(DispatchQueue::current() ? DispatchQueue::current()->label() : QString());
    }
    // Takes the mutex itself, and the mutex is not recursive: a test that already holds it must
    // read samples.size() directly.
    qsizetype count() const
    {
        std::lock_guard lock(mutex);
        return samples.size();
    }
    mutable std::mutex mutex;
    QList<SampleBufferRef> samples;
    QStringList queues;
};

// Looks the camera up afresh on each call, so it follows the options set at that moment. It
// returns null when no camera stands at the position, as for the front one when the options leave
// it out.
std::shared_ptr<CaptureDevice> patternAt(CaptureDevice::Position position)
{
    for (const auto &camera : TestPatternCamera::cameras())
        if (camera->position() == position)
            return camera;
    return nullptr;
}

// A session with the back pattern camera running into a video data output on a queue.
struct RunningPattern {
    // Declared first so that the manual clock is in force before the session is built and goes
    // away only after the session, output and queue are destroyed.
    testsupport::ManualClock clock;
    std::shared_ptr<CaptureSession> session = std::make_shared<CaptureSession>();
    std::shared_ptr<CaptureVideoDataOutput> output = std::make_shared<CaptureVideoDataOutput>();
    SerialQueue queue{QStringLiteral("video samples")};
    RecordingDelegate delegate;

    explicit RunningPattern(CaptureDevice::Position position = CaptureDevice::Position::Back)
    {
        session->addInput(CaptureDeviceInput::deviceInputWithDevice(patternAt(position)));
        // Late frames must be kept here: frames() waits for a delivery after every step, and a
        // frame discarded because the queue was behind would leave it waiting in vain.
        output->setAlwaysDiscardsLateVideoFrames(false);
        output->setSampleBufferDelegate(&delegate, &queue);
        session->addOutput(output);
        session->startRunning();
    }
    ~RunningPattern()
    {
        // The order matters: first no new frames, then no delegate. The output holds plain
        // pointers to delegate and queue, and those two members are destroyed before the output
        // is, so they must be detached here.
        session->stopRunning();
        output->setSampleBufferDelegate(nullptr, nullptr);
    }
    // Advances the clock by whole frames, each delivered before the next as in real time (a
    // camera that has no time for a frame drops it).
    void frames(int count)
    {
        // A step of 34 ms is just over the 33 ms between ticks, so each of the first steps crosses
        // one tick: step 1 ends at 34 past the tick at 33, step 5 at 170 past the one at 165. The
        // surplus adds up by 1 ms a step, so after some 30 steps a single advance could cross two
        // ticks.
        for (int i = 0; i < count; ++i) {
            const qsizetype before = delegate.count();
            clock.advanceMs(34);
            // A failed ASSERT leaves only this helper, not the test that called it, so the caller
            // still runs its own checks afterwards.
            ASSERT_TRUE(testsupport::waitUntil([&] { return delegate.count() > before; }));
        }
    }
};
} // namespace

TEST(TestPatternCamera, SwitchesShapeTheCameraListOpeningAndLocking)
{
    struct Case {
        const char *name;
        TestPatternCamera::Options options;
        QList<CaptureDevice::Position> positions;
        // False both when the front camera refuses to open and when there is none at all.
        bool frontOpens;
        bool locks;
    };
    TestPatternCamera::Options noFront;
    noFront.hasFrontCamera = false;
    TestPatternCamera::Options brokenFront;
    brokenFront.cannotOpen = {CaptureDevice::Position::Front};
    TestPatternCamera::Options busy;
    busy.lockFails = true;
    const Case cases[] = {
        {"both", {}, {CaptureDevice::Position::Back, CaptureDevice::Position::Front}, true, true},
        {"no front", noFront, {CaptureDevice::Position::Back}, false, true},
        {"front cannot open", brokenFront, {CaptureDevice::Position::Back, CaptureDevice::Position::Front}, false, true},
        {"lock fails", busy, {CaptureDevice::Position::Back, CaptureDevice::Position::Front}, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestPatternCamera::setOptions(c.options);
        QList<CaptureDevice::Position> positions;
        for (const auto &camera : CaptureDevice::devicesWithMediaType(CaptureMediaType::Video))
            positions.append(camera->position());
        EXPECT_EQ(positions, c.positions);
        // The back camera is listed in every case, so it stays the default whatever happens to the
        // front one or to the lock.
        EXPECT_EQ(CaptureDevice::defaultDeviceWithMediaType(CaptureMediaType::Video)->position(), CaptureDevice::Position::Back);
        QString error;
        const auto front = patternAt(CaptureDevice::Position::Front);
        // With no front camera the left side is false before any input is asked for, so nothing
        // writes to error in that case.
        EXPECT_EQ(front && CaptureDeviceInput::deviceInputWithDevice(front, &error) != nullptr, c.frontOpens);
        const auto back = patternAt(CaptureDevice::Position::Back);
        EXPECT_EQ(back->lockForConfiguration(&error), c.locks);
        // Both calls above share one error string, and a lock that succeeds must leave an earlier
        // message alone. With "no front" nothing failed, so it is empty; with "front cannot open"
        // the input's message is still there after a good lock; with "lock fails" the lock
        // supplies it.
        EXPECT_EQ(error.isEmpty(), c.locks && (c.frontOpens || !front));
        back->unlockForConfiguration();
    }
}

TEST(TestPatternCamera, InputsNeedTheUsersPermission)
{
    for (auto status : {AuthorizationStatus::Denied, AuthorizationStatus::Restricted}) {
        MediaAuthorization::setAuthorizationStatus(MediaType::Video, status);
        QString error;
        EXPECT_EQ(CaptureDeviceInput::deviceInputWithDevice(patternAt(CaptureDevice::Position::Back), &error), nullptr);
        EXPECT_TRUE(error.contains(QStringLiteral("camera")));
    }
    MediaAuthorization::setAuthorizationStatus(MediaType::Video, AuthorizationStatus::Authorized);
    EXPECT_NE(CaptureDeviceInput::deviceInputWithDevice(patternAt(CaptureDevice::Position::Back)), nullptr);
}

TEST(CaptureSession, DeliversPatternFramesOnTheDelegatesQueueOneThirtiethApart)
{
    RunningPattern run;
    // Read after the session has started, yet still its start time, because the manual clock moves
    // only when the test advances it.
    const qint64 startMs = run.clock.nowMs();
    run.frames(5);
    // Held to the end of the test, so no more frames may be asked for below: the delegate and
    // count() both need this mutex. Being declared after run, the lock is released before run's
    // destructor stops the session.
    std::lock_guard lock(run.delegate.mutex);
    ASSERT_EQ(run.delegate.samples.size(), 5);
    // The allowed window widens with each frame: the first must lie between 33 and 34 ms after the
    // start, the fifth between 165 and 170 ms.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(run.delegate.queues[i], QStringLiteral("video samples"));
        EXPECT_EQ(run.delegate.samples[i]->image.size(), QSize(1280, 720));
        // Taken on the clock: at the frame's tick (33 ms apart) or the end of the advance that
        // fired it (34 ms apart), whichever the camera's thread read.
        const qint64 atMs = run.delegate.samples[i]->presentationTimeUs / 1000 - startMs;
        EXPECT_GE(atMs, 33 * (i + 1));
        EXPECT_LE(atMs, 34 * (i + 1));
    }
    // The bars move: two frames are not the same picture.
    EXPECT_NE(run.delegate.samples[0]->image, run.delegate.samples[1]->image);
}

// A busy machine: the camera's thread is held by a frame while the clock runs a second on. The
// next frame carries the time it is taken, as the microphone's sound does, and the ticks that
// waited meanwhile draw nothing (a recording stopped then keeps picture up to its end).
TEST(TestPatternCamera, AFrameTakenLateCarriesTheClocksTimeAndTheTicksThatWaitedAreDropped)
{
    testsupport::ManualClock clock;
    const qint64 startMs = clock.nowMs();
    // The shared pointer from patternAt ends with this statement, so the raw pointer relies on the
    // camera having another owner for the length of the test.
    auto *camera = static_cast<TestPatternCamera *>(patternAt(CaptureDevice::Position::Back).get());
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::mutex mutex;
    QList<qint64> takenMs;
    std::atomic<bool> holding{false};
    // The time is noted in a scope of its own so that the mutex is free again before the handler
    // blocks; otherwise frames() on the test thread would hang with it.
    camera->startStreaming([&, released](const SampleBufferRef &frame) {
        {
            std::lock_guard lock(mutex);
            takenMs.append(frame->presentationTimeUs / 1000 - startMs);
        }
        // exchange returns the old value, so the first frame alone sees false and waits; later
        // frames see true and pass straight through.
        if (!holding.exchange(true))
            released.wait();
    });
    bool releasedYet = false;
    // If an ASSERT leaves the test early, the held handler has to be let go before stopStreaming,
    // which waits for the camera's queue. The flag keeps the promise from being set twice, which
    // would throw.
    const auto stop = qScopeGuard([&] {
        if (!std::exchange(releasedYet, true))
            release.set_value();
        camera->stopStreaming();
    });
    const auto frames = [&] {
        std::lock_guard lock(mutex);
        return takenMs;
    };
    clock.advanceMs(34);
    // The clock may move on only once the first frame is inside the handler, or that frame itself
    // could be stamped with the later time.
    ASSERT_TRUE(testsupport::waitUntil([&] { return holding.load(); }));
    // With ticks 33 ms apart, the first fell at 33 and the next 30 fall at 66 to 1023, all before
    // the clock stops at 34 + 1000 = 1034.
    clock.advanceMs(1000); // 30 ticks wait behind the held frame
    // Set before the promise is fulfilled, so the scope guard knows there is nothing left to
    // release.
    releasedYet = true;
    release.set_value();
    ASSERT_TRUE(testsupport::waitUntil([&] { return frames().size() >= 2; }));
    // Stopping runs what the camera's queue still holds before it returns.
    camera->stopStreaming();
    const QList<qint64> taken = frames();
    ASSERT_EQ(taken.size(), 2) << "ticks that waited drew frames late";
    EXPECT_GE(taken[0], 33);
    EXPECT_LE(taken[0], 34);
    EXPECT_EQ(taken[1], 1034) << "the first tick after the wait takes its frame at the clock's time";
    // Of the 30 ticks that waited, one drew a picture and 29 drew none, which together with the
    // held frame makes two.
    EXPECT_EQ(camera->framesDrawn(), 2);
}

TEST(CaptureSession, OneCameraAtATimeAndNothingDeliveredWhenStopped)
{
    RunningPattern run;
    const auto front = CaptureDeviceInput::deviceInputWithDevice(patternAt(CaptureDevice::Position::Front));
    // Refused because the session already has the back camera; the same input is accepted at the
    // end, once that one is removed.
    EXPECT_FALSE(run.session->canAddInput(front));
    run.frames(2);
    run.session->stopRunning();
    // Stopping the session does not undo its wiring: the output keeps its video connection until
    // the input is removed.
    EXPECT_FALSE(run.output->connectionWithMediaType(CaptureMediaType::Video) == nullptr);
    for (int i = 0; i < 10; ++i)
        run.clock.advanceMs(34);
    // The camera's queue has handled every tick the clock handed it (a sync behind them).
    auto *camera = static_cast<TestPatternCamera *>(patternAt(CaptureDevice::Position::Back).get());
    EXPECT_EQ(camera->framesDrawn(), 2);
    // An empty task run in turn on the delegate's queue: any sample posted before it has been
    // handed over by the time this returns, so the count below cannot miss a late one.
    run.queue.sync([] {});
    EXPECT_EQ(run.delegate.count(), 2);
    // Removing the camera ends the outputs' video connection.
    run.session->removeInput(run.session->inputs().value(0));
    EXPECT_EQ(run.output->connectionWithMediaType(CaptureMediaType::Video), nullptr);
    EXPECT_TRUE(run.session->canAddInput(front));
}

TEST(CaptureSession, StillTakesTheNextFrameTurnedAndMirroredByItsConnection)
{
    struct Case {
        CaptureConnection::VideoOrientation orientation;
        bool mirrored;
        QSize size;
        QPoint redCorner; // where the camera's top-left block ends up
    };
    // The corners follow from turning a 1280 x 720 picture. Portrait is a quarter turn clockwise,
    // (x, y) to (719 - y, x), so (5, 5) lands on (714, 5), and mirroring brings it back to 719 -
    // 714 = 5. LandscapeLeft is a half turn, giving (1274, 714). PortraitUpsideDown turns the
    // other way, (y, 1279 - x), giving (5, 1274).
    const Case cases[] = {
        {CaptureConnection::VideoOrientation::LandscapeRight, false, {1280, 720}, {5, 5}},
        {CaptureConnection::VideoOrientation::Portrait, false, {720, 1280}, {714, 5}},
        {CaptureConnection::VideoOrientation::Portrait, true, {720, 1280}, {5, 5}},
        {CaptureConnection::VideoOrientation::LandscapeLeft, false, {1280, 720}, {1274, 714}},
        {CaptureConnection::VideoOrientation::PortraitUpsideDown, false, {720, 1280}, {5, 1274}},
    };
    RunningPattern run;
    auto still = std::make_shared<CaptureStillImageOutput>();
    run.session->addOutput(still);
    const auto connection = still->connectionWithMediaType(CaptureMediaType::Video);
    ASSERT_NE(connection, nullptr);
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.orientation) * 10 + c.mirrored);
        connection->setVideoOrientation(c.orientation);
        connection->setVideoMirrored(c.mirrored);
        std::mutex mutex;
        QList<SampleBufferRef> stills;
        // The callback writes to variables of this loop pass, so the pass must not end before it
        // has run; the wait below sees to that when all goes well.
        still->captureStillImageAsynchronouslyFromConnection(connection, [&](const SampleBufferRef &s, const QString &error) {
            EXPECT_TRUE(error.isEmpty());
            std::lock_guard lock(mutex);
            stills.append(s);
        });
        // True for certain at this point, since no frame can come until the clock is advanced.
        EXPECT_TRUE(still->isCapturingStillImage());
        // Two frames, so that a capture that failed to end after its first would have a second one
        // to add. The helper waits for the data output's delegate, not for the still, hence the
        // separate wait that follows.
        run.frames(2);
        ASSERT_TRUE(testsupport::waitUntil([&] {
            std::lock_guard lock(mutex);
            return !stills.isEmpty();
        }));
        std::lock_guard lock(mutex);
        ASSERT_EQ(stills.size(), 1); // one frame, not the next ones
        const QImage image = stills[0]->image;
        EXPECT_EQ(image.size(), c.size);
        const QColor corner = image.pixelColor(c.redCorner);
        EXPECT_GT(corner.red(), 200);
        EXPECT_LT(corner.green(), 80);
        // The encoded picture must have the turned size too: the rotation is in the pixels
        // themselves and the reader need not apply it.
        const QByteArray jpeg = CaptureStillImageOutput::jpegStillImageDataRepresentation(stills[0]);
        EXPECT_EQ(QImage::fromData(jpeg, "JPEG").size(), c.size);
    }
    // A connection that is not the output's fails at once, without waiting for a frame.
    std::mutex mutex;
    QString failure;
    // No frame is requested after this call, so the clock stands still and the error can only come
    // from the check of the connection.
    still->captureStillImageAsynchronouslyFromConnection(std::make_shared<CaptureConnection>(CaptureMediaType::Video),
                                                         [&](const SampleBufferRef &s, const QString &error) {
                                                             EXPECT_EQ(s, nullptr);
                                                             std::lock_guard lock(mutex);
                                                             failure = error;
                                                         });
    ASSERT_TRUE(testsupport::waitUntil([&] {
        std::lock_guard lock(mutex);
        return !failure.isEmpty();
    }));
}

TEST(CaptureDevice, ZoomRampsOnlyUnderTheLockAndWithinTheFormat)
{
    RunningPattern run;
    const auto camera = patternAt(CaptureDevice::Position::Back);
    EXPECT_EQ(camera->maxVideoZoomFactor(), 16);
    camera->rampToVideoZoomFactor(4, 30); // not locked: refused
    // Gives a ramp that was wrongly accepted a frame in which to show itself.
    run.frames(1);
    EXPECT_EQ(camera->videoZoomFactor(), 1);
    ASSERT_TRUE(camera->lockForConfiguration());
    // 17 is above the maximum of 16 checked earlier, so this ramp is refused and the next one
    // starts from factor 1.
    camera->rampToVideoZoomFactor(17, 30); // beyond the format
    camera->rampToVideoZoomFactor(4, 30);
    camera->unlockForConfiguration();
    // Rate 30 doubles the factor each 1/30 s frame.
    run.frames(1);
    EXPECT_DOUBLE_EQ(camera->videoZoomFactor(), 2);
    // The factor goes from 2 to 4 in the first of these frames; the second would make it 8 if the
    // ramp did not stop at its target.
    run.frames(2);
    EXPECT_DOUBLE_EQ(camera->videoZoomFactor(), 4);
    std::lock_guard lock(run.delegate.mutex);
    EXPECT_NE(run.delegate.samples.last()->image, run.delegate.samples.first()->image);
}

TEST(CaptureDevice, FocusPointAndModeNeedTheLock)
{
    const auto camera = patternAt(CaptureDevice::Position::Back);
    ASSERT_TRUE(camera->isFocusPointOfInterestSupported());
    // Without the lock the new point is dropped silently and the centre, (0.5, 0.5), stays.
    camera->setFocusPointOfInterest({0.2, 0.3});
    EXPECT_EQ(camera->focusPointOfInterest(), QPointF(0.5, 0.5));
    ASSERT_TRUE(camera->lockForConfiguration());
    camera->setFocusPointOfInterest({0.2, 0.3});
    camera->setFocusMode(CaptureDevice::FocusMode::ContinuousAutoFocus);
    camera->unlockForConfiguration();
    EXPECT_EQ(camera->focusPointOfInterest(), QPointF(0.2, 0.3));
    EXPECT_EQ(camera->focusMode(), CaptureDevice::FocusMode::ContinuousAutoFocus);
}

TEST(CaptureVideoPreviewView, FillsTheViewAndMapsViewPointsToPointsOfInterest)
{
    struct Case {
        CaptureDevice::Position position;
        QPointF viewPoint;
        QPointF pointOfInterest;
    };
    // A 375 x 812 view filled by a 720 x 1280 upright picture: scaled by 812/1280, 456.75 wide,
    // 40.875 cut off each side.
    const Case cases[] = {
        {CaptureDevice::Position::Back, {187.5, 406}, {0.5, 0.5}},
        {CaptureDevice::Position::Back, {187.5, 0}, {0, 0.5}},              // top of the view: the camera's left
        {CaptureDevice::Position::Back, {-40.875, 812}, {1, 1}},            // the picture's bottom left corner
        {CaptureDevice::Position::Back, {415.875, 0}, {0, 0}},              // top right: the camera's top left
        {CaptureDevice::Position::Front, {415.875, 0}, {0, 1}},             // mirrored
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.viewPoint.x() * 1000 + c.viewPoint.y());
        // A fresh session for each case, because the camera's position is chosen when it is built.
        // The preview is declared after it and so is destroyed while the session still exists.
        RunningPattern run(c.position);
        CaptureVideoPreviewView preview(run.session);
        preview.resize(375, 812);
        run.frames(1);
        ASSERT_TRUE(testsupport::waitUntil([&] { return preview.framesShown() > 0; }));
        EXPECT_EQ(preview.currentFrame().size(), QSize(720, 1280));
        // With u = (x + 40.875) / 456.75 across the picture and v = y / 812 down it, the back
        // camera's point is (v, 1 - u) and the mirrored front camera's is (v, u). For (415.875,
        // 0), u is 1 and v is 0, giving (0, 0) at the back and (0, 1) at the front. Points outside
        // the view, such as x = -40.875, are mapped as well and not clamped.
        const QPointF poi = preview.captureDevicePointOfInterestForPoint(c.viewPoint);
        EXPECT_NEAR(poi.x(), c.pointOfInterest.x(), 1e-6);
        EXPECT_NEAR(poi.y(), c.pointOfInterest.y(), 1e-6);
        const QPointF back = preview.pointForCaptureDevicePointOfInterest(poi);
        EXPECT_NEAR(back.x(), c.viewPoint.x(), 1e-6);
        EXPECT_NEAR(back.y(), c.viewPoint.y(), 1e-6);
        // What is drawn is the picture scaled to cover the view: of the camera's red top-left
        // block only a sliver shows, at the view's top right (top left when mirrored).
        const QImage shot = testsupport::screenshot(&preview, QStringLiteral("capture-preview"));
        const double x = c.position == CaptureDevice::Position::Front ? 2 : 372;
        // Positions are taken as fractions of the 375 x 812 view, so the check holds when the
        // screenshot has more pixels than the view has points.
        const QColor sliver = shot.pixelColor(int(x / 375 * shot.width()), int(40.0 / 812 * shot.height()));
        EXPECT_GT(sliver.red(), 200);
        EXPECT_LT(sliver.green(), 80);
        // A point 35 units in from the right edge must no longer be red, which limits how wide the
        // sliver may be.
        const QColor inside = shot.pixelColor(int(340.0 / 375 * shot.width()), int(40.0 / 812 * shot.height()));
        EXPECT_FALSE(inside.red() > 200 && inside.green() < 80 && inside.blue() < 80);
    }
}

TEST(DisplayLink, FiresAtTheRefreshRateOnTheClockUntilPausedOrInvalidated)
{
    struct Case {
        double hz;
        int preferred;
        int perSecond;
    };
    // A preferred rate of 0 means the display's own rate. A lower one is honoured, 30 on a 60 Hz
    // display giving 30 calls, while 90 on the same display is held to 60.
    for (const Case &c : {Case{60, 0, 60}, Case{120, 0, 120}, Case{60, 30, 30}, Case{60, 90, 60}}) {
        SCOPED_TRACE(c.hz * 1000 + c.preferred);
        testsupport::ManualClock clock;
        DisplayLink::setRefreshRate(c.hz);
        int calls = 0;
        DisplayLink link([&](DisplayLink *) { ++calls; });
        link.setPreferredFramesPerSecond(c.preferred);
        clock.advanceMs(1000);
        EXPECT_EQ(calls, c.perSecond);
        link.setPaused(true);
        clock.advanceMs(1000);
        EXPECT_EQ(calls, c.perSecond);
        link.fire(); // a manual tick, paused or not
        EXPECT_EQ(calls, c.perSecond + 1);
        EXPECT_DOUBLE_EQ(link.timestamp(), clock.nowMs() / 1000.0);
        // Resumed before it is invalidated, so that the silence in the next second is due to the
        // invalidation and not to the pause.
        link.setPaused(false);
        link.invalidate();
        clock.advanceMs(1000);
        EXPECT_EQ(calls, c.perSecond + 1);
    }
}

TEST(MotionManager, HandsTheDevicesAccelerationToTheQueueEachInterval)
{
    testsupport::ManualClock clock;
    MotionManager manager;
    manager.setAccelerometerUpdateInterval(1.0);
    QList<Device::Acceleration> samples;
    // Delivery is to the main queue, where the test itself runs, so the list needs no mutex and is
    // complete as soon as an advance returns.
    manager.startAccelerometerUpdatesToQueue(&mainQueue(), [&](const Device::Acceleration &a) { samples.append(a); });
    clock.advanceMs(999);
    EXPECT_TRUE(samples.isEmpty());
    clock.advanceMs(1);
    ASSERT_EQ(samples.size(), 1);
    EXPECT_EQ(samples[0].y, -1); // held upright
    // The sample is read when the interval ends, so a value set between two updates shows up in
    // the next one.
    Device::current().setAccelerometerSample({0.9, 0.1, 0});
    clock.advanceMs(1000);
    ASSERT_EQ(samples.size(), 2);
    EXPECT_EQ(samples[1].x, 0.9);
    manager.stopAccelerometerUpdates();
    clock.advanceMs(3000);
    EXPECT_EQ(samples.size(), 2);
    Device::current().setHasAccelerometer(false);
    manager.startAccelerometerUpdatesToQueue(&mainQueue(), [&](const Device::Acceleration &a) { samples.append(a); });
    // Without an accelerometer the start request is ignored and the manager stays inactive.
    EXPECT_FALSE(manager.isAccelerometerActive());
}

TEST(QtCameraDevice, FramesOfCameraFormatsReachTheHandlerAsRgb)
{
    struct Case {
        QVideoFrameFormat::PixelFormat format;
        const char *name;
    };
    // A frame of one colour: orange in RGB, and as limited-range BT.601 YUV (Y 146, U 53, V 193).
    const QColor orange(255, 128, 0);
    for (const Case &c : {Case{QVideoFrameFormat::Format_NV12, "NV12"}, Case{QVideoFrameFormat::Format_YUYV, "YUYV"},
                          Case{QVideoFrameFormat::Format_BGRX8888, "BGRX8888"}}) {
        SCOPED_TRACE(c.name);
        // Built on a null QCameraDevice, so no hardware takes part: the test plays the camera by
        // putting frames into the device's video sink.
        QtCameraDevice camera{QCameraDevice()};
        std::mutex mutex;
        QList<SampleBufferRef> samples;
        camera.startStreaming([&](const SampleBufferRef &s) {
            std::lock_guard lock(mutex);
            samples.append(s);
        });
        QVideoFrameFormat format(QSize(64, 48), c.format);
        // The same YUV bytes give different colours under another range or matrix, so the frame
        // must state both for the conversion to arrive at orange.
        format.setColorRange(QVideoFrameFormat::ColorRange_Video);
        format.setColorSpace(QVideoFrameFormat::ColorSpace_BT601);
        QVideoFrame frame(format);
        ASSERT_TRUE(frame.map(QVideoFrame::WriteOnly));
        if (c.format == QVideoFrameFormat::Format_NV12) {
            // NV12 has a full-size plane of Y followed by a half-height plane of interleaved U and
            // V. Each pair covers 2 x 2 pixels, so 64 x 48 pixels need 24 rows of 32 pairs. Rows
            // are found through bytesPerLine because they may be padded.
            for (int y = 0; y < 48; ++y)
                memset(frame.bits(0) + y * frame.bytesPerLine(0), 146, 64);
            for (int y = 0; y < 24; ++y)
                for (int x = 0; x < 32; ++x) {
                    frame.bits(1)[y * frame.bytesPerLine(1) + 2 * x] = 53;
                    frame.bits(1)[y * frame.bytesPerLine(1) + 2 * x + 1] = 193;
                }
        } else if (c.format == QVideoFrameFormat::Format_YUYV) {
            for (int y = 0; y < 48; ++y)
                for (int x = 0; x < 32; ++x) {
                    uchar *p = frame.bits(0) + y * frame.bytesPerLine(0) + 4 * x;
                    // Four bytes, Y U Y V, describe two neighbouring pixels that share their
                    // colour, so 32 groups fill a row of 64.
                    p[0] = 146, p[1] = 53, p[2] = 146, p[3] = 193;
                }
        } else {
            for (int y = 0; y < 48; ++y)
                for (int x = 0; x < 64; ++x) {
                    uchar *p = frame.bits(0) + y * frame.bytesPerLine(0) + 4 * x;
                    // Bytes in memory order: blue 0, green 128, red 255, then the unused fourth
                    // byte.
                    p[0] = 0, p[1] = 128, p[2] = 255, p[3] = 255;
                }
        }
        // The written bytes must be unmapped before the frame is handed over, since the receiver
        // maps it again to read it.
        frame.unmap();
        camera.videoSink()->setVideoFrame(frame);
        ASSERT_TRUE(testsupport::waitUntil([&] {
            std::lock_guard lock(mutex);
            return !samples.isEmpty();
        }));
        camera.stopStreaming();
        camera.videoSink()->setVideoFrame(frame); // after the stop: not delivered
        std::lock_guard lock(mutex);
        ASSERT_EQ(samples.size(), 1);
        const QImage image = samples[0]->image;
        EXPECT_EQ(image.size(), QSize(64, 48));
        EXPECT_EQ(samples[0]->formatDescription->dimensions, QSize(64, 48));
        const QColor got = image.pixelColor(32, 24);
        // The trip through whole-number YUV and back rounds each channel, so near values are
        // accepted rather than exact ones.
        EXPECT_NEAR(got.red(), orange.red(), 12);
        EXPECT_NEAR(got.green(), orange.green(), 12);
        EXPECT_NEAR(got.blue(), orange.blue(), 12);
    }
}

namespace {
// A camera of a listing the test makes: nothing but its id.
class ListedCamera final : public CaptureDevice {
public:
    explicit ListedCamera(QString id) : m_id(std::move(id)) {}
    QString uniqueID() const override { return m_id; }
    QString localizedName() const override { return m_id; }
    CaptureMediaType mediaType() const override { return CaptureMediaType::Video; }
    bool open(QString *) override { return true; }
    void startStreaming(SampleHandler) override {}
    void stopStreaming() override {}

private:
    QString m_id;
};
} // namespace

TEST(QtCameraDevice, ACameraPluggedInIsListedAtTheNextLookAndOneStillThereIsTheSameObject)
{
    // The machine's listing as the test plugs cameras in and out (ids of this test's own).
    auto plugged = std::make_shared<QList<QByteArray>>(QList<QByteArray>{"plug-test-a"});
    // Records an id each time a camera object is built, which lets the end of the test tell reuse
    // from building again. It is shared with the lister, as the other two are, so the lister stays
    // valid for as long as it is kept.
    auto made = std::make_shared<QStringList>();
    auto listingMutex = std::make_shared<std::mutex>();
    QtCameraDevice::setLister([plugged, made, listingMutex] {
        std::lock_guard lock(*listingMutex);
        QList<QtCameraDevice::Listed> listed;
        // Listing a camera hands over its id and a way to make it, not the object, so a camera
        // already known by its id need not be built again.
        for (const QByteArray &id : std::as_const(*plugged))
            listed.append({id, [id, made] {
                               *made << QString::fromLatin1(id);
                               return std::make_shared<ListedCamera>(QString::fromLatin1(id));
                           }});
        return listed;
    });
    const CaptureBackend backend = captureBackend();
    setCaptureBackend(CaptureBackend::Devices);
    // The lister and the backend are set for the whole process, so they are put back even when an
    // ASSERT ends the test early.
    const auto restore = qScopeGuard([backend] {
        QtCameraDevice::setLister({});
        setCaptureBackend(backend);
    });
    const auto plug = [&](QList<QByteArray> ids) {
        std::lock_guard lock(*listingMutex);
        *plugged = std::move(ids);
    };
    const auto ids = [](const QList<std::shared_ptr<CaptureDevice>> &cameras) {
        QStringList out;
        for (const auto &c : cameras)
            out << c->uniqueID();
        return out;
    };

    // What a camera screen or a call asks as it opens: the platform's video devices.
    const auto first = CaptureDevice::devicesWithMediaType(CaptureMediaType::Video);
    EXPECT_EQ(ids(first), QStringList{"plug-test-a"});
    // A camera plugged in while the program runs is there the next time.
    plug({"plug-test-a", "plug-test-b"});
    const auto second = CaptureDevice::devicesWithMediaType(CaptureMediaType::Video);
    ASSERT_EQ(ids(second), (QStringList{"plug-test-a", "plug-test-b"}));
    EXPECT_EQ(second.first(), first.first()) << "the camera still there is the same object";
    // The camera screen opens the one standing for the back: of two placed nowhere, the last.
    EXPECT_EQ(CaptureDevice::defaultDeviceWithMediaType(CaptureMediaType::Video), second.last());
    // One unplugged is gone; plugged in again, it is the object it was.
    plug({"plug-test-b"});
    EXPECT_EQ(ids(CaptureDevice::devicesWithMediaType(CaptureMediaType::Video)), QStringList{"plug-test-b"});
    plug({"plug-test-b", "plug-test-a"});
    // Asks the device class directly instead of going through CaptureDevice; the order follows the
    // new listing, with the replugged camera last.
    const auto third = QtCameraDevice::machineCameras();
    ASSERT_EQ(ids(third), (QStringList{"plug-test-b", "plug-test-a"}));
    EXPECT_EQ(third.last(), first.first());
    EXPECT_EQ(third.first(), second.last());
    // Four listings named the two cameras six times in all, yet each was built just once, even the
    // one that was missing from a listing in between.
    EXPECT_EQ(*made, (QStringList{"plug-test-a", "plug-test-b"})) << "each camera made once";
}
