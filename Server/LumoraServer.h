#pragma once

#include "PushOutbox.h"
#include "ServerConfig.h"

#include <LumoraWire.h>
#include <ServerEndpoint.h>

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace lumora {

class DevicePushes;
class ServerFaultHook;
class ServerHttp;
class ServiceDatabase;
class StoreFactory;

// One server method call as a handler sees it.
struct ServerRequest {
    QString method;
    qint64 uid = 0;       // the caller's user id (0 when signed out)
    QString sessionId;    // from the caller's cookie; valid when the method requires a session
    QJsonObject body;     // the parameters (empty object for an empty body)
    QString userAgent;
    QString address;      // the IP address the request came from
};

// A handler's answer: a reply envelope {"code", "msg", "data"}.
struct ServerReply {
    QJsonObject envelope;

    static ServerReply ok(const QJsonValue &data = QJsonValue(), const QString &msg = QStringLiteral("ok"));
    static ServerReply error(qint64 code, const QString &msg, const QJsonValue &data = QJsonValue());
    static ServerReply withEnvelope(const QJsonObject &envelope);
};

// Handlers run on the server's workers (config "workers"): one connection's requests one at a
// time in the order they came, different connections' at once. A handler is never called again
// after unregisterMethod of its name has returned.
using MethodHandler = std::function<ServerReply(const ServerRequest &request)>;

// Whether a method needs a signed-in caller: with Required, a caller whose uid and session id
// (cookie "session_id=...") are not a live session gets {"code": 100010} and the handler is
// not called.
enum class SessionRule { Required, None };

// Reply codes of the server itself.
constexpr qint64 kCodeUnknownMethod = 404;
constexpr qint64 kCodeSessionInvalid = wire::reply::kSessionInvalid;

// The back end: the server side of imclient with a method table, sessions, pushes, uploads
// kept in its files folder and served over HTTP; a test double steps in only through its fault
// hook (ServerFaultHook.h), null in production.
//
//   LumoraServer server(ServerConfig::inFolder(dir));
//   server.registerMethod("translate.User.User.getUserInfo", [](const ServerRequest &r) {
//       return ServerReply::ok(QJsonObject{{"uid", r.uid}});
//   });
//   server.start();
class LumoraServer {
public:
    explicit LumoraServer(ServerConfig config);
    ~LumoraServer();
    LumoraServer(const LumoraServer &) = delete;
    LumoraServer &operator=(const LumoraServer &) = delete;

    // Where the server tells what it refuses and what fails (any thread; set before start).
    // Lines never carry secrets, and repeats are summed up rather than flooding the sink.
    void setLogSink(std::function<void(const QString &)> sink);

    // Opens the database, loads or creates the key pair, binds UDP and HTTP. Answers false
    // with a reason in error() when anything fails.
    bool start();
    // Drops every connection and closes the sockets; the database stays.
    void stop();
    // Stops and starts on the same ports.
    bool restart();
    bool isRunning() const;
    QString error() const;

    quint16 port() const;
    quint16 httpPort() const;
    // The call room service, started and stopped with the server on its own UDP port
    // (config "rooms"). The server's call code opens and closes rooms and sets its hooks.
    conference::RoomService &rooms();
    quint16 roomPort() const;
    // Whether the uid has a live messaging session with this id: signed in on the messaging
    // channel now with that session, valid when it signed in and not ended since (endSession).
    // Answered from what the transport thread publishes of its connections, never from the
    // store: the room service's thread asks it for every media question. Any thread.
    bool isLiveSession(qint64 uid, const QString &sessionId) const;
    QString host() const;
    QByteArray publicKey() const;
    QString httpBase() const; // "http://host:port"
    const ServerConfig &config() const;
    // Whether the files' disk keeps the store's reserve (UploadLimits::reserveBytes) after so
    // many bytes more: uploads, variants and the server's own files are written only then. Any
    // thread.
    bool filesHaveRoomFor(qint64 bytes) const;
    // Opens (and upgrades) the storage of the config's engine ("storage", "database"); false
    // with the reason in error() when it cannot be used or the engine is unknown. start()
    // does it too; a caller that wants to stop before any service touches it calls this first.
    bool openStorage();
    // Every store of the server, made by the config's engine on one storage layer (opened on
    // first use): the transport's, and the services' that ServerMethods takes. Any thread.
    StoreFactory &storage();
    // The SQLite layer under the stores (the sqlite engine's, the one there is), opened (and
    // upgraded) on first use: tests reach its tables with SQL of their own; the services and the
    // demo take their stores from storage(). Safe from any thread.
    ServiceDatabase &database();

    // The method table. A later registration of the same name replaces the earlier one.
    // unregisterMethod returns once no handler is running (never call it from a handler).
    void registerMethod(const QString &method, MethodHandler handler, SessionRule rule = SessionRule::Required);
    void unregisterMethod(const QString &method);

    // Sessions (a sign-in screen's server method creates them; tests too).
    QString createSession(qint64 uid);
    void addSession(qint64 uid, const QString &sessionId);
    void endSession(qint64 uid, const QString &sessionId);

    // Called on a worker (in the signed-in connection's turn) after each successful sign-in into
    // the messaging channel, once the connection was handed to the push outbox (the user's
    // waiting pushes go to it from there, in order, before those stored later).
    // Answers an id for removeSignInObserver.
    int addSignInObserver(std::function<void(qint64 uid)> observer);
    void removeSignInObserver(int id);

    // What is kept of an upload's name as its sender gave it: the last path component, without
    // control characters, line breaks or format characters (direction overrides, invisible
    // marks; the two joiners stay), at most kMaxKeptNameUnits UTF-16 units (never half a
    // character). It is only ever shown, never a path.
    static constexpr int kMaxKeptNameUnits = 255;
    static QString keptUploadName(const QString &name);

    // Files of the files folder, served at httpBase()/files/<name>.
    QString fileUrl(const QString &name) const;
    // The stored file's name when the address is one of this server's file addresses and the
    // file is held; none otherwise.
    std::optional<QString> storedFileOfUrl(const QString &url) const;
    // Who sent a stored file (0: the server's own); none when it is not a stored file.
    std::optional<qint64> fileOwner(const QString &name) const;
    // Writes a file into the files folder (owner-only) under a name ServerHttp::isFileName
    // accepts, replacing one of that name, as the server's own (owner 0) or, for tests, as if
    // that user had uploaded it; false when the server is not started, the write fails or the
    // disk is down to the store's reserve (filesHaveRoomFor).
    bool addServerFile(const QString &name, const QByteArray &data, qint64 ownerUid = 0);

    // Stores a push for the user (a row of the outbox, see Push/PushOutbox.h), sent once stored
    // when the user is signed in, otherwise at the next sign-in, and kept until the client
    // acknowledges it (across restarts). Pushes reach each user once and in the order of the
    // calls. Inside withPushes it is stored with the change and sent once that commits.
    void pushText(qint64 uid, const QString &text);
    // Runs the change with the pushes it makes (pushText on this thread, inside it) as one write
    // transaction of the server's database: the change's rows (its store on that database, as
    // the server's services' are) and the pushes are committed together or not at all, and the
    // pushes go out once committed. The change answers false to roll everything back (its
    // failure logged where it happened). Answers false when nothing was kept. Any thread.
    bool withPushes(const char *what, const std::function<bool()> &change);
    // The push service for the devices' notifications (any thread).
    DevicePushes &devicePushes();
    enum class ForcedState { Kick, AppTooOld, OtherDeviceSignIn };
    // Ends the user's messaging channel with that state (an account signed in elsewhere, say).
    void forceState(qint64 uid, ForcedState state);
    void setMaxUploadBytes(qint64 bytes);
    // A test double's way into the traffic, datagrams and HTTP (see ServerFaultHook); null: none.
    // Any thread.
    void setFaultHook(std::shared_ptr<ServerFaultHook> hook);
    std::shared_ptr<ServerFaultHook> faultHook() const;
    quint64 refusedPackets() const;
    imclient::ServerEndpoint::Stats transportStats() const;
    // What the push outbox holds in memory: pushes sent and not yet acknowledged (its window).
    PushOutbox::Held pushesHeld() const;
    bool isSignedIn(qint64 uid) const;

    // The request and sign-in logs keep the last `size` entries each (0: none; the config's
    // requestLogSize at start). Entries hold the method or uid and the outcome, never a body,
    // cookie or user agent (a test double that wants them hears each request, and each HTTP
    // request, through the fault hook).
    void setRequestLog(int size);
    struct RequestRecord {
        QString method;
        qint64 uid = 0;
        qint64 code = 0; // the envelope's code
    };
    QList<RequestRecord> requestLog() const;
    struct LoginRecord {
        qint64 uid = 0;
        quint32 answer = 0;
    };
    QList<LoginRecord> loginLog() const;
    void clearLogs();
    // The HTTP side: pages and answers per path and an HTTPS listener (see ServerHttp); its
    // faults and what reached it go through the fault hook.
    ServerHttp &http();
    QString httpsBase() const; // "https://host:port" once the HTTPS listener runs, else empty

    class Impl;

private:
    std::unique_ptr<Impl> d;
};

} // namespace lumora
