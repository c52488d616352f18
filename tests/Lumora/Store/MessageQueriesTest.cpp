// Queries and updates of MessageTable.
#include "StoreTestSupport.h"

#include "KVMessageDBHelper.h"

namespace {

// Keeps the order of the list, so one comparison checks both content and sorting. A query without
// a result and one with an empty result both give an empty list here; where that matters, a test
// has to look at the optional itself.
QStringList guidsOf(const std::optional<KVMessageItemList> &list)
{
    QStringList out;
    if (list) {
        for (const auto &m : *list)
            out << m->guid;
    }
    return out;
}

} // namespace

TEST_F(StoreTest, PagesComeTwentyAtATimeUnsentFirstThenNewest)
{
    signIn(1);
    // 24 delivered messages of chat 7 (msgid 1..24) and one failed own message, the oldest.
    KVMessageItemList all;
    // Message id and time rise together, so m24 is the newest by either.
    for (int i = 1; i <= 24; ++i)
        all << received(7, QStringLiteral("m%1").arg(i), i, 1000 + i);
    // With message id 0 and time 10 this record would come last by id or time; only the rule that
    // unsent messages go first can bring it to the top.
    auto failed = received(7, QStringLiteral("failed"), 0, 10);
    failed->isMyMsg = true;
    failed->status = KVMessageStatusFail;
    // The message of chat 8 has the highest id and time of all, so it would lead the page if the
    // chat were not part of the condition.
    all << failed << received(8, QStringLiteral("other"), 100, 5000);
    ASSERT_TRUE(KVMessageDBHelper::insertMessages(all));

    const auto first = KVMessageDBHelper::selectMessageListWithChatId(7, 0);
    ASSERT_TRUE(first.has_value());
    ASSERT_EQ(first->size(), 20);
    EXPECT_EQ(first->at(0)->guid, QStringLiteral("failed"));
    EXPECT_EQ(first->at(1)->guid, QStringLiteral("m24"));
    // The first page is the failed message plus nineteen delivered ones, m24 down to m6.
    EXPECT_EQ(first->at(19)->guid, QStringLiteral("m6"));
    // The second argument counts rows to skip, not pages. 25 rows match, so 20 leaves five, and 25
    // leaves an empty list rather than no result.
    const auto second = KVMessageDBHelper::selectMessageListWithChatId(7, 20);
    EXPECT_EQ(guidsOf(second), (QStringList{"m5", "m4", "m3", "m2", "m1"}));
    EXPECT_TRUE(KVMessageDBHelper::selectMessageListWithChatId(7, 25)->isEmpty());

    // Queued before sending before failed; among equal msgid (0) the later time first.
    auto queuedOld = received(9, QStringLiteral("q-old"), 0, 100);
    queuedOld->status = KVMessageStatusQueued;
    auto queuedNew = received(9, QStringLiteral("q-new"), 0, 200);
    queuedNew->status = KVMessageStatusQueued;
    auto sending = received(9, QStringLiteral("s"), 0, 300);
    sending->status = KVMessageStatusSending;
    auto fail = received(9, QStringLiteral("f"), 0, 400);
    fail->status = KVMessageStatusFail;
    // The records go in out of order, and the delivered one is the oldest of them, so neither
    // insertion order nor time alone can produce the expected list.
    ASSERT_TRUE(KVMessageDBHelper::insertMessages({queuedOld, sending, fail, queuedNew, received(9, QStringLiteral("ok"), 3, 50)}));
    EXPECT_EQ(guidsOf(KVMessageDBHelper::selectMessageListWithChatId(9, 0)),
              (QStringList{"q-new", "q-old", "s", "f", "ok"}));
    // This query sorts by time alone, newest first (400, 300, 200, 100), and ignores the grouping
    // by status used for pages. The delivered message is left out.
    EXPECT_EQ(guidsOf(KVMessageDBHelper::selectUnSuccessMessageListWithChatId(9)),
              (QStringList{"f", "s", "q-new", "q-old"}));
}

TEST_F(StoreTest, MultiRecordInsertIsAllOrNothing)
{
    signIn(1);
    ASSERT_TRUE(KVMessageDBHelper::insertMessage(received(7, QStringLiteral("taken"), 1, 1)));
    // The clash sits in the middle: "a" has already been accepted when "taken" fails, so it has to
    // be undone, and "c" must not be written afterwards.
    EXPECT_FALSE(KVMessageDBHelper::insertMessages(
        {received(7, QStringLiteral("a"), 2, 2), received(7, QStringLiteral("taken"), 3, 3),
         received(7, QStringLiteral("c"), 4, 4)}));
    EXPECT_EQ(guidsOf(KVMessageDBHelper::selectLocalMessagesWithGuids(QStringLiteral("a,taken,c"))),
              QStringList{"taken"});
    // Nothing to insert counts as success, so callers need not check for an empty list first.
    EXPECT_TRUE(KVMessageDBHelper::insertMessages({}));
    // The connection is usable after the rollback.
    EXPECT_TRUE(KVMessageDBHelper::insertMessage(received(7, QStringLiteral("a"), 2, 2)));
}

TEST_F(StoreTest, MaximaCountOnlyReceivedDeliveredMessages)
{
    signIn(1);
    // An empty table gives 0 for the two numbers but a null record for the query by chat, which
    // callers must check before use.
    EXPECT_EQ(KVMessageDBHelper::selectLocalMaxVersion(), 0);
    EXPECT_EQ(KVMessageDBHelper::selectLocalMaxMessageId(), 0);
    EXPECT_EQ(KVMessageDBHelper::selectLocalMaxMessageIdWithChatId(7), nullptr);

    // Only this record of chat 7 is both received and delivered. The other two have higher ids (50
    // and 40) and higher versions (60 and 70), so counting either of them would change every
    // result below.
    auto in = received(7, QStringLiteral("in"), 10, 1);
    in->versionId = 30;
    auto own = received(7, QStringLiteral("own"), 50, 2);
    own->isMyMsg = true;
    own->versionId = 60;
    auto unsent = received(7, QStringLiteral("unsent"), 40, 3);
    unsent->status = KVMessageStatusFail;
    unsent->versionId = 70;
    ASSERT_TRUE(KVMessageDBHelper::insertMessages({in, own, unsent, received(8, QStringLiteral("o8"), 5, 4)}));
    const auto newest = KVMessageDBHelper::selectLocalMaxMessageIdWithChatId(7);
    ASSERT_NE(newest, nullptr);
    EXPECT_EQ(newest->guid, QStringLiteral("in"));
    EXPECT_EQ(KVMessageDBHelper::selectLocalMaxVersion(), 30);
    // This maximum runs over all chats: 10 from chat 7 against 5 from chat 8.
    EXPECT_EQ(KVMessageDBHelper::selectLocalMaxMessageId(), 10);
    EXPECT_EQ(KVMessageDBHelper::selectLocalMaxMessageIdWithChatId(9), nullptr);
}

TEST_F(StoreTest, StatusAndViewedUpdates)
{
    signIn(1);
    KVMessageItemList list;
    // One record for each status number, with the number reused as message id and time, so s2 can
    // be addressed further down as message id 2.
    for (quint64 s : {0, 1, 2, 3}) {
        auto m = received(7, QStringLiteral("s%1").arg(s), s, s);
        m->status = KVMessageStatus(s);
        list << m;
    }
    auto mine = received(7, QStringLiteral("mine"), 9, 9);
    mine->isMyMsg = true;
    // Same message id and time as mine but in chat 8; it shows whether an update respects the
    // chat.
    auto elsewhere = received(8, QStringLiteral("elsewhere"), 9, 9);
    list << mine << elsewhere;
    ASSERT_TRUE(KVMessageDBHelper::insertMessages(list));

    // Everything not yet delivered ends as failed, whether it was queued or sending, and the
    // delivered s0 is left alone.
    ASSERT_TRUE(KVMessageDBHelper::updateSendingMessageFail());
    EXPECT_EQ(KVMessageDBHelper::selectMessageWithGuid(QStringLiteral("s0"))->status, KVMessageStatusSuccess);
    for (const char *g : {"s1", "s2", "s3"}) {
        EXPECT_EQ(KVMessageDBHelper::selectMessageWithGuid(QString::fromLatin1(g))->status, KVMessageStatusFail) << g;
    }

    // The five are s0 to s3 and mine; the user's own message is listed as unviewed too.
    EXPECT_EQ(KVMessageDBHelper::selectUnViewMessageListWithChatId(7)->size(), 5);
    ASSERT_TRUE(KVMessageDBHelper::updateMessagesViewedWithChatId(7));
    // The update marks received messages only, so the own message stays in the list. An unviewed
    // list that is not empty after this call is therefore normal.
    EXPECT_EQ(guidsOf(KVMessageDBHelper::selectUnViewMessageListWithChatId(7)), QStringList{"mine"});
    EXPECT_FALSE(KVMessageDBHelper::selectMessageWithGuid(QStringLiteral("elsewhere"))->viewed);

    // Success writes status, msgid, recordId and time from the record.
    auto success = std::make_shared<KVMessageItem>();
    success->status = KVMessageStatusSuccess;
    success->msgid = 500;
    success->recordId = 600;
    success->msgTime = 700;
    success->content = QStringLiteral("not written");
    ASSERT_TRUE(KVMessageDBHelper::updateMessageSuccess(success, QStringLiteral("s3")));
    const auto s3 = KVMessageDBHelper::selectMessageWithGuid(QStringLiteral("s3"));
    EXPECT_EQ(s3->msgid, 500);
    EXPECT_EQ(s3->recordId, 600);
    EXPECT_EQ(s3->msgTime, 700);
    EXPECT_EQ(s3->status, KVMessageStatusSuccess);
    // The row keeps the text it was inserted with, though the record passed in carried another
    // one.
    EXPECT_EQ(s3->content, QStringLiteral("text s3"));

    ASSERT_TRUE(KVMessageDBHelper::updateMessageStatus(KVMessageStatusSending, QStringLiteral("s1")));
    EXPECT_EQ(KVMessageDBHelper::selectMessageWithGuid(QStringLiteral("s1"))->status, KVMessageStatusSending);
    // True means that the statement ran, not that a row changed; a guid that nobody has is no
    // failure.
    EXPECT_TRUE(KVMessageDBHelper::updateMessageStatus(KVMessageStatusSending, QStringLiteral("nobody")));

    // Read flags in one transaction, and by message ids.
    auto r0 = KVMessageDBHelper::selectMessageWithGuid(QStringLiteral("s0"));
    r0->isRead = true;
    // The new flag is taken from each record, so it must be set on the record before the call.
    ASSERT_TRUE(KVMessageDBHelper::updateMessagesRead({r0}));
    EXPECT_TRUE(KVMessageDBHelper::selectMessageWithGuid(QStringLiteral("s0"))->isRead);
    // 1234 is the read time, and {9, 2} are message ids that stand for mine and s2. Message id 9
    // exists in chat 8 as well, so the chat id has to be part of the condition; the last check
    // proves that it is.
    ASSERT_TRUE(KVMessageDBHelper::updateMessagesReadStatusWithChatId(7, 1234, {9, 2}));
    EXPECT_EQ(KVMessageDBHelper::selectMessageWithGuid(QStringLiteral("mine"))->readTime, 1234);
    EXPECT_TRUE(KVMessageDBHelper::selectMessageWithGuid(QStringLiteral("s2"))->isRead);
    EXPECT_FALSE(KVMessageDBHelper::selectMessageWithGuid(QStringLiteral("elsewhere"))->isRead);
}

TEST_F(StoreTest, FieldUpdatesWriteOnlyTheirColumns)
{
    signIn(42);
    auto m = received(7, QStringLiteral("g"), 1, 1, KVMessageTypeVoice);
    ASSERT_TRUE(KVMessageDBHelper::insertMessage(m));

    ASSERT_TRUE(KVMessageDBHelper::updateMessageUrl(QStringLiteral("https://f/v.aac"), QStringLiteral("g")));
    const QString path = platform::Paths::home() + QStringLiteral("/Documents/42/VoiceRecord/v.aac");
    ASSERT_TRUE(KVMessageDBHelper::updateAudioMessageFilepath(path, 4.5, QStringLiteral("g")));
    // This one loaded record is changed step by step below and handed to several updates. Each of
    // them must pick out its own columns, so the record may hold changes that the table does not
    // have yet.
    auto b = KVMessageDBHelper::selectMessageWithGuid(QStringLiteral("g"));
    EXPECT_EQ(b->fileurl, QStringLiteral("https://f/v.aac"));
    EXPECT_EQ(b->filepath(), path);
    EXPECT_DOUBLE_EQ(b->duration, 4.5);

    b->voiceTranslateText = QStringLiteral("转写");
    b->content = QStringLiteral("changed but not written");
    ASSERT_TRUE(KVMessageDBHelper::updateVoiceTranslateText(b));
    b->content = QStringLiteral("撤回了一条消息");
    b->msgType = KVMessageTypeSystemTip;
    // Set before the revoke on purpose of the check below: revoking writes text and type, and the
    // size must still read 0 afterwards.
    b->filesize = 99;
    ASSERT_TRUE(KVMessageDBHelper::updateMessageRevoke(b));
    // Read again from the table, because b holds values that were never written.
    auto c = KVMessageDBHelper::selectMessageWithGuid(QStringLiteral("g"));
    EXPECT_EQ(c->voiceTranslateText, QStringLiteral("转写"));
    EXPECT_EQ(c->content, QStringLiteral("撤回了一条消息"));
    EXPECT_EQ(c->msgType, KVMessageTypeSystemTip);
    EXPECT_EQ(c->filesize, 0);
    ASSERT_TRUE(KVMessageDBHelper::updateMessageFilepath(b));
    // The size still waiting in b reaches the table only now, since the file path update writes it
    // along with the path.
    EXPECT_EQ(KVMessageDBHelper::selectMessageWithGuid(QStringLiteral("g"))->filesize, 99);
}

TEST_F(StoreTest, GuidListsAreBoundAndSplitAtCommas)
{
    signIn(1);
    KVMessageItemList list;
    // The last two guids contain quotes and SQL text, which must be matched letter by letter as
    // values and never become part of the statement.
    for (const char *g : {"a", "b", "c", "it's", "x\"); DROP TABLE MessageTable; --"})
        list << received(7, QString::fromLatin1(g), 1, 1);
    auto file = received(8, QStringLiteral("file"), 1, 1, KVMessageTypeFile);
    list << file;
    ASSERT_TRUE(KVMessageDBHelper::insertMessages(list));

    // The unknown guid and the empty piece after the last comma simply match nothing, so a list
    // built by adding a comma after each guid can be passed as it is.
    EXPECT_EQ(guidsOf(KVMessageDBHelper::selectLocalMessagesWithGuids(QStringLiteral("it's,zzz,"))), QStringList{"it's"});
    ASSERT_TRUE(KVMessageDBHelper::deleteMessagesWithGuids(QStringLiteral("a,b,")));
    EXPECT_EQ(KVMessageDBHelper::selectLocalMessagesWithGuids(QStringLiteral("a,b,c"))->size(), 1);
    // The text holds no comma, so it is one single guid, and only its own row may go.
    ASSERT_TRUE(KVMessageDBHelper::deleteMessagesWithGuids(QStringLiteral("x\"); DROP TABLE MessageTable; --")));
    // The three rows left show that the table still exists and that no neighbour was deleted with
    // it.
    EXPECT_EQ(KVMessageDBHelper::selectLocalMessagesWithGuids(QStringLiteral("c,it's,file"))->size(), 3);
    EXPECT_EQ(guidsOf(KVMessageDBHelper::selectFileMessages()), QStringList{"file"});
    EXPECT_TRUE(KVMessageDBHelper::containsMessageWithGuid(QStringLiteral("c")));
    EXPECT_TRUE(KVMessageDBHelper::containsMessageWithGuid(QStringLiteral("it's")));
    ASSERT_TRUE(KVMessageDBHelper::deleteMessageWithGuid(QStringLiteral("c")));
    EXPECT_EQ(KVMessageDBHelper::selectMessageWithGuid(QStringLiteral("c")), nullptr);
    EXPECT_FALSE(KVMessageDBHelper::containsMessageWithGuid(QStringLiteral("c")));
    // A null guid is answered with false, so callers can ask before an id has been assigned.
    EXPECT_FALSE(KVMessageDBHelper::containsMessageWithGuid(QString()));

    ASSERT_TRUE(KVMessageDBHelper::insertMessages({received(7, QStringLiteral("n1"), 10, 1),
                                                   received(7, QStringLiteral("n2"), 20, 2),
                                                   received(8, QStringLiteral("n3"), 30, 3)}));
    // The message id comes first and the chat second. Above 5 in chat 7 lie only 10 and 20, newest
    // first; "it's" has id 1, and n3 belongs to chat 8.
    EXPECT_EQ(guidsOf(KVMessageDBHelper::selectMessagesBiggerThanMsgid(5, 7)), (QStringList{"n2", "n1"}));
    ASSERT_TRUE(KVMessageDBHelper::deleteAllMessages());
    EXPECT_TRUE(KVMessageDBHelper::selectLocalMessagesWithGuids(QStringLiteral("file,n3"))->isEmpty());
}
