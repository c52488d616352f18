/*
 * Tests a video play menu, a looping preview view and the streaming of a clip from a test server.
 * The menu tests feed it the page's reports of length, time and play state, touch its buttons and
 * slider, and read back the texts and the delegate's calls. Most preview tests install a fake
 * player before the view is made, then move the manual clock and compare the calls the player
 * received. Size and turn of a recording are read from short movie files written for the purpose.
 * The last tests of the preview and of streaming use the platform's own player and wait in real
 * time.
 */
#include "FakeMediaPlayer.h"
#include "QStringPrinter.h"
#include "TestSupport.h"
#include "TestVideo.h"

#include "KVVideoPlayMenuView.h"
#include "QNVideoPreviewView.h"

#include <platform/Application.h>
#include <platform/MovieWriter.h>
#include <platform/ui/Animation.h>

#include <QDir>

#include <gtest/gtest.h>

#include <atomic>

using testsupport::FakeMediaPlayer;
using testsupport::ManualClock;

namespace {

// Keeps what the menu reported, in order.
struct RecordingMenuDelegate : KVVideoPlayMenuViewDelegate {
    // Each call becomes a short text: a bool shows as 1 or 0 and seconds as a plain number, such
    // as "play 1" or "to 20". One list for all of them keeps the order across the different kinds
    // of call.
    QStringList calls;
    void playMenuDidClickPlayBtn(bool playing) override { calls << QStringLiteral("play %1").arg(playing); }
    void playMenuSliderValueDidBegin() override { calls << QStringLiteral("begin"); }
    void playMenuDidPlayToTime(double seconds) override { calls << QStringLiteral("to %1").arg(seconds); }
    void playMenuSliderValueDidEnd() override { calls << QStringLiteral("end"); }
    void playMenuDidClickListBtn() override { calls << QStringLiteral("list"); }
    void playMenuDidClickCloseBtn() override { calls << QStringLiteral("close"); }
    void playMenuDidClickMoreBtn() override { calls << QStringLiteral("more"); }
};

// The window owns the menu as its child widget and deletes it, so the raw pointer here needs no
// delete.
struct ShownMenu {
    QWidget window;
    KVVideoPlayMenuView *menu = new KVVideoPlayMenuView(&window);
    RecordingMenuDelegate delegate;
    ShownMenu()
    {
        window.resize(375, 200);
        menu->setFrame(QRectF(0, 96, 375, KVVideoPlayMenuView::kHeight));
        menu->setDelegate(&delegate);
        window.show();
        // Frames are worked out during layout, so it is forced here before a test asks for a
        // button's frame or the slider's track.
        menu->layoutIfNeeded();
    }
    // Members die in reverse order, the delegate first and the window with the menu last. Clearing
    // the pointer here keeps the menu from holding a dead delegate in between.
    ~ShownMenu() { menu->setDelegate(nullptr); }
    platform::Slider *slider() const { return menu->slider()->slider(); }
    // A point on the slider's track at a fraction of its width, in the slider's coordinates.
    QPointF onTrack(double fraction) const
    {
        // The fraction is taken along the track as drawn and not along the whole widget, so 0.5 is
        // the middle of what the finger would aim at.
        const QRectF track = slider()->drawnTrackRect();
        return QPointF(track.left() + track.width() * fraction, slider()->height() / 2);
    }
};

} // namespace

// 3725 seconds are 1 hour, 2 minutes and 5 seconds, shown as "02:05". Parts of a second are cut
// off and not rounded, so 59.9 stays "00:59".
TEST(VideoPlayMenu, TimeTextsDropTheHour)
{
    const struct {
        double seconds;
        const char *text;
    } cases[] = {{0, "00:00"}, {59.9, "00:59"}, {60, "01:00"}, {3599, "59:59"}, {3725, "02:05"}};
    for (const auto &c : cases) {
        EXPECT_EQ(KVVideoPlayMenuView::timeFormatted(qint32(c.seconds)), QString::fromLatin1(c.text)) << c.seconds;
    }
    // The page's reports truncate the same way.
    ShownMenu shown;
    // These two go in as doubles through the menu itself, so here the cutting off is done by the
    // menu and not by the cast in the test.
    shown.menu->videoReadyPlayWithTotalTime(3725.8);
    EXPECT_EQ(shown.menu->totalTimeLabel()->text(), QStringLiteral("02:05"));
    shown.menu->videoDidUpldateCurrentTime(59.9);
    EXPECT_EQ(shown.menu->currentTimeLabel()->text(), QStringLiteral("00:59"));
}

TEST(VideoPlayMenu, StatesFollowThePagesReportsAndTheSliderOnlyMovesOnceTheLengthIsKnown)
{
    ManualClock clock;
    ShownMenu shown;
    KVVideoPlayMenuView *menu = shown.menu;
    // As made: pause look, both texts at zero, the slider takes touches.
    EXPECT_EQ(menu->playImageName(), QStringLiteral("icon_asset_browser_menu_pause"));
    EXPECT_EQ(menu->currentTimeLabel()->text(), QStringLiteral("00:00"));
    EXPECT_TRUE(shown.slider()->isUserInteractionEnabled());

    // A time before the length: the slider stays at 0, the text moves.
    menu->videoDidUpldateCurrentTime(12.3);
    // Without a length there is no fraction to compute, so only the text can follow the time.
    EXPECT_EQ(menu->slider()->value(), 0.0);
    EXPECT_EQ(menu->currentTimeLabel()->text(), QStringLiteral("00:12"));

    // Preparing a new video puts the menu back to its start: the 12 seconds shown before are gone
    // and the slider takes no touches until the length arrives.
    menu->videoPreparing();
    EXPECT_FALSE(shown.slider()->isUserInteractionEnabled());
    EXPECT_EQ(menu->currentTimeLabel()->text(), QStringLiteral("00:00"));
    EXPECT_EQ(menu->totalTimeLabel()->text(), QStringLiteral("00:00"));
    EXPECT_FALSE(menu->isPlayStatus());

    menu->videoReadyPlayWithTotalTime(40);
    EXPECT_TRUE(shown.slider()->isUserInteractionEnabled());
    EXPECT_TRUE(menu->isPlayStatus());
    // The picture's name follows the state: the one ending in play is shown while the video plays,
    // the one ending in pause while it stands still.
    EXPECT_EQ(menu->playImageName(), QStringLiteral("icon_asset_browser_menu_play"));
    EXPECT_EQ(menu->totalTimeLabel()->text(), QStringLiteral("00:40"));
    menu->videoDidUpldateCurrentTime(10);
    // 10 of 40 seconds is 0.25. The menu's value is right at once, and the platform slider beneath
    // is read after a second on the clock.
    EXPECT_DOUBLE_EQ(menu->slider()->value(), 0.25);
    clock.advance(1);
    EXPECT_NEAR(shown.slider()->value(), 0.25, 1e-6);
    // Back to 0 is a jump, at once.
    menu->videoDidUpldateCurrentTime(0);
    EXPECT_EQ(shown.slider()->value(), 0.0);

    // A change of play state reported by the page swaps the picture without any tap.
    menu->videoStatusChanged(false);
    EXPECT_EQ(menu->playImageName(), QStringLiteral("icon_asset_browser_menu_pause"));
    menu->videoStatusChanged(true);
    EXPECT_EQ(menu->playImageName(), QStringLiteral("icon_asset_browser_menu_play"));
}

TEST(VideoPlayMenu, ButtonsFlipAtOnceAndReportToTheDelegate)
{
    ShownMenu shown;
    KVVideoPlayMenuView *menu = shown.menu;
    // No player behind it: the play button still flips and tells.
    testsupport::tap(menu->playBtn());
    EXPECT_EQ(menu->playImageName(), QStringLiteral("icon_asset_browser_menu_play"));
    testsupport::tap(menu->playBtn());
    EXPECT_EQ(menu->playImageName(), QStringLiteral("icon_asset_browser_menu_pause"));
    testsupport::tap(menu->closeBtn());
    testsupport::tap(menu->moreBtn());
    EXPECT_EQ(shown.delegate.calls,
              (QStringList{QStringLiteral("play 1"), QStringLiteral("play 0"), QStringLiteral("close"), QStringLiteral("more")}));
    // The buttons sit where the page expects them: play above close at the left, more at the right.
    EXPECT_EQ(menu->playBtn()->frame(), QRectF(10, 0, 50, 50));
    EXPECT_EQ(menu->closeBtn()->frame(), QRectF(10, 54, 50, 50));
    // With a 375 wide menu the button starts at 315 and ends at 365, which is the same 10 point
    // margin the left buttons have.
    EXPECT_EQ(menu->moreBtn()->frame(), QRectF(375 - 60, 54, 50, 50));
    EXPECT_GT(menu->slider()->frame().width(), 100);
    // Without a delegate nothing is reported, and nothing breaks.
    menu->setDelegate(nullptr);
    testsupport::tap(menu->closeBtn());
    // The count still stands at the four calls made before the delegate was taken away.
    EXPECT_EQ(shown.delegate.calls.size(), 4);
}

TEST(VideoPlayMenu, SliderDragsReportSecondsAndOnlyALiftInsideEndsThem)
{
    ManualClock clock;
    ShownMenu shown;
    // The length has to be set first, since the slider's positions are turned into seconds with
    // it.
    shown.menu->videoReadyPlayWithTotalTime(40);
    auto *slider = shown.slider();
    // The drag starts on the thumb as drawn, because a touch elsewhere might not take hold of it.
    const QPointF thumb = slider->drawnThumbRect().center();
    testsupport::drag(slider, thumb, shown.onTrack(0.5), 4, &clock);
    ASSERT_GE(shown.delegate.calls.size(), 3);
    EXPECT_EQ(shown.delegate.calls.first(), QStringLiteral("begin"));
    EXPECT_EQ(shown.delegate.calls.last(), QStringLiteral("end"));
    // The last value reported is half of 40 seconds.
    const QString lastValue = shown.delegate.calls[shown.delegate.calls.size() - 2];
    ASSERT_TRUE(lastValue.startsWith(QStringLiteral("to ")));
    // mid(3) cuts off "to " and leaves the number. Half the track is 0.5 * 40 = 20 seconds, give
    // or take one for the thumb's size and whole pixels.
    EXPECT_NEAR(lastValue.mid(3).toDouble(), 20.0, 1.0);

    // A finger lifted outside the slider reports the start and the values, no end.
    shown.delegate.calls.clear();
    testsupport::press(slider, slider->drawnThumbRect().center());
    testsupport::moveTouch(slider, shown.onTrack(0.8));
    // The finger leaves 80 points below the slider and is lifted there, so the release counts as
    // outside.
    testsupport::moveTouch(slider, QPointF(slider->width() / 2, slider->height() + 80));
    testsupport::release(slider, QPointF(slider->width() / 2, slider->height() + 80));
    ASSERT_FALSE(shown.delegate.calls.isEmpty());
    EXPECT_EQ(shown.delegate.calls.first(), QStringLiteral("begin"));
    EXPECT_FALSE(shown.delegate.calls.contains(QStringLiteral("end")));

    // Before the length is known every value means 0 seconds.
    shown.delegate.calls.clear();
    shown.menu->videoPreparing();
    // Preparing has just switched the slider off, so it is switched on by hand; otherwise the drag
    // would report nothing and the loop below would have no value to check.
    shown.menu->slider()->setSliderEnabel(true);
    testsupport::drag(slider, slider->drawnThumbRect().center(), shown.onTrack(0.9), 4, &clock);
    for (const QString &call : shown.delegate.calls)
        if (call.startsWith(QStringLiteral("to "))) {
            EXPECT_EQ(call, QStringLiteral("to 0"));
        }
}

namespace {

// The fakes are installed before the view is made, because the view gets its player while it is
// being built. The order of these members is therefore what makes the cast in player() valid.
struct PreviewViewWithFake {
    FakeMediaPlayer::Install fakes;
    QNVideoPreviewView view{platform::NotificationCenter::defaultCenter()};
    FakeMediaPlayer *player() const { return static_cast<FakeMediaPlayer *>(view.player()); }
};

} // namespace

TEST(VideoPreviewView, LoopsWithoutEndAndANewFileTakesTheLoopOver)
{
    ManualClock clock;
    PreviewViewWithFake f;
    ASSERT_TRUE(f.player());
    f.view.setVideoURL(QUrl::fromLocalFile(QStringLiteral("/videos/one.mp4")));
    // The fake loads nothing by itself: the test says when loading is done and how long the video
    // is.
    f.player()->finishLoading(2.0);
    f.view.startPlay();
    testsupport::drainEvents();
    // The calls made by starting are dropped, so that the list compared below holds just what
    // reaching the end caused.
    f.player()->clearCalls();
    clock.advance(2.0);
    testsupport::drainEvents();
    // At the end: back to the start and on.
    EXPECT_EQ(f.player()->calls(), (QStringList{QStringLiteral("seek 0"), QStringLiteral("play")}));
    testsupport::drainEvents();
    clock.advance(0.5);
    EXPECT_NEAR(f.player()->currentTime(), 0.5, 1e-6);

    // A new file while one plays: its end loops as well, once.
    f.view.setVideoURL(QUrl::fromLocalFile(QStringLiteral("/videos/two.mp4")));
    f.player()->finishLoading(1.0);
    testsupport::drainEvents();
    f.player()->clearCalls();
    // The second file lasts 1 second, so this lands on its end and not on that of the first.
    clock.advance(1.0);
    testsupport::drainEvents();
    EXPECT_EQ(f.player()->calls(), (QStringList{QStringLiteral("seek 0"), QStringLiteral("play")}));
}

TEST(VideoPreviewView, PausesInTheBackgroundAndGoesOnFromTheSamePlaceOnlyIfItWasPlaying)
{
    ManualClock clock;
    // The app is made active first, so that resigning below is a real change of state whatever ran
    // before this test.
    platform::Application::shared().becomeActive();
    PreviewViewWithFake f;
    f.view.setVideoURL(QUrl::fromLocalFile(QStringLiteral("/videos/one.mp4")));
    f.player()->finishLoading(10.0);
    f.view.startPlay();
    testsupport::drainEvents();
    clock.advance(3.0);
    platform::Application::shared().resignActive();
    EXPECT_EQ(f.player()->rate(), 0.0);
    // Five seconds pass while the player is stopped. The return seeks to 3 and not to 8, so the
    // time away doesn't count.
    clock.advance(5.0);
    f.player()->clearCalls();
    platform::Application::shared().becomeActive();
    testsupport::drainEvents();
    EXPECT_EQ(f.player()->calls(), (QStringList{QStringLiteral("seek 3"), QStringLiteral("play")}));
    EXPECT_EQ(f.player()->rate(), 1.0);

    // Paused by its owner: the app's return leaves it paused.
    f.view.stopPlay();
    testsupport::drainEvents();
    platform::Application::shared().resignActive();
    f.player()->clearCalls();
    platform::Application::shared().becomeActive();
    testsupport::drainEvents();
    EXPECT_TRUE(f.player()->calls().isEmpty());
    EXPECT_EQ(f.player()->rate(), 0.0);
}

// A quarter turn, mirrored or not, swaps width and height, so 1920 x 1080 is shown as 1080 x 1920.
// Half turns and mirrorings alone keep the size, and the result never comes out negative though
// the matrix has negative entries.
TEST(VideoPreviewView, ShownSizeSwapsExactlyForQuarterTurns)
{
    const QSizeF natural(1920, 1080);
    const struct {
        const char *name;
        QTransform transform;
        QSizeF shown;
    } cases[] = {
        {"upright", QTransform(), natural},
        {"half turn", QTransform().rotate(180), natural},
        {"quarter clockwise", QTransform().rotate(90), QSizeF(1080, 1920)},
        {"quarter anticlockwise", QTransform().rotate(270), QSizeF(1080, 1920)},
        {"mirrored quarter", QTransform().scale(-1, 1).rotate(90), QSizeF(1080, 1920)},
        {"mirrored landscape", QTransform().scale(-1, 1), natural},
        {"mirrored upside down", QTransform().scale(1, -1), natural},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(QNVideoPreviewView::shownSizeOfTrack(natural, c.transform), c.shown) << c.name;
    }
}

// The layer's width is the view's width rounded up to a multiple of 16 and its height follows the
// picture's shape, rounded down to one. It is centred vertically: (667 - 672) / 2 = -2.5 and (667
// - 208) / 2 = 229.5.
TEST(VideoPreviewView, TheLayerFillsTheWidthInSixteensAndIsCentredByTheRecordingsTurn)
{
    // Recorded clips as the camera writes them: stored landscape, turned as the phone was held.
    const QSize stored(320, 180);
    const struct {
        double rotation;
        bool upsideDown;
        QSizeF resolution;
        QRect layer; // in a 375 x 667 view
    } cases[] = {
        // 375 rounds up to 384; 384 x 320 / 180 = 682.7, down to 672.
        {90, false, QSizeF(180, 320), QRect(0, -2, 384, 672)},
        // Turned -90 degrees: the layer's right edge meets the view's.
        {270, true, QSizeF(180, 320), QRect(375 - 384, -2, 384, 672)},
        // 384 x 180 / 320 = 216 = 13.5 x 16, down to 208.
        {0, false, QSizeF(320, 180), QRect(0, 229, 384, 208)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rotation);
        // The rotation is part of the file name, so each row reads its own recording.
        const QString path = QDir(testsupport::testHome()).filePath(QStringLiteral("rec%1.mp4").arg(c.rotation));
        QString error;
        ASSERT_TRUE(testsupport::writeTestVideo(path, stored, 3, 10, c.rotation,
                                                [&](int i) { return testsupport::testVideoFrame(stored, i); }, &error))
            << error.toStdString();
        // The player is a fake that is never told of a finished load, so the resolution and the
        // turn checked below come from the movie file itself.
        FakeMediaPlayer::Install fakes;
        QNVideoPreviewView view(platform::NotificationCenter::defaultCenter());
        view.resize(375, 667);
        view.setVideoURL(QUrl::fromLocalFile(path));
        // The layer is placed during layout, which needs both the view's size and the file's
        // resolution, so it comes after both are set.
        view.layoutIfNeeded();
        EXPECT_EQ(view.currentAssetResolution(), c.resolution);
        EXPECT_EQ(view.isUpsideDown(), c.upsideDown);
        const QRect layer = view.playerLayer()->geometry();
        EXPECT_EQ(layer.size(), c.layer.size());
        EXPECT_EQ(layer.x(), c.layer.x());
        // The exact middle falls on half a pixel, so either neighbouring row is accepted.
        EXPECT_NEAR(layer.y(), c.layer.y(), 1);
        EXPECT_TRUE(view.clipsToBounds());
        EXPECT_EQ(view.playerLayer()->videoGravity(), platform::MediaPlayerView::VideoGravity::ResizeAspectFill);
    }
}

// The four first numbers of each matrix decide the case. Zeros on the diagonal mean a quarter turn
// and swap 64 x 48 to 48 x 64. Upside down is true for -1 and 1 off the diagonal, but not for -1
// and -1, which is a mirrored turn.
TEST(VideoPreviewView, TheTurnOfARecordingIsReadFromItsStoredMatrixMirroredOrNot)
{
    // The matrices the camera writes, as the movie stores them: the front camera's are mirrored.
    const QSize stored(64, 48);
    const struct {
        const char *name;
        QTransform matrix;
        bool upsideDown;
        QSizeF resolution;
    } cases[] = {
        {"mirrored quarter", QTransform(0, 1, 1, 0, 0, 0), false, QSizeF(48, 64)},
        {"mirrored quarter the other way", QTransform(0, -1, -1, 0, 0, 0), false, QSizeF(48, 64)},
        {"turned -90 degrees", QTransform(0, -1, 1, 0, 0, 0), true, QSizeF(48, 64)},
        {"mirrored landscape", QTransform(-1, 0, 0, 1, 0, 0), false, QSizeF(64, 48)},
        {"mirrored upside down", QTransform(1, 0, 0, -1, 0, 0), false, QSizeF(64, 48)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The row's name becomes the file name with its spaces turned into hyphens, for example
        // "mirrored-quarter.mp4".
        const QString path =
            QDir(testsupport::testHome()).filePath(QString::fromLatin1(c.name).replace(' ', '-') + QStringLiteral(".mp4"));
        QString error;
        auto writer = platform::makeMovieWriter(path, &error);
        ASSERT_TRUE(writer) << error.toStdString();
        platform::MovieVideoSettings settings;
        settings.width = stored.width();
        settings.height = stored.height();
        settings.averageBitRate = 200000;
        // The matrix goes in with the track, before writing starts, and is the part of the file
        // this test is about. The frames themselves are stored unturned.
        ASSERT_TRUE(writer->addVideoTrack(settings, c.matrix, &error)) << error.toStdString();
        ASSERT_TRUE(writer->startWriting()) << writer->error().toStdString();
        writer->startSessionAtSourceTime(0);
        for (int i = 0; i < 2; ++i) {
            // The writer may still be busy with the frame before, so each frame waits until it can
            // take more. Two frames are enough to make a movie that can be read back.
            ASSERT_TRUE(testsupport::waitUntil(
                [&] { return writer->isReadyForMoreMediaData(platform::CaptureMediaType::Video); }));
            ASSERT_TRUE(writer->appendSampleBuffer(
                platform::makeVideoSampleBuffer(testsupport::testVideoFrame(stored, i), i * 100000)));
        }
        std::atomic<bool> finished{false}; // set on the writer's own thread
        writer->finishWriting([&finished] { finished = true; });
        // The status is read only after the callback has run. The wait also keeps the local flag
        // alive for as long as the writer's thread may set it.
        ASSERT_TRUE(testsupport::waitUntil([&] { return finished.load(); }, 30000));
        ASSERT_EQ(writer->status(), platform::MovieWriter::Status::Completed) << writer->error().toStdString();

        FakeMediaPlayer::Install fakes;
        QNVideoPreviewView view(platform::NotificationCenter::defaultCenter());
        view.resize(375, 667);
        // As the fake player reports no loading here either, setting the address alone must be
        // enough to fill in the resolution and the turn.
        view.setVideoURL(QUrl::fromLocalFile(path));
        EXPECT_EQ(view.currentAssetResolution(), c.resolution);
        EXPECT_EQ(view.isUpsideDown(), c.upsideDown);
    }
}

// No fake is installed and no manual clock is made, so this runs in real time with long limits on
// the waits. Five frames at ten a second make the half-second clip.
TEST(VideoPreviewView, ARealRecordingLoopsOnTheMachinesPlayer)
{
    const QSize stored(160, 120);
    const QString path = QDir(testsupport::testHome()).filePath(QStringLiteral("loop.mp4"));
    ASSERT_TRUE(testsupport::writeTestVideo(path, stored, 5, 10, 90,
                                            [&](int i) { return testsupport::testVideoFrame(stored, i); }));
    QNVideoPreviewView view(platform::NotificationCenter::defaultCenter());
    view.resize(120, 160);
    view.show();
    ASSERT_TRUE(view.player());
    int ends = 0;
    // The counter listens to the same signal that marks the end of a pass, so reaching 2 proves
    // that the view started the clip again after the first end.
    QObject::connect(view.player(), &platform::MediaPlayer::didPlayToEnd, &view, [&] { ++ends; });
    view.setVideoURL(QUrl::fromLocalFile(path));
    view.startPlay();
    // Twice through the clip of half a second, and playing again after the second end.
    ASSERT_TRUE(testsupport::waitUntil([&] { return ends >= 2; }, 30000));
    // The second end may be counted before the view has restarted the player, so the test waits
    // for the rate and doesn't read it at once.
    ASSERT_TRUE(testsupport::waitUntil([&] { return view.player()->rate() > 0; }));
    // The picture shown upright: taller than wide.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !view.playerLayer()->displayedFrame().isNull(); }));
    EXPECT_EQ(view.playerLayer()->displayedFrame().size(), QSize(120, 160));
    // On screen, upright: the red block of the stored frame's top-left corner turns to the top right.
    const QImage shot = testsupport::screenshot(&view, QStringLiteral("video-preview-playing"));
    const QRect layer = view.playerLayer()->geometry();
    // Video coding shifts colours a little, so the block counts as red within wide limits and not
    // by an exact value.
    auto isBlock = [](const QColor &c) { return c.red() > 180 && c.green() < 50 && c.blue() < 50; };
    // Both samples lie 8 pixels in from the layer's corners. The layer is 128 wide, 120 rounded up
    // to a multiple of 16, so its right edge is cut off by the view; 127 - 8 = 119 is still the
    // last visible column.
    EXPECT_TRUE(isBlock(shot.pixelColor(layer.right() - 8, layer.top() + 8)));
    EXPECT_FALSE(isBlock(shot.pixelColor(layer.left() + 8, layer.bottom() - 8)));
}

#include "TestServer.h"

#include <QFile>

// Uses the platform's player directly, without the preview view, so nothing loops and the end is
// expected exactly once.
TEST(VideoStreaming, AClipFromTheServerPlaysWhileItStreamsAndAnAddressWithNoFileFails)
{
    const QSize stored(160, 120);
    const QString path = QDir(testsupport::testHome()).filePath(QStringLiteral("0123456789abcdef0123456789abcdef.mp4"));
    ASSERT_TRUE(testsupport::writeTestVideo(path, stored, 8, 10, 0,
                                            [&](int i) { return testsupport::testVideoFrame(stored, i); }));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    testsupport::TestServer server;
    // The whole file is handed to the server as bytes, and from then on the player knows it only
    // by its address.
    ASSERT_TRUE(server.server().addServerFile(QStringLiteral("0123456789abcdef0123456789abcdef.mp4"), file.readAll()));
    const QUrl url(server.server().fileUrl(QStringLiteral("0123456789abcdef0123456789abcdef.mp4")));
    ASSERT_EQ(url.scheme(), QStringLiteral("http"));

    auto player = platform::MediaPlayer::make();
    ASSERT_TRUE(player);
    int ends = 0;
    // Connected before play, so that the end of this short clip can't be missed.
    QObject::connect(player.get(), &platform::MediaPlayer::didPlayToEnd, player.get(), [&] { ++ends; });
    player->setSource(url);
    player->play();
    ASSERT_TRUE(testsupport::waitUntil([&] { return ends == 1; }, 30000)) << player->errorString().toStdString();
    EXPECT_EQ(player->itemStatus(), platform::MediaPlayer::ItemStatus::ReadyToPlay);
    // 8 frames at 10 a second last 0.8 s. The tolerance of 0.15 covers a player that counts the
    // last frame differently.
    EXPECT_NEAR(player->duration(), 0.8, 0.15);
    // This clip was written with no rotation, so the frame has the stored size.
    EXPECT_EQ(player->currentFrame().size(), stored);
    EXPECT_FALSE(player->isPlaybackBufferEmpty());

    auto missing = platform::MediaPlayer::make();
    // The name has the same form as the one above but was never added to the server, so the
    // request itself is what fails.
    missing->setSource(QUrl(server.server().fileUrl(QStringLiteral("fedcba9876543210fedcba9876543210.mp4"))));
    missing->play();
    // The failure arrives later than play(), so the status is waited for. The error text is
    // checked afterwards, once the failed state is certain.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return missing->itemStatus() == platform::MediaPlayer::ItemStatus::Failed; }, 30000));
    EXPECT_FALSE(missing->errorString().isEmpty());
}
