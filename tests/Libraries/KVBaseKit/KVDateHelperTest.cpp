/*
 * Checks how timestamps become date, relative and duration texts, and how day, week, month and
 * year bounds are found, under a chosen zone and a chosen present. The fixture gives
 * platform::Clock the same zone it keeps for itself, so inputs built with at() lie on the calendar
 * the helper is expected to use. A test that changes the zone does so before setNow, because
 * setNow turns a local time into an instant with the zone held at that moment. Timestamps are in
 * seconds, while the manual clock takes milliseconds.
 */
#include "KVDateHelper.h"
#include "QStringPrinter.h"
#include "TestSupport.h"

#include <platform/Clock.h>

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTimeZone>

#include <cmath>
#include <memory>

using testsupport::ManualClock;

namespace {

// A fixed zone and a fixed now: Wednesday 2026-12-16 10:00 in Shanghai (no daylight saving).
class DateHelperTest : public ::testing::Test {
protected:
    void SetUp() override { useZone("Asia/Shanghai"); }

    void useZone(const char *name)
    {
        m_zone = QTimeZone(QByteArray(name));
        // A failed ASSERT returns from this function at once, so an invalid zone does not reach
        // the Clock.
        ASSERT_TRUE(m_zone.isValid()) << name;
        // The Clock's zone and m_zone have to change together; otherwise at() would compute inputs
        // for a different calendar from the one under test.
        platform::Clock::setTimeZone(m_zone);
    }
    // Seconds of a local date and time in the test's zone.
    qint64 at(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) const
    {
        return QDateTime(QDate(y, mo, d), QTime(h, mi, s), m_zone).toSecsSinceEpoch();
    }
    void setNow(int y, int mo, int d, int h = 10, int mi = 0, int s = 0)
    {
        // The old clock is destroyed first. Assignment alone would build the new one while the old
        // one still existed.
        m_clock.reset();
        m_clock = std::make_unique<ManualClock>(at(y, mo, d, h, mi, s) * 1000);
    }

    QTimeZone m_zone;
    std::unique_ptr<ManualClock> m_clock;
};

} // namespace

TEST_F(DateHelperTest, DateWithTimestampUsesThePatternOfTheType)
{
    // Month, day, hour, minute and second are all single digits, so a pattern without zero padding
    // would show.
    const qint64 t = at(2026, 3, 7, 9, 5, 8);
    // Types 1 to 8 have their own patterns. The values 0, 9 and -1 stand for the rest and fall
    // back to date with hour and minute.
    const std::pair<qint64, const char *> cases[] = {
        {1, "2026-03-07"},          {2, "09:05:08"},         {3, "09:05"},
        {4, "2026-03"},             {5, "03-07 09:05:08"},   {6, "03-07 09:05"},
        {7, "2026-03-07 09"},       {8, "2026-03-07 09:05:08"},
        {0, "2026-03-07 09:05"},    {9, "2026-03-07 09:05"}, {-1, "2026-03-07 09:05"},
    };
    for (const auto &[type, text] : cases) {
        EXPECT_EQ(KVDateHelper::dateWithTimestamp(t, type), QString::fromLatin1(text)) << "type " << type;
    }

    // The epoch as seen in the device's zone.
    EXPECT_EQ(KVDateHelper::dateWithTimestamp(0, 0), QStringLiteral("1970-01-01 08:00"));
    useZone("America/New_York");
    // The same instant is midnight UTC: 8 hours ahead it reads 08:00, 5 hours behind it reads
    // 19:00 on the day before. The changed result also shows that the zone is looked up again
    // after a switch.
    EXPECT_EQ(KVDateHelper::dateWithTimestamp(0, 0), QStringLiteral("1969-12-31 19:00"));
}

// Fractions are floored to the second they lie in, not rounded: .97 still shows second 08, and
// -0.5 belongs to second -1, which is 07:59:59 in Shanghai.
TEST_F(DateHelperTest, TimestampsReadFromNumbersAndDecimalText)
{
    const qint64 t = at(2026, 3, 7, 9, 5, 8);
    const QString expected = QStringLiteral("2026-03-07 09:05:08");
    EXPECT_EQ(KVDateHelper::dateWithTimestamp(QString::number(t), 8), expected);
    EXPECT_EQ(KVDateHelper::dateWithTimestamp(QString::number(t) + QStringLiteral(".97"), 8), expected);
    EXPECT_EQ(KVDateHelper::dateWithTimestamp(double(t) + 0.97, 8), expected);
    EXPECT_EQ(KVDateHelper::dateWithTimestamp(QStringLiteral("  ") + QString::number(t) + QStringLiteral("abc"), 8), expected);
    EXPECT_EQ(KVDateHelper::dateWithTimestamp(QByteArray::number(t), 8), expected);

    // Text gives the decimal number it starts with (after ASCII white space), else 0.
    const std::pair<QString, double> texts[] = {
        {QStringLiteral("1.5e3"), 1500.0},
        {QStringLiteral("-12.25"), -12.25},
        {QStringLiteral("abc"), 0.0},
        {QStringLiteral(""), 0.0},
        {QStringLiteral("+7"), 7.0},
        {QStringLiteral(" \t\n\r\v\f42abc"), 42.0},
        {QStringLiteral("5."), 5.0},
        {QStringLiteral(".5"), 0.5},
        {QStringLiteral("-.25x"), -0.25},
        {QStringLiteral("."), 0.0},
        {QStringLiteral("-"), 0.0},
        {QStringLiteral("+.e1"), 0.0},
        {QStringLiteral("1.2.3"), 1.2},
        {QStringLiteral("2e"), 2.0},      // an exponent needs its digits
        {QStringLiteral("2e+"), 2.0},
        {QStringLiteral("2E-1"), 0.2},
        {QStringLiteral("3e2e1"), 300.0},
        {QStringLiteral("1 2"), 1.0},
        {QStringLiteral("--1"), 0.0},
        {QStringLiteral("x1"), 0.0},
        {QString::fromUtf8("\u00a01"), 0.0},  // no-break space is not skipped
        {QString::fromUtf8("\uff11"), 0.0},   // a full-width digit is not a digit
        {QStringLiteral("1e400"), 0.0},       // beyond a double: no reading
        {QStringLiteral("-1e400"), 0.0},
        {QStringLiteral("2e20"), 1e15},       // clamped like any large number
    };
    for (const auto &[text, seconds] : texts) {
        SCOPED_TRACE(text.toStdString());
        // Each text is read as a string and as UTF-8 bytes, and both forms have to agree,
        // including for the characters outside ASCII.
        EXPECT_DOUBLE_EQ(KVDateHelper::timestampSeconds(text), seconds);
        EXPECT_DOUBLE_EQ(KVDateHelper::timestampSeconds(text.toUtf8()), seconds);
    }
    EXPECT_DOUBLE_EQ(KVDateHelper::timestampSeconds(QVariant()), 0.0);
    // NaN counts as no reading and gives 0, whereas 1e300 is a valid double and is clamped to
    // 1e15.
    EXPECT_DOUBLE_EQ(KVDateHelper::timestampSeconds(std::nan("")), 0.0);
    EXPECT_DOUBLE_EQ(KVDateHelper::timestampSeconds(1e300), 1e15);
    // A fraction before 1970 still belongs to the second it lies in.
    EXPECT_EQ(KVDateHelper::dateWithTimestamp(-0.5, 2), QStringLiteral("07:59:59"));
}

TEST_F(DateHelperTest, CellDisplayTimeWithinTheCurrentWeek)
{
    setNow(2026, 12, 16); // Wednesday
    // The week runs from Monday the 14th to Sunday the 20th. Today is tested first and gives the
    // time, then yesterday, then the rest of the week by weekday name, and anything else gives the
    // date. The 15th is also in this week, but the word for yesterday wins; tomorrow has no word
    // of its own here.
    const std::pair<qint64, const char *> cases[] = {
        {at(2026, 12, 16, 9, 5), "09:05"},
        {at(2026, 12, 16, 0, 0), "00:00"},
        {at(2026, 12, 16, 23, 59), "23:59"},       // later today
        {at(2026, 12, 15, 23, 59), "昨天 23:59"},
        {at(2026, 12, 15, 0, 1), "昨天 00:01"},
        {at(2026, 12, 14, 8, 0), "星期一"},         // Monday of this week
        {at(2026, 12, 13, 22, 0), "2026-12-13"},   // the Sunday before it
        {at(2026, 12, 18, 8, 0), "星期五"},         // a later day of this week
        {at(2026, 12, 20, 8, 0), "星期日"},         // Sunday closes the week
        {at(2026, 12, 21, 8, 0), "2026-12-21"},
        {at(2025, 12, 16, 8, 0), "2025-12-16"},
    };
    for (const auto &[t, text] : cases) {
        EXPECT_EQ(KVDateHelper::cellDisplayTime(t), QString::fromUtf8(text)) << text;
    }
    // A timestamp passed as decimal text gives the same result as the number.
    EXPECT_EQ(KVDateHelper::cellDisplayTime(QString::number(at(2026, 12, 16, 9, 5))), QStringLiteral("09:05"));
}

TEST_F(DateHelperTest, CellDisplayTimeAtTheTurnOfTheYear)
{
    // 2 January 2025 (Thursday): 31 December 2024 (Tuesday) lies in the same week, which is
    // week 1 of 2025; 2 January 2024 has the same week number but is a year old.
    setNow(2025, 1, 2);
    // This week runs from Monday 30 December 2024 to Sunday 5 January 2025, so the weekday name
    // has to survive the change of year.
    EXPECT_EQ(KVDateHelper::cellDisplayTime(at(2024, 12, 31, 18, 0)), QStringLiteral("星期二"));
    EXPECT_EQ(KVDateHelper::cellDisplayTime(at(2024, 12, 30, 18, 0)), QStringLiteral("星期一"));
    // Comparing week numbers alone would show this day as a Tuesday of the current week.
    EXPECT_EQ(KVDateHelper::cellDisplayTime(at(2024, 1, 2, 18, 0)), QStringLiteral("2024-01-02"));

    // 2 January 2024 (Tuesday): 31 December 2023 is a Sunday, the last week of the old year.
    setNow(2024, 1, 2);
    EXPECT_EQ(KVDateHelper::cellDisplayTime(at(2023, 12, 31, 18, 0)), QStringLiteral("2023-12-31"));
    // Monday is in the same week as well, but yesterday takes precedence over the weekday name.
    EXPECT_EQ(KVDateHelper::cellDisplayTime(at(2024, 1, 1, 18, 0)), QStringLiteral("昨天 18:00"));

    // 31 December 2024 is in week 1 as is 1 January 2024, a year earlier in the same year.
    setNow(2024, 12, 31);
    // Here the year and the week number are both equal, 2024 and 1, although the days are 365
    // apart. Neither of them, nor the pair, proves that two days share a week.
    EXPECT_EQ(KVDateHelper::cellDisplayTime(at(2024, 1, 1, 18, 0)), QStringLiteral("2024-01-01"));
    EXPECT_EQ(KVDateHelper::cellDisplayTime(at(2024, 12, 30, 18, 0)), QStringLiteral("昨天 18:00"));
}

TEST_F(DateHelperTest, CellDisplayTimeFindsYesterdayByCalendarDaysAcrossDaylightSaving)
{
    useZone("America/New_York");
    // 8 March 2026 has 23 hours; 24 hours before 00:30 on the 9th is still the 7th.
    setNow(2026, 3, 9, 0, 30);
    EXPECT_EQ(KVDateHelper::cellDisplayTime(at(2026, 3, 8, 0, 15)), QStringLiteral("昨天 00:15"));
    // Subtracting 24 hours would have made the 7th "yesterday".
    EXPECT_EQ(KVDateHelper::cellDisplayTime(at(2026, 3, 7, 23, 45)), QStringLiteral("2026-03-07"));
    // 1 November 2026 has 25 hours.
    setNow(2026, 11, 2, 23, 30);
    // From 00:10 on the 1st to 23:30 on the 2nd is 48 hours and 20 minutes, and it is still
    // yesterday by the calendar.
    EXPECT_EQ(KVDateHelper::cellDisplayTime(at(2026, 11, 1, 0, 10)), QStringLiteral("昨天 00:10"));
    EXPECT_EQ(KVDateHelper::courtWeekDisplayTime(at(2026, 11, 1, 0, 10)), QStringLiteral("昨天"));
}

TEST_F(DateHelperTest, MillisecondTimestampIsShownAsAFarDate)
{
    setNow(2026, 12, 16);
    // Read as seconds, this value of about 1.8e12 lies near the year 58900. That is below the 1e15
    // clamp, so it is formatted as it is, with a year of five digits.
    const qint64 ms = at(2026, 12, 16, 9, 0) * 1000;
    const QString text = KVDateHelper::cellDisplayTime(ms);
    EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("^\\d{5,}-\\d\\d-\\d\\d$")))) << text.toStdString();
}

TEST_F(DateHelperTest, WeeksStartOnMondayAndWeekOneHoldsTheFirstOfJanuary)
{
    // 30 December 2024 is a Monday whose week holds 1 January 2025, so it already counts as week
    // 1. 1 January 2023 was a Sunday and filled week 1 alone, which pushes 31 December 2023 to
    // week 53. ISO numbering differs: it puts 2 January 2027 in week 53, not 1.
    const std::pair<QDate, int> cases[] = {
        {QDate(2024, 1, 1), 1},   {QDate(2024, 1, 7), 1},   {QDate(2024, 1, 8), 2},
        {QDate(2024, 12, 29), 52}, {QDate(2024, 12, 30), 1}, {QDate(2024, 12, 31), 1},
        {QDate(2023, 12, 31), 53}, {QDate(2026, 1, 4), 1},   {QDate(2026, 1, 5), 2},
        {QDate(2026, 12, 14), 51}, {QDate(2026, 12, 31), 1}, {QDate(2027, 1, 2), 1},
    };
    for (const auto &[day, week] : cases) {
        EXPECT_EQ(KVDateHelper::weekOfYear(day), week) << day.toString(Qt::ISODate).toStdString();
    }
    // Weekdays count from Sunday = 1 to Saturday = 7 even though weeks start on Monday.
    // QDate::dayOfWeek counts from Monday = 1, so the two must not be mixed.
    EXPECT_EQ(KVDateHelper::weekday(QDate(2026, 12, 13)), 1); // Sunday
    EXPECT_EQ(KVDateHelper::weekday(QDate(2026, 12, 14)), 2); // Monday
    EXPECT_EQ(KVDateHelper::weekday(QDate(2026, 12, 19)), 7); // Saturday
}

TEST_F(DateHelperTest, ChineseAndDottedDateTexts)
{
    // Month and day are single digits: these texts show them without a leading zero, while hour
    // and minute keep theirs.
    const qint64 t = at(2026, 1, 5, 9, 5);
    EXPECT_EQ(KVDateHelper::dateForChineseWithTimestamp(t), QStringLiteral("2026年1月5日 09:05"));
    EXPECT_EQ(KVDateHelper::courtDateDisplayTime(t), QStringLiteral("1月5日"));
    EXPECT_EQ(KVDateHelper::commonDisplayTime(t, false), QStringLiteral("2026.1.5"));
    EXPECT_EQ(KVDateHelper::commonDisplayTime(t, true), QStringLiteral("2026.1.5 09:05"));
    EXPECT_EQ(KVDateHelper::orderDisplayTime(t), QStringLiteral("1月5日 周一"));

    // A year before year 1 gives a date of four fields, which none of them accepts.
    const qint64 ancient = at(-44, 3, 15, 12, 0);
    // The minus sign adds the extra field: a text such as -0044-03-15 splits at its hyphens into
    // an empty part, 0044, 03 and 15. The result is an empty text, not a partly filled one.
    EXPECT_EQ(KVDateHelper::dateForChineseWithTimestamp(ancient), QStringLiteral(""));
    EXPECT_EQ(KVDateHelper::courtDateDisplayTime(ancient), QStringLiteral(""));
    EXPECT_EQ(KVDateHelper::commonDisplayTime(ancient, false), QStringLiteral(""));
    EXPECT_EQ(KVDateHelper::commonDisplayTime(ancient, true), QStringLiteral(""));
}

TEST_F(DateHelperTest, DayWordsAndWeekdayNames)
{
    // A present of 23:00 separates calendar days from spans of 24 hours: midnight of the 17th is
    // one hour away and is tomorrow, while 23:59 on the 18th is almost 49 hours away and is still
    // the day after tomorrow.
    setNow(2026, 12, 16, 23, 0);
    const std::pair<qint64, const char *> cases[] = {
        {at(2026, 12, 16, 0, 0), "今天"},  {at(2026, 12, 15, 23, 59), "昨天"},
        {at(2026, 12, 17, 0, 0), "明天"},  {at(2026, 12, 18, 23, 59), "后天"},
        {at(2026, 12, 19, 8, 0), "星期六"}, {at(2026, 12, 14, 8, 0), "星期一"},
        {at(2026, 12, 13, 8, 0), "星期日"},
    };
    for (const auto &[t, text] : cases) {
        EXPECT_EQ(KVDateHelper::courtWeekDisplayTime(t), QString::fromUtf8(text)) << text;
    }

    // The index is the weekday number with Sunday = 1. The empty entries at 0 and 8 are the first
    // values outside the range on either side, and they give an empty text.
    const char *shortNames[] = {"", "周日", "周一", "周二", "周三", "周四", "周五", "周六", ""};
    for (int d = 0; d <= 8; ++d) {
        EXPECT_EQ(KVDateHelper::weekTranslateWithWeekday(d), QString::fromUtf8(shortNames[d])) << d;
    }
    EXPECT_EQ(KVDateHelper::weekTranslateWithWeekday(-1), QStringLiteral(""));
}

TEST_F(DateHelperTest, SameDayAndSameMonthFollowTheLocalCalendar)
{
    // The first and the last second of a day belong to it; one second later is the next day and,
    // here, the next month.
    EXPECT_TRUE(KVDateHelper::isSameDay(at(2026, 5, 31, 0, 0), at(2026, 5, 31, 23, 59, 59)));
    EXPECT_FALSE(KVDateHelper::isSameDay(at(2026, 5, 31, 23, 59, 59), at(2026, 6, 1, 0, 0)));
    // An equal day and month in another year must not match, so the year is part of the
    // comparison.
    EXPECT_FALSE(KVDateHelper::isSameDay(at(2026, 5, 31, 12, 0), at(2025, 5, 31, 12, 0)));
    EXPECT_TRUE(KVDateHelper::isSameMonth(at(2026, 5, 1, 0, 0), at(2026, 5, 31, 23, 59, 59)));
    EXPECT_FALSE(KVDateHelper::isSameMonth(at(2026, 5, 31, 23, 59, 59), at(2026, 6, 1, 0, 0)));
    EXPECT_FALSE(KVDateHelper::isSameMonth(at(2026, 5, 15), at(2025, 5, 15)));
    // 16:30 UTC is the same day in UTC but not in Shanghai.
    const qint64 a = QDateTime(QDate(2026, 5, 31), QTime(15, 30), QTimeZone::utc()).toSecsSinceEpoch();
    const qint64 b = QDateTime(QDate(2026, 5, 31), QTime(16, 30), QTimeZone::utc()).toSecsSinceEpoch();
    // In Shanghai these instants are 23:30 on 31 May and 00:30 on 1 June.
    EXPECT_FALSE(KVDateHelper::isSameDay(a, b));
}

TEST_F(DateHelperTest, RelativeTextsCountWholeMinutesHoursDaysMonthsAndYears)
{
    setNow(2026, 12, 16, 10, 0);
    const qint64 now = at(2026, 12, 16, 10, 0);
    // The units are fixed lengths: a month is 30 days or 43200 minutes, and a year is 12 of those,
    // 518400 minutes or 360 days. Division drops the remainder, so 518399 minutes are 11 months. A
    // time in the future, such as -3600, reads as just now.
    const std::pair<qint64, const char *> cases[] = {
        {0, "刚刚"},          {59, "刚刚"},           {-3600, "刚刚"},
        {60, "1分钟前"},       {3599, "59分钟前"},      {3600, "1小时前"},
        {86399, "23小时前"},   {86400, "1天前"},        {43199 * 60, "29天前"},
        {43200 * 60, "1月前"}, {518399LL * 60, "11月前"}, {518400LL * 60, "1年前"},
        {518400LL * 60 * 3 + 59, "3年前"},
    };
    for (const auto &[ago, text] : cases) {
        EXPECT_EQ(KVDateHelper::timeForActivityLuckyDisplay(now - ago), QString::fromUtf8(text)) << ago;
    }
    // The fraction has to stay in the subtraction. Flooring the timestamp first would make the gap
    // 60 seconds and the text one minute.
    EXPECT_EQ(KVDateHelper::timeForActivityLuckyDisplay(double(now) - 59.9), QStringLiteral("刚刚"));
}

TEST_F(DateHelperTest, CommentTimesAreRelativeTodayAndDayWordsBefore)
{
    setNow(2026, 12, 16, 10, 0);
    // Today's times are relative, with a later time today reading as just now. The day before and
    // the day before that get a word with the time of day, whatever the number of hours between,
    // and older days get the date.
    const std::pair<qint64, const char *> cases[] = {
        {at(2026, 12, 16, 9, 59, 30), "刚刚"},
        {at(2026, 12, 16, 9, 30), "30分钟前"},
        {at(2026, 12, 16, 0, 0), "10小时前"},
        {at(2026, 12, 16, 11, 0), "刚刚"},
        {at(2026, 12, 15, 8, 5), "昨天 08:05"},
        {at(2026, 12, 14, 23, 0), "一天前 23:00"},
        {at(2026, 12, 13, 23, 0), "2026-12-13"},
    };
    for (const auto &[t, text] : cases) {
        EXPECT_EQ(KVDateHelper::timeForVideoCommentsListDisplay(t), QString::fromUtf8(text)) << text;
    }

    // Only a 25-hour day has more than 1439 minutes since its start.
    useZone("America/New_York");
    setNow(2026, 11, 1, 23, 59);
    // From 00:00 to 23:59 on this day 24 hours and 59 minutes pass, which is 1499 minutes. The
    // hour wording ends at 1439, so the word for today is used instead.
    EXPECT_EQ(KVDateHelper::timeForVideoCommentsListDisplay(at(2026, 11, 1, 0, 0)), QStringLiteral("今天"));
}

TEST_F(DateHelperTest, DurationTexts)
{
    // Units that are zero are left out: 86460 is one day and one minute, with no hours between.
    // Leftover seconds are dropped, and a duration below one minute still shows 0 minutes so that
    // the text is not empty.
    const std::pair<qint32, const char *> minutes[] = {
        {0, "0分钟"},      {59, "0分钟"},        {60, "1分钟"},          {3599, "59分钟"},
        {3600, "1小时"},   {3660, "1小时1分钟"}, {7199, "1小时59分钟"},  {86399, "23小时59分钟"},
        {86400, "1天"},    {86460, "1天1分钟"},  {90000, "1天1小时"},    {90060, "1天1小时1分钟"},
        {2 * 86400 + 59, "2天"},
    };
    for (const auto &[s, text] : minutes) {
        EXPECT_EQ(KVDateHelper::calculateTimeInterval(s), QString::fromUtf8(text)) << s;
    }

    // The sixteen rows cover every combination of zero and non-zero days, hours, minutes and
    // seconds. The largest is 90061 = 86400 + 3600 + 60 + 1. When all four are zero, 0 seconds is
    // shown.
    const std::pair<qint32, const char *> seconds[] = {
        {0, "0秒"},           {59, "59秒"},           {60, "1分"},             {61, "1分1秒"},
        {3600, "1小时"},      {3601, "1小时1秒"},     {3660, "1小时1分"},      {3661, "1小时1分1秒"},
        {86400, "1天"},       {86401, "1天1秒"},      {86460, "1天1分"},       {86461, "1天1分1秒"},
        {90000, "1天1小时"},  {90001, "1天1小时1秒"}, {90060, "1天1小时1分"},  {90061, "1天1小时1分1秒"},
    };
    for (const auto &[s, text] : seconds) {
        EXPECT_EQ(KVDateHelper::calculateTimeWithSecondInterval(s), QString::fromUtf8(text)) << s;
    }
}

TEST_F(DateHelperTest, WeekMonthAndYearRangesAreLocalMidnights)
{
    // Both ends are compared as instants, so the zone attached to the returned values does not
    // matter. The second one is the midnight that begins the last day, not the end of that day; a
    // caller who wants the whole last day has to add it.
    const auto check = [&](const std::pair<QDateTime, QDateTime> &range, QDate first, QDate last) {
        EXPECT_EQ(range.first.toSecsSinceEpoch(), QDateTime(first, QTime(0, 0), m_zone).toSecsSinceEpoch())
            << first.toString(Qt::ISODate).toStdString();
        EXPECT_EQ(range.second.toSecsSinceEpoch(), QDateTime(last, QTime(0, 0), m_zone).toSecsSinceEpoch())
            << last.toString(Qt::ISODate).toStdString();
    };
    setNow(2026, 12, 16, 15, 0); // Wednesday
    check(KVDateHelper::getFirstAndLastDayOfThisWeek(), QDate(2026, 12, 14), QDate(2026, 12, 20));
    check(KVDateHelper::getFirstAndLastDayOfThisMonth(), QDate(2026, 12, 1), QDate(2026, 12, 31));
    check(KVDateHelper::getFirstAndLastDayOfThisYear(), QDate(2026, 1, 1), QDate(2026, 12, 31));

    setNow(2026, 3, 1, 15, 0); // a Sunday: its week began in February
    // Sunday closes its week. Counting weeks from Sunday would give 1 to 7 March here.
    check(KVDateHelper::getFirstAndLastDayOfThisWeek(), QDate(2026, 2, 23), QDate(2026, 3, 1));
    setNow(2026, 2, 2, 0, 0); // a Monday
    // Midnight on a Monday is the very start of a week, and that Monday has to be its own first
    // day.
    check(KVDateHelper::getFirstAndLastDayOfThisWeek(), QDate(2026, 2, 2), QDate(2026, 2, 8));
    check(KVDateHelper::getFirstAndLastDayOfThisMonth(), QDate(2026, 2, 1), QDate(2026, 2, 28));
    setNow(2024, 2, 10);
    // 2024 is a leap year, so February ends on the 29th.
    check(KVDateHelper::getFirstAndLastDayOfThisMonth(), QDate(2024, 2, 1), QDate(2024, 2, 29));
}

TEST_F(DateHelperTest, DayStringsAndDayBoundsAsSeconds)
{
    // The result is decimal text holding the seconds of local midnight. Month and day may be
    // written without a leading zero, as the next line shows.
    EXPECT_EQ(KVDateHelper::timeWithDateString(QStringLiteral("2026-12-16")), QString::number(at(2026, 12, 16)));
    EXPECT_EQ(KVDateHelper::timeWithDateString(QStringLiteral("2026-1-5")), QString::number(at(2026, 1, 5)));
    // A date that does not exist is not moved on to March; it is refused like text that is no
    // date. The null string keeps failure apart from "0", which is a valid timestamp.
    EXPECT_TRUE(KVDateHelper::timeWithDateString(QStringLiteral("2026-02-30")).isNull());
    EXPECT_TRUE(KVDateHelper::timeWithDateString(QStringLiteral("yesterday")).isNull());
    EXPECT_TRUE(KVDateHelper::timeWithDateString(QString()).isNull());

    const QDateTime afternoon(QDate(2026, 12, 16), QTime(15, 30), m_zone);
    EXPECT_EQ(KVDateHelper::getTimeStampsWithDate(afternoon, false), QString::number(at(2026, 12, 16)));
    // The upper bound is the last second of the day, 86399 after the lower one, not the next
    // midnight.
    EXPECT_EQ(KVDateHelper::getTimeStampsWithDate(afternoon, true), QString::number(at(2026, 12, 16, 23, 59, 59)));
    // A date given in another zone is taken on the local calendar day.
    const QDateTime utc(QDate(2026, 12, 16), QTime(20, 0), QTimeZone::utc()); // 04:00 on the 17th here
    EXPECT_EQ(KVDateHelper::getTimeStampsWithDate(utc, false), QString::number(at(2026, 12, 17)));
    // An invalid date has no day to take bounds from and gives a null string.
    EXPECT_TRUE(KVDateHelper::getTimeStampsWithDate(QDateTime(), false).isNull());
}
