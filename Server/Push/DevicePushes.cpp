#include "DevicePushes.h"

#include <LumoraWire.h>

#include <QCryptographicHash>
#include <QJsonDocument>

#include <chrono>

namespace lumora {

namespace {
constexpr int kSentKept = 256;

QString cutToChars(const QString &text, int chars)
{
    if (text.size() <= chars)
        return text;
    QString kept = text.left(chars - 1);
    // Not between the two halves of a surrogate pair.
    if (!kept.isEmpty() && kept.back().isHighSurrogate())
        kept.chop(1);
    return kept + QChar(0x2026);
}

QByteArray compactPayload(const QJsonObject &o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }
} // namespace

DevicePushes::DevicePushes(imclient::ServerEndpoint &endpoint, SessionCheck sessionLive)
    : m_endpoint(endpoint), m_sessionLive(std::move(sessionLive))
{
    // Numbers go on rising across restarts: the push engine delivers only numbers above the
    // last it took.
    m_nextSeq = quint64(std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count())
        * 1000;
}

QByteArray DevicePushes::tokenForIdentifier(const QString &deviceIdentifier)
{
    return QCryptographicHash::hash(QByteArray(wire::devicepush::kTokenPrefix) + deviceIdentifier.toUtf8(),
                                    QCryptographicHash::Sha256);
}

bool DevicePushes::isDeviceSignIn(const QJsonObject &body) { return body.contains(QLatin1String(wire::devicepush::kSignInKey)); }

void DevicePushes::onDeviceSignIn(quint64 conn, const QJsonObject &body, quint64 lastSeq)
{
    const QString identifier = body.value(QLatin1String(wire::devicepush::kSignInKey)).toString();
    // An identifier is the keychain's UUID: anything empty or far longer is no device's.
    if (identifier.isEmpty() || identifier.size() > 128) {
        m_endpoint.loginResult(conn, 2, QStringLiteral("not a device"));
        return;
    }
    const qint64 language = body.value(QLatin1String(wire::devicepush::kLanguageKey)).toInteger();
    const QByteArray token = tokenForIdentifier(identifier);
    std::lock_guard lock(m_mutex);
    // Another device's identifier earlier on this connection: it is no longer reached here. (Done
    // before taking this device's entry, which an insertion into the table would move.)
    if (const auto old = m_connToken.find(conn); old != m_connToken.end() && *old != token) {
        if (const auto previous = m_devices.find(*old); previous != m_devices.end())
            previous->conn = 0;
    }
    Device &device = m_devices[token];
    if (device.conn && device.conn != conn)
        m_connToken.remove(device.conn); // the same device again on a new connection
    device.conn = conn;
    device.language = language >= 0 && language <= 2 ? int(language) : 0;
    m_connToken.insert(conn, token);
    while (!device.waiting.isEmpty() && device.waiting.front().first <= lastSeq)
        device.waiting.removeFirst();
    // Queued under the lock, as notify() queues: a newer notification queued first would make
    // the engine skip the older ones sent again here (it takes only numbers above its last).
    // Any identifier signs in, so only a device an account's sign-in tied holds its
    // connection's slot as a signed-in one; the others keep the sign-in deadline.
    m_endpoint.loginResult(conn, 0, QStringLiteral("ok"),
                           device.uid != 0 ? imclient::ServerEndpoint::Standing::Account
                                           : imclient::ServerEndpoint::Standing::Guest);
    for (const auto &[seq, payload] : device.waiting)
        m_endpoint.push(conn, seq, payload);
}

bool DevicePushes::onPushAck(quint64 conn, quint64 seq)
{
    std::lock_guard lock(m_mutex);
    const auto token = m_connToken.find(conn);
    if (token == m_connToken.end())
        return false;
    Device &device = m_devices[*token];
    while (!device.waiting.isEmpty() && device.waiting.front().first <= seq)
        device.waiting.removeFirst();
    return true;
}

bool DevicePushes::onDisconnected(quint64 conn)
{
    std::lock_guard lock(m_mutex);
    const auto token = m_connToken.find(conn);
    if (token == m_connToken.end())
        return false;
    const auto device = m_devices.find(*token);
    if (device != m_devices.end() && device->conn == conn) {
        device->conn = 0;
        // Tied to nobody: nothing can come for it, so it is not kept.
        if (device->uid == 0)
            m_devices.erase(device);
    }
    m_connToken.erase(token);
    return true;
}

void DevicePushes::untieUser(qint64 uid, const QByteArray &exceptToken)
{
    for (auto it = m_devices.begin(); it != m_devices.end();) {
        if (it->uid == uid && it.key() != exceptToken) {
            it->uid = 0;
            it->sessionId.clear();
            it->waiting.clear();
            // Tied to nobody and not connected: nothing can come for it, so it is not kept.
            if (!it->conn) {
                it = m_devices.erase(it);
                continue;
            }
        }
        ++it;
    }
}

void DevicePushes::bindFromMessagingSignIn(qint64 uid, const QString &sessionId, const QJsonObject &body)
{
    const QByteArray token =
        QByteArray::fromHex(body.value(QStringLiteral("push")).toObject().value(QStringLiteral("token")).toString().toLatin1());
    std::lock_guard lock(m_mutex);
    untieUser(uid, token);
    if (token.size() != wire::devicepush::kTokenBytes)
        return;
    Device &device = m_devices[token];
    if (device.uid != uid)
        device.waiting.clear(); // another user's notifications never reach the next one
    device.uid = uid;
    device.sessionId = sessionId;
    if (device.conn)
        m_endpoint.vouch(device.conn); // tied to a live session now: signed in
}

void DevicePushes::unbindUser(qint64 uid)
{
    std::lock_guard lock(m_mutex);
    untieUser(uid, QByteArray());
}

bool DevicePushes::notify(qint64 uid, const std::function<QJsonObject(int language)> &make)
{
    if (uid <= 0)
        return false;
    QByteArray token;
    Device device;
    {
        std::lock_guard lock(m_mutex);
        for (auto it = m_devices.cbegin(); it != m_devices.cend(); ++it) {
            if (it->uid == uid) {
                token = it.key();
                device = *it;
                break;
            }
        }
    }
    if (token.isEmpty() || !m_sessionLive(uid, device.sessionId))
        return false;
    const auto payload = validatedPayload(make(device.language));
    if (!payload)
        return false;
    std::lock_guard lock(m_mutex);
    const auto it = m_devices.find(token);
    if (it == m_devices.end() || it->uid != uid)
        return false; // signed out meanwhile
    const quint64 seq = m_nextSeq++;
    it->waiting.append({seq, *payload});
    while (it->waiting.size() > wire::devicepush::kMaxWaitingPerDevice)
        it->waiting.removeFirst();
    m_sent.append({uid, QString::fromLatin1(token.toHex()), *payload});
    while (m_sent.size() > kSentKept)
        m_sent.removeFirst();
    // Queued to the transport in the order of the numbers: the engine takes only numbers above
    // the last it took, so a higher number queued first would lose the lower one.
    if (it->conn)
        m_endpoint.push(it->conn, seq, *payload);
    return true;
}

std::optional<QByteArray> DevicePushes::validatedPayload(const QJsonObject &payload)
{
    const QJsonValue apsValue = payload.value(QStringLiteral("aps"));
    if (!apsValue.isObject())
        return std::nullopt;
    QJsonObject aps = apsValue.toObject();
    QString title;
    QString body;
    const QJsonValue alert = aps.value(QStringLiteral("alert"));
    if (alert.isString()) {
        body = alert.toString();
    } else if (alert.isObject()) {
        const QJsonObject a = alert.toObject();
        if ((a.contains(QStringLiteral("title")) && !a.value(QStringLiteral("title")).isString())
            || (a.contains(QStringLiteral("body")) && !a.value(QStringLiteral("body")).isString()))
            return std::nullopt;
        title = a.value(QStringLiteral("title")).toString();
        body = a.value(QStringLiteral("body")).toString();
    } else if (!alert.isUndefined()) {
        return std::nullopt;
    }
    if (aps.contains(QStringLiteral("badge"))) {
        const QJsonValue badge = aps.value(QStringLiteral("badge"));
        if (!badge.isDouble() || badge.toDouble() < 0 || badge.toDouble() != double(badge.toInteger()))
            return std::nullopt;
    }
    if (aps.contains(QStringLiteral("sound")) && !aps.value(QStringLiteral("sound")).isString())
        return std::nullopt;
    if (aps.contains(QStringLiteral("kvPush"))) {
        const QJsonValue kv = aps.value(QStringLiteral("kvPush"));
        if (!kv.isObject() || !kv.toObject().value(QStringLiteral("pushUrl")).isString())
            return std::nullopt;
    }
    title = cutToChars(title, wire::devicepush::kMaxTitleChars);
    body = cutToChars(body, wire::devicepush::kMaxBodyChars);
    if (!alert.isUndefined())
        aps.insert(QStringLiteral("alert"), QJsonObject{{QStringLiteral("title"), title}, {QStringLiteral("body"), body}});
    QJsonObject checked = payload;
    checked.insert(QStringLiteral("aps"), aps);
    QByteArray bytes = compactPayload(checked);
    // Too long still (many wide characters): the body shortens until it fits.
    while (bytes.size() > wire::devicepush::kMaxPayloadBytes && body.size() > 16) {
        body = cutToChars(body, int(body.size() * 3 / 4));
        aps.insert(QStringLiteral("alert"), QJsonObject{{QStringLiteral("title"), title}, {QStringLiteral("body"), body}});
        checked.insert(QStringLiteral("aps"), aps);
        bytes = compactPayload(checked);
    }
    if (bytes.size() > wire::devicepush::kMaxPayloadBytes)
        return std::nullopt;
    return bytes;
}

bool DevicePushes::hasConnectedDevice(qint64 uid) const
{
    std::lock_guard lock(m_mutex);
    for (const Device &device : m_devices) {
        if (device.uid == uid && device.conn)
            return true;
    }
    return false;
}

std::optional<int> DevicePushes::connectedDeviceLanguage(qint64 uid) const
{
    std::lock_guard lock(m_mutex);
    for (const Device &device : m_devices) {
        if (device.uid == uid && device.conn)
            return device.language;
    }
    return std::nullopt;
}

QList<DevicePushes::Sent> DevicePushes::sent() const
{
    std::lock_guard lock(m_mutex);
    return m_sent;
}

} // namespace lumora
