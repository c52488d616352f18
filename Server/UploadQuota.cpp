#include "UploadQuota.h"

#include <platform/Clock.h>

#include <QLoggingCategory>

namespace lumora {

namespace {
Q_LOGGING_CATEGORY(lcUploads, "lumora.server.uploads")
constexpr qint64 kDayMs = 24ll * 60 * 60 * 1000;
} // namespace

bool UploadQuota::take(qint64 uid, qint64 bytes)
{
    const qint64 now = platform::Clock::nowMs();
    std::lock_guard lock(m_mutex);
    // Days of accounts gone quiet go once there are many, so the table stays small.
    if (m_days.size() > 4096)
        m_days.removeIf([&](const auto &item) { return now - item.value().startMs >= kDayMs; });
    Day &d = m_days[uid];
    if (now - d.startMs >= kDayMs || now < d.startMs)
        d = Day{now, 0, 0, false};
    if (d.files + 1 > m_limits.filesPerAccountPerDay || bytes > m_limits.bytesPerAccountPerDay - d.bytes) {
        if (!d.logged) {
            d.logged = true;
            qCWarning(lcUploads).noquote() << "uploads of uid" << uid << "refused until its day ends:" << d.files << "files and"
                                           << d.bytes << "bytes taken of" << m_limits.filesPerAccountPerDay << "and"
                                           << m_limits.bytesPerAccountPerDay;
        }
        return false;
    }
    ++d.files;
    d.bytes += bytes;
    return true;
}

} // namespace lumora
