/*
 * Loads one JSON file into memory and answers from that copy, so asking for a setting never
 * touches the disk. reload() replaces the whole copy under m_mutex; value() takes the same lock,
 * looks up one entry and returns it by value. The public getters then turn a missing, wrongly
 * typed or out-of-range entry into a default, an empty result or nullopt. applyToTransport()
 * pushes values into ConfigApi and RTCSettings, so after a reload() it has to run again for them
 * to see the change.
 */
#include "KVAppSettings.h"

#include <ConfigApi.h>
#include <RTCSettings.h>
#include <platform/Paths.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>

#include <cmath>

KVAppSettings::KVAppSettings() { reload(); }

QString KVAppSettings::settingsPath()
{
    // A variable that is set but empty counts as unset.
    const QString env = qEnvironmentVariable("LUMORA_SETTINGS");
    if (!env.isEmpty())
        return env;
    return platform::Paths::preferences() + QStringLiteral("/LumoraSettings.json");
}

void KVAppSettings::reload()
{
    // root stays empty when the file can't be opened, is not valid JSON or has no object at its
    // top level. The assignment below then clears what was read before, and the getters fall back
    // to their defaults.
    QJsonObject root;
    QFile file(settingsPath());
    if (file.open(QIODevice::ReadOnly))
        root = QJsonDocument::fromJson(file.readAll()).object();
    // Reading and parsing are done before the lock is taken, so getters on other threads wait for
    // the assignment only.
    std::lock_guard lock(m_mutex);
    m_root = root;
}

// An empty section means the top level of the file. A missing section acts as an empty object and
// a missing name gives an undefined value, which the callers' conversions turn into their
// defaults.
QJsonValue KVAppSettings::value(const QString &section, const QString &name) const
{
    std::lock_guard lock(m_mutex);
    if (section.isEmpty())
        return m_root.value(name);
    return m_root.value(section).toObject().value(name);
}

qint64 KVAppSettings::environment() const { return value({}, QStringLiteral("environment")).toInteger(0); }

QString KVAppSettings::serverHost() const
{
    return value(QStringLiteral("server"), QStringLiteral("host")).toString(QStringLiteral("127.0.0.1"));
}

quint16 KVAppSettings::serverPort() const
{
    const qint64 port = value(QStringLiteral("server"), QStringLiteral("port")).toInteger(7100);
    // The range is checked before the cast, which would wrap: 70000 would become port 4464 instead
    // of falling back to 7100.
    return port > 0 && port <= 65535 ? quint16(port) : quint16(7100);
}

QByteArray KVAppSettings::serverPublicKey() const
{
    const QByteArray key = QByteArray::fromBase64(value(QStringLiteral("server"), QStringLiteral("publicKey")).toString().toLatin1());
    // The decoded length decides: a cut-off or missing value gives an empty array, never a key of
    // another size.
    return key.size() == 32 ? key : QByteArray();
}

QString KVAppSettings::httpHost(const QString &name) const
{
    return value(QStringLiteral("httpHosts"), name).toString();
}

QString KVAppSettings::webHostUrl() const
{
    return value(QStringLiteral("web"), QStringLiteral("hostUrl")).toString(QStringLiteral("http://h5.lumora.example"));
}

QString KVAppSettings::accountDeletionUrl() const
{
    return value(QStringLiteral("web"), QStringLiteral("accountDeletionUrl"))
        .toString(QStringLiteral("https://h5.lumora.example/account_deletion.html"));
}

QStringList KVAppSettings::webSessionHosts() const
{
    QStringList hosts;
    const QJsonValue configured = value(QStringLiteral("web"), QStringLiteral("sessionHosts"));
    // An array replaces the default hosts even when it is empty, so [] leaves no session host at
    // all.
    if (configured.isArray()) {
        for (const QJsonValue &host : configured.toArray())
            hosts << host.toString();
    } else {
        // With both default pages these two hosts are the same, and removeDuplicates() below
        // leaves one.
        hosts << QUrl(webHostUrl()).host() << QUrl(accountDeletionUrl()).host();
    }
    // Hosts are put in one form before duplicates go. Entries that are not strings, and URLs
    // without a host, have become empty strings and are dropped.
    for (QString &host : hosts)
        host = host.trimmed().toLower();
    hosts.removeAll(QString());
    hosts.removeDuplicates();
    return hosts;
}

qint64 KVAppSettings::transportMs(const QString &name, qint64 fallback) const
{
    const qint64 v = value(QStringLiteral("transport"), name).toInteger(fallback);
    // Zero does not switch a duration off: it gives the fallback, as a negative number does.
    return v > 0 ? v : fallback;
}

QString KVAppSettings::key(const QString &name, const QString &fallback) const
{
    // The fallback is for a missing or non-string entry; one set to "" comes back empty.
    return value(QStringLiteral("keys"), name).toString(fallback);
}

QString KVAppSettings::bundleIdentifier() const
{
    return value({}, QStringLiteral("bundleIdentifier")).toString(QStringLiteral("com.corvan.lumora"));
}

QString KVAppSettings::speechAppId() const { return key(QStringLiteral("speechAppId"), QStringLiteral("c7e2b09a")); }

QString KVAppSettings::speechRegistrations() const
{
    return value(QStringLiteral("speech"), QStringLiteral("registrations")).toString();
}

QString KVAppSettings::crashReportAppId() const { return key(QStringLiteral("crashReportAppId"), QStringLiteral("7a3c51d8e2")); }

QString KVAppSettings::paymentURLScheme() const
{
    return key(QStringLiteral("paymentURLScheme"), QStringLiteral("AlipayUrlScheme-Lumora"));
}

std::optional<bool> KVAppSettings::pushAuthorized() const
{
    const QJsonValue v = value(QStringLiteral("push"), QStringLiteral("authorized"));
    // Only a JSON true or false decides; 1 or "true" counts as not set.
    if (!v.isBool())
        return std::nullopt;
    return v.toBool();
}

QString KVAppSettings::mapHost() const { return httpHost(QStringLiteral("map")); }

std::optional<std::pair<double, double>> KVAppSettings::fixedLocation() const
{
    const QJsonObject o = value(QStringLiteral("location"), QStringLiteral("fixed")).toObject();
    const QJsonValue lat = o.value(QStringLiteral("lat"));
    const QJsonValue lng = o.value(QStringLiteral("lng"));
    // Both must be JSON numbers within range. Latitude 31.2453 with longitude 121.4966 passes;
    // swapped, 121.4966 is over 85 and the result is nullopt.
    if (!lat.isDouble() || !lng.isDouble() || std::abs(lat.toDouble()) > 85 || std::abs(lng.toDouble()) > 180)
        return std::nullopt;
    return std::make_pair(lat.toDouble(), lng.toDouble());
}

QString KVAppSettings::conferenceServer() const
{
    return value(QStringLiteral("conference"), QStringLiteral("server")).toString();
}

qint64 KVAppSettings::maxUploadBytes() const
{
    constexpr qint64 kServerDefault = 100 * 1024 * 1024;
    const qint64 v = value(QStringLiteral("uploads"), QStringLiteral("maxBytes")).toInteger(kServerDefault);
    return v > 0 ? v : kServerDefault;
}

QString KVAppSettings::mapAccessKey() const
{
    return key(QStringLiteral("mapAccessKey"), QStringLiteral("Tq9rWm2XaPz7LnB4cYs8KdF3hJ6uVe1G"));
}

QString KVAppSettings::mapSecurityCode() const { return key(QStringLiteral("mapSecurityCode"), QStringLiteral("60387259")); }

void KVAppSettings::applyToTransport() const
{
    ConfigApi::setServer(serverHost(), serverPort(), serverPublicKey());
    // A freshly made Settings supplies the fallbacks, so a duration that has gone from the file
    // returns to its default here instead of keeping the value set earlier.
    const ConfigApi::Settings d;
    ConfigApi::setRequestTimeoutMs(transportMs(QStringLiteral("requestTimeoutMs"), d.requestTimeoutMs));
    ConfigApi::setConnectTimeoutMs(transportMs(QStringLiteral("connectTimeoutMs"), d.connectTimeoutMs));
    ConfigApi::setHeartbeatIntervalMs(transportMs(QStringLiteral("heartbeatIntervalMs"), d.heartbeatIntervalMs));
    ConfigApi::setHeartbeatTimeoutMs(transportMs(QStringLiteral("heartbeatTimeoutMs"), d.heartbeatTimeoutMs));
    ConfigApi::setReconnectBackoffMs(transportMs(QStringLiteral("reconnectMinMs"), d.reconnectMinMs),
                                     transportMs(QStringLiteral("reconnectMaxMs"), d.reconnectMaxMs));
    ConfigApi::setUploadTimeoutMs(transportMs(QStringLiteral("uploadTimeoutMs"), d.uploadTimeoutMs));
    // The call framework asks the room service whether a call waits; it learns where from here.
    RTCSettings::setFacetimeServer(conferenceServer());
}
