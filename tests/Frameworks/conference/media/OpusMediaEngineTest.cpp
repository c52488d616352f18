// Two engines end to end on the manual clock: voice each way through the in-memory network,
// with loss, reordering, copies and jitter; video whole and incomplete; sending switched.
#include "MediaPipe.h"

#include <AudioPayload.h>
#include <BufferSink.h>
#include <GoertzelMeter.h>
#include <OpusMediaEngine.h>
#include <TestPatternSource.h>
#include <ToneSource.h>

#include <TestSupport.h>

#include <gtest/gtest.h>

#include <QList>

#include <cmath>
#include <memory>
#include <numbers>

using namespace conference;
using mediatest::MediaPipe;

namespace {

constexpr double kToneA = 1000, kToneB = 1500, kLevel = -20;
constexpr int kWindow = 240; // 5 ms, for finding where a tone starts

struct Side {
    std::shared_ptr<ToneSource> tone;
    std::shared_ptr<BufferSink> sink = std::make_shared<BufferSink>();
    std::shared_ptr<TestPatternSource> camera = std::make_shared<TestPatternSource>();
    std::unique_ptr<OpusMediaEngine> engine;

    Side(double hz, const MediaSettings &settings) : tone(std::make_shared<ToneSource>(hz, kLevel))
    {
        engine = std::make_unique<OpusMediaEngine>(settings, tone, sink, camera);
    }
};

double levelDb(const BufferSink &sink, double hz, qsizetype from, qsizetype count)
{
    return GoertzelMeter(hz, kSampleRate).levelDb(sink.samples().constData() + from, count);
}

// The first sample of the first 5 ms window, from `from` on, where the tone is within 6 dB of
// its level; -1 if none.
qsizetype onset(const BufferSink &sink, double hz, qsizetype from)
{
    for (qsizetype at = from; at + kWindow <= sink.samples().size(); at += kWindow / 4) {
        if (levelDb(sink, hz, at, kWindow) > kLevel - 6)
            return at;
    }
    return -1;
}

// The quietest 20 ms, by their whole sound (any frequency), among the windows from `from` on
// (half a frame apart): a frame left silent measures nothing at all, a made-up one something.
double quietestFrameRmsDb(const BufferSink &sink, qsizetype from)
{
    double quietest = 0;
    for (qsizetype at = from; at + kFrameSamples <= sink.samples().size(); at += kFrameSamples / 2) {
        double energy = 0;
        for (qsizetype i = at; i < at + kFrameSamples; ++i)
            energy += double(sink.samples()[i]) * sink.samples()[i];
        // Relative to a full-scale sine, as the meter's levels are.
        const double rms = energy > 0 ? 10 * std::log10(2 * energy / kFrameSamples / (32767.0 * 32767.0)) : -200;
        quietest = std::min(quietest, rms);
    }
    return quietest;
}

// The share of 20 ms windows from `from` on in which the tone is within 6 dB of its level.
double shareAtLevel(const BufferSink &sink, double hz, qsizetype from)
{
    int all = 0, atLevel = 0;
    for (qsizetype at = from; at + kFrameSamples <= sink.samples().size(); at += kFrameSamples, ++all)
        atLevel += levelDb(sink, hz, at, kFrameSamples) > kLevel - 6;
    return all ? double(atLevel) / all : 0;
}

} // namespace

TEST(OpusMediaEngine, ToneEachWayAtItsFrequencyAndLevelWithinTheTargetPlusTwoFrames)
{
    struct Case {
        const char *name;
        qint64 delayMs, jitterMs;
    };
    const Case cases[] = {{"bare", 0, 0}, {"30 ms away, 20 ms of jitter", 30, 20}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::ManualClock clock;
        MediaSettings settings;
        Side a(kToneA, settings), b(kToneB, settings);
        MediaPipe pipe(*a.engine, *b.engine);
        for (auto &way : pipe.ways) {
            way.delayMs = c.delayMs;
            way.jitterMs = c.jitterMs;
        }
        a.tone->setSilent(true);
        b.tone->setSilent(true);
        pipe.run(clock, 300);
        // Both started at the same tick: a sample's index in the sources and the sinks is its time.
        const qsizetype spokeAt = a.tone->samplesRead();
        ASSERT_EQ(b.tone->samplesRead(), spokeAt);
        a.tone->setSilent(false);
        b.tone->setSilent(false);
        pipe.run(clock, 1500);

        for (Side *hearer : {&b, &a}) {
            const double hz = hearer == &b ? kToneA : kToneB;
            const double own = hearer == &b ? kToneB : kToneA;
            SCOPED_TRACE(hearer == &b ? "a to b" : "b to a");
            const qsizetype heardAt = onset(*hearer->sink, hz, 0);
            ASSERT_GE(heardAt, 0) << "never heard";
            const double delayMs = double(heardAt - spokeAt) / (kSampleRate / 1000);
            EXPECT_GT(delayMs, c.delayMs);
            EXPECT_LE(delayMs, c.delayMs + c.jitterMs + settings.jitter.targetMs + 2 * kFrameMs);
            const qsizetype last = 24000; // the last half second
            const qsizetype end = hearer->sink->samples().size();
            EXPECT_NEAR(levelDb(*hearer->sink, hz, end - last, last), kLevel, 1.5);
            EXPECT_LT(levelDb(*hearer->sink, own, end - last, last), kLevel - 40) << "no echo of its own tone";
            const AudioReceiveStats stats = hearer->engine->audioStats();
            EXPECT_EQ(stats.lost, 0u);
            EXPECT_EQ(stats.concealed, 0u);
            EXPECT_EQ(stats.late, 0u);
        }
        EXPECT_LE(pipe.largestPayload, 1100);
    }
}

TEST(OpusMediaEngine, TenPercentLossEachWayLeavesNoSilentFrame)
{
    testsupport::ManualClock clock;
    MediaSettings settings;
    Side a(kToneA, settings), b(kToneB, settings);
    MediaPipe pipe(*a.engine, *b.engine, 11);
    for (auto &way : pipe.ways) {
        way.loss = 0.10;
        way.delayMs = 20;
        way.jitterMs = 10;
    }
    pipe.run(clock, 10000);
    for (Side *hearer : {&b, &a}) {
        const double hz = hearer == &b ? kToneA : kToneB;
        SCOPED_TRACE(hearer == &b ? "a to b" : "b to a");
        const AudioReceiveStats stats = hearer->engine->audioStats();
        // About a tenth of 500 packets lost, every one made up for.
        EXPECT_GT(stats.lost, 25u);
        EXPECT_LT(stats.lost, 80u);
        EXPECT_GE(stats.concealed, stats.lost);
        const qsizetype from = onset(*hearer->sink, hz, 0) + 5 * kFrameSamples;
        ASSERT_GT(from, 0);
        // Every missing frame was filled: no stretch of silence (a tone is no speech, so Opus
        // adds no redundancy for it, and its guesses dip for a frame or two after a loss).
        EXPECT_GT(quietestFrameRmsDb(*hearer->sink, from), kLevel - 35);
        EXPECT_GT(shareAtLevel(*hearer->sink, hz, from), 0.75);
        const qsizetype end = hearer->sink->samples().size();
        EXPECT_NEAR(levelDb(*hearer->sink, hz, from, end - from), kLevel, 3);
    }
}

TEST(OpusMediaEngine, ReorderedAndCopiedPacketsPlayOnceInOrder)
{
    testsupport::ManualClock clock;
    MediaSettings settings;
    Side a(kToneA, settings), b(kToneB, settings);
    MediaPipe pipe(*a.engine, *b.engine, 5);
    // Up to 30 ms of jitter reorders packets 20 ms apart; a fifth come twice.
    pipe.ways[0].jitterMs = 30;
    pipe.ways[0].duplicate = 0.2;
    pipe.run(clock, 4000);
    const AudioReceiveStats stats = b.engine->audioStats();
    EXPECT_GT(stats.duplicates, 20u);
    EXPECT_EQ(stats.lost, 0u);
    EXPECT_EQ(stats.late, 0u);
    EXPECT_EQ(stats.concealed, 0u);
    EXPECT_EQ(stats.received, a.engine->audioPacketsSent());
    const qsizetype from = onset(*b.sink, kToneA, 0) + 5 * kFrameSamples;
    ASSERT_GT(from, 0);
    // Played once each, in order: the tone is whole, with no repeated or swapped frame breaking it.
    EXPECT_EQ(shareAtLevel(*b.sink, kToneA, from), 1.0);
    const qsizetype end = b.sink->samples().size();
    EXPECT_NEAR(levelDb(*b.sink, kToneA, from, end - from - 10 * kFrameSamples), kLevel, 1.0);
}

TEST(OpusMediaEngine, DelayFollowsTheNetworkWithinItsBounds)
{
    testsupport::ManualClock clock;
    MediaSettings settings;
    settings.jitter.targetMs = 60;
    settings.jitter.minMs = 40;
    settings.jitter.maxMs = 140;
    Side a(kToneA, settings), b(kToneB, settings);
    MediaPipe pipe(*a.engine, *b.engine, 3);
    auto watch = [&](qint64 ms, int &lowest, int &highest) {
        lowest = INT_MAX;
        highest = 0;
        for (qint64 t = 0; t < ms; t += 100) {
            pipe.run(clock, 100);
            lowest = std::min(lowest, b.engine->jitterDelayMs());
            highest = std::max(highest, b.engine->jitterDelayMs());
            EXPECT_GE(b.engine->jitterTargetMs(), settings.jitter.minMs);
            EXPECT_LE(b.engine->jitterTargetMs(), settings.jitter.maxMs);
        }
    };
    int low = 0, high = 0;
    pipe.run(clock, 500);
    watch(3000, low, high);
    EXPECT_EQ(b.engine->jitterTargetMs(), settings.jitter.minMs) << "a calm network: the least delay";
    EXPECT_LE(b.engine->jitterDelayMs(), settings.jitter.minMs + kFrameMs);

    pipe.ways[0].jitterMs = 80;
    watch(4000, low, high);
    EXPECT_GE(b.engine->jitterTargetMs(), 80) << "covers the jitter";
    EXPECT_GE(b.engine->jitterDelayMs(), b.engine->jitterTargetMs() - kFrameMs / 2);
    EXPECT_LE(high, settings.jitter.maxMs + 2 * kFrameMs);

    pipe.ways[0].jitterMs = 400;
    watch(3000, low, high);
    EXPECT_EQ(b.engine->jitterTargetMs(), settings.jitter.maxMs) << "held at the upper bound";
    EXPECT_LE(high, settings.jitter.maxMs + 2 * kFrameMs);
    EXPECT_GT(b.engine->audioStats().late, 0u) << "what the bound does not cover comes late";

    pipe.ways[0].jitterMs = 0;
    watch(6000, low, high);
    EXPECT_EQ(b.engine->jitterTargetMs(), settings.jitter.minMs) << "calm again: back down";
    EXPECT_LE(b.engine->jitterDelayMs(), settings.jitter.minMs + kFrameMs);
}

TEST(OpusMediaEngine, StartAndStopSendingAudio)
{
    testsupport::ManualClock clock;
    MediaSettings settings;
    settings.sendAudio = false;
    Side a(kToneA, settings), b(kToneB, settings);
    MediaPipe pipe(*a.engine, *b.engine);
    pipe.run(clock, 1000);
    EXPECT_EQ(a.engine->audioPacketsSent(), 0u);
    EXPECT_EQ(b.engine->audioStats().received, 0u);
    EXPECT_LT(levelDb(*b.sink, kToneA, 0, b.sink->samples().size()), -100) << "silence played";
    EXPECT_EQ(b.sink->samples().size(), 50 * kFrameSamples) << "the speaker is fed all along";

    a.engine->setSendAudio(true);
    pipe.run(clock, 1000);
    const qsizetype firstRun = b.sink->samples().size();
    EXPECT_NEAR(levelDb(*b.sink, kToneA, firstRun - 24000, 24000), kLevel, 1.5);

    a.engine->setSendAudio(false);
    const quint64 sent = a.engine->audioPacketsSent();
    pipe.run(clock, 1000);
    EXPECT_EQ(a.engine->audioPacketsSent(), sent);
    const qsizetype quietRun = b.sink->samples().size();
    EXPECT_LT(levelDb(*b.sink, kToneA, quietRun - 24000, 24000), -60) << "quiet once the peer stopped";

    a.engine->setSendAudio(true);
    pipe.run(clock, 1000);
    const qsizetype end = b.sink->samples().size();
    EXPECT_NEAR(levelDb(*b.sink, kToneA, end - 24000, 24000), kLevel, 1.5);
    // A pause is neither loss nor lateness.
    const AudioReceiveStats stats = b.engine->audioStats();
    EXPECT_EQ(stats.lost, 0u);
    EXPECT_EQ(stats.late, 0u);
    EXPECT_EQ(stats.concealed, 0u);
    EXPECT_EQ(stats.received, a.engine->audioPacketsSent());
}

TEST(OpusMediaEngine, PayloadsThatAreNoMediaAreCountedAndChangeNothing)
{
    testsupport::ManualClock clock;
    MediaSettings settings;
    Side a(kToneA, settings), b(kToneB, settings);
    int shown = 0;
    b.engine->setPeerFrameHandler([&](const QImage &) { ++shown; });
    MediaPipe pipe(*a.engine, *b.engine);
    pipe.run(clock, 1000);
    const AudioReceiveStats before = b.engine->audioStats();
    struct Case {
        MediaEngine::Stream stream;
        QByteArray bytes;
        bool malformed;
    };
    const Case cases[] = {
        {MediaEngine::Audio, QByteArray(), true},
        {MediaEngine::Audio, QByteArray("\x00\x01", 2), true},
        {MediaEngine::Audio, QByteArray(6, '\0'), true},
        {MediaEngine::Video, QByteArray("\x00\x01\x05\x02zz", 6), true},   // piece 5 of 2
        {MediaEngine::Video, QByteArray("\x00\x01\x00\x00zz", 6), true},   // of no pieces
        {MediaEngine::Video, QByteArray("\x00\x01\x00\x01zz", 6), false},  // whole, but no JPEG
    };
    for (const Case &c : cases) {
        const quint64 malformed = b.engine->malformedPayloads();
        b.engine->received(c.stream, c.bytes, platform::Clock::nowMs());
        EXPECT_EQ(b.engine->malformedPayloads(), malformed + (c.malformed ? 1 : 0)) << c.bytes.toHex().constData();
    }
    EXPECT_EQ(b.engine->videoStats().framesDropped, 1u) << "the frame that was no picture";
    EXPECT_EQ(shown, 0);
    // A voice packet whose Opus bytes are damaged is played as a guess, and the call goes on.
    AudioPayload damaged;
    // Ahead of its real twin, which then comes as a copy (a sent every 20 ms from its first tick).
    damaged.sequence = quint16(a.engine->audioPacketsSent() + 3);
    damaged.timestamp = quint32(damaged.sequence) * kFrameSamples;
    damaged.opus = QByteArray(40, '\xff');
    b.engine->received(MediaEngine::Audio, damaged.serialize(), platform::Clock::nowMs());
    pipe.run(clock, 1000);
    const AudioReceiveStats after = b.engine->audioStats();
    EXPECT_EQ(after.received, before.received + 50);
    EXPECT_EQ(after.duplicates, before.duplicates + 1);
    EXPECT_EQ(after.lost, 0u);
    const qsizetype end = b.sink->samples().size();
    EXPECT_NEAR(levelDb(*b.sink, kToneA, end - 24000, 24000), kLevel, 1.5);
}

TEST(OpusMediaEngine, AStalledSenderResumesWithoutABurstOrLoss)
{
    testsupport::ManualClock clock;
    MediaSettings settings;
    Side a(kToneA, settings), b(kToneB, settings);
    std::vector<std::pair<qint64, QByteArray>> toB; // (due, payload)
    auto step = [&](bool aTicks) {
        clock.advanceMs(10);
        const qint64 now = platform::Clock::nowMs();
        for (auto it = toB.begin(); it != toB.end();) {
            if (it->first <= now) {
                b.engine->received(MediaEngine::Audio, it->second, now);
                it = toB.erase(it);
            } else {
                ++it;
            }
        }
        int sent = 0;
        if (aTicks) {
            a.engine->tick(now, [&](MediaEngine::Stream, const QByteArray &payload) {
                toB.emplace_back(now + 10, payload);
                ++sent;
            });
        }
        b.engine->tick(now, [](MediaEngine::Stream, const QByteArray &) {});
        return sent;
    };
    for (int i = 0; i < 100; ++i)
        step(true);
    // a's thread is held up for 600 ms; b goes on.
    for (int i = 0; i < 60; ++i)
        step(false);
    const qsizetype stalledEnd = b.sink->samples().size();
    EXPECT_LT(levelDb(*b.sink, kToneA, stalledEnd - 9600, 9600), -60) << "silence while nothing comes";
    EXPECT_LE(step(true), 1) << "no backlog sent in one burst";
    for (int i = 0; i < 99; ++i) {
        EXPECT_LE(step(true), 1);
    }
    const qsizetype end = b.sink->samples().size();
    EXPECT_NEAR(levelDb(*b.sink, kToneA, end - 24000, 24000), kLevel, 1.5);
    const AudioReceiveStats stats = b.engine->audioStats();
    EXPECT_EQ(stats.lost, 0u);
    EXPECT_EQ(stats.late, 0u);
    EXPECT_EQ(stats.received, a.engine->audioPacketsSent());
}

namespace {

// Something like a sung vowel (a 200 Hz voice with its harmonics, wavering): speech enough for
// Opus to carry each frame again, coarsely, in the next packet.
class VowelSource : public PcmSource {
public:
    void read(qint16 *frame) override
    {
        for (int i = 0; i < kFrameSamples; ++i, ++m_samples) {
            const double t = double(m_samples) / kSampleRate;
            const double pitch = 200 * (1 + 0.03 * std::sin(2 * std::numbers::pi * 5 * t));
            double v = 0;
            for (int h = 1; h <= 12; ++h)
                v += std::sin(2 * std::numbers::pi * pitch * h * t) / h;
            frame[i] = qint16(std::lround(1500 * v * (0.6 + 0.4 * std::sin(2 * std::numbers::pi * 3 * t))));
        }
    }

private:
    qint64 m_samples = 0;
};

// What b hears of a's vowel in 3 s, every tenth packet lost on the way or none.
QList<qint16> vowelHeard(int expectedLossPercent, bool lose)
{
    testsupport::ManualClock clock;
    MediaSettings settings;
    settings.expectedLossPercent = expectedLossPercent;
    auto sink = std::make_shared<BufferSink>();
    OpusMediaEngine a(settings, std::make_shared<VowelSource>(), nullptr, nullptr);
    OpusMediaEngine b(settings, nullptr, sink, nullptr);
    MediaPipe pipe(a, b);
    pipe.ways[0].pass = [lose](MediaEngine::Stream, int n, const QByteArray &) { return !lose || n < 20 || n % 10 != 5; };
    pipe.run(clock, 3000);
    EXPECT_EQ(b.audioStats().lost, lose ? 13u : 0u);
    return sink->samples();
}

double errorEnergy(const QList<qint16> &x, const QList<qint16> &y)
{
    double sum = 0;
    for (qsizetype i = 0; i < std::min(x.size(), y.size()); ++i)
        sum += double(x[i] - y[i]) * (x[i] - y[i]);
    return sum;
}

} // namespace

TEST(OpusMediaEngine, LostVoiceIsRebuiltFromTheNextPacketEndToEnd)
{
    // Opus told to expect loss carries each frame again in the next packet; told to expect none,
    // it does not, and the engine can only guess. Each compared with its own lossless run.
    const double withRedundancy = errorEnergy(vowelHeard(10, true), vowelHeard(10, false));
    const double withoutRedundancy = errorEnergy(vowelHeard(0, true), vowelHeard(0, false));
    EXPECT_GT(withoutRedundancy, 0);
    EXPECT_LT(withRedundancy, withoutRedundancy * 0.8);
}
