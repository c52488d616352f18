// Calls with the real media engine: tones each way between two clients through the in-process
// room service, clean and under loss, and one call on the machine's (null) audio devices.
#include "CallFixture.h"

#include "DeviceAudio.h"

#include <GoertzelMeter.h>
#include <JitterBuffer.h>
#include <LossyUdpRelay.h>
#include <PcmAudio.h>
#include <SoundServer.h>

#include <platform/AudioIO.h>
#include <platform/AudioSession.h>

#include <cmath>

using testsupport::ConferenceTestPeer;
using testsupport::PeerVoice;
using conference::kFrameSamples;
using conference::kSampleRate;

namespace {

constexpr double kCallerTone = 1000, kCalleeTone = 1500, kToneLevel = -20;
constexpr int kOnsetWindow = 240; // 5 ms, for finding where a tone starts

QString viaPort(const QString &service, quint16 port)
{
    QStringList parts = service.split(u':');
    parts[1] = QString::number(port);
    return parts.join(u':');
}

// The first sample of the first 5 ms window, from `from` on, where the tone is within 6 dB of
// its level; -1 if none.
double meterDb(const QList<qint16> &heard, double hz, qsizetype from, qsizetype count)
{
    return conference::GoertzelMeter(hz, kSampleRate).levelDb(heard.constData() + from, count);
}

qsizetype toneOnset(const QList<qint16> &heard, double hz, qsizetype from)
{
    for (qsizetype at = from; at + kOnsetWindow <= heard.size(); at += kOnsetWindow / 4) {
        if (meterDb(heard, hz, at, kOnsetWindow) > kToneLevel - 6)
            return at;
    }
    return -1;
}

// The quietest 20 ms by their whole sound (any frequency) among the windows in [from, to), half
// a frame apart: a frame left silent measures nothing at all, a guessed one something.
double quietestWindowDb(const QList<qint16> &heard, qsizetype from, qsizetype to)
{
    double quietest = 0;
    for (qsizetype at = from; at + kFrameSamples <= to; at += kFrameSamples / 2) {
        double energy = 0;
        for (qsizetype i = at; i < at + kFrameSamples; ++i)
            energy += double(heard[i]) * heard[i];
        const double rms = energy > 0 ? 10 * std::log10(2 * energy / kFrameSamples / (32767.0 * 32767.0)) : -200;
        quietest = std::min(quietest, rms);
    }
    return quietest;
}

// The share of 20 ms windows in [from, to) in which the tone is within 6 dB of its level.
double shareNearLevel(const QList<qint16> &heard, double hz, qsizetype from, qsizetype to)
{
    int all = 0, atLevel = 0;
    for (qsizetype at = from; at + kFrameSamples <= to; at += kFrameSamples, ++all)
        atLevel += meterDb(heard, hz, at, kFrameSamples) > kToneLevel - 6;
    return all ? double(atLevel) / all : 0;
}

QString lastNetStatOf(const ConferenceTestPeer &peer)
{
    QString last;
    for (const QString &e : peer.events())
        if (e.startsWith(QLatin1String("onNetStat ")))
            last = e;
    return last;
}

} // namespace

class CallMediaTest : public CallTest {
protected:
    // Both members in on the Opus engine, each with its own tone, sending audio.
    void connectVoices(const conference::RoomService::Invitation &inv, quint32 room = kRoom)
    {
        caller = std::make_unique<ConferenceTestPeer>(inv.callerService, kCaller, qint32(room), callerVoice, callerHooks);
        callee = std::make_unique<ConferenceTestPeer>(inv.calleeService, kCallee, qint32(room), calleeVoice, calleeHooks);
        caller->run({QStringLiteral("join")});
        callee->run({QStringLiteral("join")});
        ASSERT_TRUE(runUntil([&] { return caller->has(QStringLiteral("onJoin 0")) && callee->has(QStringLiteral("onJoin 0")); }))
            << qPrintable(caller->events().join(u", ")) << " / " << qPrintable(callee->events().join(u", "));
        caller->run({QStringLiteral("audio on 0")});
        callee->run({QStringLiteral("audio on 0")});
        // Each step of the clock waits (bounded) until both have sent this step's media and all
        // that was sent has arrived or been dropped on the way, so that a busy machine delays
        // the packets in real time only, never in the call's time.
        everyStep = [this] {
            testsupport::waitUntil([&] {
                const auto a = caller->client().stats(), b = callee->client().stats();
                return a.mediaSent > callerSent && b.mediaSent > calleeSent
                       && a.mediaReceived + b.mediaReceived + droppedOnTheWay() >= a.mediaSent + b.mediaSent;
            }, 1500); // a loaded machine may take its time; the call's clock waits for it
            callerSent = caller->client().stats().mediaSent;
            calleeSent = callee->client().stats().mediaSent;
        };
    }

    // Datagrams a lossy relay between the members dropped (either way).
    std::function<quint64()> droppedOnTheWay = [] { return quint64(0); };
    quint64 callerSent = 0;
    quint64 calleeSent = 0;
    std::shared_ptr<PeerVoice> callerVoice = std::make_shared<PeerVoice>(kCallerTone, kToneLevel);
    std::shared_ptr<PeerVoice> calleeVoice = std::make_shared<PeerVoice>(kCalleeTone, kToneLevel);

    // Each side's tone reaches the other within the jitter target plus two frames, at its level,
    // with no echo of the hearer's own.
    void checkToneEachWay(const conference::JitterSettings &jitter);
};

// Each side's tone reaches the other at its frequency and level, no later than the jitter
// buffer's starting target and two frames after it was spoken, and nothing of a side's own tone
// comes back to it.
TEST_F(CallMediaTest, ToneEachWayArrivesAtItsLevelWithinTheJitterTargetPlusTwoFrames)
{
    checkToneEachWay(conference::JitterSettings());
}

// A longer jitter target from the settings holds each tone back by about that much.
TEST_F(CallMediaTest, TheJitterTargetFromTheSettingsSetsTheDelay)
{
    conference::JitterSettings longer;
    longer.targetMs = 160;
    longer.minMs = 160;
    longer.maxMs = 240;
    RTCSettings::setJitterBuffer(longer.targetMs, longer.minMs, longer.maxMs);
    checkToneEachWay(longer);
}

void CallMediaTest::checkToneEachWay(const conference::JitterSettings &jitter)
{
    callerVoice->setTalking(false);
    calleeVoice->setTalking(false);
    connectVoices(open());
    ASSERT_TRUE(runUntil([&] { return caller->has(QStringLiteral("onChatStart")) && callee->has(QStringLiteral("onChatStart")); }));
    runFor(1000); // both streams playing (silence)

    struct Way {
        const char *name;
        PeerVoice *hearer;
        double hz;
        double own;
        qsizetype from = 0;
        qint64 heardAtMs = -1;
        qsizetype heardCount = 0;
        qsizetype onsetAt = -1;
    };
    Way ways[] = {{"caller to callee", calleeVoice.get(), kCallerTone, kCalleeTone}, {"callee to caller", callerVoice.get(), kCalleeTone, kCallerTone}};
    for (Way &w : ways)
        w.from = w.heardCount = w.hearer->heardCount();
    const qint64 spokeAtMs = clock.nowMs();
    callerVoice->setTalking(true);
    calleeVoice->setTalking(true);
    ASSERT_TRUE(runUntil([&] {
        bool all = true;
        for (Way &w : ways) {
            if (w.onsetAt < 0) {
                const QList<qint16> heard = w.hearer->heard();
                w.onsetAt = toneOnset(heard, w.hz, std::max(w.from, w.heardCount - kOnsetWindow));
                w.heardAtMs = clock.nowMs();
                w.heardCount = heard.size();
            }
            all = all && w.onsetAt >= 0;
        }
        return all;
    }, 2000));
    runFor(1500);

    for (const Way &w : ways) {
        SCOPED_TRACE(w.name);
        // The tone's first sample was played this long before the check that found it.
        const double playedBeforeMs = double(w.heardCount - w.onsetAt) / (kSampleRate / 1000);
        const double delayMs = double(w.heardAtMs - spokeAtMs) - playedBeforeMs;
        EXPECT_GT(delayMs, std::max(0, jitter.targetMs - 3 * conference::kFrameMs)) << "delay " << delayMs << " ms";
        EXPECT_LE(delayMs, jitter.targetMs + 2 * conference::kFrameMs) << "delay " << delayMs << " ms";
        const qsizetype last = kSampleRate / 2;
        const qsizetype end = w.hearer->heardCount();
        EXPECT_NEAR(w.hearer->levelDb(w.hz, end - last, last), kToneLevel, 1.5);
        EXPECT_LT(w.hearer->levelDb(w.own, end - last, last), kToneLevel - 40) << "no echo of its own tone";
    }
}

// A tenth of the packets lost each way (through the relay, the direct path refused): the tone
// plays on without a silent window (Opus adds no redundancy for a pure tone, so lost frames are
// guessed and dip a little), both members hear the network is poor, and good again once the
// loss ends.
TEST_F(CallMediaTest, TenPercentLossEachWayLeavesNoSilentWindowAndReportsPoorThenGood)
{
    blockDirectPath();
    testsupport::LossyUdpRelay relay(rooms().port());
    const auto path = onPath(relay);
    auto inv = open();
    inv.callerService = viaPort(inv.callerService, relay.port());
    droppedOnTheWay = [&relay] { return relay.dropped(); };
    connectVoices(inv);
    ASSERT_TRUE(runUntil([&] { return toneOnset(calleeVoice->heard(), kCallerTone, 0) >= 0 && toneOnset(callerVoice->heard(), kCalleeTone, 0) >= 0; }));
    runFor(500);
    EXPECT_TRUE(lastNetStatOf(*caller).isEmpty() && lastNetStatOf(*callee).isEmpty()) << "poor before any loss";

    const qsizetype callerFrom = callerVoice->heardCount();
    const qsizetype calleeFrom = calleeVoice->heardCount();
    relay.setLoss(0.10, 0.10);
    auto poor = [](const ConferenceTestPeer &p) {
        return p.has(QStringLiteral("onNetStat 1")) || p.has(QStringLiteral("onNetStat 2")) || p.has(QStringLiteral("onNetStat 3"));
    };
    ASSERT_TRUE(runUntil([&] { return poor(*caller) && poor(*callee); }, 20000))
        << qPrintable(caller->events().join(u", ")) << " / " << qPrintable(callee->events().join(u", "));
    runFor(6000);
    relay.setLoss(0, 0);
    EXPECT_GT(relay.dropped(), 20u);

    struct Way {
        const char *name;
        PeerVoice *hearer;
        double hz;
        qsizetype from;
    };
    const Way ways[] = {{"caller to callee", calleeVoice.get(), kCallerTone, calleeFrom}, {"callee to caller", callerVoice.get(), kCalleeTone, callerFrom}};
    for (const Way &w : ways) {
        SCOPED_TRACE(w.name);
        const QList<qint16> heard = w.hearer->heard();
        const qsizetype to = heard.size();
        ASSERT_GT(to - w.from, 6 * kSampleRate);
        EXPECT_GT(quietestWindowDb(heard, w.from, to), kToneLevel - 35);
        EXPECT_GT(shareNearLevel(heard, w.hz, w.from, to), 0.75);
        EXPECT_NEAR(meterDb(heard, w.hz, w.from, to - w.from), kToneLevel, 3);
    }

    ASSERT_TRUE(runUntil([&] { return lastNetStatOf(*caller) == QLatin1String("onNetStat 0") && lastNetStatOf(*callee) == QLatin1String("onNetStat 0"); }, 20000))
        << qPrintable(caller->events().join(u", ")) << " / " << qPrintable(callee->events().join(u", "));
    EXPECT_FALSE(caller->has(QStringLiteral("onClose 1")) || caller->has(QStringLiteral("onClose 3")));
    EXPECT_FALSE(callee->has(QStringLiteral("onClose 1")) || callee->has(QStringLiteral("onClose 3")));
}

// The app's way: no devices given, so each client opens the machine's microphone and loudspeaker
// (the private sound server's null ones) at its join; the call connects, media flows both ways
// and the devices take and give sound.
TEST_F(CallMediaTest, ACallOnTheNullAudioDevicesConnectsAndMovesSound)
{
    platform::prepareAudioDevices();
    ASSERT_TRUE(testsupport::soundServerProblem().isEmpty()) << qPrintable(testsupport::soundServerProblem());
    platform::setAudioBackend(platform::AudioBackend::Devices);
    callerVoice.reset();
    calleeVoice.reset();
    const conference::detail::DeviceAudioCounts before = conference::detail::deviceAudioCounts();
    connectVoices(open());
    ASSERT_TRUE(runUntil([&] { return caller->has(QStringLiteral("onChatStart")) && callee->has(QStringLiteral("onChatStart")); }));
    const quint64 callerIn = caller->client().stats().mediaReceived;
    const quint64 calleeIn = callee->client().stats().mediaReceived;
    // The devices run on their own time: the clock steps until each has moved a second of sound.
    ASSERT_TRUE(runUntil([&] {
        const auto now = conference::detail::deviceAudioCounts();
        return now.captured - before.captured >= kSampleRate && now.played - before.played >= kSampleRate;
    }, 600000));
    runFor(200);
    EXPECT_GT(caller->client().stats().mediaReceived, callerIn);
    EXPECT_GT(callee->client().stats().mediaReceived, calleeIn);
    EXPECT_EQ(platform::AudioSession::sharedInstance().category(), platform::AudioSession::Category::PlayAndRecord);
    EXPECT_TRUE(platform::AudioSession::sharedInstance().isActive());
}
