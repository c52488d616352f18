#pragma once

#include <platform/PlatformExport.h>

#include "Cancelable.h"
#include "SampleBuffer.h"

#include <QSize>
#include <QString>
#include <QTransform>

#include <functional>
#include <memory>

namespace platform PLATFORM_EXPORT {

// Output settings of a movie's H.264 track.
struct MovieVideoSettings {
    int width = 0;                    // the frame written, in pixels (even)
    int height = 0;
    qint64 averageBitRate = 0;        // bits per second
    double expectedSourceFrameRate = 30;
    int maxKeyFrameInterval = 30;     // frames
    // Pictures of another shape: AspectFill scales to cover the frame and cuts the overflow off,
    // centred; Resize stretches.
    enum class ScalingMode { AspectFill, Resize } scalingMode = ScalingMode::AspectFill;
    // Only the Baseline profile (read back as Constrained Baseline) is written.
    QString profileLevel = QStringLiteral("H264_Baseline_AutoLevel");
};

// Output settings of a movie's AAC track.
struct MovieAudioSettings {
    int sampleRate = 44100;
    int channels = 1;
    int bitRate = 64000;
};

// Writes one MPEG-4 file from video frames and sound as they come in real time: pictures turned
// to 4:2:0 at the track's size, H.264, AAC, the video track's display matrix from its transform.
// Encoding runs on a thread of the writer's own, behind a short queue: a track that is not ready
// for more (its queue is full) answers so, and the caller drops what it cannot hand over.
// Thread contract: one caller thread at a time (the Parts: a serial writing queue); the finish
// completion runs on the writer's own thread.
class MovieWriter {
public:
    enum class Status { Unknown = 0, Writing = 1, Completed = 2, Failed = 3, Cancelled = 4 };

    virtual ~MovieWriter() = default;

    virtual bool canApplyVideoSettings(const MovieVideoSettings &settings, QString *why = nullptr) const = 0;
    virtual bool canApplyAudioSettings(const MovieAudioSettings &settings, QString *why = nullptr) const = 0;
    // Before startWriting; one of each. The transform is the track's display matrix (a, b, c, d,
    // tx, ty as QTransform's m11, m12, m21, m22, dx, dy). False with the reason when refused.
    virtual bool addVideoTrack(const MovieVideoSettings &settings, const QTransform &transform, QString *error) = 0;
    virtual bool addAudioTrack(const MovieAudioSettings &settings, QString *error) = 0;

    virtual bool startWriting() = 0;                         // false: status Failed, error()
    virtual void startSessionAtSourceTime(qint64 presentationTimeUs) = 0;
    virtual bool isReadyForMoreMediaData(CaptureMediaType type) const = 0;
    // Queues a sample of a track the writer has; false when the writer has failed (error()).
    // Samples before the session's start time are cut off.
    virtual bool appendSampleBuffer(const SampleBufferRef &sample) = 0;
    // Writes what is queued and closes the file; the completion follows (status Completed or
    // Failed). Once per writer.
    virtual void finishWriting(std::function<void()> completion) = 0;
    // Stops at once and deletes the partial file (status Cancelled).
    virtual void cancelWriting() = 0;

    virtual Status status() const = 0;
    virtual QString error() const = 0;
    // Frames and sound frames that reached the file, and samples refused for a full queue.
    virtual qint64 videoFramesWritten() const = 0;
    virtual qint64 audioFramesWritten() const = 0;
};

// A writer for a new MPEG-4 file; null with the reason when a file is already there (the writer
// never overwrites) or the media library cannot be loaded. Any thread.
std::unique_ptr<MovieWriter> makeMovieWriter(const QString &path, QString *error = nullptr);

// Copies a movie into a new MPEG-4 file arranged for the network (its index first: playing can
// start while it downloads); the streams are copied, not encoded again. False with the reason; a
// partial destination is removed. Any thread.
bool exportMovieForNetwork(const QString &source, const QString &destination, QString *error = nullptr);

// Encodes a movie again into a new MPEG-4 file for sending, as the preset says: "960x540" (any
// "<width>x<height>") fits the picture into that box, or the box turned for a tall picture, never
// enlarging it; H.264 and AAC; the display matrix kept; the index first when optimised for the
// network. Runs on the calling thread until done, failed or cancelled (checked between packets).
// False with the reason (an unknown preset, an unreadable movie, a write that failed, "the export
// was cancelled"); a partial destination is removed, and a file already there is refused.
// Any thread.
bool exportMovieWithPreset(const QString &source, const QString &destination, const QString &presetName,
                           bool optimizeForNetworkUse, const Cancelable &cancel, QString *error = nullptr);
// The box of a "<width>x<height>" preset; empty when the name is not one.
QSize exportPresetBox(const QString &presetName);

// What the first video track of a movie file says. valid is false when there is no such file
// or track.
struct MovieTrackInfo {
    bool valid = false;
    QSize naturalSize;          // the stored frame, before the transform
    // The track's display matrix as stored (same layout as addVideoTrack's), translation included.
    QTransform preferredTransform;
    qint64 durationValue = 0;   // duration = value / timescale seconds
    qint32 timescale = 0;
    qint64 videoFrameCount = 0;
    bool hasAudio = false;
};
// Any thread.
MovieTrackInfo movieTrackInfo(const QString &path, QString *error = nullptr);

} // namespace platform
