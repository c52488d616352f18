#pragma once

#include "Crypto.h"
#include "Loop.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>

struct _ENetHost;
struct _ENetPeer;
struct _ENetEvent;

namespace imclient::detail {

// One client's connection to the server: the server's cookie asked for from the connection's
// own socket, ENet connect carrying it, the key handshake, then encrypted
// frames on the four channels. Lives on its loop's thread; every call is made there, but for
// sendNow and read, which any thread may call (the host, the peer and the session are guarded
// for them). The handlers run on the loop's thread, with nothing of it held, but for
// frameTaken (see there).
//
// A reader (setReader) shares the socket while the connection is ready: the socket is then
// watched through the reader's epoll set instead of by the loop, and the reader's thread takes
// what came (read) where it is used, without a wake-up of the loop's thread first. The loop
// still services the host every few milliseconds for ENet's own clock (resends, pings) and
// takes what the reader has not; whatever it finds that is not a frame (the connection lost, a
// packet that fails its check) is handled on the loop's thread.
class ClientConnection {
public:
    enum class Failure {
        Unreachable, // no server answered in time, or none is configured
        Refused,     // the server could not prove its key, or sent a packet that failed its check
        Lost,        // an established connection went away
    };
    struct Handlers {
        std::function<void()> ready;
        std::function<void(int channel, const QByteArray &plain)> frame;
        std::function<void(Failure)> failed;
        // With a reader set: each frame that arrives while ready, instead of `frame`. Called
        // with the connection's lock held, on whichever thread took the packet (the loop's, or
        // the reader's in read()), in the order the packets came; it may only hand the frame
        // on (taking no lock but a leaf one, calling nothing of the connection).
        std::function<void(int channel, const QByteArray &plain)> frameTaken = {};
    };

    ClientConnection(Loop &loop, QString name, Handlers handlers);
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
    // ConfigApi's settings); false (nothing sent) otherwise. Without flushNow it is only queued
    // on the connection, to leave with others at flush() (or at the loop's next service step,
    // a few milliseconds later at most).
    bool sendNow(int channel, const QByteArray &plain, quint64 serverGeneration, bool flushNow = true);
    // Any thread: puts on the wire what is queued on the connection, in as few datagrams as fit.
    void flush();
    // Loop thread. Lets a reader share the socket from the next time the connection is ready
    // (at once when it is): the socket joins this epoll set (the reader watches it) and leaves
    // it when the connection is torn down. Needs handlers.frameTaken. -1 ends the sharing.
    void setReader(int epollFd);
    // Any thread (the reader's): takes what came on the socket while the connection is ready
    // and shared with a reader, each frame to frameTaken. Nothing otherwise. With oneDatagram
    // (the reader awaits a single reply), only the next datagram: no read that finds nothing;
    // the socket stays readable while more wait. Its acknowledgement leaves with the next
    // request, or from the loop's service step 1 to 2 ms later when none comes by then.
    void read(bool oneDatagram);

private:
    enum class State { Idle, Connecting, Handshaking, Ready };
    void service();
    enum class Taken { Nothing, Frame, Refused, Lost };
    // m_hostMutex held, the connection ready: one event off the host; a frame is handed to
    // frameTaken, or left in *plain without it.
    Taken takeReadyLocked(_ENetEvent &event, QByteArray *plain);
    // The reader's socket joins (or leaves) its set. m_hostMutex held.
    void shareSocketLocked(bool share);
    // A failure the reader's thread found, handled on the loop's thread.
    void failFromReader(Failure failure, quint64 epoch);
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
    // Guards m_host, m_peer, m_state's changes, the session, the reader's set and m_epoch's
    // changes, for sendNow and read. Never held while a handler runs, but for frameTaken.
    mutable std::mutex m_hostMutex;
    QString m_name;
    Handlers m_handlers;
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
    std::atomic<quint64> m_epoch{0}; // changes whenever the host is torn down
    int m_readerSet = -1; // the reader's epoll set, or -1 (m_hostMutex)
    bool m_socketShared = false; // the socket is in the reader's set, not watched by the loop (m_hostMutex)
};

} // namespace imclient::detail
