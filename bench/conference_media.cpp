// The call media engine against bare Opus, in one program:
// - CPU per second of a call: two engines talking both ways over an in-memory pipe (sources,
//   encoding, payloads, jitter buffers, decoding, sinks), against bare Opus encoding and decoding
//   the same tone frames both ways. Goal: at most 3x.
// - Mouth to ear: when a tone that starts at a known sample is first heard, through two engines
//   on a bare pipe (it hands a payload over at the next 10 ms step, as the link's tick does),
//   against bare Opus through the same pipe, decoded and played the moment it arrives. Goal: at
//   most 1.5x plus the jitter buffer's target. Simulated time (no clock is read), so the figure
//   is the design's, not the machine's.
#include <BufferSink.h>
#include <GoertzelMeter.h>
#include <OpusMediaEngine.h>
#include <OpusVoiceDecoder.h>
#include <OpusVoiceEncoder.h>
#include <PcmAudio.h>
#include <ToneSource.h>

#include "KeptRunsReporter.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <array>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <vector>

using namespace conference;

namespace {

constexpr double kHz = 1000, kLevel = -20;
constexpr qint64 kStepMs = 10;

// A pipe that hands each payload over at the next step.
struct Pipe {
    std::deque<std::pair<int, QByteArray>> now, next; // (to, payload)
};

struct EngineCall {
    std::shared_ptr<ToneSource> tones[2] = {std::make_shared<ToneSource>(kHz, kLevel), std::make_shared<ToneSource>(1500, kLevel)};
    std::shared_ptr<BufferSink> sinks[2] = {std::make_shared<BufferSink>(), std::make_shared<BufferSink>()};
    std::unique_ptr<OpusMediaEngine> engines[2];
    Pipe pipe;
    qint64 nowMs = 0;

    EngineCall()
    {
        for (int i = 0; i < 2; ++i)
            engines[i] = std::make_unique<OpusMediaEngine>(MediaSettings(), tones[i], sinks[i], nullptr);
    }
    void step()
    {
        nowMs += kStepMs;
        std::swap(pipe.now, pipe.next);
        for (const auto &[to, payload] : pipe.now)
            engines[to]->received(MediaEngine::Audio, payload, nowMs);
        pipe.now.clear();
        for (int from = 0; from < 2; ++from)
            engines[from]->tick(nowMs, [&, from](MediaEngine::Stream, const QByteArray &payload) { pipe.next.emplace_back(1 - from, payload); });
    }
};

// Bare Opus both ways: each side encodes its frame every 20 ms, the other decodes it on arrival.
struct BareCall {
    ToneSource tones[2] = {ToneSource(kHz, kLevel), ToneSource(1500, kLevel)};
    OpusVoiceEncoder encoders[2] = {OpusVoiceEncoder(32000, 10), OpusVoiceEncoder(32000, 10)};
    OpusVoiceDecoder decoders[2];
    Pipe pipe;
    qint64 nowMs = 0;
    std::vector<qint16> heard[2]; // indexed by time since the start, as the engines' sinks are

    void step()
    {
        nowMs += kStepMs;
        std::swap(pipe.now, pipe.next);
        std::array<qint16, kFrameSamples> frame{};
        for (const auto &[to, payload] : pipe.now) {
            decoders[to].decode(payload, frame.data());
            const qsizetype at = (nowMs - kStepMs) * (kSampleRate / 1000);
            if (qsizetype(heard[to].size()) < at + kFrameSamples)
                heard[to].resize(at + kFrameSamples);
            std::copy(frame.begin(), frame.end(), heard[to].begin() + at);
        }
        pipe.now.clear();
        if ((nowMs - kStepMs) % kFrameMs == 0) {
            for (int from = 0; from < 2; ++from) {
                tones[from].read(frame.data());
                pipe.next.emplace_back(1 - from, encoders[from].encode(frame.data()));
            }
        }
    }
};

void BM_EngineCallSecond(benchmark::State &state)
{
    EngineCall call;
    for (int i = 0; i < 100; ++i)
        call.step(); // past the start
    for (auto _ : state) {
        for (int i = 0; i < 1000 / kStepMs; ++i)
            call.step();
        call.sinks[0]->clear();
        call.sinks[1]->clear();
    }
    state.counters["lost"] = double(call.engines[1]->audioStats().lost);
}

void BM_BareOpusCallSecond(benchmark::State &state)
{
    BareCall call;
    for (int i = 0; i < 100; ++i)
        call.step();
    for (auto _ : state) {
        for (int i = 0; i < 1000 / kStepMs; ++i)
            call.step();
        call.heard[0].clear();
        call.heard[1].clear();
        call.nowMs = 0;
    }
}

BENCHMARK(BM_EngineCallSecond)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_BareOpusCallSecond)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

// Where the tone is first within 6 dB of its level, in 5 ms windows a quarter apart; -1: never.
qsizetype onset(const qint16 *samples, qsizetype count)
{
    const GoertzelMeter meter(kHz, kSampleRate);
    for (qsizetype at = 0; at + 240 <= count; at += 60) {
        if (meter.levelDb(samples + at, 240) > kLevel - 6)
            return at;
    }
    return -1;
}

// Both calls run silent for 300 ms, then side 0's tone starts: its delay to side 1's ear in ms.
double engineMouthToEarMs()
{
    EngineCall call;
    call.tones[0]->setSilent(true);
    for (int i = 0; i < 30; ++i)
        call.step();
    const qsizetype spoke = call.tones[0]->samplesRead();
    call.tones[0]->setSilent(false);
    for (int i = 0; i < 100; ++i)
        call.step();
    const QList<qint16> &heard = call.sinks[1]->samples();
    const qsizetype at = onset(heard.constData(), heard.size());
    return at < 0 ? -1 : double(at - spoke) / (kSampleRate / 1000);
}

double bareMouthToEarMs()
{
    BareCall call;
    call.tones[0].setSilent(true);
    for (int i = 0; i < 30; ++i)
        call.step();
    const qsizetype spoke = call.tones[0].samplesRead();
    call.tones[0].setSilent(false);
    for (int i = 0; i < 100; ++i)
        call.step();
    const qsizetype at = onset(call.heard[1].data(), qsizetype(call.heard[1].size()));
    return at < 0 ? -1 : double(at - spoke) / (kSampleRate / 1000);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    KeptRunsReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double engine = reporter.cpuTime("BM_EngineCallSecond"), bare = reporter.cpuTime("BM_BareOpusCallSecond");
    if (engine > 0 && bare > 0)
        std::printf("CPU per call second, engine / bare Opus both ways: %.2f (goal <= 3)\n", engine / bare);
    const double ours = engineMouthToEarMs(), theirs = bareMouthToEarMs();
    const int target = MediaSettings().jitter.targetMs;
    std::printf("mouth to ear: engine %.1f ms, bare Opus %.1f ms; goal engine <= 1.5 x bare + %d ms = %.1f ms\n",
                ours, theirs, target, 1.5 * theirs + target);
    benchmark::Shutdown();
    return 0;
}
