/*
 * Pushed texts go through the app's parser, and the tests check what is stored, what is announced
 * and in which order, and how starts, stops, holds and pauses steer the work. The ParserTest cases
 * push over a connection to the test server; the plain tests sign in locally and hand texts
 * straight to the parser. Parsing runs on the parser's own queue and the results are announced on
 * the main thread, so a typical check waits for a count, then syncs that queue, then drains the
 * main thread's events. The parser is shared, so the plain tests reset the pipeline at their start
 * and end.
 */
#include "PipelineFixture.h"

#include "KVFaceTimeManager.h"
#include "KVLoggerManager.h"
#include "KVNoticeMessageDBHelper.h"

#include <spdlog/sinks/ostream_sink.h>

#include <future>
#include <sstream>

using testsupport::waitUntil;

namespace {

// The notifications that the fixture records. One that is missing here would not show up in
// names(), which the call signalling test compares in order.
const QStringList kParserNotes = {KVMessageCenterDidReceivedMessageNoti, KVMessageCenterDidReceivedNoticeMessageNoti,
                                  QNNotificationRevokeMessage, QNNotificationKeyForVideoCallbackNoti,
                                  KVMessageCenterOfRefreshCallListNotification, KVMessageCenterOfRefreshUserInfo};

class ParserTest : public PipelineTest {
protected:
    KVMessageItemPtr stored(const QString &guid) { return KVMessageDBHelper::selectMessageWithGuid(guid); }
    // Recording starts when the fixture is built, so nothing announced after connect() is missed.
    NotificationLog notes{kParserNotes};
};

// Five texts are pushed and four messages result, as the second push of m1 is dropped by its guid.
TEST_F(ParserTest, ChatMessagesAreStoredOnceAndAnnouncedInOrderOnTheMainThread)
{
    ASSERT_TRUE(connect());
    const auto m1 = service.serviceSend(uid, text(QStringLiteral("one")));
    const auto m2 = service.serviceSend(uid, text(QStringLiteral("two")));
    // The same message pushed again later, and a copy whose code is text.
    server->pushText(uid, compactJson(lumora::MessageService::messageJson(m1)));
    QJsonObject codeAsText = chatEnvelope(chatId, QStringLiteral("guid-text-code"), 7, QStringLiteral("three"));
    codeAsText.insert(QStringLiteral("code"), QStringLiteral("5"));
    server->pushText(uid, compactJson(codeAsText));
    // Viewed elsewhere already: stored, but the unread count stays.
    QJsonObject viewed = chatEnvelope(chatId, QStringLiteral("guid-viewed"), 8, QStringLiteral("four"));
    viewed.insert(QStringLiteral("state"), 1);
    server->pushText(uid, compactJson(viewed));

    // This count alone cannot show that no fifth announcement follows, so the queue and the events
    // are run dry below and the size is checked again.
    ASSERT_TRUE(waitUntil([&] { return notes.named(KVMessageCenterDidReceivedMessageNoti).size() == 4; }));
    ASSERT_TRUE(waitUntil([] { return KVMessageParserManager::shared().pendingCount() == 0; }));
    // An empty sync returns once the work queued before it is done. It must come before
    // drainEvents, because that work may still post to the main thread.
    KVMessageParserManager::shared().parserQueue().sync([] {});
    testsupport::drainEvents();

    const auto seen = notes.named(KVMessageCenterDidReceivedMessageNoti);
    ASSERT_EQ(seen.size(), 4);
    QStringList guids;
    for (const auto &s : seen) {
        EXPECT_TRUE(s.onMain);
        guids.append(s.object.value<KVMessageItemPtr>()->guid);
    }
    EXPECT_EQ(guids, (QStringList{m1.guid, m2.guid, QStringLiteral("guid-text-code"), QStringLiteral("guid-viewed")}));
    ASSERT_TRUE(stored(m1.guid));
    EXPECT_EQ(stored(m1.guid)->content, QStringLiteral("one"));
    EXPECT_EQ(stored(m1.guid)->msgid, m1.msgid);
    EXPECT_EQ(stored(m2.guid)->chatId, chatId);
    EXPECT_EQ(stored(QStringLiteral("guid-text-code"))->content, QStringLiteral("three"));
    EXPECT_EQ(KVMessageDBHelper::selectMessageListWithChatId(qint32(chatId), 0)->size(), 4);
    const auto row = KVChatListDBHelper::selectChatListItemWithContactId(chatId);
    ASSERT_TRUE(row);
    // Four messages are stored but only three count as unread, since "guid-viewed" came with state
    // 1. It still becomes the row's latest content.
    EXPECT_EQ(row->unReadCount, 3);
    EXPECT_EQ(row->content, QStringLiteral("four"));
    // The row is looked up by the chat's id, while its contactId holds the sender, 10000.
    EXPECT_EQ(row->contactId, 10000);
}

// A message is kept and announced only together with its conversation row: when the store
// refuses the row, the message is rolled back with it and the next ones go on.
TEST_F(ParserTest, AMessageWhoseRowIsRefusedIsNeitherKeptNorAnnounced)
{
    const qint64 refusedChat = chatId + 1;
    const auto db = KVDatabaseManager::userDatabaseForTransactionUse();
    ASSERT_TRUE(db);
    // ABORT undoes only the failing insert and leaves the transaction open, so the message is gone
    // afterwards only if the parser rolls it back itself.
    ASSERT_TRUE(db->execute(QStringLiteral("CREATE TRIGGER refuse_row BEFORE INSERT ON ChatListTable WHEN NEW.groupId = %1 "
                                           "BEGIN SELECT RAISE(ABORT, 'row refused'); END")
                                .arg(refusedChat)));
    ASSERT_TRUE(connect());
    server->pushText(uid, compactJson(chatEnvelope(chatId, QStringLiteral("kept-1"), 1, QStringLiteral("one"))));
    // The refused message is pushed between two good ones, so "kept-2" shows that the parser goes
    // on after the failure.
    server->pushText(uid, compactJson(chatEnvelope(refusedChat, QStringLiteral("refused"), 2, QStringLiteral("two"))));
    server->pushText(uid, compactJson(chatEnvelope(chatId, QStringLiteral("kept-2"), 3, QStringLiteral("three"))));
    ASSERT_TRUE(waitUntil([&] { return notes.named(KVMessageCenterDidReceivedMessageNoti).size() == 2; }));
    ASSERT_TRUE(waitUntil([] { return KVMessageParserManager::shared().pendingCount() == 0; }));
    KVMessageParserManager::shared().parserQueue().sync([] {});
    testsupport::drainEvents();

    QStringList announced;
    for (const auto &n : notes.named(KVMessageCenterDidReceivedMessageNoti))
        announced.append(n.object.value<KVMessageItemPtr>()->guid);
    EXPECT_EQ(announced, (QStringList{QStringLiteral("kept-1"), QStringLiteral("kept-2")}));
    EXPECT_FALSE(KVMessageDBHelper::containsMessageWithGuid(QStringLiteral("refused")));
    EXPECT_EQ(KVChatListDBHelper::selectChatListItemWithContactId(refusedChat), nullptr);
    // Both kept messages count, and the refused one in the other chat adds nothing here.
    EXPECT_EQ(unreadOf(chatId), 2);
}

// Three pushes give two notices: a repeated notice is known by its message id, and equal content
// under a new id is a notice of its own.
TEST_F(ParserTest, NoticesAreStoredOnceWithTheirRow)
{
    ASSERT_TRUE(connect());
    const QJsonObject content{{QStringLiteral("tpl_id"), QStringLiteral("t1")},
                              {QStringLiteral("title"), QStringLiteral("订单完成")},
                              {QStringLiteral("msg_type"), 3},
                              {QStringLiteral("time"), 1700000000.5},
                              {QStringLiteral("msg_type_name"), QStringLiteral("订单通知")}};
    const auto n = service.sendNotice(uid, content);
    // The added space makes the text differ from the first push, so only the id inside can show
    // that it is the same notice.
    server->pushText(uid, compactJson(lumora::MessageService::noticeJson(n)) + QStringLiteral(" ")); // same notice again
    // Sent as a new notice with the same content, it is stored and counted: two items and an
    // unread count of 2.
    service.sendNotice(uid, content);
    ASSERT_TRUE(waitUntil([&] { return notes.named(KVMessageCenterDidReceivedNoticeMessageNoti).size() == 2; }));
    KVMessageParserManager::shared().parserQueue().sync([] {});
    testsupport::drainEvents();
    EXPECT_EQ(notes.named(KVMessageCenterDidReceivedNoticeMessageNoti).size(), 2);
    EXPECT_EQ(notes.named(KVMessageCenterDidReceivedNoticeMessageNoti).first().object.value<KVNoticeMessageItemPtr>()->messageId,
              n.msgid);
    EXPECT_EQ(KVNoticeMessageDBHelper::selectMessageItemsWithMsgtype(3, 0)->size(), 2);
    const auto row = KVChatListDBHelper::selectNoticeItemWithType(3);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->unReadCount, 2);
    EXPECT_EQ(row->nickname, QStringLiteral("订单通知"));
}

// A recall turns the stored message with its guid into a system tip. When there is no such
// message, the tip is stored as a new one under that guid.
TEST_F(ParserTest, RecallsReplaceTheStoredMessageOrAddASystemTip)
{
    ASSERT_TRUE(connect());
    const auto theirs = service.serviceSend(uid, text(QStringLiteral("oops")));
    ASSERT_TRUE(waitUntil([&] { return notes.named(KVMessageCenterDidReceivedMessageNoti).size() == 1; }));

    struct Case {
        const char *name;
        QString guid;
        qint64 from;
        QString expected;
        qint32 unreadAfter;
    };
    // The sender picks the wording: uid gives the text for one's own recall, anyone else the text
    // for the other side. Replacing a message that was already counted leaves unread at 1; the
    // added tip raises it to 2.
    const QList<Case> cases = {
        {"their stored message", theirs.guid, 10000, QStringLiteral("对方撤回了一条消息"), 1},
        {"my own message, not stored here", QStringLiteral("mine-elsewhere"), uid, QStringLiteral("你撤回了一条消息"), 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject recall = chatEnvelope(chatId, c.guid, 900, QString(), c.from);
        recall.insert(QStringLiteral("code"), 1);
        recall.insert(QStringLiteral("content"), compactJson({{QStringLiteral("type"), 120}}));
        // The count is taken before the push, so the wait below ends on this case's own recall and
        // not on that of the case before.
        const auto before = notes.named(QNNotificationRevokeMessage).size();
        server->pushText(uid, compactJson(recall));
        ASSERT_TRUE(waitUntil([&] { return notes.named(QNNotificationRevokeMessage).size() == before + 1; }));
        const auto note = notes.named(QNNotificationRevokeMessage).last();
        EXPECT_TRUE(note.onMain);
        EXPECT_EQ(note.object.value<KVMessageItemPtr>()->content, c.expected);
        const auto row = stored(c.guid);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->msgType, KVMessageTypeSystemTip);
        EXPECT_EQ(row->content, c.expected);
        EXPECT_EQ(unreadOf(chatId), c.unreadAfter);
    }
}

// The expected lists are compared in order. Type 1 always refreshes the call list and sends the
// video note ahead of it only while the call screen shows; type 5 sends both either way, with the
// list first.
TEST_F(ParserTest, CallSignallingFollowsTheCallScreenSeam)
{
    ASSERT_TRUE(connect());
    const QString video = QNNotificationKeyForVideoCallbackNoti;
    const QString list = KVMessageCenterOfRefreshCallListNotification;
    struct Case {
        qint64 handletype;
        bool displaying;
        QStringList expected;
    };
    const QList<Case> cases = {
        {1, false, {list}},      {1, true, {video, list}}, {5, false, {list, video}},
        {5, true, {list, video}}, {3, false, {video}},
    };
    for (const Case &c : cases) {
        // The trace joins both values in one number: type 5 with the screen shown reads 51.
        SCOPED_TRACE(c.handletype * 10 + c.displaying);
        KVFaceTimeManager::sharedManager().setFacetimeDisplaying(c.displaying);
        // Cleared before the push, so names() holds this case's notifications only.
        notes.clear();
        const QJsonObject content{{QStringLiteral("type"), 210}, {QStringLiteral("handletype"), c.handletype},
                                  {QStringLiteral("room"), QStringLiteral("r1")}};
        server->pushText(uid, compactJson({{QStringLiteral("code"), 1}, {QStringLiteral("content"), compactJson(content)}}));
        // A marker after it: once the marker is announced, the signal's notifications are in.
        server->pushText(uid, compactJson(chatEnvelope(chatId, QStringLiteral("marker%1%2").arg(c.handletype).arg(c.displaying), 1, QStringLiteral("m"))));
        // The marker's guid carries both case values, such as "marker51". A guid used twice would
        // be dropped as a repeat, and this wait would then run out.
        ASSERT_TRUE(waitUntil([&] { return !notes.named(KVMessageCenterDidReceivedMessageNoti).isEmpty(); }));
        QStringList got = notes.names();
        got.removeAll(KVMessageCenterDidReceivedMessageNoti);
        EXPECT_EQ(got, c.expected);
        for (const auto &s : notes.all()) {
            EXPECT_TRUE(s.onMain);
        }
        if (!notes.named(video).isEmpty()) {
            EXPECT_EQ(notes.named(video).first().object.toJsonObject().value(QStringLiteral("room")).toString(), QStringLiteral("r1"));
        }
    }
    // The flag sits on a shared manager and would otherwise stay set for later tests.
    KVFaceTimeManager::sharedManager().setFacetimeDisplaying(false);
}

// Of the pages 3, 1, 2 and 0 only 1 and 2 cause a reload, so both counts end at 2.
TEST_F(ParserTest, RefreshCommandsReloadTheUserForPagesOneAndTwo)
{
    ASSERT_TRUE(connect());
    int reloads = 0;
    // The reloader runs on the main thread, the same one that reads the count, so a plain int is
    // enough.
    KVMessageParserManager::shared().setUserInfoReloader([&] {
        EXPECT_TRUE(platform::isMainThread());
        ++reloads;
    });
    for (int page : {3, 1, 2, 0}) {
        // Here the code is a text and the content an object; the call signals above send a number
        // and a text. The parser takes both forms.
        const QJsonObject content{{QStringLiteral("type"), 1}, {QStringLiteral("command"), QJsonObject{{QStringLiteral("page"), page}}}};
        server->pushText(uid, compactJson({{QStringLiteral("code"), QStringLiteral("1")}, {QStringLiteral("content"), content}}));
    }
    server->pushText(uid, compactJson(chatEnvelope(chatId, QStringLiteral("marker"), 1, QStringLiteral("m"))));
    ASSERT_TRUE(waitUntil([&] { return !notes.named(KVMessageCenterDidReceivedMessageNoti).isEmpty(); }));
    // The marker was pushed last and texts are parsed in order, so all four commands have been
    // handled by now.
    EXPECT_EQ(reloads, 2);
    EXPECT_EQ(notes.named(KVMessageCenterOfRefreshUserInfo).size(), 2);
}

// State "1" parses, "0" stops and "2" holds. Texts are taken in under all three, but only "1"
// works them off.
TEST_F(ParserTest, TextsQueuedWhileStoppedAreParsedAfterTheStartOrDroppedByAStop)
{
    ASSERT_TRUE(connect());
    auto &parser = KVMessageParserManager::shared();
    // Held (state "2"): pushes queue without being parsed; a stop empties the queue and leaves "2".
    parser.updateParserState(2);
    server->pushText(uid, QStringLiteral("not json at all"));
    const auto dropped = service.serviceSend(uid, text(QStringLiteral("dropped")));
    // The broken text counts as well, since nothing is read as JSON until it is parsed.
    ASSERT_TRUE(waitUntil([&] { return parser.pendingCount() == 2; }));
    parser.updateParserState(0);
    EXPECT_EQ(parser.parserState(), QStringLiteral("2"));
    EXPECT_EQ(parser.pendingCount(), 0);

    // Stopped ("0"): three pushes wait; a start parses them in arrival order, a bad text between
    // them does not stop the others.
    parser.updateParserState(1);
    // A stop leaves a hold in place, so the way from "2" to "0" leads through a start.
    parser.updateParserState(0);
    EXPECT_EQ(parser.parserState(), QStringLiteral("0"));
    const auto a = service.serviceSend(uid, text(QStringLiteral("a")));
    // This is valid JSON but an array and not an envelope, another kind of bad text than the one
    // above.
    server->pushText(uid, QStringLiteral("[1, 2]"));
    const auto b = service.serviceSend(uid, text(QStringLiteral("b")));
    const auto c = service.serviceSend(uid, text(QStringLiteral("c")));
    // Four are pending: three messages and the array between them.
    ASSERT_TRUE(waitUntil([&] { return parser.pendingCount() == 4; }));
    testsupport::drainEvents();
    EXPECT_TRUE(notes.named(KVMessageCenterDidReceivedMessageNoti).isEmpty());
    parser.updateParserState(1);
    ASSERT_TRUE(waitUntil([&] { return notes.named(KVMessageCenterDidReceivedMessageNoti).size() == 3; }));
    QStringList order;
    for (const auto &s : notes.named(KVMessageCenterDidReceivedMessageNoti))
        order.append(s.object.value<KVMessageItemPtr>()->guid);
    EXPECT_EQ(order, (QStringList{a.guid, b.guid, c.guid}));
    // The message emptied out by the stop during the hold does not come back with the later start.
    EXPECT_FALSE(stored(dropped.guid));
}

// Without the pause a burst is stored in batches: every text parsed once, in order, and each
// announcement made only when its message can be read back from the store.
TEST(ParserBulk, ABurstIsStoredInOrderAndAnnouncedOnceStored)
{
    resetPipeline();
    signInLocally(78);
    auto &parser = KVMessageParserManager::shared();
    // An interval of 0 turns the pause off and brings in the batched path.
    parser.setParserInterval(0);
    QStringList announced;
    int readable = 0;
    QObject owner;
    platform::NotificationCenter::defaultCenter().addObserver(
        KVMessageCenterDidReceivedMessageNoti,
        [&](const platform::Notification &n) {
            const auto m = n.object.value<KVMessageItemPtr>();
            announced.append(m->guid);
            // The lookup runs inside the callback, so a message announced before it can be read
            // from the store leaves readable below kBurst.
            if (KVMessageDBHelper::containsMessageWithGuid(m->guid))
                ++readable;
        },
        &owner);

    constexpr int kBurst = 600;
    QStringList expected;
    for (int i = 0; i < kBurst; ++i) {
        const QString guid = QStringLiteral("bulk-%1").arg(i);
        expected.append(guid);
        // The messages rotate over the chats 6, 7 and 8, 200 for each, so the order has to hold
        // across chats and not only within one.
        parser.receivedOnlineMessage(compactJson(chatEnvelope(6 + i % 3, guid, i + 1, QStringLiteral("n%1").arg(i))));
        if (i == 10)
            parser.receivedOnlineMessage(QStringLiteral("{broken")); // skipped, the rest go on
        if (i == 20) // already stored by an earlier push: dropped
            parser.receivedOnlineMessage(compactJson(chatEnvelope(6, QStringLiteral("bulk-3"), 4, QStringLiteral("again"))));
        if (i == 100)
            parser.updateParserState(1); // the rest arrive while the parser runs
    }
    // With >= a surplus announcement ends the wait too, and the exact comparison below then
    // reports it.
    ASSERT_TRUE(waitUntil([&] { return announced.size() >= kBurst; }));
    parser.parserQueue().sync([] {});
    testsupport::drainEvents();
    EXPECT_EQ(announced, expected);
    EXPECT_EQ(readable, kBurst);
    // Three times 200 is 600: the repeated "bulk-3" must not raise the unread count of chat 6.
    EXPECT_EQ(unreadOf(6) + unreadOf(7) + unreadOf(8), kBurst);
    // The first text wins: "n3" stays and "again" is not written over it.
    EXPECT_EQ(KVMessageDBHelper::selectMessageWithGuid(QStringLiteral("bulk-3"))->content, QStringLiteral("n3"));

    // A stop drops what is not parsed yet; a start afterwards parses only later pushes.
    parser.updateParserState(0);
    // The stop may come while a pass is still running, so the test lets that pass finish before
    // the next text is queued.
    parser.parserQueue().sync([] {});
    parser.receivedOnlineMessage(compactJson(chatEnvelope(6, QStringLiteral("late-dropped"), 9000, QStringLiteral("x"))));
    // This second stop comes between the two late texts, so only the one queued before it is
    // emptied out.
    parser.updateParserState(0);
    parser.receivedOnlineMessage(compactJson(chatEnvelope(6, QStringLiteral("late-kept"), 9001, QStringLiteral("y"))));
    parser.updateParserState(1);
    ASSERT_TRUE(waitUntil([&] { return announced.size() == kBurst + 1; }));
    parser.parserQueue().sync([] {});
    testsupport::drainEvents();
    EXPECT_EQ(announced.last(), QStringLiteral("late-kept"));
    EXPECT_FALSE(KVMessageDBHelper::containsMessageWithGuid(QStringLiteral("late-dropped")));
    resetPipeline();
}

// Without pause the texts at hand are stored in one transaction, each message a savepoint of
// it: a message whose row is refused rolls back alone.
TEST(ParserBulk, ARefusedRowLeavesTheRestOfTheBatchStoredAndAnnounced)
{
    resetPipeline();
    signInLocally(79);
    const auto db = KVDatabaseManager::userDatabaseForTransactionUse();
    // Each insert of a row for chat 9 now fails. The even messages go to chat 8 and are not
    // touched by the trigger.
    ASSERT_TRUE(db->execute(QStringLiteral("CREATE TRIGGER refuse_row BEFORE INSERT ON ChatListTable WHEN NEW.groupId = 9 "
                                           "BEGIN SELECT RAISE(ABORT, 'row refused'); END")));
    std::ostringstream console;
    // The log goes to a string stream, so the refusals can be counted at the end.
    KVLoggerManager logger(testsupport::testHome() + QStringLiteral("/Logs"),
                           std::make_shared<spdlog::sinks::ostream_sink_mt>(console));
    auto &parser = KVMessageParserManager::shared();
    parser.setParserInterval(0);
    QStringList announced;
    QObject owner;
    collectAnnouncedGuids(announced, &owner);
    // Accepted and refused messages alternate: b-0, b-2 and b-4 go to chat 8, the odd ones to chat
    // 9. Each rollback therefore has a good message before it in the same batch.
    for (int i = 0; i < 6; ++i)
        parser.receivedOnlineMessage(
            compactJson(chatEnvelope(i % 2 ? 9 : 8, QStringLiteral("b-%1").arg(i), i + 1, QStringLiteral("n%1").arg(i))));
    // The start comes after all six are queued, so that they are at hand together.
    parser.updateParserState(1);
    // The wait is on the pending count because the refused messages are never announced.
    ASSERT_TRUE(waitUntil([&] { return parser.pendingCount() == 0; }));
    parser.parserQueue().sync([] {});
    testsupport::drainEvents();
    EXPECT_EQ(announced, (QStringList{QStringLiteral("b-0"), QStringLiteral("b-2"), QStringLiteral("b-4")}));
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(KVMessageDBHelper::containsMessageWithGuid(QStringLiteral("b-%1").arg(i)), i % 2 == 0) << i;
    }
    EXPECT_EQ(unreadOf(8), 3);
    // unreadOf gives -1 for a chat without a row, which tells it apart from a row with nothing
    // unread.
    EXPECT_EQ(unreadOf(9), -1);
    // Each refusal reaches the log once, though the batch was tried twice.
    logger.flush();
    // Three messages were refused, so three lines are expected; a line for each attempt would make
    // it six.
    EXPECT_EQ(QString::fromStdString(console.str()).count(QStringLiteral("row refused")), 3);
    resetPipeline();
}

// A pass queued (or a pause started) while the parser ran may only start after a stop or a hold:
// it takes nothing then, and what arrived meanwhile waits for the next start, parsed once.
TEST(ParserStop, APassQueuedBeforeAStopOrHoldParsesNothingUntilTheNextStart)
{
    struct Case {
        const char *name;
        quint64 state; // 0 stop, 2 hold
        double interval; // 0: bulk batches
        bool duringPause; // the stop comes while the pause after a message runs
    };
    const QList<Case> cases = {
        {"stop, paced", 0, 0.03, false}, {"hold, paced", 2, 0.03, false}, {"stop, bulk", 0, 0, false},
        {"hold, bulk", 2, 0, false},     {"stop during the pause", 0, 0.03, true},
    };
    // The round goes into both the user id and the guids, so no case meets a message stored by an
    // earlier one.
    int round = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        resetPipeline();
        signInLocally(90 + round);
        testsupport::ManualClock clock;
        NotificationLog notes{{KVMessageCenterDidReceivedMessageNoti}};
        auto &parser = KVMessageParserManager::shared();
        parser.setParserInterval(c.interval);
        auto envelope = [&](const QString &guid, qint64 msgid) {
            // The guid gets the round added, such as "late-0", while the content stays the bare
            // word, which is what announced() returns.
            return compactJson(chatEnvelope(5, QStringLiteral("%1-%2").arg(guid).arg(round), msgid, guid));
        };
        auto announced = [&] {
            QStringList out;
            for (const auto &n : notes.named(KVMessageCenterDidReceivedMessageNoti))
                out.append(n.object.value<KVMessageItemPtr>()->content);
            return out;
        };
        if (c.duringPause) {
            parser.receivedOnlineMessage(envelope(QStringLiteral("first"), 1));
            parser.updateParserState(1);
            // The stop has to fall inside the pause, so the test waits until "first" is parsed and
            // the pause has begun.
            ASSERT_TRUE(waitUntil([&] { return parser.isPausing(); }));
            parser.updateParserState(c.state);
        } else {
            // The queue busy, so the pass the start queues runs only after the stop or hold.
            std::promise<void> release;
            // The gate blocks the parser queue until release is set. The pass queued by the start
            // then waits behind it and first runs when the state is already 0 or 2.
            parser.parserQueue().async([gate = release.get_future().share()] { gate.wait(); });
            parser.updateParserState(1);
            parser.updateParserState(c.state);
            // This arrives after the stop or hold, so it is not among the texts a stop empties and
            // has to wait for the next start.
            parser.receivedOnlineMessage(envelope(QStringLiteral("late"), 2));
            release.set_value();
        }
        if (c.duringPause)
            parser.receivedOnlineMessage(envelope(QStringLiteral("late"), 2));
        parser.parserQueue().sync([] {});
        // One second is well past the pause of 0.03, so a pass left over from the pause gets its
        // chance to run. The sync after it lets that pass finish before the checks.
        clock.advance(1);
        parser.parserQueue().sync([] {});
        testsupport::drainEvents();
        // "late" is still queued: the leftover pass has neither parsed nor dropped it.
        EXPECT_EQ(parser.pendingCount(), 1);
        EXPECT_EQ(announced(), c.duringPause ? QStringList{QStringLiteral("first")} : QStringList{});
        // The leftover pass must not put the state back to 1 either.
        EXPECT_EQ(parser.parserState(), QString::number(c.state));

        parser.updateParserState(1);
        ASSERT_TRUE(waitUntil([&] { return announced().contains(QStringLiteral("late")); }));
        parser.parserQueue().sync([] {});
        testsupport::drainEvents();
        // Parsed once, even though both the leftover pass and the new start could have taken it.
        EXPECT_EQ(announced().count(QStringLiteral("late")), 1);
        EXPECT_EQ(parser.pendingCount(), 0);
        clock.advance(1); // the pause after the last message ends on this clock
        parser.parserQueue().sync([] {});
        ++round;
    }
    resetPipeline();
}

// The pause between two messages runs on the platform clock.
TEST(ParserPacing, MessagesAreParsedThreeHundredthsOfASecondApart)
{
    resetPipeline();
    signInLocally(77);
    testsupport::ManualClock clock;
    NotificationLog notes{{KVMessageCenterDidReceivedMessageNoti}};
    auto &parser = KVMessageParserManager::shared();
    // Both copies are the same text with the guid "g0", so the six texts of this test, five of
    // them distinct, are reduced by guid as they are parsed.
    const QString same = compactJson(chatEnvelope(5, QStringLiteral("g0"), 1, QStringLiteral("zero")));
    parser.receivedOnlineMessage(same);
    parser.receivedOnlineMessage(same); // queued twice before parsing: parsed once
    for (int i = 1; i <= 2; ++i)
        parser.receivedOnlineMessage(compactJson(chatEnvelope(5, QStringLiteral("g%1").arg(i), i + 1, QStringLiteral("n"))));
    parser.updateParserState(1);
    // The count is seen before the parser has scheduled its pause: wait for the queue too.
    auto count = [&] {
        parser.parserQueue().sync([] {});
        return notes.named(KVMessageCenterDidReceivedMessageNoti).size();
    };
    // The first message needs no move of the clock: the pause comes after a message, not before
    // it.
    ASSERT_TRUE(waitUntil([&] { return count() == 1; }));
    parser.parserQueue().sync([] {});
    // One millisecond short of the pause, so the second message must still wait. The 0.001 added
    // below completes the 0.030.
    clock.advance(0.029);
    parser.parserQueue().sync([] {});
    testsupport::drainEvents();
    EXPECT_EQ(count(), 1);
    clock.advance(0.001);
    ASSERT_TRUE(waitUntil([&] { return count() == 2; }));
    // Another push while the pause runs waits for it.
    parser.receivedOnlineMessage(compactJson(chatEnvelope(5, QStringLiteral("g3"), 9, QStringLiteral("n"))));
    parser.parserQueue().sync([] {});
    testsupport::drainEvents();
    EXPECT_EQ(count(), 2);
    // Each full pause lets exactly one more message through, although two are waiting at this
    // point.
    clock.advance(0.03);
    ASSERT_TRUE(waitUntil([&] { return count() == 3; }));
    clock.advance(0.03);
    ASSERT_TRUE(waitUntil([&] { return count() == 4; }));
    // One more pause brings nothing new: g0 to g3 make four, and the second copy of g0 has left no
    // trace in the count.
    clock.advance(0.03);
    parser.parserQueue().sync([] {});
    testsupport::drainEvents();
    EXPECT_EQ(count(), 4);
    EXPECT_EQ(unreadOf(5), 4);
    resetPipeline();
}

} // namespace
