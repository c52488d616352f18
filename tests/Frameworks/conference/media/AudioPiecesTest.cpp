// The voice's own pieces: the tone and silent sources, the buffer sink, the Goertzel meter and
// the Opus codec with its two ways of making up a lost frame.
#include <BufferSink.h>
#include <GoertzelMeter.h>
#include <OpusVoiceDecoder.h>
#include <OpusVoiceEncoder.h>
#include <SilentSource.h>
#include <ToneSource.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <vector>

using namespace conference;

namespace {

std::vector<qint16> sine(double hz, double amplitude, int count)
{
    std::vector<qint16> out(count);
    for (int i = 0; i < count; ++i)
        out[i] = qint16(std::lround(amplitude * std::sin(2 * std::numbers::pi * hz * i / kSampleRate)));
    return out;
}

} // namespace

TEST(GoertzelMeter, MeasuresTheLevelOfItsFrequencyOnly)
{
    struct Case {
        double toneHz, amplitude, meterHz, expectedDb, toleranceDb;
    };
    const Case cases[] = {
        {1000, 32767, 1000, 0, 0.2},
        {1000, 3277, 1000, -20, 0.2},
        {440, 327.7, 440, -40, 0.3},
        {1000, 0, 1000, -200, 0.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.toneHz << " Hz measured at " << c.meterHz);
        const auto samples = sine(c.toneHz, c.amplitude, 4800);
        const double level = GoertzelMeter(c.meterHz, kSampleRate).levelDb(samples.data(), qsizetype(samples.size()));
        EXPECT_NEAR(level, c.expectedDb, c.toleranceDb);
    }
    // A full-scale tone is next to nothing at another frequency.
    const auto loud = sine(1000, 32767, 4800);
    for (double other : {500.0, 1100.0, 2000.0}) {
        EXPECT_LT(GoertzelMeter(other, kSampleRate).levelDb(loud.data(), qsizetype(loud.size())), -60) << other;
    }
}

TEST(ToneSource, ContinuousToneAtItsLevelAndSilenceOnRequest)
{
    ToneSource tone(1000, -12);
    BufferSink sink;
    std::array<qint16, kFrameSamples> frame{};
    for (int i = 0; i < 10; ++i) {
        tone.read(frame.data());
        sink.play(frame.data());
    }
    ASSERT_EQ(sink.samples().size(), 10 * kFrameSamples);
    // Across frame edges the tone goes on as one sine: measured over all ten frames at once.
    EXPECT_NEAR(GoertzelMeter(1000, kSampleRate).levelDb(sink.samples().constData(), sink.samples().size()), -12, 0.2);
    EXPECT_EQ(tone.samplesRead(), 10 * kFrameSamples);

    tone.setSilent(true);
    tone.read(frame.data());
    EXPECT_TRUE(std::all_of(frame.begin(), frame.end(), [](qint16 s) { return s == 0; }));
    SilentSource silent;
    frame.fill(5);
    silent.read(frame.data());
    EXPECT_TRUE(std::all_of(frame.begin(), frame.end(), [](qint16 s) { return s == 0; }));
}

TEST(OpusVoice, ToneThroughTheCodec)
{
    OpusVoiceEncoder encoder(32000, 10);
    OpusVoiceDecoder decoder;
    ASSERT_TRUE(encoder.isValid()) << qPrintable(encoder.error());
    ASSERT_TRUE(decoder.isValid()) << qPrintable(decoder.error());
    ToneSource tone(800, -20);
    std::array<qint16, kFrameSamples> in{}, out{};
    const GoertzelMeter at800(800, kSampleRate), at1600(1600, kSampleRate);
    for (int i = 0; i < 50; ++i) {
        SCOPED_TRACE(i);
        tone.read(in.data());
        const QByteArray packet = encoder.encode(in.data());
        ASSERT_FALSE(packet.isEmpty());
        EXPECT_LE(packet.size(), 1100 - 6) << "fits a payload with its header";
        ASSERT_TRUE(decoder.decode(packet, out.data()));
        if (i < 10)
            continue; // the codec's start
        const double level = at800.levelDb(out.data(), kFrameSamples);
        EXPECT_NEAR(level, -20, 1.0);
        EXPECT_LT(at1600.levelDb(out.data(), kFrameSamples), level - 30);
    }
    // Bytes that are no Opus packet: not decoded, a frame is still given.
    out.fill(1);
    EXPECT_FALSE(decoder.decode(QByteArray("\xff\xff\xff", 3), out.data()));
}

namespace {

// Something like a sung vowel (a 200 Hz voice with its harmonics, wavering): speech enough for
// Opus to add the redundancy that rebuilds a lost frame, as it does not for a pure tone.
std::vector<std::array<qint16, kFrameSamples>> vowel(int frames)
{
    std::vector<std::array<qint16, kFrameSamples>> out(frames);
    for (int f = 0; f < frames; ++f) {
        for (int i = 0; i < kFrameSamples; ++i) {
            const double t = double(f * kFrameSamples + i) / kSampleRate;
            const double pitch = 200 * (1 + 0.03 * std::sin(2 * std::numbers::pi * 5 * t));
            double v = 0;
            for (int h = 1; h <= 12; ++h)
                v += std::sin(2 * std::numbers::pi * pitch * h * t) / h;
            out[f][i] = qint16(std::lround(1500 * v * (0.6 + 0.4 * std::sin(2 * std::numbers::pi * 3 * t))));
        }
    }
    return out;
}

double errorEnergy(const std::array<qint16, kFrameSamples> &a, const std::array<qint16, kFrameSamples> &b)
{
    double sum = 0;
    for (int i = 0; i < kFrameSamples; ++i)
        sum += double(a[i] - b[i]) * (a[i] - b[i]);
    return sum;
}

} // namespace

TEST(OpusVoice, ALostFrameRebuiltFromTheNextPacketBeatsAGuess)
{
    OpusVoiceEncoder encoder(32000, 10);
    ASSERT_TRUE(encoder.isValid()) << qPrintable(encoder.error());
    const auto voice = vowel(60);
    std::vector<QByteArray> packets;
    for (const auto &frame : voice)
        packets.push_back(encoder.encode(frame.data()));

    // What the frames decode to with nothing lost, and with frame `lost` rebuilt or guessed.
    auto decodeAll = [&](int lost, int mode) {
        OpusVoiceDecoder decoder;
        std::vector<std::array<qint16, kFrameSamples>> out(voice.size());
        for (int i = 0; i < int(voice.size()); ++i) {
            if (i == lost && mode == 1)
                decoder.decodeFromNext(packets[i + 1], out[i].data());
            else if (i == lost && mode == 2)
                decoder.conceal(out[i].data());
            else {
                EXPECT_TRUE(decoder.decode(packets[i], out[i].data()));
            }
        }
        return out;
    };
    const auto whole = decodeAll(-1, 0);
    double rebuiltError = 0, guessedError = 0, after = 0, signal = 0;
    int differ = 0;
    for (int lost = 20; lost < 50; lost += 3) {
        SCOPED_TRACE(lost);
        const auto rebuilt = decodeAll(lost, 1), guessed = decodeAll(lost, 2);
        rebuiltError += errorEnergy(rebuilt[lost], whole[lost]);
        guessedError += errorEnergy(guessed[lost], whole[lost]);
        differ += rebuilt[lost] != guessed[lost];
        // Whatever fills the gap, the frames after it decode again close to the whole run.
        for (int i = lost + 3; i < lost + 8; ++i) {
            after += errorEnergy(rebuilt[i], whole[i]);
            signal += errorEnergy(whole[i], {});
        }
    }
    EXPECT_GE(differ, 5) << "the next packet mostly carries the lost frame";
    EXPECT_LT(rebuiltError, guessedError * 0.8);
    EXPECT_LT(after, signal * 0.1);
}
