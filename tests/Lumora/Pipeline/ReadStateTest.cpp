/*
 * Runs the read manager against the in-process server and checks two kinds of report: batched read
 * receipts (msg.member.msg.read) and arrival acknowledgements (msg.member.msg.arrive). Each test
 * connects first, feeds the manager, then compares the server's request log with the read-record
 * table, which holds a receipt until the server accepts it. The receipt tests move time by hand
 * through a ManualClock, so the batching delays are exact. Because requests and replies are
 * asynchronous, checks on them follow a waitUntil or a round trip.
 */
#include "PipelineFixture.h"
#include "StepWhileNoRequestWaits.h"

#include "KVMessageReadManager.h"
#include "KVNoticeMessageDBHelper.h"
#include "KVReadRecordDBHelper.h"

#include <algorithm>

using testsupport::waitUntil;

namespace {

class ReadStateTest : public PipelineTest {
protected:
    // The pending read receipts of a chat, as kept in the read-record table.
    static QList<qint64> kept(qint32 chat)
    {
        // A select that gives no value counts as an empty list here, so an empty result means
        // "nothing found" and does not prove that the query worked.
        QList<qint64> out;
        for (const auto &r : KVReadRecordDBHelper::selectAllFailReadRecords().value_or(KVMessageReadRecordItemList{}))
            if (r->contactId == chat)
                out.append(r->messageId);
        // Sorted by number, so expectations do not depend on the order of the rows.
        std::sort(out.begin(), out.end());
        return out;
    }
    // Builds a message already marked read; without a guid it carries only its chat and server id.
    static KVMessageItemPtr read(qint64 chat, qint64 msgid, const QString &guid = {})
    {
        auto m = std::make_shared<KVMessageItem>();
        m->chatId = chat;
        m->msgid = msgid;
        m->guid = guid;
        m->isRead = true;
        return m;
    }
    // A request through the channel, answered: those sent before it on the connection have
    // reached the server (it takes them one at a time, in order).
    void roundTrip()
    {
        server->registerMethod(
            QStringLiteral("test.marker"), [](const lumora::ServerRequest &) { return lumora::ServerReply::ok(); },
            lumora::SessionRule::None);
        // Shared with the callback, so a reply that comes after the wait has given up still writes
        // to a live flag.
        auto answered = std::make_shared<bool>(false);
        KVUdpNetwork::shared().reqWithInterface(QStringLiteral("test.marker"), {},
            [answered](quint64, qint32, const QString &, const QJsonValue &) { *answered = true; });
        // A failed ASSERT leaves only this helper; the calling test runs on.
        ASSERT_TRUE(waitUntil([answered] { return *answered; }));
    }
    // Sorts whole bodies as text, since the order of requests between chats is not fixed; the ids
    // inside a body stay in the order they were sent.
    static QStringList readBodies(const QList<testsupport::CapturedRequest> &records)
    {
        QStringList out;
        for (const auto &r : records)
            out.append(r.body.value(QStringLiteral("msgid")).toString());
        out.sort();
        return out;
    }
};

TEST_F(ReadStateTest, ReadsAreBatchedPerChatAfterOneSecondAndKeptUntilAccepted)
{
    ASSERT_TRUE(connect());
    testsupport::ManualClock clock;
    // A stored row is needed to watch the local read flag change; the other reads below have no
    // row of their own.
    auto stored = std::make_shared<KVMessageItem>();
    stored->chatId = 7;
    stored->msgid = 12;
    stored->guid = QStringLiteral("g12");
    ASSERT_TRUE(KVMessageDBHelper::insertMessage(stored));

    auto &manager = KVMessageReadManager::shared();
    manager.insertRecordForRead(read(7, 12, QStringLiteral("g12")));
    manager.insertRecordForRead(read(7, 13));
    manager.insertRecordForRead(read(7, 12)); // twice in the window: once
    manager.insertRecordForRead(read(8, 5));
    manager.insertRecordForRead(read(9, 4123));
    manager.insertRecordForRead(read(9, 123)); // compared whole, so not a part of 4123
    manager.insertRecordForRead(read(9, 0));   // no server id: nothing

    // The local flag is written 0.3 s after the reads: still unset at 0.29, set at 0.30.
    clock.advance(0.29);
    EXPECT_FALSE(KVMessageDBHelper::selectMessageWithGuid(QStringLiteral("g12"))->isRead);
    clock.advance(0.01);
    EXPECT_TRUE(KVMessageDBHelper::selectMessageWithGuid(QStringLiteral("g12"))->isRead);
    // Now at 0.99 s, just short of the one-second batch. The round trip makes the empty log
    // meaningful: a receipt sent too early would have reached the server before the marker.
    clock.advance(0.69);
    testsupport::drainEvents();
    roundTrip();
    EXPECT_TRUE(requests(QStringLiteral("msg.member.msg.read")).isEmpty());
    clock.advance(0.01);
    // Kept before the server has answered.
    EXPECT_EQ(kept(7), (QList<qint64>{12, 13}));
    EXPECT_EQ(kept(9), (QList<qint64>{123, 4123}));
    ASSERT_TRUE(waitUntil([&] { return requests(QStringLiteral("msg.member.msg.read")).size() == 3; }));
    // One request per chat. As text "4123,123" sorts before "5", and 4123 stays ahead of 123
    // because it was inserted first, while kept(9) lists them by number.
    EXPECT_EQ(readBodies(requests(QStringLiteral("msg.member.msg.read"))),
              (QStringList{QStringLiteral("12,13"), QStringLiteral("4123,123"), QStringLiteral("5")}));
    EXPECT_TRUE(waitUntil([&] { return kept(7).isEmpty() && kept(8).isEmpty() && kept(9).isEmpty(); }));
    EXPECT_TRUE(testsupport::chatReadMsgids(server->requestLog()).contains(4123));
}

TEST_F(ReadStateTest, AFailedReportStaysKeptUntilItIsQueuedAgain)
{
    ASSERT_TRUE(connect());
    testsupport::ManualClock clock;
    // Takes over the method name, so every read report is now answered with error 500.
    server->registerMethod(QStringLiteral("msg.member.msg.read"),
                           [](const lumora::ServerRequest &) { return lumora::ServerReply::error(500, QStringLiteral("busy")); });
    auto &manager = KVMessageReadManager::shared();
    manager.insertRecordForRead(read(7, 31));
    manager.insertRecordForRead(read(7, 32));
    clock.advance(1.0);
    ASSERT_TRUE(waitUntil([&] { return requests(QStringLiteral("msg.member.msg.read")).size() == 1; }));
    // The log shows a request before its reply is handled. Waiting for no pending request, then
    // draining events, lets the failure take effect before the table is checked.
    ASSERT_TRUE(waitUntil([] { return KVUdpNetwork::shared().pendingCount() == 0; }));
    testsupport::drainEvents();
    EXPECT_EQ(kept(7), (QList<qint64>{31, 32}));
    clock.advance(5.0);
    testsupport::drainEvents();
    roundTrip();
    EXPECT_EQ(requests(QStringLiteral("msg.member.msg.read")).size(), 1); // no retry of its own

    lumora::MessageService fresh(server.server()); // the server accepts again
    manager.reReqForFailReadMessage();
    // Nothing else moves the manual clock, so the wait condition itself steps it by 1.0, the
    // length of the batch window, until the second request shows up.
    ASSERT_TRUE(waitUntil([&] {
        stepWhileNoRequestWaits(clock, 1.0);
        return requests(QStringLiteral("msg.member.msg.read")).size() == 2;
    }));
    EXPECT_EQ(requests(QStringLiteral("msg.member.msg.read")).last().body.value(QStringLiteral("msgid")).toString(),
              QStringLiteral("31,32"));
    EXPECT_TRUE(waitUntil([&] { return kept(7).isEmpty(); }));
}

TEST_F(ReadStateTest, ClearingAConversationAcknowledgesTheHighestArrival)
{
    ASSERT_TRUE(connect());
    auto &manager = KVMessageReadManager::shared();
    const auto arrives = [&] { return requests(QStringLiteral("msg.member.msg.arrive")); };
    // Valid only once a request has been logged, since last() needs a non-empty list; hence each
    // use follows a wait.
    auto lastBody = [&] { return arrives().last().body; };

    // A conversation with nothing received and id 0: unread zeroed, nothing sent.
    auto row = std::make_shared<KVChatListItem>();
    // The chat is found by its groupId, 7, not by contactId. unreadOf gives -1 for a missing row,
    // so the 0 expected below also proves that the row was found.
    row->groupId = 7;
    row->contactId = 10000;
    row->unReadCount = 4;
    ASSERT_TRUE(KVChatListDBHelper::insertOrUpdateChatListItem(row));
    manager.clearChatUserReceivedMessageCountWithContactId(7, 0, KVChatListCategoryTypeConversation);
    EXPECT_EQ(unreadOf(7), 0);

    // A notice type with nothing stored: acknowledged with 0 and code 2.
    manager.clearChatUserReceivedMessageCountWithContactId(3, 0, KVChatListCategoryTypeNotice);
    ASSERT_TRUE(waitUntil([&] { return arrives().size() == 1; }));
    EXPECT_EQ(lastBody().value(QStringLiteral("code")).toString(), QStringLiteral("2"));
    EXPECT_EQ(lastBody().value(QStringLiteral("srcid")).toString(), QStringLiteral("3"));
    EXPECT_EQ(lastBody().value(QStringLiteral("max_msgid")).toString(), QStringLiteral("0"));

    // The stored maximum wins over a smaller id given.
    auto received = std::make_shared<KVMessageItem>();
    received->chatId = 7;
    received->fromId = 10000;
    received->msgid = 50;
    received->guid = QStringLiteral("r50");
    ASSERT_TRUE(KVMessageDBHelper::insertMessage(received));
    manager.clearChatUserReceivedMessageCountWithContactId(7, 20, KVChatListCategoryTypeConversation);
    ASSERT_TRUE(waitUntil([&] { return arrives().size() == 2; }));
    EXPECT_EQ(lastBody().value(QStringLiteral("max_msgid")).toString(), QStringLiteral("50"));
    EXPECT_EQ(lastBody().value(QStringLiteral("code")).toString(), QStringLiteral("5"));
    EXPECT_TRUE(KVMessageDBHelper::selectMessageWithGuid(QStringLiteral("r50"))->viewed);
    // The cases below are judged against an accepted 50, so the record must be marked successful
    // before they start.
    ASSERT_TRUE(waitUntil([] {
        const auto k = KVReadRecordDBHelper::selectReceiveMessageWithContactId(7, KVOnlineMessageCodeChat);
        return k && k->isSuccess && k->messageId == 50;
    }));

    // With 50 accepted: 40 is not sent, 50 is sent again, 60 is sent and replaces it.
    struct Case {
        qint64 id;
        bool sent;
    };
    // Order matters: 40 and 50 are compared with the accepted 50, and 60 comes last because it
    // raises the record. An id equal to the accepted one is still sent; only a lower one is held
    // back.
    for (const Case &c : {Case{40, false}, Case{50, true}, Case{60, true}}) {
        SCOPED_TRACE(c.id);
        const auto before = arrives().size();
        manager.reqForReceiveMessageCountWithContactId(7, c.id, KVOnlineMessageCodeChat);
        if (c.sent) {
            ASSERT_TRUE(waitUntil([&] { return arrives().size() == before + 1; }));
            EXPECT_EQ(lastBody().value(QStringLiteral("max_msgid")).toString(), QString::number(c.id));
            ASSERT_TRUE(waitUntil([&] {
                const auto k = KVReadRecordDBHelper::selectReceiveMessageWithContactId(7, KVOnlineMessageCodeChat);
                return k && k->isSuccess && k->messageId == c.id;
            }));
        } else {
            const auto k = KVReadRecordDBHelper::selectReceiveMessageWithContactId(7, KVOnlineMessageCodeChat);
            EXPECT_EQ(k->messageId, 50); // untouched
        }
    }
    // One for the notice, one for the stored maximum 50, then 50 again and 60. A request from the
    // first clear or from 40 would make it more than 4.
    EXPECT_EQ(arrives().size(), 4);
    const auto keptAck = KVReadRecordDBHelper::selectReceiveMessageWithContactId(7, KVOnlineMessageCodeChat);
    ASSERT_TRUE(keptAck);
    EXPECT_EQ(keptAck->messageId, 60);
    EXPECT_TRUE(keptAck->isSuccess);
}

} // namespace
