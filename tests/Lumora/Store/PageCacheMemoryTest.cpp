// A store file holds SQLite memory for the pages it reads, not for a block of pages set aside
// at the first read (about 87 KB a file whatever its size; the app opens two at launch).
#include "KVDBConnection.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstdio>

#include <sqlite3.h>

TEST(StorePageCacheTest, ASmallFileHoldsMemoryForThePagesItReads)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("CommonDB"));
    {
        const std::shared_ptr<KVDBConnection> db = KVDBConnection::open(path);
        ASSERT_TRUE(db->execute(QStringLiteral("CREATE TABLE t(x INTEGER)")));
        ASSERT_TRUE(db->execute(QStringLiteral("INSERT INTO t VALUES (1)")));
        db->close();
    }
    const auto used = [] {
        sqlite3_int64 now = 0, highest = 0;
        sqlite3_status64(SQLITE_STATUS_MEMORY_USED, &now, &highest, 0);
        return now;
    };
    const sqlite3_int64 before = used();
    const std::shared_ptr<KVDBConnection> db = KVDBConnection::open(path);
    qint64 count = -1;
    ASSERT_TRUE(db->execute(QStringLiteral("SELECT count(*) FROM t"), {}, [&](const KVDBRow &row) { count = row.int64(0); }));
    EXPECT_EQ(count, 1);
    const sqlite3_int64 grown = used() - before;
    std::printf("SQLite memory for the open file: %lld bytes\n", static_cast<long long>(grown));
    // Two pages read; the connection's own structures and its schema take the rest.
    EXPECT_LT(grown, 80 * 1024);
}
