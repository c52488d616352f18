// Conversation rows: upserts for received, sent and left chats, notices, badge and order.
#include "StoreTestSupport.h"

#include "KVChatListDBHelper.h"
#include "KVContactListDBHelper.h"
#include "KVMessageDBHelper.h"

#include <atomic>
#include <thread>

namespace {

// Checks how the conversation list changes as messages arrive, are sent, fail or are read, and as
// a chat is left. Most tests sign in first, since the list lives in a per-user database, then
// write through the chat list helper and read the row back through it. A row is identified by its
// group id together with its category, so a conversation and a notice type may share a number;
// several tests build such pairs to show which calls tell them apart and which do not. The
// builders make bare rows and notices, leaving other fields to the test that needs them.
KVChatListItemPtr row(qint64 contactId, qint64 groupId, KVChatListCategoryType category, qint32 unread,
                      bool marked = false, bool pinned = false, qint64 time = 0)
{
    auto r = std::make_shared<KVChatListItem>();
    r->contactId = contactId;
    r->groupId = groupId;
    r->categoryType = category;
    r->unReadCount = unread;
    r->markUnRead = marked;
    r->sort = pinned;
    r->lastMsgTime = time;
    return r;
}

// Builds a notice whose title and icon address come from its id and type. The time is a double, so
// a test can pass a fraction of a second, and an empty name lets the row's default name show.
KVNoticeMessageItemPtr notice(qint32 type, qint64 id, double time, const QString &name = {})
{
    auto n = std::make_shared<KVNoticeMessageItem>();
    n->msgType = type;
    n->messageId = id;
    n->time = time;
    n->title = QStringLiteral("title %1").arg(id);
    n->noticeName = name;
    n->noticeAvatar = QStringLiteral("https://ico/%1").arg(type);
    return n;
}

} // namespace

// Runs each insert type against a chat without a row and against a row that already has 9 unread,
// as creating and updating a row give different counts.
TEST_F(StoreTest, ReceivedMessagesFollowTheUnreadInsertTypes)
{
    // The last three arguments describe the service contact, whose id, name and logo are expected
    // on the rows below.
    signIn(1, QStringLiteral("500"), QStringLiteral("客服小美"), QStringLiteral("https://logo"));
    struct Case {
        qint64 type;
        qint32 total;
        qint32 onNew;
        qint32 onNine;
    };
    // Add counts up by one (0 to 1, 9 to 10) and ignores the total. Total stores the given 5
    // whatever was there. Keep leaves the count alone, so a new row starts at 0, and the unlisted
    // value 0 behaves like Keep.
    const Case cases[] = {{KVUnreadInsertTypeAdd, 0, 1, 10},
                          {KVUnreadInsertTypeTotal, 5, 5, 5},
                          {KVUnreadInsertTypeKeep, 5, 0, 9},
                          {0, 5, 0, 9}};
    qint64 chat = 100;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        // A fresh chat number per case, 101 to 104, makes the first message create the row.
        ++chat;
        KVChatListDBHelper::receivedMessageWithInsertOrUpdateChatlist(
            received(chat, QStringLiteral("n%1").arg(chat), 1, 10), c.type, c.total);
        auto r = KVChatListDBHelper::selectChatListItemWithContactId(chat);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->unReadCount, c.onNew);

        // Sets the old count directly, so that the second message takes the update path from a
        // known 9.
        r->unReadCount = 9;
        ASSERT_TRUE(KVChatListDBHelper::insertOrUpdateChatListItem(r));
        KVChatListDBHelper::receivedMessageWithInsertOrUpdateChatlist(
            received(chat, QStringLiteral("e%1").arg(chat), 2, 20), c.type, c.total);
        EXPECT_EQ(KVChatListDBHelper::selectChatListItemWithContactId(chat)->unReadCount, c.onNine);
    }

    // The row of a chat without a stored contact is the service contact's.
    auto r = KVChatListDBHelper::selectChatListItemWithContactId(101);
    EXPECT_EQ(r->contactId, 500);
    EXPECT_EQ(r->nickname, QStringLiteral("客服小美"));
    EXPECT_EQ(r->avatarUrl, QStringLiteral("https://logo"));
    EXPECT_EQ(r->guid, QStringLiteral("e101"));
    EXPECT_EQ(r->msgid, 2);
    EXPECT_EQ(r->lastMsgTime, 20);
    EXPECT_EQ(r->content, QStringLiteral("text e101"));
}

// Follows one row through its life: received, left with a draft, received again, marked, sent,
// failed and delivered. The steps build on each other, so their order matters.
TEST_F(StoreTest, ReceivedMessageUsesTheStoredContactAndKeepsADraft)
{
    signIn(1);
    ASSERT_TRUE(KVContactListDBHelper::insertOrReplaceContact(contact(900, 7, QStringLiteral("王五"))));
    KVChatListDBHelper::receivedMessageWithInsertOrUpdateChatlist(received(7, QStringLiteral("a"), 5, 100),
                                                                  KVUnreadInsertTypeAdd, 0);
    auto r = KVChatListDBHelper::selectChatListItemWithContactId(7);
    ASSERT_NE(r, nullptr);
    // The stored contact for group 7 supplies the name and contact id here, in place of the
    // service contact.
    EXPECT_EQ(r->nickname, QStringLiteral("王五"));
    EXPECT_EQ(r->contactId, 900);

    // Leave the chat with a draft, then receive an older picture.
    auto draft = std::make_shared<KVMessageItem>();
    draft->content = QStringLiteral("还没写完");
    draft->msgTime = 200;
    // The draft state makes the row hold the unfinished text. The second argument is stored as
    // audioChat, which is checked after the next message.
    KVChatListDBHelper::exitChatCtlWithInsertOrUpdateChatlistRemindState(KVChatUserRemindStateDraft, true,
                                                                         contact(900, 7, QStringLiteral("王五")), draft);
    // This message is older than the draft (50 against 200) and is the user's own, yet it still
    // becomes the last message and raises unread from 1 to 2. Only the content gives way to the
    // draft.
    auto picture = received(7, QStringLiteral("pic"), 6, 50, KVMessageTypePicture);
    picture->isMyMsg = true;
    picture->status = KVMessageStatusSuccess;
    KVChatListDBHelper::receivedMessageWithInsertOrUpdateChatlist(picture, KVUnreadInsertTypeAdd, 0);
    r = KVChatListDBHelper::selectChatListItemWithContactId(7);
    EXPECT_EQ(r->content, QStringLiteral("还没写完"));
    EXPECT_EQ(r->remindState, KVChatUserRemindStateDraft);
    EXPECT_TRUE(r->audioChat);
    EXPECT_EQ(r->unReadCount, 2);
    EXPECT_EQ(r->lastMsgTime, 50) << "the message passed always becomes the last one";
    EXPECT_EQ(r->msgid, 6);
    EXPECT_EQ(r->guid, QStringLiteral("pic"));
    EXPECT_TRUE(r->isMyMsg);

    // Sending replaces the content and clears unread, keeping the draft state and the mark.
    ASSERT_TRUE(KVChatListDBHelper::updateChatlistMarkUnRead(true, r));
    auto sent = received(7, QStringLiteral("out"), 0, 300, KVMessageTypeVoice);
    sent->status = KVMessageStatusQueued;
    // The name comes from the contact passed in, not from the stored one, which still has the old
    // name.
    KVChatListDBHelper::insertOrUpdateChatList(contact(900, 7, QStringLiteral("王五改")), sent);
    r = KVChatListDBHelper::selectChatListItemWithContactId(7);
    // A voice message has no text to show in the list, so a fixed label stands in for its content.
    EXPECT_EQ(r->content, QStringLiteral("[语音]"));
    EXPECT_EQ(r->unReadCount, 0);
    EXPECT_TRUE(r->markUnRead);
    EXPECT_EQ(r->remindState, KVChatUserRemindStateDraft);
    EXPECT_EQ(r->nickname, QStringLiteral("王五改"));
    EXPECT_EQ(r->msgStatus, KVMessageStatusQueued);

    // The send result: a failure keeps msgid and time, a success sets both.
    ASSERT_TRUE(KVChatListDBHelper::updateChatlistMessageStatus(KVMessageStatusFail, 77, 999, QStringLiteral("out")));
    r = KVChatListDBHelper::selectChatListItemWithContactId(7);
    EXPECT_EQ(r->msgStatus, KVMessageStatusFail);
    EXPECT_EQ(r->msgid, 0);
    EXPECT_EQ(r->lastMsgTime, 300);
    ASSERT_TRUE(KVChatListDBHelper::updateChatlistMessageStatus(KVMessageStatusSuccess, 77, 999, QStringLiteral("out")));
    r = KVChatListDBHelper::selectChatListItemWithContactId(7);
    EXPECT_EQ(r->msgid, 77);
    EXPECT_EQ(r->lastMsgTime, 999);
}

// Gives the stored row a distinct value in many columns, then compares column by column, so a
// column overwritten by accident shows up by name.
TEST_F(StoreTest, ReceivedMessageOnAStoredRowChangesItsLastMessageAndUnreadOnly)
{
    signIn(1);
    auto stored = row(900, 7, KVChatListCategoryTypeConversation, 4, true, true, 10);
    stored->nickname = QStringLiteral("王五");
    stored->community = QStringLiteral("社区");
    stored->avatarUrl = QStringLiteral("https://a/7");
    stored->audioChat = true;
    stored->isRead = true;
    stored->content = QStringLiteral("旧的");
    stored->msgStatus = KVMessageStatusFail;
    // A notice row with the same number is another row and stays as it is.
    auto noticeRow = row(0, 7, KVChatListCategoryTypeNotice, 2, false, false, 5);
    ASSERT_TRUE(KVChatListDBHelper::insertChatListItems({stored, noticeRow}));

    auto m = received(7, QStringLiteral("new"), 42, 4242);
    m->isMyMsg = true;
    m->status = KVMessageStatusQueued;
    ASSERT_TRUE(KVChatListDBHelper::receivedMessageWithInsertOrUpdateChatlist(m, KVUnreadInsertTypeAdd, 0));

    // Starts as a copy of the stored row and changes just the seven fields a message may touch.
    // The pin, the unread mark, the read flag, the names and the contact id must therefore
    // survive, although this test stores no contact for chat 7.
    auto expected = std::make_shared<KVChatListItem>(*stored);
    expected->unReadCount = 5;
    expected->lastMsgTime = 4242;
    expected->content = QStringLiteral("text new");
    expected->msgStatus = KVMessageStatusQueued;
    expected->guid = QStringLiteral("new");
    expected->msgid = 42;
    expected->isMyMsg = true;
    const auto list = KVChatListDBHelper::selectChatList();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 2);
    const auto &binding = KVChatListItem::dbBinding();
    // Reads both rows numbered 7, one by each category, and expects the notice row to match what
    // was inserted.
    for (const auto &[got, want] : {std::pair{KVChatListDBHelper::selectChatListItemWithContactId(7), expected},
                                    std::pair{KVChatListDBHelper::selectNoticeItemWithType(7), noticeRow}}) {
        ASSERT_NE(got, nullptr);
        // The columns come from the record's own binding, so a column added there is compared
        // without a change here.
        for (const auto &column : binding.columns()) {
            SCOPED_TRACE(column.name.toStdString());
            EXPECT_EQ(column.get(*got), column.get(*want));
        }
    }
}

// Leaving a chat with nothing in it must not create a row. Leaving one that has a row refreshes
// the last message but does not count as reading it.
TEST_F(StoreTest, LeavingAChat)
{
    signIn(1);
    auto empty = std::make_shared<KVMessageItem>();
    empty->msgTime = 10;
    KVChatListDBHelper::exitChatCtlWithInsertOrUpdateChatlistRemindState(KVChatUserRemindStateNone, false,
                                                                         contact(2, 20), empty);
    EXPECT_EQ(KVChatListDBHelper::selectChatListItemWithContactId(20), nullptr) << "an empty new chat makes no row";

    // Creates the row with 4 unread through the Total type, giving the next steps a count that
    // could be lost.
    KVChatListDBHelper::receivedMessageWithInsertOrUpdateChatlist(received(20, QStringLiteral("x"), 1, 5),
                                                                  KVUnreadInsertTypeTotal, 4);
    auto r = KVChatListDBHelper::selectChatListItemWithContactId(20);
    ASSERT_TRUE(KVChatListDBHelper::updateChatlistMarkUnRead(true, r));
    auto last = received(20, QStringLiteral("x"), 1, 5);
    // The read flag is the one difference from the message already on the row, so it shows that
    // leaving copies the message's state.
    last->isRead = true;
    KVChatListDBHelper::exitChatCtlWithInsertOrUpdateChatlistRemindState(KVChatUserRemindStateNone, false,
                                                                         contact(2, 20), last);
    r = KVChatListDBHelper::selectChatListItemWithContactId(20);
    // Leaving keeps both the count and the manual mark; clearing them takes the separate call
    // below.
    EXPECT_EQ(r->unReadCount, 4);
    EXPECT_TRUE(r->markUnRead);
    EXPECT_TRUE(r->isRead);

    // Zeroing one chat also removes its mark, unlike the call that zeroes the whole list, which
    // leaves marks in place.
    ASSERT_TRUE(KVChatListDBHelper::updateChatlistUnReadCountZeroWithContactId(20, KVChatListCategoryTypeConversation));
    r = KVChatListDBHelper::selectChatListItemWithContactId(20);
    EXPECT_EQ(r->unReadCount, 0);
    EXPECT_FALSE(r->markUnRead);
}

// Notices of one type share a row: the second one replaces the title and name and raises the
// count, even though its message id differs.
TEST_F(StoreTest, NoticesHaveOneRowPerType)
{
    signIn(1);
    KVChatListDBHelper::receivedNoticeWithInsertOrUpdateChatlist(notice(3, 1, 1700000000.9), KVUnreadInsertTypeAdd, 0);
    auto r = KVChatListDBHelper::selectNoticeItemWithType(3);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->categoryType, KVChatListCategoryTypeNotice);
    // The notice came without a name, so the row gets the default one.
    EXPECT_EQ(r->nickname, QStringLiteral("消息通知"));
    // The fraction is cut off, not rounded: 1700000000.9 would otherwise become 1700000001.
    EXPECT_EQ(r->lastMsgTime, 1700000000);
    EXPECT_EQ(r->unReadCount, 1);
    EXPECT_EQ(r->content, QStringLiteral("title 1"));
    EXPECT_EQ(r->contactId, 0);
    EXPECT_TRUE(r->guid.isNull());

    KVChatListDBHelper::receivedNoticeWithInsertOrUpdateChatlist(notice(3, 2, 1700000500, QStringLiteral("系统公告")),
                                                                 KVUnreadInsertTypeAdd, 0);
    r = KVChatListDBHelper::selectNoticeItemWithType(3);
    EXPECT_EQ(r->unReadCount, 2);
    EXPECT_EQ(r->nickname, QStringLiteral("系统公告"));
    EXPECT_EQ(r->content, QStringLiteral("title 2"));

    // A conversation may share the number; deleting removes both.
    KVChatListDBHelper::receivedMessageWithInsertOrUpdateChatlist(received(3, QStringLiteral("m"), 1, 1),
                                                                  KVUnreadInsertTypeAdd, 0);
    EXPECT_EQ(KVChatListDBHelper::selectChatList()->size(), 2);
    // The row passed in is a conversation, but deletion goes by the number and takes the notice
    // row of type 3 as well.
    ASSERT_TRUE(KVChatListDBHelper::deleteChatListWithContact(row(0, 3, KVChatListCategoryTypeConversation, 0)));
    EXPECT_TRUE(KVChatListDBHelper::selectChatList()->isEmpty());
}

// The badge adds up conversations by their unread messages, while a notice row with unread items
// counts once, however many it holds.
TEST_F(StoreTest, BadgeCountsRowsByTheirKind)
{
    signIn(1);
    ASSERT_TRUE(KVChatListDBHelper::insertChatListItems({row(1, 10, KVChatListCategoryTypeConversation, 3),
                                                         row(2, 11, KVChatListCategoryTypeConversation, 0, true),
                                                         row(0, 12, KVChatListCategoryTypeNotice, 7),
                                                         row(0, 13, KVChatListCategoryTypeNotice, 0)}));
    // Chat 10 gives 3, the marked chat 11 gives 1 although it has no unread messages, notice 12
    // gives 1 for its 7, and notice 13 gives 0: 5 in total.
    EXPECT_EQ(KVChatListDBHelper::selectUnReadMessageCount(), 5);
    // Leaving out chat 10 takes away its 3 and leaves 1 + 1.
    EXPECT_EQ(KVChatListDBHelper::selectUnReadMessageCountWithContactId(10), 2);
    // Leaving out chat 12 also leaves out the notice row of type 12.
    EXPECT_EQ(KVChatListDBHelper::selectUnReadMessageCountWithContactId(12), 4);

    ASSERT_TRUE(KVChatListDBHelper::updateAllChatlistUnReadCountZero());
    EXPECT_EQ(KVChatListDBHelper::selectUnReadMessageCount(), 1) << "the marked row still counts";

    // The 32-bit id cannot reach a row above the signed 32-bit range.
    ASSERT_TRUE(KVChatListDBHelper::insertOrUpdateChatListItem(row(1, 0x100000005LL, KVChatListCategoryTypeConversation, 2)));
    // The cast cuts 0x100000005 down to 5, which matches no row, so nothing is left out: 1 for the
    // marked chat plus 2 for the new row gives 3.
    EXPECT_EQ(KVChatListDBHelper::selectUnReadMessageCountWithContactId(static_cast<qint32>(0x100000005LL)), 3);
}

// The rows are inserted out of order, and three of them share time 100, so each sorting rule
// decides at least one position.
TEST_F(StoreTest, ListOrderIsPinThenTimeThenContact)
{
    signIn(1);
    ASSERT_TRUE(KVChatListDBHelper::insertChatListItems({row(5, 1, KVChatListCategoryTypeConversation, 0, false, false, 100),
                                                         row(9, 2, KVChatListCategoryTypeConversation, 0, false, false, 100),
                                                         row(0, 3, KVChatListCategoryTypeNotice, 0, false, false, 100),
                                                         row(1, 4, KVChatListCategoryTypeConversation, 0, false, true, 1),
                                                         row(2, 5, KVChatListCategoryTypeConversation, 0, false, false, 200)}));
    QList<qint64> groups;
    const auto list = KVChatListDBHelper::selectChatList();
    ASSERT_TRUE(list.has_value());
    for (const auto &r : *list)
        groups << r->groupId;
    // Chat 4 leads because it is pinned, despite having the oldest time. Chat 5 follows with time
    // 200. The three at time 100 go by contact id, highest first: 9 (chat 2), 5 (chat 1), 0
    // (notice 3).
    EXPECT_EQ(groups, (QList<qint64>{4, 5, 2, 1, 3}));

    // The pin toggles on the row of both ids.
    ASSERT_TRUE(KVChatListDBHelper::updateChatlistSort(true, row(2, 5, KVChatListCategoryTypeConversation, 0)));
    EXPECT_TRUE(KVChatListDBHelper::selectChatListItemWithContactId(5)->sort);
    // Chat 4 belongs to contact 1, so the id 999 finds no row. The call still reports success,
    // which means a true result does not prove that a pin changed.
    ASSERT_TRUE(KVChatListDBHelper::updateChatlistSort(false, row(999, 4, KVChatListCategoryTypeConversation, 0)));
    EXPECT_TRUE(KVChatListDBHelper::selectChatListItemWithContactId(4)->sort) << "another contact id matches nothing";
}

// A window returns the keys of the whole list but loads full records just for the requested range.
// The test also covers reading single records by key.
TEST_F(StoreTest, AWindowReadsEveryKeyInListOrderAndTheRecordsOfItsRowsOnly)
{
    EXPECT_FALSE(KVChatListDBHelper::selectChatListWindow(0, 10).has_value()) << "no database while signed out";
    signIn(1);
    // Two rows share a group id (a conversation and a notice type); equal times fall back to
    // the contact id, then to the key.
    KVChatListItemList rows = {row(5, 1, KVChatListCategoryTypeConversation, 0, false, false, 100),
                               row(9, 2, KVChatListCategoryTypeConversation, 3, false, false, 100),
                               row(0, 3, KVChatListCategoryTypeNotice, 1, false, false, 100),
                               row(0, 2, KVChatListCategoryTypeNotice, 0, false, false, 100),
                               row(1, 4, KVChatListCategoryTypeConversation, 0, true, true, 1),
                               row(2, 5, KVChatListCategoryTypeConversation, 0, false, false, 200)};
    // Names each row after its insertion index, so a record can be recognised even where two rows
    // share a group id.
    for (qsizetype i = 0; i < rows.size(); ++i)
        rows[i]->nickname = QStringLiteral("name %1").arg(i);
    ASSERT_TRUE(KVChatListDBHelper::insertChatListItems(rows));
    const auto full = KVChatListDBHelper::selectChatList();
    ASSERT_TRUE(full.has_value());

    // The last two entries are notices with equal time and contact id 0, so the key decides, with
    // the higher number first: 3 before 2.
    const QList<KVChatListKey> order = {{4, KVChatListCategoryTypeConversation}, {5, KVChatListCategoryTypeConversation},
                                        {2, KVChatListCategoryTypeConversation}, {1, KVChatListCategoryTypeConversation},
                                        {3, KVChatListCategoryTypeNotice},       {2, KVChatListCategoryTypeNotice}};
    struct Case {
        qint64 first, count;
        qint64 expectedFirst, expectedRecords;
    };
    // A window past the end is cut short: first 4, count 10 gives the 2 remaining rows. A start
    // beyond the 6 rows is pulled back to 6 and gives none. A negative start becomes 0 without
    // shortening the count, so first -2, count 2 still gives two rows. A count of 0 keeps its
    // start.
    for (const Case c : {Case{0, 6, 0, 6}, Case{2, 3, 2, 3}, Case{4, 10, 4, 2}, Case{6, 3, 6, 0}, Case{9, 3, 6, 0},
                         Case{-2, 2, 0, 2}, Case{1, 0, 1, 0}}) {
        SCOPED_TRACE(QStringLiteral("first %1 count %2").arg(c.first).arg(c.count).toStdString());
        const auto window = KVChatListDBHelper::selectChatListWindow(c.first, c.count);
        ASSERT_TRUE(window.has_value());
        // The keys are complete and in order whatever range was asked for, even when no record is
        // returned.
        EXPECT_EQ(window->keys, order);
        EXPECT_EQ(window->first, c.expectedFirst);
        ASSERT_EQ(window->records.size(), c.expectedRecords);
        for (qint64 i = 0; i < c.expectedRecords; ++i) {
            const KVChatListItemPtr &r = window->records[i];
            // Record i of the window lies at i plus the corrected start in the full list, not at i
            // plus the start that was asked for.
            const KVChatListItemPtr &expected = full->at(i + c.expectedFirst);
            ASSERT_NE(r, nullptr);
            EXPECT_EQ(r->groupId, order[i + c.expectedFirst].groupId);
            EXPECT_EQ(r->categoryType, order[i + c.expectedFirst].categoryType);
            EXPECT_EQ(r->nickname, expected->nickname); // the same order as the full list
            EXPECT_EQ(r->unReadCount, expected->unReadCount);
            EXPECT_EQ(r->markUnRead, expected->markUnRead);
        }
    }

    // By key: in the keys' order, a key asked twice answered twice, a row gone answered null.
    ASSERT_TRUE(KVChatListDBHelper::deleteChatListWithContact(row(0, 3, KVChatListCategoryTypeNotice, 0)));
    // The last key pairs number 5 with the notice category. Just a conversation has that number,
    // so the answer is null: both parts of a key must match.
    const auto some = KVChatListDBHelper::selectChatListItemsWithKeys(
        {{2, KVChatListCategoryTypeNotice}, {3, KVChatListCategoryTypeNotice}, {5, KVChatListCategoryTypeConversation},
         {2, KVChatListCategoryTypeNotice}, {5, KVChatListCategoryTypeNotice}});
    ASSERT_TRUE(some.has_value());
    ASSERT_EQ(some->size(), 5);
    EXPECT_EQ(some->at(0)->nickname, QStringLiteral("name 3"));
    EXPECT_EQ(some->at(1), nullptr);
    EXPECT_EQ(some->at(2)->nickname, QStringLiteral("name 5"));
    EXPECT_EQ(some->at(3)->nickname, QStringLiteral("name 3"));
    EXPECT_EQ(some->at(4), nullptr);
    // An empty request is a success with an empty list, distinct from the missing value given when
    // there is no database.
    EXPECT_EQ(KVChatListDBHelper::selectChatListItemsWithKeys({})->size(), 0);
}

// Covers which keys a row may have, whether bulk writes are all or nothing, and which fields the
// update calls write.
TEST_F(StoreTest, RowWritesRefuseTheEmptyKeyAndBulkWritesRollBack)
{
    signIn(1);
    // A conversation needs a group id other than 0, whereas 0 is accepted as a notice type on the
    // next line.
    EXPECT_FALSE(KVChatListDBHelper::insertOrUpdateChatListItem(row(1, 0, KVChatListCategoryTypeConversation, 0)));
    EXPECT_TRUE(KVChatListDBHelper::insertOrUpdateChatListItem(row(0, 0, KVChatListCategoryTypeNotice, 0)));

    ASSERT_TRUE(KVChatListDBHelper::insertChatListItems({row(1, 10, KVChatListCategoryTypeConversation, 1)}));
    // The first row is new and the second repeats the stored key of chat 10. A bulk insert does
    // not replace, so it fails, and chat 20, written before the failure, must be gone too.
    EXPECT_FALSE(KVChatListDBHelper::insertChatListItems({row(2, 20, KVChatListCategoryTypeConversation, 1),
                                                          row(1, 10, KVChatListCategoryTypeConversation, 1)}));
    EXPECT_EQ(KVChatListDBHelper::selectChatListItemWithContactId(20), nullptr);
    EXPECT_TRUE(KVChatListDBHelper::insertChatListItems({}));

    // Bulk update: a draft row keeps its content.
    auto draft = row(1, 10, KVChatListCategoryTypeConversation, 0);
    // Unlike the bulk insert, this call overwrites the existing row of chat 10, resetting its
    // unread count from 1 to 0.
    ASSERT_TRUE(KVChatListDBHelper::insertOrUpdateChatListItem(draft));
    auto upd = row(1, 10, KVChatListCategoryTypeConversation, 6);
    upd->content = QStringLiteral("new");
    upd->msgid = 8;
    // The draft state is set on the incoming item, not on the row stored above. It stops the
    // content from being written while unread and msgid still go through, so the content stays
    // null instead of becoming "new".
    upd->remindState = KVChatUserRemindStateDraft;
    // The second item is no draft, so its content is written. It also shows that one bulk update
    // can mix conversations and notices.
    auto upd2 = row(0, 0, KVChatListCategoryTypeNotice, 3);
    upd2->content = QStringLiteral("notice text");
    ASSERT_TRUE(KVChatListDBHelper::updateChatListItems({upd, upd2}));
    auto r = KVChatListDBHelper::selectChatListItemWithContactId(10);
    EXPECT_EQ(r->unReadCount, 6);
    EXPECT_EQ(r->msgid, 8);
    EXPECT_TRUE(r->content.isNull());
    EXPECT_EQ(KVChatListDBHelper::selectNoticeItemWithType(0)->content, QStringLiteral("notice text"));

    // Info updates of conversation rows.
    auto info = contact(55, 10, QStringLiteral("新名字"));
    ASSERT_TRUE(KVChatListDBHelper::updateChatlistInfos(QList<KVContactItemPtr>{info}));
    EXPECT_EQ(KVChatListDBHelper::selectChatListItemWithContactId(10)->nickname, QStringLiteral("新名字"));
    // The contact id differs from the one on the row. This update finds the row by its group id
    // and replaces the contact id, whereas the pin call needs both ids to match.
    auto renamed = row(77, 10, KVChatListCategoryTypeConversation, 0);
    renamed->nickname = QStringLiteral("再改");
    ASSERT_TRUE(KVChatListDBHelper::updateChatListInfo(renamed));
    EXPECT_EQ(KVChatListDBHelper::selectChatListItemWithContactId(10)->contactId, 77);
    ASSERT_TRUE(KVChatListDBHelper::deleteChatListItems({renamed}));
    EXPECT_EQ(KVChatListDBHelper::selectChatListItemWithContactId(10), nullptr);
}

// Two threads add to the same row, which does not exist at the start, so they may also compete to
// create it. If reading the count and writing it back were not one step, two threads could read
// the same value and one increment would vanish.
TEST_F(StoreTest, ConcurrentUpsertsOfOneRowLoseNoIncrement)
{
    signIn(1);
    constexpr int kPerThread = 300;
    std::atomic<bool> go{false};
    auto worker = [&](const QString &prefix) {
        // Both threads spin here until the flag is set, so that the first does not finish its loop
        // before the second has started.
        while (!go.load()) {
        }
        for (int i = 0; i < kPerThread; ++i)
            KVChatListDBHelper::receivedMessageWithInsertOrUpdateChatlist(
                received(7, prefix + QString::number(i), i, i), KVUnreadInsertTypeAdd, 0);
    };
    std::thread a(worker, QStringLiteral("a"));
    std::thread b(worker, QStringLiteral("b"));
    go = true;
    // Both threads must end before the row is read, and before the flag and the lambda they refer
    // to go out of scope.
    a.join();
    b.join();
    auto r = KVChatListDBHelper::selectChatListItemWithContactId(7);
    ASSERT_NE(r, nullptr);
    // 2 times 300 messages, each adding one, must give exactly 600.
    EXPECT_EQ(r->unReadCount, 2 * kPerThread);
}
