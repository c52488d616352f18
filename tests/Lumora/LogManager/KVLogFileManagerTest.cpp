/*
 * Checks that a log file is named after its creation time in whole seconds, that parsing reads
 * such names back and turns others away, and that a manager creates and lists its file under that
 * name.
 */
#include "KVLogFileManager.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <optional>

TEST(KVLogFileManager, NamesAreTheCreationSecond)
{
    // The clock holds milliseconds; the 999 must be cut off, since rounding would name the file
    // 1583197502.log.
    testsupport::ManualClock clock(1583197501'999);
    EXPECT_EQ(KVLogFileManager::newLogFileName(), QStringLiteral("1583197501.log"));
    qint64 seconds = 0;
    EXPECT_TRUE(KVLogFileManager::parseLogFileName(QStringLiteral("1583197501.log"), &seconds));
    EXPECT_EQ(seconds, 1583197501);
    // Names the log folder may hold, and the second each gives (nullopt: not a log name).
    const struct {
        // A log name is an optional minus sign, one to ten ASCII digits and a lower-case .log,
        // with nothing around them. Leading zeros are fine: 0001.log gives 1.
        QString name;
        std::optional<qint64> seconds;
    } cases[] = {
        {"1583197501.log", 1583197501},
        {"0.log", 0},
        {"-86400.log", -86400},
        {"0001.log", 1},
        {"9999999999.log", 9999999999},
        {"notes", std::nullopt},
        {"1583197501.log.bak", std::nullopt},
        {"x1.log", std::nullopt},
        {".log", std::nullopt},
        {"-.log", std::nullopt},
        {"--1.log", std::nullopt},
        {"+1.log", std::nullopt},
        {" 1.log", std::nullopt},
        {"1 .log", std::nullopt},
        {"1.LOG", std::nullopt},
        {"1.log ", std::nullopt},
        {"12345678901.log", std::nullopt},
        {"-12345678901.log", std::nullopt},
        {QString::fromUtf8("\u0661\u0662.log"), std::nullopt}, // digits, but not ASCII ones
        {QString::fromUtf8("\uff11.log"), std::nullopt},         // a full-width digit
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        // No name in the table stands for -1, so finding it afterwards proves that a refused name
        // wrote nothing.
        qint64 parsed = -1;
        EXPECT_EQ(KVLogFileManager::parseLogFileName(c.name, &parsed), c.seconds.has_value());
        if (c.seconds) {
            EXPECT_EQ(parsed, *c.seconds);
        }
        else
            EXPECT_EQ(parsed, -1); // left alone
    }

    KVLogFileManager manager(testsupport::testHome() + QStringLiteral("/L"));
    const QString path = manager.createNewLogFile();
    EXPECT_EQ(path, testsupport::testHome() + QStringLiteral("/L/1583197501.log"));
    EXPECT_EQ(manager.unsortedLogFilePaths(), QStringList{path});
}
