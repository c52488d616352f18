/*
 * Checks uploads against each account's daily limits and the disk's free space. allows() and
 * count() lock the mutex and reach the shared table through dayOf(), which renews an expired day.
 * hasRoom() reads only the constant limits and the disk, so it takes no lock.
 */
#include "UploadQuota.h"

#include <platform/Clock.h>

#include <QFile>
#include <QLoggingCategory>

#include <algorithm>

#include <sys/statvfs.h>

namespace lumora {

namespace {
Q_LOGGING_CATEGORY(lcUploads, "lumora.server.uploads")
constexpr qint64 kDayMs = 24ll * 60 * 60 * 1000;

qint64 diskFreeBytes(const QString &folder)
{
    struct statvfs st {};
    if (::statvfs(QFile::encodeName(folder).constData(), &st) != 0)
        return -1;
    return qint64(st.f_bavail) * qint64(st.f_frsize);
}
} // namespace

UploadQuota::Day &UploadQuota::dayOf(qint64 uid, qint64 now)
{
    // Days of accounts gone quiet go once there are many, so the table stays small.
    if (m_days.size() > 4096)
        m_days.removeIf([&](const auto &item) { return now - item.value().startMs >= kDayMs; });
    Day &d = m_days[uid];
    // A clock set back to before the start also opens a new window, with zero counts.
    if (now - d.startMs >= kDayMs || now < d.startMs)
        d = Day{now, 0, 0, false};
    return d;
}

bool UploadQuota::allows(qint64 uid, qint64 bytes)
{
    const qint64 now = platform::Clock::nowMs();
    std::lock_guard lock(m_mutex);
    Day &d = dayOf(uid, now);
    // Subtracting from the limit, not adding to the stored bytes, keeps a huge size from
    // overflowing: at a limit of 100 with 70 stored, 30 passes and 31 is refused.
    if (d.files + 1 > m_limits.filesPerAccountPerDay || bytes > m_limits.bytesPerAccountPerDay - d.bytes) {
        if (!d.logged) {
            d.logged = true;
            qCWarning(lcUploads).noquote() << "uploads of uid" << uid << "refused until its day ends:" << d.files << "files and"
                                           << d.bytes << "bytes stored of" << m_limits.filesPerAccountPerDay << "and"
                                           << m_limits.bytesPerAccountPerDay;
        }
        return false;
    }
    return true;
}

void UploadQuota::count(qint64 uid, qint64 bytes)
{
    const qint64 now = platform::Clock::nowMs();
    std::lock_guard lock(m_mutex);
    Day &d = dayOf(uid, now);
    ++d.files;
    d.bytes += bytes;
}

bool UploadQuota::hasRoom(const QString &folder, qint64 bytes, qint64 *freeBytes) const
{
    const qint64 free = m_limits.freeBytes ? m_limits.freeBytes(folder) : diskFreeBytes(folder);
    if (freeBytes)
        *freeBytes = free;
    // With 50 free and a reserve of 20, 30 bytes pass and 31 do not.
    return free < 0 || free - std::max<qint64>(bytes, 0) >= m_limits.reserveBytes;
}

} // namespace lumora
