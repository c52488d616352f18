// The microphone and output through Qt Multimedia, on the sound server's null devices (a private
// PulseAudio when the machine has none), and the resampler that bridges device formats.
#include "ChildProcess.h"
#include "QStringPrinter.h"
#include "SoundServer.h"
#include "TestSupport.h"

#include <platform/AudioIO.h>
#include <platform/AudioSession.h>
#include <platform/Bundle.h>
#include <platform/ClockAudio.h>
#include <platform/NotificationCenter.h>
#include <platform/VideoFrames.h>
#include <platform/media/AudioConverter.h>
#include <platform/media/QtAudioDevices.h>

#include <gtest/gtest.h>

#include <QHash>
#include <QMediaDevices>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <cmath>
#include <optional>
#include <vector>

using namespace platform;

namespace {
QByteArray toneS16(int rate, int channels, int frames, double hz, double level)
{
    QByteArray out(frames * channels * 2, Qt::Uninitialized);
    auto *s = reinterpret_cast<qint16 *>(out.data());
    for (int i = 0; i < frames; ++i) {
        const auto v = qint16(std::lround(level * 32767 * std::sin(2 * M_PI * hz * i / rate)));
        for (int c = 0; c < channels; ++c)
            *s++ = v;
    }
    return out;
}

// Rising zero crossings per second of the first channel: the tone's pitch.
template <typename T>
double pitchOf(const QByteArray &data, int rate, int channels)
{
    const auto *s = reinterpret_cast<const T *>(data.constData());
    const qsizetype frames = data.size() / qsizetype(sizeof(T) * channels);
    int crossings = 0;
    for (qsizetype i = 1; i < frames; ++i) {
        if (s[(i - 1) * channels] < 0 && s[i * channels] >= 0)
            ++crossings;
    }
    return crossings * double(rate) / frames;
}

// The sound server this process reaches (the machine's, else the private one); the device
// tests need it and fail with its problem rather than skip.
::testing::AssertionResult soundServerRuns()
{
    prepareAudioDevices();
    if (!testsupport::soundServerProblem().isEmpty())
        return ::testing::AssertionFailure() << testsupport::soundServerProblem().toStdString();
    return ::testing::AssertionSuccess();
}
} // namespace

TEST(AudioConverter, ChangesRateChannelsAndSampleTypeKeepingPitchAndLevel)
{
    using T = AudioConverter::SampleType;
    const AudioConverter::Pcm from{16000, 1, T::Int16};
    const QByteArray input = toneS16(16000, 1, 16000, 440, 0.5); // one second
    for (const AudioConverter::Pcm &to :
         {AudioConverter::Pcm{48000, 2, T::Float}, AudioConverter::Pcm{44100, 1, T::Int16},
          AudioConverter::Pcm{8000, 2, T::Int32}}) {
        SCOPED_TRACE(to.sampleRate);
        AudioConverter converter;
        ASSERT_TRUE(converter.open(from, to));
        QByteArray out;
        // Fed in 20 ms pieces, as a source gives them.
        for (int at = 0; at < input.size(); at += 640)
            out += converter.convert(input.constData() + at, std::min<qsizetype>(640, input.size() - at));
        out += converter.flush();
        ASSERT_EQ(out.size() % to.bytesPerFrame(), 0);
        const qsizetype frames = out.size() / to.bytesPerFrame();
        EXPECT_NEAR(double(frames), double(to.sampleRate), to.sampleRate * 0.01);
        double pitch = 0, peak = 0;
        if (to.type == T::Float) {
            pitch = pitchOf<float>(out, to.sampleRate, to.channels);
            const auto *f = reinterpret_cast<const float *>(out.constData());
            for (qsizetype i = 0; i < frames * to.channels; ++i)
                peak = std::max(peak, double(std::fabs(f[i])));
        } else if (to.type == T::Int16) {
            pitch = pitchOf<qint16>(out, to.sampleRate, to.channels);
            const auto *s = reinterpret_cast<const qint16 *>(out.constData());
            for (qsizetype i = 0; i < frames * to.channels; ++i)
                peak = std::max(peak, std::abs(s[i]) / 32767.0);
        } else {
            pitch = pitchOf<qint32>(out, to.sampleRate, to.channels);
            const auto *s = reinterpret_cast<const qint32 *>(out.constData());
            for (qsizetype i = 0; i < frames * to.channels; ++i)
                peak = std::max(peak, std::abs(double(s[i])) / 2147483647.0);
        }
        EXPECT_NEAR(pitch, 440, 5);
        EXPECT_NEAR(peak, 0.5, 0.05);
    }
    AudioConverter refused;
    QString why;
    EXPECT_FALSE(refused.open(from, AudioConverter::Pcm{0, 1, T::Int16}, &why));
    EXPECT_FALSE(why.isEmpty());
}

// Records from the null source until `frames` have come, then plays them to the null sink to the
// end. The null source's pace is loose, so nothing here is measured against the wall clock: the
// bounds only stop a broken run.
class DeviceRoundTrip : public ::testing::TestWithParam<std::optional<QAudioFormat>> {};

TEST_P(DeviceRoundTrip, RecordsAValidBufferAndPlaysItToTheEnd)
{
    ASSERT_TRUE(soundServerRuns());
    const QAudioDevice input = sessionInputDevice();
    const QAudioDevice output = sessionOutputDevice();
    ASSERT_FALSE(input.isNull());
    ASSERT_FALSE(output.isNull());

    const AudioFormat format{16000, 1};
    const qint64 wanted = format.framesForMs(300);
    QtAudioSource source(input, GetParam());
    QByteArray recorded;
    int buffers = 0;
    std::optional<QString> sourceError;
    QString why;
    ASSERT_TRUE(source.start(format, [&](const QByteArray &pcm) {
        ++buffers;
        EXPECT_EQ(pcm.size() % format.bytesPerFrame(), 0);
        recorded += pcm;
    }, [&](const QString &e) { sourceError = e; }, &why)) << why.toStdString();
    if (GetParam()) {
        EXPECT_EQ(source.deviceFormat(), *GetParam()); // the resampler bridges the device's format
    }
    ASSERT_TRUE(testsupport::waitUntil([&] { return recorded.size() >= format.bytesForFrames(wanted) || sourceError; }, 30000));
    source.stop();
    ASSERT_FALSE(sourceError.has_value()) << sourceError->toStdString();
    EXPECT_GE(buffers, 1);
    const qint64 frames = recorded.size() / format.bytesPerFrame();
    EXPECT_GE(frames, wanted);
    // Nothing comes after the stop.
    const qsizetype atStop = recorded.size();
    testsupport::drainEvents();
    EXPECT_EQ(recorded.size(), atStop);

    QtAudioSink sink(output, GetParam());
    qint64 offset = 0;
    std::optional<QString> finished;
    ASSERT_TRUE(sink.start(format, [&](char *data, qint64 max) {
        const qint64 n = std::min(max, qint64(recorded.size()) - offset);
        memcpy(data, recorded.constData() + offset, size_t(n));
        offset += n;
        return n;
    }, [&](const QString &e) { finished = e; }, &why)) << why.toStdString();
    ASSERT_TRUE(testsupport::waitUntil([&] { return finished.has_value(); }, 30000));
    EXPECT_TRUE(finished->isEmpty()) << finished->toStdString();
    EXPECT_EQ(offset, recorded.size());
    EXPECT_EQ(sink.framesPulled(), frames);
    EXPECT_FALSE(sink.isRunning());
}

namespace {
QAudioFormat floatStereo44k()
{
    QAudioFormat f;
    f.setSampleRate(44100);
    f.setChannelCount(2);
    f.setSampleFormat(QAudioFormat::Float);
    return f;
}
} // namespace

INSTANTIATE_TEST_SUITE_P(Formats, DeviceRoundTrip,
                         ::testing::Values(std::optional<QAudioFormat>(), std::optional<QAudioFormat>(floatStereo44k())),
                         [](const auto &info) { return info.param ? std::string("ResampledDevice") : std::string("CallersFormat"); });

TEST(AudioDevices, TheBackendChoosesDevicesOrTheClock)
{
    ASSERT_TRUE(soundServerRuns());
    setAudioBackend(AudioBackend::Devices);
    QString why;
    std::unique_ptr<AudioSource> source = makeAudioSource(&why);
    ASSERT_NE(source, nullptr) << why.toStdString();
    EXPECT_NE(dynamic_cast<QtAudioSource *>(source.get()), nullptr);
    std::unique_ptr<AudioSink> sink = makeAudioSink(&why);
    ASSERT_NE(sink, nullptr) << why.toStdString();
    EXPECT_NE(dynamic_cast<QtAudioSink *>(sink.get()), nullptr);

    setAudioBackend(AudioBackend::Automatic); // the machine has devices now
    EXPECT_NE(dynamic_cast<QtAudioSource *>(makeAudioSource().get()), nullptr);

    setAudioBackend(AudioBackend::Clock);
    EXPECT_NE(dynamic_cast<ToneAudioSource *>(makeAudioSource().get()), nullptr);
    EXPECT_NE(dynamic_cast<SilentAudioSink *>(makeAudioSink().get()), nullptr);
}

namespace {
// pactl's answer on the sound server this process uses; empty when it fails.
QString pactl(const QStringList &arguments)
{
    testsupport::ChildProcess child;
    if (!child.start(QStandardPaths::findExecutable(QStringLiteral("pactl")), arguments,
                     QProcessEnvironment::systemEnvironment(), testsupport::ChildProcess::Output::ForwardStderr))
        return {};
    if (!child.waitForFinished(10000) || child.crashed() || child.exitCode() != 0)
        return {};
    return QString::fromLocal8Bit(child.readAllOutput()).trimmed();
}

// The name of the sink each playing stream goes to.
QStringList sinksPlayedTo()
{
    QHash<QString, QString> names; // index -> name
    for (const QString &line : pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sinks")}).split('\n')) {
        const QStringList f = line.split('\t');
        if (f.size() >= 2)
            names.insert(f[0], f[1]);
    }
    QStringList out;
    for (const QString &line :
         pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sink-inputs")}).split('\n')) {
        const QStringList f = line.split('\t');
        if (f.size() >= 2)
            out << names.value(f[1]);
    }
    return out;
}
} // namespace

TEST(AudioDevices, ASinkFollowsTheRouteToTheSpeakerAndGoesOnFromTheSameSample)
{
    ASSERT_TRUE(soundServerRuns());
    // A second output stands for the loudspeaker; the server's own null sink for the earpiece.
    const QString module = pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                                  QStringLiteral("sink_name=lumora_speaker")});
    ASSERT_FALSE(module.isEmpty());
    struct Unload {
        QString module;
        ~Unload() { pactl({QStringLiteral("unload-module"), module}); }
    } unload{module};
    ASSERT_TRUE(testsupport::waitUntil([] {
        for (const QAudioDevice &d : QMediaDevices::audioOutputs()) {
            if (d.id() == "lumora_speaker")
                return true;
        }
        return false;
    }, 10000));
    const QByteArray earpiece = QMediaDevices::defaultAudioOutput().id();
    ASSERT_NE(earpiece, QByteArray("lumora_speaker"));

    AudioSession &session = AudioSession::sharedInstance();
    session.setDeviceIds(earpiece, "lumora_speaker", {});
    session.setCategory(AudioSession::Category::PlayAndRecord);
    setAudioBackend(AudioBackend::Devices);
    std::unique_ptr<AudioSink> made = makeAudioSink();
    auto *sink = dynamic_cast<QtAudioSink *>(made.get());
    ASSERT_NE(sink, nullptr);

    const AudioFormat format{48000, 1};
    const QByteArray sound = toneS16(48000, 1, 48000, 440, 0.5); // one second
    qint64 offset = 0;
    std::optional<QString> finished;
    ASSERT_TRUE(sink->start(format, [&](char *data, qint64 max) {
        const qint64 n = std::min(max, qint64(sound.size()) - offset);
        memcpy(data, sound.constData() + offset, size_t(n));
        offset += n;
        return n;
    }, [&](const QString &e) { finished = e; }));
    EXPECT_EQ(sink->deviceId(), earpiece);
    ASSERT_TRUE(testsupport::waitUntil([&] { return sink->framesPulled() > 0 && sinksPlayedTo() == QStringList{QString::fromUtf8(earpiece)}; }, 10000));

    session.overrideOutputAudioPort(AudioSession::PortOverride::Speaker);
    testsupport::drainEvents();
    EXPECT_EQ(sink->deviceId(), QByteArray("lumora_speaker"));
    const qint64 atMove = sink->framesPulled();
    EXPECT_TRUE(testsupport::waitUntil([&] { return finished || sinksPlayedTo() == QStringList{QStringLiteral("lumora_speaker")}; }, 10000));
    ASSERT_TRUE(testsupport::waitUntil([&] { return finished.has_value(); }, 30000));
    EXPECT_TRUE(finished->isEmpty()) << finished->toStdString();
    // Every sample was handed over once: the stream went on from where it was.
    EXPECT_GE(atMove, 1);
    EXPECT_EQ(offset, sound.size());
    EXPECT_EQ(sink->framesPulled(), 48000);
}

// A headset device appears in the system's list and goes again: the session's headset follows
// the list as read, and sound is routed to it unless the loudspeaker is chosen.
TEST(AudioDevices, TheHeadsetIsPluggedInWhileTheSystemListsItsDevice)
{
    ASSERT_TRUE(soundServerRuns());
    AudioSession &session = AudioSession::sharedInstance();
    session.reset();
    session.setHeadsetDeviceId("lumora_headset");
    session.setCategory(AudioSession::Category::PlayAndRecord);
    setAudioBackend(AudioBackend::Devices);
    std::vector<int> reasons;
    QObject owner;
    NotificationCenter::defaultCenter().addObserver(
        AudioSession::kRouteChangeNotification,
        [&](const Notification &n) { reasons.push_back(n.userInfo.value(AudioSession::kRouteChangeReasonKey).toInt()); },
        &owner);

    followHeadsetDevice();
    testsupport::drainEvents();
    EXPECT_FALSE(session.isHeadsetPluggedIn()) << "not listed yet";

    const QString module = pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                                  QStringLiteral("sink_name=lumora_headset")});
    ASSERT_FALSE(module.isEmpty());
    struct Unload {
        QString module;
        ~Unload()
        {
            if (!module.isEmpty())
                pactl({QStringLiteral("unload-module"), module});
        }
    } unload{module};
    // Asked again until the sound server has made the device (its Qt backend reports no change).
    ASSERT_TRUE(testsupport::waitUntil([&] {
        followHeadsetDevice();
        testsupport::drainEvents();
        return session.isHeadsetPluggedIn();
    }, 10000));
    EXPECT_EQ(session.outputPort(), AudioSession::OutputPort::Headphones);
    EXPECT_EQ(session.outputDeviceId(), QByteArray("lumora_headset"));
    EXPECT_EQ(sessionOutputDevice().id(), QByteArray("lumora_headset"));
    session.overrideOutputAudioPort(AudioSession::PortOverride::Speaker);
    EXPECT_EQ(session.outputPort(), AudioSession::OutputPort::Speaker);
    session.overrideOutputAudioPort(AudioSession::PortOverride::None);

    pactl({QStringLiteral("unload-module"), module});
    unload.module.clear();
    ASSERT_TRUE(testsupport::waitUntil([&] {
        followHeadsetDevice();
        testsupport::drainEvents();
        return !session.isHeadsetPluggedIn();
    }, 10000));
    testsupport::drainEvents();
    EXPECT_EQ(session.outputPort(), AudioSession::OutputPort::Receiver);
    EXPECT_EQ(reasons, (std::vector<int>{1, 4, 4, 2}));
    session.reset();
}

// What the test main does at its end. Qt Multimedia frees a connection to the sound server at exit
// without the sound library's lock while the library's thread runs; with the private server
// stopped just before, that thread was still handling the server's goodbye then, and the process
// aborted after its tests had passed. Stopped this way, Qt has ended every connection (the device
// list's, the streams', a kept sound effect's) before it returns: no thread of the library is
// left to run at exit. A new server then serves what follows in this process.
TEST(AudioDevices, StoppingThePrivateServerLeavesNoSoundLibraryThreadForExit)
{
    ASSERT_TRUE(soundServerRuns());
    if (!testsupport::ownsSoundServer())
        GTEST_SKIP() << "the machine's own sound server answers; the tests never stop it";
    // What is counted is the threads this case's own sound leaves. Run whole, the binary's
    // earlier cases (a media player's pipeline) may hold threads of their own that live with the
    // process: then there is nothing of this case to tell apart.
    if (const int before = testsupport::soundLibraryThreads(); before > 0)
        GTEST_SKIP() << before << " sound library threads of earlier cases of this process";
    const QString sound = Bundle::main().pathForResource(QStringLiteral("voice_messageSend_done"), QStringLiteral("wav"));
    ASSERT_FALSE(sound.isEmpty()) << "the sound is in the bundle";
    ASSERT_TRUE(playSoundFile(sound));
    QtAudioSource source(sessionInputDevice());
    QByteArray recorded;
    QString why;
    ASSERT_TRUE(source.start(AudioFormat{16000, 1}, [&](const QByteArray &pcm) { recorded += pcm; }, {}, &why))
        << why.toStdString();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !recorded.isEmpty(); }, 30000));
    source.stop();
    ASSERT_GE(testsupport::soundLibraryThreads(), 1) << "Qt Multimedia is connected";

    testsupport::stopSoundServer();
    EXPECT_TRUE(testsupport::soundServerProblem().isEmpty()) << testsupport::soundServerProblem().toStdString();
    EXPECT_EQ(testsupport::soundLibraryThreads(), 0);

    testsupport::ensureSoundServer();
    EXPECT_TRUE(soundServerRuns());
}
