// The jitter buffer on its own: packets pushed at chosen arrival times, one pop per 20 ms of
// playout, and what it says to play.
#include <JitterBuffer.h>
#include <PcmAudio.h>

#include <gtest/gtest.h>

#include <QString>

#include <vector>

using namespace conference;
using Play = JitterBuffer::Play;

namespace {

AudioPayload packet(qint64 sequence, qint64 timestampFrames = -1)
{
    AudioPayload p;
    p.sequence = quint16(sequence);
    p.timestamp = quint32((timestampFrames < 0 ? sequence : timestampFrames) * kFrameSamples);
    p.opus = QByteArray("p") + QByteArray::number(sequence);
    return p;
}

// What a pop gave, written short: "p7" for packet 7, "n8" rebuilt from packet 8, "c" guessed,
// "-" silence.
QString shortly(const JitterBuffer::Frame &frame)
{
    switch (frame.play) {
    case Play::Silence:
        return QStringLiteral("-");
    case Play::Packet:
        return QString::fromLatin1(frame.opus);
    case Play::FromNext:
        return QStringLiteral("n") + QString::fromLatin1(frame.opus.mid(1));
    case Play::Conceal:
        return QStringLiteral("c");
    }
    return {};
}

JitterSettings settings(int target = 60, int min = 40, int max = 240)
{
    JitterSettings s;
    s.targetMs = target;
    s.minMs = min;
    s.maxMs = max;
    return s;
}

// A sender one packet per 20 ms from t=0 (packet n sent at 20n), and a receiver popping every
// 20 ms from t=0; arrival[n] < 0: lost. Pushes due at a time go before that time's pop.
QStringList run(JitterBuffer &buffer, const std::vector<qint64> &arrival, int pops)
{
    QStringList played;
    for (int i = 0; i < pops; ++i) {
        const qint64 now = i * kFrameMs;
        // Arrivals up to now, in arrival order (ties by sequence).
        std::vector<std::pair<qint64, qint64>> due;
        for (qint64 n = 0; n < qint64(arrival.size()); ++n) {
            if (arrival[n] >= 0 && arrival[n] > now - kFrameMs && arrival[n] <= now)
                due.emplace_back(arrival[n], n);
        }
        std::sort(due.begin(), due.end());
        for (const auto &[at, n] : due)
            buffer.push(packet(n), at);
        played << shortly(buffer.pop(now));
    }
    return played;
}

std::vector<qint64> onTime(int count, qint64 delayMs = 0)
{
    std::vector<qint64> arrival(count);
    for (int n = 0; n < count; ++n)
        arrival[n] = n * kFrameMs + delayMs;
    return arrival;
}

} // namespace

TEST(JitterBuffer, WaitsTheTargetThenPlaysInOrder)
{
    JitterBuffer buffer(settings(60));
    const QStringList played = run(buffer, onTime(6), 12);
    // First packet at 0, played at 60; after the last, silence once the peer counts as paused.
    EXPECT_EQ(played.mid(0, 9).join(' ').toStdString(), "- - - p0 p1 p2 p3 p4 p5");
    const AudioReceiveStats stats = buffer.stats();
    EXPECT_EQ(stats.received, 6u);
    EXPECT_EQ(stats.lost, 0u);
    EXPECT_EQ(stats.late, 0u);
    EXPECT_EQ(stats.duplicates, 0u);
}

TEST(JitterBuffer, LossIsRebuiltFromTheNextPacketElseGuessed)
{
    struct Case {
        const char *name;
        std::vector<int> lost;
        const char *expected; // pops 3..10
        quint64 concealed;
    };
    const Case cases[] = {
        {"one lost: rebuilt from the next", {3}, "p0 p1 p2 n4 p4 p5 p6 p7", 1},
        {"two lost: guessed, then rebuilt", {3, 4}, "p0 p1 p2 c n5 p5 p6 p7", 2},
        {"three lost", {2, 3, 4}, "p0 p1 c c n5 p5 p6 p7", 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<qint64> arrival = onTime(20);
        for (int n : c.lost)
            arrival[n] = -1;
        JitterBuffer buffer(settings(60));
        const QStringList played = run(buffer, arrival, 11);
        EXPECT_EQ(played.mid(3, 8).join(' ').toStdString(), c.expected);
        const AudioReceiveStats stats = buffer.stats();
        EXPECT_EQ(stats.concealed, c.concealed);
        EXPECT_EQ(stats.lost, quint64(c.lost.size()));
    }
}

TEST(JitterBuffer, ReorderedInTimeDuplicatesDroppedLateCounted)
{
    std::vector<qint64> arrival = onTime(20);
    std::swap(arrival[4], arrival[5]); // 5 comes before 4, both in time
    arrival[8] = 8 * kFrameMs + 120;   // 8 comes after its turn (played at 220)
    JitterBuffer buffer(settings(60));
    QStringList played;
    for (int i = 0; i < 16; ++i) {
        const qint64 now = i * kFrameMs;
        for (qint64 n = 0; n < 20; ++n) {
            if (arrival[n] > now - kFrameMs && arrival[n] <= now) {
                buffer.push(packet(n), arrival[n]);
                if (n == 2 || n == 8)
                    buffer.push(packet(n), arrival[n]); // a copy straight after
            }
        }
        played << shortly(buffer.pop(now));
    }
    EXPECT_EQ(played.mid(3, 10).join(' ').toStdString(), "p0 p1 p2 p3 p4 p5 p6 p7 n9 p9");
    const AudioReceiveStats stats = buffer.stats();
    // Both copies of 8 came after its turn: one late, the other no new packet.
    EXPECT_EQ(stats.late, 1u);
    EXPECT_EQ(stats.duplicates, 2u);
    EXPECT_EQ(stats.lost, 0u) << "a late packet did arrive";
    EXPECT_EQ(stats.received, 16u);
    // A packet already played, coming again, is a copy and not late.
    buffer.push(packet(3), 16 * kFrameMs);
    EXPECT_EQ(buffer.stats().duplicates, 3u);
    EXPECT_EQ(buffer.stats().late, 1u);
}

TEST(JitterBuffer, APauseOfThePeerIsNeitherLossNorLate)
{
    // 10 packets, a pause of 1 s (timestamps move on, sequence numbers do not), 10 more.
    JitterBuffer buffer(settings(60));
    QStringList played;
    for (int i = 0; i < 120; ++i) {
        const qint64 now = i * kFrameMs;
        if (i < 10)
            buffer.push(packet(i), now);
        else if (i >= 60 && i < 70)
            buffer.push(packet(i - 50, i), now);
        played << shortly(buffer.pop(now));
    }
    EXPECT_EQ(played.mid(63, 10).join(' ').toStdString(), "p10 p11 p12 p13 p14 p15 p16 p17 p18 p19");
    const AudioReceiveStats stats = buffer.stats();
    EXPECT_EQ(stats.received, 20u);
    EXPECT_EQ(stats.lost, 0u);
    EXPECT_EQ(stats.late, 0u);
    EXPECT_EQ(stats.concealed, 0u);
    EXPECT_EQ(played.mid(13, 40).count("-"), 40 - JitterSettings().idleFrames) << "silence once paused";
}

TEST(JitterBuffer, APacketOfTheLastRunComingAfterTheNextBeganIsDroppedLate)
{
    // Packets 0-4, then a pause of 1 s, then 5-14; packet 4 is held back until the second run
    // has started waiting to play.
    JitterBuffer buffer(settings(60));
    QStringList played;
    for (int i = 0; i < 80; ++i) {
        const qint64 now = i * kFrameMs;
        if (i < 4)
            buffer.push(packet(i), now);
        if (i >= 50 && i < 60)
            buffer.push(packet(i - 45, i), now);
        if (i == 51)
            buffer.push(packet(4), now);
        played << shortly(buffer.pop(now));
    }
    EXPECT_EQ(played.mid(53, 10).join(' ').toStdString(), "p5 p6 p7 p8 p9 p10 p11 p12 p13 p14");
    EXPECT_EQ(played.mid(73).join(' ').toStdString(), "- - - - - - -") << "silence once the second run is over";
    const AudioReceiveStats stats = buffer.stats();
    EXPECT_EQ(stats.late, 1u);
    EXPECT_EQ(stats.lost, 0u);
    EXPECT_EQ(stats.received, 15u);
}

TEST(JitterBuffer, DelayGrowsWithJitterAndShrinksWithinItsBounds)
{
    const int minMs = 40, maxMs = 160;
    JitterBuffer buffer(settings(60, minMs, maxMs));
    // Calm for 3 s, then every fourth packet held back 100 ms for 4 s, then held back 400 ms
    // (beyond the bound) for 3 s, then calm for 5 s.
    const int calm = 150, spiky = 350, wild = 500, total = 750;
    std::vector<qint64> arrival(total);
    for (int n = 0; n < total; ++n) {
        qint64 extra = 0;
        if (n >= calm && n < spiky && n % 4 == 0)
            extra = 100;
        if (n >= spiky && n < wild && n % 4 == 0)
            extra = 400;
        arrival[n] = n * kFrameMs + extra;
    }
    QStringList played;
    std::vector<int> target(total + 40), delay(total + 40);
    quint64 lateAtSpikyEnd = 0;
    for (int i = 0; i < total + 40; ++i) {
        const qint64 now = i * kFrameMs;
        for (qint64 n = std::max(0, i - 30); n < std::min(total, i + 1); ++n) {
            if (arrival[n] > now - kFrameMs && arrival[n] <= now)
                buffer.push(packet(n), arrival[n]);
        }
        played << shortly(buffer.pop(now));
        target[i] = buffer.targetMs();
        delay[i] = buffer.delayMs();
        if (i >= 5 && i < total) {
            EXPECT_GE(target[i], minMs) << i;
            EXPECT_LE(target[i], maxMs) << i;
            EXPECT_GE(delay[i], minMs - kFrameMs) << i;
            EXPECT_LE(delay[i], maxMs + 2 * kFrameMs) << i;
        }
        if (i == spiky - 1)
            lateAtSpikyEnd = buffer.stats().late;
    }
    EXPECT_EQ(target[calm - 1], minMs) << "calm: down to the lower bound";
    EXPECT_LE(delay[calm - 1], minMs + kFrameMs);
    EXPECT_GE(target[spiky - 1], 100) << "covers the 100 ms held back";
    EXPECT_GE(delay[spiky - 1], 100);
    // Only the first held-back packets, before the delay had grown, came too late.
    EXPECT_LE(lateAtSpikyEnd, 3u);
    EXPECT_EQ(target[wild - 1], maxMs) << "no further than the upper bound";
    EXPECT_EQ(target[total - 1], minMs) << "calm again: back down";
    EXPECT_LE(delay[total - 1], minMs + kFrameMs);
    EXPECT_GT(buffer.stats().stretched, 0u);
    EXPECT_GT(buffer.stats().skipped, 0u);
    EXPECT_EQ(buffer.stats().lost, 0u);
}

TEST(JitterBuffer, SequenceAndTimestampWrapAround)
{
    JitterBuffer buffer(settings(40));
    QStringList played;
    const qint64 first = 65530;
    for (int i = 0; i < 14; ++i) {
        const qint64 now = i * kFrameMs;
        if (i < 12) {
            AudioPayload p = packet(first + i, 0);
            p.timestamp = quint32(0xFFFFFFFFu - 2 * kFrameSamples + quint32(i * kFrameSamples));
            buffer.push(p, now);
        }
        played << shortly(buffer.pop(now));
    }
    EXPECT_EQ(played.mid(2, 12).join(' ').toStdString(), "p65530 p65531 p65532 p65533 p65534 p65535 p65536 p65537 p65538 p65539 p65540 p65541");
    EXPECT_EQ(buffer.stats().lost, 0u);
    EXPECT_EQ(buffer.stats().late, 0u);
}

TEST(JitterBuffer, APeerNumberingItsPacketsAnewIsFollowed)
{
    // 50 packets from sequence 1000; then the peer's engine starts again from sequence 0 and
    // timestamp 0, which look long past.
    JitterBuffer buffer(settings(40));
    QStringList played;
    for (int i = 0; i < 150; ++i) {
        const qint64 now = i * kFrameMs;
        if (i < 50)
            buffer.push(packet(1000 + i), now);
        else
            buffer.push(packet(i - 50), now);
        played << shortly(buffer.pop(now));
    }
    EXPECT_EQ(played.mid(140).join(' ').toStdString(), "p88 p89 p90 p91 p92 p93 p94 p95 p96 p97");
    const AudioReceiveStats stats = buffer.stats();
    EXPECT_LE(stats.late, quint64(JitterSettings().idleFrames + 1)) << "only until the new numbering is taken";
    EXPECT_EQ(stats.lost, 0u);
    EXPECT_EQ(stats.received, 150u);
}
