#pragma once

#include "QNCaptureQueues.h"

#include <platform/MovieWriter.h>
#include <platform/SampleBuffer.h>

#include <QTransform>
#include <QUrl>

#include <memory>
#include <mutex>
#include <optional>

class QNAssetWriterCoordinator;

// Progress of one recording, called on the queue given with the delegate, never on the caller's
// thread; in this order: finished preparing, then failed or finished recording.
class QNAssetWriterCoordinatorDelegate {
public:
    virtual ~QNAssetWriterCoordinatorDelegate() = default;
    virtual void writerCoordinatorDidFinishPreparing(QNAssetWriterCoordinator *coordinator) = 0;
    virtual void didFailWithError(QNAssetWriterCoordinator *coordinator, const QNCaptureError &error) = 0;
    virtual void writerCoordinatorDidFinishRecording(QNAssetWriterCoordinator *coordinator) = 0;
};

// Writes one MPEG-4 movie from camera frames and microphone sound arriving in real time, through
// the platform's movie writer, on a serial writing queue of its own; the file is deleted when
// writing fails. One instance per recording. Made with std::make_shared (its queued work keeps it
// alive until done). Any thread: the appends come from capture queues, the rest from the owner.
class QNAssetWriterCoordinator : public std::enable_shared_from_this<QNAssetWriterCoordinator> {
public:
    enum Status : qint64 {
        Idle = 0,
        PreparingToRecord = 1,
        Recording = 2,
        FinishingRecordingPart1 = 3,
        FinishingRecordingPart2 = 4,
        Finished = 5,
        Failed = 6,
    };

    // The file must not exist yet.
    explicit QNAssetWriterCoordinator(const QUrl &URL);
    ~QNAssetWriterCoordinator();

    // Taken once each, in status 0, with a format description; ignored otherwise.
    void addVideoTrackWithSourceFormatDescription(const platform::FormatDescriptionRef &formatDescription,
                                                  const std::optional<platform::MovieVideoSettings> &settings);
    void addAudioTrackWithSourceFormatDescription(const platform::FormatDescriptionRef &formatDescription,
                                                  const std::optional<platform::MovieAudioSettings> &settings);
    void setVideoTrackTransform(const QTransform &transform); // before prepareToRecord
    QTransform videoTrackTransform() const;
    // Stored only with a queue, or to clear the delegate.
    void setDelegate(std::weak_ptr<QNAssetWriterCoordinatorDelegate> delegate, QNQueueRef callbackQueue);
    std::shared_ptr<QNAssetWriterCoordinatorDelegate> delegate() const;

    void prepareToRecord();
    void appendVideoSampleBuffer(const platform::SampleBufferRef &sampleBuffer);
    void appendAudioSampleBuffer(const platform::SampleBufferRef &sampleBuffer);
    void finishRecording();

    qint64 status() const;
    QUrl URL() const { return m_URL; }

    // The settings of a video track added without any: H.264 at the source size, 30 frames a
    // second expected, a key frame at most every 30, 4.05 bits per pixel below 640 x 480 pixels
    // and 10.1 from there.
    static platform::MovieVideoSettings fallbackVideoSettingsForSourceFormatDescription(
        const platform::FormatDescriptionRef &formatDescription);
    static QNCaptureError cannotSetupInputError();
    static QNCaptureError notRecordingError();

    // The writing queue (tests wait on it).
    platform::SerialQueue &writingQueue() const { return *m_writingQueue; }

private:
    void prepareInBackground();
    bool setupAssetWriterVideoInput(platform::MovieWriter *writer, QNCaptureError *error);
    bool setupAssetWriterAudioInput(platform::MovieWriter *writer, QNCaptureError *error);
    void appendSampleBuffer(const platform::SampleBufferRef &sampleBuffer, platform::CaptureMediaType mediaType);
    void transitionToStatus(qint64 newStatus, const QNCaptureError &error); // m_lock held

    mutable std::recursive_mutex m_lock;
    bool m_haveStartedSession = false;
    std::weak_ptr<QNAssetWriterCoordinatorDelegate> m_delegate;
    qint64 m_status = Idle;
    std::shared_ptr<platform::SerialQueue> m_writingQueue;
    QNQueueRef m_delegateCallbackQueue;
    const QUrl m_URL;
    std::shared_ptr<platform::MovieWriter> m_assetWriter;
    platform::FormatDescriptionRef m_audioTrackSourceFormatDescription;
    std::optional<platform::MovieAudioSettings> m_audioTrackSettings;
    bool m_audioInput = false;
    platform::FormatDescriptionRef m_videoTrackSourceFormatDescription;
    std::optional<platform::MovieVideoSettings> m_videoTrackSettings;
    bool m_videoInput = false;
    QTransform m_videoTrackTransform;
};
