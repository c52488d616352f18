#pragma once

#include "ClientMeta.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace imclient {

// The server's long-term X25519 key pair; clients are configured with the public half.
struct ServerKeyPair {
    QByteArray publicKey; // 32 bytes
    QByteArray secretKey; // 32 bytes
    static ServerKeyPair generate();
    static std::optional<ServerKeyPair> fromSecret(const QByteArray &secretKey);
};

// Where a test double may step into one endpoint's traffic (lost and late datagrams): the
// endpoint asks its own hook, never another endpoint's, and goes its own way without one. The
// doubles themselves live with the tests. Called on the endpoint's thread.
class EndpointFaultHook {
public:
    virtual ~EndpointFaultHook() = default;
    // A datagram came: true drops it before ENet sees it.
    virtual bool dropDatagram() { return false; }
    // A request or upload frame came: held back so many milliseconds (0: handled now). Each
    // connection's frames keep their order.
    virtual qint64 holdFrameMs() { return 0; }
};

// What the server side hears from its clients. Every call arrives on the endpoint's thread;
// answers go back through the endpoint's calls, at once or later, from any thread.
class ServerDelegate {
public:
    virtual ~ServerDelegate() = default;
    // A request whose body is a JSON object or empty (anything else is answered with code 1 by
    // the endpoint), as it came and as the endpoint read it (empty for an empty body). Answer
    // with ServerEndpoint::reply, or not at all.
    virtual void onRequest(quint64 conn, quint64 reqId, const QString &cmd, const QByteArray &body,
                           const QJsonObject &object, const ClientMeta &meta) = 0;
    // A sign-in of the messaging channel. Answer with ServerEndpoint::loginResult.
    virtual void onLogin(quint64 conn, const QByteArray &body, quint64 lastSeq, const ClientMeta &meta) = 0;
    virtual void onLogout(quint64 conn) = 0; // answer with ServerEndpoint::logoutResult
    virtual void onPushAck(quint64 conn, quint64 seq) = 0;
    virtual void onDisconnected(quint64 conn) = 0;
    // An upload is announced. The delegate answers through `answer`, once, from any thread and
    // at once or later (a session check on another thread), but before the endpoint is
    // destroyed: 0 to take it, 4 to refuse its size, 5 when it cannot be kept. The answer goes to the endpoint's thread to be sent; one for a
    // connection or upload gone meanwhile is dropped. Until it comes the upload counts as open.
    using UploadBeginAnswer = std::function<void(quint32 code)>;
    virtual void onUploadBegin(quint64 conn, const QString &name, quint64 size, const QByteArray &options,
                               const ClientMeta &meta, UploadBeginAnswer answer) = 0;
    // The whole file arrived with the announced size and hash, in a temporary file that the
    // delegate moves into place. Answered as above, once, from any thread: the finish code (0 or
    // 5) and the file's URL. A file whose upload was cancelled or whose connection closed
    // before the answer may be gone from the temporary path (the endpoint removes it).
    using UploadFinishAnswer = std::function<void(quint32 code, const QString &url)>;
    virtual void onUploadFinished(quint64 conn, const QString &name, const QString &tempPath, quint64 size,
                                  const ClientMeta &meta, UploadFinishAnswer answer) = 0;
};

// What the endpoint grants its clients. The defaults lie far above what a phone client uses;
// they keep hostile traffic from taking the server's slots, memory, descriptors or disk.
struct ServerLimits {
    int maxPeers = 4095; // connections at once (ENet's most)
    // Connections that have not yet proven themselves with a valid hello: in total and from
    // one IP address. At either cap (or the per-address one below) the oldest of them makes
    // way for a new attempt; an attempt is dropped unanswered only when there is none to drop.
    int maxUnprovenPeers = 256;
    int maxUnprovenPerAddress = 32;
    // Connections at once from one IP address, proven or not (a phone holds three). At this
    // cap, or with every slot of the server taken, a new attempt takes the slot of one without
    // a hello, else of the oldest that never signed in; a signed-in one never makes way.
    int maxPeersPerAddress = 128;
    qint64 handshakeDeadlineMs = 5000; // from the first datagram to a valid hello
    // From a valid hello to a sign-in (an accepted sign-in of an account, an upload taken, or
    // a session the delegate vouched for): a connection without one by then is closed, and
    // before then it is the first to make way when its address (or the server) has no slot
    // left for a new attempt. Proven connections that never sign in cannot hold the slots.
    qint64 signInDeadlineMs = 120000;
    int maxUploadsPerConnection = 32;  // uploads open at once on one connection
    int maxOpenUploads = 512;          // over all connections (each holds a file open)
    // Uploads open at once for one account (the uid of an upload the delegate took), over all
    // its connections: one account cannot hold the whole server's share.
    int maxUploadsPerAccount = 64;
    quint64 maxUploadBytes = 100ull * 1024 * 1024; // the announced size of one upload
    quint32 maxPacketBytes = 1024 * 1024;          // one packet (a request, an upload chunk)
    // Memory held by large packets whose fragments are still arriving, over all connections,
    // and the smaller share of it that connections not signed in may hold (a sign-in or an
    // upload the delegate took signs a connection in). When a new packet would go over, the
    // connections holding the oldest unfinished packets are dropped: a client's packets finish
    // within a round trip, a hostile one's never do.
    quint64 maxAssemblyBytes = 64ull * 1024 * 1024;
    quint64 maxAssemblyBytesBeforeSignIn = 8ull * 1024 * 1024;
};

// The server side of the transport: one UDP socket (ENet), the key handshake, encrypted
// frames, chunked uploads with size and hash checks. Runs on a thread of its own.
class ServerEndpoint {
public:
    explicit ServerEndpoint(ServerDelegate *delegate);
    ~ServerEndpoint();
    ServerEndpoint(const ServerEndpoint &) = delete;
    ServerEndpoint &operator=(const ServerEndpoint &) = delete;

    // Binds host:port (0: any free port) and starts serving. Partial uploads live in the folder
    // (created owner-only).
    bool start(const QString &host, quint16 port, const ServerKeyPair &keys, const QString &uploadFolder,
               const ServerLimits &limits = {});
    // Tells every client goodbye and closes the socket. start() may follow, on the same port.
    void stop();
    bool isRunning() const;
    quint16 port() const;

    void reply(quint64 conn, quint64 reqId, quint64 code, const QByteArray &text);
    // How an accepted sign-in stands: an account's (a valid session) signs the connection in;
    // a guest's (nobody known behind it yet) is served, but its connection keeps the sign-in
    // deadline and may make way at the caps as one never signed in.
    enum class Standing { Account, Guest };
    void loginResult(quint64 conn, quint32 state, const QString &message, Standing standing = Standing::Account);
    // The delegate found a valid session behind the connection (a request's, a device's tie
    // to an account): it is signed in from now on. Any thread.
    void vouch(quint64 conn);
    void logoutResult(quint64 conn, bool ok);
    void sendState(quint64 conn, quint32 state);
    void sendOtherLogin(quint64 conn, const QByteArray &text);
    void push(quint64 conn, quint64 seq, const QByteArray &text);
    void disconnect(quint64 conn);
    // The IP address the connection's datagrams come from, as text; empty for a connection gone.
    // On the endpoint's thread only (the delegate's calls).
    QString peerAddress(quint64 conn) const;

    // This endpoint's fault hook (null: none). Any thread; applies from the endpoint's next turn.
    void setFaultHook(std::shared_ptr<EndpointFaultHook> hook);
    // Packets that failed their check (tampered, replayed, or from a bad handshake).
    quint64 refusedPackets() const;
    // Uploads announcing more than this are refused (code 4) before anything is written.
    void setMaxUploadBytes(quint64 bytes);

    // What the endpoint holds now and what it turned away since start.
    struct Stats {
        int peers = 0;                // connections in any state
        int unproven = 0;             // of which without a valid hello yet
        int openUploads = 0;
        quint64 droppedConnects = 0;  // connection attempts over the caps with nobody to make way
        quint64 expiredHandshakes = 0; // connections dropped at the handshake deadline
        quint64 evictedHandshakes = 0; // connections without a hello dropped at a cap for a newer one
        quint64 expiredSignIns = 0;    // proven connections closed at the sign-in deadline
        quint64 evictedNotSignedIn = 0; // proven connections never signed in, closed at a cap for a newer one
        quint64 sweeps = 0;            // walks over the peer slots so far (one every 100 ms)
        quint64 assemblyBytes = 0;     // held by unfinished packets, as last measured
        quint64 assemblyDrops = 0;     // connections dropped to keep within the assembly budget
    };
    Stats stats() const;

    void setLogSink(std::function<void(const QString &)> sink); // before start
    // Runs work on the endpoint's thread, after the delay.
    void post(std::function<void()> work, qint64 delayMs = 0);

    class Impl;

private:
    std::unique_ptr<Impl> d;
};

} // namespace imclient
