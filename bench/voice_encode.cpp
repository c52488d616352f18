// 60 s of 16 kHz mono sound written as a voice file through the recorder's encoder
// (platform::AudioFileWriter: AAC-LC in MPEG-4, in the 20 ms buffers a source gives) against a
// bare libavcodec AAC encode of the same samples into the same muxer in 1024-sample frames.
// Goal: <= 1.3x the bare encode. The ratio is printed at the end.
#include <platform/AudioFiles.h>

#include "KeptRunsReporter.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

namespace {
constexpr int kRate = 16000;
// 60 s at 16,000 samples a second is 960,000 samples, or 1,920,000 bytes of 16-bit sound.
constexpr int kSeconds = 60;

// Made on the first call and shared by both benchmarks, which fetch it before their timed loops.
const QByteArray &voiceSamples()
{
    static const QByteArray pcm = [] {
        QByteArray out(kRate * kSeconds * 2, Qt::Uninitialized);
        auto *s = reinterpret_cast<qint16 *>(out.data());
        // A voice-like mix: two tones whose level rises and falls.
        for (int i = 0; i < kRate * kSeconds; ++i) {
            const double t = double(i) / kRate;
            // The level moves between 0.05 and 0.55 and the two tones together stay within 1, so
            // the peak is about 18,022 and never overflows a qint16.
            const double level = 0.3 + 0.25 * std::sin(2 * M_PI * 2.0 * t);
            s[i] = qint16(std::lround(32767 * level
                                      * (0.6 * std::sin(2 * M_PI * 220 * t) + 0.4 * std::sin(2 * M_PI * 660 * t))));
        }
        return out;
    }();
    return pcm;
}

// The folder and the files in it are removed when the program exits.
QTemporaryDir &folder()
{
    static QTemporaryDir dir;
    return dir;
}


// Each iteration makes a new writer on the same path, so creating and closing the file are timed
// too, as they are in bareEncode.
void BM_recorderEncoder(benchmark::State &state)
{
    const QByteArray &pcm = voiceSamples();
    const QString path = folder().path() + QStringLiteral("/recorder.aac");
    for (auto _ : state) {
        QString why;
        auto writer = platform::AudioFileWriter::createAac(path, platform::AudioFormat{kRate, 1}, &why);
        if (!writer) {
            state.SkipWithError(qPrintable(why));
            return;
        }
        // 640 bytes are 320 samples, or 20 ms, which makes 3,000 writes. The buffers point into
        // pcm without a copy; it is static and outlives them.
        for (qsizetype at = 0; at < pcm.size(); at += 640)
            writer->write(QByteArray::fromRawData(pcm.constData() + at, std::min<qsizetype>(640, pcm.size() - at)));
        if (!writer->close(&why)) {
            state.SkipWithError(qPrintable(why));
            return;
        }
    }
}

// The same samples, encoded and muxed with FFmpeg directly.
bool bareEncode(const QString &path, const QByteArray &pcm)
{
    const QByteArray file = QFile::encodeName(path);
    AVFormatContext *format = nullptr;
    // The muxer is named because libavformat would choose raw ADTS from the .aac ending.
    if (avformat_alloc_output_context2(&format, nullptr, "mp4", file.constData()) < 0)
        return false;
    const AVCodec *encoder = avcodec_find_encoder(AV_CODEC_ID_AAC);
    AVCodecContext *codec = avcodec_alloc_context3(encoder);
    // FFmpeg's own AAC encoder takes planar float only, hence the conversion in the loop below.
    codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
    codec->sample_rate = kRate;
    av_channel_layout_default(&codec->ch_layout, 1);
    codec->bit_rate = 32000;
    // One tick is one sample, so a frame's timestamp is simply its sample index.
    codec->time_base = AVRational{1, kRate};
    codec->thread_count = 1;
    // MP4 keeps the AAC configuration in its header, not in the packets. The flag must be set
    // before the codec is opened.
    codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    bool ok = avcodec_open2(codec, encoder, nullptr) >= 0;
    // A codec that fails to open leaves the stream null and ok false, so no file is opened and the
    // loop is skipped.
    AVStream *stream = ok ? avformat_new_stream(format, nullptr) : nullptr;
    AVFrame *frame = av_frame_alloc();
    AVPacket *packet = av_packet_alloc();
    if (stream) {
        stream->time_base = AVRational{1, kRate};
        // Copied after the open, which is when the encoder fills in its configuration data.
        avcodec_parameters_from_context(stream->codecpar, codec);
        ok = avio_open(&format->pb, file.constData(), AVIO_FLAG_WRITE) >= 0
             && avformat_write_header(format, nullptr) >= 0;
    }
    // Takes packets until the encoder wants more input or, after the flush, has ended. Timestamps
    // are rescaled because writing the header may change the stream's time base. The write takes
    // over the packet's data and leaves it blank for reuse.
    auto drain = [&] {
        while (avcodec_receive_packet(codec, packet) == 0) {
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            av_interleaved_write_frame(format, packet);
        }
    };
    const auto *s = reinterpret_cast<const qint16 *>(pcm.constData());
    const int total = int(pcm.size() / 2);
    // With frames of 1024 samples, 960,000 samples make 937 full frames and a last one of 512;
    // only the last may be short.
    for (int at = 0; ok && at < total; at += codec->frame_size) {
        const int n = std::min(codec->frame_size, total - at);
        // Drops the last buffer and clears the fields too, so they are set again before
        // av_frame_get_buffer, which sizes the new buffer from them.
        av_frame_unref(frame);
        frame->nb_samples = n;
        frame->format = codec->sample_fmt;
        frame->sample_rate = kRate;
        av_channel_layout_copy(&frame->ch_layout, &codec->ch_layout);
        av_frame_get_buffer(frame, 0);
        auto *plane = reinterpret_cast<float *>(frame->data[0]);
        // Dividing by 32768 maps -32768 to -1.0 and keeps 32767 just below 1.0.
        for (int i = 0; i < n; ++i)
            plane[i] = s[at + i] / 32768.0f;
        frame->pts = at;
        ok = avcodec_send_frame(codec, frame) >= 0;
        drain();
    }
    if (ok) {
        // A null frame starts the flush: the encoder holds back some sound, and its last packets
        // must be written before the trailer.
        avcodec_send_frame(codec, nullptr);
        drain();
        ok = av_write_trailer(format) >= 0;
    }
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&codec);
    // The output is closed here because freeing the format context doesn't do it; pb is null if
    // the file was never opened.
    if (format->pb)
        avio_closep(&format->pb);
    avformat_free_context(format);
    return ok;
}

void BM_baselineBareEncode(benchmark::State &state)
{
    const QByteArray &pcm = voiceSamples();
    const QString path = folder().path() + QStringLiteral("/bare.aac");
    for (auto _ : state) {
        if (!bareEncode(path, pcm)) {
            state.SkipWithError("the bare encode failed");
            return;
        }
    }
}

BENCHMARK(BM_recorderEncoder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_baselineBareEncode)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    KeptRunsReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // These names must match the registered functions.
    const double recorder = reporter.realTime("BM_recorderEncoder"), bare = reporter.realTime("BM_baselineBareEncode");
    // The ratio needs both times, so nothing is printed unless both are above zero.
    if (recorder > 0 && bare > 0)
        std::printf("60 s voice: recorder's encoder %.1f ms, bare encode %.1f ms, ratio %.2fx (goal <= 1.3x)\n",
                    recorder, bare, recorder / bare);
    benchmark::Shutdown();
    return 0;
}
