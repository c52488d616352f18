// The test video writer, a module of its own: FFmpeg and its codecs are mapped only by the
// test processes that write a video (TestVideo.cpp loads it on the first one).
#include <QImage>
#include <QSize>
#include <QString>

#include <functional>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace {

// Encodes the callback's frames one by one and muxes them. After the muxer is allocated, failures
// only clear ok: later steps are skipped, and control still reaches the shared cleanup at the end,
// whose free functions accept null.
bool writeVideo(const QString &path, const QSize &size, int frameCount, int fps, double clockwiseRotation,
                const std::function<QImage(int)> &frameImage, QString *error)
{
    auto fail = [&](const char *what) {
        if (error)
            *error = QString::fromUtf8(what);
        return false;
    };
    av_log_set_level(AV_LOG_ERROR); // the encoder's statistics are of no use here
    AVFormatContext *format = nullptr;
    const QByteArray file = path.toUtf8();
    if (avformat_alloc_output_context2(&format, nullptr, "mp4", file.constData()) < 0 || !format)
        return fail("no mp4 muxer");
    // H.264, as the phone records; MPEG-4 part 2 where no H.264 encoder is built in.
    const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_H264);
    if (!codec)
        codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    // With no encoder both pointers stay null, which makes ok false.
    AVStream *stream = codec ? avformat_new_stream(format, nullptr) : nullptr;
    AVCodecContext *enc = codec ? avcodec_alloc_context3(codec) : nullptr;
    bool ok = stream && enc;
    if (ok) {
        enc->width = size.width();
        enc->height = size.height();
        enc->pix_fmt = AV_PIX_FMT_YUV420P;
        enc->time_base = AVRational{1, fps};
        enc->framerate = AVRational{fps, 1};
        // Key frames are at most five frames apart.
        enc->gop_size = 5;
        enc->bit_rate = 800000;
        enc->max_b_frames = 0;
        av_opt_set(enc->priv_data, "preset", "ultrafast", 0);
        av_opt_set(enc->priv_data, "tune", "zerolatency", 0);
        // MP4 keeps the codec's parameter sets in the file header. The flag must be set before the
        // encoder opens, so that they land in its extradata and are copied to the stream.
        if (format->oformat->flags & AVFMT_GLOBALHEADER)
            enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        ok = avcodec_open2(enc, codec, nullptr) >= 0 && avcodec_parameters_from_context(stream->codecpar, enc) >= 0;
    }
    if (ok) {
        stream->time_base = enc->time_base;
        if (clockwiseRotation != 0) {
            auto *matrix = reinterpret_cast<int32_t *>(
                av_stream_new_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(int32_t)));
            if (matrix)
                av_display_rotation_set(matrix, clockwiseRotation); // read back as -angle: the convention players use
        }
        // Writing the header may replace stream->time_base, so packets are rescaled to whatever it
        // holds afterwards.
        ok = avio_open(&format->pb, file.constData(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(format, nullptr) >= 0;
    }
    AVFrame *frame = av_frame_alloc();
    AVPacket *packet = av_packet_alloc();
    SwsContext *sws = sws_getContext(size.width(), size.height(), AV_PIX_FMT_RGB32, size.width(), size.height(),
                                     AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr);
    // Sends one frame and writes every packet the encoder has ready, which may be none. A null
    // frame flushes the encoder.
    auto drain = [&](AVFrame *f) {
        if (avcodec_send_frame(enc, f) < 0)
            return false;
        while (avcodec_receive_packet(enc, packet) == 0) {
            // Every frame lasts one tick: without a duration the last frame falls outside the
            // file's edit list and players drop it.
            packet->duration = 1;
            // At 10 fps with a stream time base of 1/10240, timestamp 3 becomes 3072 and duration
            // 1 becomes 1024.
            av_packet_rescale_ts(packet, enc->time_base, stream->time_base);
            packet->stream_index = stream->index;
            if (av_interleaved_write_frame(format, packet) < 0)
                return false;
        }
        return true;
    };
    if (ok) {
        frame->format = AV_PIX_FMT_YUV420P;
        frame->width = size.width();
        frame->height = size.height();
        ok = av_frame_get_buffer(frame, 0) >= 0;
    }
    for (int i = 0; ok && i < frameCount; ++i) {
        // The callback may return any size or format: the image is stretched to size, ignoring its
        // aspect ratio, and its pixel layout matches the scaler's RGB32 input.
        const QImage rgb = frameImage(i).convertToFormat(QImage::Format_RGB32).scaled(size);
        // The encoder may still hold a reference to the previous frame's buffer; this gives the
        // frame a fresh one in that case.
        ok = av_frame_make_writable(frame) >= 0;
        const uint8_t *src[4] = {rgb.constBits(), nullptr, nullptr, nullptr};
        const int srcStride[4] = {int(rgb.bytesPerLine()), 0, 0, 0};
        sws_scale(sws, src, srcStride, 0, size.height(), frame->data, frame->linesize);
        // Counted in ticks of 1 / fps: frame 6 at 3 fps is shown at 2 s.
        frame->pts = i;
        ok = ok && drain(frame);
    }
    // The flush comes before the trailer, which writes the index of all packets.
    ok = ok && drain(nullptr) && av_write_trailer(format) >= 0;
    sws_freeContext(sws);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&enc);
    // Freeing the format context does not close the file, so that is done first.
    if (format && format->pb)
        avio_closep(&format->pb);
    avformat_free_context(format);
    return ok ? true : fail("cannot encode the video");
}

} // namespace

// C linkage keeps the name unmangled for the lookup by string. A change of parameters must be
// repeated in the function type TestVideo.cpp casts to.
extern "C" Q_DECL_EXPORT bool lumora_test_writeVideo(const QString *path, const QSize *size, int frameCount, int fps,
                                                     double clockwiseRotation,
                                                     const std::function<QImage(int)> *frameImage, QString *error)
{
    return writeVideo(*path, *size, frameCount, fps, clockwiseRotation, *frameImage, error);
}

// What libavformat reads of a file's first video stream: "<container>|<codec>|<profile>|<w>x<h>",
// empty when the file cannot be opened or has no video.
extern "C" Q_DECL_EXPORT void lumora_test_probeVideo(const QString *path, QString *out)
{
    // Cleared first, so each early exit leaves an empty answer.
    out->clear();
    AVFormatContext *format = nullptr;
    // A failed open frees the context itself, so there is nothing to close.
    if (avformat_open_input(&format, path->toUtf8().constData(), nullptr, nullptr) < 0)
        return;
    if (avformat_find_stream_info(format, nullptr) >= 0) {
        for (unsigned i = 0; i < format->nb_streams; ++i) {
            const AVCodecParameters *p = format->streams[i]->codecpar;
            if (p->codec_type != AVMEDIA_TYPE_VIDEO)
                continue;
            // The name is null for a profile FFmpeg does not know. The three strings are then
            // filled in by one call, so a percent sign in one is not taken for a placeholder.
            const char *profile = avcodec_profile_name(p->codec_id, p->profile);
            *out = QStringLiteral("%1|%2|%3|%4x%5")
                       .arg(QString::fromLatin1(format->iformat->name), QString::fromLatin1(avcodec_get_name(p->codec_id)),
                            QString::fromLatin1(profile ? profile : "?"))
                       .arg(p->width)
                       .arg(p->height);
            break;
        }
    }
    avformat_close_input(&format);
}
