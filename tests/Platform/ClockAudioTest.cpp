/*
 * Drives the clock-based tone source and silent sink through a hand-advanced clock, so each
 * buffer, failure and finish falls at an exact millisecond without sound hardware. Handlers passed
 * to start() record what arrives in local variables, and the checks read those after each advance.
 * The backend must be set to Clock before a factory call, since the tests then cast the result to
 * the clock-driven class.
 */
#include "QStringPrinter.h"
#include "TestSupport.h"

#include <platform/AudioIO.h>
#include <platform/ClockAudio.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace platform;

namespace {
// The largest sample of the buffer, as a fraction of full scale.
double peakOf(const QByteArray &pcm)
{
    const auto *s = reinterpret_cast<const qint16 *>(pcm.constData());
    // Samples are widened to int before abs, so -32768 doesn't overflow; it gives a hair over 1.0.
    // An empty buffer gives 0.
    int peak = 0;
    for (qsizetype i = 0; i < pcm.size() / 2; ++i)
        peak = std::max(peak, std::abs(int(s[i])));
    return peak / 32767.0;
}
} // namespace

TEST(ToneAudioSource, GivesTwentyMillisecondsPerClockStepAtTheScriptedLevel)
{
    struct Case {
        int rate;
        int channels;
    };
    for (const Case &c : {Case{16000, 1}, Case{48000, 1}, Case{44100, 2}}) {
        SCOPED_TRACE(c.rate);
        testsupport::ManualClock clock;
        ToneAudioSource source;
        // Each pair is a time in seconds and the level from then on: 0.1 s is where buffer 5
        // starts and 0.2 s where buffer 10 does.
        source.setLevels({{0, 0.0}, {0.1, 0.8}, {0.2, 0.25}});
        QList<QByteArray> buffers;
        const AudioFormat format{c.rate, c.channels};
        ASSERT_TRUE(source.start(format, [&](const QByteArray &pcm) { buffers.append(pcm); }, {}));
        EXPECT_TRUE(source.isRunning());
        // One millisecond short of the first 20 ms step, so nothing may have arrived yet.
        clock.advanceMs(19);
        EXPECT_TRUE(buffers.isEmpty());
        clock.advanceMs(281); // 300 ms: 15 buffers
        ASSERT_EQ(buffers.size(), 15);
        const qint64 frames = format.framesForMs(20);
        for (int i = 0; i < buffers.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(buffers[i].size(), format.bytesForFrames(frames));
            const double expected = i < 5 ? 0.0 : i < 10 ? 0.8 : 0.25;
            // A 20 ms buffer holds eight periods of the tone: its peak is the level.
            EXPECT_NEAR(peakOf(buffers[i]), expected, 0.01);
        }
        EXPECT_EQ(source.framesDelivered(), 15 * frames);
        if (c.channels == 2) {
            // Buffer 7 lies in the 0.8 stretch, so the samples aren't trivially silent. Samples
            // are interleaved: 20 and 21 are the two channels of frame 10.
            const auto *s = reinterpret_cast<const qint16 *>(buffers[7].constData());
            EXPECT_EQ(s[20], s[21]); // both channels carry the tone
        }
        source.stop();
        clock.advanceMs(100);
        EXPECT_EQ(buffers.size(), 15);
    }
}

TEST(ToneAudioSource, DefaultScriptFailureAndStopFromItsOwnHandler)
{
    testsupport::ManualClock clock;
    // No setLevels() call follows on the made source, so its full-scale peak can only come from
    // this default.
    ToneAudioSource::setDefaultLevels({{0, 1.0}});
    setAudioBackend(AudioBackend::Clock);
    std::unique_ptr<AudioSource> made = makeAudioSource();
    ASSERT_NE(dynamic_cast<ToneAudioSource *>(made.get()), nullptr);
    QByteArray last;
    QString failure;
    ASSERT_TRUE(made->start(AudioFormat{16000, 1}, [&](const QByteArray &pcm) { last = pcm; },
                            [&](const QString &why) { failure = why; }));
    clock.advanceMs(20);
    EXPECT_NEAR(peakOf(last), 1.0, 0.01);

    ToneAudioSource::failRunning(QStringLiteral("unplugged"));
    EXPECT_EQ(failure, QStringLiteral("unplugged"));
    EXPECT_FALSE(made->isRunning());
    // Emptied so that a buffer from before the failure can't pass for a new one.
    last.clear();
    clock.advanceMs(100);
    EXPECT_TRUE(last.isEmpty());

    // A handler that destroys its source ends the deliveries there.
    int buffers = 0;
    // The failed source is started again. 200 ms would bring ten buffers if the first handler call
    // didn't destroy it.
    ASSERT_TRUE(made->start(AudioFormat{16000, 1}, [&](const QByteArray &) {
        ++buffers;
        made.reset();
    }, {}));
    clock.advanceMs(200);
    EXPECT_EQ(buffers, 1);
    EXPECT_EQ(made, nullptr);

    ToneAudioSource refused;
    QString why;
    EXPECT_FALSE(refused.start(AudioFormat{0, 1}, {}, {}, &why));
    EXPECT_FALSE(why.isEmpty());
}

TEST(SilentAudioSink, PullsOnTheClockKeepsWhatItPlayedAndFinishesAfterTheEnd)
{
    testsupport::ManualClock clock;
    setAudioBackend(AudioBackend::Clock);
    std::unique_ptr<AudioSink> made = makeAudioSink();
    auto *sink = dynamic_cast<SilentAudioSink *>(made.get());
    ASSERT_NE(sink, nullptr);
    sink->setKeepsSound(true);

    // 50 ms of numbered samples at 8 kHz: 400 frames.
    QByteArray sound;
    // Every sample holds its own index, so a lost, repeated or swapped frame shows up in the final
    // comparison.
    for (qint16 i = 0; i < 400; ++i)
        sound.append(reinterpret_cast<const char *>(&i), 2);
    qint64 offset = 0;
    // Optional, because an empty string means finishing without error, which must differ from not
    // having finished.
    std::optional<QString> finished;
    const AudioFormat format{8000, 1};
    ASSERT_TRUE(sink->start(format, [&](char *data, qint64 max) {
        // Counts bytes, not frames; once all 800 are handed out this returns 0, which marks the
        // end.
        const qint64 n = std::min(max, qint64(sound.size()) - offset);
        memcpy(data, sound.constData() + offset, size_t(n));
        offset += n;
        return n;
    }, [&](const QString &error) { finished = error; }));

    clock.advanceMs(20);
    EXPECT_EQ(sink->framesPulled(), 160);
    sink->setPaused(true);
    clock.advanceMs(100);
    EXPECT_EQ(sink->framesPulled(), 160);
    sink->setPaused(false);
    clock.advanceMs(40); // 320 frames and then the last 80
    EXPECT_EQ(sink->framesPulled(), 400);
    EXPECT_FALSE(finished.has_value()); // the end is heard on the next pull
    clock.advanceMs(20);
    ASSERT_TRUE(finished.has_value());
    EXPECT_TRUE(finished->isEmpty());
    EXPECT_EQ(sink->keptSound(), sound);
    EXPECT_FALSE(sink->isRunning());
}
