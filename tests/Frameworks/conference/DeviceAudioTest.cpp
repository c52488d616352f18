// The bridge between the platform's audio devices (main thread) and the call's engine thread:
// sound crosses both ways, only the newest is kept after a stall, and the devices start at the
// call and stop when the engine lets go.
#include "DeviceAudio.h"

#include <GoertzelMeter.h>
#include <PcmAudio.h>

#include <TestSupport.h>

#include <platform/AudioSession.h>
#include <platform/ClockAudio.h>

#include <gtest/gtest.h>

#include <cmath>

using namespace conference;

namespace {

// The platform's clock devices, watched: the test keeps the real ones and learns when the bridge
// stops and lets go of its wrappers.
struct DeviceWatch {
    std::shared_ptr<platform::ToneAudioSource> source = std::make_shared<platform::ToneAudioSource>();
    std::shared_ptr<platform::SilentAudioSink> sink = std::make_shared<platform::SilentAudioSink>();
    int made = 0;
    int released = 0;
};

class WatchedDeviceSource final : public platform::AudioSource {
public:
    explicit WatchedDeviceSource(DeviceWatch *w) : m_w(w) { ++m_w->made; }
    ~WatchedDeviceSource() override { ++m_w->released; }
    bool start(const platform::AudioFormat &f, BufferHandler b, ErrorHandler e, QString *error) override
    {
        m_w->source->setLevels({{0, 0.5}});
        return m_w->source->start(f, std::move(b), std::move(e), error);
    }
    void stop() override { m_w->source->stop(); }
    bool isRunning() const override { return m_w->source->isRunning(); }

private:
    DeviceWatch *m_w;
};

class WatchedDeviceSink final : public platform::AudioSink {
public:
    explicit WatchedDeviceSink(DeviceWatch *w) : m_w(w) { ++m_w->made; m_w->sink->setKeepsSound(true); }
    ~WatchedDeviceSink() override { ++m_w->released; }
    bool start(const platform::AudioFormat &f, PullHandler p, FinishedHandler fin, QString *error) override
    {
        return m_w->sink->start(f, std::move(p), std::move(fin), error);
    }
    void setPaused(bool paused) override { m_w->sink->setPaused(paused); }
    void stop() override { m_w->sink->stop(); }
    bool isRunning() const override { return m_w->sink->isRunning(); }
    qint64 framesPulled() const override { return m_w->sink->framesPulled(); }

private:
    DeviceWatch *m_w;
};

detail::DeviceMakers watchedMakers(DeviceWatch &w)
{
    return {[&w] { return std::make_unique<WatchedDeviceSource>(&w); }, [&w] { return std::make_unique<WatchedDeviceSink>(&w); }};
}

void stepDevices(const testsupport::ManualClock &clock, int times)
{
    for (int i = 0; i < times; ++i) {
        clock.advanceMs(20);
        testsupport::drainEvents();
    }
}

} // namespace

TEST(DeviceAudio, TheMicrophonesSoundReachesTheEngineKeepingOnlyTheNewestAfterAStall)
{
    testsupport::ManualClock clock;
    DeviceWatch w;
    RTCSettings::CallDevices call = detail::makeDeviceAudio(watchedMakers(w));
    testsupport::drainEvents();
    ASSERT_EQ(w.made, 2);
    ASSERT_TRUE(w.source->isRunning());
    EXPECT_EQ(platform::AudioSession::sharedInstance().category(), platform::AudioSession::Category::PlayAndRecord);
    EXPECT_TRUE(platform::AudioSession::sharedInstance().isActive());

    // Each frame read as its 20 ms come: the device's tone at its level (a peak of 0.5: -6 dB).
    qint16 frame[kFrameSamples];
    GoertzelMeter meter(440, kSampleRate);
    for (int i = 0; i < 5; ++i) {
        stepDevices(clock, 1);
        call.microphone->read(frame);
        EXPECT_NEAR(meter.levelDb(frame, kFrameSamples), 20 * std::log10(0.5), 1.0) << "frame " << i;
    }

    // The engine's thread stalls for a second: what it finds then is at most a frame and the
    // slack of the device's buffers (60 ms), the rest dropped; then silence until more comes.
    const qint64 droppedBefore = detail::deviceAudioCounts().dropped;
    stepDevices(clock, 50);
    int withSound = 0;
    for (int i = 0; i < 6; ++i) {
        call.microphone->read(frame);
        const bool sound = meter.levelDb(frame, kFrameSamples) > -20;
        if (sound)
            ++withSound;
        else {
            EXPECT_TRUE(std::all_of(frame, frame + kFrameSamples, [](qint16 s) { return s == 0; })) << "frame " << i;
        }
    }
    EXPECT_EQ(withSound, 3);
    EXPECT_GE(detail::deviceAudioCounts().dropped - droppedBefore, 47 * kFrameSamples);

    // The engine lets go of both ends: the devices stop and go, the session with them.
    call = {};
    testsupport::drainEvents();
    EXPECT_EQ(w.released, 2);
    EXPECT_FALSE(w.source->isRunning());
    EXPECT_FALSE(w.sink->isRunning());
    EXPECT_FALSE(platform::AudioSession::sharedInstance().isActive());
}

TEST(DeviceAudio, TheLoudspeakerPlaysThePeersNewestVoiceAndSilenceWhenNoneCame)
{
    testsupport::ManualClock clock;
    DeviceWatch w;
    RTCSettings::CallDevices call = detail::makeDeviceAudio(watchedMakers(w));
    testsupport::drainEvents();
    ASSERT_TRUE(w.sink->isRunning());

    // Ten frames played at once, each of its own value: the device takes the newest three (60 ms),
    // in order, then silence; the stream never ends.
    qint16 frame[kFrameSamples];
    for (qint16 value = 1; value <= 10; ++value) {
        std::fill(frame, frame + kFrameSamples, value);
        call.speaker->play(frame);
    }
    stepDevices(clock, 5);
    ASSERT_TRUE(w.sink->isRunning());
    const QByteArray kept = w.sink->keptSound();
    ASSERT_EQ(kept.size(), 5 * kFrameSamples * 2);
    const auto *samples = reinterpret_cast<const qint16 *>(kept.constData());
    const qint16 expected[] = {8, 9, 10, 0, 0};
    for (int f = 0; f < 5; ++f) {
        SCOPED_TRACE(f);
        EXPECT_TRUE(std::all_of(samples + f * kFrameSamples, samples + (f + 1) * kFrameSamples,
                                [&](qint16 s) { return s == expected[f]; }));
    }
    // Voice played as it comes reaches the device frame by frame.
    for (qint16 value = 11; value <= 13; ++value) {
        std::fill(frame, frame + kFrameSamples, value);
        call.speaker->play(frame);
        stepDevices(clock, 1);
    }
    const QByteArray more = w.sink->keptSound().mid(kept.size());
    ASSERT_EQ(more.size(), 3 * kFrameSamples * 2);
    const auto *next = reinterpret_cast<const qint16 *>(more.constData());
    EXPECT_EQ(next[0], 11);
    EXPECT_EQ(next[kFrameSamples], 12);
    EXPECT_EQ(next[2 * kFrameSamples + kFrameSamples - 1], 13);
}
