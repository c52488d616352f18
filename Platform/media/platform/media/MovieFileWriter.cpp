/*
 * Writes queued pictures and sound into an MP4 on a thread of its own; beside that it can copy a
 * movie's tracks without encoding and read a movie's track facts. Callers add tracks, start
 * writing, set the session start and append samples, which wait in a queue under one mutex until
 * run() passes them to the Encoder. The Encoder scales or resamples, encodes and writes; it needs
 * no lock, because while the thread runs its FFmpeg objects are used there alone. Finishing drains
 * the queue and then closes the file, while cancelling stops the thread before it removes the
 * file.
 */
#include "MovieFileWriter.h"

#include "AvEncodeInto.h"
#include "AvErrorText.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/display.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace platform {

namespace {
// The unit of sample times, which are rescaled from it into the video encoder's ticks.
constexpr AVRational kMicroseconds{1, 1000000};

// Matrix entries are whole numbers with 16 bits of fraction: 1.0 is stored as 65536 and -0.5 as
// -32768. Rounding, not cutting, keeps a value such as 0.99999999 from a computed rotation at
// exactly one.
int32_t movieFixed16(double value) { return int32_t(std::lround(value * 65536.0)); }
double fromMovieFixed16(int32_t value) { return value / 65536.0; }

// Returns false in every case, so callers can report and leave in one statement; a null pointer
// means that the caller does not want the text.
bool setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}
} // namespace

// Everything FFmpeg of one file; used on the writer's thread once writing has started.
struct MovieFileWriter::Encoder {
    AVFormatContext *format = nullptr;
    AVCodecContext *video = nullptr;
    AVCodecContext *audio = nullptr;
    AVStream *videoStream = nullptr;
    AVStream *audioStream = nullptr;
    SwsContext *sws = nullptr;
    SwrContext *swr = nullptr;
    // Zero matches no usable input format, so the first sound builds the resampler.
    AudioFormat swrInput{0, 0};
    AVAudioFifo *fifo = nullptr;
    AVFrame *videoFrame = nullptr;
    AVFrame *audioFrame = nullptr;
    AVPacket *packet = nullptr;
    // Below any time that is accepted, so a first picture at exactly 0 counts as later than the
    // last one.
    int64_t lastVideoPts = -1;
    // Negative until the first sound has been placed on the movie's time line; after that it is
    // the time of the next sound frame, in samples.
    int64_t audioNextPts = -1;
    // Atomic because the writer's thread counts up while the writer's getters may read from
    // another thread.
    std::atomic<qint64> videoWritten{0};
    std::atomic<qint64> audioWritten{0};
    MovieVideoSettings::ScalingMode scaling = MovieVideoSettings::ScalingMode::AspectFill;

    // Also cleans up after an open that failed half-way, when some members are still null. The
    // file is closed before the context that holds its handle is freed.
    ~Encoder()
    {
        av_packet_free(&packet);
        av_frame_free(&videoFrame);
        av_frame_free(&audioFrame);
        if (fifo)
            av_audio_fifo_free(fifo);
        swr_free(&swr);
        sws_freeContext(sws);
        avcodec_free_context(&video);
        avcodec_free_context(&audio);
        if (format) {
            if (format->pb)
                avio_closep(&format->pb);
            avformat_free_context(format);
        }
    }

    // Null settings leave that track out. The tracks must be added before the header is written,
    // because the MP4 muxer takes no new ones after it. On failure the objects made so far stay
    // for the destructor, and startWriting removes the file.
    bool open(const QString &path, const MovieVideoSettings *v, const QTransform &transform, const MovieAudioSettings *a,
              QString *error)
    {
        const QByteArray file = QFile::encodeName(path);
        int rc = avformat_alloc_output_context2(&format, nullptr, "mp4", file.constData());
        if (rc < 0 || !format)
            return setError(error, QStringLiteral("no MP4 muxer: ") + avErrorText(rc));
        packet = av_packet_alloc();
        if (v && !openVideo(*v, transform, error))
            return false;
        if (a && !openAudio(*a, error))
            return false;
        if ((rc = avio_open(&format->pb, file.constData(), AVIO_FLAG_WRITE)) < 0)
            return setError(error, QStringLiteral("cannot create %1: %2").arg(path, avErrorText(rc)));
        if ((rc = avformat_write_header(format, nullptr)) < 0)
            return setError(error, QStringLiteral("cannot start the MP4 file: ") + avErrorText(rc));
        return true;
    }

    // Relies on settings that canApplyVideoSettings has passed: even sides and positive rates.
    bool openVideo(const MovieVideoSettings &s, const QTransform &transform, QString *error)
    {
        const AVCodec *codec = avcodec_find_encoder_by_name("libx264");
        if (!codec)
            return setError(error, QStringLiteral("FFmpeg has no libx264 encoder"));
        video = avcodec_alloc_context3(codec);
        video->width = s.width;
        video->height = s.height;
        video->pix_fmt = AV_PIX_FMT_YUV420P;
        // Fine enough to keep uneven frame times: a picture at 33333 microseconds lands on tick
        // 3000.
        video->time_base = AVRational{1, 90000};
        // Written as thousandths to keep fractions: 29.97 becomes 29970/1000.
        video->framerate = AVRational{int(std::lround(s.expectedSourceFrameRate * 1000)), 1000};
        video->bit_rate = s.averageBitRate;
        // At most a second's worth of bits in flight: the rate holds over short clips too.
        video->rc_max_rate = s.averageBitRate;
        video->rc_buffer_size = int(std::min<qint64>(s.averageBitRate, INT32_MAX));
        video->gop_size = s.maxKeyFrameInterval;
        // No frame refers to a later one, so pictures leave the encoder in the order they went in,
        // and Baseline has no such frames anyway.
        video->max_b_frames = 0;
        video->thread_count = 2;
        // MP4 keeps the codec headers in the track description. The flag must be set before
        // opening, or the headers would go into the stream instead.
        if (format->oformat->flags & AVFMT_GLOBALHEADER)
            video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        AVDictionary *options = nullptr;
        // Real time on two cores at the camera's sizes; Baseline as the settings say; key frames
        // at the interval only (no extra ones at scene cuts), so the interval is what is asked.
        // The rate follows the frames' times, not the expected frame rate (a camera giving 30
        // frames a second against an expected 15 would otherwise get twice the bits).
        av_dict_set(&options, "preset", "superfast", 0);
        av_dict_set(&options, "tune", "zerolatency", 0);
        av_dict_set(&options, "profile", "baseline", 0);
        av_dict_set(&options, "x264-params", "scenecut=0:force-cfr=0", 0);
        // Takes the options it knows out of the dictionary, which is then freed on both outcomes.
        const int rc = avcodec_open2(video, codec, &options);
        av_dict_free(&options);
        if (rc < 0)
            return setError(error, QStringLiteral("cannot open the H.264 encoder: ") + avErrorText(rc));
        videoStream = avformat_new_stream(format, nullptr);
        avcodec_parameters_from_context(videoStream->codecpar, video);
        videoStream->time_base = video->time_base;
        // The track matrix, as the file stores it: a b u / c d v / tx ty w, 16.16 and 2.30.
        auto *matrix = reinterpret_cast<int32_t *>(
            av_stream_new_side_data(videoStream, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(int32_t)));
        if (!matrix)
            return setError(error, QStringLiteral("no room for the track matrix"));
        // The translation takes the same 16.16 form as the turning part. A quarter turn of a 640
        // by 480 picture with m12 = 1, m21 = -1 and dx = 480 gives the entries 0, 65536, 0,
        // -65536, 0, 0, 31457280, 0 and the closing one.
        matrix[0] = movieFixed16(transform.m11());
        matrix[1] = movieFixed16(transform.m12());
        matrix[2] = 0;
        matrix[3] = movieFixed16(transform.m21());
        matrix[4] = movieFixed16(transform.m22());
        matrix[5] = 0;
        matrix[6] = movieFixed16(transform.dx());
        matrix[7] = movieFixed16(transform.dy());
        // The last column has 30 bits of fraction, so this is 1.0 and not a 16.16 number.
        matrix[8] = 1 << 30;
        // One frame serves all pictures; its buffer is made here at the output size and filled
        // again in writeVideo.
        videoFrame = av_frame_alloc();
        videoFrame->format = video->pix_fmt;
        videoFrame->width = video->width;
        videoFrame->height = video->height;
        if (av_frame_get_buffer(videoFrame, 0) < 0)
            return setError(error, QStringLiteral("no memory for a video frame"));
        scaling = s.scalingMode;
        return true;
    }

    // Takes rate and channels as the settings give them, which canApplyAudioSettings has limited
    // to what is written. The input's own format is not known yet, so the resampler is left to
    // writeAudio.
    bool openAudio(const MovieAudioSettings &s, QString *error)
    {
        const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
        if (!codec)
            return setError(error, QStringLiteral("FFmpeg has no AAC encoder"));
        audio = avcodec_alloc_context3(codec);
        audio->sample_fmt = AV_SAMPLE_FMT_FLTP;
        audio->sample_rate = s.sampleRate;
        av_channel_layout_default(&audio->ch_layout, s.channels);
        audio->bit_rate = s.bitRate;
        // One tick is one sample, which lets the track's time be kept by counting samples.
        audio->time_base = AVRational{1, s.sampleRate};
        if (format->oformat->flags & AVFMT_GLOBALHEADER)
            audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        const int rc = avcodec_open2(audio, codec, nullptr);
        if (rc < 0)
            return setError(error, QStringLiteral("cannot open the AAC encoder: ") + avErrorText(rc));
        audioStream = avformat_new_stream(format, nullptr);
        avcodec_parameters_from_context(audioStream->codecpar, audio);
        audioStream->time_base = audio->time_base;
        // Only a starting capacity; the queue grows when more is written to it. Its frame size is
        // known only after the encoder has been opened.
        fifo = av_audio_fifo_alloc(audio->sample_fmt, s.channels, audio->frame_size * 4);
        audioFrame = av_frame_alloc();
        audioFrame->format = audio->sample_fmt;
        audioFrame->sample_rate = audio->sample_rate;
        av_channel_layout_copy(&audioFrame->ch_layout, &audio->ch_layout);
        audioFrame->nb_samples = audio->frame_size;
        if (!fifo || av_frame_get_buffer(audioFrame, 0) < 0)
            return setError(error, QStringLiteral("no memory for sound frames"));
        return true;
    }

    // Sends a frame (null: the end) and writes what the encoder gives back.
    bool encode(AVCodecContext *codec, AVStream *stream, AVFrame *frame, QString *error)
    {
        return avEncodeInto(format, codec, stream, frame, packet, error);
    }

    // Skipping a picture counts as success; false is kept for errors that end the writing.
    bool writeVideo(const SampleBuffer &sample, qint64 sessionStartUs, QString *error)
    {
        if (!video)
            return true;
        const int64_t pts = av_rescale_q(sample.presentationTimeUs - sessionStartUs, kMicroseconds, video->time_base);
        // Times must rise strictly for the encoder. With the last picture on tick 3000, another on
        // 3000 is left out.
        if (pts < 0 || pts <= lastVideoPts || sample.image.isNull())
            return true; // before the session, or not after the last frame: not part of the movie
        // Shares the pixels with the sample; a conversion makes a new image, so the sample itself
        // is not changed. Both formats let through lie in memory as the BGRA order the scaler is
        // told to read.
        QImage image = sample.image;
        if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32)
            image = image.convertToFormat(QImage::Format_RGB32);
        // The part of the picture that becomes the frame: all of it (stretched), or the centred
        // part of the frame's shape (aspect fill).
        QRect crop = image.rect();
        if (scaling == MovieVideoSettings::ScalingMode::AspectFill) {
            // Compares the two shapes by cross-multiplying in 64 bits, without fractions. For a
            // 1280x720 picture and a 480x480 frame, 1280*480 is more than 480*720, so the picture
            // is too wide: the crop becomes 720x720 and moves to x = 280. A 480x640 picture is too
            // tall, is cut to 480x480 and moves to y = 80.
            const qint64 w = image.width(), h = image.height(), W = video->width, H = video->height;
            if (w * H > W * h)
                crop.setWidth(int(h * W / H));
            else
                crop.setHeight(int(w * H / W));
            crop.moveTo((image.width() - crop.width()) / 2, (image.height() - crop.height()) / 2);
        }
        // Keeps the scaler while the sizes stay the same and replaces it when the incoming picture
        // size changes.
        sws = sws_getCachedContext(sws, crop.width(), crop.height(), AV_PIX_FMT_BGRA, video->width, video->height,
                                   video->pix_fmt, SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (!sws)
            return setError(error, QStringLiteral("no scaler for %1x%2").arg(crop.width()).arg(crop.height()));
        // The encoder may still refer to the last picture's buffer; this gives the frame one of
        // its own before it is drawn over.
        if (av_frame_make_writable(videoFrame) < 0)
            return setError(error, QStringLiteral("no memory for a video frame"));
        // Cropping copies nothing: the pointer starts at the crop's first pixel, four bytes to a
        // pixel, so x = 280 is 1120 bytes into the row. The stride stays that of the whole image,
        // which steps over the parts cut off at the sides.
        const uint8_t *source[1] = {image.constBits() + qsizetype(crop.y()) * image.bytesPerLine() + crop.x() * 4};
        const int sourceStride[1] = {int(image.bytesPerLine())};
        sws_scale(sws, source, sourceStride, 0, crop.height(), videoFrame->data, videoFrame->linesize);
        videoFrame->pts = pts;
        // Set before encoding, so a time handed to the encoder is never used again.
        lastVideoPts = pts;
        if (!encode(video, videoStream, videoFrame, error))
            return false;
        ++videoWritten;
        return true;
    }

    // The samples' times matter only until the first sound is placed; after that the sound is
    // taken as continuous and timed by counting. Like writeVideo, it returns true for what it
    // skips.
    bool writeAudio(const SampleBuffer &sample, qint64 sessionStartUs, QString *error)
    {
        if (!audio || !sample.formatDescription)
            return true;
        const AudioFormat in = sample.formatDescription->audio;
        if (!in.isValid())
            return true;
        const qint16 *data = reinterpret_cast<const qint16 *>(sample.pcm.constData());
        qint64 frames = sample.audioFrameCount();
        if (audioNextPts < 0) {
            // The first sound: what lies before the movie's start is cut off; a late start
            // begins the track that far in.
            const qint64 offsetUs = sample.presentationTimeUs - sessionStartUs;
            if (offsetUs < 0) {
                // The cut is counted at the input's rate: sound that starts 10000 microseconds
                // early at 48000 Hz loses 480 frames. The data is interleaved, so the pointer
                // moves by frames times channels.
                const qint64 skip = std::min(frames, -offsetUs * in.sampleRate / 1000000);
                data += skip * in.channels;
                frames -= skip;
                // The whole buffer lay before the start. The next time stays negative, so the
                // following buffer is measured in the same way.
                if (frames <= 0)
                    return true;
                audioNextPts = 0;
            } else {
                // Counted at the encoder's rate, not the input's: a start 250000 microseconds late
                // is sample 11025 at 44100 Hz.
                audioNextPts = offsetUs * audio->sample_rate / 1000000;
            }
        }
        // Runs for the first sound and again whenever the source changes its rate or channels; the
        // encoder's side stays the same, so the track goes on unbroken.
        if (!(swrInput == in)) {
            swr_free(&swr);
            AVChannelLayout inLayout;
            av_channel_layout_default(&inLayout, in.channels);
            if (swr_alloc_set_opts2(&swr, &audio->ch_layout, audio->sample_fmt, audio->sample_rate, &inLayout,
                                    AV_SAMPLE_FMT_S16, in.sampleRate, 0, nullptr) < 0
                || swr_init(swr) < 0)
                return setError(error, QStringLiteral("no resampler for %1 Hz").arg(in.sampleRate));
            swrInput = in;
        }
        return convertAndEncode(reinterpret_cast<const uint8_t *>(data), int(frames), error);
    }

    // Null input flushes the resampler; then whole encoder frames go out (all, at the end).
    bool convertAndEncode(const uint8_t *data, int frames, QString *error, bool last = false)
    {
        if (swr) {
            // An upper bound that counts samples held back from earlier calls, so the buffer is
            // large enough for this conversion.
            const int room = swr_get_out_samples(swr, frames);
            if (room > 0) {
                uint8_t **converted = nullptr;
                if (av_samples_alloc_array_and_samples(&converted, nullptr, audio->ch_layout.nb_channels, room,
                                                       audio->sample_fmt, 0) < 0)
                    return setError(error, QStringLiteral("no memory for sound"));
                // Packed 16-bit sound has a single plane, so one pointer is enough whatever the
                // number of channels.
                const uint8_t *input[1] = {data};
                const int made = swr_convert(swr, converted, room, data ? input : nullptr, frames);
                if (made > 0)
                    av_audio_fifo_write(fifo, reinterpret_cast<void **>(converted), made);
                // The first pointer owns the one block behind all channels; the array of pointers
                // is freed separately.
                av_freep(&converted[0]);
                av_freep(&converted);
            }
        }
        // With frames of 1024 and 2500 samples queued, two frames go out and 452 samples wait for
        // more sound. At the end they go out as one short frame, which the encoder accepts only as
        // its last.
        while (av_audio_fifo_size(fifo) >= audio->frame_size || (last && av_audio_fifo_size(fifo) > 0)) {
            const int take = std::min(audio->frame_size, av_audio_fifo_size(fifo));
            // Needed for the same reason as with pictures: the encoder may not be done with the
            // buffer it was given before.
            if (av_frame_make_writable(audioFrame) < 0)
                return setError(error, QStringLiteral("no memory for sound"));
            audioFrame->nb_samples = take;
            av_audio_fifo_read(fifo, reinterpret_cast<void **>(audioFrame->data), take);
            audioFrame->pts = audioNextPts;
            audioNextPts += take;
            if (!encode(audio, audioStream, audioFrame, error))
                return false;
            audioWritten += take;
        }
        return true;
    }

    // The order matters: sound still in the resampler and the queue must reach the encoder before
    // its null frame, and both encoders must be empty before the trailer writes the index.
    bool finish(QString *error)
    {
        if (video && !encode(video, videoStream, nullptr, error))
            return false;
        // If no sound was ever placed there is nothing to flush and no valid time to give it; the
        // encoder is still ended below.
        if (audio && audioNextPts >= 0) {
            if (!convertAndEncode(nullptr, 0, error, true))
                return false;
        }
        if (audio && !encode(audio, audioStream, nullptr, error))
            return false;
        int rc = av_write_trailer(format);
        if (rc < 0)
            return setError(error, QStringLiteral("cannot close the movie: ") + avErrorText(rc));
        // Buffered bytes may reach the disk only here, so a failure to write them is reported and
        // not taken for a finished movie. It also sets the handle to null, which keeps the
        // destructor from closing it again.
        if ((rc = avio_closep(&format->pb)) < 0)
            return setError(error, QStringLiteral("cannot close the movie file: ") + avErrorText(rc));
        return true;
    }
};

MovieFileWriter::MovieFileWriter(QString path) : m_path(std::move(path)) {}

// The state is read under the lock but acted on outside it, since cancelWriting and stopThread
// take the same mutex. The thread must be stopped here, because it uses the writer's members.
MovieFileWriter::~MovieFileWriter()
{
    bool unfinished;
    {
        std::lock_guard lock(m_mutex);
        unfinished = m_status == Status::Writing && !m_finishing;
    }
    if (unfinished)
        cancelWriting();
    stopThread();
}

// Safe to call when no thread was started, or after it was already joined. Must be called without
// the mutex, which the thread needs in order to see the flag and leave.
void MovieFileWriter::stopThread()
{
    {
        std::lock_guard lock(m_mutex);
        // Set under the lock so that the thread cannot miss it between testing its condition and
        // going to sleep.
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) {
        // The completion may drop the last reference on the writer's own thread.
        if (m_thread.get_id() == std::this_thread::get_id())
            m_thread.detach();
        else
            m_thread.join();
    }
}

// Takes no lock and changes nothing, so addVideoTrack can call it with the mutex held.
bool MovieFileWriter::canApplyVideoSettings(const MovieVideoSettings &s, QString *why) const
{
    // 4:2:0 colour has one colour sample for two pixels each way, so an odd side such as 481 is
    // refused.
    if (s.width <= 0 || s.height <= 0 || s.width % 2 || s.height % 2 || s.width > 8192 || s.height > 8192)
        return setError(why, QStringLiteral("frame size %1x%2 is not an even size the encoder takes").arg(s.width).arg(s.height));
    // The frame rate test is written as a negation so that a NaN is refused too.
    if (s.averageBitRate <= 0 || !(s.expectedSourceFrameRate > 0) || s.maxKeyFrameInterval <= 0)
        return setError(why, QStringLiteral("bit rate, frame rate and key interval must be positive"));
    // Only the start of the name is compared, since openVideo sets the Baseline profile whatever
    // follows it.
    if (!s.profileLevel.startsWith(QLatin1String("H264_Baseline")))
        return setError(why, QStringLiteral("profile %1 is not written").arg(s.profileLevel));
    return true;
}

bool MovieFileWriter::canApplyAudioSettings(const MovieAudioSettings &s, QString *why) const
{
    // The rate goes to the encoder as it is given, so one outside this list, such as 96000, is
    // refused rather than converted.
    static const int rates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
    if (std::find(std::begin(rates), std::end(rates), s.sampleRate) == std::end(rates) || s.channels < 1 || s.channels > 2
        || s.bitRate <= 0)
        return setError(why, QStringLiteral("AAC at %1 Hz, %2 channels is not written").arg(s.sampleRate).arg(s.channels));
    return true;
}

// At most one video track, and only before writing starts. The settings are just stored here; the
// encoder is opened from them in startWriting.
bool MovieFileWriter::addVideoTrack(const MovieVideoSettings &settings, const QTransform &transform, QString *error)
{
    std::lock_guard lock(m_mutex);
    if (m_status != Status::Unknown || m_hasVideo)
        return setError(error, QStringLiteral("a video track cannot be added now"));
    if (!canApplyVideoSettings(settings, error))
        return false;
    m_video = settings;
    m_transform = transform;
    m_hasVideo = true;
    return true;
}

bool MovieFileWriter::addAudioTrack(const MovieAudioSettings &settings, QString *error)
{
    std::lock_guard lock(m_mutex);
    if (m_status != Status::Unknown || m_hasAudio)
        return setError(error, QStringLiteral("a sound track cannot be added now"));
    if (!canApplyAudioSettings(settings, error))
        return false;
    m_audio = settings;
    m_hasAudio = true;
    return true;
}

// Works once: any state but the first returns false. The mutex is held throughout, so no track can
// be added while the encoder opens, and the new thread waits at its first lock until this returns.
bool MovieFileWriter::startWriting()
{
    std::unique_lock lock(m_mutex);
    if (m_status != Status::Unknown)
        return false;
    if (QFileInfo::exists(m_path)) {
        fail(QStringLiteral("a file is already at %1").arg(m_path));
        return false;
    }
    auto encoder = std::make_unique<Encoder>();
    QString error;
    if (!encoder->open(m_path, m_hasVideo ? &m_video : nullptr, m_transform, m_hasAudio ? &m_audio : nullptr, &error)) {
        encoder.reset();
        // No file was there at the check above, so what lies at the path now is left from the
        // failed open. The encoder is destroyed first, which closes it.
        QFile::remove(m_path);
        fail(error);
        return false;
    }
    // Must be in place before the thread starts, because run() uses it without the lock.
    m_encoder = std::move(encoder);
    m_status = Status::Writing;
    m_thread = std::thread([this] { run(); });
    return true;
}

// The first time of zero or more counts and later calls change nothing; a negative value means
// that there is no session yet. Samples appended before this are dropped.
void MovieFileWriter::startSessionAtSourceTime(qint64 presentationTimeUs)
{
    std::lock_guard lock(m_mutex);
    if (m_sessionStartUs < 0)
        m_sessionStartUs = presentationTimeUs;
}

// A hint for the caller, who is expected to hold back when it is false; appendSampleBuffer does
// not test the depth itself. The two kinds are counted apart, so a run of pictures does not shut
// out the sound.
bool MovieFileWriter::isReadyForMoreMediaData(CaptureMediaType type) const
{
    std::lock_guard lock(m_mutex);
    if (m_status != Status::Writing || m_finishing)
        return false;
    return type == CaptureMediaType::Video ? m_hasVideo && m_queuedVideo < kVideoQueueDepth
                                           : m_hasAudio && m_queuedAudio < kAudioQueueDepth;
}

// False means that the writer is not writing, for instance after a failure. Samples that merely
// have no place in the movie are dropped and still give true: empty ones, those before the session
// or after finishing began, and those of a track that was not added.
bool MovieFileWriter::appendSampleBuffer(const SampleBufferRef &sample)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_status != Status::Writing)
            return false;
        if (!sample || m_finishing || m_sessionStartUs < 0)
            return true;
        const bool isVideo = sample->mediaType == CaptureMediaType::Video;
        if (isVideo ? !m_hasVideo : !m_hasAudio)
            return true;
        (isVideo ? m_queuedVideo : m_queuedAudio)++;
        m_queue.push_back(sample);
    }
    m_wake.notify_one();
    return true;
}

// Returns at once; the thread writes what is still queued, closes the file and then calls the
// completion on its own thread. After a failure the completion is still called, with the status
// showing Failed. If writing never started, or finishing was already asked for, the new completion
// is dropped.
void MovieFileWriter::finishWriting(std::function<void()> completion)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_finishing || !m_thread.joinable())
            return;
        m_finishing = true;
        m_completion = std::move(completion);
    }
    m_wake.notify_one();
}

// Does nothing once the writer has completed, failed or been cancelled.
void MovieFileWriter::cancelWriting()
{
    bool started;
    {
        std::lock_guard lock(m_mutex);
        if (m_status != Status::Writing && m_status != Status::Unknown)
            return;
        started = m_status == Status::Writing;
        m_status = Status::Cancelled;
        m_queue.clear();
    }
    // The thread uses the encoder without the lock, so it must have ended before the encoder is
    // destroyed. Destroying it closes the file, which is then removed.
    stopThread();
    m_encoder.reset();
    // Only a file this writer made is removed.
    if (started)
        QFile::remove(m_path);
}

// The mutex must already be held. Only the first reason is kept, as later errors tend to follow
// from it. The counters are cleared with the queue, and the thread stays waiting until it is told
// to finish or stop.
void MovieFileWriter::fail(const QString &reason)
{
    if (m_status == Status::Failed)
        return;
    m_status = Status::Failed;
    m_error = reason;
    m_queue.clear();
    m_queuedVideo = m_queuedAudio = 0;
}

MovieWriter::Status MovieFileWriter::status() const
{
    std::lock_guard lock(m_mutex);
    return m_status;
}

QString MovieFileWriter::error() const
{
    std::lock_guard lock(m_mutex);
    return m_error;
}

// There is no encoder before writing starts or after a cancel, and the count is then 0.
qint64 MovieFileWriter::videoFramesWritten() const { return m_encoder ? m_encoder->videoWritten.load() : 0; }
qint64 MovieFileWriter::audioFramesWritten() const { return m_encoder ? m_encoder->audioWritten.load() : 0; }

// The lock is held only to take a sample or change the state, never while encoding, so callers can
// append during a slow frame. Stopping wins over everything, while finishing waits until the queue
// is empty.
void MovieFileWriter::run()
{
    for (;;) {
        std::unique_lock lock(m_mutex);
        m_wake.wait(lock, [this] { return m_stop || !m_queue.empty() || m_finishing; });
        if (m_stop)
            return;
        if (m_queue.empty()) { // finishing, everything written
            if (m_status == Status::Writing) {
                // Draining the encoders and closing the file can take long, so callers may ask for
                // the status meanwhile.
                lock.unlock();
                QString error;
                const bool closed = m_encoder->finish(&error);
                lock.lock();
                if (closed)
                    m_status = Status::Completed;
                else
                    fail(error);
            }
            // Moved into a local, so that the function outlives the writer if the call below
            // destroys it.
            auto completion = std::move(m_completion);
            m_completion = nullptr;
            m_stop = true;
            lock.unlock();
            // The completion may destroy the writer: nothing of it is touched after.
            if (completion)
                completion();
            return;
        }
        const SampleBufferRef sample = std::move(m_queue.front());
        m_queue.pop_front();
        const bool isVideo = sample->mediaType == CaptureMediaType::Video;
        (isVideo ? m_queuedVideo : m_queuedAudio)--;
        // Copied while the lock is held, as the encoder runs without it.
        const qint64 start = m_sessionStartUs;
        lock.unlock();
        QString error;
        const bool written = isVideo ? m_encoder->writeVideo(*sample, start, &error)
                                     : m_encoder->writeAudio(*sample, start, &error);
        if (!written) {
            lock.lock();
            fail(error);
        }
    }
}

// Moves the compressed packets into a new MP4 as they are and changes only their times and track
// numbers. The outcome is gathered in one flag so that all paths pass the same cleanup, which
// closes the output before a failed file is removed.
bool exportMovieStreamCopy(const QString &source, const QString &destination, QString *error)
{
    if (QFileInfo::exists(destination))
        return setError(error, QStringLiteral("a file is already at %1").arg(destination));
    const QByteArray in = QFile::encodeName(source), out = QFile::encodeName(destination);
    AVFormatContext *input = nullptr;
    AVFormatContext *output = nullptr;
    AVPacket *packet = av_packet_alloc();
    QString why;
    bool ok = false;
    int rc = avformat_open_input(&input, in.constData(), nullptr, nullptr);
    if (rc < 0) {
        why = QStringLiteral("cannot open %1: %2").arg(source, avErrorText(rc));
    } else if ((rc = avformat_find_stream_info(input, nullptr)) < 0) {
        why = QStringLiteral("cannot read %1: %2").arg(source, avErrorText(rc));
    } else if ((rc = avformat_alloc_output_context2(&output, nullptr, "mp4", out.constData())) < 0) {
        why = QStringLiteral("no MP4 muxer: ") + avErrorText(rc);
    } else {
        ok = true;
        // From input track to output track, with -1 for tracks left out. If the input has video,
        // subtitles and sound, the map is 0, -1, 1.
        std::vector<int> map(input->nb_streams, -1);
        for (unsigned i = 0; i < input->nb_streams && ok; ++i) {
            const AVStream *from = input->streams[i];
            const auto type = from->codecpar->codec_type;
            if (type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO)
                continue;
            AVStream *to = avformat_new_stream(output, nullptr);
            if (!to || avcodec_parameters_copy(to->codecpar, from->codecpar) < 0) {
                why = QStringLiteral("cannot copy a stream");
                ok = false;
                break;
            }
            // A tag from the source's container may not be valid in MP4; zero lets the muxer
            // choose its own.
            to->codecpar->codec_tag = 0;
            to->time_base = from->time_base;
            // The track matrix goes along.
            for (int s = 0; s < from->nb_side_data; ++s) {
                const AVPacketSideData &side = from->side_data[s];
                if (uint8_t *copy = av_stream_new_side_data(to, side.type, side.size))
                    memcpy(copy, side.data, side.size);
            }
            map[i] = to->index;
        }
        AVDictionary *options = nullptr;
        av_dict_set(&options, "movflags", "+faststart", 0);
        if (ok && (rc = avio_open(&output->pb, out.constData(), AVIO_FLAG_WRITE)) < 0) {
            why = QStringLiteral("cannot create %1: %2").arg(destination, avErrorText(rc));
            ok = false;
        } else if (ok && (rc = avformat_write_header(output, &options)) < 0) {
            why = QStringLiteral("cannot start the copy: ") + avErrorText(rc);
            ok = false;
        }
        // Freed here for all outcomes, also when the header was never reached; the muxer leaves
        // options that it did not use.
        av_dict_free(&options);
        while (ok && (rc = av_read_frame(input, packet)) >= 0) {
            // Some formats add tracks while being read, so an index may lie beyond the map; such
            // packets are skipped.
            const int target = packet->stream_index < int(map.size()) ? map[packet->stream_index] : -1;
            if (target >= 0) {
                // The muxer may have changed the track's time base when writing the header, so it
                // is read from the output now. A time of 3000 in 1/90000 becomes 512 in 1/15360.
                av_packet_rescale_ts(packet, input->streams[packet->stream_index]->time_base,
                                     output->streams[target]->time_base);
                packet->stream_index = target;
                // The byte position belonged to the source file and means nothing in the copy.
                packet->pos = -1;
                if ((rc = av_interleaved_write_frame(output, packet)) < 0) {
                    why = QStringLiteral("cannot write the copy: ") + avErrorText(rc);
                    ok = false;
                }
            }
            // A written packet has already been handed over and is blank, so this matters for
            // those that were skipped.
            av_packet_unref(packet);
        }
        // A failed write has already cleared the flag, so this catches the case in which reading
        // itself stopped before the end.
        if (ok && rc != AVERROR_EOF) {
            why = QStringLiteral("cannot read %1: %2").arg(source, avErrorText(rc));
            ok = false;
        }
        if (ok && (rc = av_write_trailer(output)) < 0) {
            why = QStringLiteral("cannot close the copy: ") + avErrorText(rc);
            ok = false;
        }
    }
    av_packet_free(&packet);
    if (output) {
        if (output->pb)
            avio_closep(&output->pb);
        avformat_free_context(output);
    }
    avformat_close_input(&input);
    if (!ok) {
        QFile::remove(destination);
        return setError(error, why);
    }
    return true;
}

// Clears the result first, so nothing from an earlier movie stays in it. The first video track
// supplies the size, matrix and times, while any sound track sets the sound flag. Without a video
// track the answer is false.
bool readMovieTrackInfo(const QString &path, MovieTrackInfo *info, QString *error)
{
    *info = {};
    AVFormatContext *context = nullptr;
    const QByteArray file = QFile::encodeName(path);
    int rc = avformat_open_input(&context, file.constData(), nullptr, nullptr);
    if (rc < 0)
        return setError(error, QStringLiteral("cannot open %1: %2").arg(path, avErrorText(rc)));
    if ((rc = avformat_find_stream_info(context, nullptr)) < 0) {
        avformat_close_input(&context);
        return setError(error, QStringLiteral("cannot read %1: %2").arg(path, avErrorText(rc)));
    }
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const AVStream *stream = context->streams[i];
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            info->hasAudio = true;
        if (stream->codecpar->codec_type != AVMEDIA_TYPE_VIDEO || info->valid)
            continue;
        info->valid = true;
        info->naturalSize = QSize(stream->codecpar->width, stream->codecpar->height);
        // Taken from the container and not counted, so it is 0 when the file does not say.
        info->videoFrameCount = stream->nb_frames;
        size_t size = 0;
        const uint8_t *side = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
        if (side && size >= 9 * sizeof(int32_t)) {
            const auto *m = reinterpret_cast<const int32_t *>(side);
            // The inverse of what the writer stores: the six 16.16 entries go back to fractions,
            // and the last column is left out because a flat transform does not need it.
            info->preferredTransform = QTransform(fromMovieFixed16(m[0]), fromMovieFixed16(m[1]), fromMovieFixed16(m[3]),
                                                  fromMovieFixed16(m[4]), fromMovieFixed16(m[6]), fromMovieFixed16(m[7]));
        }
        // The movie's duration at the track's time scale.
        info->timescale = stream->time_base.den / std::max(1, stream->time_base.num);
        // The file's duration is in microseconds: 2000000 at 1/90000 becomes 180000. The track's
        // own duration, already in its units, is used only when the file gives none.
        if (context->duration != AV_NOPTS_VALUE && context->duration > 0)
            info->durationValue = av_rescale_q(context->duration, AVRational{1, AV_TIME_BASE}, stream->time_base);
        else if (stream->duration != AV_NOPTS_VALUE)
            info->durationValue = stream->duration;
    }
    avformat_close_input(&context);
    if (!info->valid)
        return setError(error, QStringLiteral("%1 has no video track").arg(path));
    return true;
}

} // namespace platform
