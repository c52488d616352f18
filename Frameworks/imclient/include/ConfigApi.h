#pragma once

#include <QByteArray>
#include <QString>

// The framework's global settings, for every client of the process. The first five are what
// the app hands over (environment, project, cookie, user agent, user id); each applies to the
// traffic that follows it. The rest say where the server is, how to recognise it, and how long
// the transport waits: tests set short durations.
class ConfigApi {
public:
    static void setEnv(const QString &env);          // "release" or "test"
    static void setProject(const QString &project);  // project code
    static void setCookie(const QString &cookie);    // null to clear
    static void setUserAgent(const QString &userAgent);
    static void setUid(quint64 uid);                 // 0 to clear

    // The server's UDP address and its public key (32 bytes, X25519). A server that cannot
    // prove that it holds the matching secret key is refused. Changing them makes every client
    // connect anew on its next use.
    static void setServer(const QString &host, quint16 port, const QByteArray &publicKey);

    static void setRequestTimeoutMs(qint64 ms);      // a request without reply: code 2 (15 000)
    static void setConnectTimeoutMs(qint64 ms);      // connection and handshake (5 000)
    static void setHeartbeatIntervalMs(qint64 ms);   // messaging channel heartbeat (20 000)
    static void setHeartbeatTimeoutMs(qint64 ms);    // silence that counts as lost (60 000)
    static void setReconnectBackoffMs(qint64 minMs, qint64 maxMs); // doubling from min to max (1 000, 32 000)
    static void setUploadTimeoutMs(qint64 ms);       // an upload that hears nothing for so long: code 3 (30 000)
    static void setUploadChunkBytes(int bytes);      // (32 768)
    static void resetTransportSettings();            // the durations above back to their defaults

    struct Settings {
        QString env;
        QString project;
        QString cookie;
        QString userAgent;
        quint64 uid = 0;
        QString host;
        quint16 port = 0;
        QByteArray serverPublicKey;
        quint64 serverGeneration = 0; // changes with each setServer
        qint64 requestTimeoutMs = 15000;
        qint64 connectTimeoutMs = 5000;
        qint64 heartbeatIntervalMs = 20000;
        qint64 heartbeatTimeoutMs = 60000;
        qint64 reconnectMinMs = 1000;
        qint64 reconnectMaxMs = 32000;
        qint64 uploadTimeoutMs = 30000;
        int uploadChunkBytes = 32768;
    };
    static Settings settings(); // a copy, safe from any thread
};
