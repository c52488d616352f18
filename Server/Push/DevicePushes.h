#pragma once

#include <ServerEndpoint.h>

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>
#include <mutex>
#include <optional>

namespace lumora {

class TransportStore;

// The server as this machine's remote push service. A device's push engine signs in on a
// connection of its own with its identifier (the token is derived from it, so knowing a token
// is not enough to receive a device's notifications); the messaging sign-in ties the token to
// the user and session it carries. A notification for a user goes to the device tied to that
// user while the session lives; a device tied to nobody, or to an ended session, gets nothing.
// A notification is a row of the outbox's device channel (TransportStore::addDevicePush, by the
// device's token) until the device acknowledges it: the outbox sends the rows to the connection
// holding the device, in the order of their numbers, which one counter in the database issues,
// so they go on rising across restarts (the push engine takes only numbers above the last it
// took) and a restart loses none. A device that is away gets the newest few at its next
// sign-in. Who is tied to what, and which connection holds each device, is kept in memory: the
// transport calls arrive on the endpoint's thread; notify(), bind and unbind from any thread
// but the endpoint's (they store and drop rows).
class DevicePushes {
public:
    // Whether a session is alive (the server's sessions). Any thread.
    using SessionCheck = std::function<bool(qint64 uid, const QString &sessionId)>;
    // Rows for the device were stored (on the storing thread, inside its write if any): the
    // outbox is to be woken once they are committed.
    using Stored = std::function<void(const QByteArray &token)>;
    DevicePushes(imclient::ServerEndpoint &endpoint, SessionCheck sessionLive, TransportStore &db, Stored stored);

    // The device's token for its identifier (32 bytes).
    static QByteArray tokenForIdentifier(const QString &deviceIdentifier);
    // Whether a sign-in body is a device's (the push engine's), not a user's.
    static bool isDeviceSignIn(const QJsonObject &body);

    // The device's token of a device's sign-in body; empty when it names no device (an
    // identifier is the keychain's UUID: anything empty or far longer is no device's).
    static QByteArray tokenOfSignIn(const QJsonObject &body);
    // A worker, in the connection's turn, before the sign-in reaches the transport thread: what
    // the device has (numbers up to lastSeq) is dropped, and of the rest only the newest
    // wire::devicepush::kMaxWaitingPerDevice stay for it.
    void beforeDeviceSignIn(const QJsonObject &body, quint64 lastSeq);
    // Transport thread: a device signs in on the connection, which held the device `earlier`
    // (empty: none) until now. Answers the device's token (its channel of the outbox; empty when
    // the body names no device, and the connection holds what it held) and, in *displaced, the
    // connection that held the device before (0: none), which holds it no more. Which device a
    // connection holds is the connection's record's (the server's, on this thread).
    QByteArray onDeviceSignIn(quint64 conn, const QJsonObject &body, const QByteArray &earlier, quint64 *displaced);
    // Transport thread: the connection holding the device is gone (or signed in as a user).
    void onDisconnected(quint64 conn, const QByteArray &token);
    // The connection holding the device now (0: none). Any thread.
    quint64 connectionOf(const QByteArray &token) const;

    // The messaging sign-in's body: its "push" -> "token" (hex) is tied to the user and
    // session, and no other token stays tied to that user. A device tied to a user holds its
    // connection as a signed-in one (any identifier signs in, so an untied one does not).
    // Any thread.
    void bindFromMessagingSignIn(qint64 uid, const QString &sessionId, const QJsonObject &body);
    // The user signed out of the messaging channel: the user's device is tied to nobody.
    void unbindUser(qint64 uid);

    // A notification for the user: `make` builds the payload in the device's language (0
    // Chinese, 1 English, 2 Thai), stored for the device. Answers whether a device was there to
    // take it (connected or not) and it was stored. A payload that fails the checks
    // (validatedPayload) is dropped. Any thread but the endpoint's.
    bool notify(qint64 uid, const std::function<QJsonObject(int language)> &make);

    // A payload as it may travel: "aps" an object; its "alert" a string or {"title","body"}
    // of strings, cut to the limits; "badge" a number of 0 or more; "sound" a string;
    // "kvPush" -> "pushUrl" a string when there. The compact JSON, or none when it cannot be
    // made to fit the size limit.
    static std::optional<QByteArray> validatedPayload(const QJsonObject &payload);

    // Whether a device signed in to the service is tied to the user now.
    bool hasConnectedDevice(qint64 uid) const;
    // The language of the device signed in and tied to the user (as in notify()), if any.
    std::optional<int> connectedDeviceLanguage(qint64 uid) const;

    // What went out, for tests and the log: the user, the device's token (hex) and the payload.
    struct Sent {
        qint64 uid = 0;
        QString token;
        QByteArray payload;
    };
    QList<Sent> sent() const;

private:
    struct Device {
        quint64 conn = 0;
        qint64 uid = 0;
        QString sessionId;
        int language = 0;
    };

    // Under the lock: the user's devices but the one of that token are tied to nobody; answers
    // their tokens, whose rows are to be dropped (outside the lock).
    QList<QByteArray> untieUser(qint64 uid, const QByteArray &exceptToken);
    void dropRows(const QList<QByteArray> &tokens);

    imclient::ServerEndpoint &m_endpoint;
    SessionCheck m_sessionLive;
    TransportStore &m_db;
    Stored m_stored;
    mutable std::mutex m_mutex;
    QHash<QByteArray, Device> m_devices; // by token
    QList<Sent> m_sent;
};

} // namespace lumora
