#pragma once

#include "ServerHttp.h"

#include <ServerEndpoint.h>

#include <QByteArray>
#include <QString>

#include <optional>

namespace lumora {

// What lumora-server needs to run. A config file is a JSON object with these members (all
// optional; relative paths are taken from the file's folder):
//   {"host": "127.0.0.1", "port": 7100, "httpHost": "127.0.0.1", "httpPort": 7180,
//    "publicKeyFile": "server.pub", "secretKeyFile": "server.key",
//    "database": "server.sqlite", "filesFolder": "files", "maxUploadBytes": 104857600,
//    "requestLogSize": 0,
//    "udp": {"maxPeers", "maxUnprovenPeers", "maxUnprovenPerAddress", "handshakeDeadlineMs",
//            "maxUploadsPerConnection", "maxOpenUploads", "maxPacketBytes"},
//    "http": {"maxConnections", "maxConnectionsPerAddress", "headerTimeoutMs",
//             "idleTimeoutSeconds", "maxHeaderBytes", "maxBodyBytes"}}
// The limits' defaults (imclient::ServerLimits, ServerHttp::Limits) lie far above what the app
// needs; they hold hostile traffic back.
struct ServerConfig {
    QString host = QStringLiteral("127.0.0.1");
    quint16 port = 0;      // 0: any free port
    QString httpHost = QStringLiteral("127.0.0.1");
    quint16 httpPort = 0;  // 0: any free port
    QString publicKeyFile; // base64 of the 32-byte public key, one line
    QString secretKeyFile; // the raw 32-byte secret key, owner-only
    QString databasePath;
    QString filesFolder;
    qint64 maxUploadBytes = 100 * 1024 * 1024;
    // The last requests and sign-ins kept in memory (method, uid, outcome); 0: none.
    int requestLogSize = 0;
    imclient::ServerLimits udp;
    ServerHttp::Limits http;

    // Every path inside one folder, with the default file names.
    static ServerConfig inFolder(const QString &folder);
    static std::optional<ServerConfig> fromFile(const QString &path, QString *error);
};

// The server's key pair from its key files; created (secret key 0600) when the files are
// missing. Answers none when the files exist but cannot be read or do not match.
struct LoadedKeys {
    QByteArray publicKey;
    QByteArray secretKey;
};
std::optional<LoadedKeys> loadOrCreateKeys(const ServerConfig &config, QString *error);

} // namespace lumora
