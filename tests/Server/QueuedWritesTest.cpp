// Writers that queue behind another each keep their own outcome: a write that fails is undone
// alone and those queued with it stay; a write inside a write joins it (and undoes it when it
// fails); what is to run after a commit runs on the writer's thread, once committed; a write made
// inside a read of its thread goes through; and every answer tells whether the write's rows are in
// the file. Past a thousand pages the log is copied into the file without a writer doing it.
#include <ServiceDatabase.h>
#include <TestSupport.h>

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using lumora::ServiceDatabase;

void makeTable(ServiceDatabase &db)
{
    ASSERT_TRUE(db.write("make the table", [](ServiceDatabase::Connection &c) {
        c.database().exec("CREATE TABLE IF NOT EXISTS written (writer INTEGER, item INTEGER, part INTEGER)");
    }));
}

qint64 count(ServiceDatabase &db, const char *where = "1")
{
    qint64 n = -1;
    db.run("count the rows", [&](ServiceDatabase::Connection &c) {
        SQLite::Statement s(c.database(), std::string("SELECT COUNT(*) FROM written WHERE ") + where);
        s.executeStep();
        n = s.getColumn(0).getInt64();
    });
    return n;
}

void insert(ServiceDatabase::Connection &c, qint64 writer, qint64 item, qint64 part)
{
    auto s = c.statement("INSERT INTO written (writer, item, part) VALUES (?, ?, ?)");
    ServiceDatabase::bindAll(*s, writer, item, part);
    s->exec();
}

// The first write holds its turn until `waiting` others queue behind it; a share of those fails
// half-way (a statement that does not prepare, or a throw of
// the work's own) after writing a row.
TEST(QueuedWritesTest, AWriteThatFailsIsUndoneAloneAndTheOthersQueuedWithItStay)
{
    QTemporaryDir dir;
    ServiceDatabase db(dir.filePath(QStringLiteral("written.sqlite")));
    ASSERT_TRUE(db.isOpen()) << db.error().toStdString();
    makeTable(db);

    constexpr int kWaiting = 12;
    std::promise<void> inside;
    std::promise<void> release;
    std::thread first([&] {
        EXPECT_TRUE(db.write("hold the turn", [&](ServiceDatabase::Connection &c) {
            insert(c, -1, 0, 0);
            inside.set_value();
            release.get_future().wait();
        }));
    });
    inside.get_future().wait();
    std::vector<std::thread> writers;
    std::vector<int> answers(kWaiting, -1);
    std::vector<std::thread::id> threadOf(kWaiting);
    std::vector<std::thread::id> afterCommitOn(kWaiting);
    for (int w = 0; w < kWaiting; ++w) {
        writers.emplace_back([&, w] {
            threadOf[size_t(w)] = std::this_thread::get_id();
            answers[size_t(w)] = db.write("write a queued row", [&](ServiceDatabase::Connection &c) {
                insert(c, w, 0, 1);
                db.afterCommit([&, w] { afterCommitOn[size_t(w)] = std::this_thread::get_id(); });
                if (w % 4 == 1)
                    c.statement("INSERT INTO no_such_table VALUES (1)");
                if (w % 4 == 2)
                    throw std::runtime_error("the work gave up");
                if (w % 4 == 3) { // a write inside it that fails undoes it all
                    EXPECT_FALSE(db.write("write an inner row", [&](ServiceDatabase::Connection &c2) {
                        insert(c2, w, 0, 3);
                        throw std::runtime_error("the inner work gave up");
                    }));
                }
                insert(c, w, 0, 2);
            });
        });
    }
    EXPECT_TRUE(testsupport::waitUntil([&] { return db.waitingWriters() == kWaiting; }));
    release.set_value();
    first.join();
    for (auto &t : writers)
        t.join();

    EXPECT_EQ(count(db, "writer = -1"), 1);
    for (int w = 0; w < kWaiting; ++w) {
        const bool fails = w % 4 != 0;
        EXPECT_EQ(answers[size_t(w)], fails ? 0 : 1) << "writer " << w;
        const std::string mine = "writer = " + std::to_string(w);
        EXPECT_EQ(count(db, mine.c_str()), fails ? 0 : 2) << "writer " << w << ": a failed write leaves nothing, a committed one all";
        // What runs after the commit runs on the writer's own thread, and only once committed.
        EXPECT_EQ(afterCommitOn[size_t(w)], fails ? std::thread::id() : threadOf[size_t(w)]) << "writer " << w;
    }
}

// Many writers at once, some nesting a write inside theirs and some writing inside a read:
// every answer matches what the file holds.
TEST(QueuedWritesTest, ManyWritersAtOnceFindEveryCommittedWriteAndNoOther)
{
    QTemporaryDir dir;
    ServiceDatabase db(dir.filePath(QStringLiteral("written.sqlite")));
    ASSERT_TRUE(db.isOpen()) << db.error().toStdString();
    makeTable(db);

    constexpr int kWriters = 8;
    constexpr int kEach = 60;
    std::vector<int> committed(kWriters, 0);
    std::vector<std::thread> threads;
    for (int w = 0; w < kWriters; ++w) {
        threads.emplace_back([&, w] {
            for (int i = 0; i < kEach; ++i) {
                bool ok = false;
                const bool fails = (w + i) % 5 == 0;
                auto work = [&](ServiceDatabase::Connection &c) {
                    insert(c, w, i, 1);
                    // Joins the outer write: both rows or neither.
                    const bool inner = db.write("write an inner row", [&](ServiceDatabase::Connection &c2) { insert(c2, w, i, 2); });
                    EXPECT_TRUE(inner);
                    if (fails)
                        throw std::runtime_error("the work gave up");
                };
                if (i % 4 == 3) {
                    // A write from inside a read of this thread.
                    db.run("read before writing", [&](ServiceDatabase::Connection &) { ok = db.write("write a row in a read", work); });
                } else {
                    ok = db.write("write a row", work);
                }
                EXPECT_EQ(ok, !fails) << "writer " << w << " item " << i;
                committed[size_t(w)] += ok ? 1 : 0;
            }
        });
    }
    for (auto &t : threads)
        t.join();
    for (int w = 0; w < kWriters; ++w) {
        const std::string mine = "writer = " + std::to_string(w);
        EXPECT_EQ(count(db, mine.c_str()), 2 * committed[size_t(w)]) << "writer " << w;
    }
    EXPECT_EQ(count(db, "part = 1"), count(db, "part = 2")) << "an inner write outlived its outer one";
}

// The in-memory database has one connection for every thread: writers take turns on it too.
TEST(QueuedWritesTest, TheInMemoryDatabaseTakesWritesInTurn)
{
    ServiceDatabase db;
    ASSERT_TRUE(db.open(QString::fromLatin1(ServiceDatabase::kInMemory)));
    makeTable(db);
    std::vector<std::thread> threads;
    for (int w = 0; w < 6; ++w)
        threads.emplace_back([&, w] {
            for (int i = 0; i < 40; ++i)
                EXPECT_TRUE(db.write("write a row", [&](ServiceDatabase::Connection &c) { insert(c, w, i, 1); }));
        });
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(count(db), 6 * 40);
}

// A test's run observer is changed while the server's threads run: once the change returns, the
// observer it replaced is no longer running, so what it used may go.
TEST(QueuedWritesTest, AReplacedRunObserverIsNoLongerRunningOnceTheChangeReturns)
{
    ServiceDatabase db;
    ASSERT_TRUE(db.open(QString::fromLatin1(ServiceDatabase::kInMemory)));
    makeTable(db);
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int i = 0; !stop.load(); ++i)
            db.write("write a row", [&](ServiceDatabase::Connection &c) { insert(c, 1, i, 1); });
    });
    auto alive = std::make_shared<std::atomic<bool>>(true);
    std::promise<void> entered;
    std::atomic<bool> first{true};
    std::atomic<bool> usedAfterItWent{false};
    db.setRunObserver([alive, &entered, &first, &usedAfterItWent](const char *) {
        if (!first.exchange(false))
            return;
        entered.set_value();
        // Under way for a while (pacing only): long enough for a change that does not wait to
        // return and let what this uses go.
        for (int i = 0; i < 300 && alive->load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!alive->load())
            usedAfterItWent = true;
    });
    ASSERT_EQ(entered.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
    db.setRunObserver({});
    alive->store(false); // what the replaced observer used goes
    stop = true;
    writer.join();
    EXPECT_FALSE(usedAfterItWent.load());
}

} // namespace

namespace {

// Once the write-ahead log passes a thousand pages, its pages reach the database file without
// another write: no writer waits for that copy and its flush to the disk.
TEST(QueuedWritesTest, AGrownLogIsCopiedIntoTheFileWithoutAWriterDoingIt)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("written.sqlite"));
    ServiceDatabase db(path);
    ASSERT_TRUE(db.isOpen()) << db.error().toStdString();
    makeTable(db);
    const qint64 before = QFileInfo(path).size();
    // 1,200 rows of a page each, in 12 writes: past the log's thousand pages.
    const QByteArray page(4000, 'x');
    for (int w = 0; w < 12; ++w)
        ASSERT_TRUE(db.write("write a hundred rows", [&](ServiceDatabase::Connection &c) {
            for (int i = 0; i < 100; ++i) {
                auto s = c.statement("INSERT INTO written (writer, item, part) VALUES (?, ?, ?)");
                ServiceDatabase::bindAll(*s, qint64(w), qint64(i), page);
                s->exec();
            }
        }));
    EXPECT_TRUE(testsupport::waitUntil([&] { return QFileInfo(path).size() > before + 1000 * 4000; }))
        << "the file holds " << QFileInfo(path).size() << " bytes";
    EXPECT_EQ(count(db), 1200);
}

} // namespace
