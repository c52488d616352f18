#pragma once

#include <platform/MovieWriter.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace platform {

// The movie writer over FFmpeg: libswscale to 4:2:0 at the track's size, libx264 (Baseline), the
// native AAC encoder through libswresample, libavformat's MP4 with the track's display matrix.
// Samples wait in a short queue; the writer's thread encodes and muxes them in order.
class MovieFileWriter final : public MovieWriter {
public:
    // How many samples of each kind may wait for the encoder before a track is not ready.
    static constexpr int kVideoQueueDepth = 12;
    static constexpr int kAudioQueueDepth = 64;

    explicit MovieFileWriter(QString path);
    ~MovieFileWriter() override;

    bool canApplyVideoSettings(const MovieVideoSettings &settings, QString *why) const override;
    bool canApplyAudioSettings(const MovieAudioSettings &settings, QString *why) const override;
    bool addVideoTrack(const MovieVideoSettings &settings, const QTransform &transform, QString *error) override;
    bool addAudioTrack(const MovieAudioSettings &settings, QString *error) override;
    bool startWriting() override;
    void startSessionAtSourceTime(qint64 presentationTimeUs) override;
    bool isReadyForMoreMediaData(CaptureMediaType type) const override;
    bool appendSampleBuffer(const SampleBufferRef &sample) override;
    void finishWriting(std::function<void()> completion) override;
    void cancelWriting() override;
    Status status() const override;
    QString error() const override;
    qint64 videoFramesWritten() const override;
    qint64 audioFramesWritten() const override;

private:
    struct Encoder;
    void run();                       // the writer's thread
    void fail(const QString &reason); // m_mutex held
    void stopThread();

    const QString m_path;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<SampleBufferRef> m_queue;
    int m_queuedVideo = 0, m_queuedAudio = 0;
    bool m_finishing = false;
    bool m_stop = false;
    std::function<void()> m_completion;
    Status m_status = Status::Unknown;
    QString m_error;
    bool m_hasVideo = false, m_hasAudio = false;
    MovieVideoSettings m_video;
    QTransform m_transform;
    MovieAudioSettings m_audio;
    qint64 m_sessionStartUs = -1;
    std::unique_ptr<Encoder> m_encoder; // the writer's thread once started
    std::thread m_thread;
};

// A stream copy of a movie into a new MP4 with its index first.
bool exportMovieStreamCopy(const QString &source, const QString &destination, QString *error);
// The first video track's size, transform, duration and whether there is sound.
bool readMovieTrackInfo(const QString &path, MovieTrackInfo *info, QString *error);

} // namespace platform
