#pragma once

#include "Crypto.h"
#include "Loop.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

struct _ENetHost;
struct _ENetPeer;
struct _ENetEvent;

namespace imclient::testing {
class ClientHooks;
}

namespace imclient::detail {

// One client's connection to the server: the server's cookie asked for from the connection's
// own socket, ENet connect carrying it, the key handshake, then encrypted
// frames on the four channels. Lives on its loop's thread; every call is made there, but for
// sendNow, which any thread may call (the host, the peer and the sending half of the session
// are guarded for it). The handlers run on the loop's thread, with nothing of it held.
class ClientConnection {
public:
    // The idle turn a client's loop takes with these hooks (0: the loop's usual one).
    static int idleTurnMs(const std::shared_ptr<testing::ClientHooks> &hooks);

    enum class Failure {
        Unreachable, // no server answered in time, or none is configured
        Refused,     // the server could not prove its key, or sent a packet that failed its check
        Lost,        // an established connection went away
    };
    struct Handlers {
        std::function<void()> ready;
        std::function<void(int channel, const QByteArray &plain)> frame;
        std::function<void(Failure)> failed;
    };

    // hooks: a test's, changing what this connection sends; null in the app.
    ClientConnection(Loop &loop, QString name, Handlers handlers, std::shared_ptr<testing::ClientHooks> hooks = {});
    ~ClientConnection();

    void connect();          // no-op when connecting or ready
    void close();            // drops the connection without reporting it
    bool isReady() const { return m_state == State::Ready; }
    bool isIdle() const { return m_state == State::Idle; }
    // Whether the server settings changed since this connection was made.
    bool isStale() const;
    bool send(int channel, const QByteArray &plain);
    // Any thread: seals the frame and puts it on the wire at once (no hop to the loop's thread)
    // when the connection is ready and was made with these server settings (the generation in
    // ConfigApi's settings); false (nothing sent) otherwise.
    bool sendNow(int channel, const QByteArray &plain, quint64 serverGeneration);

private:
    enum class State { Idle, Connecting, Handshaking, Ready };
    void service();
    void sendLocked(int channel, const QByteArray &plain); // m_hostMutex held
    void sendSealed(int channel, const QByteArray &plain);
    void fail(Failure failure);
    void teardown(bool notifyPeer);
    // The stateless first step: the server's cookie is asked for (again every few hundred ms
    // until it comes), and the ENet connection is made with it.
    void askForCookie();
    void connectWithCookie(); // m_hostMutex held
    static int intercept(_ENetHost *host, _ENetEvent *event);

    Loop &m_loop;
    // Guards m_host, m_peer, m_state's changes and the session's sending half, for sendNow.
    // Never held while a handler runs.
    mutable std::mutex m_hostMutex;
    QString m_name;
    Handlers m_handlers;
    const std::shared_ptr<testing::ClientHooks> m_hooks;
    State m_state = State::Idle;
    _ENetHost *m_host = nullptr;
    _ENetPeer *m_peer = nullptr; // none while the cookie is awaited
    quint32 m_serverHost = 0;     // as ENet holds it
    quint16 m_serverPort = 0;
    quint32 m_connectData = 0;    // the protocol version and a random part
    quint64 m_cookieNonce = 0;
    std::optional<quint32> m_cookie; // the connect id to use, as its bytes came
    quint64 m_cookieTimer = 0;
    KeyPair m_ephemeral;
    QByteArray m_serverKey;
    quint64 m_generation = 0;
    Session m_session;
    quint64 m_connectTimer = 0;
    quint64 m_epoch = 0; // changes whenever the host is torn down
};

} // namespace imclient::detail
