#pragma once

#include "ServerConfig.h"

#include <QHash>

#include <mutex>

namespace lumora {

// What each account may upload a day (UploadLimits): files and announced bytes, counted in
// memory by uid in windows of a day of the platform clock that start with the account's first
// upload in them. A refused upload counts nothing; a refusal is logged once per account and
// window. Any thread.
class UploadQuota {
public:
    explicit UploadQuota(UploadLimits limits) : m_limits(limits) {}

    // Counts the upload and answers true, or answers false when it would go past a limit.
    bool take(qint64 uid, qint64 bytes);

private:
    struct Day {
        qint64 startMs = 0;
        qint64 files = 0;
        qint64 bytes = 0;
        bool logged = false;
    };
    const UploadLimits m_limits;
    std::mutex m_mutex;
    QHash<qint64, Day> m_days;
};

} // namespace lumora
