// The voice recorder on the manual clock and the tone source: its reports, its session steps and
// the file it leaves.
#include "TestSupport.h"

#include "KVFileManagerHelper.h"
#include "KVVoiceRecorder.h"

#include <platform/AudioPlayer.h>
#include <platform/AudioSession.h>
#include <platform/CallObserver.h>
#include <platform/ClockAudio.h>
#include <platform/MediaAuthorization.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <optional>

using platform::AudioSession;

// Failure messages show the reports as text.
#include "QStringPrinter.h"

namespace {
// Every report, in order, as text: "1" permission denied, "2" will record, "3:<code>:<text>"
// start failed, "4" busy, "5:<n>" seconds, "7" too short, "8:<n>" finished, "9" cancelled. Levels
// are kept apart (one per buffer).
class Log : public KVVoiceRecorderDelegate {
public:
    QStringList events;
    QList<double> levels;
    QString path;

    void voiceRecorderStopWithPermissionDenied() override { events << QStringLiteral("1"); }
    void voiceRecorderWillRecord() override { events << QStringLiteral("2"); }
    void voiceRecorderStartFailWithError(const KVVoiceRecorderError &error) override
    {
        events << QStringLiteral("3:%1:%2").arg(error.code).arg(error.localizedDescription);
        errorDomain = error.domain;
    }
    void voiceRecorderStartFailWithLastRunning() override { events << QStringLiteral("4"); }
    void voiceRecorderDidVoiceDurationChanged(double seconds) override
    {
        events << QStringLiteral("5:%1").arg(seconds);
    }
    void voiceRecorderPeakPowerForChannel(double level) override { levels << level; }
    void voiceRecorderFailWithRecordVoiceShort() override { events << QStringLiteral("7"); }
    void voiceRecorderDidFinishRecordWithPath(const QString &p, qint32 duration) override
    {
        path = p;
        events << QStringLiteral("8:%1").arg(duration);
    }
    void voiceRecorderDidCancelRecord() override { events << QStringLiteral("9"); }

    QString errorDomain;
};

class VoiceRecorderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::MediaAuthorization::setAuthorizationStatus(platform::MediaType::Audio,
                                                             platform::AuthorizationStatus::Authorized);
        recorder.setRecorderDelegate(&log);
    }

    // Starts and waits for the session step to hand back (the "will record" report).
    void startRecording()
    {
        const qsizetype before = log.events.count(QStringLiteral("2"));
        recorder.startVoiceRecorder();
        ASSERT_TRUE(testsupport::waitUntil([&] { return log.events.count(QStringLiteral("2")) > before; }));
        ASSERT_EQ(recorder.recorderStatus(), KVVoiceRecorder::Recording);
    }

    // The session's reset after a stop or cancel runs on a background queue.
    void waitForAmbient()
    {
        ASSERT_TRUE(testsupport::waitUntil(
            [] { return AudioSession::sharedInstance().category() == AudioSession::Category::Ambient; }));
    }

    testsupport::ManualClock clock;
    Log log;
    KVVoiceRecorder recorder;
};

// Frames and format of a recorded file, decoded whole.
struct Decoded {
    int rate = 0;
    int channels = 0;
    double seconds = 0;
};

Decoded decode(const QString &path)
{
    QString why;
    std::unique_ptr<platform::AudioPlayer> player = platform::AudioPlayer::withContentsOfFile(path, &why);
    EXPECT_NE(player, nullptr) << why.toStdString();
    if (!player)
        return {};
    return Decoded{player->format().sampleRate, player->format().channels, player->duration()};
}

// A source the test feeds by hand. What it was given and whether it runs are the test's, so they
// can be read after the recorder has destroyed the source.
struct HandFeed {
    platform::AudioSource::BufferHandler handler;
    bool running = false;
};
class HandSource : public platform::AudioSource {
public:
    explicit HandSource(HandFeed &feed) : m_feed(feed) {}
    ~HandSource() override { m_feed.running = false; }
    bool start(const platform::AudioFormat &, BufferHandler onBuffer, ErrorHandler, QString *) override
    {
        m_feed.handler = std::move(onBuffer);
        m_feed.running = true;
        return true;
    }
    void stop() override { m_feed.running = false; }
    bool isRunning() const override { return m_feed.running; }

private:
    HandFeed &m_feed;
};
} // namespace

TEST_F(VoiceRecorderTest, ARecordingReportsLevelsAndSecondsAndLeavesA16kMonoFileOfTheSamplesCounted)
{
    platform::ToneAudioSource::setDefaultLevels({{0, 0.0}, {0.5, 1.0}});
    startRecording();
    EXPECT_EQ(AudioSession::sharedInstance().category(), AudioSession::Category::PlayAndRecord);
    EXPECT_EQ(AudioSession::sharedInstance().categoryOptions(), unsigned(AudioSession::DuckOthers));
    EXPECT_FALSE(AudioSession::sharedInstance().isActive()); // no other app played: left alone
    clock.advanceMs(1300);
    // One level per 20 ms buffer: silence is about 0.004, a full-scale tone near 1.
    ASSERT_EQ(log.levels.size(), 65);
    EXPECT_LT(log.levels.first(), 0.01);
    EXPECT_GT(log.levels.last(), 0.9);
    EXPECT_EQ(recorder.voiceRecordTime(), 1);
    // Seconds from the first rounded second: 0.6 s to 1.3 s, every 0.1 s.
    EXPECT_EQ(log.events, QStringList() << QStringLiteral("2") << QStringList(8, QStringLiteral("5:1")));

    recorder.stopVoiceRecorder();
    EXPECT_EQ(log.events.last(), QStringLiteral("8:1"));
    EXPECT_EQ(recorder.recorderStatus(), KVVoiceRecorder::Idle);
    EXPECT_EQ(log.path, recorder.recordPath());
    EXPECT_TRUE(log.path.startsWith(KVFileManagerHelper::voiceDirectoryPathOfCurrentUser() + QLatin1Char('/')));
    EXPECT_TRUE(log.path.endsWith(QStringLiteral(".aac")));
    const Decoded d = decode(log.path);
    EXPECT_EQ(d.rate, 16000);
    EXPECT_EQ(d.channels, 1);
    EXPECT_NEAR(d.seconds, 1.3, 1e-4); // 20,800 samples
    EXPECT_EQ(KVVoiceRecorder::audioDurationWithFilepath(log.path), 1);
    waitForAmbient();
    EXPECT_EQ(AudioSession::sharedInstance().categoryOptions(), unsigned(AudioSession::DuckOthers));

    // Nothing more comes from the stopped recording.
    const QStringList done = log.events;
    clock.advanceMs(500);
    EXPECT_EQ(log.events, done);
}

TEST_F(VoiceRecorderTest, ThePermissionDecidesTheStart)
{
    struct Case {
        const char *name;
        platform::AuthorizationStatus status;
        QStringList events;
        int asked;
    };
    const Case cases[] = {
        {"denied", platform::AuthorizationStatus::Denied, {QStringLiteral("1")}, 0},
        {"restricted", platform::AuthorizationStatus::Restricted, {QStringLiteral("1")}, 0},
        // The question is put now; the answer changes nothing until the user starts again.
        {"not determined", platform::AuthorizationStatus::NotDetermined, {QStringLiteral("9")}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        platform::MediaAuthorization::reset();
        platform::MediaAuthorization::setAuthorizationStatus(platform::MediaType::Audio, c.status);
        log.events.clear();
        recorder.startVoiceRecorder();
        testsupport::drainEvents();
        EXPECT_EQ(log.events, c.events);
        EXPECT_EQ(recorder.recorderStatus(), KVVoiceRecorder::Idle);
        EXPECT_EQ(platform::MediaAuthorization::timesAsked(platform::MediaType::Audio), c.asked);
        EXPECT_EQ(AudioSession::sharedInstance().category(), AudioSession::Category::SoloAmbient);
    }
    // Granted when asked: the next start records.
    EXPECT_EQ(AudioSession::sharedInstance().recordPermission(), AudioSession::RecordPermission::Granted);
    log.events.clear();
    startRecording();
}

TEST_F(VoiceRecorderTest, AStartWhileBusyOnlySaysSoAndTheRecordingGoesOn)
{
    startRecording();
    recorder.startVoiceRecorder();
    EXPECT_EQ(log.events, (QStringList{QStringLiteral("2"), QStringLiteral("4")}));
    clock.advanceMs(2000);
    recorder.stopVoiceRecorder();
    EXPECT_EQ(log.events.last(), QStringLiteral("8:2"));
}

TEST_F(VoiceRecorderTest, StopOrCancelWhilePreparingEndsAsTooShortOnceThePreparationEnds)
{
    for (bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancel" : "stop");
        log.events.clear();
        recorder.startVoiceRecorder();
        ASSERT_EQ(recorder.recorderStatus(), KVVoiceRecorder::Preparing);
        if (cancel)
            recorder.cancelVoiceRecorder();
        else
            recorder.stopVoiceRecorder();
        EXPECT_TRUE(log.events.isEmpty());
        EXPECT_EQ(recorder.recorderStatus(), KVVoiceRecorder::StopRequested);
        ASSERT_TRUE(testsupport::waitUntil([&] { return log.events.size() == 2; }));
        EXPECT_EQ(log.events, (QStringList{QStringLiteral("2"), QStringLiteral("7")}));
        EXPECT_EQ(recorder.recorderStatus(), KVVoiceRecorder::Idle);
        EXPECT_TRUE(QFile::exists(recorder.recordPath())); // the short file is kept
        waitForAmbient();
    }
}

TEST_F(VoiceRecorderTest, StopWhileIdleIsTooShort)
{
    recorder.stopVoiceRecorder();
    EXPECT_EQ(log.events, QStringList{QStringLiteral("7")});
    EXPECT_EQ(recorder.recorderStatus(), KVVoiceRecorder::Idle);
}

TEST_F(VoiceRecorderTest, HalfASecondIsTooShortAndJustAboveItIsOneSecond)
{
    struct Case {
        qint64 ms;
        QString last;
    };
    QStringList paths;
    for (const Case &c : {Case{500, QStringLiteral("7")}, Case{520, QStringLiteral("8:1")},
                          Case{1500, QStringLiteral("8:1")}, Case{1520, QStringLiteral("8:2")}}) {
        SCOPED_TRACE(c.ms);
        startRecording();
        clock.advanceMs(c.ms);
        recorder.stopVoiceRecorder();
        EXPECT_EQ(log.events.last(), c.last);
        EXPECT_TRUE(QFile::exists(recorder.recordPath()));
        EXPECT_FALSE(paths.contains(recorder.recordPath())); // never a shared file
        paths << recorder.recordPath();
        waitForAmbient();
    }
}

TEST_F(VoiceRecorderTest, TheMaximumStopsAndDeliversTheRecording)
{
    for (qint32 set : {0, -5})
        recorder.setRecordTimeMax(set);
    EXPECT_EQ(recorder.recordTimeMax(), 60);
    startRecording();
    clock.advanceMs(59500);
    EXPECT_EQ(log.events.last(), QStringLiteral("5:59"));
    EXPECT_EQ(recorder.recorderStatus(), KVVoiceRecorder::Recording);
    clock.advanceMs(100);
    EXPECT_EQ(log.events.last(), QStringLiteral("8:60"));
    EXPECT_EQ(recorder.recorderStatus(), KVVoiceRecorder::Idle);
    // The count and the last buffer fall due together; either may come first.
    const double seconds = decode(log.path).seconds;
    EXPECT_GT(seconds, 59.5);
    EXPECT_LE(seconds, 59.6 + 1e-4);
}

TEST_F(VoiceRecorderTest, ATimeBeyondTenTimesTheMaximumCancelsAndFails)
{
    HandFeed feed;
    int made = 0;
    KVVoiceRecorder handFed([&] {
        ++made;
        return std::make_unique<HandSource>(feed);
    });
    handFed.setRecorderDelegate(&log);
    handFed.setRecordTimeMax(1);
    handFed.startVoiceRecorder();
    ASSERT_TRUE(testsupport::waitUntil([&] { return handFed.recorderStatus() == KVVoiceRecorder::Recording; }));
    ASSERT_EQ(made, 1);
    ASSERT_TRUE(feed.running);
    feed.handler(QByteArray(16000 * 2 * 11, '\0')); // eleven seconds at once
    clock.advanceMs(100);
    EXPECT_EQ(log.events, (QStringList{QStringLiteral("2"), QStringLiteral("9"), QStringLiteral("3:-1:录音出现错误,请重试")}));
    EXPECT_EQ(log.errorDomain, QStringLiteral("com.zt.qn.voiceRecorder"));
    EXPECT_EQ(handFed.recorderStatus(), KVVoiceRecorder::Idle);
    EXPECT_FALSE(feed.running) << "stopped or destroyed";
    handFed.setRecorderDelegate(nullptr);
}

TEST_F(VoiceRecorderTest, APhoneCallOrALostMicrophoneEndsTheRecordingAsAStop)
{
    struct Case {
        const char *name;
        std::function<void()> interrupt;
    };
    const Case cases[] = {
        {"phone call", [] { platform::CallObserver::setCalls({platform::CallObserver::Call{QUuid::createUuid()}}); }},
        {"microphone lost", [] { platform::ToneAudioSource::failRunning(QStringLiteral("unplugged")); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        platform::CallObserver::setCalls({});
        log.events.clear();
        startRecording();
        clock.advanceMs(1200);
        c.interrupt();
        ASSERT_TRUE(testsupport::waitUntil([&] { return recorder.recorderStatus() == KVVoiceRecorder::Idle; }));
        EXPECT_EQ(log.events.last(), QStringLiteral("8:1"));
        EXPECT_NEAR(decode(log.path).seconds, 1.2, 1e-4);
        waitForAmbient();
    }
    // A second start during the call cannot take the session when it must activate it.
    platform::CallObserver::setCalls({platform::CallObserver::Call{QUuid::createUuid()}});
    AudioSession::sharedInstance().setOtherAudioPlaying(true);
    log.events.clear();
    recorder.startVoiceRecorder();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !log.events.isEmpty(); }));
    ASSERT_EQ(log.events.size(), 1);
    EXPECT_TRUE(log.events.first().startsWith(QStringLiteral("3:")));
    EXPECT_EQ(recorder.recorderStatus(), KVVoiceRecorder::Idle);
}

TEST_F(VoiceRecorderTest, AnotherAppsSoundMakesTheRecorderActivateAndReleaseTheSession)
{
    AudioSession &session = AudioSession::sharedInstance();
    session.setOtherAudioPlaying(true);
    EXPECT_TRUE(recorder.otherAudioPlaying());
    startRecording();
    EXPECT_TRUE(recorder.shouldDeactivation());
    EXPECT_TRUE(session.isActive());
    clock.advanceMs(1000);
    recorder.cancelVoiceRecorder();
    EXPECT_EQ(log.events.last(), QStringLiteral("9"));
    EXPECT_TRUE(QFile::exists(recorder.recordPath())); // a cancelled file is kept
    waitForAmbient();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !session.isActive(); }));
    EXPECT_TRUE(session.notifiedOthersOnDeactivation());
    EXPECT_EQ(session.categoryOptions(), 0u); // a cancel resets without options

    // Once set it stays: the next recording activates the session even with the other app quiet.
    session.setOtherAudioPlaying(false);
    startRecording();
    EXPECT_TRUE(session.isActive());
    recorder.stopVoiceRecorder();
}

TEST_F(VoiceRecorderTest, ASessionThatRefusesTheCategoryFailsTheStart)
{
    AudioSession::sharedInstance().setCategoryFailure(QStringLiteral("category refused"));
    recorder.startVoiceRecorder();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !log.events.isEmpty(); }));
    EXPECT_EQ(log.events, QStringList{QStringLiteral("3:-1:category refused")});
    EXPECT_EQ(recorder.recorderStatus(), KVVoiceRecorder::Idle);
    EXPECT_EQ(AudioSession::sharedInstance().category(), AudioSession::Category::SoloAmbient);
}

TEST_F(VoiceRecorderTest, ARecordingConvertsToA16kMonoWavAndAFailureLeavesNoFile)
{
    startRecording();
    clock.advanceMs(1000);
    recorder.stopVoiceRecorder();
    const QString wav = QFileInfo(log.path).absolutePath() + QStringLiteral("/voice.wav");
    EXPECT_EQ(KVAudioConvertHelper::convertAccToWavWithInputPath(log.path, wav), 0);
    const Decoded d = decode(wav);
    EXPECT_EQ(d.rate, 16000);
    EXPECT_EQ(d.channels, 1);
    EXPECT_NEAR(d.seconds, 1.0, 1e-4);

    const QString junk = QFileInfo(log.path).absolutePath() + QStringLiteral("/junk.aac");
    {
        QFile f(junk);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(1000, 'z'));
    }
    const QString none = QFileInfo(log.path).absolutePath() + QStringLiteral("/none.wav");
    EXPECT_NE(KVAudioConvertHelper::convertAccToWavWithInputPath(junk, none), 0);
    EXPECT_FALSE(QFile::exists(none));
}

// The microphone and the output through Qt Multimedia on the sound server's null devices (a
// private PulseAudio when the machine has none). The null source's pace is loose: nothing is
// measured against the wall clock, the bounds only stop a broken run.
TEST(VoiceRecorderOnDevices, ARecordingIsAFileOfTheSamplesCountedThatPlaysToTheEnd)
{
    platform::MediaAuthorization::setAuthorizationStatus(platform::MediaType::Audio,
                                                         platform::AuthorizationStatus::Authorized);
    platform::setAudioBackend(platform::AudioBackend::Devices);
    Log log;
    KVVoiceRecorder recorder;
    recorder.setRecorderDelegate(&log);
    recorder.startVoiceRecorder();
    ASSERT_TRUE(testsupport::waitUntil([&] { return recorder.recorderStatus() == KVVoiceRecorder::Recording; }));
    ASSERT_TRUE(testsupport::waitUntil([&] { return recorder.voiceRecordTime() >= 1; }, 30000));
    recorder.stopVoiceRecorder();
    // The whole seconds recorded: at least the one waited for; the null source may hand over a
    // burst (a warm connection of an earlier case in the process), so more may have come.
    ASSERT_TRUE(log.events.last().startsWith(QStringLiteral("8:"))) << log.events.join(QLatin1Char(' ')).toStdString();
    EXPECT_GE(log.events.last().mid(2).toInt(), 1) << log.events.join(QLatin1Char(' ')).toStdString();
    const qint64 frames = recorder.framesCaptured();
    EXPECT_GT(frames, 8000);
    EXPECT_FALSE(log.levels.isEmpty());

    QString why;
    std::unique_ptr<platform::AudioPlayer> player = platform::AudioPlayer::withContentsOfFile(log.path, &why);
    ASSERT_NE(player, nullptr) << why.toStdString();
    EXPECT_EQ(player->format(), (platform::AudioFormat{16000, 1}));
    EXPECT_DOUBLE_EQ(player->duration(), frames / 16000.0);

    std::optional<bool> finished;
    player->didFinishPlaying = [&](bool ok, const QString &) { finished = ok; };
    ASSERT_TRUE(player->play(&why)) << why.toStdString();
    ASSERT_TRUE(testsupport::waitUntil([&] { return finished.has_value(); }, 30000));
    EXPECT_TRUE(*finished);
    EXPECT_DOUBLE_EQ(player->currentTime(), player->duration());
    recorder.setRecorderDelegate(nullptr);
}
