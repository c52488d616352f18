#include "DevicePushes.h"

#include "TransportStore.h"

#include <LumoraWire.h>

#include <QCryptographicHash>
#include <QJsonDocument>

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

DevicePushes::DevicePushes(imclient::ServerEndpoint &endpoint, SessionCheck sessionLive, TransportStore &db, Stored stored)
    : m_endpoint(endpoint), m_sessionLive(std::move(sessionLive)), m_db(db), m_stored(std::move(stored))
{
}

QByteArray DevicePushes::tokenForIdentifier(const QString &deviceIdentifier)
{
    return QCryptographicHash::hash(QByteArray(wire::devicepush::kTokenPrefix) + deviceIdentifier.toUtf8(),
                                    QCryptographicHash::Sha256);
}

bool DevicePushes::isDeviceSignIn(const QJsonObject &body) { return body.contains(QLatin1String(wire::devicepush::kSignInKey)); }

QByteArray DevicePushes::tokenOfSignIn(const QJsonObject &body)
{
    const QString identifier = body.value(QLatin1String(wire::devicepush::kSignInKey)).toString();
    if (identifier.isEmpty() || identifier.size() > 128)
        return {};
    return tokenForIdentifier(identifier);
}

void DevicePushes::beforeDeviceSignIn(const QJsonObject &body, quint64 lastSeq)
{
    const QByteArray token = tokenOfSignIn(body);
    if (!token.isEmpty())
        m_db.ackDevicePushes(token, lastSeq, wire::devicepush::kMaxWaitingPerDevice);
}

QByteArray DevicePushes::onDeviceSignIn(quint64 conn, const QJsonObject &body, const QByteArray &earlier, quint64 *displaced)
{
    *displaced = 0;
    const QByteArray token = tokenOfSignIn(body);
    if (token.isEmpty()) {
        m_endpoint.loginResult(conn, 2, QStringLiteral("not a device"));
        return {};
    }
    const qint64 language = body.value(QLatin1String(wire::devicepush::kLanguageKey)).toInteger();
    std::lock_guard lock(m_mutex);
    // Another device's identifier earlier on this connection: it is no longer reached here. (Done
    // before taking this device's entry, which an insertion into the table would move.)
    if (!earlier.isEmpty() && earlier != token) {
        if (const auto previous = m_devices.find(earlier); previous != m_devices.end() && previous->conn == conn)
            previous->conn = 0;
    }
    Device &device = m_devices[token];
    if (device.conn != conn)
        *displaced = device.conn; // the same device again on a new connection
    device.conn = conn;
    device.language = language >= 0 && language <= 2 ? int(language) : 0;
    // Any identifier signs in, so only a device an account's sign-in tied holds its
    // connection's slot as a signed-in one; the others keep the sign-in deadline. The outbox
    // sends what waits once told, behind this answer.
    m_endpoint.loginResult(conn, 0, QStringLiteral("ok"),
                           device.uid != 0 ? imclient::ServerEndpoint::Standing::Account
                                           : imclient::ServerEndpoint::Standing::Guest);
    return token;
}

void DevicePushes::onDisconnected(quint64 conn, const QByteArray &token)
{
    std::lock_guard lock(m_mutex);
    const auto device = m_devices.find(token);
    if (device != m_devices.end() && device->conn == conn) {
        device->conn = 0;
        // Tied to nobody: nothing can come for it, so it is not kept.
        if (device->uid == 0)
            m_devices.erase(device);
    }
}

quint64 DevicePushes::connectionOf(const QByteArray &token) const
{
    std::lock_guard lock(m_mutex);
    return m_devices.value(token).conn;
}

QList<QByteArray> DevicePushes::untieUser(qint64 uid, const QByteArray &exceptToken)
{
    QList<QByteArray> untied;
    for (auto it = m_devices.begin(); it != m_devices.end();) {
        if (it->uid == uid && it.key() != exceptToken) {
            untied << it.key();
            it->uid = 0;
            it->sessionId.clear();
            // Tied to nobody and not connected: nothing can come for it, so it is not kept.
            if (!it->conn) {
                it = m_devices.erase(it);
                continue;
            }
        }
        ++it;
    }
    return untied;
}

void DevicePushes::dropRows(const QList<QByteArray> &tokens)
{
    for (const QByteArray &token : tokens)
        m_db.dropDevicePushes(token);
}

void DevicePushes::bindFromMessagingSignIn(qint64 uid, const QString &sessionId, const QJsonObject &body)
{
    const QByteArray token =
        QByteArray::fromHex(body.value(QStringLiteral("push")).toObject().value(QStringLiteral("token")).toString().toLatin1());
    QList<QByteArray> untied;
    bool newlyTied = false;
    {
        std::lock_guard lock(m_mutex);
        untied = untieUser(uid, token);
        if (token.size() == wire::devicepush::kTokenBytes) {
            Device &device = m_devices[token];
            newlyTied = device.uid != uid;
            device.uid = uid;
            device.sessionId = sessionId;
            if (device.conn)
                m_endpoint.vouch(device.conn); // tied to a live session now: signed in
        }
    }
    dropRows(untied);
    // Another user's notifications never reach the next one; the user's own, stored before a
    // restart (which the ties do not outlive), still do.
    if (newlyTied)
        m_db.dropDevicePushes(token, uid);
}

void DevicePushes::unbindUser(qint64 uid)
{
    QList<QByteArray> untied;
    {
        std::lock_guard lock(m_mutex);
        untied = untieUser(uid, QByteArray());
    }
    dropRows(untied);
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
    // A device away keeps only its newest rows; one connected is sent each (the outbox may not
    // have read them yet), and what it has not acknowledged when it is back is cut then.
    const auto seq = m_db.addDevicePush(token, uid, *payload, device.conn ? -1 : wire::devicepush::kMaxWaitingPerDevice);
    if (!seq)
        return false;
    bool stillTied = false;
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_devices.find(token);
        stillTied = it != m_devices.end() && it->uid == uid;
        if (stillTied) {
            m_sent.append({uid, QString::fromLatin1(token.toHex()), *payload});
            while (m_sent.size() > kSentKept)
                m_sent.removeFirst();
        }
    }
    if (!stillTied) {
        // Signed out meanwhile: its rows were dropped, and this one, stored after, goes too.
        m_db.dropDevicePush(token, *seq);
        return false;
    }
    m_stored(token);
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
