/*
 * Decodes the best audio stream of a file, or of bytes in memory, into one buffer of interleaved
 * 16-bit samples. Packets go from libavformat to the codec, and its frames go through
 * libswresample onto the end of the buffer. At the end of the input the codec is drained first and
 * the converter second, then the result is cut to the length the container states. The working
 * state lives in one local Decoding whose destructor frees it on every return, and the caller's
 * result is filled only on success.
 */
#include "AudioDecoder.h"

#include "AvErrorText.h"

#include <QFile>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <cstring>

namespace platform {

namespace {
// Bytes in memory read as a file by libavformat.
struct MemoryInput {
    const QByteArray *bytes = nullptr;
    qint64 at = 0;

    // Copies at most what is left and moves the position on. The end is reported as AVERROR_EOF,
    // because libavformat does not take a return of 0 as the end.
    static int read(void *opaque, uint8_t *buffer, int size)
    {
        auto *in = static_cast<MemoryInput *>(opaque);
        const qint64 left = in->bytes->size() - in->at;
        if (left <= 0)
            return AVERROR_EOF;
        const int n = int(std::min<qint64>(left, size));
        memcpy(buffer, in->bytes->constData() + in->at, size_t(n));
        in->at += n;
        return n;
    }

    // AVSEEK_SIZE asks for the total size and moves nothing. The mask with 3 strips flags such as
    // AVSEEK_FORCE from the origin. With 1000 bytes, SEEK_END and -128 lead to 872; position 1000
    // itself is allowed, and the next read there reports the end.
    static int64_t seek(void *opaque, int64_t offset, int whence)
    {
        auto *in = static_cast<MemoryInput *>(opaque);
        const qint64 size = in->bytes->size();
        if (whence == AVSEEK_SIZE)
            return size;
        qint64 to = offset;
        if ((whence & 3) == SEEK_CUR)
            to = in->at + offset;
        else if ((whence & 3) == SEEK_END)
            to = size + offset;
        if (to < 0 || to > size)
            return AVERROR(EINVAL);
        in->at = to;
        return to;
    }
};

struct Decoding {
    AVFormatContext *format = nullptr;
    AVIOContext *io = nullptr;
    AVCodecContext *codec = nullptr;
    SwrContext *swr = nullptr;
    AVPacket *packet = nullptr;
    AVFrame *frame = nullptr;
    MemoryInput memory;

    // The format context is closed before the io it reads through, and closing it leaves a
    // caller-supplied io alone, so that is freed here. The buffer is taken from io->buffer because
    // libavformat may have replaced the one first handed over. The free functions accept members
    // that are still null, so this works after a failure at any step.
    ~Decoding()
    {
        av_frame_free(&frame);
        av_packet_free(&packet);
        swr_free(&swr);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
        if (io) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
    }
};
} // namespace

bool decodeAudio(const QString &path, const QByteArray &bytes, DecodedAudio *out, QString *error)
{
    auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    if (!out)
        return fail(QStringLiteral("nowhere to decode to"));
    const QString what = path.isEmpty() ? QStringLiteral("the sound data") : path;
    // A path wins when both are given; the bytes are read only when the path is empty.
    if (path.isEmpty() && bytes.isEmpty())
        return fail(QStringLiteral("no sound data"));
    Decoding d;
    d.format = avformat_alloc_context();
    if (!d.format)
        return fail(QStringLiteral("out of memory"));
    if (path.isEmpty()) {
        // The bytes are referred to, not copied, and the io keeps the address of d.memory, so d
        // must stay where it is while decoding.
        d.memory.bytes = &bytes;
        constexpr int kBuffer = 32 * 1024;
        auto *buffer = static_cast<unsigned char *>(av_malloc(kBuffer));
        d.io = avio_alloc_context(buffer, kBuffer, 0, &d.memory, &MemoryInput::read, nullptr, &MemoryInput::seek);
        if (!d.io) {
            // Without an io to own it, the buffer is still this function's to free.
            av_free(buffer);
            return fail(QStringLiteral("out of memory"));
        }
        d.format->pb = d.io;
    }
    const QByteArray file = QFile::encodeName(path);
    // On failure this call frees the context and sets the pointer to null, so the destructor does
    // not free it twice.
    int rc = avformat_open_input(&d.format, path.isEmpty() ? nullptr : file.constData(), nullptr, nullptr);
    if (rc < 0)
        return fail(QStringLiteral("%1 cannot be opened: %2").arg(what, avErrorText(rc)));
    rc = avformat_find_stream_info(d.format, nullptr);
    if (rc < 0)
        return fail(QStringLiteral("%1 cannot be read: %2").arg(what, avErrorText(rc)));
    const AVCodec *decoder = nullptr;
    const int stream = av_find_best_stream(d.format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (stream < 0 || !decoder)
        return fail(QStringLiteral("%1 holds no sound that can be decoded").arg(what));
    d.codec = avcodec_alloc_context3(decoder);
    if (!d.codec || avcodec_parameters_to_context(d.codec, d.format->streams[stream]->codecpar) < 0)
        return fail(QStringLiteral("cannot set up the decoder for %1").arg(what));
    d.codec->thread_count = 1;
    rc = avcodec_open2(d.codec, decoder, nullptr);
    if (rc < 0)
        return fail(QStringLiteral("the decoder for %1 cannot open: %2").arg(what, avErrorText(rc)));
    const int rate = d.codec->sample_rate;
    // More than two channels are mixed down by the converter: a 5.1 stream comes out as stereo,
    // while mono stays mono.
    const int channels = std::min(2, d.codec->ch_layout.nb_channels);
    if (rate <= 0 || channels <= 0)
        return fail(QStringLiteral("%1 has no sample rate or channels").arg(what));
    AVChannelLayout outLayout;
    av_channel_layout_default(&outLayout, channels);
    // The rate is the same on both sides, so only the sample type, the interleaving and the
    // channel count change.
    rc = swr_alloc_set_opts2(&d.swr, &outLayout, AV_SAMPLE_FMT_S16, rate, &d.codec->ch_layout, d.codec->sample_fmt,
                             rate, 0, nullptr);
    av_channel_layout_uninit(&outLayout);
    if (rc < 0 || swr_init(d.swr) < 0)
        return fail(QStringLiteral("cannot convert the sound of %1").arg(what));
    d.packet = av_packet_alloc();
    d.frame = av_frame_alloc();
    if (!d.packet || !d.frame)
        return fail(QStringLiteral("out of memory"));

    QByteArray pcm;
    const int frameBytes = 2 * channels;
    // Takes every frame the codec has ready and appends it to pcm. Returns 0 when the codec wants
    // more input or is finished, and a negative code on an error. Running it after each packet
    // keeps room in the codec for the next one.
    auto takeFrames = [&]() -> int {
        for (;;) {
            rc = avcodec_receive_frame(d.codec, d.frame);
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
                return 0;
            if (rc < 0)
                return rc;
            // The buffer grows by an upper bound, then shrinks to what was made: 1024 stereo
            // frames made add 4096 bytes.
            const int room = swr_get_out_samples(d.swr, d.frame->nb_samples);
            const qsizetype at = pcm.size();
            pcm.resize(at + qsizetype(room) * frameBytes);
            auto *dst = reinterpret_cast<uint8_t *>(pcm.data() + at);
            const int made = swr_convert(d.swr, &dst, room, const_cast<const uint8_t **>(d.frame->extended_data),
                                         d.frame->nb_samples);
            av_frame_unref(d.frame);
            if (made < 0)
                return made;
            pcm.resize(at + qsizetype(made) * frameBytes);
        }
    };
    for (;;) {
        rc = av_read_frame(d.format, d.packet);
        if (rc == AVERROR_EOF)
            break;
        if (rc < 0)
            return fail(QStringLiteral("%1 is damaged: %2").arg(what, avErrorText(rc)));
        // Packets of other streams, such as a cover picture, are dropped unread.
        if (d.packet->stream_index == stream) {
            rc = avcodec_send_packet(d.codec, d.packet);
            av_packet_unref(d.packet);
            if (rc < 0)
                return fail(QStringLiteral("%1 cannot be decoded: %2").arg(what, avErrorText(rc)));
            if ((rc = takeFrames()) < 0)
                return fail(QStringLiteral("%1 cannot be decoded: %2").arg(what, avErrorText(rc)));
        } else {
            av_packet_unref(d.packet);
        }
    }
    // A null packet tells the codec that the input has ended, so it gives out the frames it was
    // holding back.
    avcodec_send_packet(d.codec, nullptr);
    if ((rc = takeFrames()) < 0)
        return fail(QStringLiteral("%1 cannot be decoded: %2").arg(what, avErrorText(rc)));
    // What the converter still holds.
    const int room = swr_get_out_samples(d.swr, 0);
    // This follows the codec's drain, since those last frames also pass through the converter.
    // Null input asks for the remainder, and an error here only takes the reserved room away
    // again.
    if (room > 0) {
        const qsizetype at = pcm.size();
        pcm.resize(at + qsizetype(room) * frameBytes);
        auto *dst = reinterpret_cast<uint8_t *>(pcm.data() + at);
        const int made = swr_convert(d.swr, &dst, room, nullptr, 0);
        pcm.resize(at + qsizetype(std::max(0, made)) * frameBytes);
    }
    // The decoder gives whole codec frames; a container that states the stream's length exactly
    // (an MPEG-4 edit list, a WAV) cuts the encoder's padding at the end. Estimated lengths (raw
    // ADTS) are left alone.
    const AVStream *s = d.format->streams[stream];
    if (d.format->duration_estimation_method == AVFMT_DURATION_FROM_STREAM && s->duration != AV_NOPTS_VALUE
        && s->duration > 0) {
        // Stream ticks become sample frames: 2500 ticks of 1/1000 s at 44100 Hz are 110250 frames,
        // or 441000 bytes in stereo. Longer sound is cut to that; shorter sound is not padded.
        const qint64 frames = av_rescale_q(s->duration, s->time_base, AVRational{1, rate});
        if (frames > 0 && frames * frameBytes < pcm.size())
            pcm.truncate(frames * frameBytes);
    }
    if (pcm.isEmpty())
        return fail(QStringLiteral("%1 holds no sound").arg(what));
    out->sampleRate = rate;
    out->channels = channels;
    out->pcm = std::move(pcm);
    return true;
}

} // namespace platform
