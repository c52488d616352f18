// Opening a sound database that a killed run left with rows still in its write-ahead log (the
// usual state after the app is ended from outside): the file is checked and used through one
// connection, so its log is neither checkpointed nor deleted at opening (a separate checking
// connection, closing as the file's last, would do both with synced writes on every start),
// and every row of it is there.
#include "KVDBConnection.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>

#include <sqlite3.h>

namespace {

// Writes rows through the log and closes without moving them into the file, as a killed
// process leaves it.
bool writeLeftOverLog(const QString &path, int rows)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open(QFile::encodeName(path).constData(), &db) != SQLITE_OK) {
        sqlite3_close(db);
        return false;
    }
    bool ok = sqlite3_exec(db, "PRAGMA journal_mode=WAL; CREATE TABLE t(x INTEGER)", nullptr, nullptr, nullptr) == SQLITE_OK;
    for (int i = 0; ok && i < rows; ++i)
        ok = sqlite3_exec(db, "INSERT INTO t VALUES (1)", nullptr, nullptr, nullptr) == SQLITE_OK;
    ok = ok && sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

} // namespace

TEST(StoreOpenTest, ASoundFileWithALeftOverLogIsOpenedAsItStands)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("UserDB"));
    ASSERT_TRUE(writeLeftOverLog(path, 40));
    const QString log = path + QStringLiteral("-wal");
    const qint64 logSize = QFileInfo(log).size();
    ASSERT_GT(logSize, 0);

    const std::shared_ptr<KVDBConnection> db = KVDBConnection::open(path);
    ASSERT_TRUE(db->isOpen());
    EXPECT_FALSE(db->replacedDamagedFile());
    EXPECT_EQ(QFileInfo(log).size(), logSize) << "the log was checkpointed or deleted at opening";
    qint64 count = -1;
    EXPECT_TRUE(db->execute(QStringLiteral("SELECT count(*) FROM t"), {}, [&](const KVDBRow &row) { count = row.int64(0); }));
    EXPECT_EQ(count, 40);
    // New rows go on through the same file.
    EXPECT_TRUE(db->execute(QStringLiteral("INSERT INTO t VALUES (2)")));
    db->close();
    const std::shared_ptr<KVDBConnection> again = KVDBConnection::open(path);
    count = -1;
    EXPECT_TRUE(again->execute(QStringLiteral("SELECT count(*) FROM t"), {}, [&](const KVDBRow &row) { count = row.int64(0); }));
    EXPECT_EQ(count, 41);
}
