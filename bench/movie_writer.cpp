// The short video's writer against a bare libav encode of the same frames (same scaling,
// libx264 settings and muxer), and the camera screen's own recording settings against real time.
#include <platform/MovieWriter.h>
#include <platform/TestPatternCamera.h>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace {
// Both writers time frame i at i/30 s, so 300 frames make the 10 s of video that the realtime_x
// counters use as 10.0. A change here needs those counters changed too.
constexpr int kFrames = 300; // 10 s at 30 frames a second

// Thirty frames of the back pattern camera (1280 x 720), used in turn.
const QList<QImage> &patternFrames()
{
    // Drawn on the first call and then kept for the whole run. The benchmarks make that first call
    // before their timed loop, so drawing the pattern isn't measured.
    static const QList<QImage> frames = [] {
        auto camera = std::static_pointer_cast<platform::TestPatternCamera>(platform::TestPatternCamera::cameras().value(0));
        QList<QImage> out;
        for (int i = 0; i < 30; ++i)
            out.append(camera->drawFrame(i + 1, 1.0));
        return out;
    }();
    return frames;
}

platform::MovieVideoSettings settings720p()
{
    platform::MovieVideoSettings s;
    s.width = 1280;
    s.height = 720;
    // 10.1 bits for each pixel of the frame, about 9.3 million bits a second.
    s.averageBitRate = qint64(10.1f * 1280 * 720);
    s.expectedSourceFrameRate = 30;
    s.maxKeyFrameInterval = 30;
    return s;
}

// The camera screen's settings for the default 812-point-high screen: 1632 x 1632.
platform::MovieVideoSettings screenSettings()
{
    platform::MovieVideoSettings s;
    s.width = s.height = 1632;
    s.averageBitRate = 7912128;
    s.expectedSourceFrameRate = 15;
    s.maxKeyFrameInterval = 30;
    return s;
}

// Every frame through the platform's writer; waits (sleeping) while its track is full.
void writeThroughWriter(const QString &path, const platform::MovieVideoSettings &settings)
{
    auto writer = platform::makeMovieWriter(path);
    // The transform takes (x, y) to (-y, x), a quarter turn. The bare encode has no counterpart to
    // it.
    writer->addVideoTrack(settings, QTransform(0, 1, -1, 0, 0, 0), nullptr);
    writer->startWriting();
    writer->startSessionAtSourceTime(0);
    const auto &frames = patternFrames();
    for (int i = 0; i < kFrames; ++i) {
        // The wait is part of the measured time: when encoding falls behind, the loop is held
        // here. Sleeping leaves the core to other threads.
        while (!writer->isReadyForMoreMediaData(platform::CaptureMediaType::Video))
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        // Times are in microseconds: 0, 33333, 66666 and so on. Multiplying before dividing keeps
        // the rounding from adding up over the frames.
        writer->appendSampleBuffer(platform::makeVideoSampleBuffer(frames[i % frames.size()], qint64(i) * 1000000 / 30));
    }
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    // The callback uses this function's locals by reference, so the function must not return
    // before it has run. Notifying under the lock keeps cv alive until notify_all is done, since
    // the waiter can't leave before the lock is released.
    writer->finishWriting([&] {
        std::lock_guard lock(mutex);
        done = true;
        cv.notify_all();
    });
    std::unique_lock lock(mutex);
    // The predicate covers a callback that finished before the wait began; its notification alone
    // would be missed.
    cv.wait(lock, [&] { return done; });
}

// The same frames, scaling, encoder settings and muxer, straight through libav.
void writeBare(const QString &path, const platform::MovieVideoSettings &s)
{
    const QByteArray file = QFile::encodeName(path);
    AVFormatContext *format = nullptr;
    avformat_alloc_output_context2(&format, nullptr, "mp4", file.constData());
    const AVCodec *codec = avcodec_find_encoder_by_name("libx264");
    AVCodecContext *ctx = avcodec_alloc_context3(codec);
    ctx->width = s.width;
    ctx->height = s.height;
    ctx->pix_fmt = AV_PIX_FMT_YUV420P;
    // At 90,000 ticks a second, a frame at 30 a second lasts exactly 3000 ticks.
    ctx->time_base = AVRational{1, 90000};
    // A rate in thousandths: 30 becomes 30000/1000, and a fractional rate would keep three
    // decimals.
    ctx->framerate = AVRational{int(s.expectedSourceFrameRate * 1000), 1000};
    ctx->bit_rate = s.averageBitRate;
    // The peak rate equals the average, and the rate-control buffer holds one second of it.
    ctx->rc_max_rate = s.averageBitRate;
    ctx->rc_buffer_size = int(s.averageBitRate);
    ctx->gop_size = s.maxKeyFrameInterval;
    ctx->max_b_frames = 0;
    ctx->thread_count = 2;
    // MP4 keeps the codec's parameter sets in the file header. The flag must be set before
    // avcodec_open2, so that they are ready to be copied into the stream's parameters.
    ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary *options = nullptr;
    av_dict_set(&options, "preset", "superfast", 0);
    av_dict_set(&options, "tune", "zerolatency", 0);
    av_dict_set(&options, "profile", "baseline", 0);
    // scenecut=0 stops extra key frames at scene changes, and force-cfr=0 lets rate control follow
    // the frame timestamps, which zerolatency turns off.
    av_dict_set(&options, "x264-params", "scenecut=0:force-cfr=0", 0);
    avcodec_open2(ctx, codec, &options);
    av_dict_free(&options);
    AVStream *stream = avformat_new_stream(format, nullptr);
    avcodec_parameters_from_context(stream->codecpar, ctx);
    // Only a request: writing the header may choose another time base, which is why drain rescales
    // each packet.
    stream->time_base = ctx->time_base;
    avio_open(&format->pb, file.constData(), AVIO_FLAG_WRITE);
    avformat_write_header(format, nullptr);
    AVFrame *frame = av_frame_alloc();
    frame->format = ctx->pix_fmt;
    frame->width = ctx->width;
    frame->height = ctx->height;
    av_frame_get_buffer(frame, 0);
    AVPacket *packet = av_packet_alloc();
    SwsContext *sws = nullptr;
    // Takes packets until the encoder wants more input or has ended. Writing a packet hands over
    // its data and leaves it blank, so one packet serves for the whole file.
    auto drain = [&] {
        while (avcodec_receive_packet(ctx, packet) == 0) {
            av_packet_rescale_ts(packet, ctx->time_base, stream->time_base);
            packet->stream_index = 0;
            av_interleaved_write_frame(format, packet);
        }
    };
    const auto &frames = patternFrames();
    for (int i = 0; i < kFrames; ++i) {
        const QImage &image = frames[i % frames.size()];
        // Aspect fill: the centred part of the frame's shape.
        QRect crop = image.rect();
        // Comparing cross products avoids fractions. A 1280 x 720 image for a 1632 x 1632 target
        // has 2088960 > 1175040, so the width is cut to 720 and the crop starts at x = 280. For a
        // 1280 x 720 target the products are equal and the whole image stays.
        const qint64 w = image.width(), h = image.height(), W = s.width, H = s.height;
        if (w * H > W * h)
            crop.setWidth(int(h * W / H));
        else
            crop.setHeight(int(w * H / W));
        crop.moveTo((image.width() - crop.width()) / 2, (image.height() - crop.height()) / 2);
        // The scaler is rebuilt only when a size or format changes, so here it is made once per
        // file.
        sws = sws_getCachedContext(sws, crop.width(), crop.height(), AV_PIX_FMT_BGRA, s.width, s.height,
                                   AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
        // The encoder may still hold the previous picture's buffer; this gives the frame a new one
        // in that case rather than drawing over it.
        av_frame_make_writable(frame);
        // Points at the crop's top left pixel, at 4 bytes a pixel. The stride remains that of the
        // full image, so each step down lands on the same column.
        const uint8_t *src[1] = {image.constBits() + qsizetype(crop.y()) * image.bytesPerLine() + crop.x() * 4};
        const int stride[1] = {int(image.bytesPerLine())};
        sws_scale(sws, src, stride, 0, crop.height(), frame->data, frame->linesize);
        frame->pts = av_rescale_q(qint64(i) * 1000000 / 30, AVRational{1, 1000000}, ctx->time_base);
        avcodec_send_frame(ctx, frame);
        drain();
    }
    // A null frame tells the encoder that the input has ended; the drain after it collects what
    // was still held back, before the trailer is written.
    avcodec_send_frame(ctx, nullptr);
    drain();
    av_write_trailer(format);
    avio_closep(&format->pb);
    sws_freeContext(sws);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
    avformat_free_context(format);
}

QString freshPath(const QTemporaryDir &dir)
{
    // Counts across all benchmarks, so each round writes a new file and none is overwritten.
    static int n = 0;
    return dir.filePath(QStringLiteral("m%1.mp4").arg(++n));
}

void BM_Writer720pPattern(benchmark::State &state)
{
    QTemporaryDir dir;
    patternFrames();
    for (auto _ : state)
        writeThroughWriter(freshPath(dir), settings720p());
    // Seconds of video written per second of wall time: a file finished in 2.5 s gives 4.
    state.counters["realtime_x"] = benchmark::Counter(10.0 * state.iterations(), benchmark::Counter::kIsRate);
}
// Wall time is needed because the calling thread sleeps while other threads work; its own CPU time
// would leave that work out.
BENCHMARK(BM_Writer720pPattern)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_Bare720pPattern(benchmark::State &state)
{
    QTemporaryDir dir;
    patternFrames();
    for (auto _ : state)
        writeBare(freshPath(dir), settings720p());
    state.counters["realtime_x"] = benchmark::Counter(10.0 * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Bare720pPattern)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The camera screen's settings: real time needs 10 s of frames in 10 s; the goal is twice that.
void BM_WriterScreenSettings(benchmark::State &state)
{
    QTemporaryDir dir;
    patternFrames();
    for (auto _ : state)
        writeThroughWriter(freshPath(dir), screenSettings());
    state.counters["realtime_x"] = benchmark::Counter(10.0 * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WriterScreenSettings)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
} // namespace

int main(int argc, char **argv)
{
    // Must come before the QApplication, which picks its platform plugin when constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
