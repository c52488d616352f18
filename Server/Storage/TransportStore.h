#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace lumora {

// What the transport keeps: sessions, pushes waiting for their acknowledgement, and the files
// received. It says nothing of the database under it (ServerDatabase is the SQLite one; the
// server gets it from its StoreFactory). Safe from any thread; a failure is logged once by the
// storage layer and answered as false or none.
class TransportStore {
public:
    struct Push {
        quint64 seq = 0;
        QByteArray text;
    };

    virtual ~TransportStore() = default;

    virtual bool addSession(qint64 uid, const QString &sessionId) = 0;
    virtual bool removeSession(qint64 uid, const QString &sessionId) = 0;
    virtual bool hasSession(qint64 uid, const QString &sessionId) const = 0;

    // Stores a push for the user under the next sequence number of that user (from 1). Inside a
    // write of the storage layer it joins that transaction: stored with the change or not at all.
    virtual std::optional<quint64> addPush(qint64 uid, const QByteArray &text) = 0;
    // The user's client has every push up to that number: they are dropped.
    virtual void ackPushes(qint64 uid, quint64 upToSeq) = 0;
    // The user's pushes not acknowledged, numbered above afterSeq, in order: at most maxRows of
    // them and, past the first, no more than maxBytes of text in all (negative: no bound). Rows
    // beyond the bounds are not read.
    virtual QList<Push> pendingPushes(qint64 uid, quint64 afterSeq = 0, int maxRows = -1, qint64 maxBytes = -1) const = 0;

    // The devices' notifications (the outbox's device channel), by the device's token, each with
    // the user it is for. Stored under the next number of one counter for every device, which
    // only rises (across restarts too); with keepNewest > 0 only that many of the device's
    // newest rows stay.
    virtual std::optional<quint64> addDevicePush(const QByteArray &token, qint64 uid, const QByteArray &payload,
                                                 int keepNewest) = 0;
    // The device has every notification up to that number: they are dropped, and with
    // keepNewest > 0 only that many of the rest (the newest) stay.
    virtual void ackDevicePushes(const QByteArray &token, quint64 upToSeq, int keepNewest = -1) = 0;
    // The device's rows for users other than keptUid (0: every row) are dropped: it is tied to
    // them no more.
    virtual void dropDevicePushes(const QByteArray &token, qint64 keptUid = 0) = 0;
    // The device's row of that number is dropped.
    virtual void dropDevicePush(const QByteArray &token, quint64 seq) = 0;
    // As pendingPushes, for the device.
    virtual QList<Push> pendingDevicePushes(const QByteArray &token, quint64 afterSeq = 0, int maxRows = -1,
                                            qint64 maxBytes = -1) const = 0;

    virtual bool addFile(const QString &name, qint64 uid, quint64 size, const QString &originalName) = 0;
    // Who sent the stored file (0: the server's own); none when the name is not a stored file.
    virtual std::optional<qint64> fileOwner(const QString &name) const = 0;
};

} // namespace lumora
