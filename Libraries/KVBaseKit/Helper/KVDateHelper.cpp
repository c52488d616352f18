/*
 * Converts timestamps in seconds to display texts and calendar ranges, using the platform clock
 * for both the present time and the time zone. Incoming values pass through timestampSeconds,
 * which makes them finite and bounded, and dateOf then places them in the zone. Relative labels
 * mostly compare calendar days rather than elapsed hours, so they change at midnight. An
 * unreadable timestamp counts as 0 and shows as the epoch, not as a blank.
 */
#include "KVDateHelper.h"

#include "KVLocalizedHelper.h"

#include <platform/Clock.h>

#include <QLocale>
#include <QStringList>
#include <QTimeZone>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Keeps the later multiplication by 1000 within 64 bits: 1e15 seconds become 1e18 milliseconds,
// below the limit of about 9.2e18.
constexpr double kMaxSeconds = 1e15;

// Both tables start with Sunday, so an entry's index is the result of KVDateHelper::weekday minus
// 1.
const char16_t *const kLongWeekdays[] = {u"星期日", u"星期一", u"星期二", u"星期三",
                                         u"星期四", u"星期五", u"星期六"};
const char16_t *const kShortWeekdays[] = {u"周日", u"周一", u"周二", u"周三", u"周四", u"周五", u"周六"};

// Formats with a day's pattern in the Chinese locale (a new one per call, as these run off the
// main thread too).
QString chineseText(const QDateTime &date, const QString &pattern)
{
    return QLocale(QStringLiteral("zh_CN")).toString(date, pattern);
}

// The device locale's "yyyy-MM-dd", shared by the list rows.
const QLocale &deviceLocale()
{
    static const QLocale locale = QLocale::system();
    return locale;
}

QString dayText(const QDateTime &date)
{
    return deviceLocale().toString(date, QStringLiteral("yyyy-MM-dd"));
}

QDateTime dateOf(const QVariant &timestamp, const QTimeZone &zone)
{
    const double seconds = KVDateHelper::timestampSeconds(timestamp);
    // Rounding down keeps times before 1970 in order: -1.5 ms becomes -2, where a plain cast would
    // move it toward the epoch to -1.
    return QDateTime::fromMSecsSinceEpoch(qint64(std::floor(seconds * 1000.0)), zone);
}

QDateTime nowIn(const QTimeZone &zone) { return QDateTime::fromMSecsSinceEpoch(platform::Clock::nowMs(), zone); }

QString hourMinute(const QDateTime &date)
{
    return QString::asprintf("%02d:%02d", date.time().hour(), date.time().minute());
}

QString longWeekday(const QDate &date) { return QString::fromUtf16(kLongWeekdays[KVDateHelper::weekday(date) - 1]); }

// "yyyy-MM-dd HH:mm" split into its date fields and time; false when the date does not have
// exactly three fields (a negative year, for one).
bool splitChineseDate(const QDateTime &date, int fields[3], QString *time)
{
    const QStringList parts = chineseText(date, QStringLiteral("yyyy-MM-dd HH:mm")).split(QLatin1Char(' '));
    const QStringList ymd = parts.value(0).split(QLatin1Char('-'));
    if (ymd.size() != 3)
        return false;
    // Reading the fields as integers drops the padding: "2024-03-05 09:07" gives 2024, 3 and 5,
    // while the time stays "09:07".
    for (int i = 0; i < 3; ++i)
        fields[i] = ymd[i].toInt();
    if (time)
        *time = parts.size() > 1 ? parts[1] : QString();
    return true;
}

QDateTime midnight(const QDate &day, const QTimeZone &zone) { return QDateTime(day, QTime(0, 0), zone); }

// QChar::isDigit would also accept the digits of other scripts.
bool isAsciiDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

// The decimal number that `text` starts with after ASCII white space: a sign, digits with an
// optional point (or a point and digits), an exponent only when it has digits; empty when there
// is none. Scanned by hand: the home list reads its times at launch, and a regular expression
// would load its engine and JIT compiler into memory for that.
QStringView leadingDecimal(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size() && (text[i] == QLatin1Char(' ') || (text[i] >= QLatin1Char('\t') && text[i] <= QLatin1Char('\r'))))
        ++i;
    const qsizetype start = i;
    if (i < text.size() && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-')))
        ++i;
    qsizetype digits = 0;
    for (; i < text.size() && isAsciiDigit(text[i]); ++i)
        ++digits;
    if (i < text.size() && text[i] == QLatin1Char('.')) {
        qsizetype fraction = 0;
        for (qsizetype j = i + 1; j < text.size() && isAsciiDigit(text[j]); ++j)
            ++fraction;
        // A point needs a digit on at least one side: "5." and ".5" are numbers, a lone "." is
        // not.
        if (digits > 0 || fraction > 0) {
            i += 1 + fraction;
            digits += fraction;
        }
    }
    if (digits == 0)
        return {};
    if (i < text.size() && (text[i] == QLatin1Char('e') || text[i] == QLatin1Char('E'))) {
        qsizetype j = i + 1;
        if (j < text.size() && (text[j] == QLatin1Char('+') || text[j] == QLatin1Char('-')))
            ++j;
        const qsizetype exponentStart = j;
        while (j < text.size() && isAsciiDigit(text[j]))
            ++j;
        // The end moves past the exponent only when it has digits, so "12.5e3x" gives "12.5e3" but
        // "3e+" gives "3".
        if (j > exponentStart)
            i = j;
    }
    // The result is a view into the caller's text, which must outlive it.
    return text.sliced(start, i - start);
}

} // namespace

double KVDateHelper::timestampSeconds(const QVariant &timestamp)
{
    double seconds = 0;
    const int type = timestamp.typeId();
    if (type == QMetaType::QString || type == QMetaType::QByteArray) {
        // The number at the start of the text, as a decimal reading of text does.
        const QString text = timestamp.toString();
        // The text is held in a named variable because the view points into it.
        const QStringView number = leadingDecimal(text);
        if (!number.isEmpty())
            seconds = number.toDouble();
    } else if (timestamp.canConvert<double>()) {
        seconds = timestamp.toDouble();
    }
    // Infinity and NaN are replaced before the clamp, which would turn infinity into the far limit
    // and pass NaN on to an undefined integer conversion.
    if (!std::isfinite(seconds))
        return 0;
    return std::clamp(seconds, -kMaxSeconds, kMaxSeconds);
}

// Qt counts Monday as 1 and Sunday as 7; this gives Sunday 1, Monday 2 and Saturday 7. The weekday
// tables and the week range below rely on this numbering.
int KVDateHelper::weekday(const QDate &date) { return date.dayOfWeek() % 7 + 1; }

// Weeks run from Monday to Sunday, and week 1 is the one containing January 1. QDate::weekNumber
// follows the ISO rule instead and can differ around New Year.
int KVDateHelper::weekOfYear(const QDate &date)
{
    const QDate monday = date.addDays(1 - date.dayOfWeek());
    // A week that reaches into January belongs to that January's year, as its week 1.
    const int weekYear = monday.addDays(6).year();
    const QDate january1(weekYear, 1, 1);
    const QDate firstMonday = january1.addDays(1 - january1.dayOfWeek());
    // Both dates are Mondays, so the division by 7 leaves no remainder.
    return int(firstMonday.daysTo(monday) / 7) + 1;
}

QString KVDateHelper::dateWithTimestamp(const QVariant &timestamp, qint64 type)
{
    QString pattern;
    switch (type) {
    case 1: pattern = QStringLiteral("yyyy-MM-dd"); break;
    case 2: pattern = QStringLiteral("HH:mm:ss"); break;
    case 3: pattern = QStringLiteral("HH:mm"); break;
    case 4: pattern = QStringLiteral("yyyy-MM"); break;
    case 5: pattern = QStringLiteral("MM-dd HH:mm:ss"); break;
    case 6: pattern = QStringLiteral("MM-dd HH:mm"); break;
    case 7: pattern = QStringLiteral("yyyy-MM-dd HH"); break;
    case 8: pattern = QStringLiteral("yyyy-MM-dd HH:mm:ss"); break;
    // An unlisted type, 0 and negative values included, gets the date with hours and minutes.
    default: pattern = QStringLiteral("yyyy-MM-dd HH:mm"); break;
    }
    return chineseText(dateOf(timestamp, platform::Clock::timeZone()), pattern);
}

QString KVDateHelper::localizedYesterday() { return kvLocalized("昨天"); }

QString KVDateHelper::localizedLongWeekday(const QDate &date)
{
    const QString language = KVLocalizedHelper::shared().displayedLanguage();
    if (language == QLatin1String("zh-Hans"))
        return longWeekday(date);
    // QLocale numbers days from Monday as 1, so dayOfWeek is passed directly and not the
    // Sunday-first number of weekday().
    return QLocale(language).standaloneDayName(date.dayOfWeek(), QLocale::LongFormat);
}

namespace {

// A list row's time; with `localized`, its day words in the interface language.
QString cellTime(const QVariant &timestamp, bool localized)
{
    // The zone is read once, so the timestamp and the present are compared on the same calendar.
    const QTimeZone zone = platform::Clock::timeZone();
    const QDateTime t = dateOf(timestamp, zone);
    const QDateTime now = nowIn(zone);
    const QDate day = t.date();
    const QDate today = now.date();
    if (day == today)
        return hourMinute(t);
    // Calendar arithmetic, so a 23- or 25-hour day before today still counts as yesterday.
    if (day == today.addDays(-1))
        return (localized ? KVDateHelper::localizedYesterday() : QStringLiteral("昨天")) + QLatin1Char(' ') + hourMinute(t);
    const int week = KVDateHelper::weekOfYear(day);
    // The year test lets a week span New Year: on 2025-01-02, the day 2024-12-31 is also in week 1
    // and gets its weekday name. The distance test is needed even within one year, as 2024-01-02
    // and 2024-12-31 both have week number 1.
    if (week == KVDateHelper::weekOfYear(today) &&
        (day.year() == today.year() || (week == 1 && today.year() == day.year() + 1)) &&
        // Week numbers repeat every year: only a day of this very week gets its weekday name,
        // never the same-numbered week a year earlier.
        std::abs(day.daysTo(today)) < 7)
        return localized ? KVDateHelper::localizedLongWeekday(day) : longWeekday(day);
    return dayText(t);
}

} // namespace

QString KVDateHelper::localizedCellDisplayTime(const QVariant &timestamp) { return cellTime(timestamp, true); }

QString KVDateHelper::cellDisplayTime(const QVariant &timestamp) { return cellTime(timestamp, false); }

QString KVDateHelper::timeWithDateString(const QString &dateString)
{
    const QDate day = QDate::fromString(dateString, QStringLiteral("yyyy-M-d"));
    // A text that is no valid date gives a null string, not "0", which would read as the epoch.
    if (!day.isValid())
        return {};
    // The result is midnight in the clock's zone as seconds in text form, so timestampSeconds can
    // read it back to the same day.
    return QString::number(midnight(day, platform::Clock::timeZone()).toSecsSinceEpoch());
}

QString KVDateHelper::dateForChineseWithTimestamp(const QVariant &timestamp)
{
    int f[3];
    QString time;
    if (!splitChineseDate(dateOf(timestamp, platform::Clock::timeZone()), f, &time))
        return QStringLiteral("");
    // The numbers carry no leading zeros, but the time keeps its own: "2024年3月5日 09:07".
    if (time.isEmpty())
        return QString::asprintf("%d年%d月%d日", f[0], f[1], f[2]);
    return QString::asprintf("%d年%d月%d日 ", f[0], f[1], f[2]) + time;
}

QString KVDateHelper::courtDateDisplayTime(const QVariant &timestamp)
{
    int f[3];
    if (!splitChineseDate(dateOf(timestamp, platform::Clock::timeZone()), f, nullptr))
        return QStringLiteral("");
    return QString::asprintf("%d月%d日", f[1], f[2]);
}

QString KVDateHelper::courtWeekDisplayTime(const QVariant &timestamp)
{
    const QTimeZone zone = platform::Clock::timeZone();
    const QDate day = dateOf(timestamp, zone).date();
    const QDate today = nowIn(zone).date();
    if (day == today)
        return QStringLiteral("今天");
    if (day == today.addDays(-1))
        return QStringLiteral("昨天");
    if (day == today.addDays(1))
        return QStringLiteral("明天");
    if (day == today.addDays(2))
        return QStringLiteral("后天");
    // Any day outside yesterday to the day after tomorrow gets only its weekday name, however far
    // away it is.
    return longWeekday(day);
}

bool KVDateHelper::isSameDay(const QVariant &timestamp1, const QVariant &timestamp2)
{
    const QTimeZone zone = platform::Clock::timeZone();
    // Two timestamps that cannot be read both count as the epoch and so compare as the same day.
    return dateOf(timestamp1, zone).date() == dateOf(timestamp2, zone).date();
}

bool KVDateHelper::isSameMonth(const QVariant &timestamp1, const QVariant &timestamp2)
{
    const QTimeZone zone = platform::Clock::timeZone();
    const QDate a = dateOf(timestamp1, zone).date();
    const QDate b = dateOf(timestamp2, zone).date();
    // The year is compared too; otherwise March 2023 and March 2024 would match.
    return a.year() == b.year() && a.month() == b.month();
}

// Expects the numbering of weekday(), with Sunday as 1. Other numbers give an empty text instead
// of reading outside the table.
QString KVDateHelper::weekTranslateWithWeekday(qint64 weekday)
{
    if (weekday < 1 || weekday > 7)
        return QStringLiteral("");
    return QString::fromUtf16(kShortWeekdays[weekday - 1]);
}

QString KVDateHelper::orderDisplayTime(const QVariant &timestamp)
{
    const QDate day = dateOf(timestamp, platform::Clock::timeZone()).date();
    // For 2024-03-05 weekday() gives 3, and the text is "3月5日 周二".
    return QString::asprintf("%d月%d日 ", day.month(), day.day()) + weekTranslateWithWeekday(weekday(day));
}

QString KVDateHelper::commonDisplayTime(const QVariant &timestamp, bool existTime)
{
    const QDateTime date = dateOf(timestamp, platform::Clock::timeZone());
    if (!existTime) {
        const QStringList ymd = chineseText(date, QStringLiteral("yyyy-MM-dd")).split(QLatin1Char('-'));
        if (ymd.size() != 3)
            return QStringLiteral("");
        // With or without the time, the date has the same unpadded form, such as "2024.3.5".
        return QString::asprintf("%d.%d.%d", ymd[0].toInt(), ymd[1].toInt(), ymd[2].toInt());
    }
    int f[3];
    QString time;
    if (!splitChineseDate(date, f, &time))
        return QStringLiteral("");
    if (time.isEmpty())
        return QString::asprintf("%d.%d.%d", f[0], f[1], f[2]);
    return QString::asprintf("%d.%d.%d ", f[0], f[1], f[2]) + time;
}

QString KVDateHelper::timeForActivityLuckyDisplay(const QVariant &timestamp)
{
    const double minutes = (platform::Clock::now() - timestampSeconds(timestamp)) / 60.0;
    // A timestamp in the future gives a negative difference and also reads as just now.
    if (minutes < 1)
        return QStringLiteral("刚刚");
    // The steps below use fixed lengths in minutes: a day is 1440, a month 43200 (30 days) and a
    // year 518400 (360 days). Division rounds down, so 90 minutes read as 1 hour, and the month
    // count stops at 11 before years take over.
    const qint64 n = qint64(minutes);
    if (n <= 59)
        return QString::asprintf("%lld分钟前", n);
    if (n <= 1439)
        return QString::asprintf("%lld小时前", n / 60);
    if (n <= 43199)
        return QString::asprintf("%lld天前", n / 1440);
    if (n < 518400)
        return QString::asprintf("%lld月前", n / 43200);
    return QString::asprintf("%lld年前", n / 518400);
}

QString KVDateHelper::timeForVideoCommentsListDisplay(const QVariant &timestamp)
{
    const QTimeZone zone = platform::Clock::timeZone();
    const QDateTime t = dateOf(timestamp, zone);
    const QDate day = t.date();
    const QDate today = nowIn(zone).date();
    // The calendar day is tested before the elapsed time: a comment from 23:50 seen at 00:10 reads
    // "昨天 23:50", not 20 minutes ago.
    if (day == today) {
        const double minutes = (platform::Clock::now() - timestampSeconds(timestamp)) / 60.0;
        if (minutes < 1)
            return QStringLiteral("刚刚");
        const qint64 n = qint64(minutes);
        if (n <= 59)
            return QString::asprintf("%lld分钟前", n);
        if (n <= 1439)
            return QString::asprintf("%lld小时前", n / 60);
        // Reached only when 24 hours or more have passed within one calendar day, as a 25-hour day
        // allows.
        return QStringLiteral("今天");
    }
    if (day == today.addDays(-1))
        return QStringLiteral("昨天 ") + hourMinute(t);
    if (day == today.addDays(-2))
        return QStringLiteral("一天前 ") + hourMinute(t);
    return dayText(t);
}

QString KVDateHelper::calculateTimeInterval(qint32 seconds)
{
    // Each remainder feeds the next smaller unit. For 90061 seconds, d is 1 and r 3661, h is 1 and
    // q 61, and m is 1, which gives "1天1小时1分钟"; the last second is dropped.
    const qint32 d = seconds / 86400, r = seconds % 86400;
    const qint32 h = r / 3600, q = r % 3600;
    const qint32 m = q / 60;
    const bool showDay = seconds > 86399, showHour = r >= 3600, showMinute = q >= 60;
    // Below an hour the minutes are shown even when they are 0, so the text is not empty: 59
    // seconds give "0分钟".
    if (!showDay && !showHour)
        return QString::asprintf("%d分钟", m);
    QString text;
    if (showDay)
        text += QString::asprintf("%d天", d);
    if (showHour)
        text += QString::asprintf("%d小时", h);
    if (showMinute)
        text += QString::asprintf("%d分钟", m);
    return text;
}

QString KVDateHelper::calculateTimeWithSecondInterval(qint32 seconds)
{
    const qint32 d = seconds / 86400, r = seconds % 86400;
    const qint32 h = r / 3600, q = r % 3600;
    const qint32 m = q / 60, c = q % 60;
    const bool showDay = seconds > 86399, showHour = r >= 3600, showMinute = q >= 60, showSecond = c >= 1;
    // Below a minute the seconds are shown even when 0, giving "0秒". Above that, units that are
    // zero are left out: 3600 gives "1小时" and 3661 gives "1小时1分1秒".
    if (!showDay && !showHour && !showMinute)
        return QString::asprintf("%d秒", c);
    QString text;
    if (showDay)
        text += QString::asprintf("%d天", d);
    if (showHour)
        text += QString::asprintf("%d小时", h);
    if (showMinute)
        text += QString::asprintf("%d分", m);
    if (showSecond)
        text += QString::asprintf("%d秒", c);
    return text;
}

std::pair<QDateTime, QDateTime> KVDateHelper::getFirstAndLastDayOfThisWeek()
{
    const QTimeZone zone = platform::Clock::timeZone();
    const QDate today = nowIn(zone).date();
    const int wd = weekday(today);
    // Sunday closes the week that began on the Monday before it.
    const QDate start = today.addDays(wd == 1 ? -6 : 2 - wd);
    const QDate end = today.addDays(wd == 1 ? 0 : 8 - wd);
    // The second value is the start of the last day, not its end. getTimeStampsWithDate with isEnd
    // set turns it into that day's 23:59:59.
    return {midnight(start, zone), midnight(end, zone)};
}

std::pair<QDateTime, QDateTime> KVDateHelper::getFirstAndLastDayOfThisMonth()
{
    const QTimeZone zone = platform::Clock::timeZone();
    const QDate today = nowIn(zone).date();
    // daysInMonth takes leap years into account, so February ends on the 28th or 29th as needed.
    return {midnight(QDate(today.year(), today.month(), 1), zone),
            midnight(QDate(today.year(), today.month(), today.daysInMonth()), zone)};
}

std::pair<QDateTime, QDateTime> KVDateHelper::getFirstAndLastDayOfThisYear()
{
    const QTimeZone zone = platform::Clock::timeZone();
    // The year is read once, so both ends belong to the same year even if the call runs at New
    // Year.
    const int year = nowIn(zone).date().year();
    return {midnight(QDate(year, 1, 1), zone), midnight(QDate(year, 12, 31), zone)};
}

QString KVDateHelper::getTimeStampsWithDate(const QDateTime &date, bool isEnd)
{
    if (!date.isValid())
        return {};
    const QTimeZone zone = platform::Clock::timeZone();
    // The day is taken after conversion to the clock's zone: 20:00 UTC on March 5 is already March
    // 6 at UTC+8.
    const QDate day = date.toTimeZone(zone).date();
    // The end is set as a clock time rather than by adding 86399 seconds, which would miss
    // 23:59:59 on a 23- or 25-hour day.
    const QDateTime at(day, isEnd ? QTime(23, 59, 59) : QTime(0, 0), zone);
    return QString::number(at.toSecsSinceEpoch());
}
