#pragma once

#include "QNAssetWriterCoordinator.h"
#include "QNCaptureSessionCoordinator.h"

#include <platform/MotionManager.h>

#include <QImage>

#include <atomic>

// The camera screen's recording pipeline over the capture session: video and audio data outputs
// recorded through a QNAssetWriterCoordinator per recording, the short video's compression
// settings, a still output for photos and the accelerometer watch that decides how photos and
// movies are turned. Made with create() on the main thread; start, stop, photo and swap on the
// main thread; samples arrive on the video and audio data queues; writer reports on the
// recording's writer-callback queue; delegate reports on the delegate's queue.
class QNCaptureSessionAssetWriterCoordinator final : public QNCaptureSessionCoordinator,
                                                     public platform::CaptureSampleBufferDelegate,
                                                     public QNAssetWriterCoordinatorDelegate {
public:
    enum RecordingStatus : qint64 { Idle = 0, StartingRecording = 1, Recording = 2, StoppingRecording = 3 };
    // The completion of a photo: an image or an error (both null when the platform gave neither),
    // exactly once, on the still output's queue.
    using PhotoCompletion = std::function<void(const QNCaptureError &error, const QImage &image)>;

    static std::shared_ptr<QNCaptureSessionAssetWriterCoordinator> create();
    ~QNCaptureSessionAssetWriterCoordinator() override;

    void startRecordingToOutputFileURL(const QUrl &outputFileURL) override;
    void stopRecording() override;
    void capturePhoto(PhotoCompletion completion);
    // The still's orientation: the measured one (1 to 4), else 3.
    qint64 currentVideoOrientation() const;

    qint64 recordingStatus() const;
    QUrl recordingURL() const;
    qint64 startCaptureOrientation() const { return m_startCaptureOrientation.load(); }
    platform::MovieVideoSettings videoCompressionSettings() const { return m_videoCompressionSettings; }
    std::optional<platform::MovieAudioSettings> audioCompressionSettings() const { return m_audioCompressionSettings; }
    std::shared_ptr<QNAssetWriterCoordinator> assetWriterCoordinator() const;
    bool isAccelerometerWatching() const { return m_motionManager && m_motionManager->isAccelerometerActive(); }
    std::shared_ptr<platform::CaptureVideoDataOutput> videoDataOutput() const { return m_videoDataOutput; }
    std::shared_ptr<platform::CaptureAudioDataOutput> audioDataOutput() const { return m_audioDataOutput; }
    std::shared_ptr<platform::CaptureStillImageOutput> stillImageOutput() const { return m_stillImageOutput; }
    platform::SerialQueue &videoDataOutputQueue() const { return *m_videoDataOutputQueue; }
    platform::SerialQueue &audioDataOutputQueue() const { return *m_audioDataOutputQueue; }

    // The track transform for a camera position and a device orientation (the table of the
    // short video).
    static QTransform trackTransformFor(platform::CaptureDevice::Position position, qint64 orientation);
    // The orientation an accelerometer sample stands for.
    static qint64 orientationForAcceleration(double x, double y);

    // platform::CaptureSampleBufferDelegate: on the video or audio data queue.
    void captureOutputDidOutputSampleBuffer(platform::CaptureOutput *output, const platform::SampleBufferRef &sample,
                                            const std::shared_ptr<platform::CaptureConnection> &connection) override;
    // QNAssetWriterCoordinatorDelegate: on the writer-callback queue.
    void writerCoordinatorDidFinishPreparing(QNAssetWriterCoordinator *coordinator) override;
    void didFailWithError(QNAssetWriterCoordinator *coordinator, const QNCaptureError &error) override;
    void writerCoordinatorDidFinishRecording(QNAssetWriterCoordinator *coordinator) override;

    QNCaptureSessionAssetWriterCoordinator(); // use create()

private:
    void initialise();
    void addDataOutputsToCaptureSession(const std::shared_ptr<platform::CaptureSession> &captureSession);
    void addStillImageOutputToCaptureSession(const std::shared_ptr<platform::CaptureSession> &captureSession);
    void setCompressionSettings();
    void setupVideoPipelineWithInputFormatDescription(const platform::FormatDescriptionRef &formatDescription);
    void teardownVideoPipeline();
    void transitionToRecordingStatus(qint64 newStatus, const QNCaptureError &error); // m_lock held
    void startUpdateAccelerometer();
    void stopUpdateAccelerometer();

    std::shared_ptr<platform::SerialQueue> m_videoDataOutputQueue;
    std::shared_ptr<platform::SerialQueue> m_audioDataOutputQueue;
    std::shared_ptr<platform::CaptureVideoDataOutput> m_videoDataOutput;
    std::shared_ptr<platform::CaptureAudioDataOutput> m_audioDataOutput;
    std::shared_ptr<platform::CaptureStillImageOutput> m_stillImageOutput;
    platform::MovieVideoSettings m_videoCompressionSettings;
    std::optional<platform::MovieAudioSettings> m_audioCompressionSettings;
    qint64 m_recordingStatus = Idle;                               // m_lock
    QUrl m_recordingURL;                                           // m_lock
    platform::FormatDescriptionRef m_outputVideoFormatDescription; // m_lock
    platform::FormatDescriptionRef m_outputAudioFormatDescription; // m_lock
    std::shared_ptr<QNAssetWriterCoordinator> m_assetWriterCoordinator; // m_lock
    std::shared_ptr<platform::SerialQueue> m_writerCallbackQueue;       // m_lock
    std::atomic<qint64> m_startCaptureOrientation{0};
    std::unique_ptr<platform::MotionManager> m_motionManager; // main thread
};
