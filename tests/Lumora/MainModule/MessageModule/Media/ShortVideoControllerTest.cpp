// The camera screen on the manual clock over the pattern cameras: photos, recordings up to the
// refresh limit, short presses, the re-export boundary, retake, confirm, focus after failures and
// the captured item's shape.
#include "KVApp.h"
#include "FakeMediaPlayer.h"
#include "TestSupport.h"

#include "KVFileManagerHelper.h"
#include "QNShortVideoController.h"
#include "QNSwitchProgressView.h"
#include "QNVideoPreviewView.h"

#include <platform/Device.h>
#include <platform/DisplayLink.h>
#include <platform/MovieWriter.h>
#include <platform/TestPatternCamera.h>
#include <platform/VideoFrames.h>
#include <platform/ui/Button.h>
#include <platform/ui/CaptureVideoPreviewView.h>
#include <platform/ui/ImageView.h>
#include <platform/ui/Window.h>

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QtEndian>

#include "QStringPrinter.h"

using platform::CaptureDevice;
using platform::TestPatternCamera;
using testsupport::FakeMediaPlayer;

namespace {

// Hands out the shared high-priority queue as its concrete type, because the tests need
// waitForDone. The reference cast throws std::bad_cast if the application ever puts another kind
// of queue there, so a mismatch shows at once.
platform::ConcurrentQueue &cameraHighQueue() { return dynamic_cast<platform::ConcurrentQueue &>(qnGlobalQueueHigh()); }

// Reads the folder afresh at each call and matches by the mp4 ending, so counts taken from it
// include movies a test wrote there itself as well as recorded or exported ones.
QStringList moviesInVideoFolder()
{
    return QDir(KVFileManagerHelper::videoDirectoryPathOfCurrentUser()).entryList({QStringLiteral("*.mp4")}, QDir::Files);
}

// Writes a movie of `frames` pattern-like frames at 30 a second with the given track matrix,
// waiting while the writer is not ready so every frame gets in. Answers the reason of a failure.
QString writeCameraTestMovie(const QString &path, QSize size, const QTransform &transform, int frames)
{
    QString error;
    // From here each early return passes on the reason for the failure. An empty string means
    // success, which is why callers compare the result with QString().
    auto writer = platform::makeMovieWriter(path, &error);
    if (!writer)
        return error;
    platform::MovieVideoSettings settings;
    settings.width = size.width();
    settings.height = size.height();
    settings.averageBitRate = 400000;
    if (!writer->addVideoTrack(settings, transform, &error))
        return error;
    if (!writer->startWriting())
        return writer->error();
    // The session starts at zero, the same time as the first frame below, so the movie begins with
    // a picture.
    writer->startSessionAtSourceTime(0);
    for (int i = 0; i < frames; ++i) {
        if (!testsupport::waitUntil([&] { return writer->isReadyForMoreMediaData(platform::CaptureMediaType::Video); }, 60000))
            return QStringLiteral("never ready");
        QImage image(size, QImage::Format_RGB32);
        // Each frame gets its own hue so that neighbours differ: frame 0 has hue 0, frame 1 has
        // 23, and frame 16 wraps from 368 to 8.
        image.fill(QColor::fromHsv((i * 23) % 360, 180, 200));
        // Times are in microseconds: frame 1 falls at 33333 and frame 30 at exactly 1000000. The
        // multiplication is done in 64 bits before the division, which keeps rounding from adding
        // up over the frames.
        if (!writer->appendSampleBuffer(platform::makeVideoSampleBuffer(image, qint64(i) * 1000000 / 30)))
            return writer->error();
    }
    // Atomic because the completion handler may run on another thread than the one polling here.
    std::atomic<bool> done{false};
    writer->finishWriting([&done] { done = true; });
    if (!testsupport::waitUntil([&] { return done.load(); }, 60000))
        return QStringLiteral("never finished");
    // Finishing alone does not mean success, since the handler also has to be followed by a look
    // at the final status.
    return writer->status() == platform::MovieWriter::Status::Completed ? QString() : writer->error();
}

// Grows an MP4 file to exactly `bytes` with a trailing "free" box, which every reader skips.
bool padMovieTo(const QString &path, qint64 bytes)
{
    QFile file(path);
    // The gap covers the whole box, header included. Growing a 1000-byte file to 1024 gives 24:
    // four bytes of size, four of type and sixteen zeros.
    const qint64 gap = bytes - file.size();
    // A box header alone takes eight bytes, so a smaller gap cannot be filled. That also refuses a
    // file already at or above the wanted size, where the gap is zero or negative.
    if (gap < 8 || !file.open(QIODevice::Append))
        return false;
    QByteArray box(int(gap), '\0');
    // MP4 box sizes are big-endian and count the header itself, so the full gap is written
    // whatever the byte order of the machine.
    qToBigEndian<quint32>(quint32(gap), box.data());
    // Four bytes replace four, so the box keeps its length and the size just written stays right.
    box.replace(4, 4, "free");
    return file.write(box) == gap;
}

// Encodes the picture again to learn what its JPEG would weigh. The tests compare this with an
// item's fileSize, so quality and encoder have to match what the controller uses; another quality
// on either side breaks the equality.
qint64 jpegSizeAtQuality80(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(80);
    writer.write(image);
    return bytes.size();
}

// The camera screen presented over a root screen in a window, on the pattern cameras with a
// screen 120 points high (square movies of 240 pixels), its video preview on a fake player.
struct CameraScreen : ::testing::Test {
    testsupport::ManualClock clock;
    // Has to be in place before a camera screen makes its player, since player() below casts to
    // the fake without checking.
    FakeMediaPlayer::Install fakes;
    platform::Window window;
    platform::ViewController *root = nullptr;
    // A QPointer turns null when the controller is destroyed, which lets TearDown tell whether a
    // screen is still there after a test has closed it.
    QPointer<QNShortVideoController> camera;
    // Items arrive here through the send handler, so an empty list proves that nothing was handed
    // over.
    QList<QNCaptureMediaItemPtr> sent;
    int disappeared = 0;

    void SetUp() override
    {
        // The screen is set before any controller exists, because the movie size follows from it.
        auto screen = platform::Device::current().screen();
        screen.size.setHeight(120);
        platform::Device::current().setScreen(screen);
        root = new platform::ViewController;
        window.setFrame(QRectF(0, 0, 375, 812));
        window.setRootViewController(root);
        window.makeKeyAndVisible();
    }
    void TearDown() override
    {
        if (camera)
            camera->dismissViewControllerAnimated(false);
        // Events run first so that work they start reaches the queue, then the queue is emptied,
        // then the results it posted back are handled. Anything left over would otherwise run into
        // the next test.
        testsupport::drainEvents();
        cameraHighQueue().waitForDone();
        testsupport::drainEvents();
    }

    // Makes a new screen and returns once its session work is done. A test may call it again for a
    // further case after dismissing the previous screen.
    void open(bool onlyPhoto = false)
    {
        camera = new QNShortVideoController(KVApp::shared().screenLinks());
        // Mode and handlers are set before presenting, so they already hold when the screen first
        // appears.
        camera->onlyTakePhoto = onlyPhoto;
        camera->setSendHandler([this](const QNCaptureMediaItemPtr &item) { sent << item; });
        camera->setDidDisappear([this] { ++disappeared; });
        root->presentViewController(camera, false);
        testsupport::drainEvents();
        // The empty block runs behind the session work queued so far, so sync returns when that
        // work is over. The second drain then delivers what it posted to the main thread.
        coordinator()->sessionQueue().sync([] {});
        testsupport::drainEvents();
    }
    // Usable after open() has made the camera, and until that screen is destroyed; there is no
    // null check.
    QNCaptureSessionAssetWriterCoordinator *coordinator() const { return camera->captureCoordinator().get(); }
    QNShortVideoView *controls() const { return camera->shortVideoView(); }

    // Advances the clock by whole camera frames, each handled before the next as in real time. A
    // session that stops meanwhile (a photo freezes the picture) delivers no more frames.
    void frames(int count)
    {
        auto output = coordinator()->videoDataOutput();
        for (int i = 0; i < count; ++i) {
            // The count is read before the clock moves; read afterwards, it could already include
            // the new frame and the wait would run to its timeout.
            const qint64 before = output->deliveredCount();
            // 34 ms is just over the 33.3 ms between frames at 30 a second, so each step makes one
            // more frame due. Eighteen steps are 612 ms.
            clock.advanceMs(34);
            ASSERT_TRUE(testsupport::waitUntil([&] {
                return output->deliveredCount() > before || !coordinator()->captureSession()->isRunning();
            }));
            // Delivery is only half of it: these empty blocks let the handlers already queued for
            // the frame finish, video first, then audio, before the clock moves again.
            coordinator()->videoDataOutputQueue().sync([] {});
            coordinator()->audioDataOutputQueue().sync([] {});
        }
    }
    // Presses the record button until the recording has begun (the progress then runs).
    void holdUntilRecording()
    {
        // The button stays down when this returns. The caller decides when to release it, and so
        // how long the recording is.
        testsupport::press(controls()->controlView());
        // 18 steps are 612 ms, so the recording can begin at most about 0.11 s before this line is
        // done.
        frames(18); // past the press's 0.5 s
        ASSERT_TRUE(testsupport::waitUntil([&] {
            // The display link does not exist until a recording has been started, hence the null
            // check before asking whether it runs.
            return camera->displayLinkIfMade() && !camera->displayLinkIfMade()->isPaused();
        }));
    }
    // Everything after a recording's end: the item work off the main thread and what it sends back.
    void settle()
    {
        testsupport::drainEvents();
        cameraHighQueue().waitForDone();
        testsupport::drainEvents();
    }
    bool showsConfirm() const { return controls()->isConfirmMode(); }
    // The static cast holds because the fixture installs the fake player for every test built on
    // it.
    FakeMediaPlayer *player() const { return static_cast<FakeMediaPlayer *>(camera->videoPreviewView()->player()); }
};

} // namespace

TEST_F(CameraScreen, OpensOverTheLivePatternAndTheCoverFadesOut)
{
    open();
    ASSERT_TRUE(camera->previewLayer());
    EXPECT_EQ(camera->previewLayer()->videoGravity(), platform::CaptureVideoPreviewView::VideoGravity::ResizeAspectFill);
    EXPECT_EQ(camera->previewLayer()->geometry(), camera->view()->rect());
    EXPECT_TRUE(camera->captureCoordinator()->captureSession()->isRunning());
    EXPECT_EQ(camera->maskLayer()->alpha(), 1.0);
    EXPECT_TRUE(camera->prefersStatusBarHidden());
    // Checked in two steps to pin the delay as well as the fade: at 0.61 s the cover is still
    // opaque, and 33 more steps bring the total to 1.73 s, when it is gone.
    frames(18); // 0.6 s: the cover waits
    EXPECT_EQ(camera->maskLayer()->alpha(), 1.0);
    frames(33);
    EXPECT_EQ(camera->maskLayer()->alpha(), 0.0);
    EXPECT_GT(camera->previewLayer()->framesShown(), 0);
    EXPECT_TRUE(camera->videoPreviewView()->isHidden());
    EXPECT_TRUE(camera->previewImageView()->isHidden());
    // Stacked live picture, cover, photo, video, controls.
    const QObjectList order = camera->view()->children();
    EXPECT_LT(order.indexOf(camera->previewLayer()), order.indexOf(camera->maskLayer()));
    EXPECT_LT(order.indexOf(camera->maskLayer()), order.indexOf(camera->previewImageView()));
    EXPECT_LT(order.indexOf(camera->videoPreviewView()), order.indexOf(controls()));
    // The live pattern with the focus square where the user tapped.
    testsupport::tap(controls()->gestureArea(), QPointF(190, 330));
    const QImage live = testsupport::screenshot(camera->view(), QStringLiteral("camera-screen-live"));
    // Converts points to pixels of the screenshot, whose scale may differ: an image 750 wide gives
    // 2, so the sampled point (158, 330) becomes pixel (316, 660).
    const double s = live.width() / 375.0;
    // Samples 32 points to the left of the tap, on the square's edge, because the middle of the
    // square shows the live pattern.
    const QColor square = live.pixelColor(int((190 - 32) * s), int(330 * s));
    // High red and green with low blue means yellow, with room left for blending at the thin line.
    EXPECT_GT(square.red(), 150);
    EXPECT_GT(square.green(), 150);
    EXPECT_LT(square.blue(), 120);
}

TEST_F(CameraScreen, APressHeldPastTheRefreshLimitStopsItselfWithTheRingFullAtAnyRate)
{
    struct Case {
        double hz;
        int cameraFrames; // enough for the limit at this rate
    };
    // The limit counts display refreshes, so time depends on the rate: 600 refreshes take 5 s at
    // 120 Hz and 10 s at 60 Hz. 160 steps of 34 ms are 5.44 s and 306 are 10.4 s, both just past
    // it.
    for (const Case &c : {Case{120, 160}, Case{60, 306}}) {
        SCOPED_TRACE(c.hz);
        // Set before the screen opens, so the display link made for the recording runs at this
        // rate.
        platform::DisplayLink::setRefreshRate(c.hz);
        open();
        holdUntilRecording();
        // The recording began somewhere in the press's last frames, as the session's queue
        // allowed: the ring is read from where it stood then.
        const double ringAtStart = controls()->controlView()->strokeEnd();
        EXPECT_LT(ringAtStart, 0.05);
        // At 60 Hz this is 102 steps, or 3.47 s of 10 s. The ring should grow by about 0.347,
        // which lies within 0.02 of a third.
        frames(c.cameraFrames / 3);
        if (c.hz == 60) {
            // A third of the way on: a third of the ring more.
            EXPECT_NEAR(controls()->controlView()->strokeEnd() - ringAtStart, 1.0 / 3, 0.02);
            testsupport::screenshot(camera->view(), QStringLiteral("camera-screen-recording"));
        }
        frames(c.cameraFrames - c.cameraFrames / 3);
        EXPECT_EQ(camera->currentRecordFrameCount(), QNShortVideoController::kMaxRecordFrameCount);
        // Nobody has released the button yet: the paused link and the full ring come from the
        // limit alone.
        EXPECT_TRUE(camera->displayLinkIfMade()->isPaused());
        EXPECT_EQ(controls()->controlView()->strokeEnd(), 1.0);
        EXPECT_TRUE(camera->endCapturing());
        // The finger lifts while the coordinator may still be finishing: the stop goes on again,
        // and the recording survives it.
        testsupport::release(controls()->controlView());
        // Finishing passes through several queues, so one settle() may come too early. Repeating
        // it inside the wait picks up each stage as it arrives.
        ASSERT_TRUE(testsupport::waitUntil([&] {
            settle();
            return camera->currentCaptureItem() != nullptr;
        }, 20000));
        const QNCaptureMediaItemPtr item = camera->currentCaptureItem();
        EXPECT_EQ(item->type, 1);
        // Whole seconds of what was filmed between the beginning and the limit.
        EXPECT_LE(item->duration, 600 / c.hz);
        // The duration is cut to whole seconds, so filming slightly less than the limit loses a
        // full one: 9 or 10 at 60 Hz, 4 or 5 at 120 Hz.
        EXPECT_GE(item->duration, 600 / c.hz - 1);
        EXPECT_EQ(item->resolution, QSizeF(240, 240));
        EXPECT_EQ(item->fileSize, quint64(QFileInfo(item->filePath.toLocalFile()).size()));
        EXPECT_TRUE(showsConfirm());
        EXPECT_FALSE(camera->videoPreviewView()->isHidden());
        ASSERT_TRUE(player());
        EXPECT_EQ(player()->source(), item->filePath);
        EXPECT_TRUE(player()->calls().contains(QStringLiteral("play")));
        if (c.hz == 60) {
            // The review as the user sees it: the player shows the movie's own frame.
            player()->setFrame(platform::videoFrameAtTime(item->filePath.toLocalFile(), 1.0, true));
            player()->finishLoading(item->duration);
            clock.advance(0.5);
            const QImage review = testsupport::screenshot(camera->view(), QStringLiteral("camera-video-review"));
            const QColor middle = review.pixelColor(review.width() / 2, review.height() / 2);
            EXPECT_GT(middle.red() + middle.green() + middle.blue(), 60) << "the movie shows";
            EXPECT_FALSE(controls()->confirmBtn()->isHidden());
        }
        camera->dismissViewControllerAnimated(false);
        testsupport::drainEvents();
    }
    // The rate is set on the class and not on one screen, so it would outlast this test if it were
    // not put back.
    platform::DisplayLink::setRefreshRate(0);
}

TEST_F(CameraScreen, ATapTakesOnePhotoThatIsOnlyInMemory)
{
    open();
    frames(31); // past the accelerometer's first reading, a second after the start
    testsupport::tap(controls()->controlView());
    EXPECT_TRUE(camera->isCapturingImage());
    EXPECT_TRUE(camera->endCapturing());
    // A second tap while the first photo is being taken takes none.
    camera->shortVideoView(controls(), 2);
    // Taken before the frame that answers the request, so the photo's creation date has to fall
    // between this moment and the clock's time at the check.
    const qint64 asked = clock.nowMs();
    frames(1);
    ASSERT_TRUE(testsupport::waitUntil([&] { return camera->currentCaptureItem() != nullptr; }));
    // The item can arrive before the session has stopped, so the session queue is emptied before
    // isRunning() is read further down.
    coordinator()->sessionQueue().sync([] {});
    const QNCaptureMediaItemPtr item = camera->currentCaptureItem();
    EXPECT_EQ(item->type, 0);
    EXPECT_TRUE(item->filePath.isEmpty());
    EXPECT_EQ(item->duration, 0);
    // Upright for the phone held in portrait: the camera's 1280 x 720 turned.
    EXPECT_EQ(item->resolution, QSizeF(720, 1280));
    EXPECT_EQ(item->captureImage.size(), QSize(720, 1280));
    // Nothing was written to disk, so the size has to come from encoding the picture.
    EXPECT_EQ(item->fileSize, quint64(jpegSizeAtQuality80(item->captureImage)));
    EXPECT_GE(item->createDate.toMSecsSinceEpoch(), asked);
    EXPECT_LE(item->createDate.toMSecsSinceEpoch(), clock.nowMs());
    EXPECT_TRUE(moviesInVideoFolder().isEmpty());
    // The picture freezes: the session stops while the photo is on show.
    EXPECT_FALSE(camera->captureCoordinator()->captureSession()->isRunning());
    EXPECT_TRUE(showsConfirm());
    EXPECT_FALSE(camera->previewImageView()->isHidden());
    EXPECT_EQ(camera->previewImageView()->image(), item->captureImage);
    EXPECT_EQ(camera->takeImage(), item->captureImage);
    clock.advance(0.3);
    const QImage review = testsupport::screenshot(camera->view(), QStringLiteral("camera-photo-review"));
    // The photo fits the width: the pattern at the middle, black above and below it.
    const QColor middle = review.pixelColor(review.width() / 2, review.height() / 2);
    EXPECT_GT(middle.red() + middle.green() + middle.blue(), 60);
    // The flag outlasts the photo's arrival on purpose of the check: still set after 0.3 s,
    // cleared once the next 0.1 s has passed.
    EXPECT_TRUE(camera->isCapturingImage());
    clock.advance(0.1); // 0.4 s since the photo showed
    EXPECT_FALSE(camera->isCapturingImage());
    EXPECT_EQ(coordinator()->stillImageOutput()->isCapturingStillImage(), false);
}

TEST_F(CameraScreen, AShortPressBecomesAPhotoOfTheFirstFrameAndTheMovieGoes)
{
    open();
    holdUntilRecording();
    // Ten steps add 0.34 s, and with what was filmed during the press the movie stays under half a
    // second.
    frames(10);
    testsupport::release(controls()->controlView());
    EXPECT_TRUE(camera->endCapturing());
    ASSERT_TRUE(testsupport::waitUntil([&] {
        settle();
        return camera->currentCaptureItem() != nullptr;
    }));
    const QNCaptureMediaItemPtr item = camera->currentCaptureItem();
    EXPECT_EQ(item->type, 0);
    EXPECT_TRUE(item->filePath.isEmpty());
    // The movie's first frame, square as the movie.
    EXPECT_EQ(item->captureImage.size(), QSize(240, 240));
    EXPECT_EQ(item->fileSize, quint64(jpegSizeAtQuality80(item->captureImage)));
    // The folder is empty although a movie was recorded, so the controller removed it after taking
    // the frame out.
    EXPECT_TRUE(moviesInVideoFolder().isEmpty());
    EXPECT_TRUE(showsConfirm());
    EXPECT_FALSE(camera->previewImageView()->isHidden());
    EXPECT_TRUE(camera->videoPreviewView()->isHidden());
}

TEST_F(CameraScreen, PhotoOnlyModeRecordsNothing)
{
    open(true);
    testsupport::press(controls()->controlView());
    // 30 steps are 1.02 s, twice what a press needs to start a recording in the normal mode.
    frames(30);
    testsupport::release(controls()->controlView());
    frames(3);
    settle();
    EXPECT_EQ(coordinator()->recordingStatus(), QNCaptureSessionAssetWriterCoordinator::Idle);
    // No display link was ever made, which shows that the recording never began rather than that
    // it began and was dropped.
    EXPECT_EQ(camera->displayLinkIfMade(), nullptr);
    EXPECT_FALSE(camera->endCapturing());
    EXPECT_TRUE(moviesInVideoFolder().isEmpty());
    EXPECT_EQ(camera->currentCaptureItem(), nullptr);
    // The long press must leave the screen usable: a plain tap afterwards still takes a photo.
    testsupport::tap(controls()->controlView());
    frames(1);
    ASSERT_TRUE(testsupport::waitUntil([&] { return camera->currentCaptureItem() != nullptr; }));
    EXPECT_EQ(camera->currentCaptureItem()->type, 0);
}

TEST_F(CameraScreen, RecordingsAboveThreeMebibytesAreCopiedForTheNetwork)
{
    struct Case {
        qint64 size;
        bool exported;
    };
    // The two sizes differ by one byte, which pins the boundary: exactly the limit is kept as
    // recorded, one byte more is exported.
    for (const Case &c : {Case{QNShortVideoController::kMaxUnexportedFileSize, false},
                          Case{QNShortVideoController::kMaxUnexportedFileSize + 1, true}}) {
        SCOPED_TRACE(c.size);
        open();
        const QUrl recorded = QNShortVideoController::newVideoFileURL();
        // 40 frames at 30 a second last 1.33 s, which the item reports as 1.
        ASSERT_EQ(writeCameraTestMovie(recorded.toLocalFile(), {160, 96}, QTransform(), 40), QString());
        ASSERT_TRUE(padMovieTo(recorded.toLocalFile(), c.size));
        ASSERT_EQ(QFileInfo(recorded.toLocalFile()).size(), c.size);
        // The coordinator's callback is called directly with an empty error, so the file's size
        // can be chosen exactly instead of filming until it fits.
        camera->didFinishRecordingToOutputFileURL(coordinator(), recorded, {});
        ASSERT_TRUE(testsupport::waitUntil([&] {
            settle();
            return camera->currentCaptureItem() != nullptr;
        }));
        const QNCaptureMediaItemPtr item = camera->currentCaptureItem();
        EXPECT_EQ(item->type, 1);
        EXPECT_EQ(item->duration, 1);
        const QString file = item->filePath.toLocalFile();
        EXPECT_EQ(item->fileSize, quint64(QFileInfo(file).size()));
        EXPECT_EQ(player()->source(), item->filePath);
        EXPECT_EQ(QFileInfo(file).absolutePath(), QFileInfo(KVFileManagerHelper::videoDirectoryPathOfCurrentUser()).absoluteFilePath());
        if (!c.exported) {
            EXPECT_EQ(item->filePath, recorded);
            EXPECT_EQ(qint64(item->fileSize), c.size);
        } else {
            EXPECT_NE(item->filePath, recorded);
            EXPECT_FALSE(QFileInfo::exists(recorded.toLocalFile()));
            // A copy of the streams without the padding, its index ahead of its media.
            EXPECT_LT(qint64(item->fileSize), c.size / 10);
            QFile copy(file);
            ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
            const QByteArray bytes = copy.readAll();
            // The search gives -1 when nothing is found, so the media box has to be present before
            // its position can be compared.
            ASSERT_GE(bytes.indexOf("mdat"), 0);
            // With the index first, a player can start before the whole file has arrived over the
            // network.
            EXPECT_LT(bytes.indexOf("moov"), bytes.indexOf("mdat"));
            const auto info = platform::movieTrackInfo(file);
            ASSERT_TRUE(info.valid);
            EXPECT_EQ(info.videoFrameCount, 40);
            EXPECT_EQ(info.naturalSize, QSize(160, 96));
        }
        // One movie remains either way: the recording itself, or the copy with the recording
        // deleted.
        EXPECT_EQ(moviesInVideoFolder().size(), 1);
        camera->dismissViewControllerAnimated(false);
        testsupport::drainEvents();
        // The next case counts the movies in the folder again, so this one must be gone by then.
        QFile::remove(file);
    }
}

TEST_F(CameraScreen, AVideoItemIsTurnedOnlyForQuarterTurnsMirroredOrNot)
{
    struct Case {
        const char *name;
        QTransform transform;
        QSizeF resolution;
    };
    // The matrix decides whether width and height swap. With (0, 1, -1, 0) the corner (320, 0)
    // lands on (0, 320), so the width runs downwards and 320 x 176 shows as 176 x 320. Half turns
    // and mirroring alone leave the sides as they are.
    const Case cases[] = {
        {"back, landscape", QTransform(), {320, 176}},
        {"back, upside-down landscape", QTransform(-1, 0, 0, -1, 0, 0), {320, 176}},
        {"back, portrait", QTransform(0, 1, -1, 0, 0, 0), {176, 320}},
        {"front, portrait", QTransform(0, 1, 1, 0, 0, 0), {176, 320}},
        {"front, landscape left", QTransform(-1, 0, 0, 1, 0, 0), {320, 176}},
        {"front, landscape right", QTransform(1, 0, 0, -1, 0, 0), {320, 176}},
    };
    open();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QUrl url = QNShortVideoController::newVideoFileURL();
        // 31 frames are 1.03 s, just enough for a duration of 1 and for the item to stay a video.
        ASSERT_EQ(writeCameraTestMovie(url.toLocalFile(), {320, 176}, c.transform, 31), QString());
        camera->didFinishRecordingToOutputFileURL(coordinator(), url, {});
        ASSERT_TRUE(testsupport::waitUntil([&] {
            settle();
            // Waiting for this very file, and not just for some item, keeps a result of the
            // previous case from ending the wait.
            return camera->currentCaptureItem() && camera->currentCaptureItem()->filePath == url;
        }));
        EXPECT_EQ(camera->currentCaptureItem()->resolution, c.resolution);
        EXPECT_EQ(camera->currentCaptureItem()->duration, 1);
        camera->shortVideoView(controls(), 5); // retake: the file goes
        EXPECT_FALSE(QFileInfo::exists(url.toLocalFile()));
        clock.advanceMs(1);
    }
}

TEST_F(CameraScreen, RetakeDeletesOnlyAVideoAndConfirmHandsOverTheItemOnShow)
{
    open();
    // After a photo: nothing to delete, back to the live picture.
    const QUrl kept = QNShortVideoController::newVideoFileURL();
    ASSERT_EQ(writeCameraTestMovie(kept.toLocalFile(), {160, 96}, QTransform(), 31), QString());
    frames(1);
    testsupport::tap(controls()->controlView());
    frames(1);
    ASSERT_TRUE(testsupport::waitUntil([&] { return camera->currentCaptureItem() != nullptr; }));
    coordinator()->sessionQueue().sync([] {});
    EXPECT_FALSE(camera->captureCoordinator()->captureSession()->isRunning());
    testsupport::tap(controls()->revokeBtn());
    EXPECT_EQ(camera->currentCaptureItem(), nullptr);
    EXPECT_FALSE(camera->endCapturing());
    EXPECT_FALSE(camera->isCapturingImage());
    EXPECT_TRUE(QFileInfo::exists(kept.toLocalFile()));
    clock.advance(0.1);
    EXPECT_FALSE(showsConfirm());
    EXPECT_TRUE(camera->previewImageView()->isHidden());
    // The session is started again on its own queue, so its state is read after that queue has
    // caught up.
    coordinator()->sessionQueue().sync([] {});
    EXPECT_TRUE(camera->captureCoordinator()->captureSession()->isRunning());

    // After a video: its file goes, and the playback stops.
    holdUntilRecording();
    // 36 steps are 1.22 s, long enough for the recording to stay a video and not turn into a
    // photo.
    frames(36);
    testsupport::release(controls()->controlView());
    ASSERT_TRUE(testsupport::waitUntil([&] {
        settle();
        return camera->currentCaptureItem() != nullptr;
    }));
    const QString recorded = camera->currentCaptureItem()->filePath.toLocalFile();
    ASSERT_EQ(camera->currentCaptureItem()->type, 1);
    ASSERT_TRUE(QFileInfo::exists(recorded));
    // Forgets the calls made while the review started, so that the pause found below belongs to
    // the retake.
    player()->clearCalls();
    clock.advance(0.5); // the retake and confirm buttons have slid apart
    testsupport::tap(controls()->revokeBtn());
    EXPECT_FALSE(QFileInfo::exists(recorded));
    EXPECT_TRUE(QFileInfo::exists(kept.toLocalFile()));
    EXPECT_TRUE(player()->calls().contains(QStringLiteral("pause")));
    clock.advance(0.1);
    EXPECT_TRUE(camera->videoPreviewView()->isHidden());
    EXPECT_FALSE(showsConfirm());

    // Confirm: exactly the item on show, then the screen closes and says so.
    frames(1);
    testsupport::tap(controls()->controlView());
    frames(1);
    ASSERT_TRUE(testsupport::waitUntil([&] { return camera->currentCaptureItem() != nullptr; }));
    // Keeps the item alive past the closing of the screen, so that the handed-over pointer can be
    // compared with it.
    const QNCaptureMediaItemPtr shown = camera->currentCaptureItem();
    EXPECT_TRUE(sent.isEmpty());
    testsupport::tap(controls()->confirmBtn());
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.first(), shown);
    ASSERT_TRUE(testsupport::waitUntil([&] { return root->presentedViewController() == nullptr; }));
    EXPECT_EQ(disappeared, 1);
    // Checked again after the screen has closed, since closing must not send the item a second
    // time.
    EXPECT_EQ(sent.size(), 1);
}

TEST_F(CameraScreen, ClosingSendsNothing)
{
    open();
    frames(1);
    testsupport::tap(controls()->backBtn());
    ASSERT_TRUE(testsupport::waitUntil([&] { return root->presentedViewController() == nullptr; }));
    EXPECT_EQ(disappeared, 1);
    EXPECT_TRUE(sent.isEmpty());
}

TEST_F(CameraScreen, FocusTapsWorkAgainAfterEveryFailure)
{
    struct Case {
        const char *name;
        // Each case brings the screen into its failure through the fixture passed in; the checks
        // after it are shared.
        std::function<void(CameraScreen &t)> fail;
        bool fileKept;
    };
    const Case cases[] = {
        {"recording failed",
         [](CameraScreen &t) {
             t.camera->didFinishRecordingToOutputFileURL(
                 t.coordinator(), QNShortVideoController::newVideoFileURL(),
                 {QStringLiteral("QNAssetWriterCoordinator"), 1, QStringLiteral("Recording failed"), {}});
         },
         false},
        {"short recording unreadable",
         [](CameraScreen &t) {
             const QUrl url = QNShortVideoController::newVideoFileURL();
             QFile junk(url.toLocalFile());
             // A fatal check inside the lambda leaves just the lambda, so the shared checks still
             // run after it.
             ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
             junk.write("not a movie");
             junk.close();
             t.camera->didFinishRecordingToOutputFileURL(t.coordinator(), url, {});
         },
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        open();
        // 40 steps are 1.36 s. The square must be gone first, or the check after the tap would
        // pass on the old one.
        frames(40); // the opening's focus square has gone
        ASSERT_FALSE(controls()->isShowFocus());
        camera->shortVideoView(controls(), 4); // the release that ends a recording
        EXPECT_TRUE(camera->endCapturing());
        c.fail(*this);
        settle();
        EXPECT_FALSE(camera->endCapturing());
        EXPECT_FALSE(showsConfirm());
        EXPECT_EQ(camera->currentCaptureItem(), nullptr);
        // The first case names a file that was never written, the second leaves its unreadable
        // file in place.
        EXPECT_EQ(moviesInVideoFolder().size(), c.fileKept ? 1 : 0);
        const auto device = coordinator()->cameraDeviceInput()->device();
        const QPointF tap(100, 200);
        testsupport::tap(controls()->gestureArea(), tap);
        EXPECT_TRUE(controls()->isShowFocus());
        // The layer turns the tapped point into the camera's own coordinates, so the same
        // conversion gives the expected value.
        EXPECT_EQ(device->focusPointOfInterest(), camera->previewLayer()->captureDevicePointOfInterestForPoint(tap));
        // Half and half is the middle of the picture. The tap lies off centre, so a value left
        // there would mean it had no effect.
        EXPECT_NE(device->focusPointOfInterest(), QPointF(0.5, 0.5));
        camera->dismissViewControllerAnimated(false);
        testsupport::drainEvents();
        for (const QString &name : moviesInVideoFolder())
            QFile::remove(KVFileManagerHelper::videoDirectoryPathOfCurrentUser() + QLatin1Char('/') + name);
    }
}

TEST_F(CameraScreen, AFailedPhotoGoesBackToLiveAndFocusWorksAgain)
{
    TestPatternCamera::Options options;
    options.cannotOpen = {CaptureDevice::Position::Back, CaptureDevice::Position::Front};
    // Set before open(), because the cameras are opened while the screen comes up.
    TestPatternCamera::setOptions(options);
    open();
    // The clock is moved directly: with neither camera able to open there are no frames for
    // frames() to wait for.
    clock.advance(2); // the opening's focus square has gone
    ASSERT_FALSE(controls()->isShowFocus());
    camera->shortVideoView(controls(), 2); // the tap's action
    // The answer is still waiting in the event loop, so both flags show the photo as under way
    // until the next drain.
    EXPECT_TRUE(camera->endCapturing());
    EXPECT_TRUE(camera->isCapturingImage());
    testsupport::drainEvents(); // the camera's answer: no picture
    EXPECT_FALSE(camera->endCapturing());
    EXPECT_FALSE(camera->isCapturingImage());
    EXPECT_FALSE(showsConfirm());
    EXPECT_EQ(camera->currentCaptureItem(), nullptr);
    testsupport::tap(controls()->gestureArea(), QPointF(120, 300));
    EXPECT_TRUE(controls()->isShowFocus());
}

TEST_F(CameraScreen, FocusIsIgnoredWhileAPhotoIsOnShow)
{
    open();
    frames(40);
    testsupport::tap(controls()->controlView());
    frames(1);
    ASSERT_TRUE(testsupport::waitUntil([&] { return camera->currentCaptureItem() != nullptr; }));
    const auto device = coordinator()->cameraDeviceInput()->device();
    const QPointF before = device->focusPointOfInterest();
    // Gives an earlier focus square and the photo's own delay time to end, so that what is checked
    // next is down to the tap.
    clock.advance(2);
    testsupport::tap(controls()->gestureArea(), QPointF(50, 60));
    EXPECT_FALSE(controls()->isShowFocus());
    // Both sides are checked: no square is drawn and the camera's focus point has not moved
    // either.
    EXPECT_EQ(device->focusPointOfInterest(), before);
}

TEST_F(CameraScreen, TheCameraIconFollowsHowThePhoneIsTurnedNotHowItLies)
{
    struct Step {
        const char *name;
        platform::Device::Acceleration tilt;
        qint64 orientation;
        double rotation;
    };
    // The samples follow gravity, so an upright phone reads -1 on y. The steps build on each
    // other: lying flat, gravity is on z and the previous orientation has to stay, even with the
    // slight 0.1 on x in the face-down step.
    const Step steps[] = {
        {"upright", {0, -1, 0}, 1, 0},
        {"landscape, home button right", {-1, 0, 0}, 3, M_PI / 2},
        {"face up: still landscape", {0, 0, -1}, 3, M_PI / 2},
        {"upside down", {0, 1, 0}, 2, M_PI},
        {"landscape, home button left", {1, 0, 0}, 4, -M_PI / 2},
        {"face down: unchanged", {0.1, 0, 1}, 4, -M_PI / 2},
        {"upright again", {0, -1, 0}, 1, 0},
    };
    open();
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        platform::Device::current().setAccelerometerSample(step.tilt);
        // Two separate advances, because the icon starts turning when the reading arrives and
        // needs further time of its own to get there.
        clock.advance(0.5); // the next reading
        clock.advance(0.2); // the icon's turn
        EXPECT_EQ(camera->shownDeviceOrientation(), step.orientation);
        EXPECT_NEAR(controls()->cameraRotation(), step.rotation, 1e-9);
    }
    // The device object is shared by the whole process, so it is put upright again for the tests
    // that follow.
    platform::Device::current().setAccelerometerSample({0, -1, 0});
}
