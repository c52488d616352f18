/*
 * Checks the rows of the chat table: where time rows go, how messages are inserted, replaced,
 * recalled, deleted and selected, and which become read. Messages enter through openScreen or the
 * insert methods and end up in messageArray, which the table shows. Several tests therefore
 * compare the array with the row count the table reports, as the two must agree after each change.
 * Tests of deletion and recall also read the message store by guid, since both the row and its
 * stored copy are affected.
 */
#include "ChatLayersFixture.h"

#include "KVMessageDBHelper.h"
#include "QNMessageUtility.h"
#include "QNTableViewCellUtility.h"
#include "QNMessageOfTextCell.h"
#include "QNOtherMessageOfTimeCell.h"

#include <platform/ui/Button.h>

using platform::IndexPath;

// insertDateMessage is called on the class and needs no screen, so this is a plain test without
// the fixture. It takes messages newest first and returns them oldest first with time rows put in.
TEST(ChatTableRows, FirstPageGetsTimeRowsOldestFirst)
{
    struct Case {
        const char *name;
        QList<qint64> timesNewestFirst;
        QStringList expected; // "t" or the message's time
    };
    // A gap of 120 s gets a time row and 119 s does not. In the last case the gap from 10 to 300
    // is 290 s and gets one, while 300 to 400 is 100 s and gets none; the oldest message has one
    // in front regardless.
    const QList<Case> cases{
        {"empty", {}, {}},
        {"close together", {100, 50, 0}, {"t", "0", "50", "100"}},
        {"119 s apart", {119, 0}, {"t", "0", "119"}},
        {"120 s apart", {120, 0}, {"t", "0", "t", "120"}},
        {"gap in the middle", {400, 300, 10, 0}, {"t", "0", "10", "t", "300", "400"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QList<KVMessageItemPtr> input;
        for (qint64 t : c.timesNewestFirst) {
            auto m = std::make_shared<KVMessageItem>();
            m->msgTime = t;
            // The guid is set to the time so that the expected lists can name a message by it.
            m->guid = QString::number(t);
            input << m;
        }
        QStringList got;
        for (const KVMessageItemPtr &m : QNMT_TableViewController::insertDateMessage(input))
            got << (m->categoryType() == KVMessageCategoryTypeDate ? QStringLiteral("t") : m->guid);
        EXPECT_EQ(got, c.expected);
    }
}

TEST_F(ChatLayersTest, SingleInsertsAddTimeRowsAtTheTwoMinuteMark)
{
    openScreen();
    auto first = message(0, true);
    screen->insertOneDataMessage(first, true);
    EXPECT_EQ(rowKinds(), (QStringList{"t", "m:" + first->guid}));
    auto close = message(119, true);
    screen->insertOneDataMessage(close, true);
    // 239 is exactly 120 s after the message at 119, the smallest gap that brings a new time row.
    auto later = message(119 + 120, true);
    screen->insertOneDataMessage(later, true);
    EXPECT_EQ(rowKinds(), (QStringList{"t", "m:" + first->guid, "m:" + close->guid, "t", "m:" + later->guid}));
    // Three messages and two time rows. The table's own count is checked as well, since an insert
    // that changed the array alone would leave the two out of step.
    EXPECT_EQ(screen->messageTableView()->numberOfRowsInSection(0), 5);
    // The time row carries the message's moment.
    EXPECT_EQ(screen->messageArray().at(3)->date.toSecsSinceEpoch(), later->msgTime);
}

TEST_F(ChatLayersTest, DeletesLeaveNoTwoTimeRowsTogetherAndNoTimeRowAtTheEnd)
{
    struct Case {
        const char *name;
        QList<qint64> times; // seconds of the messages, in order
        int deleteIndex;     // which message
        QStringList expected; // "t" or the remaining messages' indexes
    };
    // Deleting the middle of 0, 300, 600 would leave two time rows side by side, so one goes with
    // it. Deleting the last of 0, 300 would leave a time row with nothing below, so that goes too.
    // Inside a group the message goes alone, and the only message takes its time row along.
    const QList<Case> cases{
        {"only message", {0}, 0, {}},
        {"between two time rows", {0, 300, 600}, 1, {"t", "0", "t", "2"}},
        {"last after a time row", {0, 300}, 1, {"t", "0"}},
        {"inside a group", {0, 10, 20}, 1, {"t", "0", "2"}},
    };
    openScreen();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        screen->messageArray().clear();
        QList<KVMessageItemPtr> messages;
        for (qint64 t : c.times) {
            // The factory also writes the message to the store, which the checks before and after
            // the delete rely on.
            auto m = KVMessageItem::factoryAndInsertMessageWithMsgType(KVMessageTypeText, contact,
                                                                       QStringLiteral("%1 x%2").arg(QString::fromLatin1(c.name)).arg(t), {}, {}, 0, 0, 0,
                                                                       {}, false, {});
            ASSERT_TRUE(m);
            // The time has to be set before the insert below, because that is where the gap to the
            // previous message decides on a time row.
            m->msgTime = kBase + t;
            messages << m;
            screen->insertOneDataMessage(m, true);
        }
        const KVMessageItemPtr gone = messages.at(c.deleteIndex);
        // Shows that the row was in the store beforehand, so that its absence later is the work of
        // the delete.
        ASSERT_TRUE(KVMessageDBHelper::selectMessageWithGuid(gone->guid));
        screen->deleteOneMessage(gone);
        QStringList got;
        for (const KVMessageItemPtr &m : screen->messageArray())
            got << (m->categoryType() == KVMessageCategoryTypeDate ? QStringLiteral("t")
                                                                    : QString::number(messages.indexOf(m)));
        EXPECT_EQ(got, c.expected);
        EXPECT_FALSE(KVMessageDBHelper::selectMessageWithGuid(gone->guid)) << "the stored row goes too";
        EXPECT_EQ(screen->messageTableView()->numberOfRowsInSection(0), got.size());
    }
}

TEST_F(ChatLayersTest, DeletingARecallTipLeavesStoreAndRows)
{
    auto stored = KVMessageItem::factoryAndInsertMessageWithMsgType(KVMessageTypeText, contact, QStringLiteral("x"), {},
                                                                    {}, 0, 0, 0, {}, false, {});
    ASSERT_TRUE(stored);
    // The copy keeps the guid of the stored message. If the delete did go ahead for a tip, it
    // would hit that stored row, and the last check would show it.
    auto tip = std::make_shared<KVMessageItem>(*stored);
    tip->msgType = KVMessageTypeSystemTip; // reads as category 2
    openScreen({KVMessageItem::factoryDateMessageWithDate(stored->msgTime), tip});
    screen->deleteOneMessage(tip);
    EXPECT_EQ(screen->messageArray().size(), 2);
    EXPECT_TRUE(KVMessageDBHelper::selectMessageWithGuid(stored->guid));
}

TEST_F(ChatLayersTest, ReceivedListCountsOthersAndTakesReadStateOfOwnRows)
{
    auto own = message(0, true);
    openScreen(page(30, -4000) + QList<KVMessageItemPtr>{KVMessageItem::factoryDateMessageWithDate(kBase), own});
    // Read far from the bottom.
    screen->messageTableView()->setContentOffset(QPointF(0, 0));
    // The handler is called directly so that the run-to-bottom flag reflects the new offset before
    // it is asserted.
    screen->scrollViewDidScroll(screen->messageTableView());
    ASSERT_FALSE(screen->isShouldRunToBottom());

    auto shown = message(10);
    screen->insertMessageList({shown});
    const qint64 afterFirst = screen->noRunBottomMessageNumber();
    EXPECT_EQ(afterFirst, 1);

    // A copy with the same guid but another read state, as a repeated delivery would bring. The
    // list must carry the state over to the object already shown, which is why own itself is
    // checked below.
    auto ownRead = std::make_shared<KVMessageItem>(*own);
    ownRead->isRead = true;
    ownRead->readTime = kBase + 50;
    // The message at 20 is 10 s after the one already shown at 10 and needs no time row. The one
    // at 400 follows 380 s later and gets one, which makes the three added rows.
    auto a = message(20), b = message(400);
    auto again = std::make_shared<KVMessageItem>(*shown);
    const qsizetype before = screen->messageArray().size();
    screen->insertMessageList({again, a, ownRead, b});
    // Three from the other side (one already shown) count; two rows and a time row are added.
    EXPECT_EQ(screen->noRunBottomMessageNumber(), afterFirst + 3);
    EXPECT_EQ(screen->messageArray().size(), before + 3);
    EXPECT_EQ(screen->messageArray().last()->guid, b->guid);
    EXPECT_TRUE(own->isRead);
    EXPECT_EQ(own->readTime, kBase + 50);
    EXPECT_FALSE(screen->noRunToBottomMessageButton()->isHidden());
    // One from the first list plus three from the second; the repeated message counts again
    // although it adds no row.
    EXPECT_EQ(screen->noRunToBottomMessageButton()->currentTitle(), QStringLiteral("4"));
    shot(QStringLiteral("chat_layers_run_to_bottom_count"));

    // Scrolling within 240 of the bottom hides the button and zeroes the count.
    screen->didClickRunToBottomBtn();
    // Time is given for the scroll to end before the handler measures the distance to the bottom.
    clock->advance(1);
    testsupport::drainEvents();
    screen->scrollViewDidScroll(screen->messageTableView());
    EXPECT_TRUE(screen->noRunToBottomMessageButton()->isHidden());
    EXPECT_EQ(screen->noRunBottomMessageNumber(), 0);
    EXPECT_TRUE(screen->isShouldRunToBottom());
}

TEST_F(ChatLayersTest, OwnMessagesOnlyScrollToTheBottomWhileReadingOlderRows)
{
    openScreen(page(40));
    screen->messageTableView()->setContentOffset(QPointF(0, 0));
    screen->scrollViewDidScroll(screen->messageTableView());
    ASSERT_FALSE(screen->isShouldRunToBottom());
    // Both messages are the user's own, so the unread count stays at 0. The table still goes to
    // its largest offset although it stood at the top, unlike with received messages, which leave
    // the reader in place.
    screen->insertMessageList({message(40 * 60, true), message(40 * 60 + 5, true)});
    EXPECT_EQ(screen->noRunBottomMessageNumber(), 0);
    const auto table = screen->messageTableView();
    EXPECT_DOUBLE_EQ(table->contentOffset().y(), table->maximumContentOffset().y());
}

TEST_F(ChatLayersTest, RecallVoiceRefreshAndExistence)
{
    auto stored = KVMessageItem::factoryAndInsertMessageWithMsgType(KVMessageTypeText, contact, QStringLiteral("hi"), {},
                                                                    {}, 0, 0, 0, {}, false, {});
    auto voice = message(30, false, KVMessageTypeVoice);
    openScreen({KVMessageItem::factoryDateMessageWithDate(stored->msgTime), stored, voice});

    // Row 0 is the time row, so the index path points at the stored message in row 1.
    screen->revokeOneMessage({0, 1});
    EXPECT_EQ(stored->msgType, KVMessageTypeSystemTip);
    EXPECT_EQ(stored->categoryType(), KVMessageCategoryTypeSystemTip);
    EXPECT_EQ(stored->content, QStringLiteral("你撤回了一条消息"));
    // Read from the store again, because the checks above look at the object in memory and would
    // pass even if the recall had not been saved.
    const auto reread = KVMessageDBHelper::selectMessageWithGuid(stored->guid);
    ASSERT_TRUE(reread);
    EXPECT_EQ(reread->msgType, KVMessageTypeSystemTip);

    // Another object with the same guid. It must take the place of the old one in the array, so
    // the row afterwards holds copy and not voice.
    auto copy = std::make_shared<KVMessageItem>(*voice);
    copy->voiceTranslateText = QStringLiteral("转好的文字");
    EXPECT_TRUE(screen->updateVoiceMessage(copy));
    EXPECT_EQ(screen->messageArray().at(2), copy);
    EXPECT_TRUE(screen->updateVoiceMessage(copy)) << "the same object is refreshed in place";
    auto stranger = message(40, false, KVMessageTypeVoice);
    // A guid with no row here is refused, and the size check below makes sure that it was not
    // appended instead.
    EXPECT_FALSE(screen->updateVoiceMessage(stranger));
    EXPECT_EQ(screen->messageArray().size(), 3);

    // A fresh copy is passed, so existence has to be decided by guid and not by object identity.
    EXPECT_TRUE(screen->isExistMessage(std::make_shared<KVMessageItem>(*copy)));
    EXPECT_FALSE(screen->isExistMessage(stranger));
    auto noGuid = message(50);
    noGuid->guid.clear();
    EXPECT_FALSE(screen->isExistMessage(noGuid));
    EXPECT_EQ(screen->searchMessageIndexWithGuid(copy->guid), 2);
    EXPECT_EQ(screen->searchMessageIndexWithGuid({}), -1);
}

TEST_F(ChatLayersTest, DelayedReloadRunsOnceThreeSecondsAfterTheFirstCall)
{
    openScreen(page(3));
    // Calls come at 0, 0.5, 1, 1.5 and 2 s, and the loop ends at 2.5 s. If each call restarted the
    // delay, the reload would come at 5 s instead of 3 s.
    for (int i = 0; i < 5; ++i) {
        screen->reloadMyTabel();
        clock->advance(0.5);
        testsupport::drainEvents();
    }
    // A row added behind the table's back shows only when the reload runs.
    screen->messageArray().append(message(10000));
    EXPECT_TRUE(screen->isReloadMyTabel());
    // This brings the clock to 2.9 s, just before the reload is due; the table still reports the
    // old count, one less than the array. The next 0.2 s take it to 3.1 s.
    clock->advance(0.4);
    testsupport::drainEvents();
    EXPECT_EQ(screen->messageTableView()->numberOfRowsInSection(0), screen->messageArray().size() - 1);
    clock->advance(0.2);
    testsupport::drainEvents();
    EXPECT_FALSE(screen->isReloadMyTabel());
    EXPECT_EQ(screen->messageTableView()->numberOfRowsInSection(0), screen->messageArray().size());
}

TEST_F(ChatLayersTest, EditSelectionTakesOnlySelectableMessages)
{
    auto text = message(0, true);
    auto file = message(10, true, KVMessageTypeFile);
    file->filename = QStringLiteral("a.pdf");
    openScreen({KVMessageItem::factoryDateMessageWithDate(text->msgTime), text, file});
    screen->setIsEditingState(true);
    screen->editBottomMenuView()->show();
    screen->messageTableView()->reloadData();
    // Set to a value other than 0 so that the reset by the first tap can be seen.
    screen->setTextViewInputViewType(3);

    screen->didSelectRowAtIndexPath(screen->messageTableView(), {0, 0}); // time row
    EXPECT_EQ(screen->textViewInputViewType(), 0u) << "a tap still resets the input";
    EXPECT_TRUE(screen->mSelectedMsgArray().isEmpty());
    screen->didSelectRowAtIndexPath(screen->messageTableView(), {0, 2}); // a file cannot be selected
    EXPECT_TRUE(screen->mSelectedMsgArray().isEmpty());
    screen->didSelectRowAtIndexPath(screen->messageTableView(), {0, 1});
    EXPECT_EQ(screen->configSelectedMessages(), QList<KVMessageItemPtr>{text});
    EXPECT_TRUE(screen->editForwardBtn()->isEnabled());
    // The same row is tapped a second time, which takes the message out of the selection. With
    // nothing selected the forward button is disabled and dimmed.
    screen->didSelectRowAtIndexPath(screen->messageTableView(), {0, 1});
    EXPECT_TRUE(screen->configSelectedMessages().isEmpty());
    EXPECT_FALSE(screen->editForwardBtn()->isEnabled());
    EXPECT_DOUBLE_EQ(screen->editForwardBtn()->alpha(), 0.5);
}

TEST_F(ChatLayersTest, VisibleReceivedRowsAreMarkedReadOnlyInOneToOneChatsWhileShown)
{
    // The same rows are shown in both chat types, so that differences in the read marks come from
    // the type alone.
    for (qint64 chatType : {1, 2}) {
        SCOPED_TRACE(chatType);
        QList<KVMessageItemPtr> rows = page(40);
        // The voice message is the newest, so it lies at the end the table first scrolls to. It
        // stays unread there because of its type, not because it is out of view.
        auto voice = message(40 * 60, false, KVMessageTypeVoice);
        rows << voice;
        openScreen(rows, chatType);
        int read = 0;
        for (const KVMessageItemPtr &m : screen->messageArray())
            read += m->categoryType() == KVMessageCategoryTypeMessage && m->isRead;
        if (chatType != 1) {
            EXPECT_EQ(read, 0);
        } else {
            // Only rows on screen (near the bottom after the first scroll); never the voice row.
            const QList<IndexPath> visible = screen->messageTableView()->indexPathsForVisibleRows();
            int visibleMessages = 0;
            for (const IndexPath &ip : visible) {
                const auto m = screen->messageArray().at(ip.row);
                // Time rows and the voice row are left out, as neither is marked. What remains
                // must equal the number of read messages in the whole array, so no row off screen
                // was marked.
                visibleMessages += m->categoryType() == KVMessageCategoryTypeMessage && m->msgType != KVMessageTypeVoice;
            }
            // Without this, the comparison below would also hold if nothing were visible and
            // nothing were read.
            EXPECT_GT(read, 0);
            EXPECT_EQ(read, visibleMessages);
            EXPECT_FALSE(voice->isRead);
            EXPECT_FALSE(screen->messageArray().at(2)->isRead) << "the oldest rows are off screen";
        }
        closeScreen();
    }
}

TEST_F(ChatLayersTest, RowsDrawTheirCells)
{
    openScreen({KVMessageItem::factoryDateMessageWithDate(kBase), message(0), message(5, true)});
    auto *table = screen->messageTableView();
    // qobject_cast gives null for a cell of another class, so these lines check the kind of cell
    // and not merely that there is one.
    EXPECT_TRUE(qobject_cast<QNOtherMessageOfTimeCell *>(table->cellForRowAtIndexPath({0, 0})));
    EXPECT_TRUE(qobject_cast<QNMessageOfTextCell *>(table->cellForRowAtIndexPath({0, 1})));
    EXPECT_DOUBLE_EQ(table->rectForRowAtIndexPath({0, 0}).height(), 48);
    EXPECT_EQ(screen->numberOfRowsInSection(screen->chatlistTableView(), 0), 0) << "the side list stays empty";
}

TEST_F(ChatLayersTest, ScreenshotOfEveryRowKind)
{
    const QString picture = testsupport::testHome() + QStringLiteral("/pic.png");
    // A real picture file is written first, and the message's width, height and content are given
    // the same 300 by 200.
    QImage image(300, 200, QImage::Format_RGB32);
    image.fill(QColor(120, 180, 230));
    ASSERT_TRUE(image.save(picture));
    auto text = message(0);
    text->content = QStringLiteral("您好，我是您的译员，请问需要什么帮助？");
    auto own = message(20, true);
    own->content = QStringLiteral("我想预约明天上午的电话翻译。");
    auto voice = message(40, false, KVMessageTypeVoice);
    auto pic = message(300, true, KVMessageTypePicture);
    pic->setFilepath(picture);
    pic->filename = QStringLiteral("pic.png");
    pic->width = 300;
    pic->height = 200;
    pic->content = QNMessageUtility::imageJsonDataSizeWithWight(300, 200);
    auto map = message(320, false, KVMessageTypeLocation);
    map->content = QStringLiteral("天安门广场");
    map->filename = QStringLiteral("北京市东城区东长安街");
    auto file = message(340, true, KVMessageTypeFile);
    file->filename = QStringLiteral("合同.pdf");
    file->filesize = 204800;
    auto tip = message(360, true);
    tip->msgType = KVMessageTypeSystemTip;
    tip->content = QStringLiteral("你撤回了一条消息");
    // The messages are listed newest first, as insertDateMessage expects. Their times have one
    // long gap, from 40 to 300, so the seven messages get two time rows and the table shows nine
    // rows.
    openScreen(QNMT_TableViewController::insertDateMessage({tip, file, map, pic, voice, own, text}));
    shot(QStringLiteral("chat_layers_every_row_kind"));
    for (const KVMessageItemPtr &m : screen->messageArray()) {
        // The loop runs over the time rows too, so each kind of row in the picture must report a
        // real height.
        EXPECT_GT(QNTableViewCellUtility::heightForRowWithMessage(m, 1), 1);
    }
}
