/*
 * Writes short movies from made-up pictures and sound, reads them back through libavformat and
 * compares what is found with the settings. writeMovie takes a writer through its whole order of
 * calls: tracks, start, session, samples, finish. It answers an empty string on success, so a
 * failing test prints the reason. probeMovie gathers the facts of a finished file, and the export
 * tests probe source and result to compare them. Every movie gets its own file name, because the
 * writer refuses a path that is already there.
 */
#include "QStringPrinter.h"
#include "TestSupport.h"

#include <platform/MovieWriter.h>
#include <platform/VideoFrames.h>

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

using namespace platform;

namespace {
// What libavformat reads back of a movie.
struct MovieProbe {
    QString videoCodec, audioCodec;
    // Stays at -1 when the file has no video stream.
    int profile = -1;
    QSize size;
    QList<int> keyFrames; // indexes of the video packets flagged as key frames
    int videoPackets = 0;
    qint64 videoBytes = 0;
    double videoSeconds = 0;
    QList<int> matrix; // the nine entries of the track matrix; empty without one
    int audioRate = 0;
    qint64 audioPacketBytes = 0;
};

// Fills in what libavformat finds of the first video and the first sound stream. It adds to the
// lists and counters without resetting them, so each call needs a new MovieProbe. False means that
// the file could not be opened or understood.
bool probeMovie(const QString &path, MovieProbe *out)
{
    AVFormatContext *format = nullptr;
    const QByteArray file = QFile::encodeName(path);
    // On failure libavformat frees the context itself, so there is nothing to close here; after a
    // successful open, each way out has to close it.
    if (avformat_open_input(&format, file.constData(), nullptr, nullptr) < 0)
        return false;
    if (avformat_find_stream_info(format, nullptr) < 0) {
        avformat_close_input(&format);
        return false;
    }
    // No packet carries the stream index -1, so a missing track simply collects nothing in the
    // loop below.
    int video = -1, audio = -1;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream *s = format->streams[i];
        if (s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && video < 0) {
            video = int(i);
            out->videoCodec = QString::fromLatin1(avcodec_get_name(s->codecpar->codec_id));
            out->profile = s->codecpar->profile;
            out->size = QSize(s->codecpar->width, s->codecpar->height);
            size_t size = 0;
            // Nine entries of 32 bits take 36 bytes; shorter or absent data leaves the list empty.
            if (const uint8_t *m = av_stream_get_side_data(s, AV_PKT_DATA_DISPLAYMATRIX, &size); m && size >= 36)
                for (int k = 0; k < 9; ++k)
                    out->matrix.append(reinterpret_cast<const int32_t *>(m)[k]);
        } else if (s->codecpar->codec_type == AVMEDIA_TYPE_AUDIO && audio < 0) {
            audio = int(i);
            out->audioCodec = QString::fromLatin1(avcodec_get_name(s->codecpar->codec_id));
            out->audioRate = s->codecpar->sample_rate;
        }
    }
    AVPacket *packet = av_packet_alloc();
    int64_t first = AV_NOPTS_VALUE, last = 0, lastDuration = 0;
    while (av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == video) {
            // The counter is raised only afterwards, so it still holds this packet's index,
            // counted from 0.
            if (packet->flags & AV_PKT_FLAG_KEY)
                out->keyFrames.append(out->videoPackets);
            ++out->videoPackets;
            out->videoBytes += packet->size;
            if (first == AV_NOPTS_VALUE)
                first = packet->pts;
            // Packets come in decoding order, which need not be the order of showing, so the
            // latest time is searched for.
            last = std::max<int64_t>(last, packet->pts);
            lastDuration = packet->duration;
        } else if (packet->stream_index == audio) {
            out->audioPacketBytes += packet->size;
        }
        // Each packet read holds a reference to its data, also one of a stream that is not
        // counted, and has to give it back before the next read.
        av_packet_unref(packet);
    }
    // The last frame's own duration belongs to the length: 90 frames at 30 a second have 89 steps
    // between them and last 3 s only with it. The time base turns the stream's units into seconds.
    if (video >= 0 && first != AV_NOPTS_VALUE)
        out->videoSeconds = (last + lastDuration - first) * av_q2d(format->streams[video]->time_base);
    av_packet_free(&packet);
    avformat_close_input(&format);
    return true;
}

// A picture of random grey noise (no encoder makes it much smaller than its bit rate).
QImage noiseFrame(QSize size, quint32 seed)
{
    QImage image(size, QImage::Format_RGB32);
    // The same seed gives the same picture. Callers pass the frame number, so neighbouring frames
    // have nothing in common that an encoder could reuse, yet each run gets the same input.
    QRandomGenerator random(seed);
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const int v = int(random.bounded(256));
            line[x] = qRgb(v, v, v);
        }
    }
    return image;
}

// Three vertical thirds: red, green, blue.
QImage thirdsFrame(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    // A remainder goes to blue: 1280 wide gives 426 columns each of red and green, and 428 of
    // blue.
    const int w = size.width() / 3;
    for (int x = 0; x < size.width(); ++x)
        for (int y = 0; y < size.height(); ++y)
            image.setPixel(x, y, x < w ? qRgb(255, 0, 0) : x < 2 * w ? qRgb(0, 255, 0) : qRgb(0, 0, 255));
    return image;
}

// Mono 16-bit samples of a 440 Hz tone. The start frame carries the phase on from the buffer
// before, so buffers in a row join without a jump.
QByteArray toneBuffer(int frames, int rate, qint64 startFrame)
{
    QByteArray pcm(frames * 2, Qt::Uninitialized);
    auto *s = reinterpret_cast<qint16 *>(pcm.data());
    for (int i = 0; i < frames; ++i)
        s[i] = qint16(8000 * std::sin(2 * M_PI * 440 * double(startFrame + i) / rate));
    return pcm;
}

// Writes `seconds` of frames at 30 a second (and 20 ms sound buffers when asked), waiting while
// a track is not ready so every sample gets in; answers the reason of a failure.
QString writeMovie(const QString &path, const MovieVideoSettings &settings, const QTransform &transform, int frames,
                   const std::function<QImage(int)> &frame, bool withSound)
{
    QString error;
    auto writer = makeMovieWriter(path, &error);
    if (!writer)
        return error;
    // Tracks have to be added before writing starts, as the settings go into the file's
    // description of them.
    if (!writer->addVideoTrack(settings, transform, &error))
        return error;
    if (withSound && !writer->addAudioTrack({44100, 1, 64000}, &error))
        return error;
    if (!writer->startWriting())
        return writer->error();
    // Times are in microseconds. The session starts at 5 s and not at 0, so the writer has to take
    // the sample times relative to it.
    const qint64 start = 5000000;
    writer->startSessionAtSourceTime(start);
    qint64 soundFrames = 0;
    for (int i = 0; i < frames; ++i) {
        if (!testsupport::waitUntil([&] { return writer->isReadyForMoreMediaData(CaptureMediaType::Video); }, 60000))
            return QStringLiteral("video never ready");
        // Multiplying before dividing keeps rounding from adding up: frame 1 is at 33333, frame 2
        // at 66666 and frame 30 at exactly 1000000 after the start.
        if (!writer->appendSampleBuffer(makeVideoSampleBuffer(frame(i), start + qint64(i) * 1000000 / 30)))
            return writer->error();
        // The sound of this frame's 1/30 s.
        const qint64 until = qint64(i + 1) * 44100 / 30;
        // Sound is kept level with the picture, in buffers of 882 frames (20 ms). Frame 0 needs
        // 1470, so two buffers go in and reach 1764; frame 1 needs 2940 and two more reach 3528;
        // frame 2 needs 4410 and one is enough. The sound is thus ahead by less than one buffer.
        while (withSound && soundFrames < until) {
            const int n = 882;
            if (!testsupport::waitUntil([&] { return writer->isReadyForMoreMediaData(CaptureMediaType::Audio); }, 60000))
                return QStringLiteral("sound never ready");
            writer->appendSampleBuffer(makeAudioSampleBuffer(toneBuffer(n, 44100, soundFrames), {44100, 1},
                                                             start + soundFrames * 1000000 / 44100));
            soundFrames += n;
        }
    }
    // Set on the writer's own thread.
    std::atomic<bool> done{false};
    writer->finishWriting([&done] { done = true; });
    if (!testsupport::waitUntil([&] { return done.load(); }, 60000))
        return QStringLiteral("never finished");
    // The callback brings no result, so the status has to tell a completed file from a failed one.
    if (writer->status() != MovieWriter::Status::Completed)
        return writer->error();
    // Catches frames that were accepted but did not reach the file.
    if (writer->videoFramesWritten() != frames)
        return QStringLiteral("%1 of %2 frames written").arg(writer->videoFramesWritten()).arg(frames);
    return QString();
}

// Settings shared by the tests. A side of 0 is a placeholder for callers that set width and height
// themselves.
MovieVideoSettings squareSettings(int side, qint64 bitRate)
{
    MovieVideoSettings s;
    s.width = s.height = side;
    s.averageBitRate = bitRate;
    // writeMovie feeds 30 frames a second, so this figure differs from the real rate; the lengths
    // and bit rates checked below follow the sample times.
    s.expectedSourceFrameRate = 15;
    s.maxKeyFrameInterval = 30;
    return s;
}
} // namespace

TEST(MovieWriter, WritesConstrainedBaselineH264WithAacAtTheSettings)
{
    const QString path = testsupport::testHome() + QStringLiteral("/noise.mp4");
    const qint64 bitRate = 1500000;
    // The source is 640 x 480 and the track 320 x 320, so each picture is also scaled on its way
    // in. 90 frames make three seconds.
    ASSERT_EQ(writeMovie(path, squareSettings(320, bitRate), QTransform(), 90,
                         [](int i) { return noiseFrame({640, 480}, quint32(i)); }, true),
              QString());
    MovieProbe probe;
    ASSERT_TRUE(probeMovie(path, &probe));
    EXPECT_EQ(probe.videoCodec, QStringLiteral("h264"));
    EXPECT_EQ(probe.profile, FF_PROFILE_H264_CONSTRAINED_BASELINE);
    EXPECT_EQ(probe.size, QSize(320, 320));
    EXPECT_EQ(probe.videoPackets, 90);
    // A key frame every 30 frames, and only there.
    EXPECT_EQ(probe.keyFrames, (QList<int>{0, 30, 60}));
    // Three seconds of noise use the bit rate asked for, within a fifth.
    const double rate = probe.videoBytes * 8.0 / probe.videoSeconds;
    EXPECT_NEAR(probe.videoSeconds, 3.0, 0.05);
    // The bounds are 1.2 and 1.8 million bits a second, or 450000 to 675000 bytes over three
    // seconds.
    EXPECT_GT(rate, bitRate * 0.8);
    EXPECT_LT(rate, bitRate * 1.2);
    EXPECT_EQ(probe.audioCodec, QStringLiteral("aac"));
    EXPECT_EQ(probe.audioRate, 44100);
    EXPECT_GT(probe.audioPacketBytes, 0);
}

TEST(MovieWriter, StoresTheTrackTransformAsTheTrackMatrix)
{
    struct Case {
        const char *name;
        QTransform transform;
        QList<int> matrix; // a, b, u, c, d, v, tx, ty, w as the file holds them
    };
    // The scale and turn entries are fixed-point numbers with 16 fraction bits, so 1.0 is 65536.
    // The last entry has 30 fraction bits, which is why it is 1 << 30 in each case.
    const int one = 1 << 16;
    // The first four numbers of a QTransform land in entries 0, 1, 3 and 4. The quarter turn (0,
    // 1, -1, 0) therefore reads 0, one, 0, -one, 0, with no shift in tx and ty.
    const Case cases[] = {
        {"identity", QTransform(), {one, 0, 0, 0, one, 0, 0, 0, 1 << 30}},
        {"quarter turn", QTransform(0, 1, -1, 0, 0, 0), {0, one, 0, -one, 0, 0, 0, 0, 1 << 30}},
        {"half turn", QTransform(-1, 0, 0, -1, 0, 0), {-one, 0, 0, 0, -one, 0, 0, 0, 1 << 30}},
        {"mirrored quarter turn", QTransform(0, -1, -1, 0, 0, 0), {0, -one, 0, -one, 0, 0, 0, 0, 1 << 30}},
        {"mirror", QTransform(-1, 0, 0, 1, 0, 0), {-one, 0, 0, 0, one, 0, 0, 0, 1 << 30}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = testsupport::testHome() + QStringLiteral("/%1.mp4").arg(QString::fromLatin1(c.name).replace(' ', '-'));
        ASSERT_EQ(writeMovie(path, squareSettings(64, 200000), c.transform, 3,
                             [](int) { return thirdsFrame({96, 64}); }, false),
                  QString());
        MovieProbe probe;
        ASSERT_TRUE(probeMovie(path, &probe));
        // A file without a turn may be reported with no matrix at all or with the identity; both
        // mean the same.
        if (c.transform.isIdentity()) {
            EXPECT_TRUE(probe.matrix.isEmpty() || probe.matrix == c.matrix);
        }
        else {
            EXPECT_EQ(probe.matrix, c.matrix);
        }
        // Reads the file a second time through the platform's own function, which has to turn the
        // fixed-point entries back into the very transform that was given.
        const MovieTrackInfo info = movieTrackInfo(path);
        ASSERT_TRUE(info.valid);
        EXPECT_EQ(info.preferredTransform, c.transform);
        EXPECT_EQ(info.naturalSize, QSize(64, 64));
        EXPECT_EQ(info.videoFrameCount, 3);
        EXPECT_FALSE(info.hasAudio);
    }
}

TEST(MovieWriter, AspectFillScalesThenCutsTheMiddleAndResizeStretches)
{
    struct Case {
        MovieVideoSettings::ScalingMode mode;
        QColor left, middle, right;
    };
    // Aspect fill needs a scale of 1 to cover the height of 96, so it keeps columns 96 to 191, all
    // green. Resize squeezes the width by three, which leaves each colour 32 columns.
    for (const Case &c : {Case{MovieVideoSettings::ScalingMode::AspectFill, Qt::green, Qt::green, Qt::green},
                          Case{MovieVideoSettings::ScalingMode::Resize, Qt::red, Qt::green, Qt::blue}}) {
        SCOPED_TRACE(int(c.mode));
        const QString path = testsupport::testHome() + QStringLiteral("/thirds-%1.mp4").arg(int(c.mode));
        MovieVideoSettings settings = squareSettings(96, 400000);
        settings.scalingMode = c.mode;
        // 288 x 96: the square in the middle is the green third exactly.
        ASSERT_EQ(writeMovie(path, settings, QTransform(), 2, [](int) { return thirdsFrame({288, 96}); }, false), QString());
        const QImage frame = videoFrameAtTime(path, 0, false);
        ASSERT_EQ(frame.size(), QSize(96, 96));
        // The columns 8, 48 and 88 lie well inside the three stripes, away from borders that
        // scaling and encoding blur.
        for (auto [x, expected] : {std::pair{8, c.left}, std::pair{48, c.middle}, std::pair{88, c.right}}) {
            const QColor got = frame.pixelColor(x, 48);
            // Lossy encoding and the conversion to and from video colours shift the values, hence
            // the wide margin; the three colours are still far apart.
            EXPECT_NEAR(got.red(), expected.red(), 40) << x;
            EXPECT_NEAR(got.green(), expected.green(), 40) << x;
            EXPECT_NEAR(got.blue(), expected.blue(), 40) << x;
        }
    }
}

TEST(MovieWriter, RefusesAnExistingFileBadSettingsAndCancelsWithoutAFile)
{
    const QString existing = testsupport::testHome() + QStringLiteral("/there.mp4");
    {
        // The block closes the file, so the four bytes are on disk before the writer looks at the
        // path.
        QFile file(existing);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("keep");
    }
    QString error;
    EXPECT_EQ(makeMovieWriter(existing, &error), nullptr);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(QFileInfo(existing).size(), 4); // never overwritten

    const QString path = testsupport::testHome() + QStringLiteral("/cancelled.mp4");
    auto writer = makeMovieWriter(path);
    ASSERT_NE(writer, nullptr);
    // One side is odd, one zero and one negative. The -2 is even, so a check for even numbers
    // alone would let it through.
    for (const auto &[w, h] : {std::pair{63, 64}, std::pair{0, 64}, std::pair{64, -2}}) {
        MovieVideoSettings bad = squareSettings(64, 100000);
        bad.width = w;
        bad.height = h;
        EXPECT_FALSE(writer->canApplyVideoSettings(bad)) << w << "x" << h;
        EXPECT_FALSE(writer->addVideoTrack(bad, {}, &error));
    }
    MovieVideoSettings main = squareSettings(64, 100000);
    // The writer turns down the Main profile, although the export with a preset further down
    // produces it.
    main.profileLevel = QStringLiteral("H264_Main_AutoLevel");
    EXPECT_FALSE(writer->canApplyVideoSettings(main));
    // 44000 stands in for the 44100 that writeMovie uses with the same other values, so the rate
    // is what gets refused.
    EXPECT_FALSE(writer->canApplyAudioSettings({44000, 1, 64000}));
    // The refusals above must leave the writer usable: a good track can still be added.
    ASSERT_TRUE(writer->addVideoTrack(squareSettings(64, 100000), {}, &error));
    EXPECT_FALSE(writer->addVideoTrack(squareSettings(64, 100000), {}, &error)); // one video track
    ASSERT_TRUE(writer->startWriting());
    // The file exists as soon as writing starts, so the check after cancelling shows a real
    // removal.
    EXPECT_TRUE(QFileInfo::exists(path));
    writer->cancelWriting();
    EXPECT_EQ(writer->status(), MovieWriter::Status::Cancelled);
    EXPECT_FALSE(QFileInfo::exists(path));
    // A cancelled writer takes no more samples.
    EXPECT_FALSE(writer->appendSampleBuffer(makeVideoSampleBuffer(thirdsFrame({64, 64}), 0)));
}

TEST(MovieWriter, ExportCopiesTheStreamsWithTheIndexFirst)
{
    const QString path = testsupport::testHome() + QStringLiteral("/recorded.mp4");
    const QTransform quarter(0, 1, -1, 0, 0, 0);
    // 45 frames pass the key frame interval of 30, so there is a second key frame to compare, and
    // the quarter turn gives the probe a matrix that is not empty.
    ASSERT_EQ(writeMovie(path, squareSettings(128, 600000), quarter, 45, [](int i) { return noiseFrame({128, 128}, quint32(i)); },
                         true),
              QString());
    const QString exported = testsupport::testHome() + QStringLiteral("/exported.mp4");
    QString error;
    ASSERT_TRUE(exportMovieForNetwork(path, exported, &error)) << error.toStdString();
    MovieProbe before, after;
    ASSERT_TRUE(probeMovie(path, &before));
    ASSERT_TRUE(probeMovie(exported, &after));
    // Copied, not encoded again: the same packets, key frames and matrix.
    EXPECT_EQ(after.videoPackets, before.videoPackets);
    // A second encoding would hardly give the same number of bytes, so equal sums speak for copied
    // packets.
    EXPECT_EQ(after.videoBytes, before.videoBytes);
    EXPECT_EQ(after.keyFrames, before.keyFrames);
    EXPECT_EQ(after.matrix, before.matrix);
    EXPECT_EQ(after.audioPacketBytes, before.audioPacketBytes);
    EXPECT_EQ(after.profile, FF_PROFILE_H264_CONSTRAINED_BASELINE);
    // The index ("moov") comes before the media data ("mdat") only in the copy.
    auto boxOrder = [](const QString &file) {
        QFile f(file);
        f.open(QIODevice::ReadOnly);
        const QByteArray bytes = f.readAll();
        // Compares where each name first occurs in the raw bytes of the file.
        return bytes.indexOf("moov") < bytes.indexOf("mdat");
    };
    // The index lists the samples and is complete only after the last one, so the writer puts it
    // at the end; the export has to move it.
    EXPECT_FALSE(boxOrder(path));
    EXPECT_TRUE(boxOrder(exported));
    // An existing destination is never overwritten; a missing source leaves nothing.
    EXPECT_FALSE(exportMovieForNetwork(path, exported, &error));
    const QString nowhere = testsupport::testHome() + QStringLiteral("/nowhere.mp4");
    // The source does not exist, so the export has to fail without creating the destination.
    EXPECT_FALSE(exportMovieForNetwork(testsupport::testHome() + QStringLiteral("/missing.mp4"), nowhere, &error));
    EXPECT_FALSE(QFileInfo::exists(nowhere));
}

TEST(MovieWriter, ExportWithAPresetEncodesAgainIntoItsBoxKeepingTurnSoundAndLength)
{
    const QString home = testsupport::testHome();
    const QTransform quarter(0, 1, -1, 0, 0, 0);
    MovieVideoSettings wide = squareSettings(0, 2000000);
    wide.width = 1280;
    wide.height = 720;
    const QString source = home + QStringLiteral("/wide.mp4");
    ASSERT_EQ(writeMovie(source, wide, quarter, 20, [](int) { return thirdsFrame({1280, 720}); }, true), QString());
    const QString exported = home + QStringLiteral("/wide-960x540.mp4");
    QString error;
    ASSERT_TRUE(exportMovieWithPreset(source, exported, QStringLiteral("960x540"), true, {}, &error)) << error.toStdString();
    MovieProbe before, after;
    ASSERT_TRUE(probeMovie(source, &before));
    ASSERT_TRUE(probeMovie(exported, &after));
    // 1280 x 720 scaled by 0.75 fills the box in both directions.
    EXPECT_EQ(after.size, QSize(960, 540));
    EXPECT_EQ(after.videoCodec, QStringLiteral("h264"));
    // The writer makes Constrained Baseline, so Main shows that the video was encoded again.
    EXPECT_EQ(after.profile, FF_PROFILE_H264_MAIN);
    // Encoding again must neither drop nor repeat a frame.
    EXPECT_EQ(after.videoPackets, before.videoPackets);
    EXPECT_NEAR(after.videoSeconds, before.videoSeconds, 0.05);
    EXPECT_EQ(after.matrix, before.matrix); // still turned a quarter when shown
    EXPECT_EQ(after.audioCodec, QStringLiteral("aac"));
    EXPECT_EQ(after.audioRate, 44100);
    EXPECT_GT(after.audioPacketBytes, 0);
    // The picture is the source's, scaled: red, green and blue thirds, as stored.
    const QImage frame = videoFrameAtTime(exported, 0.2, false, &error);
    ASSERT_FALSE(frame.isNull()) << error.toStdString();
    // Wide although the track is turned a quarter: the picture is asked for as stored, without
    // applying the matrix.
    EXPECT_EQ(frame.size(), QSize(960, 540));
    // 160, 480 and 800 are the middles of three stripes of 320 columns.
    EXPECT_GT(frame.pixelColor(160, 270).red(), 200);
    EXPECT_GT(frame.pixelColor(480, 270).green(), 200);
    EXPECT_GT(frame.pixelColor(800, 270).blue(), 200);
    // Optimised for the network: the index ("moov") before the media data ("mdat").
    QFile file(exported);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_LT(bytes.indexOf("moov"), bytes.indexOf("mdat"));

    // A tall picture fits the box turned; a small one is never enlarged.
    struct Case {
        QSize stored, expected;
    };
    // The tall picture is scaled by 0.75 into a box of 540 x 960. The small one could grow by 2.25
    // to 720 x 540 inside the box, but has to keep its size.
    for (const Case &c : {Case{{720, 1280}, {540, 960}}, Case{{320, 240}, {320, 240}}}) {
        SCOPED_TRACE(c.stored.width());
        MovieVideoSettings settings = squareSettings(0, 800000);
        settings.width = c.stored.width();
        settings.height = c.stored.height();
        const QString from = home + QStringLiteral("/%1.mp4").arg(c.stored.width());
        ASSERT_EQ(writeMovie(from, settings, {}, 5, [&](int) { return thirdsFrame(c.stored); }, false), QString());
        const QString to = home + QStringLiteral("/%1-out.mp4").arg(c.stored.width());
        ASSERT_TRUE(exportMovieWithPreset(from, to, QStringLiteral("960x540"), true, {}, &error)) << error.toStdString();
        MovieProbe probe;
        ASSERT_TRUE(probeMovie(to, &probe));
        EXPECT_EQ(probe.size, c.expected);
        // The source was written without sound, and the export must not add a track for it.
        EXPECT_TRUE(probe.audioCodec.isEmpty());
    }
}

TEST(MovieWriter, AFailedOrCancelledPresetExportSaysWhyAndLeavesNoFile)
{
    const QString home = testsupport::testHome();
    const QString source = home + QStringLiteral("/clip.mp4");
    ASSERT_EQ(writeMovie(source, squareSettings(64, 200000), {}, 30, [](int i) { return noiseFrame({64, 64}, quint32(i)); }, true),
              QString());
    const QString garbage = home + QStringLiteral("/garbage.mp4");
    {
        QFile f(garbage);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // 4096 equal bytes hold no movie structure, so the file exists but cannot be read as one.
        f.write(QByteArray(4096, 'x'));
    }
    const QString taken = home + QStringLiteral("/taken.mp4");
    {
        QFile f(taken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("kept");
    }
    // The flag is true before the export begins, so the cancelled case does not depend on timing.
    const Cancelable cancelled(std::make_shared<std::atomic<bool>>(true));
    struct Case {
        const char *name;
        QString from, to, preset;
        Cancelable cancel;
        QString reason;
    };
    const QString out = home + QStringLiteral("/out.mp4");
    // The last entry is a piece of text that the error has to contain. Each case has one thing
    // wrong, so the message can be tied to it.
    const QList<Case> cases = {
        {"unknown preset", source, out, QStringLiteral("huge"), {}, QStringLiteral("preset")},
        {"no movie", garbage, out, QStringLiteral("960x540"), {}, garbage},
        {"missing source", home + QStringLiteral("/missing.mp4"), out, QStringLiteral("960x540"), {}, QStringLiteral("missing.mp4")},
        {"destination taken", source, taken, QStringLiteral("960x540"), {}, QStringLiteral("already")},
        {"cancelled", source, out, QStringLiteral("960x540"), cancelled, QStringLiteral("cancelled")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        EXPECT_FALSE(exportMovieWithPreset(c.from, c.to, c.preset, true, c.cancel, &error));
        EXPECT_TRUE(error.contains(c.reason)) << error.toStdString();
        // Checked after each case, also the one that writes elsewhere: a file left at the shared
        // path would make a later case fail for the wrong reason.
        EXPECT_FALSE(QFileInfo::exists(out));
    }
    QFile kept(taken);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    // The refused export must leave the bytes that were there, not just the file's name.
    EXPECT_EQ(kept.readAll(), QByteArray("kept"));
}
