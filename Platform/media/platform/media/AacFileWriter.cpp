/*
 * Encodes 16-bit PCM to AAC-LC and muxes it into an MPEG-4 file through FFmpeg. The calls go
 * open(), write() as often as needed, then close(); each write() appends to a buffer of held
 * samples, from which encodeHeld() cuts whole encoder frames and drain() moves the finished
 * packets to the file. The remainder waits for the next write() or for close(), which encodes it
 * as a short last frame and writes the trailer. All FFmpeg objects live in one State, and the
 * writer counts as open exactly while it has one.
 */
#include "AacFileWriter.h"

#include "AvErrorText.h"

#include <QFile>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include <vector>

namespace platform {

struct AacFileWriter::State {
    AVFormatContext *format = nullptr;
    AVCodecContext *codec = nullptr;
    AVStream *stream = nullptr;
    AVFrame *frame = nullptr;
    AVPacket *packet = nullptr;
    int channels = 1;
    std::vector<qint16> held; // interleaved samples not yet a whole encoder frame
    // Counted in samples per channel, because the codec's time base is one over the sample rate:
    // full frames of 1024 get 0, 1024, 2048.
    int64_t pts = 0;
    bool headerWritten = false;

    // Also runs for a State that open() abandoned halfway, so every pointer may still be null. The
    // output must be closed before the format context goes, since avformat_free_context does not
    // close it. No trailer is written here; that is left to close().
    ~State()
    {
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&codec);
        if (format) {
            if (format->pb)
                avio_closep(&format->pb);
            avformat_free_context(format);
        }
    }
};

AacFileWriter::AacFileWriter() = default;

AacFileWriter::~AacFileWriter()
{
    if (m_state)
        close(nullptr);
}

bool AacFileWriter::open(const QString &path, int sampleRate, int channels, QString *error)
{
    m_state.reset();
    m_frames = 0;
    auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        m_state.reset();
        return false;
    };
    if (path.isEmpty() || sampleRate <= 0 || channels <= 0 || channels > 2)
        return fail(QStringLiteral("no AAC file can be written there in that format"));
    // Built in a local and handed to m_state only at the end, so a return on failure frees
    // whatever exists so far and the writer stays closed.
    auto s = std::make_unique<State>();
    s->channels = channels;
    const QByteArray file = QFile::encodeName(path);
    // The MPEG-4 muxer by name: the ".aac" extension would pick raw ADTS frames, whose duration
    // readers can only estimate.
    int rc = avformat_alloc_output_context2(&s->format, nullptr, "mp4", file.constData());
    if (rc < 0 || !s->format)
        return fail(QStringLiteral("no MPEG-4 audio writer: ") + avErrorText(rc));
    const AVCodec *encoder = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!encoder)
        return fail(QStringLiteral("no AAC encoder"));
    s->codec = avcodec_alloc_context3(encoder);
    if (!s->codec)
        return fail(QStringLiteral("out of memory"));
    // The encoder takes planar floats, one plane per channel; encodeHeld() converts the
    // interleaved integers to match.
    s->codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
    s->codec->sample_rate = sampleRate;
    av_channel_layout_default(&s->codec->ch_layout, channels);
    s->codec->profile = FF_PROFILE_AAC_LOW;
    s->codec->bit_rate = 32000 * channels;
    s->codec->time_base = AVRational{1, sampleRate};
    s->codec->thread_count = 1;
    // MP4 keeps the codec configuration once in its header instead of in the packets. The flag has
    // to be set before avcodec_open2, which produces that configuration.
    if (s->format->oformat->flags & AVFMT_GLOBALHEADER)
        s->codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    rc = avcodec_open2(s->codec, encoder, nullptr);
    if (rc < 0)
        return fail(QStringLiteral("the AAC encoder cannot open: ") + avErrorText(rc));
    s->stream = avformat_new_stream(s->format, nullptr);
    if (!s->stream)
        return fail(QStringLiteral("out of memory"));
    s->stream->time_base = AVRational{1, sampleRate};
    // Copied after the encoder has opened, because only then are its frame size and configuration
    // bytes known.
    rc = avcodec_parameters_from_context(s->stream->codecpar, s->codec);
    if (rc < 0)
        return fail(QStringLiteral("the AAC stream cannot be described: ") + avErrorText(rc));
    // The first step that touches the disk: a bad format or an encoder that will not open leaves a
    // file already at the path as it was.
    rc = avio_open(&s->format->pb, file.constData(), AVIO_FLAG_WRITE);
    if (rc < 0)
        return fail(QStringLiteral("%1 cannot be written: %2").arg(path, avErrorText(rc)));
    // The movie's clock runs at the sample rate, so that the edit list that cuts the encoder's
    // priming and padding holds the length to the sample (the default, milliseconds, rounds up).
    AVDictionary *options = nullptr;
    av_dict_set_int(&options, "movie_timescale", sampleRate, 0);
    rc = avformat_write_header(s->format, &options);
    av_dict_free(&options);
    if (rc < 0)
        return fail(QStringLiteral("%1 cannot be written: %2").arg(path, avErrorText(rc)));
    s->headerWritten = true;
    s->frame = av_frame_alloc();
    s->packet = av_packet_alloc();
    if (!s->frame || !s->packet)
        return fail(QStringLiteral("out of memory"));
    m_state = std::move(s);
    return true;
}

bool AacFileWriter::write(const char *pcm, qint64 bytes, QString *error)
{
    if (!m_state) {
        if (error)
            *error = QStringLiteral("the AAC file is not open");
        return false;
    }
    State &s = *m_state;
    // Two bytes a sample: in stereo a frame takes 4 bytes, so 4096 bytes are 1024 frames. The
    // division rounds down, and an incomplete frame at the end is not taken.
    const qint64 frames = bytes / (2 * s.channels);
    const auto *in = reinterpret_cast<const qint16 *>(pcm);
    s.held.insert(s.held.end(), in, in + frames * s.channels);
    // Counts the samples accepted, including those still held and not yet encoded.
    m_frames += frames;
    return encodeHeld(false, error);
}

// Sends the held samples to the encoder frame by frame; `at` is the index of the first one not yet
// sent. With a frame size of 1024 in stereo, perFrame is 2048: of 5000 held samples two full
// frames go out and 904 stay. When final is set those go too, as a frame of 452 samples per
// channel. Needs an open State.
bool AacFileWriter::encodeHeld(bool final, QString *error)
{
    State &s = *m_state;
    const int frameSize = s.codec->frame_size > 0 ? s.codec->frame_size : 1024;
    size_t at = 0;
    const size_t perFrame = size_t(frameSize) * s.channels;
    while (s.held.size() - at >= perFrame || (final && s.held.size() > at)) {
        const int n = int(std::min<size_t>(perFrame, s.held.size() - at) / s.channels);
        // The encoder may still hold a reference to the previous buffer, so each turn lets go of
        // it and allocates a new one. The sample count, format and channel layout must be set
        // before av_frame_get_buffer, which sizes the buffer by them.
        av_frame_unref(s.frame);
        s.frame->nb_samples = n;
        s.frame->format = s.codec->sample_fmt;
        s.frame->sample_rate = s.codec->sample_rate;
        av_channel_layout_copy(&s.frame->ch_layout, &s.codec->ch_layout);
        int rc = av_frame_get_buffer(s.frame, 0);
        if (rc < 0) {
            if (error)
                *error = QStringLiteral("out of memory");
            return false;
        }
        for (int c = 0; c < s.channels; ++c) {
            auto *plane = reinterpret_cast<float *>(s.frame->extended_data[c]);
            // Picks every channels-th sample for this plane and scales it to the range from -1 up
            // to just under 1: -32768 becomes -1.0, 16384 becomes 0.5.
            for (int i = 0; i < n; ++i)
                plane[i] = s.held[at + size_t(i) * s.channels + c] / 32768.0f;
        }
        s.frame->pts = s.pts;
        s.pts += n;
        at += size_t(n) * s.channels;
        rc = avcodec_send_frame(s.codec, s.frame);
        if (rc < 0) {
            if (error)
                *error = QStringLiteral("the AAC encoder failed: ") + avErrorText(rc);
            return false;
        }
        // Emptying the encoder after each frame keeps it ready to accept the next one.
        if (!drain(error))
            return false;
    }
    s.held.erase(s.held.begin(), s.held.begin() + qsizetype(at));
    return true;
}

bool AacFileWriter::drain(QString *error)
{
    State &s = *m_state;
    for (;;) {
        // EAGAIN means the encoder wants more input, EOF that it has been flushed; both end the
        // loop as a success.
        int rc = avcodec_receive_packet(s.codec, s.packet);
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
            return true;
        if (rc < 0) {
            if (error)
                *error = QStringLiteral("the AAC encoder failed: ") + avErrorText(rc);
            return false;
        }
        // The muxer may have replaced the stream's time base when the header was written, so the
        // two can differ by now.
        av_packet_rescale_ts(s.packet, s.codec->time_base, s.stream->time_base);
        s.packet->stream_index = s.stream->index;
        // Takes over the packet's data and leaves the packet blank, so it can be reused without an
        // unref.
        rc = av_interleaved_write_frame(s.format, s.packet);
        if (rc < 0) {
            if (error)
                *error = QStringLiteral("the AAC file cannot be written: ") + avErrorText(rc);
            return false;
        }
    }
}

bool AacFileWriter::close(QString *error)
{
    if (!m_state) {
        if (error)
            *error = QStringLiteral("the AAC file is not open");
        return false;
    }
    bool ok = encodeHeld(true, error);
    State &s = *m_state;
    if (ok) {
        // A null frame tells the encoder that no more input comes; drain() then collects the
        // packets it was still holding back.
        const int rc = avcodec_send_frame(s.codec, nullptr);
        ok = rc >= 0 && drain(error);
    }
    if (ok) {
        const int rc = av_write_trailer(s.format);
        if (rc < 0) {
            ok = false;
            if (error)
                *error = QStringLiteral("the AAC file cannot be finished: ") + avErrorText(rc);
        }
    }
    // The output is closed even after an earlier failure, but its own error is reported only if
    // nothing failed before it. Buffered bytes are flushed here, so a write error can first show
    // at this point.
    if (s.format->pb) {
        const int rc = avio_closep(&s.format->pb);
        if (rc < 0 && ok) {
            ok = false;
            if (error)
                *error = QStringLiteral("the AAC file cannot be closed: ") + avErrorText(rc);
        }
    }
    m_state.reset();
    return ok;
}

} // namespace platform
