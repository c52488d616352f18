#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <mutex>
#include <optional>

struct sqlite3;

namespace lumora {

// The server's own SQLite file: sessions, pushes waiting for their acknowledgement, and the
// files received. Safe from any thread; every value is a bound parameter.
class ServerDatabase {
public:
    ServerDatabase() = default;
    ~ServerDatabase();
    ServerDatabase(const ServerDatabase &) = delete;
    ServerDatabase &operator=(const ServerDatabase &) = delete;

    bool open(const QString &path);
    void close();
    bool isOpen() const;

    bool addSession(qint64 uid, const QString &sessionId);
    bool removeSession(qint64 uid, const QString &sessionId);
    bool hasSession(qint64 uid, const QString &sessionId) const;

    struct Push {
        quint64 seq = 0;
        QByteArray text;
    };
    // Stores a push for the user under the next sequence number of that user (from 1).
    std::optional<quint64> addPush(qint64 uid, const QByteArray &text);
    void ackPushes(qint64 uid, quint64 upToSeq);
    QList<Push> pendingPushes(qint64 uid) const;

    bool addFile(const QString &name, qint64 uid, quint64 size, const QString &originalName);
    // Who sent the stored file (0: the server's own); none when the name is not a stored file.
    std::optional<qint64> fileOwner(const QString &name) const;

private:
    bool exec(const char *sql);

    mutable std::recursive_mutex m_mutex;
    sqlite3 *m_db = nullptr;
};

} // namespace lumora
