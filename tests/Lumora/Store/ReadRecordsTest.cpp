// Pending read receipts and arrival acknowledgements.
#include "StoreTestSupport.h"

#include "KVReadRecordDBHelper.h"

#include <QJsonDocument>

namespace {

// Holds just the compared fields of a record, so that whole lists can be checked with one ==. The
// braces in the expected lists follow the member order: contact, code, type, message id, success.
struct Row {
    qint32 contactId;
    quint64 code;
    quint64 type;
    qint64 messageId;
    bool success;
    bool operator==(const Row &o) const
    {
        return contactId == o.contactId && code == o.code && type == o.type && messageId == o.messageId
            && success == o.success;
    }
};

// Copies the fields out of the shared items, since comparing the pointers themselves would compare
// addresses. A list without a value gives an empty vector, just as an empty list does.
std::vector<Row> rows(const std::optional<KVMessageReadRecordItemList> &list)
{
    std::vector<Row> out;
    if (list) {
        for (const auto &r : *list)
            out.push_back({r->contactId, r->messageCode, r->recordType, r->messageId, r->isSuccess});
    }
    return out;
}

} // namespace

TEST_F(StoreTest, IdListsAreSplitWithOrWithoutTheTrailingComma)
{
    EXPECT_EQ(KVReadRecordDBHelper::splitRecordIds(QStringLiteral("12,13,")), (QList<qint64>{12, 13}));
    EXPECT_EQ(KVReadRecordDBHelper::splitRecordIds(QStringLiteral("12,13")), (QList<qint64>{12, 13}));
    // The empty piece between the commas and the "x" that is no number are both dropped, so of
    // four pieces only 12 is left.
    EXPECT_EQ(KVReadRecordDBHelper::splitRecordIds(QStringLiteral("12,,x,")), (QList<qint64>{12}));
    EXPECT_TRUE(KVReadRecordDBHelper::splitRecordIds(QString()).isEmpty());
}

TEST_F(StoreTest, PendingReadReceiptsReplaceEarlierRowsOfTheirIds)
{
    signIn(1);
    // Earlier rows of chat 7 with ids 12 and 13, of either kind, and rows that must stay.
    ASSERT_TRUE(KVReadRecordDBHelper::insertReceiveMessageWithContactId(7, 12, KVOnlineMessageCodeChat, false));
    // A read receipt already waiting for id 13. It is inserted twice, yet the expected rows below
    // hold id 13 only once.
    auto stale = std::make_shared<KVMessageReadRecordItem>();
    stale->contactId = 7;
    stale->recordType = KVMessageReadRecordTypeRead;
    stale->messageId = 13;
    ASSERT_TRUE(KVReadRecordDBHelper::insertReadRecord(stale));
    ASSERT_TRUE(KVReadRecordDBHelper::insertReadRecord(stale));
    // Chat 8 has a receipt with the same id 12, which shows that replacing matches the chat as
    // well as the message id.
    ASSERT_TRUE(KVReadRecordDBHelper::insertReadRecordWithChatId(8, QStringLiteral("12,")));

    ASSERT_TRUE(KVReadRecordDBHelper::insertReadRecordWithChatId(7, QStringLiteral("12,13,")));
    // Chat 8's row comes first because it was stored earlier; the rows of chat 7 were written anew
    // behind it. Read receipts show as type 1 with code 0, arrival acknowledgements below as type
    // 0.
    const std::vector<Row> expected{{8, 0, 1, 12, false}, {7, 0, 1, 12, false}, {7, 0, 1, 13, false}};
    EXPECT_EQ(rows(KVReadRecordDBHelper::selectAllFailReadRecords()), expected);
    EXPECT_TRUE(rows(KVReadRecordDBHelper::selectAllFailReceiveMessages()).empty())
        << "the acknowledgement with id 12 of chat 7 went too";

    // The same list without the trailing comma gives the same rows.
    ASSERT_TRUE(KVReadRecordDBHelper::insertReadRecordWithChatId(7, QStringLiteral("12,13")));
    EXPECT_EQ(rows(KVReadRecordDBHelper::selectAllFailReadRecords()), expected);

    // A chat id of 0 is refused before anything changes, so the count stays at 3.
    EXPECT_FALSE(KVReadRecordDBHelper::insertReadRecordWithChatId(0, QStringLiteral("12,")));
    EXPECT_EQ(rows(KVReadRecordDBHelper::selectAllFailReadRecords()).size(), 3u);

    // Deleting an id that has no row still answers true. The next delete names 12 and 13 of chat 7
    // and must leave id 12 of chat 8.
    EXPECT_TRUE(KVReadRecordDBHelper::deleteReadRecordWithChatId(7, QStringLiteral("99,")));
    EXPECT_EQ(rows(KVReadRecordDBHelper::selectAllFailReadRecords()).size(), 3u);
    EXPECT_TRUE(KVReadRecordDBHelper::deleteReadRecordWithChatId(7, QStringLiteral("12,13,")));
    EXPECT_EQ(rows(KVReadRecordDBHelper::selectAllFailReadRecords()), (std::vector<Row>{{8, 0, 1, 12, false}}));
}

TEST_F(StoreTest, ArrivalAcknowledgementsAreReplacedAndAccepted)
{
    signIn(1);
    // Ids 30 and 40 share contact and code, so 40 takes the place of 30. The notice with id 5 has
    // another code and is kept beside them.
    ASSERT_TRUE(KVReadRecordDBHelper::insertReceiveMessageWithContactId(9, 30, KVOnlineMessageCodeChat, false));
    ASSERT_TRUE(KVReadRecordDBHelper::insertReceiveMessageWithContactId(9, 40, KVOnlineMessageCodeChat, true));
    ASSERT_TRUE(KVReadRecordDBHelper::insertReceiveMessageWithContactId(9, 5, KVOnlineMessageCodeNotice, false));
    ASSERT_TRUE(KVReadRecordDBHelper::insertReadRecordWithChatId(9, QStringLiteral("41,")));

    auto ack = KVReadRecordDBHelper::selectReceiveMessageWithContactId(9, KVOnlineMessageCodeChat);
    ASSERT_NE(ack, nullptr);
    EXPECT_EQ(ack->messageId, 40);
    EXPECT_TRUE(ack->isSuccess);
    // Row 40 is already successful and so is not listed. Had the pending row 30 survived, it would
    // show here next to the notice.
    EXPECT_EQ(rows(KVReadRecordDBHelper::selectAllFailReceiveMessages()), (std::vector<Row>{{9, 2, 0, 5, false}}));

    // Accepting up to an id: rows at or below it.
    ASSERT_TRUE(KVReadRecordDBHelper::insertReceiveMessageWithContactId(9, 41, KVOnlineMessageCodeChat, false));
    // The reply gives its code and highest message id as texts and the contact as a number;
    // max_msgid becomes messageId.
    const auto reply = KVMessageReadRecordItem::modelWithJSON(
        QJsonDocument::fromJson(R"({"code": "5", "srcid": 9, "max_msgid": "40"})").object());
    EXPECT_FALSE(reply->isSuccess);
    // The stored row has id 41, which is above 40, so it stays pending although the reply itself
    // is marked. Once the reply's id is raised to 41, the row is within the bound and is accepted.
    ASSERT_TRUE(KVReadRecordDBHelper::updateReceiveMessageSuccess({reply}));
    EXPECT_TRUE(reply->isSuccess) << "the caller's item is marked";
    EXPECT_FALSE(KVReadRecordDBHelper::selectReceiveMessageWithContactId(9, KVOnlineMessageCodeChat)->isSuccess);
    reply->messageId = 41;
    ASSERT_TRUE(KVReadRecordDBHelper::updateReceiveMessageSuccess({reply}));
    EXPECT_TRUE(KVReadRecordDBHelper::selectReceiveMessageWithContactId(9, KVOnlineMessageCodeChat)->isSuccess);
    // This receipt has the same contact and id 41 as the accepted row, so only its record type
    // keeps it out of the update.
    EXPECT_EQ(rows(KVReadRecordDBHelper::selectAllFailReadRecords()), (std::vector<Row>{{9, 0, 1, 41, false}}))
        << "a pending read receipt is never marked";
    // An empty list has nothing to update and counts as success.
    EXPECT_TRUE(KVReadRecordDBHelper::updateReceiveMessageSuccess({}));
}
