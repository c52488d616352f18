// The storage layer keeps each connection's prepared statements: a kept statement answers as a
// freshly prepared one would (its values and its unfinished reads gone between uses), each
// thread keeps its own, a schema changed elsewhere is followed, and closing leaves no
// connection open behind.
#include <ServerDatabase.h>
#include <ServiceDatabase.h>

#include <QFile>
#include <QTemporaryDir>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using lumora::ServiceDatabase;

constexpr const char *kCount = "SELECT COUNT(*) FROM demo_marks WHERE uid = ?";
constexpr const char *kMarks = "SELECT what FROM demo_marks WHERE uid = ? ORDER BY what";

// The file's path, opened (and upgraded to the server's schema) by the database.
struct OpenFile {
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("server.sqlite"));
};

void addMark(ServiceDatabase &db, qint64 uid, const QString &what)
{
    ASSERT_TRUE(db.write("add a mark", [&](ServiceDatabase::Connection &c) {
        auto s = c.statement("INSERT INTO demo_marks (uid, what) VALUES (?, ?)");
        ServiceDatabase::bindAll(*s, uid, what);
        s->exec();
    }));
}

qint64 countOf(ServiceDatabase &db, qint64 uid)
{
    qint64 n = -1;
    db.run("count marks", [&](ServiceDatabase::Connection &c) {
        auto s = c.statement(kCount);
        ServiceDatabase::bindAll(*s, uid);
        if (s->executeStep())
            n = s->getColumn(0).getInt64();
    });
    return n;
}

// A database of its own file, opened.
class KeptStatements : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(db.isOpen()); }
    OpenFile file;
    ServiceDatabase db{file.path};
};

TEST_F(KeptStatements, AKeptStatementIsPreparedOnceAndAnswersAsAFreshOne)
{
    addMark(db, 1, "a");
    addMark(db, 1, "b");
    addMark(db, 2, "c");

    const SQLite::Statement *first = nullptr;
    std::size_t kept = 0;
    ASSERT_TRUE(db.run("read", [&](ServiceDatabase::Connection &c) {
        auto s = c.statement(kCount);
        first = &*s;
        kept = c.keptStatements();
    }));
    // Each use binds its own values: none is left from the use before.
    struct Case {
        qint64 uid;
        qint64 count;
    };
    for (const Case &k : {Case{1, 2}, Case{2, 1}, Case{3, 0}, Case{1, 2}}) {
        EXPECT_EQ(countOf(db, k.uid), k.count) << k.uid;
    }
    ASSERT_TRUE(db.run("read", [&](ServiceDatabase::Connection &c) {
        auto s = c.statement(kCount);
        EXPECT_EQ(&*s, first); // the same statement again
        EXPECT_EQ(c.keptStatements(), kept); // nothing more prepared to keep
        ASSERT_TRUE(s->executeStep());
        EXPECT_EQ(s->getColumn(0).getInt64(), 0); // no value bound: none left of uid 1
    }));

    // The same text used inside its own use (a nested run) gets a statement of its own; both
    // read to the end.
    QStringList outer, inner;
    ASSERT_TRUE(db.run("read nested", [&](ServiceDatabase::Connection &c) {
        auto s = c.statement(kMarks);
        ServiceDatabase::bindAll(*s, qint64(1));
        while (s->executeStep()) {
            outer << ServiceDatabase::text(s->getColumn(0));
            db.run("read inside", [&](ServiceDatabase::Connection &c2) {
                auto t = c2.statement(kMarks);
                EXPECT_NE(&*t, &*s);
                ServiceDatabase::bindAll(*t, qint64(2));
                while (t->executeStep())
                    inner << ServiceDatabase::text(t->getColumn(0));
            });
        }
    }));
    EXPECT_EQ(outer, (QStringList{"a", "b"}));
    EXPECT_EQ(inner, (QStringList{"c", "c"}));

    // A text that does not prepare fails its run and is not kept.
    ASSERT_TRUE(db.run("read", [&](ServiceDatabase::Connection &c) { kept = c.keptStatements(); }));
    EXPECT_FALSE(db.run("read a table that is not there", [](ServiceDatabase::Connection &c) {
        c.statement("SELECT * FROM no_such_table");
    }));
    ASSERT_TRUE(db.run("read", [&](ServiceDatabase::Connection &c) { EXPECT_EQ(c.keptStatements(), kept); }));
}

TEST_F(KeptStatements, AnUnfinishedReadEndsWithItsUseAndEachThreadKeepsItsOwn)
{
    addMark(db, 5, "first");
    addMark(db, 5, "second");

    // A read stopped after its first row: left open, it would keep this thread's connection on
    // the snapshot it began with, and the next use would go on from its second row.
    auto firstMark = [&] {
        QString what;
        db.run("read the first mark", [&](ServiceDatabase::Connection &c) {
            auto s = c.statement(kMarks);
            ServiceDatabase::bindAll(*s, qint64(5));
            if (s->executeStep())
                what = ServiceDatabase::text(s->getColumn(0));
        });
        return what;
    };
    EXPECT_EQ(firstMark(), "first");
    std::thread writer([&] { addMark(db, 5, "a new first"); });
    writer.join();
    EXPECT_EQ(firstMark(), "a new first");
    EXPECT_EQ(countOf(db, 5), 3);

    // Threads at once, each on its own connection and statements, each reading its own user.
    constexpr int kThreads = 4;
    std::vector<const void *> connections(kThreads), statements(kThreads);
    std::atomic<int> wrong = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            const qint64 uid = 100 + t;
            for (int i = 0; i < t + 1; ++i)
                addMark(db, uid, QString::number(i));
            for (int i = 0; i < 50; ++i) {
                if (countOf(db, uid) != t + 1)
                    ++wrong;
            }
            db.run("note the connection", [&](ServiceDatabase::Connection &c) {
                connections[t] = &c;
                statements[t] = &*c.statement(kCount);
            });
        });
    }
    for (auto &thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
    for (int a = 0; a < kThreads; ++a) {
        for (int b = a + 1; b < kThreads; ++b) {
            EXPECT_NE(connections[a], connections[b]);
            EXPECT_NE(statements[a], statements[b]);
        }
    }
}

TEST(KeptStatementsOfAClosedFile, ASchemaChangedElsewhereIsFollowedAndClosingLeavesNoConnectionOpen)
{
    OpenFile file;
    {
        lumora::ServerDatabase sessions;
        ASSERT_TRUE(sessions.open(file.path));
        ASSERT_TRUE(sessions.addSession(9, "s1"));
        EXPECT_TRUE(sessions.hasSession(9, "s1"));
        EXPECT_FALSE(sessions.hasSession(9, "s2"));

        // Another program changes the tables under the kept statements.
        struct Change {
            const char *what;
            std::vector<const char *> sql;
        };
        const Change changes[] = {
            {"a column added", {"ALTER TABLE sessions ADD COLUMN note TEXT"}},
            {"an index added", {"CREATE INDEX sessions_by_id ON sessions (session_id)"}},
            {"the table made anew, its rows moved",
             {"CREATE TABLE sessions_new (uid INTEGER NOT NULL, session_id TEXT NOT NULL, note TEXT,"
              " PRIMARY KEY (uid, session_id))",
              "INSERT INTO sessions_new SELECT uid, session_id, note FROM sessions", "DROP TABLE sessions",
              "ALTER TABLE sessions_new RENAME TO sessions"}},
        };
        for (const Change &change : changes) {
            {
                SQLite::Database other(file.path.toStdString(), SQLite::OPEN_READWRITE);
                other.setBusyTimeout(5000);
                for (const char *sql : change.sql)
                    other.exec(sql);
            }
            EXPECT_TRUE(sessions.hasSession(9, "s1")) << change.what;
            EXPECT_FALSE(sessions.hasSession(9, "s2")) << change.what;
            EXPECT_TRUE(sessions.addSession(9, "s2")) << change.what;
            EXPECT_TRUE(sessions.hasSession(9, "s2")) << change.what;
            EXPECT_TRUE(sessions.removeSession(9, "s2")) << change.what;
        }
        // The table gone: the kept statement's use fails (told once, answered false), and once
        // the table is back it serves again.
        {
            SQLite::Database other(file.path.toStdString(), SQLite::OPEN_READWRITE);
            other.setBusyTimeout(5000);
            other.exec("ALTER TABLE sessions RENAME TO sessions_away");
            EXPECT_FALSE(sessions.hasSession(9, "s1"));
            other.exec("ALTER TABLE sessions_away RENAME TO sessions");
        }
        EXPECT_TRUE(sessions.hasSession(9, "s1"));
        // A second thread's connection and statements too.
        std::thread([&] { EXPECT_TRUE(sessions.hasSession(9, "s1")); }).join();
    }
    // Every connection closed with its statements finalized: the last close folded the
    // write-ahead log into the file and removed it (a connection left open would keep it).
    EXPECT_FALSE(QFile::exists(file.path + "-wal"));
    EXPECT_FALSE(QFile::exists(file.path + "-shm"));
    SQLite::Database after(file.path.toStdString(), SQLite::OPEN_READONLY);
    SQLite::Statement rows(after, "SELECT COUNT(*) FROM sessions WHERE uid = 9");
    ASSERT_TRUE(rows.executeStep());
    EXPECT_EQ(rows.getColumn(0).getInt64(), 1);
}

} // namespace
