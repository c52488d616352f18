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

// The server as this machine's remote push service. A device's push engine signs in on a
// connection of its own with its identifier (the token is derived from it, so knowing a token
// is not enough to receive a device's notifications); the messaging sign-in ties the token to
// the user and session it carries. A notification for a user goes to the device tied to that
// user while the session lives; a device tied to nobody, or to an ended session, gets nothing.
// Notifications for a device that is not connected wait (a few, newest kept) until it is.
// Each goes out with a sequence number the push engine acknowledges, as on the messaging
// channel. The transport calls arrive on the endpoint's thread; notify() and bind() from any
// thread. What goes to a device is queued to the endpoint under the lock that numbers it (the
// endpoint only queues it for its own thread), so numbers leave in their order.
class DevicePushes {
public:
    // Whether a session is alive (the server's sessions). Any thread.
    using SessionCheck = std::function<bool(qint64 uid, const QString &sessionId)>;
    DevicePushes(imclient::ServerEndpoint &endpoint, SessionCheck sessionLive);

    // The device's token for its identifier (32 bytes).
    static QByteArray tokenForIdentifier(const QString &deviceIdentifier);
    // Whether a sign-in body is a device's (the push engine's), not a user's.
    static bool isDeviceSignIn(const QJsonObject &body);

    // Transport thread: a device signs in, acknowledges, goes away (or the connection signs
    // in as a user). The last two answer whether the connection was a device's.
    void onDeviceSignIn(quint64 conn, const QJsonObject &body, quint64 lastSeq);
    bool onPushAck(quint64 conn, quint64 seq);
    bool onDisconnected(quint64 conn);

    // The messaging sign-in's body: its "push" -> "token" (hex) is tied to the user and
    // session, and no other token stays tied to that user. A device tied to a user holds its
    // connection as a signed-in one (any identifier signs in, so an untied one does not).
    // Any thread.
    void bindFromMessagingSignIn(qint64 uid, const QString &sessionId, const QJsonObject &body);
    // The user signed out of the messaging channel: the user's device is tied to nobody.
    void unbindUser(qint64 uid);

    // A notification for the user: `make` builds the payload in the device's language (0
    // Chinese, 1 English, 2 Thai). Answers whether a device was there to take it (connected or
    // not). A payload that fails the checks (validatedPayload) is dropped. Any thread.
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
        QList<QPair<quint64, QByteArray>> waiting; // sent, not yet acknowledged
    };

    // Under the lock: the user's devices but the one of that token are tied to nobody.
    void untieUser(qint64 uid, const QByteArray &exceptToken);

    imclient::ServerEndpoint &m_endpoint;
    SessionCheck m_sessionLive;
    mutable std::mutex m_mutex;
    QHash<QByteArray, Device> m_devices; // by token
    QHash<quint64, QByteArray> m_connToken;
    quint64 m_nextSeq;
    QList<Sent> m_sent;
};

} // namespace lumora
