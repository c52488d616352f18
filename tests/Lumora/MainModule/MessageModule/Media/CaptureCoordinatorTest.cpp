// The short video's writer and capture coordinators on the manual clock, the pattern cameras and
// the tone: their states, reports, files and the camera's configuration.
#include "TestSupport.h"

#include "QNAssetWriterCoordinator.h"
#include "QNCaptureSessionAssetWriterCoordinator.h"

#include <platform/Device.h>
#include <platform/MediaAuthorization.h>
#include <platform/TestPatternCamera.h>
#include <platform/ui/CaptureVideoPreviewView.h>

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QPainter>

#include <algorithm>
#include <condition_variable>
#include <future>

#include "QStringPrinter.h"

using platform::CaptureDevice;
using platform::TestPatternCamera;

namespace {
// Every report of a writer, as text: "prepared", "failed:<description>/<reason>", "finished".
class WriterLog final : public QNAssetWriterCoordinatorDelegate {
public:
    void writerCoordinatorDidFinishPreparing(QNAssetWriterCoordinator *) override { add(QStringLiteral("prepared")); }
    // The description and the reason are joined with a slash, so one string compare in a test
    // checks both halves of the error.
    void didFailWithError(QNAssetWriterCoordinator *, const QNCaptureError &error) override
    {
        add(QStringLiteral("failed:%1/%2").arg(error.localizedDescription, error.localizedFailureReason));
    }
    void writerCoordinatorDidFinishRecording(QNAssetWriterCoordinator *) override { add(QStringLiteral("finished")); }
    // Hands out a copy made under the lock, so a test can look through the list while a further
    // report is being added.
    QStringList events() const
    {
        std::lock_guard lock(mutex);
        return list;
    }

private:
    // The tests register this log with the main queue, so a report arriving on another thread is
    // itself a failure, whatever its text.
    void add(const QString &event)
    {
        EXPECT_TRUE(platform::isMainThread());
        std::lock_guard lock(mutex);
        list << event;
    }
    // Mutable because events() is const and still has to lock.
    mutable std::mutex mutex;
    QStringList list;
};

// Every report of a capture coordinator (on the main queue): "began", "ended:<file name>" or
// "ended:<file name>:<description>".
class CaptureLog final : public QNCaptureSessionCoordinatorDelegate {
public:
    // A plain list without a lock: both reports check that they run on the main thread, which is
    // also where the tests read and clear it.
    QStringList events;
    // An error adds its description after a second colon, so an entry that ends with the file name
    // stands for a recording that ended without one. The reason is not kept.
    void didFinishRecordingToOutputFileURL(QNCaptureSessionCoordinator *, const QUrl &url, const QNCaptureError &error) override
    {
        EXPECT_TRUE(platform::isMainThread());
        events << QStringLiteral("ended:") + url.fileName() + (error ? QStringLiteral(":") + error.localizedDescription : QString());
    }
    void coordinatorDidBeginRecording(QNCaptureSessionCoordinator *) override
    {
        EXPECT_TRUE(platform::isMainThread());
        events << QStringLiteral("began");
    }
};

// The cast gives access to waitForDone(). Being a cast to a reference, it throws std::bad_cast if
// the global queue is of another type, rather than handing back null.
platform::ConcurrentQueue &backgroundQueue() { return dynamic_cast<platform::ConcurrentQueue &>(qnGlobalQueueBackground()); }

// Holds every thread of the global background queue until released, so that preparation queued
// behind stays pending.
class BackgroundHold {
public:
    // Returns once both tasks are running and parked. Work queued on the background queue after
    // that stays behind them until release() or the destructor.
    BackgroundHold()
    {
        // The count must match the number of threads of the queue. With fewer threads the second
        // task could not start and the wait for m_held == 2 would not end; with more, a free
        // thread would run the preparation meant to stay pending.
        for (int i = 0; i < 2; ++i)
            backgroundQueue().async([this] {
                std::unique_lock lock(m_mutex);
                ++m_held;
                m_cv.notify_all();
                // Waiting gives the mutex up, which lets the second task get in and count itself.
                m_cv.wait(lock, [this] { return m_released; });
                --m_held;
                // Notified with the lock still held: the destructor, waiting for zero, cannot go
                // on and destroy the condition variable while this call is using it.
                m_cv.notify_all();
            });
        std::unique_lock lock(m_mutex);
        m_cv.wait(lock, [this] { return m_held == 2; });
    }
    // The held threads still reach this object as they wake: it goes once both have let go.
    ~BackgroundHold()
    {
        // Harmless after an earlier release(), as it sets the same flag again. Without it, a test
        // leaving the scope early would wait here for tasks that stay parked.
        release();
        std::unique_lock lock(m_mutex);
        m_cv.wait(lock, [this] { return m_held == 0; });
    }
    void release()
    {
        {
            // The flag changes under the mutex, so a task that has just found it false cannot miss
            // the notification before it goes to sleep.
            std::lock_guard lock(m_mutex);
            m_released = true;
        }
        m_cv.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    int m_held = 0;
    bool m_released = false;
};

// Everything queued for a writer has run: its preparation, its writing queue, its reports.
void settle(QNAssetWriterCoordinator &writer)
{
    // The order follows the way work travels: the preparation runs in the background, the empty
    // block returns once what was queued before it on the writing queue has run, and the reports
    // posted to the main thread are delivered last. Draining first would miss reports that the
    // other two steps still post.
    backgroundQueue().waitForDone();
    writer.writingQueue().sync([] {});
    testsupport::drainEvents();
}

// The same name gives the same file, and preparing fails when a file is already there, so each
// recording needs a name of its own.
QUrl movieURL(const QString &name) { return QUrl::fromLocalFile(testsupport::testHome() + QLatin1Char('/') + name); }

// Frame `index` of a test movie, in a colour of its own and stamped 33333 microseconds after the
// one before. Frame 10 has hue 370 % 360 = 10 and time 1333330.
platform::SampleBufferRef frameAt(int index, QSize size = {160, 120})
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor::fromHsv((index * 37) % 360, 200, 220));
    return platform::makeVideoSampleBuffer(image, 1000000 + qint64(index) * 33333);
}

// A piece of 882 samples of two bytes, one channel. At 44100 samples a second that lasts 20 ms,
// the step between the time stamps, so consecutive pieces join without a gap.
platform::SampleBufferRef soundAt(int index)
{
    return platform::makeAudioSampleBuffer(QByteArray(882 * 2, '\x10'), {44100, 1}, 1000000 + qint64(index) * 20000);
}

// The size equals the default size of frameAt(), so these frames go into the movie unscaled.
platform::MovieVideoSettings smallSettings()
{
    platform::MovieVideoSettings s;
    s.width = 160;
    s.height = 120;
    s.averageBitRate = 300000;
    return s;
}
} // namespace

TEST(QNAssetWriterCoordinator, PreparesRecordsAndFinishesWithOneReportEach)
{
    auto log = std::make_shared<WriterLog>();
    auto writer = std::make_shared<QNAssetWriterCoordinator>(movieURL(QStringLiteral("a.mp4")));
    writer->addVideoTrackWithSourceFormatDescription(frameAt(0)->formatDescription, smallSettings());
    writer->addAudioTrackWithSourceFormatDescription(soundAt(0)->formatDescription, std::nullopt);
    writer->setDelegate(log, qnMainQueueRef());
    // Before preparing, samples have nowhere to go.
    writer->appendVideoSampleBuffer(frameAt(0));
    // The early frame neither starts the writer nor makes it fail.
    EXPECT_EQ(writer->status(), QNAssetWriterCoordinator::Idle);
    writer->prepareToRecord();
    writer->prepareToRecord(); // a second one changes nothing
    ASSERT_TRUE(testsupport::waitUntil([&] { return !log->events().isEmpty(); }));
    EXPECT_EQ(log->events(), QStringList{QStringLiteral("prepared")});
    EXPECT_EQ(writer->status(), QNAssetWriterCoordinator::Recording);
    // Sound before the first frame is dropped; the movie starts at the first frame.
    writer->appendAudioSampleBuffer(soundAt(0));
    // Each frame comes with the next two pieces of sound: frame 1 at 1033333 with pieces 2 and 3
    // at 1040000 and 1060000, frame 2 with pieces 4 and 5. No piece is skipped or given twice, and
    // none is older than the first frame.
    for (int i = 1; i <= 10; ++i) {
        writer->appendVideoSampleBuffer(frameAt(i));
        writer->appendAudioSampleBuffer(soundAt(2 * i));
        writer->appendAudioSampleBuffer(soundAt(2 * i + 1));
    }
    writer->finishRecording(); // the ten frames queued before still go in
    // Finishing at once (3); the writing queue may already have taken it further.
    EXPECT_GE(writer->status(), QNAssetWriterCoordinator::FinishingRecordingPart1);
    ASSERT_TRUE(testsupport::waitUntil([&] { return log->events().size() == 2; }));
    EXPECT_EQ(log->events().last(), QStringLiteral("finished"));
    EXPECT_EQ(writer->status(), QNAssetWriterCoordinator::Finished);
    const QString path = writer->URL().toLocalFile();
    const platform::MovieTrackInfo info = platform::movieTrackInfo(path);
    ASSERT_TRUE(info.valid);
    // Ten and not eleven: the frame given before prepareToRecord() is not kept for later.
    EXPECT_EQ(info.videoFrameCount, 10);
    EXPECT_EQ(info.naturalSize, QSize(160, 120));
    EXPECT_TRUE(info.hasAudio);
    // The default transform: a quarter turn.
    EXPECT_EQ(info.preferredTransform, QTransform(0, 1, -1, 0, 0, 0));
    // A repeated finish after the end reports nothing and leaves the file whole.
    const qint64 size = QFileInfo(path).size();
    writer->finishRecording();
    writer->appendVideoSampleBuffer(frameAt(11));
    // Waiting for a report cannot show that none comes. Running all the queues dry first makes the
    // unchanged count below mean something.
    settle(*writer);
    EXPECT_EQ(log->events().size(), 2);
    EXPECT_EQ(writer->status(), QNAssetWriterCoordinator::Finished);
    EXPECT_EQ(QFileInfo(path).size(), size);
}

TEST(QNAssetWriterCoordinator, FinishBeforeRecordingFailsOnceAndLeavesNoFile)
{
    // Runs the early finish from both states that come before recording: still idle, and with a
    // preparation under way.
    for (bool prepared : {false, true}) {
        SCOPED_TRACE(prepared);
        auto log = std::make_shared<WriterLog>();
        auto writer = std::make_shared<QNAssetWriterCoordinator>(movieURL(QStringLiteral("early-%1.mp4").arg(prepared)));
        writer->addVideoTrackWithSourceFormatDescription(frameAt(0)->formatDescription, smallSettings());
        writer->setDelegate(log, qnMainQueueRef());
        {
            // Preparation waits behind the held background queue: the finish finds status 1.
            BackgroundHold hold;
            if (prepared) {
                writer->prepareToRecord();
                EXPECT_EQ(writer->status(), QNAssetWriterCoordinator::PreparingToRecord);
            }
            writer->finishRecording();
            // Checked without any wait: finishRecording() sets the failure before it returns, and
            // the held preparation has had no chance to run.
            EXPECT_EQ(writer->status(), QNAssetWriterCoordinator::Failed);
        }
        // The preparation has run meanwhile and seen the failure: no second report, no file.
        settle(*writer);
        EXPECT_EQ(log->events(), QStringList{QStringLiteral("failed:Recording finish abnormal/Not recording")});
        EXPECT_EQ(writer->status(), QNAssetWriterCoordinator::Failed);
        EXPECT_FALSE(QFileInfo::exists(writer->URL().toLocalFile()));
        writer->finishRecording(); // in status 6: nothing
        settle(*writer);
        EXPECT_EQ(log->events().size(), 1);
    }
}

TEST(QNAssetWriterCoordinator, FailuresEndInStatusSixWithTheFileDeleted)
{
    struct Case {
        const char *name;
        bool fileThere;
        platform::MovieVideoSettings video;
        std::optional<platform::MovieAudioSettings> audio;
        bool withDelegate;
        QString report;
    };
    // The one change from the accepted settings is the odd width, so a refusal can be put down to
    // it.
    platform::MovieVideoSettings odd = smallSettings();
    odd.width = 161;
    // Both the refused video and the refused sound settings end in this same text, which does not
    // tell which of the tracks was at fault.
    const QString cannotSetup = QStringLiteral("failed:Recording cannot be started/Cannot setup asset writer input.");
    const Case cases[] = {
        {"a file already there", true, smallSettings(), std::nullopt, true, QStringLiteral("failed:a file is already at")},
        {"video settings refused", false, odd, std::nullopt, true, cannotSetup},
        {"sound settings refused", false, smallSettings(), platform::MovieAudioSettings{44000, 1, 64000}, true, cannotSetup},
        {"no delegate", false, odd, std::nullopt, false, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The file is named after the case, for example a-file-already-there.mp4, so that what one
        // case leaves behind cannot make the next one fail for the wrong reason.
        const QUrl url = movieURL(QString::fromLatin1(c.name).replace(' ', '-') + QStringLiteral(".mp4"));
        if (c.fileThere) {
            // The block's end closes the file, so its content is on disk before the writer looks
            // at the URL.
            QFile file(url.toLocalFile());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("old");
        }
        auto log = std::make_shared<WriterLog>();
        auto writer = std::make_shared<QNAssetWriterCoordinator>(url);
        writer->addVideoTrackWithSourceFormatDescription(frameAt(0)->formatDescription, c.video);
        writer->addAudioTrackWithSourceFormatDescription(soundAt(0)->formatDescription, c.audio);
        if (c.withDelegate)
            writer->setDelegate(log, qnMainQueueRef());
        writer->prepareToRecord();
        // Waits on the status and not on the log, since the case without a delegate gets no report
        // to wait for.
        ASSERT_TRUE(testsupport::waitUntil([&] { return writer->status() == QNAssetWriterCoordinator::Failed; }));
        // The status can be seen as failed before the report has reached the main thread, so the
        // log is read after this.
        settle(*writer);
        const QStringList events = log->events();
        if (c.report.isEmpty()) {
            EXPECT_TRUE(events.isEmpty());
        } else {
            ASSERT_EQ(events.size(), 1);
            // A prefix is enough here: the text for a file already there goes on after the part
            // the table gives.
            EXPECT_TRUE(events[0].startsWith(c.report)) << events[0].toStdString();
        }
        // Reaching status 6 deletes the file at the URL, whoever made it.
        EXPECT_FALSE(QFileInfo::exists(url.toLocalFile()));
    }
}

TEST(QNAssetWriterCoordinator, MisuseIsIgnoredWithoutAReport)
{
    auto log = std::make_shared<WriterLog>();
    auto other = std::make_shared<WriterLog>();
    auto writer = std::make_shared<QNAssetWriterCoordinator>(movieURL(QStringLiteral("misuse.mp4")));
    writer->setDelegate(log, qnMainQueueRef());
    writer->setDelegate(other, nullptr); // a delegate without a queue: ignored
    // The refused call must leave the earlier pair whole. Had it replaced the delegate or cleared
    // the queue, the reports expected further down would not reach `log`.
    EXPECT_EQ(writer->delegate(), log);
    writer->addVideoTrackWithSourceFormatDescription(nullptr, smallSettings()); // no format: ignored
    writer->addVideoTrackWithSourceFormatDescription(frameAt(0)->formatDescription, smallSettings());
    // A second video track (a larger one) is not taken.
    writer->addVideoTrackWithSourceFormatDescription(frameAt(0, {640, 480})->formatDescription, std::nullopt);
    writer->prepareToRecord();
    ASSERT_TRUE(testsupport::waitUntil([&] { return writer->status() == QNAssetWriterCoordinator::Recording; }));
    // Tracks are settled by the time the writer records. The missing sound track in the finished
    // file shows that this call had no effect.
    writer->addAudioTrackWithSourceFormatDescription(soundAt(0)->formatDescription, std::nullopt); // too late
    for (int i = 1; i <= 3; ++i)
        writer->appendVideoSampleBuffer(frameAt(i));
    writer->appendVideoSampleBuffer(nullptr);
    writer->finishRecording();
    ASSERT_TRUE(testsupport::waitUntil([&] { return writer->status() == QNAssetWriterCoordinator::Finished; }));
    // The finished status can be visible before its report is delivered; without this the list
    // could still lack its last entry.
    settle(*writer);
    EXPECT_EQ(log->events(), (QStringList{QStringLiteral("prepared"), QStringLiteral("finished")}));
    EXPECT_TRUE(other->events().isEmpty());
    const auto info = platform::movieTrackInfo(writer->URL().toLocalFile());
    // The size tells which video track was kept: 640 x 480 here would mean that the second one had
    // replaced the first.
    EXPECT_EQ(info.naturalSize, QSize(160, 120));
    EXPECT_FALSE(info.hasAudio);
}

TEST(QNAssetWriterCoordinator, FallbackSettingsFollowTheSourceSize)
{
    struct Case {
        QSize size;
        qint64 bitRate;
    };
    // 4.05 bits per pixel below 640 x 480 pixels, 10.1 from there (single precision, truncated).
    for (const Case &c : {Case{{320, 240}, 311040}, Case{{639, 480}, 1242216}, Case{{640, 480}, 3102720},
                          Case{{1280, 720}, 9308160}}) {
        SCOPED_TRACE(c.size.width());
        // The function is called without a writer and takes the size from the format description
        // alone; the frame's pixels play no part.
        const auto settings = QNAssetWriterCoordinator::fallbackVideoSettingsForSourceFormatDescription(
            frameAt(0, c.size)->formatDescription);
        EXPECT_EQ(settings.width, c.size.width());
        EXPECT_EQ(settings.height, c.size.height());
        // 320 x 240 is 76800 pixels, and 76800 x 4.05 = 311040. The step depends on the pixel
        // count: 639 x 480 = 306720 pixels still gives 306720 x 4.05 = 1242216, while 640 x 480 =
        // 307200 pixels gives 307200 x 10.1 = 3102720.
        EXPECT_EQ(settings.averageBitRate, c.bitRate);
        EXPECT_EQ(settings.expectedSourceFrameRate, 30);
        EXPECT_EQ(settings.maxKeyFrameInterval, 30);
    }
    // Used when a track comes without settings: the movie has the source's size.
    auto writer = std::make_shared<QNAssetWriterCoordinator>(movieURL(QStringLiteral("fallback.mp4")));
    writer->addVideoTrackWithSourceFormatDescription(frameAt(0, {320, 240})->formatDescription, std::nullopt);
    writer->prepareToRecord();
    ASSERT_TRUE(testsupport::waitUntil([&] { return writer->status() == QNAssetWriterCoordinator::Recording; }));
    writer->appendVideoSampleBuffer(frameAt(1, {320, 240}));
    writer->finishRecording();
    ASSERT_TRUE(testsupport::waitUntil([&] { return writer->status() == QNAssetWriterCoordinator::Finished; }));
    EXPECT_EQ(platform::movieTrackInfo(writer->URL().toLocalFile()).naturalSize, QSize(320, 240));
}

namespace {
// A capture coordinator running on the pattern camera and the tone, its reports on the main queue.
struct Capture {
    // Members are destroyed from the last to the first, so the coordinator goes before the log it
    // reports to and before the clock. Keep this order.
    testsupport::ManualClock clock;
    CaptureLog log;
    std::shared_ptr<QNCaptureSessionAssetWriterCoordinator> coordinator;

    // The screen is set first because the coordinator's compression settings come from its height.
    // The default of 120 points gives a movie 240 pixels square.
    explicit Capture(double screenHeight = 120)
    {
        // Works on a copy of the current screen, so everything but the height stays as it was.
        auto screen = platform::Device::current().screen();
        screen.size.setHeight(screenHeight);
        platform::Device::current().setScreen(screen);
        coordinator = QNCaptureSessionAssetWriterCoordinator::create();
        coordinator->setDelegate(&log, qnMainQueueRef());
        coordinator->startRunning();
        // startRunning() does its work on the session queue; the empty block returns once that
        // work is done.
        coordinator->sessionQueue().sync([] {});
        testsupport::drainEvents(); // the microphone starts on the main thread
    }
    // Stops the session and waits for the stop to have run while the log and the clock still
    // exist.
    ~Capture()
    {
        coordinator->stopRunning();
        coordinator->sessionQueue().sync([] {});
    }
    // Advances the clock by whole camera frames, each handled before the next as in real time
    // (the tone's sound, made at once on the main thread, interleaves with them).
    void frames(int count)
    {
        auto output = coordinator->videoDataOutput();
        for (int i = 0; i < count; ++i) {
            // Read before the clock moves. Read afterwards, it could already include the new
            // frame, and the wait would then look for one more that does not come.
            const qint64 before = output->deliveredCount();
            // 34 ms is just over the 33.3 ms between frames at 30 a second, so each step brings a
            // new frame due.
            clock.advanceMs(34);
            // ASSERT_TRUE leaves this function and not the test that called it: after a failure
            // here the test goes on with fewer frames.
            ASSERT_TRUE(testsupport::waitUntil([&] { return output->deliveredCount() > before; }));
            // A delivered frame may still be in the hands of the queue that handles it. Both
            // queues are emptied so that the next step finds it done.
            coordinator->videoDataOutputQueue().sync([] {});
            coordinator->audioDataOutputQueue().sync([] {});
        }
    }
    // A whole recording of `count` frames; answers the file.
    QString record(const QString &name, int count)
    {
        const QUrl url = movieURL(name);
        coordinator->startRecordingToOutputFileURL(url);
        EXPECT_TRUE(testsupport::waitUntil([&] { return log.events.contains(QStringLiteral("began")); }));
        frames(count);
        coordinator->stopRecording();
        EXPECT_TRUE(testsupport::waitUntil([&] { return log.events.size() >= 2; }));
        return url.toLocalFile();
    }
};
} // namespace

TEST(QNCaptureSessionAssetWriterCoordinator, CompressionSettingsComeFromTheScreenHeight)
{
    // The side is twice the height rounded up to a multiple of 16: 667 gives 1334 and then 1344,
    // 812 gives 1624 and then 1632, 120 gives 240 as it is. The bit rate is three times the square
    // of the side before rounding: 1334 x 1334 x 3 = 5338668.
    struct Case {
        double height;
        int side;
        qint64 bitRate;
    };
    for (const Case &c : {Case{667, 1344, 5338668}, Case{812, 1632, 7912128}, Case{120, 240, 172800}}) {
        SCOPED_TRACE(c.height);
        Capture capture(c.height);
        const auto settings = capture.coordinator->videoCompressionSettings();
        EXPECT_EQ(settings.width, c.side);
        EXPECT_EQ(settings.height, c.side);
        EXPECT_EQ(settings.averageBitRate, c.bitRate);
        EXPECT_EQ(settings.expectedSourceFrameRate, 15);
        EXPECT_EQ(settings.maxKeyFrameInterval, 30);
        EXPECT_EQ(settings.scalingMode, platform::MovieVideoSettings::ScalingMode::AspectFill);
        // No sound had come when the settings were made: the writer's plain AAC.
        EXPECT_FALSE(capture.coordinator->audioCompressionSettings().has_value());
    }
}

TEST(QNCaptureSessionAssetWriterCoordinator, TransformAndOrientationTables)
{
    struct Case {
        CaptureDevice::Position position;
        qint64 orientation;
        QTransform transform;
    };
    const auto back = CaptureDevice::Position::Back, front = CaptureDevice::Position::Front;
    // The back camera's matrices have determinant 1, plain turns; the front camera's have -1, a
    // turn together with a mirroring. The orientations 0 and 7, outside 1 to 4, get the same
    // matrix as 1.
    const Case cases[] = {
        {back, 4, QTransform(-1, 0, 0, -1, 0, 0)},  {back, 3, QTransform()},
        {back, 2, QTransform(0, -1, 1, 0, 0, 0)},   {back, 1, QTransform(0, 1, -1, 0, 0, 0)},
        {back, 0, QTransform(0, 1, -1, 0, 0, 0)},   {front, 4, QTransform(-1, 0, 0, 1, 0, 0)},
        {front, 3, QTransform(1, 0, 0, -1, 0, 0)},  {front, 2, QTransform(0, -1, -1, 0, 0, 0)},
        {front, 1, QTransform(0, 1, 1, 0, 0, 0)},   {front, 7, QTransform(0, 1, 1, 0, 0, 0)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.position) * 10 + c.orientation);
        EXPECT_EQ(QNCaptureSessionAssetWriterCoordinator::trackTransformFor(c.position, c.orientation), c.transform);
    }
    // The y value has to reach 0.3 to give 2: 0.29 still gives 1. When x and y are equally large,
    // as with 0.5 and 0.5, y decides, and no tilt at all counts as 1.
    struct Tilt {
        double x, y;
        qint64 orientation;
    };
    for (const Tilt &t : {Tilt{0, -1, 1}, Tilt{0, 0.3, 2}, Tilt{0, 0.29, 1}, Tilt{-0.9, 0.2, 3}, Tilt{0.9, -0.2, 4},
                          Tilt{0.5, 0.5, 2}, Tilt{0, 0, 1}}) {
        SCOPED_TRACE(t.x * 100 + t.y);
        EXPECT_EQ(QNCaptureSessionAssetWriterCoordinator::orientationForAcceleration(t.x, t.y), t.orientation);
    }
}

TEST(QNCaptureSessionAssetWriterCoordinator, RecordsASquareMovieTurnedForHowThePhoneIsHeld)
{
    struct Case {
        const char *name;
        platform::Device::Acceleration tilt;
        bool front;
        QTransform transform;
    };
    const Case cases[] = {
        {"upright, back", {0, -1, 0}, false, QTransform(0, 1, -1, 0, 0, 0)},
        {"upside down, front", {0, 1, 0}, true, QTransform(0, -1, -1, 0, 0, 0)},
        {"landscape, back", {-1, 0, 0}, false, QTransform()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the coordinator exists, so its first accelerometer sample already finds the
        // phone held this way.
        platform::Device::current().setAccelerometerSample(c.tilt);
        Capture capture;
        if (c.front)
            capture.coordinator->swapFrontAndBackCameras();
        // 31 frames of 34 ms are 1054 ms.
        capture.frames(31); // past the first accelerometer sample, a second after the start
        // The name loses its comma and its spaces: "upright, back" becomes upright-back.mp4.
        const QString path = capture.record(QString::fromLatin1(c.name).replace(' ', '-').remove(',') + QStringLiteral(".mp4"), 30);
        // The second entry ends with the file name, so the recording ended without an error.
        EXPECT_EQ(capture.log.events, (QStringList{QStringLiteral("began"), QStringLiteral("ended:") + QFileInfo(path).fileName()}));
        EXPECT_EQ(capture.coordinator->recordingStatus(), QNCaptureSessionAssetWriterCoordinator::Idle);
        // The writer serves one recording and is let go at its end.
        EXPECT_EQ(capture.coordinator->assetWriterCoordinator(), nullptr);
        const auto info = platform::movieTrackInfo(path);
        ASSERT_TRUE(info.valid);
        // Square, whatever the camera's own 1280 x 720: 2 x 120 points rounded up to 16.
        EXPECT_EQ(info.naturalSize, QSize(240, 240));
        EXPECT_EQ(info.preferredTransform, c.transform);
        EXPECT_GT(info.videoFrameCount, 0);
        EXPECT_TRUE(info.hasAudio); // the tone had come before the start
    }
}

TEST(QNCaptureSessionAssetWriterCoordinator, WithoutSoundBeforeTheStartTheMovieHasNoSoundTrack)
{
    // Has to come before the capture is made, since its constructor already starts the microphone.
    platform::MediaAuthorization::setAuthorizationStatus(platform::MediaType::Audio, platform::AuthorizationStatus::Denied);
    Capture capture;
    capture.frames(3);
    // The sound track is decided when the recording starts. The frames before it gave sound the
    // time to come, so its absence is due to the refused permission and not to an early start.
    const QString path = capture.record(QStringLiteral("silent.mp4"), 10);
    const auto info = platform::movieTrackInfo(path);
    ASSERT_TRUE(info.valid);
    EXPECT_FALSE(info.hasAudio);
}

TEST(QNCaptureSessionAssetWriterCoordinator, StartAndStopOrder)
{
    Capture capture;
    capture.frames(2);
    {
        // A stop right after the start, before the writer is prepared: ended with the error, no file.
        BackgroundHold hold;
        capture.coordinator->startRecordingToOutputFileURL(movieURL(QStringLiteral("short.mp4")));
        EXPECT_EQ(capture.coordinator->recordingStatus(), QNCaptureSessionAssetWriterCoordinator::StartingRecording);
        // Ignored because the coordinator is no longer idle. The URL checked next stays that of
        // the first call.
        capture.coordinator->startRecordingToOutputFileURL(movieURL(QStringLiteral("second.mp4"))); // ignored
        EXPECT_EQ(capture.coordinator->recordingURL().fileName(), QStringLiteral("short.mp4"));
        // Called while the hold is still in place, so the writer cannot have been prepared by the
        // time it is told to finish.
        capture.coordinator->stopRecording();
    }
    ASSERT_TRUE(testsupport::waitUntil([&] { return !capture.log.events.isEmpty(); }));
    // Lets the released preparation run to its end, so a late second report or a file made after
    // the failure would show in the checks below.
    backgroundQueue().waitForDone();
    testsupport::drainEvents();
    // No "began" comes first: that report needs a prepared writer. The text is the description
    // from the writer's error, passed on by the coordinator.
    EXPECT_EQ(capture.log.events, QStringList{QStringLiteral("ended:short.mp4:Recording finish abnormal")});
    EXPECT_FALSE(QFileInfo::exists(movieURL(QStringLiteral("short.mp4")).toLocalFile()));
    EXPECT_FALSE(QFileInfo::exists(movieURL(QStringLiteral("second.mp4")).toLocalFile()));
    EXPECT_EQ(capture.coordinator->recordingStatus(), QNCaptureSessionAssetWriterCoordinator::Idle);
    capture.coordinator->stopRecording(); // in status 0: nothing
    // A stop repeated while finishing: the file survives and one end is reported.
    capture.log.events.clear();
    capture.coordinator->startRecordingToOutputFileURL(movieURL(QStringLiteral("twice.mp4")));
    ASSERT_TRUE(testsupport::waitUntil([&] { return capture.log.events.contains(QStringLiteral("began")); }));
    capture.frames(5);
    capture.coordinator->stopRecording();
    capture.coordinator->stopRecording();
    ASSERT_TRUE(testsupport::waitUntil([&] { return capture.log.events.size() == 2; }));
    // A second end, if the repeated stop caused one, would come after the two awaited reports. The
    // queues are emptied before the list is compared.
    backgroundQueue().waitForDone();
    testsupport::drainEvents();
    EXPECT_EQ(capture.log.events, (QStringList{QStringLiteral("began"), QStringLiteral("ended:twice.mp4")}));
    EXPECT_TRUE(platform::movieTrackInfo(movieURL(QStringLiteral("twice.mp4")).toLocalFile()).valid);
}

TEST(QNCaptureSessionAssetWriterCoordinator, OrientationIsFrozenWhileRecording)
{
    Capture capture;
    capture.frames(31);
    EXPECT_EQ(capture.coordinator->startCaptureOrientation(), 1);
    capture.coordinator->startRecordingToOutputFileURL(movieURL(QStringLiteral("frozen.mp4")));
    // Checked right after the start call: the watching ends with the call itself and not when the
    // writer is ready.
    EXPECT_FALSE(capture.coordinator->isAccelerometerWatching());
    platform::Device::current().setAccelerometerSample({-1, 0, 0}); // turned to landscape
    ASSERT_TRUE(testsupport::waitUntil([&] { return capture.log.events.contains(QStringLiteral("began")); }));
    // 62 x 34 ms = 2108 ms, time for two samples at one a second, so an orientation still being
    // followed would have changed by now.
    capture.frames(62);
    EXPECT_EQ(capture.coordinator->startCaptureOrientation(), 1);
    capture.coordinator->stopRecording();
    // The watching resumes with the stop call, before the file is finished.
    EXPECT_TRUE(capture.coordinator->isAccelerometerWatching());
    ASSERT_TRUE(testsupport::waitUntil([&] { return capture.log.events.size() == 2; }));
    // The movie keeps the turn for the way the phone was held at the start, although it was in
    // landscape for the frames recorded.
    EXPECT_EQ(platform::movieTrackInfo(movieURL(QStringLiteral("frozen.mp4")).toLocalFile()).preferredTransform,
              QTransform(0, 1, -1, 0, 0, 0));
    // Another 1054 ms bring a fresh sample, and the tilt set during the recording now counts.
    capture.frames(31);
    EXPECT_EQ(capture.coordinator->startCaptureOrientation(), 3);
}

TEST(QNCaptureSessionCoordinator, SwapsKeepACameraInTheSession)
{
    struct Case {
        const char *name;
        TestPatternCamera::Options options;
        CaptureDevice::Position afterSwap;
        bool newInput;
    };
    TestPatternCamera::Options noFront;
    noFront.hasFrontCamera = false;
    TestPatternCamera::Options brokenFront;
    brokenFront.cannotOpen = {CaptureDevice::Position::Front};
    const Case cases[] = {
        {"both cameras", {}, CaptureDevice::Position::Front, true},
        {"no front camera: the back one again, through a new input", noFront, CaptureDevice::Position::Back, true},
        {"a front camera that cannot open: the back one stays", brokenFront, CaptureDevice::Position::Back, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the capture is made, as its coordinator opens a camera on creation.
        TestPatternCamera::setOptions(c.options);
        Capture capture;
        const auto before = capture.coordinator->cameraDeviceInput();
        ASSERT_NE(before, nullptr);
        EXPECT_EQ(before->device()->position(), CaptureDevice::Position::Back);
        capture.coordinator->swapFrontAndBackCameras();
        const auto after = capture.coordinator->cameraDeviceInput();
        EXPECT_EQ(after->device()->position(), c.afterSwap);
        // Compares the input objects, not the cameras: without a front camera the swap ends on the
        // back one again, yet through a different input.
        EXPECT_EQ(after != before, c.newInput);
        const auto inputs = capture.coordinator->captureSession()->inputs();
        EXPECT_TRUE(inputs.contains(after));
        // The microphone can have an input in the same session, so the count takes in video inputs
        // alone. Two would mean that the old camera was not removed, none that the swap lost it.
        EXPECT_EQ(std::count_if(inputs.begin(), inputs.end(),
                                [](const auto &i) { return i->device()->mediaType() == platform::CaptureMediaType::Video; }),
                  1);
        // Frames still come, from the camera now in use.
        capture.frames(2);
    }
}

TEST(QNCaptureSessionCoordinator, ZoomAndFocusActOnlyUnderTheLock)
{
    struct Case {
        const char *name;
        bool lockFails;
        double factor;
        bool answer;
        double zoomAfter;
    };
    // The limit itself is refused: a factor has to be below 16 to be taken. A refused factor
    // leaves the zoom at 1 and is not cut down to the limit.
    const Case cases[] = {
        {"below the maximum", false, 2.0, true, 2.0},
        {"at the maximum", false, 16.0, false, 1.0},
        {"beyond it", false, 20.0, false, 1.0},
        {"the lock fails", true, 2.0, false, 1.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The zoom belongs to the cameras and outlives a coordinator. Without the reset, the 2.0
        // of the first case would still be there in the second, which expects 1.0.
        TestPatternCamera::reset(); // the cameras' zoom as new
        TestPatternCamera::Options options;
        options.lockFails = c.lockFails;
        TestPatternCamera::setOptions(options);
        Capture capture;
        EXPECT_EQ(capture.coordinator->setScaleFactor(c.factor), c.answer);
        capture.frames(2);
        const auto camera = capture.coordinator->cameraDeviceInput()->device();
        EXPECT_DOUBLE_EQ(camera->videoZoomFactor(), c.zoomAfter);
        // Holds for the refused factors too: whichever way the call ends, the camera is not left
        // locked.
        EXPECT_FALSE(camera->isLockedForConfiguration());
        capture.coordinator->setFocusPoint({0.25, 0.75});
        // setFocusPoint() answers nothing, so the camera's own value has to tell. When the lock
        // fails it stays at the middle, (0.5, 0.5).
        EXPECT_EQ(camera->focusPointOfInterest(), c.lockFails ? QPointF(0.5, 0.5) : QPointF(0.25, 0.75));
    }
}

TEST(QNCaptureSessionCoordinator, DelegatePreviewAndSessionQueue)
{
    Capture capture;
    CaptureLog other;
    capture.coordinator->setDelegate(&other, nullptr); // no queue: the earlier pair stays
    EXPECT_EQ(capture.coordinator->delegate(), &capture.log);
    EXPECT_EQ(capture.coordinator->sessionQueue().label(), QStringLiteral("com.example.capturepipeline.session"));
    auto *preview = capture.coordinator->previewLayer();
    ASSERT_NE(preview, nullptr);
    // Asking again gives the same preview and not a second one.
    EXPECT_EQ(capture.coordinator->previewLayer(), preview);
    // Declared after the capture, so the preview is destroyed before the coordinator it came from.
    std::unique_ptr<QWidget> owner(preview); // the caller owns the placed preview
    // Running follows the calls' order on the session queue.
    capture.coordinator->stopRunning();
    capture.coordinator->startRunning();
    capture.coordinator->stopRunning();
    // One wait covers the three calls above, since they run in turn; the last one, a stop, decides
    // the state.
    capture.coordinator->sessionQueue().sync([] {});
    EXPECT_FALSE(capture.coordinator->captureSession()->isRunning());
    capture.coordinator->startRunning();
    capture.coordinator->sessionQueue().sync([] {});
    EXPECT_TRUE(capture.coordinator->captureSession()->isRunning());
}

TEST(QNCaptureSessionAssetWriterCoordinator, PhotosTurnWithTheOrientationAndMirrorTheFrontCamera)
{
    struct Case {
        const char *name;
        bool waitForSample;
        bool front;
        QSize size;
        QPoint red; // where the camera's top-left block is in the photo
    };
    // The red block is near (5, 5) in the camera's 1280 x 720 picture. A quarter turn to 720 x
    // 1280 takes that point to x = 719 - 5 = 714, y = 5; mirroring for the front camera takes x to
    // 719 - 714 = 5.
    const Case cases[] = {
        {"before the first accelerometer sample: landscape", false, false, {1280, 720}, {5, 5}},
        {"held upright", true, false, {720, 1280}, {714, 5}},
        {"held upright, front camera", true, true, {720, 1280}, {5, 5}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Capture capture;
        if (c.front)
            capture.coordinator->swapFrontAndBackCameras();
        // One frame is 34 ms, well before the sample due after a second; 31 frames are 1054 ms,
        // just past it.
        capture.frames(c.waitForSample ? 31 : 1);
        EXPECT_EQ(capture.coordinator->currentVideoOrientation(), c.waitForSample ? 1 : 3);
        // The completion may run on another thread than the test, so the result is shared under a
        // lock.
        std::mutex mutex;
        std::optional<std::pair<QNCaptureError, QImage>> result;
        capture.coordinator->capturePhoto([&](const QNCaptureError &error, const QImage &image) {
            std::lock_guard lock(mutex);
            EXPECT_FALSE(result.has_value()); // once
            result = std::make_pair(error, image);
        });
        // The clock moves by hand, so the photo needs one more camera frame made for it.
        capture.frames(1);
        ASSERT_TRUE(testsupport::waitUntil([&] {
            std::lock_guard lock(mutex);
            return result.has_value();
        }));
        std::lock_guard lock(mutex);
        EXPECT_TRUE(result->first.isNull());
        const QImage &photo = result->second;
        EXPECT_EQ(photo.size(), c.size);
        // Limits in place of an exact colour leave room for small changes in conversion. The low
        // green, checked next, keeps a white or yellow pixel from passing as red.
        EXPECT_GT(photo.pixelColor(c.red).red(), 200);
        EXPECT_LT(photo.pixelColor(c.red).green(), 80);
    }
}

TEST(QNCaptureSessionAssetWriterCoordinator, PhotoWithoutACameraReportsTheError)
{
    TestPatternCamera::Options options;
    // With neither camera able to open there is nothing to fall back on, so the coordinator is
    // left without a camera input.
    options.cannotOpen = {CaptureDevice::Position::Back, CaptureDevice::Position::Front};
    TestPatternCamera::setOptions(options);
    Capture capture;
    EXPECT_EQ(capture.coordinator->cameraDeviceInput(), nullptr);
    QNCaptureError error;
    QImage image;
    int calls = 0;
    capture.coordinator->capturePhoto([&](const QNCaptureError &e, const QImage &i) {
        ++calls;
        error = e;
        image = i;
    });
    // Checked without a wait: with no camera the completion is called before capturePhoto()
    // returns, which is also why these locals need no lock.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(error.domain, QStringLiteral("QNShortRercoder"));
    EXPECT_EQ(error.code, 200);
    EXPECT_EQ(error.localizedDescription, QStringLiteral("Camera session not started or Photo disabled"));
    EXPECT_TRUE(image.isNull());
    // Zooming without a camera is refused with the same answer as a factor out of range.
    EXPECT_FALSE(capture.coordinator->setScaleFactor(2));
}
