/*
 * Takes still pictures out of a video file at given times, using FFmpeg to decode and Qt to hold
 * and turn the image. The file is opened on first use by whichever query comes first, and the
 * Decoder, or the error, is kept for later calls. For a picture, copyImageAtTime() seeks to a key
 * frame, decodes forward, picks a frame by the tolerances, converts it and then applies rotation
 * and size limit. Times are in seconds from the start of the video stream. Calls share one read
 * position and decoder, so each picture starts with a seek and a flush.
 */
#include "AssetImageGenerator.h"

#include <QTransform>

#include <cmath>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace platform {

namespace {

QString avError(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

struct FrameDeleter {
    // av_frame_free wants the address of a pointer, and the by-value parameter supplies one.
    void operator()(AVFrame *f) const { av_frame_free(&f); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;

} // namespace

// Owns everything FFmpeg allocates for one file. The free functions in the destructor accept null,
// so a Decoder abandoned partway through open() is released in the same way. The stream index must
// be set before videoStream() or the time conversions are used.
struct AssetImageGenerator::Decoder {
    AVFormatContext *format = nullptr;
    AVCodecContext *codec = nullptr;
    SwsContext *sws = nullptr;
    AVPacket *packet = nullptr;
    int stream = -1;
    double rotation = 0; // clockwise degrees
    bool mirrored = false;

    ~Decoder()
    {
        sws_freeContext(sws);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }

    AVStream *videoStream() const { return format->streams[stream]; }

    // Ticks to seconds, counted from the stream's first timestamp. With a time base of 1/1024 and
    // a start of 512, tick 2560 gives 2.5 - 0.5 = 2.0. A missing timestamp gives NaN, which the
    // caller has to test for.
    double secondsOf(int64_t ts) const
    {
        if (ts == AV_NOPTS_VALUE)
            return NAN;
        double s = ts * av_q2d(videoStream()->time_base);
        if (videoStream()->start_time != AV_NOPTS_VALUE)
            s -= videoStream()->start_time * av_q2d(videoStream()->time_base);
        return s;
    }

    // The reverse of secondsOf(): 2.0 seconds gives 2048 + 512 = 2560. Rounding down keeps the
    // seek target from landing after the requested time.
    int64_t timestampOf(double seconds) const
    {
        int64_t ts = int64_t(std::floor(seconds / av_q2d(videoStream()->time_base)));
        if (videoStream()->start_time != AV_NOPTS_VALUE)
            ts += videoStream()->start_time;
        return ts;
    }

    // The next decoded frame, or none at the end of the file (error set on a failure).
    FramePtr nextFrame(bool *failed)
    {
        *failed = false;
        FramePtr frame(av_frame_alloc());
        for (;;) {
            // Asks for a frame first and feeds a packet only on EAGAIN, since one packet may yield
            // no frame or several.
            const int got = avcodec_receive_frame(codec, frame.get());
            if (got == 0)
                return frame;
            if (got == AVERROR_EOF)
                return nullptr;
            if (got != AVERROR(EAGAIN)) {
                *failed = true;
                return nullptr;
            }
            const int read = av_read_frame(format, packet);
            if (read < 0) {
                // Once drained, the decoder reports end of file until it is flushed, which
                // copyImageAtTime() does before each search. Any read error is treated as the end
                // of the file too.
                avcodec_send_packet(codec, nullptr); // drain what the decoder still holds
                continue;
            }
            if (packet->stream_index == stream)
                avcodec_send_packet(codec, packet);
            // Sending does not take the packet over, and packets of other streams are dropped here
            // unread.
            av_packet_unref(packet);
        }
    }

    QImage toImage(const AVFrame *frame, const QSize &maximum)
    {
        const int w = frame->width, h = frame->height;
        if (w <= 0 || h <= 0)
            return {};
        // Non-square pixels are shown at their display shape.
        QSize display(w, h);
        const AVRational sar = frame->sample_aspect_ratio.num > 0 ? frame->sample_aspect_ratio
                                                                   : videoStream()->sample_aspect_ratio;
        // Only the width is changed: 720 x 576 with a pixel ratio of 16:15 becomes 768 x 576. The
        // frame's own ratio goes before the stream's.
        if (sar.num > 0 && sar.den > 0 && sar.num != sar.den)
            display.setWidth(qMax(1, int(std::lround(w * av_q2d(sar)))));
        // Shrinks but never enlarges: 768 x 576 within 320 x 320 becomes 320 x 240. The lower
        // bound of one pixel keeps a very narrow picture from losing a whole side.
        if (!maximum.isEmpty() && (display.width() > maximum.width() || display.height() > maximum.height()))
            display = display.scaled(maximum, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
        // Reuses the scaler while sizes and format stay the same, and otherwise frees it and makes
        // another. The result must therefore replace the old pointer, even when it is null.
        sws = sws_getCachedContext(sws, w, h, AVPixelFormat(frame->format), display.width(), display.height(),
                                   AV_PIX_FMT_RGB32, SWS_BICUBIC, nullptr, nullptr, nullptr);
        if (!sws)
            return {};
        QImage image(display, QImage::Format_RGB32);
        uint8_t *dst[4] = {image.bits(), nullptr, nullptr, nullptr};
        int dstStride[4] = {int(image.bytesPerLine()), 0, 0, 0};
        sws_scale(sws, frame->data, frame->linesize, 0, h, dst, dstStride);
        return image;
    }
};

AssetImageGenerator::AssetImageGenerator(const QString &path) : m_path(path) {}

AssetImageGenerator::~AssetImageGenerator() = default;

bool AssetImageGenerator::open(QString *error)
{
    if (m_decoder)
        return true;
    // A failure is final for this object: later calls repeat the stored message without trying the
    // file again.
    if (m_openFailed) {
        if (error)
            *error = m_openError;
        return false;
    }
    auto fail = [&](const QString &why) {
        m_openFailed = true;
        m_openError = why;
        m_decoder.reset();
        if (error)
            *error = why;
        return false;
    };
    auto d = std::make_unique<Decoder>();
    const QByteArray file = m_path.toUtf8();
    if (m_path.isEmpty())
        return fail(QStringLiteral("no file"));
    int rc = avformat_open_input(&d->format, file.constData(), nullptr, nullptr);
    if (rc < 0)
        return fail(QStringLiteral("cannot open %1: %2").arg(m_path, avError(rc)));
    rc = avformat_find_stream_info(d->format, nullptr);
    if (rc < 0)
        return fail(QStringLiteral("cannot read the streams of %1: %2").arg(m_path, avError(rc)));
    const AVCodec *codec = nullptr;
    // Chooses the stream and finds its decoder in one call.
    d->stream = av_find_best_stream(d->format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (d->stream < 0 || !codec)
        return fail(QStringLiteral("%1 has no video that can be decoded").arg(m_path));
    d->codec = avcodec_alloc_context3(codec);
    if (!d->codec || avcodec_parameters_to_context(d->codec, d->videoStream()->codecpar) < 0)
        return fail(QStringLiteral("cannot set up the decoder for %1").arg(m_path));
    d->codec->thread_count = 1;
    rc = avcodec_open2(d->codec, codec, nullptr);
    if (rc < 0)
        return fail(QStringLiteral("cannot open the decoder for %1: %2").arg(m_path, avError(rc)));
    d->packet = av_packet_alloc();
    if (!d->packet)
        return fail(QStringLiteral("out of memory"));

    size_t size = 0;
    const uint8_t *matrix = av_stream_get_side_data(d->videoStream(), AV_PKT_DATA_DISPLAYMATRIX, &size);
    if (matrix && size >= 9 * sizeof(int32_t)) {
        const auto *m = reinterpret_cast<const int32_t *>(matrix);
        const double counterClockwise = av_display_rotation_get(m);
        if (!std::isnan(counterClockwise)) {
            // FFmpeg gives the angle counterclockwise; it is kept clockwise, from 0 up to 360. A
            // reading of -90 becomes 90, and 90 becomes 270. For a matrix without a usable angle
            // the reading is NaN and the rotation stays 0.
            double clockwise = std::fmod(-counterClockwise, 360.0);
            if (clockwise < 0)
                clockwise += 360.0;
            d->rotation = clockwise;
        }
        // A negative determinant of the 2 x 2 part: the picture is also mirrored.
        const double a = m[0] / 65536.0, b = m[1] / 65536.0, c = m[3] / 65536.0, e = m[4] / 65536.0;
        d->mirrored = a * e - b * c < 0;
    }
    m_decoder = std::move(d);
    return true;
}

// Returns a null image on failure, and writes actualTime only on success. A negative time counts
// as 0.
QImage AssetImageGenerator::copyImageAtTime(double seconds, double *actualTime, QString *error)
{
    if (!open(error))
        return {};
    Decoder &d = *m_decoder;
    const double t = qMax(0.0, seconds);
    // From the key frame at or before the time.
    int rc = av_seek_frame(d.format, d.stream, d.timestampOf(t), AVSEEK_FLAG_BACKWARD);
    // If the seek fails, the start of the stream is tried instead, and the loop below decodes
    // forward from there.
    if (rc < 0)
        rc = av_seek_frame(d.format, d.stream, d.timestampOf(0), AVSEEK_FLAG_BACKWARD);
    // Clears frames left from the previous search and its end-of-file state; otherwise they would
    // come out ahead of the frames at the new position.
    avcodec_flush_buffers(d.codec);

    FramePtr before; // the last frame at or before t
    double beforeTime = NAN;
    FramePtr chosen;
    double chosenTime = NAN;
    for (;;) {
        bool failed = false;
        FramePtr frame = d.nextFrame(&failed);
        if (failed) {
            if (error)
                *error = QStringLiteral("cannot decode %1").arg(m_path);
            return {};
        }
        // With no later frame to compare, the last one decoded is used below whatever the
        // tolerances say.
        if (!frame)
            break;
        double ft = d.secondsOf(frame->best_effort_timestamp);
        // A frame without a timestamp takes the time of the one before it, or 0 if it is the
        // first, and so counts as not after t.
        if (std::isnan(ft))
            ft = std::isnan(beforeTime) ? 0 : beforeTime;
        if (ft <= t) {
            before = std::move(frame);
            beforeTime = ft;
            if (std::isinf(m_toleranceBefore))
                break; // any frame before the time will do: the first one reached
            continue;
        }
        // The first frame after the time: the one before it is on screen at the time.
        if (before && t - beforeTime <= m_toleranceBefore) {
            chosen = std::move(before);
            chosenTime = beforeTime;
        } else if (ft - t <= m_toleranceAfter || !before) {
            chosen = std::move(frame);
            chosenTime = ft;
        } else {
            chosen = std::move(before);
            chosenTime = beforeTime;
        }
        break;
    }
    if (!chosen && before) {
        // The time lies at or after the last frame (or any earlier frame was acceptable).
        chosen = std::move(before);
        chosenTime = beforeTime;
    }
    if (!chosen) {
        if (error)
            *error = QStringLiteral("%1 has no frame to show").arg(m_path);
        return {};
    }
    // The limit applies to the picture as finally shown, so it waits until after a turn. With a
    // limit of 100 x 200, a 400 x 200 frame turned by 90 degrees is 200 x 400 and shrinks to 100 x
    // 200; limited first, it would end as 50 x 100.
    QImage image = d.toImage(chosen.get(), m_appliesTransform ? QSize() : m_maximumSize);
    if (image.isNull()) {
        if (error)
            *error = QStringLiteral("cannot convert a frame of %1").arg(m_path);
        return {};
    }
    if (m_appliesTransform && (d.rotation != 0 || d.mirrored)) {
        QTransform turn;
        if (d.mirrored)
            turn.scale(-1, 1);
        // Qt's y axis points down, so a positive angle turns clockwise, the direction in which the
        // rotation is kept.
        turn.rotate(d.rotation);
        image = image.transformed(turn, Qt::SmoothTransformation);
    }
    if (m_appliesTransform && !m_maximumSize.isEmpty()
        && (image.width() > m_maximumSize.width() || image.height() > m_maximumSize.height()))
        image = image.scaled(m_maximumSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (actualTime)
        *actualTime = chosenTime;
    return image;
}

// Prefers the video stream's own length, since the container's may cover a longer sound track. The
// container counts in microseconds: 2500000 gives 2.5. The answer is 0 when neither is known or
// the file cannot be opened.
double AssetImageGenerator::duration()
{
    if (!open(nullptr))
        return 0;
    const AVStream *s = m_decoder->videoStream();
    if (s->duration != AV_NOPTS_VALUE && s->duration > 0)
        return s->duration * av_q2d(s->time_base);
    if (m_decoder->format->duration != AV_NOPTS_VALUE && m_decoder->format->duration > 0)
        return m_decoder->format->duration / double(AV_TIME_BASE);
    return 0;
}

// The stored size, before pixel shape and rotation: a 1920 x 1080 clip shown upright by a quarter
// turn still answers 1920 x 1080. Empty if the file cannot be opened.
QSize AssetImageGenerator::naturalSize()
{
    if (!open(nullptr))
        return {};
    const AVCodecParameters *p = m_decoder->videoStream()->codecpar;
    return QSize(p->width, p->height);
}

// Clockwise degrees; 0 also stands for a file that cannot be opened, so a caller who must tell the
// two apart has to call open() itself.
double AssetImageGenerator::preferredRotation()
{
    if (!open(nullptr))
        return 0;
    return m_decoder->rotation;
}

bool AssetImageGenerator::isMirrored()
{
    if (!open(nullptr))
        return false;
    return m_decoder->mirrored;
}

} // namespace platform
