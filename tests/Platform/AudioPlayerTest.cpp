/*
 * Checks AudioPlayer against a hand-driven clock, so positions can be compared exactly instead of
 * waiting for real playback. tone makes the samples, wav wraps them in a file header for the
 * decoding test, and listen records in a Finish how playback ended. The tests start a player,
 * advance the ManualClock, and then read the position or the finish report. The last test decodes
 * the same bytes from a file and from memory, then feeds in input that must be refused.
 */
#include "QStringPrinter.h"
#include "TestSupport.h"

#include <platform/AudioPlayer.h>
#include <platform/AudioSession.h>
#include <platform/ClockAudio.h>

#include <gtest/gtest.h>

#include <QFile>
#include <QtEndian>

#include <cmath>
#include <optional>

using namespace platform;

namespace {
QByteArray tone(int rate, int channels, double seconds)
{
    const int frames = int(std::lround(rate * seconds));
    QByteArray out(frames * channels * 2, Qt::Uninitialized);
    auto *s = reinterpret_cast<qint16 *>(out.data());
    for (int i = 0; i < frames; ++i) {
        const auto v = qint16(std::lround(12000 * std::sin(2 * M_PI * 440.0 * i / rate)));
        for (int c = 0; c < channels; ++c)
            *s++ = v;
    }
    return out;
}

// A canonical PCM WAV file.
QByteArray wav(int rate, int channels, const QByteArray &pcm)
{
    QByteArray out;
    auto u32 = [&](quint32 v) { v = qToLittleEndian(v); out.append(reinterpret_cast<const char *>(&v), 4); };
    auto u16 = [&](quint16 v) { v = qToLittleEndian(v); out.append(reinterpret_cast<const char *>(&v), 2); };
    out += "RIFF";
    // Size of what follows this field: the 44-byte header less its first 8 bytes, plus the
    // samples. 35280 bytes of samples give 35316.
    u32(quint32(36 + pcm.size()));
    out += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(quint16(channels));
    u32(quint32(rate));
    u32(quint32(rate * channels * 2));
    u16(quint16(channels * 2));
    u16(16);
    out += "data";
    u32(quint32(pcm.size()));
    out += pcm;
    return out;
}

// ok stays empty until the callback runs, which tells no report apart from a failed one; count
// shows a repeated report.
struct Finish {
    std::optional<bool> ok;
    QString error;
    int count = 0;
};

void listen(AudioPlayer &player, Finish &finish)
{
    // finish is captured by reference, so it must stay alive for as long as the player may call
    // back.
    player.didFinishPlaying = [&finish](bool ok, const QString &error) {
        finish.ok = ok;
        finish.error = error;
        ++finish.count;
    };
}
} // namespace

TEST(AudioPlayer, PlaysPausesSeeksAndEndsOnTheClockWithTimeFromSamples)
{
    testsupport::ManualClock clock;
    AudioPlayer player(AudioFormat{16000, 1}, tone(16000, 1, 0.5));
    Finish finish;
    listen(player, finish);
    EXPECT_DOUBLE_EQ(player.duration(), 0.5);
    EXPECT_DOUBLE_EQ(player.currentTime(), 0);

    ASSERT_TRUE(player.play());
    EXPECT_TRUE(player.isPlaying());
    clock.advanceMs(100);
    EXPECT_DOUBLE_EQ(player.currentTime(), 0.1);
    player.pause();
    EXPECT_FALSE(player.isPlaying());
    clock.advanceMs(200);
    EXPECT_DOUBLE_EQ(player.currentTime(), 0.1);

    struct Seek {
        double to;
        double expected;
    };
    // Targets outside the clip are clamped: -3 becomes 0 and 9 becomes 0.5. The last seek leaves
    // the player at 0.3 for the playback below.
    for (const Seek &s : {Seek{0.25, 0.25}, Seek{-3, 0}, Seek{9, 0.5}, Seek{0.3, 0.3}}) {
        player.setCurrentTime(s.to);
        EXPECT_DOUBLE_EQ(player.currentTime(), s.expected) << s.to;
    }
    ASSERT_TRUE(player.play());
    clock.advanceMs(200); // 0.3 .. 0.5: all handed over
    EXPECT_DOUBLE_EQ(player.currentTime(), 0.5);
    // The position reaches the end when the last samples are handed over, but the finish is
    // reported later, within the next 20 ms.
    EXPECT_FALSE(finish.ok.has_value());
    clock.advanceMs(20);
    ASSERT_TRUE(finish.ok.has_value());
    EXPECT_TRUE(*finish.ok);
    EXPECT_EQ(finish.count, 1);
    EXPECT_FALSE(player.isPlaying());

    // At the end, play starts over; stop keeps the place.
    ASSERT_TRUE(player.play());
    // 60 ms counted from zero: resuming at the old end would not give 0.06.
    clock.advanceMs(60);
    EXPECT_DOUBLE_EQ(player.currentTime(), 0.06);
    player.stop();
    clock.advanceMs(100);
    EXPECT_DOUBLE_EQ(player.currentTime(), 0.06);
    // Still 1 from the first run: stop doesn't report a finish.
    EXPECT_EQ(finish.count, 1);
}

TEST(AudioPlayer, ARouteChangeWhilePlayingGoesOnFromTheSameSample)
{
    testsupport::ManualClock clock;
    AudioPlayer player(AudioFormat{8000, 1}, tone(8000, 1, 1.0));
    Finish finish;
    listen(player, finish);
    ASSERT_TRUE(player.play());
    clock.advanceMs(200);
    AudioSession::sharedInstance().setCategory(AudioSession::Category::PlayAndRecord); // to the earpiece
    // Lets pending events run before the player is checked. The clock has not moved, so the
    // position must still be 0.2.
    testsupport::drainEvents();
    EXPECT_TRUE(player.isPlaying());
    EXPECT_DOUBLE_EQ(player.currentTime(), 0.2);
    clock.advanceMs(800);
    EXPECT_DOUBLE_EQ(player.currentTime(), 1.0);
    clock.advanceMs(20);
    ASSERT_TRUE(finish.ok.has_value());
    EXPECT_TRUE(*finish.ok);
}

TEST(AudioPlayer, FilesAndBytesAreDecodedWholeAndBadOnesFailAtOnce)
{
    testsupport::ManualClock clock;
    const QByteArray pcm = tone(22050, 2, 0.4);
    const QByteArray file = wav(22050, 2, pcm);
    const QString path = testsupport::testHome() + QStringLiteral("/tone.wav");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(file);
    }
    QString why;
    for (bool fromFile : {true, false}) {
        SCOPED_TRACE(fromFile ? "file" : "bytes");
        std::unique_ptr<AudioPlayer> player = fromFile ? AudioPlayer::withContentsOfFile(path, &why)
                                                       : AudioPlayer::withData(file, &why);
        ASSERT_NE(player, nullptr) << why.toStdString();
        EXPECT_EQ(player->format(), (AudioFormat{22050, 2}));
        EXPECT_NEAR(player->duration(), 0.4, 1e-3);
        Finish finish;
        listen(*player, finish);
        ASSERT_TRUE(player->play());
        // The clip lasts 400 ms, so 500 ms covers it and the delay before the finish report.
        clock.advanceMs(500);
        ASSERT_TRUE(finish.ok.has_value());
        EXPECT_TRUE(*finish.ok);
    }

    const QString junkPath = testsupport::testHome() + QStringLiteral("/junk.aac");
    {
        QFile f(junkPath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'x'));
    }
    struct Bad {
        const char *name;
        std::function<std::unique_ptr<AudioPlayer>(QString *)> open;
    };
    // The header-only case is a well-formed WAV with zero samples, and it is refused like the
    // junk.
    const Bad bad[] = {
        {"missing file", [](QString *e) { return AudioPlayer::withContentsOfFile(QStringLiteral("/nonexistent/a.aac"), e); }},
        {"no path", [](QString *e) { return AudioPlayer::withContentsOfFile(QString(), e); }},
        {"junk file", [&](QString *e) { return AudioPlayer::withContentsOfFile(junkPath, e); }},
        {"junk bytes", [](QString *e) { return AudioPlayer::withData(QByteArray(4096, 'x'), e); }},
        {"no bytes", [](QString *e) { return AudioPlayer::withData(QByteArray(), e); }},
        {"header only", [&](QString *e) { return AudioPlayer::withData(wav(8000, 1, {}), e); }},
    };
    for (const Bad &b : bad) {
        SCOPED_TRACE(b.name);
        // Without this, a message left by an earlier case could satisfy the check below.
        why.clear();
        EXPECT_EQ(b.open(&why), nullptr);
        EXPECT_FALSE(why.isEmpty());
    }
}
