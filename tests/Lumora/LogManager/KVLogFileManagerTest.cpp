#include "KVLogFileManager.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

TEST(KVLogFileManager, NamesAreTheCreationSecond)
{
    testsupport::ManualClock clock(1583197501'999);
    EXPECT_EQ(KVLogFileManager::newLogFileName(), QStringLiteral("1583197501.log"));
    qint64 seconds = 0;
    EXPECT_TRUE(KVLogFileManager::parseLogFileName(QStringLiteral("1583197501.log"), &seconds));
    EXPECT_EQ(seconds, 1583197501);
    for (const char *name : {"notes", "1583197501.log.bak", "x1.log", ".log", "12345678901.log"})
        EXPECT_FALSE(KVLogFileManager::parseLogFileName(QString::fromLatin1(name))) << name;

    KVLogFileManager manager(testsupport::testHome() + QStringLiteral("/L"));
    const QString path = manager.createNewLogFile();
    EXPECT_EQ(path, testsupport::testHome() + QStringLiteral("/L/1583197501.log"));
    EXPECT_EQ(manager.unsortedLogFilePaths(), QStringList{path});
}
