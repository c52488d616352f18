/*
 * Pins down the exact text of a log line: an icon or level word, the local time to the second, a
 * bar, the message and a closing space.
 */
#include "KVLogFormatter.h"

#include "TestSupport.h"

#include <platform/Clock.h>

#include <gtest/gtest.h>

#include <QDateTime>

namespace {
// Turns Shanghai wall-clock time into epoch milliseconds, so the expected times can be read off
// the arguments.
qint64 shanghaiMs(int y, int mo, int d, int h, int mi, int s)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), QTimeZone("Asia/Shanghai")).toMSecsSinceEpoch();
}
} // namespace

TEST(KVLogFormatter, LinePerLevelWithIconsAndWords)
{
    platform::Clock::setTimeZone(QTimeZone("Asia/Shanghai"));
    // The extra 250 ms must not show, as the line stops at whole seconds.
    const qint64 at = shanghaiMs(2020, 3, 3, 9, 5, 1) + 250;
    KVLogFormatter icons(true);
    KVLogFormatter words(false);
    struct Case {
        KVLogFlag flag;
        const char *icon;
        const char *word;
    };
    const Case cases[] = {
        {KVLogFlag::Error, "\xF0\x9F\x94\xA5", "Error"},
        {KVLogFlag::Warning, "\xE2\x9A\xA0\xEF\xB8\x8F", "Warning"},
        {KVLogFlag::Info, "\xE2\x84\xB9\xEF\xB8\x8F", "Info"},
        {KVLogFlag::Debug, "\xF0\x9F\x93\xA3", "Debug"},
        {KVLogFlag::Verbose, "\xF0\x9F\x90\x9E", "Verbose"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(icons.formatLogMessage(c.flag, at, "登录 ok"),
                  std::string(c.icon) + " 2020/03/03 09:05:01 | 登录 ok ");
        EXPECT_EQ(words.formatLogMessage(c.flag, at, "x"), std::string(c.word) + " 2020/03/03 09:05:01 | x ");
    }
    // An empty message keeps both spaces, the one after the bar and the closing one.
    EXPECT_EQ(icons.formatLogMessage(KVLogFlag::Info, at, ""), "\xE2\x84\xB9\xEF\xB8\x8F 2020/03/03 09:05:01 |  ");
}

TEST(KVLogFormatter, TimeFollowsTheClockZoneAndSecond)
{
    KVLogFormatter formatter(false);
    const qint64 at = shanghaiMs(2021, 12, 31, 23, 59, 59);
    platform::Clock::setTimeZone(QTimeZone("Asia/Shanghai"));
    EXPECT_EQ(formatter.formatLogMessage(KVLogFlag::Info, at, "a"), "Info 2021/12/31 23:59:59 | a ");
    EXPECT_EQ(formatter.formatLogMessage(KVLogFlag::Info, at + 1000, "a"), "Info 2022/01/01 00:00:00 | a ");
    // A new zone shows from the next second on.
    platform::Clock::setTimeZone(QTimeZone::utc());
    // Shanghai is eight hours ahead of UTC: 00:00:01 on 1 January becomes 16:00:01 on 31 December.
    // The step to a new second matters, because a zone change need not show within a second
    // already formatted.
    EXPECT_EQ(formatter.formatLogMessage(KVLogFlag::Info, at + 2000, "a"), "Info 2021/12/31 16:00:01 | a ");
}
