#pragma once

#include "TransportStore.h"

#include <memory>

namespace lumora {

class ServiceDatabase;

// The transport's own tables on SQLite: sessions, pushes waiting for their acknowledgement, and
// the files received. Safe from any thread; a failure is logged once (by the storage layer) and
// answered as false or none.
class ServerDatabase : public TransportStore {
public:
    // On a storage layer of its own, opened by open().
    ServerDatabase();
    // On the server's storage layer, which stays the caller's.
    explicit ServerDatabase(ServiceDatabase &store);
    ~ServerDatabase() override;
    ServerDatabase(const ServerDatabase &) = delete;
    ServerDatabase &operator=(const ServerDatabase &) = delete;

    bool open(const QString &path);
    bool isOpen() const;

    bool addSession(qint64 uid, const QString &sessionId) override;
    bool removeSession(qint64 uid, const QString &sessionId) override;
    bool hasSession(qint64 uid, const QString &sessionId) const override;
    std::optional<quint64> addPush(qint64 uid, const QByteArray &text) override;
    void ackPushes(qint64 uid, quint64 upToSeq) override;
    QList<Push> pendingPushes(qint64 uid, quint64 afterSeq = 0, int maxRows = -1, qint64 maxBytes = -1) const override;
    std::optional<quint64> addDevicePush(const QByteArray &token, qint64 uid, const QByteArray &payload, int keepNewest) override;
    void ackDevicePushes(const QByteArray &token, quint64 upToSeq, int keepNewest = -1) override;
    void dropDevicePushes(const QByteArray &token, qint64 keptUid = 0) override;
    void dropDevicePush(const QByteArray &token, quint64 seq) override;
    QList<Push> pendingDevicePushes(const QByteArray &token, quint64 afterSeq = 0, int maxRows = -1,
                                    qint64 maxBytes = -1) const override;
    bool addFile(const QString &name, qint64 uid, quint64 size, const QString &originalName) override;
    std::optional<qint64> fileOwner(const QString &name) const override;

private:
    std::unique_ptr<ServiceDatabase> m_own;
    ServiceDatabase *m_store;
};

} // namespace lumora
