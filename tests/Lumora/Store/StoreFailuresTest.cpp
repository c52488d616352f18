#include "StoreTestSupport.h"

#include "KVChatListDBHelper.h"
#include "KVLoggerManager.h"
#include "KVMessageDBHelper.h"

#include <TestSupport.h>

#include <spdlog/sinks/ostream_sink.h>

#include <sqlite3.h>

#include <sstream>
#include <thread>

namespace {

// A store signed in as one user whose MessageTable refuses, through a trigger, any row holding
// a given text; the app's log goes to a stream the test reads.
class StoreFailureTest : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        signIn(77);
        db = KVDatabaseManager::userDatabaseForTransactionUse();
        ASSERT_TRUE(db);
        ASSERT_TRUE(db->execute(QStringLiteral(
            "CREATE TRIGGER refuse_secret BEFORE INSERT ON MessageTable WHEN NEW.content = 'top secret words' "
            "BEGIN SELECT RAISE(ABORT, 'refused by the test trigger'); END")));
        logger = std::make_unique<KVLoggerManager>(testsupport::testHome() + QStringLiteral("/Logs"),
                                                   std::make_shared<spdlog::sinks::ostream_sink_mt>(console));
    }
    void TearDown() override
    {
        logger.reset();
        db.reset();
        StoreTest::TearDown();
    }

    KVMessageItemPtr secret(const QString &guid)
    {
        auto m = received(5, guid, 1, 100);
        m->content = QStringLiteral("top secret words");
        return m;
    }
    QString log()
    {
        logger->flush();
        return QString::fromStdString(console.str());
    }

    std::shared_ptr<KVDBConnection> db;
    std::ostringstream console;
    std::unique_ptr<KVLoggerManager> logger;
};

TEST_F(StoreFailureTest, AFailedStatementKeepsItsReasonAndLogsItOnceWithoutItsValues)
{
    EXPECT_FALSE(KVMessageDBHelper::insertMessage(secret(QStringLiteral("guid-of-the-secret"))));

    const KVDBError error = db->lastError();
    ASSERT_TRUE(error.isValid());
    EXPECT_EQ(error.code(), SQLITE_CONSTRAINT);
    EXPECT_EQ(error.extendedCode(), SQLITE_CONSTRAINT_TRIGGER);
    EXPECT_EQ(error.message(), QStringLiteral("refused by the test trigger"));
    EXPECT_TRUE(error.statement().startsWith(QStringLiteral("INSERT INTO \"MessageTable\""))) << qPrintable(error.statement());

    const QString text = log();
    EXPECT_EQ(text.count(QStringLiteral("refused by the test trigger")), 1) << qPrintable(text);
    EXPECT_TRUE(text.contains(error.statement()));
    EXPECT_FALSE(text.contains(QStringLiteral("top secret words")));
    EXPECT_FALSE(text.contains(QStringLiteral("guid-of-the-secret")));

    // The reason is the failing thread's own; another thread has had no failure.
    KVDBError elsewhere(SQLITE_ERROR, 0, QStringLiteral("unset"), {});
    std::thread([&] { elsewhere = db->lastError(); }).join();
    EXPECT_FALSE(elsewhere.isValid());
    // A later success on this thread leaves the last failure readable.
    EXPECT_TRUE(KVMessageDBHelper::insertMessage(received(5, QStringLiteral("fine"), 2, 101)));
    EXPECT_EQ(db->lastError().message(), QStringLiteral("refused by the test trigger"));
}

TEST_F(StoreFailureTest, ATransactionWhoseStatementFailedIsRolledBackWhateverItsBodyAnswers)
{
    // The body ignores the failed insert and answers true: nothing of it is kept.
    EXPECT_FALSE(db->runTransaction([&] {
        KVMessageDBHelper::insertMessage(received(5, QStringLiteral("before"), 1, 100));
        KVMessageDBHelper::insertMessage(secret(QStringLiteral("s1")));
        return true;
    }));
    EXPECT_FALSE(KVMessageDBHelper::containsMessageWithGuid(QStringLiteral("before")));

    // A nested transaction that fails rolls back alone; the outer one decides for itself.
    bool innerStored = true;
    EXPECT_TRUE(db->runTransaction([&] {
        innerStored = db->runTransaction([&] {
            return KVMessageDBHelper::insertMessage(received(5, QStringLiteral("inner"), 2, 101))
                   && KVMessageDBHelper::insertMessage(secret(QStringLiteral("s2")));
        });
        return KVMessageDBHelper::insertMessage(received(5, QStringLiteral("outer"), 3, 102));
    }));
    EXPECT_FALSE(innerStored);
    EXPECT_FALSE(KVMessageDBHelper::containsMessageWithGuid(QStringLiteral("inner")));
    EXPECT_TRUE(KVMessageDBHelper::containsMessageWithGuid(QStringLiteral("outer")));
    EXPECT_EQ(log().count(QStringLiteral("refused by the test trigger")), 2);
}

TEST_F(StoreFailureTest, UpsertsOfConversationRowsAnswerWhetherTheRowIsStored)
{
    ASSERT_TRUE(db->execute(QStringLiteral("CREATE TRIGGER refuse_row BEFORE INSERT ON ChatListTable WHEN NEW.groupId = 9 "
                                           "BEGIN SELECT RAISE(ABORT, 'row refused'); END")));
    struct Case {
        const char *name;
        qint64 chatId;
        bool stored;
    };
    for (const Case &c : {Case{"refused chat", 9, false}, Case{"other chat", 10, true}}) {
        SCOPED_TRACE(c.name);
        const auto m = received(c.chatId, QStringLiteral("m-%1").arg(c.chatId), 1, 100);
        EXPECT_EQ(KVChatListDBHelper::receivedMessageWithInsertOrUpdateChatlist(m, KVUnreadInsertTypeAdd, 0), c.stored);
        EXPECT_EQ(KVChatListDBHelper::insertOrUpdateChatList(contact(10000, c.chatId), m), c.stored);
        EXPECT_EQ(KVChatListDBHelper::selectChatListItemWithContactId(c.chatId) != nullptr, c.stored);
    }
}

} // namespace
