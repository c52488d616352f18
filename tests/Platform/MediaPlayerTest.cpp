/*
 * Plays short clips, written by the tests themselves, through the platform's media player and its
 * view. Each frame's hue encodes its index, so a test can tell from a picture which moment is
 * shown. Loading, seeking and reaching the end are reported through the event loop, so the tests
 * attach their spies first, start the action and then wait. The last test swaps in a fake player
 * and a clock moved by hand, which makes the times of its callbacks exact.
 */
#include "QStringPrinter.h"
#include "TestSupport.h"
#include "TestVideo.h"

#include <platform/MediaPlayer.h>
#include <platform/MovieWriter.h>
#include <platform/ui/MediaPlayerView.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace platform;
using testsupport::waitUntil;

namespace {

constexpr int kPlayerTestFps = 10;
const QSize kPlayerTestSize(160, 120);

// A clip of `frames` frames at 10 a second; each frame's hue tells its index.
QString writePlayerClip(const QString &name, int frames, double rotation = 0)
{
    const QString path = QDir(testsupport::testHome()).filePath(name);
    QString error;
    // A failed write is recorded but the path is still returned, so the caller goes on and fails
    // again when it loads the clip.
    const bool written = testsupport::writeTestVideo(path, kPlayerTestSize, frames, kPlayerTestFps, rotation,
                                                     [](int i) { return testsupport::testVideoFrame(kPlayerTestSize, i); },
                                                     &error);
    EXPECT_TRUE(written) << error.toStdString();
    return path;
}

// The frame index a picture shows: the hue of its lower-right part (away from the red block),
// matched to the nearest of the clip's hues.
int frameIndexOf(const QImage &frame, int frames)
{
    if (frame.isNull())
        return -1;
    const QColor c = frame.pixelColor(frame.width() * 3 / 4, frame.height() * 3 / 4);
    const int hue = c.hsvHue();
    int best = -1, bestDistance = 1000;
    // The step of 47 has to match the hues the clip was drawn with. Over 20 frames the closest two
    // hues are 15 degrees apart (frame 16 has 32, frame 1 has 47), so a shift of up to 7 degrees
    // from video coding still finds the right frame.
    for (int i = 0; i < frames; ++i) {
        int d = qAbs(hue - (i * 47) % 360);
        // Hue is a circle: 355 against 0 differs by 355 one way but by 5 the other, and the
        // shorter way counts.
        d = qMin(d, 360 - d);
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

// Loads a local file and waits until its status is known. Null comes back only when no player
// could be made; after a failed load the caller still gets the player, with the failure recorded.
std::unique_ptr<MediaPlayer> readyPlayer(const QString &path)
{
    QString error;
    auto player = MediaPlayer::make(&error);
    EXPECT_TRUE(player) << error.toStdString();
    if (!player)
        return nullptr;
    player->setSource(QUrl::fromLocalFile(path));
    // Waits for any status but Unknown, not for ReadyToPlay, so a failed load ends the wait at
    // once and the next line can print its reason.
    EXPECT_TRUE(waitUntil([&] { return player->itemStatus() != MediaPlayer::ItemStatus::Unknown; }, 20000));
    EXPECT_EQ(player->itemStatus(), MediaPlayer::ItemStatus::ReadyToPlay) << player->errorString().toStdString();
    return player;
}

} // namespace

TEST(MediaPlayer, PlaysALocalClipToItsEndWithFramesAndStaysThere)
{
    const QString path = writePlayerClip(QStringLiteral("play.mp4"), 10);
    auto player = readyPlayer(path);
    ASSERT_TRUE(player);
    EXPECT_NEAR(player->duration(), 1.0, 0.15);
    EXPECT_EQ(player->rate(), 0.0);
    EXPECT_EQ(player->timeControlStatus(), MediaPlayer::TimeControlStatus::Paused);

    QSignalSpy ends(player.get(), &MediaPlayer::didPlayToEnd);
    QList<int> shown;
    QObject::connect(player.get(), &MediaPlayer::frameChanged, player.get(),
                     [&] { shown << frameIndexOf(player->currentFrame(), 10); });
    player->play();
    // The rate tells what was asked for and changes within the call; the time control status
    // reaches Playing later, so it is waited for.
    EXPECT_EQ(player->rate(), 1.0);
    ASSERT_TRUE(waitUntil([&] { return player->timeControlStatus() == MediaPlayer::TimeControlStatus::Playing; }, 20000));
    ASSERT_TRUE(waitUntil([&] { return ends.count() == 1; }, 20000));
    // Frames came in order, stored as written, and the last ones were reached.
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_EQ(player->currentFrame().size(), kPlayerTestSize);
    // The last of the 10 frames has index 9; 8 is accepted too, so one frame may be missing at the
    // end.
    EXPECT_GE(shown.last(), 8);
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
    // Nothing happens at the end: paused there.
    EXPECT_EQ(player->rate(), 0.0);
    EXPECT_NEAR(player->currentTime(), player->duration(), 0.15);
    ASSERT_TRUE(waitUntil([&] { return player->timeControlStatus() == MediaPlayer::TimeControlStatus::Paused; }));

    // A caller that loops goes back to the start and plays again: the clip plays once more.
    shown.clear();
    bool seeked = false;
    // Play is called without waiting for the seek. The first frame shown afterwards must be 2 or
    // lower, which a picture left over from the end would not be.
    player->seek(0, [&](bool finished) { seeked = finished; });
    player->play();
    ASSERT_TRUE(waitUntil([&] { return ends.count() == 2; }, 20000));
    EXPECT_TRUE(seeked);
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_LE(shown.first(), 2);
    EXPECT_GE(shown.last(), 8);
}

TEST(MediaPlayer, SeeksWithoutToleranceAndALaterSeekCutsAnEarlierShort)
{
    const QString path = writePlayerClip(QStringLiteral("seek.mp4"), 20);
    auto player = readyPlayer(path);
    ASSERT_TRUE(player);
    QList<std::pair<int, bool>> completions;
    player->seek(0.5, [&](bool finished) { completions.append({1, finished}); });
    player->seek(1.45, [&](bool finished) { completions.append({2, finished}); });
    // Nothing is reported within the call.
    EXPECT_TRUE(completions.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return completions.size() == 2; }));
    // The overtaken seek reports first and as unfinished; only the later one reports success.
    EXPECT_EQ(completions[0], std::make_pair(1, false));
    EXPECT_EQ(completions[1], std::make_pair(2, true));
    // The tolerance is below one frame's 0.1 second, so stopping at a neighbouring frame's start,
    // 1.3 or 1.6, would fail.
    EXPECT_NEAR(player->currentTime(), 1.45, 0.06);
    // Played from there, the picture is the frame of that time onwards.
    player->play();
    ASSERT_TRUE(waitUntil([&] { return !player->currentFrame().isNull(); }, 20000));
    // Time 1.45 falls in frame 14; 13 leaves room for one frame of rounding.
    EXPECT_GE(frameIndexOf(player->currentFrame(), 20), 13);
}

TEST(MediaPlayer, ABrokenFileOrAMissingOneFailsWithItsReasonAndDoesNotPlay)
{
    const QString broken = QDir(testsupport::testHome()).filePath(QStringLiteral("broken.mp4"));
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // A file that exists and opens but holds no media: an MP4 type mark followed by filler bytes.
    file.write(QByteArray("ftypisom") + QByteArray(4096, '\x5a'));
    file.close();
    for (const QString &path : {broken, QDir(testsupport::testHome()).filePath(QStringLiteral("absent.mp4"))}) {
        SCOPED_TRACE(path.toStdString());
        auto player = MediaPlayer::make();
        ASSERT_TRUE(player);
        QSignalSpy statuses(player.get(), &MediaPlayer::itemStatusChanged);
        player->setSource(QUrl::fromLocalFile(path));
        // Play is asked for before the load has failed, so the checks below also show that the
        // failure takes the rate back to 0.
        player->play();
        ASSERT_TRUE(waitUntil([&] { return player->itemStatus() == MediaPlayer::ItemStatus::Failed; }, 20000));
        EXPECT_FALSE(player->errorString().isEmpty());
        EXPECT_EQ(player->rate(), 0.0);
        EXPECT_EQ(player->timeControlStatus(), MediaPlayer::TimeControlStatus::Paused);
        // A negative duration stands for one that is not known.
        EXPECT_LT(player->duration(), 0);
        EXPECT_GE(statuses.count(), 1);
    }
}

TEST(MediaPlayer, FramesComeUprightAndTheViewDrawsThemByItsGravityUntilANewItem)
{
    // Stored 160 x 120, shown turned a quarter clockwise: 120 x 160 upright.
    const QString path = writePlayerClip(QStringLiteral("turned.mp4"), 5, 90);
    QString error;
    const MovieTrackInfo track = movieTrackInfo(path, &error);
    ASSERT_TRUE(track.valid) << error.toStdString();
    // The track info keeps the stored size and gives the turn separately as a transform; only the
    // player's frames have it applied.
    EXPECT_EQ(track.naturalSize, kPlayerTestSize);
    EXPECT_EQ(track.preferredTransform, QTransform().rotate(90));
    EXPECT_FALSE(movieTrackInfo(QDir(testsupport::testHome()).filePath(QStringLiteral("none.mp4"))).valid);

    auto player = readyPlayer(path);
    ASSERT_TRUE(player);
    player->play();
    ASSERT_TRUE(waitUntil([&] { return !player->currentFrame().isNull(); }, 20000));
    // The player gives the frames upright, as the track asks.
    EXPECT_EQ(player->currentFrame().size(), QSize(120, 160));
    MediaPlayerView view;
    view.resize(300, 200);
    view.setPlayer(player.get());
    EXPECT_EQ(view.displayedFrame().size(), QSize(120, 160));
    // The expected rectangles for a 120 x 160 frame in a 300 x 200 view. Fitting scales by the
    // smaller of 300/120 = 2.5 and 200/160 = 1.25, giving 150 x 200 with (300 - 150) / 2 = 75 at
    // each side. Filling scales by 2.5, giving 300 x 400 with (200 - 400) / 2 = -100 above. Resize
    // ignores the proportions.
    struct Case {
        MediaPlayerView::VideoGravity gravity;
        QRectF rect;
    } cases[] = {
        {MediaPlayerView::VideoGravity::ResizeAspect, QRectF(75, 0, 150, 200)},
        {MediaPlayerView::VideoGravity::ResizeAspectFill, QRectF(0, -100, 300, 400)},
        {MediaPlayerView::VideoGravity::Resize, QRectF(0, 0, 300, 200)},
    };
    for (const Case &c : cases) {
        view.setVideoGravity(c.gravity);
        EXPECT_EQ(view.videoRect(), c.rect);
    }
    // The stored frame's red block (its top-left corner) is at the top right once turned.
    view.setVideoGravity(MediaPlayerView::VideoGravity::ResizeAspect);
    const QImage drawn = view.grab().toImage();
    // The block is pure red (the first frames' backgrounds are reddish too, not as pure).
    auto isBlock = [](const QColor &c) { return c.red() > 180 && c.green() < 50 && c.blue() < 50; };
    EXPECT_TRUE(isBlock(drawn.pixelColor(75 + 150 - 10, 10)));
    EXPECT_FALSE(isBlock(drawn.pixelColor(75 + 10, 200 - 10)));

    // A new item: status unknown again, no frame, and reported later.
    QSignalSpy items(player.get(), &MediaPlayer::currentItemChanged);
    player->setSource(QUrl());
    // Status and frame are cleared within the call, while the signal waits for the event loop.
    EXPECT_EQ(player->itemStatus(), MediaPlayer::ItemStatus::Unknown);
    EXPECT_TRUE(player->currentFrame().isNull());
    EXPECT_EQ(items.count(), 0);
    ASSERT_TRUE(waitUntil([&] { return items.count() == 1; }));
    EXPECT_TRUE(view.videoRect().isEmpty());
}

TEST(MediaPlayer, MutingIsKeptAndAPlayerGoneLeavesItsViewEmpty)
{
    const QString path = writePlayerClip(QStringLiteral("mute.mp4"), 5);
    auto player = readyPlayer(path);
    ASSERT_TRUE(player);
    EXPECT_FALSE(player->isMuted());
    player->setMuted(true);
    EXPECT_TRUE(player->isMuted());
    player->play();
    ASSERT_TRUE(waitUntil([&] { return !player->currentFrame().isNull(); }, 20000));
    MediaPlayerView view;
    view.resize(160, 120);
    view.setPlayer(player.get());
    EXPECT_FALSE(view.videoRect().isEmpty());
    // The view does not own the player. It has to notice the destruction itself, or it would keep
    // a dangling pointer.
    player.reset();
    EXPECT_EQ(view.player(), nullptr);
    EXPECT_TRUE(view.videoRect().isEmpty());
}

#include "FakeMediaPlayer.h"

TEST(MediaPlayer, PeriodicTimeObserversFollowThePlatformClockUntilRemovedOrThePlayerGoes)
{
    testsupport::ManualClock clock;
    testsupport::FakeMediaPlayer::Install fakes;
    auto made = MediaPlayer::make();
    auto *player = static_cast<testsupport::FakeMediaPlayer *>(made.get());
    // Confirms the unchecked cast above: while the install object lives, make() hands out fakes.
    ASSERT_EQ(player, fakes.last());
    player->setSource(QUrl::fromLocalFile(QStringLiteral("/clips/a.mp4")));
    player->finishLoading(10);
    player->play();
    testsupport::drainEvents();
    ASSERT_EQ(player->timeControlStatus(), MediaPlayer::TimeControlStatus::Playing);
    QList<double> first, second;
    const int a = player->addPeriodicTimeObserver(0.5, [&](double t) { first << t; });
    player->addPeriodicTimeObserver(1.0, [&](double t) { second << t; });
    // One step of a whole second still calls the half-second observer twice, each time with the
    // time that was due and not the time reached.
    clock.advance(1.0);
    EXPECT_EQ(first, (QList<double>{0.5, 1.0}));
    EXPECT_EQ(second, (QList<double>{1.0}));
    player->removeTimeObserver(a);
    clock.advance(1.0);
    EXPECT_EQ(first.size(), 2);
    EXPECT_EQ(second, (QList<double>{1.0, 2.0}));
    made.reset();
    // Two more seconds would have brought calls at 3.0 and 4.0 had the observer outlived its
    // player.
    clock.advance(2.0);
    EXPECT_EQ(second.size(), 2);
}
