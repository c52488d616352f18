// Sound on the clock needs neither FFmpeg nor Qt Multimedia: a program maps them only once it
// reaches a device or a sound file.
#include "ChildProcess.h"
#include "TestSupport.h"

#include <platform/AudioIO.h>
#include <platform/AudioPlayer.h>
#include <platform/ClockAudio.h>

#include <ProcessMemory.h>

#include <gtest/gtest.h>

namespace {
bool multimediaMapped() { return testsupport::libraryMapped("libQt6Multimedia"); }
bool ffmpegMapped() { return testsupport::libraryMapped("libavcodec"); }
} // namespace

// Runs in a fresh process started by the test below, so that no other test has loaded them.
TEST(AudioModuleChild, DISABLED_MapsTheMediaLibrariesOnlyForDevicesAndFiles)
{
    // This binary links all of the app's code, the voice recorder included.
    EXPECT_FALSE(multimediaMapped()) << "at start";
    EXPECT_FALSE(ffmpegMapped()) << "at start";

    testsupport::ManualClock clock;
    platform::setAudioBackend(platform::AudioBackend::Clock);
    std::unique_ptr<platform::AudioSource> source = platform::makeAudioSource();
    QByteArray recorded;
    ASSERT_TRUE(source->start(platform::AudioFormat{16000, 1}, [&](const QByteArray &pcm) { recorded += pcm; }, {}));
    clock.advanceMs(200);
    source->stop();
    platform::AudioPlayer player(platform::AudioFormat{16000, 1}, recorded);
    bool finished = false;
    player.didFinishPlaying = [&](bool ok, const QString &) { finished = ok; };
    ASSERT_TRUE(player.play());
    clock.advanceMs(220);
    EXPECT_TRUE(finished);
    EXPECT_FALSE(multimediaMapped()) << "after sound on the clock";
    EXPECT_FALSE(ffmpegMapped()) << "after sound on the clock";

    // A device source loads the media library, and with it both.
    platform::setAudioBackend(platform::AudioBackend::Devices);
    QString why;
    EXPECT_NE(platform::makeAudioSource(&why), nullptr) << why.toStdString();
    EXPECT_TRUE(multimediaMapped()) << "once a device is asked for";
    EXPECT_TRUE(ffmpegMapped()) << "once a device is asked for";
}

TEST(AudioModule, StaysOffUntilADeviceOrFileIsReached)
{
    EXPECT_TRUE(testsupport::runOwnTestInFreshProcess(QStringLiteral("AudioModuleChild.*")));
}
