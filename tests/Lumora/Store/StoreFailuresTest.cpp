/*
 * Makes statements fail on purpose and checks what the store answers, keeps and logs. Triggers
 * refuse chosen rows, and other statements are given too few or too many values or read columns
 * that do not exist. The helpers write through the same user database that the fixture holds, so a
 * helper's failure can be read from that connection's lastError and its transactions can enclose
 * helper calls. The log is captured in a string stream, which shows how often a failure was
 * reported and that no stored values got into it.
 */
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
    // The order matters: the base store comes first, then the sign-in, after which the user
    // database can be fetched and given its trigger. The trigger compares the whole content, so
    // other messages pass.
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
        // The logger goes first, while the stream its sink writes to still exists, and the
        // connection is let go before the base class takes the store down.
        logger.reset();
        db.reset();
        StoreTest::TearDown();
    }

    // Builds a message that the trigger refuses. The guid is the caller's choice, so a test can
    // look for it in the table or in the log.
    KVMessageItemPtr secret(const QString &guid)
    {
        auto m = received(5, guid, 1, 100);
        m->content = QStringLiteral("top secret words");
        return m;
    }
    // Flushes before reading, so that lines still held by the logger are in the text. The result
    // is everything logged since SetUp; a test that wants only new lines has to cut off the
    // earlier part.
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
    // The extended code carries the primary one in its low byte: SQLITE_CONSTRAINT_TRIGGER is
    // 1811, that is 7 * 256 + 19, and 19 is SQLITE_CONSTRAINT.
    EXPECT_EQ(error.code(), SQLITE_CONSTRAINT);
    EXPECT_EQ(error.extendedCode(), SQLITE_CONSTRAINT_TRIGGER);
    EXPECT_EQ(error.message(), QStringLiteral("refused by the test trigger"));
    EXPECT_TRUE(error.statement().startsWith(QStringLiteral("INSERT INTO \"MessageTable\""))) << qPrintable(error.statement());

    const QString text = log();
    EXPECT_EQ(text.count(QStringLiteral("refused by the test trigger")), 1) << qPrintable(text);
    // The log names the statement by its SQL text. The bound content and guid are not part of that
    // text and must not appear, as they are the user's data.
    EXPECT_TRUE(text.contains(error.statement()));
    EXPECT_FALSE(text.contains(QStringLiteral("top secret words")));
    EXPECT_FALSE(text.contains(QStringLiteral("guid-of-the-secret")));

    // The reason is the failing thread's own; another thread has had no failure.
    KVDBError elsewhere(SQLITE_ERROR, 0, QStringLiteral("unset"), {});
    // The variable starts out as a valid error, so finding it invalid afterwards proves that the
    // other thread's answer was written into it. The join comes before the check reads it.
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
        // This insert succeeds by itself, so its absence afterwards shows that the rollback took
        // it away.
        KVMessageDBHelper::insertMessage(received(5, QStringLiteral("before"), 1, 100));
        KVMessageDBHelper::insertMessage(secret(QStringLiteral("s1")));
        return true;
    }));
    EXPECT_FALSE(KVMessageDBHelper::containsMessageWithGuid(QStringLiteral("before")));

    // A nested transaction that fails rolls back alone; the outer one decides for itself.
    bool innerStored = true;
    EXPECT_TRUE(db->runTransaction([&] {
        // The inner body stores one row, then hits the trigger and answers false. Only the work
        // since the inner start is undone, and the failure does not count against the outer
        // transaction, which stores its own row and commits.
        innerStored = db->runTransaction([&] {
            return KVMessageDBHelper::insertMessage(received(5, QStringLiteral("inner"), 2, 101))
                   && KVMessageDBHelper::insertMessage(secret(QStringLiteral("s2")));
        });
        return KVMessageDBHelper::insertMessage(received(5, QStringLiteral("outer"), 3, 102));
    }));
    EXPECT_FALSE(innerStored);
    EXPECT_FALSE(KVMessageDBHelper::containsMessageWithGuid(QStringLiteral("inner")));
    EXPECT_TRUE(KVMessageDBHelper::containsMessageWithGuid(QStringLiteral("outer")));
    // One line for s1 and one for s2: the rollbacks do not report the reason again.
    EXPECT_EQ(log().count(QStringLiteral("refused by the test trigger")), 2);
}

TEST_F(StoreFailureTest, UpsertsOfConversationRowsAnswerWhetherTheRowIsStored)
{
    // Refuses only new conversation rows of chat 9, so the same calls can be compared with chat
    // 10, which goes through.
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
        // Both ways of writing the row are tried in turn. For chat 10 the second call finds the
        // row the first one stored; for chat 9 there is still none, so it is refused again. The
        // lookup then confirms that the answers were true to the table.
        EXPECT_EQ(KVChatListDBHelper::receivedMessageWithInsertOrUpdateChatlist(m, KVUnreadInsertTypeAdd, 0), c.stored);
        EXPECT_EQ(KVChatListDBHelper::insertOrUpdateChatList(contact(10000, c.chatId), m), c.stored);
        EXPECT_EQ(KVChatListDBHelper::selectChatListItemWithContactId(c.chatId) != nullptr, c.stored);
    }
}

// A statement run with values that do not fit it, or a row handler reading a column its result
// lacks, fails with SQLITE_RANGE and the statement's text, logged once, and changes nothing.
TEST_F(StoreFailureTest, AStatementRunWithValuesOrReadsThatDoNotFitItFailsWithItsText)
{
    ASSERT_TRUE(db->execute(QStringLiteral("CREATE TABLE shapes (a INTEGER, b TEXT)")));
    // The same SQL as the insert below, but held as a prepared statement object, so that the other
    // overload of execute is checked as well.
    static const KVDBStatement kept(QStringLiteral("INSERT INTO shapes (a, b) VALUES (?, ?)"));
    const auto readFirst = [](const KVDBRow &row) { (void)row.int64(0); };
    const auto readThird = [](const KVDBRow &row) { (void)row.text(2); };
    const auto readBefore = [](const KVDBRow &row) { (void)row.value(-1); };
    const auto readBlob = [](const KVDBRow &row) { (void)row.blob(2); };
    struct Case {
        const char *name;
        QString sql; // empty: the kept statement
        QList<KVDBValue> values;
        KVDBConnection::RowHandler onRow;
        bool ok;
        const char *reason; // part of the failure's message
    };
    const QString insert = QStringLiteral("INSERT INTO shapes (a, b) VALUES (?, ?)");
    const QString select = QStringLiteral("SELECT a, b FROM shapes WHERE a = ?");
    // The parameter ?1 appears twice but is still one parameter, so two values are enough. With 1
    // as the first value the condition holds and a row is stored.
    const QString numbered = QStringLiteral("INSERT INTO shapes (a, b) SELECT ?1, ?2 WHERE ?1 > 0");
    // Values are counted against parameters, so a NULL has to be given too instead of being left
    // out. Columns count from 0, so a result of two columns has 0 and 1, and both 2 and -1 are out
    // of range.
    const QList<Case> cases = {
        {"a value missing", insert, {1}, {}, false, "1 values given for 2 parameters"},
        {"a missing NULL", insert, {KVDBValue()}, {}, false, "1 values given for 2 parameters"},
        {"one too many", insert, {1, QStringLiteral("x"), 3}, {}, false, "3 values given for 2 parameters"},
        {"none for one", select, {}, readFirst, false, "0 values given for 1 parameters"},
        {"the kept statement short", {}, {1}, {}, false, "1 values given for 2 parameters"},
        {"numbered, each once", numbered, {1, QStringLiteral("n")}, {}, true, ""},
        {"a column past the end", select, {1}, readThird, false, "column 2 of a result of 2 columns"},
        {"a column before the first", select, {1}, readBefore, false, "column -1 of a result of 2 columns"},
        {"a blob past the end", select, {1}, readBlob, false, "column 2 of a result of 2 columns"},
        {"every value, every column in", select, {1}, readFirst, true, ""},
    };
    // Gives the selects for a = 1 a row to return; without one their handlers would not run and
    // the wrong column reads would not happen.
    ASSERT_TRUE(db->execute(insert, {1, QStringLiteral("first")}));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Remembers how long the log is now, so that the text after this point belongs to this
        // case alone.
        const qsizetype logged = log().size();
        qint64 rowsBefore = 0;
        ASSERT_TRUE(db->execute(QStringLiteral("SELECT COUNT(*) FROM shapes"), {},
                                [&](const KVDBRow &row) { rowsBefore = row.int64(0); }));
        const bool ok = c.sql.isEmpty() ? db->execute(kept, c.values, c.onRow) : db->execute(c.sql, c.values, c.onRow);
        EXPECT_EQ(ok, c.ok);
        const QString newLog = log().mid(logged);
        if (c.ok) {
            EXPECT_FALSE(newLog.contains(QStringLiteral("Store_Error"))) << qPrintable(newLog);
            continue;
        }
        const KVDBError error = db->lastError();
        EXPECT_EQ(error.code(), SQLITE_RANGE);
        // The error names the statement by its full text, whichever overload ran it.
        EXPECT_EQ(error.statement(), c.sql.isEmpty() ? kept.sql() : c.sql);
        EXPECT_TRUE(error.message().contains(QLatin1String(c.reason))) << qPrintable(error.message());
        EXPECT_EQ(newLog.count(QStringLiteral("Store_Error")), 1) << qPrintable(newLog);
        EXPECT_TRUE(newLog.contains(error.statement())) << qPrintable(newLog);
        qint64 rowsAfter = 0;
        ASSERT_TRUE(db->execute(QStringLiteral("SELECT COUNT(*) FROM shapes"), {},
                                [&](const KVDBRow &row) { rowsAfter = row.int64(0); }));
        // Taken together with the count before, this shows that a refused insert left no partly
        // filled row behind.
        EXPECT_EQ(rowsAfter, rowsBefore);
    }
    // Inside a transaction the failure fails it: nothing of the body is kept.
    EXPECT_FALSE(db->runTransaction([&] {
        // The first insert fits and succeeds; the second gives 1 value for 2 parameters. Its
        // answer is ignored and the body returns true, yet the transaction fails, just as it does
        // after a trigger's refusal.
        db->execute(insert, {7, QStringLiteral("in the transaction")});
        db->execute(insert, {8});
        return true;
    }));
    // A select that finds nothing still succeeds, so the handler's flag, not the answer of
    // execute, tells whether row 7 exists.
    bool kept7 = false;
    ASSERT_TRUE(db->execute(select, {7}, [&](const KVDBRow &) { kept7 = true; }));
    EXPECT_FALSE(kept7);
}

} // namespace
