// Video: the reassembly of frames from their pieces, the pattern source, face smoothing, and
// frames between two engines whole or incomplete, local frames and the camera switch.
#include "MediaPipe.h"

#include <BeautyFilter.h>
#include <OpusMediaEngine.h>
#include <TestPatternSource.h>
#include <VideoReassembler.h>

#include <TestSupport.h>

#include <gtest/gtest.h>

#include <QColor>
#include <QList>

#include <cmath>
#include <memory>

using namespace conference;
using mediatest::MediaPipe;

namespace {

VideoFragment piece(quint16 frame, quint8 index, quint8 count)
{
    return {frame, index, count, QByteArray(1, char('a' + frame % 26)) + QByteArray::number(index)};
}

// How far two pictures of one size are apart: the mean absolute difference of their channels.
double difference(const QImage &x, const QImage &y)
{
    const QImage a = x.convertToFormat(QImage::Format_RGB32), b = y.convertToFormat(QImage::Format_RGB32);
    if (a.size() != b.size())
        return 255;
    double sum = 0;
    for (int row = 0; row < a.height(); ++row) {
        const QRgb *pa = reinterpret_cast<const QRgb *>(a.constScanLine(row));
        const QRgb *pb = reinterpret_cast<const QRgb *>(b.constScanLine(row));
        for (int col = 0; col < a.width(); ++col)
            sum += std::abs(qRed(pa[col]) - qRed(pb[col])) + std::abs(qGreen(pa[col]) - qGreen(pb[col]))
                   + std::abs(qBlue(pa[col]) - qBlue(pb[col]));
    }
    return sum / (3.0 * a.width() * a.height());
}

// The energy of the differences between neighbouring pixels: the picture's sharpness.
double edges(const QImage &image)
{
    const QImage a = image.convertToFormat(QImage::Format_Grayscale8);
    double sum = 0;
    for (int row = 0; row < a.height(); ++row) {
        const uchar *p = a.constScanLine(row);
        for (int col = 1; col < a.width(); ++col)
            sum += double(int(p[col]) - int(p[col - 1])) * (int(p[col]) - int(p[col - 1]));
    }
    return sum;
}

} // namespace

TEST(VideoReassembler, HandsOnWholeFramesOnlyInOrder)
{
    VideoReassembler r;
    // Frame 0 in pieces out of order: whole at its last piece.
    EXPECT_FALSE(r.push(piece(0, 2, 3)));
    EXPECT_FALSE(r.push(piece(0, 0, 3)));
    EXPECT_FALSE(r.push(piece(0, 0, 3))) << "a copy of a piece";
    const auto whole = r.push(piece(0, 1, 3));
    ASSERT_TRUE(whole);
    EXPECT_EQ(*whole, "a0a1a2");
    // Frame 1 loses a piece; frame 2 comes whole: 1 is dropped, and its late piece changes nothing.
    EXPECT_FALSE(r.push(piece(1, 0, 2)));
    EXPECT_FALSE(r.push(piece(2, 0, 2)));
    EXPECT_TRUE(r.push(piece(2, 1, 2)));
    EXPECT_FALSE(r.push(piece(1, 1, 2))) << "older than the last whole frame";
    // A piece count that disagrees with the frame's first piece.
    EXPECT_FALSE(r.push(piece(3, 0, 2)));
    EXPECT_FALSE(r.push(piece(3, 1, 3)));
    EXPECT_EQ(r.framesWhole(), 2u);
    EXPECT_EQ(r.framesDropped(), 1u);
    // Frames left incomplete far behind the newest are given up even with no whole frame after them.
    for (quint16 f = 4; f < 20; ++f) {
        EXPECT_FALSE(r.push(piece(f, 0, 2)));
    }
    EXPECT_GE(r.framesDropped(), 8u);
    // Frame numbers wrap around.
    VideoReassembler wrap;
    for (quint32 f = 65534; f < 65539; ++f) {
        EXPECT_TRUE(wrap.push(piece(quint16(f), 0, 1))) << f;
    }
}

TEST(VideoReassembler, FollowsAPeerNumberingItsFramesAnew)
{
    VideoReassembler r;
    for (quint16 f = 5000; f < 5010; ++f) {
        ASSERT_TRUE(r.push(piece(f, 0, 1)));
    }
    // The peer's engine starts again from frame 0, in pieces of 4: at first taken for the past.
    int whole = 0;
    for (quint16 f = 0; f < 40; ++f) {
        for (quint8 i = 0; i < 4; ++i)
            whole += r.push(piece(f, i, 4)).has_value();
    }
    EXPECT_GE(whole, 40 - 17) << "followed after a few frames' worth of pieces";
    EXPECT_TRUE(r.push(piece(40, 0, 1)));
}

TEST(VideoPieces, PatternMovesAndSmoothingFollowsTheLevel)
{
    TestPatternSource source(QSize(120, 90));
    const QImage early = source.grab(0), later = source.grab(500);
    EXPECT_EQ(early.size(), QSize(120, 90));
    EXPECT_GT(difference(early, later), 1.0) << "moves";
    EXPECT_EQ(source.blockX(500), 30);
    source.useBackCamera(true);
    EXPECT_GT(difference(source.grab(0), early), 20.0) << "the back camera's picture differs";

    EXPECT_EQ(smoothFrame(early, 0), early) << "level 0: none";
    double last = edges(early);
    for (double level : {0.3, 0.6, 1.0}) {
        SCOPED_TRACE(level);
        const QImage smooth = smoothFrame(early, level);
        EXPECT_EQ(smooth.size(), early.size());
        const double e = edges(smooth);
        EXPECT_LT(e, last) << "smoother as the level rises";
        EXPECT_LT(difference(smooth, early), 40.0) << "still the same picture";
        last = e;
    }
}

TEST(OpusMediaEngine, VideoFramesWholeReachThePeerIncompleteAreDropped)
{
    testsupport::ManualClock clock;
    MediaSettings settings;
    settings.sendAudio = false;
    auto cameraA = std::make_shared<TestPatternSource>();
    OpusMediaEngine a(settings, nullptr, nullptr, cameraA);
    OpusMediaEngine b(settings, nullptr, nullptr, std::make_shared<TestPatternSource>());
    QList<QImage> seen;
    QList<qint64> seenAt;
    b.setPeerFrameHandler([&](const QImage &frame) {
        seen.append(frame);
        seenAt.append(platform::Clock::nowMs());
    });
    MediaPipe pipe(a, b);
    // One piece of the 5th frame is lost on the way.
    int frameOfPiece = -1, piecesLeft = 0;
    pipe.ways[0].pass = [&](MediaEngine::Stream stream, int, const QByteArray &payload) {
        if (stream != MediaEngine::Video)
            return true;
        const auto f = VideoFragment::parse(payload);
        if (f->index == 0) {
            ++frameOfPiece;
            piecesLeft = f->count;
        }
        --piecesLeft;
        return !(frameOfPiece == 4 && piecesLeft == 0);
    };
    pipe.run(clock, 1000);
    EXPECT_TRUE(seen.isEmpty()) << "nothing before video is switched on";

    a.setSendVideo(true);
    const qint64 onAt = platform::Clock::nowMs();
    pipe.run(clock, 2000);
    a.setSendVideo(false);
    pipe.run(clock, 1000);

    const VideoStats sent = a.videoStats(), got = b.videoStats();
    EXPECT_GE(sent.framesSent, 29u) << "15 frames a second";
    EXPECT_LE(sent.framesSent, 31u);
    EXPECT_EQ(sent.framesSkipped, 0u);
    EXPECT_EQ(got.framesDropped, 1u);
    EXPECT_EQ(got.framesShown, sent.framesSent - 1);
    ASSERT_EQ(qsizetype(seen.size()), qsizetype(got.framesShown));
    EXPECT_GT(frameOfPiece, 4) << "frames came in more than one piece";
    EXPECT_LE(pipe.largestPayload, 1100);
    // Each frame shown is the pattern of the time it was taken, within JPEG's loss: frame n
    // (n counts the frames sent) was taken at onAt + 10 + n/15 s, the one lost was the 5th.
    for (int i = 0; i < seen.size(); ++i) {
        const int n = i < 4 ? i : i + 1;
        const qint64 takenAt = onAt + 10 + n * 1000 / 15;
        SCOPED_TRACE(n);
        EXPECT_LT(difference(seen[i], TestPatternSource().grab(takenAt)), 6.0);
        EXPECT_LE(seenAt[i] - takenAt, 1000 / 15 + 20) << "delivered within the frame's time";
    }
    EXPECT_LE(seenAt.last(), onAt + 2000 + 100) << "none after video was switched off";

    // On again: frames come again, the first within a frame's time.
    const qsizetype before = seen.size();
    a.setSendVideo(true);
    const qint64 againAt = platform::Clock::nowMs();
    pipe.run(clock, 500);
    ASSERT_GT(seen.size(), before + 5);
    EXPECT_LE(seenAt[before] - againAt, 1000 / 15 + 20);
    EXPECT_EQ(b.videoStats().framesDropped, 1u);
}

TEST(OpusMediaEngine, LocalFramesSmoothedAndTheCameraSwitch)
{
    testsupport::ManualClock clock;
    MediaSettings settings;
    auto camera = std::make_shared<TestPatternSource>();
    OpusMediaEngine engine(settings, nullptr, nullptr, camera);
    QList<QImage> local;
    QList<qint64> localAt;
    int sentVideo = 0;
    auto run = [&](qint64 ms) {
        for (qint64 t = 0; t < ms; t += 10) {
            clock.advanceMs(10);
            engine.tick(platform::Clock::nowMs(), [&](MediaEngine::Stream stream, const QByteArray &) {
                sentVideo += stream == MediaEngine::Video;
            });
        }
    };
    run(500);
    EXPECT_TRUE(local.isEmpty());
    engine.setLocalFrameHandler([&](const QImage &frame) {
        local.append(frame);
        localAt.append(platform::Clock::nowMs());
    });
    run(1000);
    EXPECT_GE(local.size(), 14);
    EXPECT_LE(local.size(), 16);
    EXPECT_EQ(sentVideo, 0) << "capture alone sends nothing";
    EXPECT_EQ(difference(local.last(), TestPatternSource().grab(localAt.last())), 0.0) << "no smoothing at level 0";

    engine.setBeautyLevel(0.4);
    engine.useBackCamera(true);
    run(200);
    EXPECT_TRUE(camera->isBackCamera());
    TestPatternSource back;
    back.useBackCamera(true);
    const QImage expected = back.grab(localAt.last());
    EXPECT_EQ(local.last(), smoothFrame(expected, 0.4));
    EXPECT_LT(edges(local.last()), edges(expected));

    engine.setLocalFrameHandler(nullptr);
    const qsizetype count = local.size();
    run(500);
    EXPECT_EQ(local.size(), count) << "capture off";
}
