/*
 * Records camera and microphone samples into a movie and takes still photos. Samples refresh the
 * stored format descriptions and reach the current writer only while the status is Recording. The
 * status goes from Idle through StartingRecording, Recording and StoppingRecording back to Idle:
 * start and stop calls begin a step, the writer's callbacks complete it, and
 * transitionToRecordingStatus turns changes into delegate reports. m_lock guards this state and
 * must be recursive, because methods that hold it call others that take it again.
 */
#include "QNCaptureSessionAssetWriterCoordinator.h"

#include <platform/Device.h>
#include <platform/Diagnostics.h>

#include <cmath>

using platform::CaptureDevice;
using platform::CaptureMediaType;

namespace {
// A rotation by a multiple of a quarter turn, exact (no 6e-17 for cos(pi/2)).
QTransform quarterTurns(int quarters)
{
    static const int cosines[] = {1, 0, -1, 0};
    static const int sines[] = {0, 1, 0, -1};
    // % keeps the sign in C++, so the added 4 brings negative counts into 0 to 3: -1 gives 3.
    const int q = ((quarters % 4) + 4) % 4;
    return QTransform(cosines[q], sines[q], -sines[q], cosines[q], 0, 0);
}
} // namespace

// Setup runs after make_shared because startUpdateAccelerometer takes weak_from_this(), which is
// still empty inside a constructor; the update handler would then find it expired and drop each
// reading.
std::shared_ptr<QNCaptureSessionAssetWriterCoordinator> QNCaptureSessionAssetWriterCoordinator::create()
{
    auto coordinator = std::make_shared<QNCaptureSessionAssetWriterCoordinator>();
    coordinator->initialise();
    return coordinator;
}

QNCaptureSessionAssetWriterCoordinator::QNCaptureSessionAssetWriterCoordinator() = default;

QNCaptureSessionAssetWriterCoordinator::~QNCaptureSessionAssetWriterCoordinator()
{
    // Samples on their way stop here; a call under way ends first.
    if (m_videoDataOutput)
        m_videoDataOutput->setSampleBufferDelegate(nullptr, nullptr);
    if (m_audioDataOutput)
        m_audioDataOutput->setSampleBufferDelegate(nullptr, nullptr);
    captureSession()->stopRunning();
    stopUpdateAccelerometer();
    // Let go of the queues here, before the rest of the coordinator; a queue whose last owner
    // goes on one of its own tasks ends after that task.
    m_videoDataOutputQueue.reset();
    m_audioDataOutputQueue.reset();
    m_writerCallbackQueue.reset();
}

void QNCaptureSessionAssetWriterCoordinator::initialise()
{
    // The video queue runs at high priority, as the platform's global high queue's target would.
    m_videoDataOutputQueue = qnMakeSerialQueue(QStringLiteral("com.zt.qn.capturesession.videodata"));
    m_audioDataOutputQueue = qnMakeSerialQueue(QStringLiteral("com.zt.qn.capturesession.audiodata"));
    addDataOutputsToCaptureSession(captureSession());
    addStillImageOutputToCaptureSession(captureSession());
    startUpdateAccelerometer();
}

void QNCaptureSessionAssetWriterCoordinator::addDataOutputsToCaptureSession(
    const std::shared_ptr<platform::CaptureSession> &session)
{
    m_videoDataOutput = std::make_shared<platform::CaptureVideoDataOutput>();
    // Late frames are not discarded here: the writer's input decides what it drops.
    m_videoDataOutput->setAlwaysDiscardsLateVideoFrames(false);
    m_videoDataOutput->setSampleBufferDelegate(this, m_videoDataOutputQueue.get());
    m_audioDataOutput = std::make_shared<platform::CaptureAudioDataOutput>();
    m_audioDataOutput->setSampleBufferDelegate(this, m_audioDataOutputQueue.get());
    addOutput(m_videoDataOutput, session);
    if (const auto connection = m_videoDataOutput->connectionWithMediaType(CaptureMediaType::Video);
        connection && connection->isVideoStabilizationSupported())
        connection->setPreferredVideoStabilizationMode(platform::CaptureConnection::StabilizationMode::Cinematic);
    addOutput(m_audioDataOutput, session);
    setCompressionSettings();
}

void QNCaptureSessionAssetWriterCoordinator::addStillImageOutputToCaptureSession(
    const std::shared_ptr<platform::CaptureSession> &session)
{
    m_stillImageOutput = std::make_shared<platform::CaptureStillImageOutput>();
    addOutput(m_stillImageOutput, session);
}

void QNCaptureSessionAssetWriterCoordinator::setCompressionSettings()
{
    // A square frame from the screen's height alone.
    const double H = platform::Device::current().screen().size.height();
    platform::MovieVideoSettings video;
    // With H = 667, 2 * H * H is 889778 and the bit rate 5338668. The inner trunc drops a fraction
    // before the factor 6 can enlarge it.
    video.averageBitRate = qint64(std::trunc(6.0 * std::trunc(2 * H * H)));
    video.expectedSourceFrameRate = 15;
    video.maxKeyFrameInterval = 30;
    video.profileLevel = QStringLiteral("H264_Baseline_AutoLevel");
    video.scalingMode = platform::MovieVideoSettings::ScalingMode::AspectFill;
    // Rounds the side up to a multiple of 16, the size of an H.264 macroblock: H = 667 gives 1334
    // / 16 = 83.375, hence 84 * 16 = 1344.
    video.width = video.height = int(std::ceil(2 * H / 16) * 16);
    m_videoCompressionSettings = video;
    const QVariantMap audio = m_audioDataOutput->recommendedAudioSettingsForAssetWriter();
    if (audio.isEmpty()) {
        m_audioCompressionSettings.reset();
    } else {
        platform::MovieAudioSettings settings;
        settings.sampleRate = audio.value(QStringLiteral("sampleRate")).toInt();
        settings.channels = audio.value(QStringLiteral("channels")).toInt();
        settings.bitRate = audio.value(QStringLiteral("bitRate")).toInt();
        m_audioCompressionSettings = settings;
    }
}

qint64 QNCaptureSessionAssetWriterCoordinator::recordingStatus() const
{
    std::lock_guard lock(m_lock);
    return m_recordingStatus;
}

QUrl QNCaptureSessionAssetWriterCoordinator::recordingURL() const
{
    std::lock_guard lock(m_lock);
    return m_recordingURL;
}

std::shared_ptr<QNAssetWriterCoordinator> QNCaptureSessionAssetWriterCoordinator::assetWriterCoordinator() const
{
    std::lock_guard lock(m_lock);
    return m_assetWriterCoordinator;
}

// Orientation 1 shares the default branch with unknown values, among them the initial 0. A
// position other than Front, Unspecified included, uses the first table.
QTransform QNCaptureSessionAssetWriterCoordinator::trackTransformFor(CaptureDevice::Position position, qint64 orientation)
{
    if (position != CaptureDevice::Position::Front) {
        switch (orientation) {
        case 4: return quarterTurns(2);
        case 3: return quarterTurns(0);
        case 2: return quarterTurns(3);
        default: return quarterTurns(1);
        }
    }
    // The mirror first rotated: the flip on x, then turned by the angle (as the phone's rotate
    // of a transform concatenates the rotation before it).
    const QTransform mirror = QTransform::fromScale(-1, 1);
    // Qt applies the left factor first. For orientation 1, (0, 1) turns to (-1, 0) and the flip
    // makes it (1, 0), while (1, 0) ends at (0, 1), so the result swaps x and y.
    switch (orientation) {
    case 4: return quarterTurns(0) * mirror;
    case 3: return quarterTurns(2) * mirror;
    case 2: return quarterTurns(3) * mirror;
    default: return quarterTurns(1) * mirror;
    }
}

void QNCaptureSessionAssetWriterCoordinator::startRecordingToOutputFileURL(const QUrl &outputFileURL)
{
    std::lock_guard lock(m_lock);
    // A second start during a recording, or while one is still stopping, is ignored and leaves the
    // URL and writer untouched.
    if (m_recordingStatus != Idle)
        return;
    transitionToRecordingStatus(StartingRecording, {});
    m_recordingURL = outputFileURL;
    m_assetWriterCoordinator = std::make_shared<QNAssetWriterCoordinator>(outputFileURL);
    const auto input = cameraDeviceInput();
    const auto position = input ? input->device()->position() : CaptureDevice::Position::Unspecified;
    m_assetWriterCoordinator->setVideoTrackTransform(trackTransformFor(position, m_startCaptureOrientation.load()));
    // The orientation stays as chosen until the recording stops.
    stopUpdateAccelerometer();
    // The audio format is null until a first audio sample has arrived; a start before that makes a
    // movie without an audio track.
    if (m_outputAudioFormatDescription)
        m_assetWriterCoordinator->addAudioTrackWithSourceFormatDescription(m_outputAudioFormatDescription,
                                                                           m_audioCompressionSettings);
    m_assetWriterCoordinator->addVideoTrackWithSourceFormatDescription(m_outputVideoFormatDescription,
                                                                       m_videoCompressionSettings);
    m_writerCallbackQueue = qnMakeSerialQueue(QStringLiteral("com.zt.qn.capturesession.writercallback"));
    auto self = std::static_pointer_cast<QNCaptureSessionAssetWriterCoordinator>(shared_from_this());
    // The writer gets its delegate weakly, so it does not keep its owner alive through it, and
    // before prepareToRecord, so that the preparing callback has a receiver. That callback needs
    // m_lock and so waits until this method has released it.
    m_assetWriterCoordinator->setDelegate(std::weak_ptr<QNAssetWriterCoordinatorDelegate>(self), m_writerCallbackQueue);
    m_assetWriterCoordinator->prepareToRecord();
}

void QNCaptureSessionAssetWriterCoordinator::stopRecording()
{
    std::lock_guard lock(m_lock);
    if (m_recordingStatus == Idle)
        return;
    // A stop during StartingRecording is allowed: the status goes straight to StoppingRecording,
    // so a later writerCoordinatorDidFinishPreparing no longer matches and no begin report goes
    // out.
    transitionToRecordingStatus(StoppingRecording, {});
    if (m_assetWriterCoordinator)
        m_assetWriterCoordinator->finishRecording();
    startUpdateAccelerometer();
}

void QNCaptureSessionAssetWriterCoordinator::captureOutputDidOutputSampleBuffer(
    platform::CaptureOutput *output, const platform::SampleBufferRef &sample,
    const std::shared_ptr<platform::CaptureConnection> &connection)
{
    if (output == m_videoDataOutput.get() && connection == m_videoDataOutput->connectionWithMediaType(CaptureMediaType::Video)) {
        // Format descriptions change hands under the instance lock (the start reads them).
        std::lock_guard lock(m_lock);
        if (!m_outputVideoFormatDescription) {
            setupVideoPipelineWithInputFormatDescription(sample->formatDescription);
            return; // the first frame only sets the format up
        }
        m_outputVideoFormatDescription = sample->formatDescription;
        // Frames arriving during StartingRecording or StoppingRecording are dropped, though their
        // format is kept. Holding m_lock across the append keeps the two data queues from calling
        // the writer at once, and a stop from slipping in between check and append.
        if (m_recordingStatus == Recording && m_assetWriterCoordinator)
            m_assetWriterCoordinator->appendVideoSampleBuffer(sample);
    } else if (output == m_audioDataOutput.get()
               && connection == m_audioDataOutput->connectionWithMediaType(CaptureMediaType::Audio)) {
        std::lock_guard lock(m_lock);
        m_outputAudioFormatDescription = sample->formatDescription;
        if (m_recordingStatus == Recording && m_assetWriterCoordinator)
            m_assetWriterCoordinator->appendAudioSampleBuffer(sample);
    }
}

void QNCaptureSessionAssetWriterCoordinator::setupVideoPipelineWithInputFormatDescription(
    const platform::FormatDescriptionRef &formatDescription)
{
    std::lock_guard lock(m_lock);
    m_outputVideoFormatDescription = formatDescription;
}

void QNCaptureSessionAssetWriterCoordinator::teardownVideoPipeline()
{
    std::lock_guard lock(m_lock);
    m_outputVideoFormatDescription.reset();
}

void QNCaptureSessionAssetWriterCoordinator::writerCoordinatorDidFinishPreparing(QNAssetWriterCoordinator *)
{
    std::lock_guard lock(m_lock);
    if (m_recordingStatus == StartingRecording)
        transitionToRecordingStatus(Recording, {});
}

// Takes a failure in whatever status the recording is: the writer is released and the move to Idle
// carries the error to the delegate. If the status is Idle already, nothing is reported.
void QNCaptureSessionAssetWriterCoordinator::didFailWithError(QNAssetWriterCoordinator *, const QNCaptureError &error)
{
    std::lock_guard lock(m_lock);
    m_assetWriterCoordinator.reset();
    transitionToRecordingStatus(Idle, error);
}

void QNCaptureSessionAssetWriterCoordinator::writerCoordinatorDidFinishRecording(QNAssetWriterCoordinator *)
{
    std::lock_guard lock(m_lock);
    // A failure has already set the status to Idle, so a finish that arrives after it gives no
    // second report.
    if (m_recordingStatus != StoppingRecording)
        return;
    m_assetWriterCoordinator.reset();
    transitionToRecordingStatus(Idle, {});
}

// Stores the status and queues at most one delegate report. The error case is tested first, so
// StoppingRecording to Idle with an error reports the failure alone. Moves into StartingRecording
// and StoppingRecording are silent.
void QNCaptureSessionAssetWriterCoordinator::transitionToRecordingStatus(qint64 newStatus, const QNCaptureError &error)
{
    const qint64 old = m_recordingStatus;
    m_recordingStatus = newStatus;
    if (newStatus == old)
        return;
    // Copied now, because the report runs later on the delegate's queue, when a new start may have
    // replaced m_recordingURL.
    const QUrl url = m_recordingURL;
    if (error && newStatus == Idle) {
        // The raw this stays valid in the queued report because reportToDelegate keeps a shared
        // pointer to the coordinator beside it.
        reportToDelegate([this, url, error](QNCaptureSessionCoordinatorDelegate *delegate) {
            delegate->didFinishRecordingToOutputFileURL(this, url, error);
        });
    } else if (old == StartingRecording && newStatus == Recording) {
        reportToDelegate([this](QNCaptureSessionCoordinatorDelegate *delegate) { delegate->coordinatorDidBeginRecording(this); });
    } else if (old == StoppingRecording && newStatus == Idle) {
        reportToDelegate([this, url](QNCaptureSessionCoordinatorDelegate *delegate) {
            delegate->didFinishRecordingToOutputFileURL(this, url, {});
        });
    }
}

qint64 QNCaptureSessionAssetWriterCoordinator::currentVideoOrientation() const
{
    const qint64 orientation = m_startCaptureOrientation.load();
    // The initial 0, before a first reading, gives 3 here, whereas trackTransformFor treats 0 like
    // 1.
    return orientation >= 1 && orientation <= 4 ? orientation : 3;
}

void QNCaptureSessionAssetWriterCoordinator::capturePhoto(PhotoCompletion completion)
{
    const auto connection = m_stillImageOutput->connectionWithMediaType(CaptureMediaType::Video);
    // Without a connection the completion runs at once on the caller's thread, before capturePhoto
    // returns.
    if (!connection) {
        if (completion)
            completion({QStringLiteral("QNShortRercoder"), 200, QStringLiteral("Camera session not started or Photo disabled"), {}}, {});
        return;
    }
    connection->setVideoScaleAndCropFactor(1.0);
    if (connection->isVideoOrientationSupported())
        connection->setVideoOrientation(platform::CaptureConnection::VideoOrientation(currentVideoOrientation()));
    const auto input = cameraDeviceInput();
    connection->setVideoMirrored(input && input->device()->position() == CaptureDevice::Position::Front);
    m_stillImageOutput->captureStillImageAsynchronouslyFromConnection(
        connection, [completion](const platform::SampleBufferRef &still, const QString &reason) {
            if (!completion)
                return;
            if (!still || !reason.isEmpty()) {
                // No still and no reason gives a null error together with a null image, so a
                // completion must test the image as well as the error.
                completion(reason.isEmpty() ? QNCaptureError{}
                                            : QNCaptureError{QStringLiteral("platform.capture"), 1, reason, reason},
                           {});
                return;
            }
            const QByteArray jpeg = platform::CaptureStillImageOutput::jpegStillImageDataRepresentation(still);
            const QImage image = jpeg.isEmpty() ? QImage() : QImage::fromData(jpeg, "JPEG");
            if (image.isNull()) {
                completion({QStringLiteral("QNCaptureSessionAssetWriterCoordinator"), 200,
                            QStringLiteral("Failed to create jpeg data"), {}},
                           {});
                return;
            }
            completion({}, image);
        });
}

// The axis with the larger magnitude decides, and a tie goes to y. (0.1, -0.9) gives 1, (0.1, 0.9)
// gives 2, (0.9, 0.1) gives 4 and (-0.9, 0.1) gives 3. A weak positive y such as (0, 0.2) stays
// below the 0.3 threshold and gives 1.
qint64 QNCaptureSessionAssetWriterCoordinator::orientationForAcceleration(double x, double y)
{
    if (std::fabs(y) >= std::fabs(x))
        return y >= 0.3 ? 2 : 1;
    return x >= 0 ? 4 : 3;
}

void QNCaptureSessionAssetWriterCoordinator::startUpdateAccelerometer()
{
    if (!m_motionManager)
        m_motionManager = std::make_unique<platform::MotionManager>();
    if (!m_motionManager->isAccelerometerAvailable())
        return;
    m_motionManager->setAccelerometerUpdateInterval(1.0);
    std::weak_ptr<QNCaptureSessionCoordinator> weak = weak_from_this();
    // The weak pointer keeps the watch from holding the coordinator alive, and an update that
    // reaches the main queue after its end touches no member.
    m_motionManager->startAccelerometerUpdatesToQueue(&platform::mainQueue(), [this, weak](const platform::Device::Acceleration &data) {
        if (weak.expired())
            return;
        m_startCaptureOrientation = orientationForAcceleration(data.x, data.y);
    });
}

void QNCaptureSessionAssetWriterCoordinator::stopUpdateAccelerometer()
{
    if (m_motionManager && m_motionManager->isAccelerometerActive())
        m_motionManager->stopAccelerometerUpdates();
    // Dropping the manager leaves m_startCaptureOrientation at its last reading, which photos
    // taken during the recording go on using.
    m_motionManager.reset();
}
