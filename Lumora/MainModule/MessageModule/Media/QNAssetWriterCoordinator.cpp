/*
 * Writes captured video and sound samples into a movie file and reports the outcome to a weakly
 * held delegate on its own queue. Tracks are added while idle, prepareToRecord builds and starts
 * the writer in the background, samples are taken once that has succeeded, and finishRecording
 * closes the file. One serial queue carries the appends, the closing step and the cleanup, so they
 * run in the order they were queued. The status, writer and settings are shared between threads
 * under m_lock, and transitionToStatus makes each status change along with its cleanup and report.
 */
#include "QNAssetWriterCoordinator.h"

#include <platform/Diagnostics.h>

#include <QFile>

#include <cmath>

namespace {
QNCaptureError platformWriterError(const QString &reason)
{
    return {QStringLiteral("platform.moviewriter"), 1, reason, reason};
}
} // namespace

QNAssetWriterCoordinator::QNAssetWriterCoordinator(const QUrl &URL)
    : m_writingQueue(qnMakeSerialQueue(QStringLiteral("com.zt.qn.assetwriter.writing"))), m_URL(URL),
      m_videoTrackTransform(0, 1, -1, 0, 0, 0) // a quarter turn, as the camera is held upright
{
}

// What is queued for writing runs before the writer and the rest go.
QNAssetWriterCoordinator::~QNAssetWriterCoordinator() { m_writingQueue.reset(); }

QNCaptureError QNAssetWriterCoordinator::cannotSetupInputError()
{
    return {QStringLiteral("com.example"), 0, QStringLiteral("Recording cannot be started"),
            QStringLiteral("Cannot setup asset writer input.")};
}

QNCaptureError QNAssetWriterCoordinator::notRecordingError()
{
    return {QStringLiteral("com.zt.qn.assetwriter"), 0, QStringLiteral("Recording finish abnormal"),
            QStringLiteral("Not recording")};
}

void QNAssetWriterCoordinator::addVideoTrackWithSourceFormatDescription(
    const platform::FormatDescriptionRef &formatDescription, const std::optional<platform::MovieVideoSettings> &settings)
{
    std::lock_guard lock(m_lock);
    // The first description wins: a second one, a null one or one that comes after preparing has
    // begun is ignored, together with its settings.
    if (!formatDescription || m_status != Idle || m_videoTrackSourceFormatDescription)
        return;
    m_videoTrackSourceFormatDescription = formatDescription;
    m_videoTrackSettings = settings;
}

void QNAssetWriterCoordinator::addAudioTrackWithSourceFormatDescription(
    const platform::FormatDescriptionRef &formatDescription, const std::optional<platform::MovieAudioSettings> &settings)
{
    std::lock_guard lock(m_lock);
    if (!formatDescription || m_status != Idle || m_audioTrackSourceFormatDescription)
        return;
    m_audioTrackSourceFormatDescription = formatDescription;
    m_audioTrackSettings = settings;
}

void QNAssetWriterCoordinator::setVideoTrackTransform(const QTransform &transform)
{
    std::lock_guard lock(m_lock);
    // Taken in any status, but read just once, when the video input is set up; a later change does
    // not reach the movie.
    m_videoTrackTransform = transform;
}

QTransform QNAssetWriterCoordinator::videoTrackTransform() const
{
    std::lock_guard lock(m_lock);
    return m_videoTrackTransform;
}

void QNAssetWriterCoordinator::setDelegate(std::weak_ptr<QNAssetWriterCoordinatorDelegate> delegate, QNQueueRef callbackQueue)
{
    std::lock_guard lock(m_lock);
    if (!delegate.expired() && !callbackQueue)
        return; // a delegate without a queue is ignored
    m_delegate = std::move(delegate);
    m_delegateCallbackQueue = std::move(callbackQueue);
}

std::shared_ptr<QNAssetWriterCoordinatorDelegate> QNAssetWriterCoordinator::delegate() const
{
    std::lock_guard lock(m_lock);
    return m_delegate.lock();
}

qint64 QNAssetWriterCoordinator::status() const
{
    std::lock_guard lock(m_lock);
    return m_status;
}

void QNAssetWriterCoordinator::prepareToRecord()
{
    {
        std::lock_guard lock(m_lock);
        if (m_status != Idle)
            return;
        // The status changes under the same lock as the check, so of two calls at once only one
        // starts a preparation.
        transitionToStatus(PreparingToRecord, {});
    }
    // The queued work holds a strong reference, so the owner may let go while the writer is being
    // made. This needs the coordinator to be held by a shared_ptr already.
    auto self = shared_from_this();
    qnGlobalQueueBackground().async([self] { self->prepareInBackground(); });
}

// On a global queue of background priority.
void QNAssetWriterCoordinator::prepareInBackground()
{
    QString reason;
    std::shared_ptr<platform::MovieWriter> writer(platform::makeMovieWriter(m_URL.toLocalFile(), &reason));
    {
        std::lock_guard lock(m_lock);
        // Stored before the setup, so that a finishRecording arriving during it finds a writer to
        // cancel.
        m_assetWriter = writer;
        if (m_status == Failed)
            return; // finished (cancelled) while the writer was being made: reported then
    }
    QNCaptureError error;
    if (!writer) {
        error = platformWriterError(reason);
    } else {
        platform::FormatDescriptionRef video, audio;
        {
            // The descriptions are copied out and the lock let go before the setup calls, which
            // take it themselves.
            std::lock_guard lock(m_lock);
            video = m_videoTrackSourceFormatDescription;
            audio = m_audioTrackSourceFormatDescription;
        }
        // The empty branches are failures whose error the setup call has already filled in. A
        // track without a description is skipped, and writing starts only when each described
        // track was accepted, since the inputs have to be added before it.
        if (video && !setupAssetWriterVideoInput(writer.get(), &error)) {
        } else if (audio && !setupAssetWriterAudioInput(writer.get(), &error)) {
        } else if (!writer->startWriting()) {
            error = platformWriterError(writer->error());
        }
    }
    std::lock_guard lock(m_lock);
    // A finishRecording during the setup has already set Failed and reported it. A late error then
    // changes nothing, as the status is the same, and a late success must not turn the recording
    // back on.
    if (error)
        transitionToStatus(Failed, error);
    else if (m_status != Failed)
        transitionToStatus(Recording, {});
}

platform::MovieVideoSettings QNAssetWriterCoordinator::fallbackVideoSettingsForSourceFormatDescription(
    const platform::FormatDescriptionRef &formatDescription)
{
    const QSize size = formatDescription ? formatDescription->dimensions : QSize();
    const qint64 pixels = qint64(size.width()) * size.height();
    // Small pictures get fewer bits per pixel. 480 x 360 is 172800 pixels, under the limit of
    // 307200, and gives about 700000 bits per second; 640 x 480 is exactly at the limit, takes the
    // higher factor and gives about 3.1 million.
    const float bitsPerPixel = pixels < 640 * 480 ? 4.05f : 10.1f;
    platform::MovieVideoSettings settings;
    settings.width = size.width();
    settings.height = size.height();
    settings.averageBitRate = qint32(bitsPerPixel * float(pixels));
    settings.expectedSourceFrameRate = 30;
    settings.maxKeyFrameInterval = 30;
    settings.scalingMode = platform::MovieVideoSettings::ScalingMode::Resize;
    return settings;
}

bool QNAssetWriterCoordinator::setupAssetWriterVideoInput(platform::MovieWriter *writer, QNCaptureError *error)
{
    platform::MovieVideoSettings settings;
    QTransform transform;
    {
        std::lock_guard lock(m_lock);
        settings = m_videoTrackSettings ? *m_videoTrackSettings
                                        : fallbackVideoSettingsForSourceFormatDescription(m_videoTrackSourceFormatDescription);
        transform = m_videoTrackTransform;
    }
    QString why;
    // The check runs first and the add only if it passes; either one leaves its reason in why. The
    // reason goes to the log, while the caller gets the general setup error.
    if (!writer->canApplyVideoSettings(settings, &why) || !writer->addVideoTrack(settings, transform, &why)) {
        platform::reportProblem(QStringLiteral("movie video track refused: ") + why);
        *error = cannotSetupInputError();
        return false;
    }
    std::lock_guard lock(m_lock);
    // Set only once the track is in the writer; appended samples of a kind without its flag are
    // dropped.
    m_videoInput = true;
    return true;
}

bool QNAssetWriterCoordinator::setupAssetWriterAudioInput(platform::MovieWriter *writer, QNCaptureError *error)
{
    platform::MovieAudioSettings settings;
    {
        std::lock_guard lock(m_lock);
        if (m_audioTrackSettings) {
            settings = *m_audioTrackSettings;
        } else {
            // Plain AAC at the sound's own rate and channels.
            settings.sampleRate = m_audioTrackSourceFormatDescription->audio.sampleRate;
            settings.channels = m_audioTrackSourceFormatDescription->audio.channels;
        }
    }
    QString why;
    if (!writer->canApplyAudioSettings(settings, &why) || !writer->addAudioTrack(settings, &why)) {
        platform::reportProblem(QStringLiteral("movie sound track refused: ") + why);
        *error = cannotSetupInputError();
        return false;
    }
    std::lock_guard lock(m_lock);
    m_audioInput = true;
    return true;
}

void QNAssetWriterCoordinator::appendVideoSampleBuffer(const platform::SampleBufferRef &sampleBuffer)
{
    appendSampleBuffer(sampleBuffer, platform::CaptureMediaType::Video);
}

void QNAssetWriterCoordinator::appendAudioSampleBuffer(const platform::SampleBufferRef &sampleBuffer)
{
    appendSampleBuffer(sampleBuffer, platform::CaptureMediaType::Audio);
}

void QNAssetWriterCoordinator::appendSampleBuffer(const platform::SampleBufferRef &sampleBuffer,
                                                  platform::CaptureMediaType mediaType)
{
    if (!sampleBuffer)
        return;
    {
        std::lock_guard lock(m_lock);
        // The statuses are compared by order here and in the queued block, so the order of their
        // values decides which samples are let through.
        if (m_status < Recording)
            return;
    }
    // The caller's thread only queues: capture never waits for the writer.
    auto self = shared_from_this();
    m_writingQueue->async([self, sampleBuffer, mediaType] {
        std::lock_guard lock(self->m_lock);
        // Checked again because the status may have moved on while the sample waited. A sample
        // queued after finishRecording stands behind the closing step and is dropped here.
        if (self->m_status >= FinishingRecordingPart2)
            return;
        const std::shared_ptr<platform::MovieWriter> writer = self->m_assetWriter;
        if (!writer)
            return;
        if (!self->m_haveStartedSession && mediaType == platform::CaptureMediaType::Video) {
            // The movie's timeline starts at the first frame's own time, so a first frame stamped
            // 5000000 microseconds plays at zero. It has to happen before any sample is appended,
            // and once only.
            writer->startSessionAtSourceTime(sampleBuffer->presentationTimeUs);
            self->m_haveStartedSession = true;
        }
        // Sound before the first frame has no place in the movie: dropped.
        if (!self->m_haveStartedSession)
            return;
        const bool hasInput = mediaType == platform::CaptureMediaType::Video ? self->m_videoInput : self->m_audioInput;
        // An input that is not ready (its queue full) loses the sample rather than holding
        // capture up.
        if (!hasInput || writer->status() != platform::MovieWriter::Status::Writing
            || !writer->isReadyForMoreMediaData(mediaType))
            return;
        if (!writer->appendSampleBuffer(sampleBuffer))
            self->transitionToStatus(Failed, platformWriterError(writer->error()));
    });
}

void QNAssetWriterCoordinator::finishRecording()
{
    std::lock_guard lock(m_lock);
    switch (m_status) {
    case Recording: {
        // The status changes at once, so a repeated call falls to the default case, while the
        // closing itself waits its turn on the writing queue.
        transitionToStatus(FinishingRecordingPart1, {});
        auto self = shared_from_this();
        // Behind every sample queued before.
        m_writingQueue->async([self] {
            std::lock_guard lock(self->m_lock);
            // A sample ahead in the queue may have failed to append and set Failed, whose cleanup
            // then takes the writer; there is nothing left to close.
            if (self->m_status != FinishingRecordingPart1)
                return;
            self->transitionToStatus(FinishingRecordingPart2, {});
            // Not null here: Recording is reached only with a writer, and the cleanup that takes
            // it away is queued only on Finished or Failed.
            const std::shared_ptr<platform::MovieWriter> writer = self->m_assetWriter;
            // On the writer's thread once the file is closed.
            writer->finishWriting([self] {
                std::lock_guard lock(self->m_lock);
                const auto current = self->m_assetWriter;
                if (current && current->status() == platform::MovieWriter::Status::Completed)
                    self->transitionToStatus(Finished, {});
                else
                    self->transitionToStatus(Failed, platformWriterError(current ? current->error() : QString()));
            });
        });
        break;
    }
    case Failed:
        break; // it failed on its own while the owner was stopping it
    case Idle:
    case PreparingToRecord:
        // There is a writer only if the background work has got that far. If not, that work finds
        // Failed when it stores its writer and stops there.
        if (m_assetWriter)
            m_assetWriter->cancelWriting();
        transitionToStatus(Failed, notRecordingError());
        break;
    default:
        // A repeat while the file is being closed or once it is complete: the file stays as it
        // is, and nothing more is reported.
        break;
    }
}

// The caller holds m_lock. The cleanup and the report are only queued here, so neither runs inside
// the caller's locked section on this call.
void QNAssetWriterCoordinator::transitionToStatus(qint64 newStatus, const QNCaptureError &error)
{
    if (newStatus == m_status)
        return;
    if (newStatus == Finished || newStatus == Failed) {
        // Behind every sample in flight: the writer goes, and a failed movie's file with it.
        auto self = shared_from_this();
        const bool failed = newStatus == Failed;
        m_writingQueue->async([self, failed] {
            std::shared_ptr<platform::MovieWriter> writer;
            {
                std::lock_guard lock(self->m_lock);
                // The writer is moved out under the lock and cancelled and released outside it, so
                // that other threads asking for the status do not wait for the file work.
                writer = std::move(self->m_assetWriter);
                self->m_videoInput = self->m_audioInput = false;
            }
            if (writer && failed)
                writer->cancelWriting();
            writer.reset();
            // Runs on each failure, even when no writer was made, so after a failed recording no
            // file is left for the owner to pick up.
            if (failed)
                QFile::remove(self->m_URL.toLocalFile());
        });
    }
    m_status = newStatus;
    // Only these three statuses are reported; the preparing and finishing steps stay internal.
    if (newStatus != Recording && newStatus != Finished && newStatus != Failed)
        return;
    if (error)
        platform::reportProblem(QStringLiteral("recording to %1 failed: %2 (%3)")
                                    .arg(m_URL.toLocalFile(), error.localizedDescription, error.localizedFailureReason));
    // The delegate and its queue are taken at the moment of the change, so a setDelegate call made
    // afterwards does not redirect a report already queued.
    const auto delegate = m_delegate.lock();
    if (!delegate || !m_delegateCallbackQueue)
        return;
    auto self = shared_from_this();
    // A waiting report does not keep the delegate alive and is dropped if it has gone, whereas the
    // strong self keeps the pointer passed to it valid during the call.
    std::weak_ptr<QNAssetWriterCoordinatorDelegate> weakDelegate = delegate;
    m_delegateCallbackQueue->async([self, weakDelegate, newStatus, error] {
        const auto target = weakDelegate.lock();
        if (!target)
            return;
        if (newStatus == Failed)
            target->didFailWithError(self.get(), error);
        else if (newStatus == Finished)
            target->writerCoordinatorDidFinishRecording(self.get());
        else
            target->writerCoordinatorDidFinishPreparing(self.get());
    });
}
