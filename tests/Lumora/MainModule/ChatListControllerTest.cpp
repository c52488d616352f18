// The conversation list screen on a store in a temporary home, with the manual clock: reloads
// coalesced and held back while scrolling, list order, swipe buttons and their actions, mark all
// read, the bubble reactions, the offline strip, windowed reads of a long list, and what opens.
#include "KVApp.h"
#include "KVAccountManager.h"
#include "KVBigTitleNavigationView.h"
#include "KVChatListCell.h"
#include "KVChatListController.h"
#include "KVChatListDBHelper.h"
#include "KVIMClientManager.h"
#include "KVLocalizedHelper.h"
#include "KVMessageListController.h"
#include "KVMessageReadManager.h"
#include "KVNetworkReachabilityManager.h"
#include "KVNetworkReachabilityMonitor.h"
#include "KVNoNetworkTipView.h"
#include "KVNotificationNames.h"
#include "QNBubbleButton.h"
#include "QNBubbleAnimationView.h"
#include "QNMT_BaseChatController.h"
#include "Theme.h"
#include "KVPlaceholderView.h"
#include "YFPlaceholderContainer.h"

#include "ChatListScreenFixture.h"

#include <NotificationLog.h>
#include <TestSupport.h>
#include <platform/Device.h>
#include <platform/NotificationCenter.h>
#include <platform/ui/Button.h>
#include <platform/ui/ImageView.h>
#include <platform/ui/Label.h>
#include <platform/ui/NavigationController.h>
#include <platform/ui/Window.h>

#include <gtest/gtest.h>

#include <thread>

using testsupport::NotificationLog;

namespace {

class ChatListScreen : public ::testing::Test, public ChatListScreenFixture {
protected:
    void SetUp() override
    {
        signIn(7);
        setReachable(true);
    }
    void TearDown() override { closeScreen(); }
};

} // namespace

TEST_F(ChatListScreen, AnEmptyListShowsThePlaceholderUntilARowArrives)
{
    openScreen();
    ASSERT_NE(yf_placeholderContainer(list->listTableView()), nullptr);
    auto *empty = qobject_cast<KVPlaceholderView *>(yf_placeholderContainer(list->listTableView())->placeHolderView());
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->titleLabel()->text(), QStringLiteral("抱歉，您暂时还没有消息"));
    EXPECT_EQ(list->listTableView()->numberOfRowsInSection(0), 0);
    EXPECT_EQ(list->titleNavView()->bigTitleLabel()->text(), QStringLiteral("消息"));
    shot("chatlist-empty");

    insert({conversation(1, QStringLiteral("客服小美"), 100, 2)});
    platform::NotificationCenter::defaultCenter().post(KVMessageCenterDidReceivedMessageNoti);
    clock.advance(0.2);
    EXPECT_EQ(yf_placeholderContainer(list->listTableView()), nullptr);
    EXPECT_EQ(names(), QStringList{"客服小美"});
}

TEST_F(ChatListScreen, RowsShowPinnedFirstThenNewestWithTheirStates)
{
    auto pinnedOld = conversation(1, QStringLiteral("置顶旧"), -86400);
    pinnedOld->sort = true;
    auto pinnedNew = conversation(2, QStringLiteral("置顶新"), 60);
    pinnedNew->sort = true;
    auto draft = conversation(3, QStringLiteral("草稿"), 300);
    draft->remindState = KVChatUserRemindStateDraft;
    draft->content = QStringLiteral("晚点再说");
    auto failed = conversation(4, QStringLiteral("发送失败"), 250);
    failed->msgStatus = KVMessageStatusFail;
    failed->isMyMsg = true;
    auto tieLow = conversation(5, QStringLiteral("同时较小"), 200, 120);
    auto tieHigh = conversation(6, QStringLiteral("同时较大"), 200);
    tieHigh->markUnRead = true;
    auto notices = notice(9, QStringLiteral("系统通知"), 150, 3);
    insert({pinnedOld, pinnedNew, draft, failed, tieLow, tieHigh, notices});
    openScreen();
    EXPECT_EQ(names(), QStringList({"置顶新", "置顶旧", "草稿", "发送失败", "同时较大", "同时较小", "系统通知"}));
    EXPECT_EQ(cellAt(0)->backgroundColor(), QColor(0xF6, 0xF6, 0xF6));
    EXPECT_EQ(cellAt(2)->backgroundColor(), QColor(Qt::white));
    EXPECT_TRUE(cellAt(3)->sendStateView()->isVisibleTo(cellAt(3)));
    EXPECT_EQ(cellAt(4)->bombButton()->bagdeNumLabel()->text(), QStringLiteral("1"));
    EXPECT_EQ(cellAt(5)->bombButton()->bagdeNumLabel()->text(), QStringLiteral("99+"));
    EXPECT_TRUE(cellAt(6)->redPointView()->isVisibleTo(cellAt(6)));
    EXPECT_FALSE(cellAt(6)->bombButton()->isVisibleTo(cellAt(6)));
    shot("chatlist-rows");
}

TEST_F(ChatListScreen, ABurstOfNotificationsGivesOneReloadAfterTheDelay)
{
    insert({conversation(1, QStringLiteral("客服"), 100)});
    openScreen();
    const int before = list->reloadCount();
    auto &center = platform::NotificationCenter::defaultCenter();
    for (const QString &name : {KVMessageCenterDidReceivedMessageNoti, KVMessageCenterDidSendMessageCallback,
                                KVMessageCenterUpdateChatlistDataNoti, QNNotificationRevokeMessage,
                                KVMessageCenterDidMessageReadNotification, KVMessageCenterDidReceivedNoticeMessageNoti,
                                KVMessageCenterSyncChatlistDataFinishNoti, KVContactOfUserInfoDidChangedNoti,
                                KVMessageCenterMessageIsReadNoti, KVContactOfUserSyncDoneNoti}) {
        center.post(name);
        clock.advance(0.015);
    }
    // One more from the parser's thread, still within the burst.
    std::thread([&] { center.post(KVMessageCenterDidReceivedMessageNoti); }).join();
    testsupport::drainEvents();
    EXPECT_TRUE(list->isReloadPending());
    clock.advance(0.2 - 0.15 - 0.001);
    EXPECT_EQ(list->reloadCount(), before);
    clock.advance(0.001);
    EXPECT_EQ(list->reloadCount(), before + 1);
    EXPECT_FALSE(list->isReloadPending());
    clock.advance(1);
    EXPECT_EQ(list->reloadCount(), before + 1);

    // A sign-in reloads at once.
    center.post(KVUserDidLoginSuccessNotification);
    EXPECT_EQ(list->reloadCount(), before + 2);
}

TEST_F(ChatListScreen, ANotificationDuringAScrollWaitsUntilScrollingStops)
{
    KVChatListItemList rows;
    for (int i = 1; i <= 30; ++i)
        rows.append(conversation(i, QStringLiteral("会话 %1").arg(i), 1000 - i));
    insert(rows);
    openScreen();
    const int before = list->reloadCount();
    platform::TableView *table = list->listTableView();
    auto scrollBy = [&](double dy) {
        table->setContentOffset(table->contentOffset() + QPointF(0, dy));
        clock.advance(0.05);
    };
    scrollBy(20);
    platform::NotificationCenter::defaultCenter().post(KVMessageCenterDidReceivedMessageNoti);
    for (int i = 0; i < 8; ++i)
        scrollBy(20); // 0.4 s of scrolling
    EXPECT_TRUE(list->isTableScrolling());
    EXPECT_TRUE(list->delayTableUpdateAfterScrolling());
    EXPECT_EQ(list->reloadCount(), before);
    // Scrolling ends 0.1 s after the last move; the owed reload comes 0.1 s later.
    clock.advance(0.05);
    EXPECT_FALSE(list->isTableScrolling());
    clock.advance(0.099);
    EXPECT_EQ(list->reloadCount(), before);
    clock.advance(0.001);
    EXPECT_EQ(list->reloadCount(), before + 1);
    EXPECT_FALSE(list->delayTableUpdateAfterScrolling());
}

TEST_F(ChatListScreen, AScreenDestroyedWithAReloadPendingDoesNotStopTheNextScreensReloads)
{
    insert({conversation(1, QStringLiteral("客服"), 100)});
    auto *gone = new KVChatListController(KVApp::shared().chatLinks());
    gone->loadViewIfNeeded();
    platform::NotificationCenter::defaultCenter().post(KVMessageCenterDidReceivedMessageNoti);
    EXPECT_TRUE(gone->isReloadPending());
    delete gone;
    clock.advance(0.1);

    openScreen();
    const int before = list->reloadCount();
    platform::NotificationCenter::defaultCenter().post(KVMessageCenterDidReceivedMessageNoti);
    EXPECT_TRUE(list->isReloadPending());
    clock.advance(0.2);
    EXPECT_EQ(list->reloadCount(), before + 1);
}

TEST_F(ChatListScreen, SwipeButtonsFollowTheRowsState)
{
    auto unread = conversation(1, QStringLiteral("未读"), 500, 3);
    auto marked = conversation(2, QStringLiteral("标记"), 400);
    marked->markUnRead = true;
    auto read = conversation(3, QStringLiteral("已读"), 300);
    auto pinned = conversation(4, QStringLiteral("置顶"), 200);
    pinned->sort = true;
    auto notices = notice(5, QStringLiteral("通知"), 100, 2);
    insert({unread, marked, read, pinned, notices});
    openScreen();
    const QColor red = textRedColor(), orange(255, 156, 0), grey(200, 199, 204);
    struct Button {
        QString title;
        double width;
        QColor colour;
    };
    struct Case {
        QString name;
        QList<Button> buttons; // from the right edge inward
    };
    const Case cases[] = {
        {"置顶", {{"删除", 66, red}, {"标为未读", 103, orange}, {"取消置顶", 103, grey}}},
        {"未读", {{"删除", 66, red}, {"回复:好的", 103, orange}, {"置顶", 66, grey}}},
        {"标记", {{"删除", 66, red}, {"回复:好的", 103, orange}, {"置顶", 66, grey}}},
        {"已读", {{"删除", 66, red}, {"标为未读", 103, orange}, {"置顶", 66, grey}}},
        {"通知", {{"删除", 66, red}, {"置顶", 66, grey}}},
    };
    for (int row = 0; row < 5; ++row) {
        const Case &c = cases[row];
        SCOPED_TRACE(c.name.toStdString());
        ASSERT_EQ(cellAt(row)->nameLabel()->text(), c.name);
        list->listTableView()->showSwipeActionsForRowAtIndexPath({0, row}, false);
        const QList<platform::Button *> buttons = cellAt(row)->swipeButtons();
        ASSERT_EQ(buttons.size(), c.buttons.size());
        double right = 375;
        for (int i = 0; i < buttons.size(); ++i) {
            EXPECT_EQ(buttons[i]->currentTitle(), c.buttons[i].title);
            EXPECT_EQ(buttons[i]->width(), c.buttons[i].width);
            EXPECT_EQ(buttons[i]->backgroundColor(), c.buttons[i].colour);
            EXPECT_EQ(buttons[i]->mapTo(cellAt(row), QPoint(0, 0)).x(), right - c.buttons[i].width);
            right -= c.buttons[i].width;
        }
        if (row == 1)
            shot("chatlist-swiped");
    }
}

TEST_F(ChatListScreen, DeletePinAndMarkUnreadFromTheSwipe)
{
    // A conversation and a notice type that share a group id.
    auto shared = conversation(5, QStringLiteral("同号会话"), 500);
    auto sharedNotice = notice(5, QStringLiteral("同号通知"), 400, 1);
    auto other = conversation(6, QStringLiteral("其他"), 300);
    auto plain = conversation(7, QStringLiteral("普通"), 200);
    insert({shared, sharedNotice, other, plain});
    openScreen();
    NotificationLog posted({KVMessageCenterUpdateUnReadCountNoti, KVMessageCenterDidMessageReadNotification});

    // Delete on the notice row takes both rows of its group id.
    tapSwipeButton(1, QStringLiteral("删除"));
    EXPECT_EQ(names(), QStringList({"其他", "普通"}));
    EXPECT_EQ(KVChatListDBHelper::selectChatListItemWithContactId(5), nullptr);
    EXPECT_TRUE(posted.names().isEmpty());

    // Pin moves the row to the top on its grey background; unpin takes it back.
    tapSwipeButton(1, QStringLiteral("置顶"));
    EXPECT_EQ(names(), QStringList({"普通", "其他"}));
    EXPECT_TRUE(KVChatListDBHelper::selectChatListItemWithContactId(7)->sort);
    EXPECT_EQ(cellAt(0)->backgroundColor(), QColor(0xF6, 0xF6, 0xF6));
    tapSwipeButton(0, QStringLiteral("取消置顶"));
    EXPECT_EQ(names(), QStringList({"其他", "普通"}));
    EXPECT_EQ(cellAt(1)->backgroundColor(), QColor(Qt::white));

    // Mark unread: the row shows "1" and now offers the reply.
    tapSwipeButton(1, QStringLiteral("标为未读"));
    EXPECT_TRUE(KVChatListDBHelper::selectChatListItemWithContactId(7)->markUnRead);
    EXPECT_EQ(posted.names(), QStringList{KVMessageCenterUpdateUnReadCountNoti});
    EXPECT_TRUE(cellAt(1)->bombButton()->isVisibleTo(cellAt(1)));
    EXPECT_EQ(cellAt(1)->bombButton()->bagdeNumLabel()->text(), QStringLiteral("1"));
    EXPECT_EQ(swipeTitles(1), QStringList({"删除", "回复:好的", "置顶"}));
}

TEST_F(ChatListScreen, MarkAllReadZeroesEveryCountAndKeepsTheMarks)
{
    auto a = conversation(1, QStringLiteral("甲"), 300, 4);
    auto b = conversation(2, QStringLiteral("乙"), 200);
    b->markUnRead = true;
    auto n = notice(3, QStringLiteral("通知"), 100, 6);
    insert({a, b, n});
    openScreen();
    NotificationLog posted({KVMessageCenterUpdateUnReadCountNoti});
    const int before = list->reloadCount();
    testsupport::tap(list->titleNavView()->clearButton());
    for (qint64 group : {1, 2}) {
        EXPECT_EQ(KVChatListDBHelper::selectChatListItemWithContactId(group)->unReadCount, 0);
    }
    EXPECT_EQ(KVChatListDBHelper::selectNoticeItemWithType(3)->unReadCount, 0);
    EXPECT_TRUE(KVChatListDBHelper::selectChatListItemWithContactId(2)->markUnRead);
    EXPECT_EQ(posted.names(), QStringList{KVMessageCenterUpdateUnReadCountNoti});
    // The list itself follows 0.2 s later.
    EXPECT_EQ(list->reloadCount(), before);
    clock.advance(0.2);
    EXPECT_EQ(list->reloadCount(), before + 1);
    EXPECT_FALSE(cellAt(0)->bombButton()->isVisibleTo(cellAt(0)));
    EXPECT_EQ(cellAt(1)->bombButton()->bagdeNumLabel()->text(), QStringLiteral("1"));
}

TEST_F(ChatListScreen, BubbleDragsSnapBackWithAReloadAndBurstWithout)
{
    insert({conversation(1, QStringLiteral("客服"), 300, 5), conversation(2, QStringLiteral("其他"), 200, 2)});
    openScreen();
    QNBubbleButton *bubble = cellAt(0)->bombButton();
    const QPointF c(20, 20);

    // Let go near: back, and the list reloads.
    int before = list->reloadCount();
    testsupport::press(bubble, c);
    testsupport::moveTouch(bubble, c + QPointF(-11, 0));
    EXPECT_TRUE(list->isDragging());
    testsupport::moveTouch(bubble, c + QPointF(-40, 20));
    testsupport::release(bubble, c + QPointF(-40, 20));
    EXPECT_FALSE(list->isDragging());
    EXPECT_EQ(list->reloadCount(), before + 1);
    EXPECT_EQ(KVChatListDBHelper::selectChatListItemWithContactId(1)->unReadCount, 5);

    // A reload asked for during a drag waits for it; a burst pays it.
    bubble = cellAt(0)->bombButton();
    before = list->reloadCount();
    testsupport::press(bubble, c);
    testsupport::moveTouch(bubble, c + QPointF(-11, 0));
    testsupport::moveTouch(bubble, c + QPointF(-30, 30));
    shot("chatlist-bubble-drag");
    testsupport::moveTouch(bubble, c + QPointF(-90, 120));
    platform::NotificationCenter::defaultCenter().post(KVMessageCenterDidReceivedMessageNoti);
    clock.advance(0.2);
    EXPECT_EQ(list->reloadCount(), before);
    EXPECT_TRUE(list->delayTableUpdateAfterScrolling());
    testsupport::moveTouch(bubble, c + QPointF(-150, 200));
    testsupport::release(bubble, c + QPointF(-150, 200));
    EXPECT_EQ(KVChatListDBHelper::selectChatListItemWithContactId(1)->unReadCount, 0);
    EXPECT_EQ(list->reloadCount(), before + 1);
    EXPECT_FALSE(cellAt(0)->bombButton()->isVisibleTo(cellAt(0)));

    // Without anything owed, a burst does not reload; the row's record follows the store.
    bubble = cellAt(1)->bombButton();
    before = list->reloadCount();
    testsupport::press(bubble, c);
    testsupport::moveTouch(bubble, c + QPointF(-11, 0));
    testsupport::moveTouch(bubble, c + QPointF(-120, 80));
    testsupport::release(bubble, c + QPointF(-120, 80));
    EXPECT_EQ(list->reloadCount(), before);
    EXPECT_FALSE(bubble->isVisible());
    EXPECT_EQ(KVChatListDBHelper::selectChatListItemWithContactId(2)->unReadCount, 0);
    EXPECT_EQ(list->dataList().keptItemAtIndex(1)->unReadCount, 0);
    list->listTableView()->reloadData(); // a reused cell shows no bubble again
    EXPECT_FALSE(cellAt(1)->bombButton()->isVisibleTo(cellAt(1)));

    // The burst views go with the cells when the screen goes.
    ASSERT_FALSE(window->overlayLayer()->findChildren<platform::ImageView *>().isEmpty());
    window->setRootViewController(new platform::ViewController);
    testsupport::drainEvents();
    EXPECT_TRUE(list.isNull());
    EXPECT_TRUE(window->overlayLayer()->findChildren<QWidget *>().isEmpty());
}

TEST_F(ChatListScreen, TheOfflineStripFollowsReachability)
{
    insert({conversation(1, QStringLiteral("客服"), 100)});
    openScreen();
    EXPECT_EQ(list->tipView(), nullptr);
    setReachable(false);
    ASSERT_NE(list->tipView(), nullptr);
    const double screenWidth = platform::Device::current().screen().size.width();
    const double statusBar = platform::Device::current().screen().statusBarHeight;
    EXPECT_EQ(list->tipView()->frame(), QRectF(15, statusBar + 6, screenWidth - 30, 44));
    EXPECT_TRUE(list->tipView()->isVisible());
    shot("chatlist-offline");

    // A second loss replaces the strip.
    QPointer<KVNoNetworkTipView> first = list->tipView();
    platform::NotificationCenter::defaultCenter().post(KVIMClientNetworkDisableNotification);
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(list->view()->findChildren<KVNoNetworkTipView *>().size(), 1);

    setReachable(true);
    EXPECT_EQ(list->tipView(), nullptr);
    EXPECT_TRUE(list->view()->findChildren<KVNoNetworkTipView *>().isEmpty());
    platform::NotificationCenter::defaultCenter().post(KVIMClientNetworkDisableNotification);
    platform::NotificationCenter::defaultCenter().post(KVIMClientNetworkEnableNotification);
    EXPECT_EQ(list->tipView(), nullptr);
}

TEST_F(ChatListScreen, AReloadOfTenThousandRowsBuildsOnlyTheRowsOnScreen)
{
    KVChatListItemList rows;
    for (int i = 1; i <= 10000; ++i)
        rows.append(conversation(i, QStringLiteral("会话 %1").arg(i), 100000 - i, i % 3));
    insert(rows);
    openScreen();
    platform::TableView *table = list->listTableView();
    const auto countCells = [&] { return table->findChildren<KVChatListCell *>().size(); };
    // The rows reaching into the table's height, edges included.
    const qint64 onScreen = qint64(table->height() / 72) + 1;
    EXPECT_EQ(table->numberOfRowsInSection(0), 10000);
    EXPECT_EQ(list->dataList().readRecordCount(), onScreen);
    EXPECT_EQ(countCells(), onScreen);

    platform::NotificationCenter::defaultCenter().post(KVMessageCenterDidReceivedMessageNoti);
    clock.advance(0.2);
    EXPECT_EQ(list->dataList().readRecordCount(), onScreen) << "a reload reads the rows on screen again, no others";
    EXPECT_EQ(countCells(), onScreen);
    EXPECT_EQ(names().first(), QStringLiteral("会话 1"));

    // Scrolled far down: the rows there are read a window at a time.
    table->setContentOffset(QPointF(0, 72 * 5000));
    EXPECT_EQ(names().first(), QStringLiteral("会话 5001"));
    EXPECT_LE(list->dataList().readRecordCount(), onScreen + 2 * KVChatListSnapshot::kWindow);
    EXPECT_LE(countCells(), onScreen + 1);
}

TEST_F(ChatListScreen, ARowOpensItsNoticeListOrItsConversation)
{
    insert({notice(3, QStringLiteral("活动通知"), 100, 1), conversation(1, QStringLiteral("客服"), 50, 2)});
    openScreen();
    EXPECT_TRUE(navigation->isNavigationBarHidden()) << "the list draws its own top";
    testsupport::tap(cellAt(0), QPointF(100, 36));
    EXPECT_FALSE(navigation->isNavigationBarHidden());
    auto *shown = qobject_cast<KVMessageListController *>(navigation->topViewController());
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->title(), QStringLiteral("活动通知"));
    EXPECT_EQ(shown->messageGroup()->groupId, 3);
    EXPECT_EQ(list->listTableView()->indexPathForSelectedRow(), std::nullopt);

    // A conversation without a stored contact opens the chat with one made from its row; the
    // unread count is the chat screen's to clear.
    navigation->popViewControllerAnimated(false);
    testsupport::drainEvents();
    testsupport::tap(cellAt(1), QPointF(100, 36));
    auto *chat = qobject_cast<QNMT_BaseChatController *>(navigation->topViewController());
    ASSERT_NE(chat, nullptr);
    ASSERT_NE(chat->contactItem(), nullptr);
    EXPECT_EQ(chat->contactItem()->groupId, 1);
    EXPECT_EQ(chat->contactItem()->nickname(), QStringLiteral("客服"));
    EXPECT_EQ(chat->chatType(), 1);
    // Opening it acknowledged the arrivals: the row's count is cleared.
    QNMT_BaseChatController::waitForBackgroundWork();
    EXPECT_EQ(KVChatListDBHelper::selectChatListItemWithContactId(1)->unReadCount, 0);
}
