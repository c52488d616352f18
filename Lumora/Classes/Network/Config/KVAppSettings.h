#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <mutex>
#include <optional>
#include <utility>

// The installation's settings file: where the server is and its public key, the HTTP hosts,
// the environment, the transport's durations, and the keys and app ids the app needs. Every
// value has a default; nothing secret lives in the source. The file is LumoraSettings.json in
// the app home's Library/Preferences, or the file named by LUMORA_SETTINGS.
//
//   {"environment": 0,
//    "server": {"host": "127.0.0.1", "port": 7100, "publicKey": "<base64>"},
//    "httpHosts": {"files": "http://127.0.0.1:7180"},
//    "web": {"hostUrl": "http://h5.lumora.example",
//            "accountDeletionUrl": "https://h5.lumora.example/account_deletion.html",
//            "sessionHosts": ["h5.lumora.example"]},
//    "transport": {"requestTimeoutMs": 15000, "connectTimeoutMs": 5000, "heartbeatIntervalMs": 20000,
//                  "heartbeatTimeoutMs": 60000, "reconnectMinMs": 1000, "reconnectMaxMs": 32000,
//                  "uploadTimeoutMs": 30000},
//    "push": {"authorized": true},
//    "conference": {"server": "<host>:<port>:<public key, base64url>"},
//    "uploads": {"maxBytes": 104857600},
//    "speech": {"registrations": "<path of the local speech engine's transcripts>"},
//    "keys": {"<name>": "<value>"},
//    "location": {"fixed": {"lat": 31.2453, "lng": 121.4966}}}
// The map service's static pictures come from httpHosts "map" (none: no map is loaded) with the
// keys "mapAccessKey" and "mapSecurityCode".
class KVAppSettings {
public:
    static KVAppSettings &shared();
    static QString settingsPath();

    // Reads the file again (tests point it at their server and reload).
    void reload();

    qint64 environment() const;
    QString serverHost() const;
    quint16 serverPort() const;
    QByteArray serverPublicKey() const; // 32 bytes, or empty when none is configured
    QString httpHost(const QString &name) const;
    // The maker's web pages: the host of the agreements, the account-deletion page, and the
    // hosts that may receive the signed-in session (over HTTPS only); by default the hosts of
    // the first two.
    QString webHostUrl() const;
    QString accountDeletionUrl() const;
    QStringList webSessionHosts() const;
    qint64 transportMs(const QString &name, qint64 fallback) const;
    QString key(const QString &name, const QString &fallback = {}) const;
    QString bundleIdentifier() const;
    // The crash reporter's app id (keys.crashReportAppId).
    QString crashReportAppId() const;
    // The URL scheme the payment app returns through (keys.paymentURLScheme).
    QString paymentURLScheme() const;
    // Whether notifications are allowed when the installation decides it (push.authorized);
    // none when it does not, and the user is asked once.
    std::optional<bool> pushAuthorized() const;
    // The map service: the host of its static pictures ("scheme://host:port"; empty when not
    // configured), the app's access key and its security code.
    QString mapHost() const;
    // A position that stands in for the platform's positioning (location.fixed {"lat", "lng"},
    // bd09ll; scripts/run sets one); none: Qt Positioning, loaded when first asked.
    std::optional<std::pair<double, double>> fixedLocation() const;
    // The server's room service for calls ("host:port:<public key>"); empty when none is configured.
    QString conferenceServer() const;
    // The largest file the server takes (uploads.maxBytes; by default the server's own default,
    // 100 MiB): a larger one is refused before it is read or sent.
    qint64 maxUploadBytes() const;
    QString mapAccessKey() const;
    QString mapSecurityCode() const;

    // The speech service's app id (keys.speechAppId); never written to the log.
    QString speechAppId() const;
    // The local speech engine's registrations file (speech.registrations; empty: none).
    QString speechRegistrations() const;

    // Hands the server, its key and the durations to the messaging framework.
    void applyToTransport() const;

private:
    friend class KVNetworkProcessServices; // makes the process's
    KVAppSettings();
    QJsonValue value(const QString &section, const QString &name) const;

    mutable std::mutex m_mutex;
    QJsonObject m_root;
};
