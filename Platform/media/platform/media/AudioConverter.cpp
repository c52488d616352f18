/*
 * Sets up a libswresample context for a pair of PCM formats and pushes interleaved sound through
 * it. A successful open comes first, since it builds the context and stores the formats that later
 * calls use to turn bytes into frames. After that convert and flush both go through run, convert
 * with input and flush without. The context keeps samples between calls, so pieces of one stream
 * go in order and flush comes last.
 */
#include "AudioConverter.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

namespace platform {

namespace {
AVSampleFormat avFormat(AudioConverter::SampleType type)
{
    switch (type) {
    case AudioConverter::SampleType::UInt8: return AV_SAMPLE_FMT_U8;
    case AudioConverter::SampleType::Int16: return AV_SAMPLE_FMT_S16;
    case AudioConverter::SampleType::Int32: return AV_SAMPLE_FMT_S32;
    case AudioConverter::SampleType::Float: return AV_SAMPLE_FMT_FLT;
    }
    return AV_SAMPLE_FMT_S16;
}
} // namespace

// A frame is one sample for each channel: stereo Float takes 2 * 4 = 8 bytes.
int AudioConverter::Pcm::bytesPerFrame() const { return channels * av_get_bytes_per_sample(avFormat(type)); }

struct AudioConverter::Swr {
    SwrContext *context = nullptr;
    ~Swr() { swr_free(&context); }
};

// Defined here, where Swr is a complete type, because the unique_ptr member needs that to delete
// it.
AudioConverter::AudioConverter() = default;
AudioConverter::~AudioConverter() = default;

bool AudioConverter::open(const Pcm &from, const Pcm &to, QString *error)
{
    // The old context goes first, so after a failed open run finds none and returns nothing.
    m_swr.reset();
    m_from = from;
    m_to = to;
    if (from.sampleRate <= 0 || to.sampleRate <= 0 || from.channels <= 0 || to.channels <= 0) {
        if (error)
            *error = QStringLiteral("no conversion between these formats");
        return false;
    }
    auto swr = std::make_unique<Swr>();
    AVChannelLayout inLayout, outLayout;
    av_channel_layout_default(&inLayout, from.channels);
    av_channel_layout_default(&outLayout, to.channels);
    int rc = swr_alloc_set_opts2(&swr->context, &outLayout, avFormat(to.type), to.sampleRate, &inLayout,
                                 avFormat(from.type), from.sampleRate, 0, nullptr);
    // One channel to two and back keeps the level: the same sound on both sides, and the mean of
    // the two (libswresample's own mix lowers a centred mono sound by 3 dB).
    if (rc >= 0 && from.channels == 1 && to.channels == 2) {
        // One weight for each output channel. The matrix must be set between allocation and
        // swr_init, which otherwise builds its own mix.
        const double spread[2] = {1.0, 1.0};
        rc = swr_set_matrix(swr->context, spread, 1);
    } else if (rc >= 0 && from.channels == 2 && to.channels == 1) {
        const double mean[2] = {0.5, 0.5};
        rc = swr_set_matrix(swr->context, mean, 2);
    }
    if (rc >= 0)
        rc = swr_init(swr->context);
    av_channel_layout_uninit(&inLayout);
    av_channel_layout_uninit(&outLayout);
    if (rc < 0) {
        if (error) {
            char text[AV_ERROR_MAX_STRING_SIZE] = {};
            av_strerror(rc, text, sizeof text);
            *error = QStringLiteral("the resampler cannot be set up: ") + QString::fromUtf8(text);
        }
        return false;
    }
    m_swr = std::move(swr);
    return true;
}

QByteArray AudioConverter::run(const char *data, int frames)
{
    if (!m_swr)
        return {};
    // An upper bound that counts samples held from earlier calls; the buffer is cut to the real
    // count after converting.
    const int room = swr_get_out_samples(m_swr->context, frames);
    if (room <= 0)
        return {};
    QByteArray out(room * m_to.bytesPerFrame(), Qt::Uninitialized);
    auto *outPtr = reinterpret_cast<uint8_t *>(out.data());
    const auto *inPtr = reinterpret_cast<const uint8_t *>(data);
    const int made = swr_convert(m_swr->context, &outPtr, room, data ? &inPtr : nullptr, frames);
    if (made <= 0)
        return {};
    out.truncate(made * m_to.bytesPerFrame());
    return out;
}

QByteArray AudioConverter::convert(const char *data, qint64 bytes)
{
    // Bytes beyond the last whole frame are dropped, not kept for the next call: 4100 bytes of
    // 8-byte frames give 512 frames and lose 4 bytes.
    const int frames = int(bytes / m_from.bytesPerFrame());
    if (frames <= 0)
        return {};
    return run(data, frames);
}

QByteArray AudioConverter::flush() { return run(nullptr, 0); }

} // namespace platform
