#pragma once

#include "KVLog.h"

#include <QLocale>

#include <limits>
#include <mutex>
#include <string>
#include <string_view>

// Formats one log line: "<mark> <yyyy/MM/dd HH:mm:ss> | <text> ". The mark is the level's icon
// (outputIcon) or its word; the time is shown in the platform clock's time zone.
class KVLogFormatter {
public:
    explicit KVLogFormatter(bool outputIcon);

    bool outputIcon() const { return m_outputIcon; }

    // The line for a message of that flag, made at timeMs (milliseconds since 1970), without
    // a line break. Safe to call from any thread.
    std::string formatLogMessage(KVLogFlag flag, qint64 timeMs, std::string_view text);

    // "🔥", "⚠️", "ℹ️", "📣", "🐞" or "Error", "Warning", "Info", "Debug", "Verbose".
    static const char *mark(KVLogFlag flag, bool icon);

private:
    std::string dateText(qint64 timeMs);

    bool m_outputIcon;
    QLocale m_locale; // zh_Hans_CN
    std::mutex m_mutex;
    // Lines come in bursts within one second: the date text is made once per second.
    qint64 m_cachedSecond = std::numeric_limits<qint64>::min();
    std::string m_cachedDate;
};
