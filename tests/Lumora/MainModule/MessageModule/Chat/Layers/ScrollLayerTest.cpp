/*
 * Checks what a chat screen does with its layout, scrolling, timed views, voice recording and read
 * marks, working through a fixture that supplies the screen and a manual clock. Each test opens a
 * screen, drives it by direct calls or simulated touches, and then reads back frames, offsets,
 * flags and counters. Steps that depend on time need the clock advanced and the events drained
 * before the result is read. Requests for history and sent messages are observed through the
 * screen's own counter and list, so the tests can tell one request from several.
 */
#include "ChatLayersFixture.h"

#include "KVMenuCtlView.h"
#include "KVMessageReadManager.h"
#include "KVVoiceRecorderView.h"
#include "QNMessageInputView.h"

#include <platform/Application.h>
#include <platform/MediaAuthorization.h>
#include <platform/NotificationCenter.h>
#include <platform/UserDefaults.h>
#include <platform/ui/ActivityIndicatorView.h>
#include <platform/ui/Animation.h>
#include <platform/ui/Button.h>
#include <platform/ui/Label.h>

#include <QFileInfo>

#include <thread>

namespace {

// Lets the scroll view settle (deceleration and bounce run on the clock).
void settle(const testsupport::ManualClock &clock, platform::ScrollView *view)
{
    // The cap of 400 frames at 1/60 s is about 6.7 s of clock time. A scroll that fails to stop
    // therefore ends the loop, and the caller's offset checks report it instead of the test
    // hanging.
    for (int i = 0; i < 400 && (view->isDecelerating() || view->isDragging()); ++i) {
        clock.advance(1.0 / 60);
        testsupport::drainEvents();
    }
}

} // namespace

TEST_F(ChatLayersTest, ViewsStandWhereTheLayoutPutsThem)
{
    openScreen(page(5));
    const double w = root()->width(), h = root()->height();
    ASSERT_DOUBLE_EQ(w, 375);
    // The container fills the view below the bars with the side list out of sight to the left.
    const double top = screen->safeAreaInsets().top;
    EXPECT_EQ(screen->tableViewContainer()->frame(), QRectF(0, top, w, h - top));
    // The content is the 54 wide side list followed by the message table, so an offset of 54
    // brings the table's left edge to the container's left edge. Offset 0 would show the list.
    EXPECT_DOUBLE_EQ(screen->tableViewContainer()->contentOffset().x(), 54);
    EXPECT_EQ(screen->tableViewContainer()->contentGeometry(screen->messageTableView()), QRectF(54, 0, w, h - top));
    EXPECT_EQ(screen->tableViewContainer()->contentGeometry(screen->chatlistTableView()), QRectF(0, 0, 54, h - top));
    EXPECT_TRUE(screen->mSlidingBtn()->isHidden());
    // The input bar rests 34 above the bottom, 53 high; fillers below it.
    EXPECT_EQ(screen->messageInputView()->frame(), QRectF(0, h - 34 - 53, w, 53));
    EXPECT_EQ(screen->homendicatorView()->frame(), QRectF(0, h - 34, w, 34));
    EXPECT_EQ(screen->inputFillerView()->frame(), QRectF(0, h - 34, w, 34));
    // Panels wait just below the view.
    EXPECT_EQ(screen->voiceRecordView()->frame(), QRectF(0, h, w, 240));
    ASSERT_TRUE(screen->moreMenuView());
    EXPECT_EQ(screen->moreMenuView()->frame(), QRectF(0, h, w, 240));
    // Banner above the view, tip and run-to-bottom button beside the input bar.
    EXPECT_EQ(screen->mChatReminderView()->frame(), QRectF(0, top - 44, w, 44));
    EXPECT_TRUE(screen->mChatReminderView()->isHidden());
    // The vertical terms count up from the bottom: 34 for the strip, then 67 to the button's lower
    // edge, then its own height of 33. As the input bar is 53 high, the button floats 14 above it.
    EXPECT_EQ(screen->noRunToBottomMessageButton()->frame(), QRectF(w - 16 - 36, h - 34 - 67 - 33, 36, 33));
    // Its lower edge is 57 above the strip, so 4 above the input bar. It has its place from the
    // start and is kept out of sight by its alpha alone.
    EXPECT_EQ(screen->sendImageForecastBackground()->frame(), QRectF(w - 10 - 70, h - 34 - 57 - 105, 70, 105));
    EXPECT_DOUBLE_EQ(screen->sendImageForecastBackground()->alpha(), 0);
    // 87 is the input bar's 53 plus the strip's 34, so the edit menu covers both exactly.
    EXPECT_EQ(screen->editBottomMenuView()->frame(), QRectF(0, h - 87, w, 87));
    EXPECT_EQ(screen->editForwardBtn()->property("tag").toInt(), 30000);
    EXPECT_DOUBLE_EQ(screen->editForwardBtn()->frame().width(), 300);
    {
        // Its picture sits left of its title, 6 apart.
        auto *forward = screen->editForwardBtn();
        // The frames of the picture and the title are read directly below, so the pending layout
        // has to run first.
        forward->layoutIfNeeded();
        const QRectF picture = forward->imageView()->frame();
        const QRectF title = forward->titleLabel()->frame();
        EXPECT_FALSE(picture.isEmpty());
        EXPECT_NEAR(title.left() - picture.right(), 6, 0.5);
    }
    // The table keeps its rows clear of the input bar and the home-indicator strip.
    EXPECT_DOUBLE_EQ(screen->messageTableView()->contentInset().bottom, 53 + 34);
    EXPECT_EQ(screen->noMessageLabel()->text(), QStringLiteral("没有更多消息了"));
}

TEST_F(ChatLayersTest, SideListOpensFromTheStoredStateAndStoresItOnClose)
{
    // The flag must be stored before the screen opens, because the open offset is expected at
    // once, without settling an animation.
    platform::UserDefaults::standard().setValue(QNUserDefaultsKeyOfOpenChatSliderViewNotification, true);
    openScreen();
    EXPECT_DOUBLE_EQ(screen->tableViewContainer()->contentOffset().x(), 0);
    EXPECT_TRUE(screen->mSlidingBtn()->isSelected());
    // The button starts out selected, so this click closes the list. The slide runs on the clock,
    // hence the settle before the offset is read.
    screen->chatSlidingBtnClick(screen->mSlidingBtn());
    settle(*clock, screen->tableViewContainer());
    EXPECT_DOUBLE_EQ(screen->tableViewContainer()->contentOffset().x(), 54);
    closeScreen();
    // The test itself stored true above, so reading false here shows that the screen wrote its new
    // state by the time it was closed.
    EXPECT_FALSE(platform::UserDefaults::standard().boolForKey(QNUserDefaultsKeyOfOpenChatSliderViewNotification));
}

TEST_F(ChatLayersTest, HistoryPagingAsksOncePerPullAndKeepsTheReadingPosition)
{
    openScreen(page(60, 0));
    auto *table = screen->messageTableView();
    ASSERT_GT(table->contentSize().height(), 2000);
    // The lock is set by hand after opening, so that the next steps start from a known state: an
    // offset change in code must leave it alone, while the drag below must clear it.
    screen->setIsFirstLoadData(true);

    // The first-load lock: programmatic moves inside the band ask for nothing.
    table->setContentOffset(QPointF(0, 400));
    EXPECT_EQ(screen->freshRequests, 0);
    EXPECT_FALSE(screen->isNeedFreshNow());

    // A drag towards older rows inside the band asks for one page, however long it goes on.
    testsupport::drag(table, QPointF(180, 200), QPointF(180, 420), 10, clock.get());
    EXPECT_FALSE(screen->isFirstLoadData());
    EXPECT_EQ(screen->freshRequests, 1);
    EXPECT_TRUE(screen->isLoading());
    settle(*clock, table);
    // A second pull while the first page is still outstanding must not ask again. Loading ends
    // when getMoreMsgDoneWithNeedRemeberContentOffset runs, not when the finger lifts.
    testsupport::drag(table, QPointF(180, 200), QPointF(180, 300), 5, clock.get());
    settle(*clock, table);
    EXPECT_EQ(screen->freshRequests, 1);

    // The page arrives at the head: the rows under the finger stay put (less 36).
    // The snapshot is taken by the last scroll inside the band.
    table->setContentOffset(QPointF(0, 300));
    EXPECT_EQ(screen->freshRequests, 1);
    // Height and offset are both taken before the array changes; the expected position is worked
    // out from their difference to the values after the page is in.
    const QSizeF before = table->contentSize();
    const double y = table->contentOffset().y();
    QList<KVMessageItemPtr> older = page(20, -20 * 60 - 1000);
    // The array is changed first and the table is told afterwards by the call below, which is
    // where the content grows. With an offset of 300 and a page 1000 high, the new offset is 300 +
    // 1000 - 36 = 1264.
    screen->messageArray() = older + screen->messageArray();
    screen->getMoreMsgDoneWithNeedRemeberContentOffset(false);
    const double grown = table->contentSize().height() - before.height();
    ASSERT_GT(grown, 0);
    EXPECT_DOUBLE_EQ(table->contentOffset().y(), y + grown - 36);
    EXPECT_FALSE(screen->isLoading());
    EXPECT_FALSE(screen->isNeedFreshNow());

    // With history ended nothing is asked and a finished page does not move the table.
    screen->configCouldPullDown(false);
    // This drag is longer than the ones before and starts with loading finished, so the ended
    // history is what keeps the count at 1.
    testsupport::drag(table, QPointF(180, 200), QPointF(180, 500), 10, clock.get());
    settle(*clock, table);
    EXPECT_EQ(screen->freshRequests, 1);
    const QPointF still = table->contentOffset();
    // One older row is put at the head and the page reported as done. Since no request took a
    // snapshot for it, the offset must stay as it is, without the shift by the added height.
    screen->messageArray().prepend(message(-99999));
    screen->getMoreMsgDoneWithNeedRemeberContentOffset(false);
    EXPECT_EQ(table->contentOffset(), still);
}

TEST_F(ChatLayersTest, PullPastTheTopShowsTheSpinnerAndAsksWhenTheBounceEnds)
{
    openScreen(page(60, 0));
    auto *table = screen->messageTableView();
    // The table starts exactly at its top edge, so the pull that follows goes past it at once. The
    // request count is still expected to be 0 while the finger is down, so this move may not ask
    // either.
    table->setContentOffset(QPointF(0, 0));
    screen->setIsFirstLoadData(false);
    const double h = table->contentSize().height();
    // Where the table stood as the pull first went past the top: the reading position kept.
    double pulledTo = 1;
    // The pull is stepped by hand instead of through drag(), because the state has to be read
    // between the moves and again while the finger is still down. Eight moves of 15 take it from
    // 200 to 320, where it is released.
    testsupport::press(table, QPointF(180, 200));
    for (int i = 1; i <= 8; ++i) {
        clock->advance(0.016);
        testsupport::moveTouch(table, QPointF(180, 200 + 15 * i));
        // A positive pulledTo means nothing has been recorded yet, as offsets past the top are
        // negative. The first step that meets the requirement is kept and later, deeper ones are
        // ignored.
        if (screen->isMeetFreshRequire() && pulledTo > 0)
            pulledTo = table->contentOffset().y();
    }
    // This also fails when the requirement was not met during the pull, since pulledTo would still
    // be 1.
    ASSERT_LE(pulledTo, -1);
    EXPECT_TRUE(screen->isMeetFreshRequire());
    EXPECT_EQ(table->tableHeaderView(), screen->freshView());
    EXPECT_DOUBLE_EQ(screen->freshView()->height(), 40);
    EXPECT_TRUE(screen->freshActiveView()->isAnimating());
    EXPECT_EQ(screen->freshRequests, 0) << "the request waits for the bounce back";
    clock->advance(0.016);
    testsupport::release(table, QPointF(180, 320));
    settle(*clock, table);
    EXPECT_EQ(screen->freshRequests, 1);
    EXPECT_DOUBLE_EQ(table->contentOffset().y(), 0) << "the bounce took it back, the spinner above the rows";
    screen->messageArray() = page(20, -20 * 60 - 1000) + screen->messageArray();
    screen->getMoreMsgDoneWithNeedRemeberContentOffset(false);
    EXPECT_EQ(table->tableHeaderView(), nullptr);
    EXPECT_FALSE(screen->isMeetFreshRequire());
    // The page's height above the kept position, less 36: the spinner header is not counted.
    const double H = table->contentSize().height();
    ASSERT_GT(H, h);
    EXPECT_DOUBLE_EQ(table->contentOffset().y(), pulledTo + (H - h) - 36);
}

TEST_F(ChatLayersTest, ScrollingPostsTheMenuHideNotificationWhileAMenuShows)
{
    openScreen(page(30));
    int posts = 0;
    platform::NotificationCenter::defaultCenter().addObserver(
        KVMenuCtlViewShouldHideWhenScrollViewDidScrollNoti, [&](const platform::Notification &) { ++posts; },
        screen.data());
    // With no menu on screen, scrolling must stay silent; this is the baseline for the counts
    // below.
    screen->messageTableView()->setContentOffset(QPointF(0, 100));
    EXPECT_EQ(posts, 0);
    // The menu gets the same notification center that the test observes. That is how the scroll's
    // post reaches it and closes it.
    auto *menu = new KVMenuCtlView(platform::NotificationCenter::defaultCenter());
    menu->setupItemTypes({QStringLiteral("0"), QStringLiteral("4")});
    menu->setSuperView(screen->view(), QRectF(100, 300, 100, 40));
    ASSERT_TRUE(menuCtlViewShowing());
    screen->messageTableView()->setContentOffset(QPointF(0, 120));
    EXPECT_EQ(posts, 1);
    EXPECT_FALSE(menuCtlViewShowing()) << "the menu heard it and closed";
    // The menu is gone by now, so a further scroll posts nothing and the count stays at 1.
    screen->messageTableView()->setContentOffset(QPointF(0, 140));
    EXPECT_EQ(posts, 1);
}

TEST_F(ChatLayersTest, BannerSlidesInAndOutFiveSecondsAfterTheLastOne)
{
    // Animations are switched on so that the slides take clock time; the steps below are laid out
    // around them.
    platform::Animation::setAnimationsEnabled(true);
    openScreen();
    screen->showChatReminderView(platform::AttributedString(QStringLiteral("李四: 你好")));
    EXPECT_FALSE(screen->mChatReminderView()->isHidden());
    const double top = screen->tableViewContainer()->frame().top(); // below the bars
    clock->advance(0.6);
    testsupport::drainEvents();
    EXPECT_DOUBLE_EQ(screen->mChatReminderView()->frame().top(), top);
    shot(QStringLiteral("chat_layers_banner"));
    clock->advance(3.0);
    testsupport::drainEvents();
    // The second banner comes 3.6 s after the first, while the first is still standing, so its
    // text is replaced in place.
    screen->showChatReminderView(platform::AttributedString(QStringLiteral("张三: 在吗")));
    EXPECT_EQ(screen->mChatReminderLabel()->text(), QStringLiteral("张三: 在吗"));
    // This is 5.1 s after the second call and 8.7 s after the first. A timer left over from the
    // first banner would have taken the view away by now.
    clock->advance(0.6 + 4.5);
    testsupport::drainEvents();
    EXPECT_DOUBLE_EQ(screen->mChatReminderView()->frame().top(), top) << "the second banner restarted the 5 s";
    // At 6.3 s after the second call both the wait and the slide out are over, and the view is
    // back at its hidden place 44 above the top.
    clock->advance(0.6 + 0.6);
    testsupport::drainEvents();
    EXPECT_DOUBLE_EQ(screen->mChatReminderView()->frame().top(), top - 44);
    EXPECT_TRUE(screen->mChatReminderView()->isHidden());
}

TEST_F(ChatLayersTest, RecordingsEndedBeforeAndAfterThePlaceholder)
{
    // Recording needs the microphone permission, so it is granted before the screen opens and the
    // talk button is pressed.
    platform::MediaAuthorization::setAuthorizationStatus(platform::MediaType::Audio,
                                                         platform::AuthorizationStatus::Authorized);
    openScreen();
    testsupport::tap(screen->messageInputView()->audioBtn());
    clock->advance(0.5);
    testsupport::drainEvents();
    KVVoiceRecorderView *voice = screen->voiceRecordView();
    QWidget *talk = voice->recordView();
    ASSERT_FALSE(screen->messageSentSoundPath().isEmpty()) << "the sound is in the bundle";

    // The recording's time is the tone source's samples: held seconds after the recorder began.
    struct Case {
        const char *name;
        double holdSeconds;
        bool cancel; // let go on the bin
        int rows;    // rows afterwards
        int sent;    // messages handed over
    };
    const QList<Case> cases{
        {"too short, before the placeholder", 0.3, false, 0, 0},
        {"too short, as the placeholder shows", 0.5, false, 0, 0},
        {"cancelled after the placeholder", 2.0, true, 0, 0},
        {"finished", 2.4, false, 2, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Rows and sent messages are emptied so that each case counts from zero. The sound counter
        // is not reset; it can be expected to be 1 because the last case is the one that sends.
        screen->messageArray().clear();
        screen->messageTableView()->reloadData();
        screen->sent.clear();
        testsupport::press(talk);
        clock->advance(0.1);
        // The recorder does not have to be running as soon as the press arrives, so the test waits
        // for the flag. The hold time of the case is counted from this point.
        ASSERT_TRUE(testsupport::waitUntil([&] { return screen->isRecordingVoice(); }));
        EXPECT_TRUE(platform::Application::shared().isIdleTimerDisabled());
        clock->advance(c.holdSeconds);
        testsupport::drainEvents();
        // The limit includes 0.5 itself: that case does get its placeholder, and must lose it
        // again on release because the recording is too short.
        if (c.holdSeconds >= 0.5) {
            ASSERT_TRUE(screen->recordingVoiceMsg());
            EXPECT_EQ(screen->messageArray().size(), 2) << "the placeholder row shows after 0.5 s";
            EXPECT_EQ(screen->recordingVoiceMsg()->audioStatus, KVAudioMessageStatusRecording);
        } else {
            EXPECT_TRUE(screen->messageArray().isEmpty());
        }
        if (c.cancel) {
            // Touches go to the talk button even when the finger is over the bin, so the bin's
            // centre is converted from the panel's coordinates to the button's.
            const QPointF bin = talk->mapFrom(voice, voice->rubishView()->frame().center());
            testsupport::moveTouch(talk, bin);
            testsupport::release(talk, bin);
        } else {
            testsupport::release(talk);
        }
        clock->advance(0.2);
        testsupport::drainEvents();
        EXPECT_FALSE(screen->isRecordingVoice());
        EXPECT_FALSE(platform::Application::shared().isIdleTimerDisabled());
        EXPECT_EQ(screen->messageArray().size(), c.rows);
        // An assert, because the first element is taken from this list just below.
        ASSERT_EQ(screen->sent.size(), c.sent);
        if (c.sent) {
            const KVMessageItemPtr m = screen->sent.first();
            // The placeholder object itself is sent, not a copy, so its row changes from recording
            // to sending in place.
            EXPECT_EQ(m, screen->recordingVoiceMsg());
            EXPECT_EQ(m->msgType, KVMessageTypeVoice);
            EXPECT_EQ(m->audioStatus, KVAudioMessageStatusNormal);
            EXPECT_EQ(m->status, KVMessageStatusSending);
            // A hold of 2.4 s is stored as whole seconds, which gives 2.
            EXPECT_EQ(m->duration, 2);
            EXPECT_TRUE(QFileInfo(m->filepath()).size() > 0);
            EXPECT_EQ(screen->messageSentSoundPlays(), 1);
        }
        // Nothing else fires later; the panel's message has gone and it takes touches again.
        clock->advance(1.5);
        testsupport::drainEvents();
        EXPECT_EQ(screen->messageArray().size(), c.rows);
        EXPECT_TRUE(voice->isUserInteractionEnabled());
    }
}

TEST_F(ChatLayersTest, ReadStateOfSingleMessagesAndOfTheWholeConversation)
{
    // The screen opens empty as a group chat, type 2. The same received message is tried again
    // after the switch to type 1, so the chat type alone makes the difference.
    openScreen({}, 2);
    auto received = message(0);
    screen->readMessage(received, {0, 0});
    EXPECT_FALSE(received->isRead) << "group chats are not marked";
    screen->setChatType(1);
    auto own = message(0, true);
    screen->readMessage(own, {0, 0});
    EXPECT_FALSE(own->isRead);
    screen->readMessage(received, {0, 0});
    EXPECT_TRUE(received->isRead);

    int posts = 0;
    platform::NotificationCenter::defaultCenter().addObserver(
        KVMessageCenterDidMessageReadNotification, [&](const platform::Notification &) { ++posts; }, screen.data());
    // Called on the main thread, the notification is out before the call returns, so the count can
    // be checked at once.
    screen->reqForReadChatUserAllMessage(0);
    EXPECT_EQ(posts, 1);
    std::thread worker([&] { screen->reqForReadChatUserAllMessage(0); });
    // Joining first means the worker's call has finished when the count is read. The post is still
    // queued for the main thread and goes out once waitUntil lets events run.
    worker.join();
    EXPECT_EQ(posts, 1) << "from another thread it is posted on the main thread";
    testsupport::waitUntil([&] { return posts == 2; });
    EXPECT_EQ(posts, 2);
}
