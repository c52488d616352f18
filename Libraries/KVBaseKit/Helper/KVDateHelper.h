#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QVariant>

#include <utility>

// The date and time texts of lists, chats and records. The words are fixed Chinese texts and
// do not follow the interface language, but for the localized* functions below.
//
// Timestamps are seconds since 1970 (fractions allowed), passed as a QVariant holding a number
// (double, int, qint64) or decimal text ("1700000000.5"): the number at the start of the text
// is read, leading white space skipped, and text without one reads as 0. A millisecond value is
// read as seconds (it lands far in the future). Values that are not finite read as 0, and
// values beyond 1e15 seconds (about 30 million years) either way are held at that bound, so
// that every timestamp still gives a date.
//
// Calendar days, weekdays and weeks are taken in the clock's time zone
// (platform::Clock::timeZone()) and "now" is platform::Clock. Weekdays are numbered 1 Sunday,
// 2 Monday ... 7 Saturday. Weeks begin on Monday; week 1 of a year is the week that holds
// 1 January, so the last days of December may belong to week 1 of the next year.
class KVDateHelper {
public:
    // The timestamp in the pattern of the type (locale zh_CN): 1 "yyyy-MM-dd", 2 "HH:mm:ss",
    // 3 "HH:mm", 4 "yyyy-MM", 5 "MM-dd HH:mm:ss", 6 "MM-dd HH:mm", 7 "yyyy-MM-dd HH",
    // 8 "yyyy-MM-dd HH:mm:ss", any other "yyyy-MM-dd HH:mm".
    static QString dateWithTimestamp(const QVariant &timestamp, qint64 type);
    // A list row's time: "HH:mm" today, "昨天 HH:mm" yesterday, the weekday name within the
    // current week, else "yyyy-MM-dd" in the device locale.
    static QString cellDisplayTime(const QVariant &timestamp);
    // The same rule with the day words in the interface language, for the rows a user reads
    // ("Yesterday 09:05", "Monday" in English); in Chinese exactly cellDisplayTime.
    static QString localizedCellDisplayTime(const QVariant &timestamp);
    // "昨天" and the long weekday name in the interface language (the Chinese words in Chinese).
    static QString localizedYesterday();
    static QString localizedLongWeekday(const QDate &date);

    // "yyyy-MM-dd" text (one-digit month and day accepted) to the seconds of that day's local
    // midnight as decimal text; a null text when the text is not a date.
    static QString timeWithDateString(const QString &dateString);
    // "2024年1月5日 09:30".
    static QString dateForChineseWithTimestamp(const QVariant &timestamp);
    // "1月5日".
    static QString courtDateDisplayTime(const QVariant &timestamp);
    // "今天", "昨天", "明天", "后天" or the long weekday name ("星期五").
    static QString courtWeekDisplayTime(const QVariant &timestamp);
    static bool isSameDay(const QVariant &timestamp1, const QVariant &timestamp2);
    static bool isSameMonth(const QVariant &timestamp1, const QVariant &timestamp2);
    // Short name of weekday 1 to 7 ("周日" ... "周六"); "" for any other value.
    static QString weekTranslateWithWeekday(qint64 weekday);
    // "1月5日 周五".
    static QString orderDisplayTime(const QVariant &timestamp);
    // "2024.1.5", with existTime "2024.1.5 09:30".
    static QString commonDisplayTime(const QVariant &timestamp, bool existTime);
    // "刚刚", "%ld分钟前", "%ld小时前", "%ld天前", "%ld月前" (30 days), "%ld年前" (360 days).
    static QString timeForActivityLuckyDisplay(const QVariant &timestamp);
    // Relative text today, "昨天 HH:mm", "一天前 HH:mm" the day before, else "yyyy-MM-dd".
    static QString timeForVideoCommentsListDisplay(const QVariant &timestamp);
    // Durations: "1天2小时3分钟" to the minute, "1天2小时3分4秒" to the second.
    static QString calculateTimeInterval(qint32 seconds);
    static QString calculateTimeWithSecondInterval(qint32 seconds);

    // Local midnights: Monday and Sunday of this week, first and last day of this month and
    // of this year.
    static std::pair<QDateTime, QDateTime> getFirstAndLastDayOfThisWeek();
    static std::pair<QDateTime, QDateTime> getFirstAndLastDayOfThisMonth();
    static std::pair<QDateTime, QDateTime> getFirstAndLastDayOfThisYear();
    // Seconds of the date's calendar day at 00:00:00 (or 23:59:59 with isEnd) as decimal text;
    // a null text for an invalid date.
    static QString getTimeStampsWithDate(const QDateTime &date, bool isEnd);

    // The seconds a timestamp reads as (see above).
    static double timestampSeconds(const QVariant &timestamp);
    // Week of year of a calendar day, by the week rule above.
    static int weekOfYear(const QDate &date);
    // 1 Sunday ... 7 Saturday.
    static int weekday(const QDate &date);
};
