#include "PipelineFixture.h"

#include "KVDatabaseManager.h"
#include "KVMessagePreloadManager.h"
#include "KVNoticeMessageDBHelper.h"
#include "KVReadRecordDBHelper.h"

#include <LumoraWire.h>
#include <platform/UserDefaults.h>

#include <QJsonArray>
#include <QSet>

#include <atomic>
#include <memory>

using testsupport::waitUntil;

namespace {

QJsonObject noticeContent()
{
    return QJsonObject{{QStringLiteral("tpl_id"), QStringLiteral("t1")},
                       {QStringLiteral("title"), QStringLiteral("订单完成")},
                       {QStringLiteral("msg_type"), 3},
                       {QStringLiteral("time"), 1700000000.5},
                       {QStringLiteral("msg_type_name"), QStringLiteral("订单通知")}};
}

QList<testsupport::CapturedRequest> requestsOf(testsupport::TestServer &server, const QString &method)
{
    QList<testsupport::CapturedRequest> out;
    for (const auto &r : server->requestLog())
        if (r.method == method)
            out.append(r);
    return out;
}

KVMessageItemPtr localMessage(qint64 chatId, const QString &guid, qint64 msgid, const QString &content)
{
    auto m = std::make_shared<KVMessageItem>();
    m->chatId = chatId;
    m->guid = guid;
    m->msgid = msgid;
    m->content = content;
    m->msgTime = 1700000000;
    return m;
}

int storedCount(qint64 chatId)
{
    const auto list = KVMessageDBHelper::selectMessageListWithChatId(qint32(chatId), 0);
    return list ? int(list->size()) : -1;
}

} // namespace

class SyncTest : public PipelineTest {
protected:
    void SetUp() override
    {
        PipelineTest::SetUp(); // a fresh account session: its sync has no run
        finished = std::make_unique<NotificationLog>(QStringList{KVMessageCenterSyncChatlistDataFinishNoti});
    }
    void TearDown() override
    {
        server->faults().setReplyScript(QLatin1String(lumora::wire::method::kMessageSync), nullptr);
        server->faults().setReplyAlteration(QLatin1String(lumora::wire::method::kMessageSync), nullptr);
        KVMessagePreloadManager::shared().stopSync();
        PipelineTest::TearDown();
    }
    std::unique_ptr<NotificationLog> finished;
};

// A sign-in runs a sync over three pages (the first clears the store, the last ends), holding
// the parser stopped throughout; a message pushed during the run is stored once.
TEST_F(SyncTest, SignInSyncsPagesWithClearRepullAndEndAndHoldsTheParser)
{
    // A stale local copy the server no longer knows, and a local copy of a server message.
    ASSERT_TRUE(KVMessageDBHelper::insertMessage(localMessage(chatId, QStringLiteral("stale"), 1, QStringLiteral("old"))));
    QList<lumora::MessageService::Message> sent;
    for (int i = 0; i < 4; ++i)
        sent.append(service.serviceSend(uid, text(QStringLiteral("m%1").arg(i))));
    const auto notice = service.sendNotice(uid, noticeContent());
    service.setSyncPageSize(2);
    // The first page tells the client to clear its store.
    auto clearOnce = std::make_shared<std::atomic<bool>>(true);
    server->faults().setReplyAlteration(QLatin1String(lumora::wire::method::kMessageSync),
                                        [clearOnce](const lumora::ServerRequest &, QJsonObject &envelope) {
                                            if (!clearOnce->exchange(false))
                                                return;
                                            QJsonObject data = envelope.value(QStringLiteral("data")).toObject();
                                            data.insert(QStringLiteral("clear"), 1);
                                            envelope.insert(QStringLiteral("data"), data);
                                        });

    // Shared with the script: a worker may run it for a late page after this test has ended
    // (taking it out in TearDown does not wait for a run under way).
    struct Seen {
        std::mutex mutex;
        QStringList parserStates;
        QString duringRunGuid;
    };
    const auto seen = std::make_shared<Seen>();
    server->faults().setReplyScript(QLatin1String(lumora::wire::method::kMessageSync),
                                    [this, seen](const lumora::ServerRequest &) -> std::optional<QJsonObject> {
        std::lock_guard lock(seen->mutex);
        seen->parserStates.append(KVMessageParserManager::shared().parserState());
        if (seen->parserStates.size() == 2) // the service writes while the run is under way
            seen->duringRunGuid = service.serviceSend(uid, text(QStringLiteral("during"))).guid;
        return std::nullopt;
    });

    ASSERT_TRUE(connect());
    ASSERT_TRUE(waitUntil([&] { return finished->all().size() == 1; }));
    // The push that came during the run is parsed after it and found stored.
    KVMessageParserManager::shared().parserQueue().sync([] {});
    testsupport::drainEvents();

    const auto pages = requestsOf(server, QStringLiteral("msg.member.msg.sync"));
    ASSERT_EQ(pages.size(), 3); // 6 entries (4 + 1 notice + 1 during), 2 per page
    EXPECT_EQ(pages[0].body.value(QStringLiteral("max_ver")).toString(), QStringLiteral("0"));
    EXPECT_FALSE(pages[0].body.contains(QStringLiteral("repull")));
    EXPECT_EQ(pages[0].body.value(QStringLiteral("code")).toString(), QStringLiteral("2,5"));
    for (int i = 1; i < pages.size(); ++i) {
        EXPECT_EQ(pages[i].body.value(QStringLiteral("max_ver")).toString(), QStringLiteral("0"));
        EXPECT_FALSE(pages[i].body.value(QStringLiteral("repull")).toString().isEmpty());
    }
    {
        std::lock_guard lock(seen->mutex);
        EXPECT_EQ(seen->parserStates, QStringList(pages.size(), QStringLiteral("0")));
    }
    const QString duringRunGuid = [&] {
        std::lock_guard lock(seen->mutex);
        return seen->duringRunGuid;
    }();
    EXPECT_EQ(KVMessageParserManager::shared().parserState(), QStringLiteral("1"));
    EXPECT_FALSE(KVMessagePreloadManager::shared().isSyncChatlist());

    // The store holds each server message once, and nothing stale.
    EXPECT_EQ(KVMessageDBHelper::selectMessageWithGuid(QStringLiteral("stale")), nullptr);
    EXPECT_EQ(storedCount(chatId), 5);
    for (const auto &m : sent) {
        EXPECT_NE(KVMessageDBHelper::selectMessageWithGuid(m.guid), nullptr) << qPrintable(m.guid);
    }
    EXPECT_NE(KVMessageDBHelper::selectMessageWithGuid(duringRunGuid), nullptr);
    EXPECT_EQ(KVNoticeMessageDBHelper::selectMessageItemsWithMsgtype(3, 0)->size(), 1);
    EXPECT_EQ(KVNoticeMessageDBHelper::selectMessageItemsWithMsgtype(3, 0)->first()->messageId, notice.msgid);

    // Rows: every new message counted once, the last listed is the row's last message.
    EXPECT_EQ(unreadOf(chatId), 5);
    const auto row = KVChatListDBHelper::selectChatListItemWithContactId(chatId);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->guid, duringRunGuid);
    const auto noticeRow = KVChatListDBHelper::selectNoticeItemWithType(3);
    ASSERT_NE(noticeRow, nullptr);
    EXPECT_EQ(noticeRow->unReadCount, 1);
    EXPECT_EQ(noticeRow->content, QStringLiteral("订单完成"));

    // The end notification lists the run's messages in arrival order; the version key is gone.
    const auto received = finished->all().first().object.value<QList<KVMessageItemPtr>>();
    ASSERT_EQ(received.size(), 5);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(received[i]->guid, sent[i].guid);
    }
    EXPECT_TRUE(finished->all().first().onMain);
    EXPECT_FALSE(platform::UserDefaults::standard().value(KVMessagePreloadManager::syncVersionKey(uid)).isValid());
}

// Unaccepted arrival acknowledgements go first in one batch; a failed page retries the whole
// run from the stored version without counting the first attempt's messages again.
TEST_F(SyncTest, ArrivalBatchFirstAndARetriedRunCountsNothingTwice)
{
    ASSERT_TRUE(KVReadRecordDBHelper::insertReceiveMessageWithContactId(qint32(chatId), 50, KVOnlineMessageCodeChat, false));
    ASSERT_TRUE(KVReadRecordDBHelper::insertReceiveMessageWithContactId(3, 60, KVOnlineMessageCodeNotice, false));
    for (int i = 0; i < 3; ++i)
        service.serviceSend(uid, text(QStringLiteral("m%1").arg(i)));
    service.setSyncPageSize(2);
    // Shared with the script, which a worker may still run for a late page once the test ended.
    const auto calls = std::make_shared<std::atomic<int>>(0);
    server->faults().setReplyScript(QLatin1String(lumora::wire::method::kMessageSync),
                                    [calls](const lumora::ServerRequest &) -> std::optional<QJsonObject> {
                                        if (++*calls == 2)
                                            return lumora::ServerReply::error(500, QStringLiteral("busy")).envelope;
                                        return std::nullopt;
                                    });
    testsupport::ManualClock clock;
    signedIn = true;
    KVIMClientManager::shared().loginWithUid(uid, session);
    // Page 1 handled, page 2 failed: the retry waits on the clock.
    ASSERT_TRUE(waitUntil([&] { return calls->load() == 2 && !KVMessagePreloadManager::shared().isSyncChatlist(); }));
    testsupport::drainEvents();
    EXPECT_EQ(KVMessagePreloadManager::shared().syncRandomTime(), 2); // 1 after the page, +1 for the retry
    EXPECT_EQ(KVMessageParserManager::shared().parserState(), QStringLiteral("0"));
    clock.advance(1.0);
    ASSERT_TRUE(waitUntil([&] { return finished->all().size() == 1; }));

    const auto batches = requestsOf(server, QStringLiteral("msg.member.msg.arriveBatch"));
    ASSERT_EQ(batches.size(), 1); // accepted the first time, so the retried run has none
    const QJsonArray msgs =
        QJsonDocument::fromJson(batches[0].body.value(QStringLiteral("msgs")).toString().toUtf8()).array();
    ASSERT_EQ(msgs.size(), 2);
    EXPECT_EQ(msgs[0].toObject().value(QStringLiteral("max_msgid")).toString(), QStringLiteral("50"));
    EXPECT_EQ(msgs[0].toObject().value(QStringLiteral("srcid")).toString(), QString::number(chatId));
    EXPECT_EQ(msgs[0].toObject().value(QStringLiteral("code")).toString(), QStringLiteral("5"));
    EXPECT_TRUE(KVReadRecordDBHelper::selectAllFailReceiveMessages().value_or(KVMessageReadRecordItemList{}).isEmpty());

    // The retried run started again from the stored version 0; the first page's messages
    // count once.
    const auto pages = requestsOf(server, QStringLiteral("msg.member.msg.sync"));
    ASSERT_EQ(pages.size(), 4);
    EXPECT_EQ(pages[2].body.value(QStringLiteral("max_ver")).toString(), QStringLiteral("0"));
    EXPECT_FALSE(pages[2].body.contains(QStringLiteral("repull")));
    EXPECT_EQ(storedCount(chatId), 3);
    EXPECT_EQ(unreadOf(chatId), 3);
    EXPECT_EQ(finished->all().first().object.value<QList<KVMessageItemPtr>>().size(), 3);
    EXPECT_EQ(KVMessageParserManager::shared().parserState(), QStringLiteral("1"));
}

// Pages handed straight to the run: duplicates within a page, a page whose insert fails, a
// recall tip, files kept from the stored copy and a draft row.
class SyncPageTest : public PipelineTest {
protected:
    void SetUp() override
    {
        PipelineTest::SetUp();
        KVMessagePreloadManager::shared().stopSync();
    }
    void TearDown() override
    {
        KVMessagePreloadManager::shared().stopSync();
        PipelineTest::TearDown();
    }
    static QJsonObject entry(qint64 chatId, qint64 from, const QString &guid, qint64 msgid, const QJsonObject &content,
                             qint64 code = 5)
    {
        return QJsonObject{{QStringLiteral("code"), code},
                           {QStringLiteral("gid"), chatId},
                           {QStringLiteral("guid"), from},
                           {QStringLiteral("promsgid"), guid},
                           {QStringLiteral("msgid"), msgid},
                           {QStringLiteral("time"), 1700000000 + msgid},
                           {QStringLiteral("version"), msgid},
                           {QStringLiteral("read_state"), 0},
                           {QStringLiteral("content"), compactJson(content)}};
    }
    // One page, handled as the run would, then the run's end on the main thread.
    void handle(const QJsonArray &list, int clear = 0)
    {
        auto &sync = KVMessagePreloadManager::shared();
        const int before = sync.finishedRunCount();
        sync.pageQueue().sync([&] {
            sync.parserPerloadingData(QJsonObject{{QStringLiteral("clear"), clear},
                                                  {QStringLiteral("end"), QStringLiteral("1")},
                                                  {QStringLiteral("list"), list}});
        });
        ASSERT_TRUE(waitUntil([&] { return sync.finishedRunCount() == before + 1; }));
    }
};

TEST_F(SyncPageTest, DuplicatesAreSkippedAndAFailingInsertKeepsTheOldCopies)
{
    ASSERT_TRUE(KVMessageDBHelper::insertMessage(localMessage(chatId, QStringLiteral("g1"), 1, QStringLiteral("old one"))));
    handle(QJsonArray{entry(chatId, 10000, QStringLiteral("g1"), 11, text(QStringLiteral("new one"))),
                      entry(chatId, 10000, QStringLiteral("g1"), 11, text(QStringLiteral("copy"))),
                      entry(chatId, 10000, QStringLiteral("g2"), 12, text(QStringLiteral("two"))),
                      entry(chatId, 10000, QStringLiteral("g9"), 13, text(QStringLiteral("other code")), 9)});
    EXPECT_EQ(KVMessageDBHelper::selectMessageWithGuid(QStringLiteral("g1"))->content, QStringLiteral("new one"));
    EXPECT_EQ(storedCount(chatId), 2);
    EXPECT_EQ(unreadOf(chatId), 2);

    // An insert that the store refuses: the page is rolled back, the old copy stays, no row moves.
    const auto db = KVDatabaseManager::userDatabaseForTransactionUse();
    ASSERT_TRUE(db->execute(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON MessageTable WHEN NEW.guid = 'bad' "
                                           "BEGIN SELECT RAISE(ABORT, 'refused'); END")));
    handle(QJsonArray{entry(chatId, 10000, QStringLiteral("g2"), 12, text(QStringLiteral("two again"))),
                      entry(chatId, 10000, QStringLiteral("bad"), 14, text(QStringLiteral("bad")))},
           1);
    EXPECT_EQ(KVMessageDBHelper::selectMessageWithGuid(QStringLiteral("g1"))->content, QStringLiteral("new one"));
    EXPECT_EQ(KVMessageDBHelper::selectMessageWithGuid(QStringLiteral("g2"))->content, QStringLiteral("two"));
    EXPECT_EQ(storedCount(chatId), 2);
    EXPECT_EQ(unreadOf(chatId), 2);
}

// The page's guids reach the store as a list: a guid holding a "," is replaced whole, and a
// stored guid that is a piece of it is left alone.
TEST_F(SyncPageTest, AGuidHoldingACommaIsReplacedWhole)
{
    ASSERT_TRUE(KVMessageDBHelper::insertMessage(localMessage(chatId, QStringLiteral("a,b"), 1, QStringLiteral("old"))));
    ASSERT_TRUE(KVMessageDBHelper::insertMessage(localMessage(chatId, QStringLiteral("a"), 2, QStringLiteral("other"))));
    handle(QJsonArray{entry(chatId, 10000, QStringLiteral("a,b"), 11, text(QStringLiteral("new")))});
    EXPECT_EQ(KVMessageDBHelper::selectMessageWithGuid(QStringLiteral("a,b"))->content, QStringLiteral("new"));
    EXPECT_EQ(KVMessageDBHelper::selectMessageWithGuid(QStringLiteral("a"))->content, QStringLiteral("other"));
    EXPECT_EQ(storedCount(chatId), 2);
}

TEST_F(SyncPageTest, RecallTipsFilesKeptAndDraftRows)
{
    auto picture = localMessage(chatId, QStringLiteral("p1"), 5, QString());
    picture->msgType = KVMessageTypePicture;
    picture->filename = QStringLiteral("kept.jpg");
    picture->setFilepath(QStringLiteral("/tmp/kept.jpg"));
    ASSERT_TRUE(KVMessageDBHelper::insertMessage(picture));
    auto draft = std::make_shared<KVChatListItem>();
    draft->contactId = chatId;
    draft->groupId = chatId;
    draft->remindState = KVChatUserRemindStateDraft;
    draft->content = QStringLiteral("unsent text");
    draft->unReadCount = 1;
    draft->msgid = 5;
    draft->lastMsgTime = 1;
    ASSERT_TRUE(KVChatListDBHelper::insertChatListItems({draft}));

    handle(QJsonArray{entry(chatId, 10000, QStringLiteral("p1"), 5,
                            QJsonObject{{QStringLiteral("type"), QStringLiteral("3")}, {QStringLiteral("url"), QStringLiteral("http://x/p.jpg")}}),
                      entry(chatId, 10000, QStringLiteral("r1"), 20, QJsonObject{{QStringLiteral("type"), QStringLiteral("120")}}),
                      entry(chatId, uid, QStringLiteral("r2"), 21, QJsonObject{{QStringLiteral("type"), QStringLiteral("120")}})});
    const auto p = KVMessageDBHelper::selectMessageWithGuid(QStringLiteral("p1"));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->filename, QStringLiteral("kept.jpg"));
    EXPECT_EQ(p->filepath(), QStringLiteral("/tmp/kept.jpg"));
    EXPECT_EQ(KVMessageDBHelper::selectMessageWithGuid(QStringLiteral("r1"))->content, QStringLiteral("对方撤回了一条消息"));
    EXPECT_EQ(KVMessageDBHelper::selectMessageWithGuid(QStringLiteral("r2"))->content, QStringLiteral("你撤回了一条消息"));
    const auto row = KVChatListDBHelper::selectChatListItemWithContactId(chatId);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->content, QStringLiteral("unsent text"));
    EXPECT_EQ(row->msgid, 5);
    EXPECT_GT(row->lastMsgTime, 1);
    EXPECT_GT(row->unReadCount, 1);
}

TEST(SyncRetryDelayTest, DelaysGrowWithTheCountOfRetries)
{
    // From a fresh run: three waits of 1 s, seven of 2 s, then 3 to 10 s each.
    for (qint32 count = 0; count < 3; ++count) {
        EXPECT_EQ(KVMessagePreloadManager::retryDelay(count), 1.0) << count;
    }
    for (qint32 count = 3; count < 10; ++count) {
        EXPECT_EQ(KVMessagePreloadManager::retryDelay(count), 2.0) << count;
    }
    QSet<double> seen;
    for (int i = 0; i < 400; ++i) {
        const double d = KVMessagePreloadManager::retryDelay(10 + i);
        EXPECT_GE(d, 3.0);
        EXPECT_LE(d, 10.0);
        EXPECT_EQ(d, double(qint64(d)));
        seen.insert(d);
    }
    EXPECT_EQ(seen.size(), 8);
    EXPECT_EQ(KVMessagePreloadManager::syncVersionKey(42), QStringLiteral("kSyncMessageTimeKey_42"));
}

// A push the store refuses was acknowledged already: the sync pulls it again from just below
// its version, keeps that version while a page of its own is refused too, and stores it once
// when the store takes it; the same push arriving again adds nothing.
TEST_F(SyncTest, APushTheStoreRefusesIsStoredOnceByALaterSync)
{
    ASSERT_TRUE(connect());
    ASSERT_TRUE(waitUntil([&] { return finished->all().size() == 1; }));
    const auto db = KVDatabaseManager::userDatabaseForTransactionUse();
    ASSERT_TRUE(db->execute(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON MessageTable WHEN NEW.content = 'lost' "
                                           "BEGIN SELECT RAISE(ABORT, 'refused'); END")));

    const auto one = service.serviceSend(uid, text(QStringLiteral("one")));
    ASSERT_TRUE(waitUntil([&] { return KVMessageDBHelper::containsMessageWithGuid(one.guid); }));
    const auto lost = service.serviceSend(uid, text(QStringLiteral("lost")));
    // The refused insert asks for a run; its page is refused as well.
    ASSERT_TRUE(waitUntil([&] {
        return finished->all().size() == 2 && KVMessageParserManager::shared().parserState() == QStringLiteral("1");
    }));
    const auto three = service.serviceSend(uid, text(QStringLiteral("three")));
    ASSERT_TRUE(waitUntil([&] { return KVMessageDBHelper::containsMessageWithGuid(three.guid); }));
    EXPECT_FALSE(KVMessageDBHelper::containsMessageWithGuid(lost.guid));
    const QString key = KVMessagePreloadManager::syncVersionKey(uid);
    EXPECT_EQ(platform::UserDefaults::standard().value(key).toString(), QString::number(lost.version - 1));
    const auto pages = requestsOf(server, QStringLiteral("msg.member.msg.sync"));
    ASSERT_FALSE(pages.isEmpty());
    EXPECT_EQ(pages.last().body.value(QStringLiteral("max_ver")).toString(), QString::number(lost.version - 1));

    // The store takes it again; the next run (as the next sign-in starts) stores it once.
    ASSERT_TRUE(db->execute(QStringLiteral("DROP TRIGGER refuse")));
    platform::mainQueue().async([] { KVMessagePreloadManager::shared().syncChatlist(); });
    ASSERT_TRUE(waitUntil([&] { return finished->all().size() == 3; }));
    ASSERT_TRUE(KVMessageDBHelper::containsMessageWithGuid(lost.guid));
    EXPECT_EQ(KVMessageDBHelper::selectMessageWithGuid(lost.guid)->content, QStringLiteral("lost"));
    EXPECT_EQ(storedCount(chatId), 3);
    EXPECT_TRUE(platform::UserDefaults::standard().value(key).toString().isEmpty());

    server->pushText(uid, compactJson(lumora::MessageService::messageJson(lost)));
    const auto four = service.serviceSend(uid, text(QStringLiteral("four")));
    ASSERT_TRUE(waitUntil([&] { return KVMessageDBHelper::containsMessageWithGuid(four.guid); }));
    EXPECT_EQ(storedCount(chatId), 4);
}

// A per-user file found damaged at open is replaced by an empty one, and the sync pulls every
// message again, whatever version an interrupted run had kept.
TEST_F(SyncTest, AStoreReplacedForDamageIsRefilledBySync)
{
    ASSERT_TRUE(connect());
    ASSERT_TRUE(waitUntil([&] { return finished->all().size() == 1; }));
    const auto one = service.serviceSend(uid, text(QStringLiteral("one")));
    const auto two = service.serviceSend(uid, text(QStringLiteral("two")));
    ASSERT_TRUE(waitUntil([&] { return storedCount(chatId) == 2; }));
    // The account's work stops (its session ends and the same account's next one starts).
    KVAccountSession::replaceCurrent(uid);
    // An interrupted run had started above both messages.
    platform::UserDefaults::standard().setValue(KVMessagePreloadManager::syncVersionKey(uid), QString::number(two.version));

    const QString path = KVDatabaseManager::sharedManager().userDatabasePath();
    KVDatabaseManager::closeUserTableDatabase();
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray(8192, 'x'));
    }
    // The next use opens the file, finds it damaged and asks for the refill.
    EXPECT_EQ(storedCount(chatId), 0);
    ASSERT_TRUE(waitUntil([&] { return finished->all().size() == 2; }));
    EXPECT_TRUE(KVMessageDBHelper::containsMessageWithGuid(one.guid));
    EXPECT_TRUE(KVMessageDBHelper::containsMessageWithGuid(two.guid));
    EXPECT_EQ(storedCount(chatId), 2);
}
