// A 10 s voice file (AAC in MPEG-4, as the recorder writes it) from "play" to the first sample
// the output device pulls: platform::AudioPlayer (whole-file decode, a device sink on the session's
// route) against a bare libav decode played by a bare QAudioSink, with a bare QMediaPlayer beside
// them (to its first position past 0). The first play of each (libraries and device loaded) is
// reported apart. Goal: <= 1.3x the bare decode and sink after the first. Needs a sound server:
// without one, a private PulseAudio on null devices is started before any Qt Multimedia call, as
// in the tests.
#include "SoundServer.h"

#include <platform/AudioFiles.h>
#include <platform/AudioIO.h>
#include <platform/AudioPlayer.h>

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QAudioOutput>
#include <QAudioSink>
#include <QElapsedTimer>
#include <QFile>
#include <QIODevice>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QTemporaryDir>
#include <QUrl>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
}

namespace {
constexpr int kRate = 16000;
constexpr int kBoundMs = 10000;

QTemporaryDir &folder()
{
    static QTemporaryDir dir;
    return dir;
}

QString voiceFile()
{
    static const QString path = [] {
        const QString p = folder().path() + QStringLiteral("/voice.aac");
        QByteArray pcm(kRate * 10 * 2, Qt::Uninitialized);
        auto *s = reinterpret_cast<qint16 *>(pcm.data());
        for (int i = 0; i < kRate * 10; ++i)
            s[i] = qint16(std::lround(9000 * std::sin(2 * M_PI * 330.0 * i / kRate)));
        auto writer = platform::AudioFileWriter::createAac(p, platform::AudioFormat{kRate, 1});
        if (!writer || !writer->write(pcm) || !writer->close())
            return QString();
        return p;
    }();
    return path;
}

// Drives the event loop until the condition holds (bounded); false when the bound ran out.
bool spinUntil(const std::function<bool()> &condition)
{
    QElapsedTimer waited;
    waited.start();
    while (!condition()) {
        if (waited.elapsed() > kBoundMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// ---- ours

double playerOnce()
{
    QElapsedTimer t;
    t.start();
    QString why;
    std::unique_ptr<platform::AudioPlayer> player = platform::AudioPlayer::withContentsOfFile(voiceFile(), &why);
    if (!player || !player->play(&why))
        return -1;
    // The position moves with the first samples the sink pulls.
    if (!spinUntil([&] { return player->currentTime() > 0; }))
        return -1;
    const double seconds = t.nsecsElapsed() / 1e9;
    player->stop();
    return seconds;
}

// ---- bare libav decode and QAudioSink

QByteArray bareDecode(const QString &path)
{
    AVFormatContext *format = nullptr;
    const QByteArray file = QFile::encodeName(path);
    if (avformat_open_input(&format, file.constData(), nullptr, nullptr) < 0)
        return {};
    avformat_find_stream_info(format, nullptr);
    const AVCodec *decoder = nullptr;
    const int stream = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    AVCodecContext *codec = avcodec_alloc_context3(decoder);
    avcodec_parameters_to_context(codec, format->streams[stream]->codecpar);
    avcodec_open2(codec, decoder, nullptr);
    SwrContext *swr = nullptr;
    AVChannelLayout mono;
    av_channel_layout_default(&mono, 1);
    swr_alloc_set_opts2(&swr, &mono, AV_SAMPLE_FMT_S16, codec->sample_rate, &codec->ch_layout, codec->sample_fmt,
                        codec->sample_rate, 0, nullptr);
    swr_init(swr);
    AVPacket *packet = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    QByteArray pcm;
    auto take = [&] {
        while (avcodec_receive_frame(codec, frame) == 0) {
            const qsizetype at = pcm.size();
            pcm.resize(at + frame->nb_samples * 2);
            auto *dst = reinterpret_cast<uint8_t *>(pcm.data() + at);
            const int made = swr_convert(swr, &dst, frame->nb_samples,
                                         const_cast<const uint8_t **>(frame->extended_data), frame->nb_samples);
            pcm.resize(at + std::max(0, made) * 2);
        }
    };
    while (av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == stream)
            avcodec_send_packet(codec, packet);
        av_packet_unref(packet);
        take();
    }
    avcodec_send_packet(codec, nullptr);
    take();
    av_frame_free(&frame);
    av_packet_free(&packet);
    swr_free(&swr);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
    return pcm;
}

// Hands out the decoded sound; notes its first read.
class PcmFeed final : public QIODevice {
public:
    explicit PcmFeed(QByteArray pcm) : m_pcm(std::move(pcm)) { open(QIODevice::ReadOnly); }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return m_pcm.size() - m_at + QIODevice::bytesAvailable(); }
    bool read = false;

protected:
    qint64 readData(char *data, qint64 max) override
    {
        const qint64 n = std::min(max, qint64(m_pcm.size()) - m_at);
        memcpy(data, m_pcm.constData() + m_at, size_t(n));
        m_at += n;
        read = read || n > 0;
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_pcm;
    qint64 m_at = 0;
};

double bareOnce()
{
    QElapsedTimer t;
    t.start();
    QByteArray pcm = bareDecode(voiceFile());
    if (pcm.isEmpty())
        return -1;
    QAudioFormat format;
    format.setSampleRate(kRate);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    QAudioSink sink(QMediaDevices::defaultAudioOutput(), format);
    PcmFeed feed(std::move(pcm));
    sink.start(&feed);
    if (!spinUntil([&] { return feed.read; }))
        return -1;
    const double seconds = t.nsecsElapsed() / 1e9;
    sink.stop();
    return seconds;
}

// ---- bare QMediaPlayer

double mediaPlayerOnce()
{
    QElapsedTimer t;
    t.start();
    QMediaPlayer player;
    QAudioOutput output;
    player.setAudioOutput(&output);
    player.setSource(QUrl::fromLocalFile(voiceFile()));
    player.play();
    if (!spinUntil([&] { return player.position() > 0 || player.error() != QMediaPlayer::NoError; })
        || player.error() != QMediaPlayer::NoError)
        return -1;
    const double seconds = t.nsecsElapsed() / 1e9;
    player.stop();
    return seconds;
}

std::map<std::string, double> g_first; // the first play of each, seconds
std::map<std::string, double> g_mean;  // the later ones' mean

void run(benchmark::State &state, const char *name, double (*once)())
{
    if (!g_first.count(name)) {
        const double first = once();
        if (first < 0) {
            state.SkipWithError("no play");
            return;
        }
        g_first[name] = first;
    }
    double total = 0;
    for (auto _ : state) {
        const double seconds = once();
        if (seconds < 0) {
            state.SkipWithError("no play");
            return;
        }
        state.SetIterationTime(seconds);
        total += seconds;
    }
    g_mean[name] = total / double(std::max<benchmark::IterationCount>(1, state.iterations()));
}

void BM_audioPlayerToFirstSample(benchmark::State &state) { run(state, "player", playerOnce); }
void BM_baselineDecodeAndSink(benchmark::State &state) { run(state, "bare", bareOnce); }
void BM_baselineMediaPlayer(benchmark::State &state) { run(state, "mediaplayer", mediaPlayerOnce); }

BENCHMARK(BM_audioPlayerToFirstSample)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_baselineDecodeAndSink)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_baselineMediaPlayer)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
} // namespace

int main(int argc, char **argv)
{
    // Qt's FFmpeg media backend reads the file with the libraries ours uses; the GStreamer one
    // needs plugins a bare machine lacks.
    if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND"))
        qputenv("QT_MEDIA_BACKEND", "ffmpeg");
    QCoreApplication app(argc, argv);
    platform::setAudioDevicesPreparation([] { testsupport::ensureSoundServer(); });
    platform::prepareAudioDevices(); // before the baselines' own Qt Multimedia calls
    platform::setAudioBackend(platform::AudioBackend::Devices);
    if (voiceFile().isEmpty()) {
        std::fprintf(stderr, "the voice file could not be written\n");
        testsupport::stopSoundServer();
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    for (const auto &[name, seconds] : g_first)
        std::printf("first play, %s: %.1f ms\n", name.c_str(), seconds * 1e3);
    if (g_mean["bare"] > 0 && g_mean["player"] > 0)
        std::printf("later plays: player %.1f ms, bare %.1f ms, ratio %.2fx (goal <= 1.3x); QMediaPlayer %.1f ms\n",
                    g_mean["player"] * 1e3, g_mean["bare"] * 1e3, g_mean["player"] / g_mean["bare"],
                    g_mean["mediaplayer"] * 1e3);
    benchmark::Shutdown();
    testsupport::stopSoundServer();
    return 0;
}
