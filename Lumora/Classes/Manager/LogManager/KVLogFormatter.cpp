/*
 * Builds the text of a log line from a level mark, a date and the message. formatLogMessage()
 * takes the date from dateText(), which keeps the last second's text under a lock, so threads can
 * share one formatter.
 */
#include "KVLogFormatter.h"

#include <platform/Clock.h>

#include <QDateTime>

namespace {
constexpr auto kDateFormat = "yyyy/MM/dd HH:mm:ss";
}

KVLogFormatter::KVLogFormatter(bool outputIcon)
    : m_outputIcon(outputIcon), m_locale(QLocale::Chinese, QLocale::SimplifiedChineseScript, QLocale::China)
{
}

const char *KVLogFormatter::mark(KVLogFlag flag, bool icon)
{
    switch (flag) {
    case KVLogFlag::Error:
        return icon ? "\U0001F525" : "Error";
    case KVLogFlag::Warning:
        return icon ? "\u26A0\uFE0F" : "Warning";
    case KVLogFlag::Info:
        return icon ? "\u2139\uFE0F" : "Info";
    case KVLogFlag::Debug:
        return icon ? "\U0001F4E3" : "Debug";
    case KVLogFlag::Verbose:
        return icon ? "\U0001F41E" : "Verbose";
    }
    // Reached only for a value that is none of the enumerators, such as two flags combined.
    return "";
}

std::string KVLogFormatter::dateText(qint64 timeMs)
{
    // Rounds down for times before 1970 too: -1 ms gives second -1, where plain division would
    // give 0.
    const qint64 second = timeMs >= 0 ? timeMs / 1000 : (timeMs - 999) / 1000;
    std::lock_guard lock(m_mutex);
    // The zone is read again with each new second, so a change of zone shows from the next
    // second on; within a burst the text is made once.
    if (second != m_cachedSecond) {
        const QDateTime time = QDateTime::fromSecsSinceEpoch(second, platform::Clock::timeZone());
        m_cachedDate = m_locale.toString(time, QLatin1String(kDateFormat)).toStdString();
        m_cachedSecond = second;
    }
    return m_cachedDate;
}

std::string KVLogFormatter::formatLogMessage(KVLogFlag flag, qint64 timeMs, std::string_view text)
{
    const std::string date = dateText(timeMs);
    const char *levelMark = mark(flag, m_outputIcon);
    std::string line;
    // The 5 covers the separators: one space, three characters for the bar and its spaces, and the
    // closing space.
    line.reserve(std::char_traits<char>::length(levelMark) + date.size() + text.size() + 5);
    line.append(levelMark).append(" ").append(date).append(" | ").append(text).append(" ");
    return line;
}
