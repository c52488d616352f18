#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace lumora {

class ServiceDatabase;

// The transport's own tables: sessions, pushes waiting for their acknowledgement, and the files
// received. Safe from any thread; a failure is logged once (by the storage layer) and answered
// as false or none.
class ServerDatabase {
public:
    // On a storage layer of its own, opened by open().
    ServerDatabase();
    // On the server's storage layer, which stays the caller's.
    explicit ServerDatabase(ServiceDatabase &store);
    ~ServerDatabase();
    ServerDatabase(const ServerDatabase &) = delete;
    ServerDatabase &operator=(const ServerDatabase &) = delete;

    bool open(const QString &path);
    bool isOpen() const;

    bool addSession(qint64 uid, const QString &sessionId);
    bool removeSession(qint64 uid, const QString &sessionId);
    bool hasSession(qint64 uid, const QString &sessionId) const;

    struct Push {
        quint64 seq = 0;
        QByteArray text;
    };
    // Stores a push for the user under the next sequence number of that user (from 1). Inside a
    // write of the storage layer it joins that transaction: stored with the change or not at all.
    std::optional<quint64> addPush(qint64 uid, const QByteArray &text);
    // The user's client has every push up to that number: they are dropped.
    void ackPushes(qint64 uid, quint64 upToSeq);
    // The user's pushes not acknowledged, numbered above afterSeq, in order.
    QList<Push> pendingPushes(qint64 uid, quint64 afterSeq = 0) const;

    bool addFile(const QString &name, qint64 uid, quint64 size, const QString &originalName);
    // Who sent the stored file (0: the server's own); none when the name is not a stored file.
    std::optional<qint64> fileOwner(const QString &name) const;

private:
    std::unique_ptr<ServiceDatabase> m_own;
    ServiceDatabase *m_store;
};

} // namespace lumora
