/*
 * Drives a video preview page through its real menu, window and application events, while a fake
 * player and a hand-moved clock stand in for media and time. Each test shows the page, tells the
 * fake that loading is done, moves the clock or sends an event, then compares what the menu
 * displays and which calls the player recorded. Queued work runs only when events are drained, so
 * a check usually follows a drain. The recorded call list is cumulative, so tests clear it just
 * before the step they want to examine.
 */
#include "KVApp.h"
#include "FakeMediaPlayer.h"
#include "QStringPrinter.h"
#include "TestSupport.h"

#include "QNRingProgressView.h"
#include "QNVideoPreviewController.h"

#include <platform/Application.h>
#include <platform/NotificationCenter.h>
#include <platform/ui/Window.h>

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using testsupport::FakeMediaPlayer;
using testsupport::ManualClock;

namespace {

// A video page shown in a window over a fake player; the asset is a local file.
struct VideoPage : ::testing::Test {
    ManualClock clock;
    FakeMediaPlayer::Install fakes;
    platform::Window window;
    std::shared_ptr<QNAsset> asset;
    QNVideoPreviewController *page = nullptr;

    void SetUp() override
    {
        const QString path = QDir(testsupport::testHome()).filePath(QStringLiteral("clip.mp4"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not decoded by the fake");
        file.close();
        asset = QNAsset::assetWithVideoURL(QUrl::fromLocalFile(path));
        asset->setLocalFilePath(path);
        page = new QNVideoPreviewController(KVApp::shared().chatLinks(), asset);
    }
    // Runs before the members are destroyed, so work still queued finds the clock, the fakes and
    // the window alive.
    void TearDown() override { testsupport::drainEvents(); }
    void show()
    {
        // The application object is shared between tests, so the active state is set here instead
        // of being inherited from whichever test ran before.
        platform::Application::shared().becomeActive();
        window.setFrame(QRectF(0, 0, 375, 812));
        window.setRootViewController(page);
        window.makeKeyAndVisible();
        testsupport::drainEvents();
    }
    // The cast is unchecked and relies on the installed fakes supplying the player. It gives null
    // while the page has no player, which is why tests assert on it after a step that should
    // create one.
    FakeMediaPlayer *player() const { return static_cast<FakeMediaPlayer *>(page->player()); }
    KVVideoPlayMenuView *menu() const { return page->playControl(); }
    // Sends the page the disappear and appear transitions directly, each begin paired with its
    // end, while the page remains the window's root controller.
    void leaveAndComeBack()
    {
        page->beginAppearanceTransition(false, false);
        page->endAppearanceTransition();
        page->beginAppearanceTransition(true, false);
        page->endAppearanceTransition();
        testsupport::drainEvents();
    }
};

} // namespace

TEST_F(VideoPage, TheMenuFollowsThePlayersStatesAndAFailedItemDropsThePlayerUntilTheNetworkIsBack)
{
    show();
    ASSERT_TRUE(player());
    EXPECT_EQ(player()->source(), asset->assetURL.isLocalFile() ? asset->assetURL : QUrl::fromLocalFile(asset->localFilePath()));
    // Preparing: the menu made after the first report shows its own texts.
    EXPECT_EQ(menu()->currentTimeLabel()->text(), QStringLiteral("00:00"));
    EXPECT_EQ(menu()->totalTimeLabel()->text(), QStringLiteral("00:00"));
    EXPECT_TRUE(player()->calls().contains(QStringLiteral("play")));
    player()->finishLoading(40);
    testsupport::drainEvents();
    EXPECT_EQ(menu()->totalTimeLabel()->text(), QStringLiteral("00:40"));
    EXPECT_TRUE(menu()->slider()->sliderEnabel());
    EXPECT_TRUE(page->isPlaying());
    EXPECT_EQ(menu()->playImageName(), QStringLiteral("icon_asset_browser_menu_play"));

    clock.advance(10.0);
    EXPECT_EQ(menu()->currentTimeLabel()->text(), QStringLiteral("00:10"));
    // 10 of 40 seconds played is a quarter of the slider.
    EXPECT_NEAR(menu()->slider()->value(), 0.25, 0.01);

    // A stalled stream shows the ring until the buffer can keep up.
    player()->setBuffering(true, false, false);
    testsupport::drainEvents();
    EXPECT_TRUE(page->bufferingIndicator()->isVisible());
    player()->setBuffering(false, true, false);
    testsupport::drainEvents();
    EXPECT_FALSE(page->bufferingIndicator()->isVisible());

    // A QPointer turns null if the player object is deleted. The later comparison with the new
    // player then cannot fail merely because the new object was allocated at the old address.
    QPointer<FakeMediaPlayer> failed = player();
    failed->failItem(QStringLiteral("network lost"));
    testsupport::drainEvents();
    EXPECT_EQ(page->player(), nullptr);
    EXPECT_FALSE(menu()->slider()->sliderEnabel());
    EXPECT_EQ(menu()->totalTimeLabel()->text(), QStringLiteral("00:00"));
    EXPECT_FALSE(page->isPlaying());

    platform::NotificationCenter::defaultCenter().post(QNNetworkReachableAgainNotification);
    testsupport::drainEvents();
    ASSERT_TRUE(player());
    EXPECT_NE(player(), failed.data());
    // The first player and one replacement: the notification must not create more than one.
    EXPECT_EQ(fakes.made().size(), 2);
}

TEST_F(VideoPage, ThePlaceholderFadesOnlyOnceThePictureReallyMoves)
{
    show();
    EXPECT_TRUE(page->placeholder()->isVisible());
    clock.advance(2.0);
    EXPECT_TRUE(page->placeholder()->isVisible()) << "asked to play is not playing";
    player()->finishLoading(10);
    testsupport::drainEvents();
    ASSERT_EQ(player()->timeControlStatus(), platform::MediaPlayer::TimeControlStatus::Playing);
    // The two steps bracket the end of the fade: the placeholder is still visible 0.34 s after
    // playback starts and gone by 0.44 s. The 2 s spent before loading finished do not count
    // towards it.
    clock.advance(0.34);
    EXPECT_TRUE(page->placeholder()->isVisible());
    clock.advance(0.1);
    EXPECT_FALSE(page->placeholder()->isVisible());
}

TEST_F(VideoPage, ShownAgainItStartsFromTheBeginningWhileTheMenusButtonPausesInPlace)
{
    show();
    player()->finishLoading(30);
    testsupport::drainEvents();
    // Within the menu's five seconds: its button is still there to tap.
    clock.advance(4.0);
    // The menu's button: in place.
    player()->clearCalls();
    testsupport::tap(menu()->playBtn());
    testsupport::tap(menu()->playBtn());
    testsupport::drainEvents();
    // The lists are compared whole, so a stray seek or mute call from the button would fail here
    // as well as a wrong order.
    EXPECT_EQ(player()->calls(), QStringList({"pause", "play"}));
    // Away and back: from the beginning.
    player()->clearCalls();
    leaveAndComeBack();
    // The pause comes from leaving; the other three calls come from returning. The seek to 0
    // discards the 4 seconds already played.
    EXPECT_EQ(player()->calls(), QStringList({"pause", "seek 0", "muted 0", "play"}));
    EXPECT_NEAR(player()->currentTime(), 0, 1e-9);
}

TEST_F(VideoPage, AtTheEndItLoopsOrStaysAndTheNextPlayStartsOver)
{
    for (bool loop : {true, false}) {
        SCOPED_TRACE(loop);
        if (!loop) {
            // The second pass needs a fresh page, so the fixture steps are run by hand. The clock,
            // the fakes and the window are members and carry over from the first pass.
            TearDown();
            SetUp();
        }
        page->setLoopPlay(loop);
        show();
        player()->finishLoading(3);
        testsupport::drainEvents();
        player()->clearCalls();
        // Exactly the length of the clip, so playback has just reached its end.
        clock.advance(3.0);
        testsupport::drainEvents();
        if (loop) {
            EXPECT_EQ(menu()->currentTimeLabel()->text(), QStringLiteral("00:00"));
            EXPECT_EQ(player()->calls(), QStringList({"seek 0", "muted 0", "play"}));
            EXPECT_TRUE(page->isPlaying());
        } else {
            // Without looping the page sends the player nothing at the end, not even a pause, yet
            // must report that it is no longer playing.
            EXPECT_TRUE(player()->calls().isEmpty());
            EXPECT_FALSE(page->isPlaying());
            page->play();
            EXPECT_EQ(player()->calls().first(), QStringLiteral("seek 0"));
        }
    }
}

TEST_F(VideoPage, SliderSeeksGoToWholeSecondsAndTheDisplayWaitsForTheTarget)
{
    show();
    player()->finishLoading(100);
    testsupport::drainEvents();
    // Paused by its button, then dragged: it stays paused at the new place.
    testsupport::tap(menu()->playBtn());
    testsupport::drainEvents();
    player()->clearCalls();
    // The drag is played through the delegate in the order begin, target, end, so no touch has to
    // be aimed at the slider.
    KVVideoPlayMenuViewDelegate *asMenuDelegate = menu()->delegate();
    asMenuDelegate->playMenuSliderValueDidBegin();
    asMenuDelegate->playMenuDidPlayToTime(42.7);
    testsupport::drainEvents();
    asMenuDelegate->playMenuSliderValueDidEnd();
    testsupport::drainEvents();
    // 42.7 loses its fraction and becomes 42, where rounding would give 43. There is no play in
    // the list because the video was paused before the drag.
    EXPECT_EQ(player()->calls(), QStringList({"pause", "seek 42", "pause"}));
    EXPECT_FALSE(page->isPlaying());
    EXPECT_NEAR(player()->currentTime(), 42, 1e-9);
    // The time display stays until the position reaches 42.7.
    const QString before = menu()->currentTimeLabel()->text();
    clock.advance(1.0);
    EXPECT_EQ(menu()->currentTimeLabel()->text(), before);

    // A playing one resumes when the finger is lifted.
    testsupport::tap(menu()->playBtn());
    testsupport::drainEvents();
    // Playback resumes at 42, so one second brings it to 43. That is past the requested 42.7, and
    // the label moves again.
    clock.advance(1.0);
    EXPECT_EQ(menu()->currentTimeLabel()->text(), QStringLiteral("00:43"));
    player()->clearCalls();
    asMenuDelegate->playMenuSliderValueDidBegin();
    asMenuDelegate->playMenuDidPlayToTime(10.2);
    testsupport::drainEvents();
    // Checked between target and release: a video that was playing has to hold still until the
    // drag ends.
    EXPECT_FALSE(page->isPlaying());
    asMenuDelegate->playMenuSliderValueDidEnd();
    testsupport::drainEvents();
    EXPECT_TRUE(page->isPlaying());
}

TEST_F(VideoPage, TheMenuHidesFiveSecondsAfterShowingButNotDuringADrag)
{
    show();
    player()->finishLoading(100);
    testsupport::drainEvents();
    clock.advance(4.9);
    EXPECT_TRUE(menu()->isVisible());
    // 4.9 and 0.2 add up to 5.1 seconds, just past the limit of five.
    clock.advance(0.2);
    EXPECT_FALSE(menu()->isVisible());
    // A tap brings it back; a drag holds it for as long as it lasts.
    testsupport::tap(page->gestureDetectingView());
    clock.advance(1.0);
    ASSERT_TRUE(menu()->isVisible());
    menu()->delegate()->playMenuSliderValueDidBegin();
    // Four times the usual limit, so a hide timer left running during the drag would show up here.
    clock.advance(20.0);
    EXPECT_TRUE(menu()->isVisible());
    menu()->delegate()->playMenuSliderValueDidEnd();
    // The end of the drag must set the hiding going again by itself, as no further tap follows.
    clock.advance(5.1);
    EXPECT_FALSE(menu()->isVisible());
}

TEST_F(VideoPage, TheBackgroundPausesAPlayingVideoWhichGoesOnFromThereAndANeighbourStaysSilent)
{
    show();
    player()->finishLoading(100);
    testsupport::drainEvents();
    clock.advance(7.0);
    platform::Application::shared().resignActive();
    EXPECT_FALSE(page->isPlaying());
    // Drops what going inactive recorded, so the list below covers the return alone.
    player()->clearCalls();
    platform::Application::shared().becomeActive();
    testsupport::drainEvents();
    // The seek goes to 7, where playback stopped, unlike leaving the page and coming back, which
    // starts again at 0.
    EXPECT_EQ(player()->calls(), QStringList({"seek 7", "muted 0", "play"}));
    EXPECT_TRUE(page->isPlaying());

    // Paused: it stays paused. The menu hid long ago: a tap on the picture brings it back.
    ASSERT_FALSE(menu()->isVisible());
    testsupport::tap(page->gestureDetectingView());
    clock.advance(1.0);
    ASSERT_TRUE(menu()->isVisible());
    testsupport::tap(menu()->playBtn());
    testsupport::drainEvents();
    platform::Application::shared().resignActive();
    platform::Application::shared().becomeActive();
    testsupport::drainEvents();
    EXPECT_FALSE(page->isPlaying());

    // A page made but not shown prepares its player and plays nothing.
    auto *neighbour = new QNVideoPreviewController(KVApp::shared().chatLinks(), asset);
    neighbour->setMuted(true);
    // Loads the view without any appearance transition, which is enough to create the player but
    // must not start it.
    neighbour->loadViewIfNeeded();
    testsupport::drainEvents();
    ASSERT_TRUE(neighbour->player());
    EXPECT_FALSE(static_cast<FakeMediaPlayer *>(neighbour->player())->calls().contains(QStringLiteral("play")));
    // This page was never handed to a window, so the test deletes it itself, while the clock and
    // the fakes still exist.
    delete neighbour;
}
