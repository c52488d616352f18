#pragma once

#include "ServerConfig.h"

#include <QHash>
#include <QString>

#include <mutex>

namespace lumora {

// What each account may upload a day (UploadLimits): files and announced bytes of the uploads
// stored, counted in memory by uid in windows of a day of the platform clock that start with the
// account's first stored upload in them. An upload is let begin while what is stored leaves room
// for it, and counted once stored, so one that fails or never finishes counts nothing (uploads of
// one account under way at once, at most its open uploads, may each pass the check). A refusal
// is logged once per account and window. And the reserve of free space the files leave the
// store (UploadLimits::reserveBytes). Any thread.
class UploadQuota {
public:
    explicit UploadQuota(UploadLimits limits) : m_limits(std::move(limits)) {}

    // Whether the account's day leaves room for one more upload of so many bytes.
    bool allows(qint64 uid, qint64 bytes);
    // Counts a stored upload.
    void count(qint64 uid, qint64 bytes);
    // Whether the disk of the folder keeps the reserve after so many bytes more; a disk whose
    // figure cannot be read lets the write go (its own failure is handled where it happens).
    // freeBytes, when given, is set to the figure read.
    bool hasRoom(const QString &folder, qint64 bytes, qint64 *freeBytes = nullptr) const;

private:
    struct Day {
        qint64 startMs = 0;
        qint64 files = 0;
        qint64 bytes = 0;
        bool logged = false;
    };
    // The account's day, a new one once the last has passed (under m_mutex).
    Day &dayOf(qint64 uid, qint64 now);

    const UploadLimits m_limits;
    std::mutex m_mutex;
    QHash<qint64, Day> m_days;
};

} // namespace lumora
