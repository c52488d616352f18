/*
 * Drives one client's link to the server through cookie, ENet connect, key handshake and sealed
 * frames. connect() opens the host and askForCookie() writes straight to its socket; service()
 * then pumps ENet, whose intercept callback stores the cookie that lets the peer be made. Host,
 * peer, state and session are replaced under m_hostMutex because sendNow() may run on another
 * thread. teardown() brings everything back to Idle and advances m_epoch, by which timers, posted
 * calls and the service loop notice that their connection is gone.
 */
#include "ClientConnection.h"

#include "ConfigApi.h"
#include "Frames.h"
#include "Log.h"
#include "TestHooks.h"

#include <enet/enet.h>

#include <QRandomGenerator>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

namespace imclient::detail {

namespace {
bool enetReady()
{
    // The static runs enet_initialize() once per process; a failure is remembered too, so later
    // connects fail without another try.
    static const bool ready = enet_initialize() == 0;
    return ready;
}

void sendClientPacket(ENetPeer *peer, int channel, const QByteArray &bytes)
{
    ENetPacket *packet = enet_packet_create(bytes.constData(), size_t(bytes.size()), ENET_PACKET_FLAG_RELIABLE);
    // ENet owns the packet only once it is queued; after a failed send it is still ours and would
    // leak.
    if (enet_peer_send(peer, enet_uint8(channel), packet) != 0)
        enet_packet_destroy(packet);
}
} // namespace

ClientConnection::ClientConnection(Loop &loop, QString name, Handlers handlers, std::shared_ptr<testing::ClientHooks> hooks)
    : m_loop(loop), m_name(std::move(name)), m_handlers(std::move(handlers)), m_hooks(std::move(hooks))
{
}

ClientConnection::~ClientConnection() { teardown(true); }

int ClientConnection::idleTurnMs(const std::shared_ptr<testing::ClientHooks> &hooks)
{
    return hooks ? hooks->idleTurnMs() : 0;
}

bool ClientConnection::isStale() const { return ConfigApi::settings().serverGeneration != m_generation; }

void ClientConnection::connect()
{
    if (m_state != State::Idle)
        return;
    const ConfigApi::Settings s = ConfigApi::settings();
    {
        std::lock_guard lock(m_hostMutex);
        m_generation = s.serverGeneration;
    }
    m_serverKey = s.serverPublicKey;
    // Of two quick connect() calls with no server configured, only the second's posted failure is
    // reported: the first holds an older epoch.
    ++m_epoch;
    if (!enetReady() || !cryptoReady() || s.host.isEmpty() || s.port == 0) {
        log(m_name + QStringLiteral(": no server configured"));
        const quint64 epoch = m_epoch;
        // Posted rather than called, so connect() has returned before the handler runs.
        m_loop.post([this, epoch] {
            if (epoch == m_epoch && m_state == State::Idle)
                m_handlers.failed(Failure::Unreachable);
        });
        return;
    }
    ENetAddress address{};
    enet_address_set_host_ip(&address, s.host.toLatin1().constData());
    // A literal IP needs no lookup. A host still 0 is taken as a name, and resolving it may block
    // the loop's thread.
    if (address.host == 0 || address.host == ENET_HOST_ANY)
        enet_address_set_host(&address, s.host.toLatin1().constData());
    address.port = s.port;
    {
        std::lock_guard lock(m_hostMutex);
        m_host = enet_host_create(nullptr, 1, Session::kChannels, 0, 0);
        if (m_host) {
            m_host->intercept = &ClientConnection::intercept;
            m_serverHost = address.host;
            m_serverPort = address.port;
            // The version replaces the masked bits and the rest stay random. The same value goes
            // into the cookie request and the ENet connect.
            m_connectData = (QRandomGenerator::global()->generate() & ~kProtocolVersionMask) | kProtocolVersion;
            m_cookieNonce = QRandomGenerator::global()->generate64();
            m_cookie.reset();
            m_state = State::Connecting;
        }
    }
    if (!m_host) {
        teardown(false);
        log(m_name + QStringLiteral(": cannot open a UDP socket"));
        // Read after teardown(), which advances m_epoch; an earlier copy would never match and the
        // failure would go unreported.
        const quint64 epoch = m_epoch;
        m_loop.post([this, epoch] {
            if (epoch == m_epoch)
                m_handlers.failed(Failure::Unreachable);
        });
        return;
    }
    m_loop.setSocket(m_host->socket);
    m_loop.setService([this] { service(); });
    const quint64 epoch = m_epoch;
    // One deadline covers cookie, ENet connect and handshake together. The id is zeroed first so
    // that teardown() does not cancel a timer that is already firing.
    m_connectTimer = m_loop.addClockTimer(s.connectTimeoutMs, [this, epoch] {
        m_connectTimer = 0;
        if (epoch == m_epoch && m_state != State::Ready && m_state != State::Idle) {
            log(m_name + QStringLiteral(": server did not answer in time"));
            fail(Failure::Unreachable);
        }
    });
    log(m_name + QStringLiteral(": connecting to %1:%2").arg(s.host).arg(s.port));
    askForCookie();
}

namespace {
constexpr qint64 kCookieRetryMs = 250;
thread_local ClientConnection *t_servicing = nullptr; // whose host is in enet_host_service
} // namespace

// Sends one request and arms the next. The early return arms nothing, so the retries end by
// themselves once a peer exists or the state leaves Connecting.
void ClientConnection::askForCookie()
{
    m_cookieTimer = 0;
    {
        std::lock_guard lock(m_hostMutex);
        if (!m_host || m_peer || m_state != State::Connecting)
            return;
        QByteArray request = kCookieRequestTag;
        unsigned char fields[12];
        qToLittleEndian<quint32>(m_connectData, fields);
        qToLittleEndian<quint64>(m_cookieNonce, fields + 4);
        request.append(reinterpret_cast<const char *>(fields), sizeof fields);
        request.append(QByteArray(kCookieRequestBytes - request.size(), '\0'));
        ENetAddress to{};
        to.host = m_serverHost;
        to.port = m_serverPort;
        ENetBuffer buffer{};
        buffer.data = request.data();
        buffer.dataLength = size_t(request.size());
        // The result is ignored because the retry timer covers a lost request. Using the host's
        // own socket brings the reply back through intercept().
        enet_socket_send(m_host->socket, &to, &buffer, 1);
    }
    const quint64 epoch = m_epoch;
    m_cookieTimer = m_loop.addTimer(kCookieRetryMs, [this, epoch] {
        if (epoch == m_epoch)
            askForCookie();
    });
}

// Called by ENet for each datagram before it parses it; 0 passes the datagram on, 1 swallows it.
// It runs inside enet_host_service() with m_hostMutex already held, so it must not lock it.
int ClientConnection::intercept(_ENetHost *host, _ENetEvent *)
{
    ClientConnection *c = t_servicing;
    if (!c || host != c->m_host || host->receivedDataLength != size_t(kCookieReplyBytes)
        || std::memcmp(host->receivedData, kCookieReplyTag.constData(), size_t(kCookieReplyTag.size())) != 0)
        return 0;
    const auto *reply = static_cast<const unsigned char *>(host->receivedData);
    // Only a reply from the server's address that echoes our nonce counts, and only before a peer
    // exists. Others of this shape are swallowed unused.
    if (!c->m_peer && host->receivedAddress.host == c->m_serverHost && host->receivedAddress.port == c->m_serverPort
        && qFromLittleEndian<quint64>(reply + 4) == c->m_cookieNonce) {
        quint32 cookie = 0;
        // Copied without byte swapping, unlike the little-endian nonce, because ENet sends the
        // connect id as it lies in memory.
        std::memcpy(&cookie, reply + 12, sizeof cookie);
        c->m_cookie = cookie;
    }
    return 1; // a cookie is never ENet's
}

// Needs m_cookie set. A cookie of 7 makes the seed 6; a cookie of 0 wraps it to 0xFFFFFFFF.
void ClientConnection::connectWithCookie()
{
    ENetAddress address{};
    address.host = m_serverHost;
    address.port = m_serverPort;
    // ENet takes the connect id from its seed, one step on.
    m_host->randomSeed = *m_cookie - 1;
    // Used once. If no peer comes of it, the retry timer is still running and asks for a new
    // cookie.
    m_cookie.reset();
    m_peer = enet_host_connect(m_host, &address, Session::kChannels, m_connectData);
    if (m_peer)
        enet_host_flush(m_host);
}

void ClientConnection::close() { teardown(true); }

void ClientConnection::teardown(bool notifyPeer)
{
    ++m_epoch;
    if (m_connectTimer) {
        m_loop.cancelTimer(m_connectTimer);
        m_connectTimer = 0;
    }
    if (m_cookieTimer) {
        m_loop.cancelTimer(m_cookieTimer);
        m_cookieTimer = 0;
    }
    {
        std::lock_guard lock(m_hostMutex);
        m_cookie.reset();
        if (m_host) {
            // A peer still connecting gets no notice. After a disconnect event m_peer is already
            // null, so nothing is sent then either.
            if (m_peer && notifyPeer && m_state != State::Connecting) {
                enet_peer_disconnect_now(m_peer, 0);
            }
            enet_host_destroy(m_host);
        }
        m_host = nullptr;
        m_peer = nullptr;
        m_session = Session();
        m_state = State::Idle;
    }
    m_loop.setSocket(-1);
    m_loop.setService({});
}

void ClientConnection::fail(Failure failure)
{
    // Teardown comes first, so the handler finds the connection Idle and may call connect() again.
    teardown(failure != Failure::Lost);
    m_handlers.failed(failure);
}

// Only queues the frame, which leaves on a later service turn or flush. True means the connection
// was ready, not that the frame arrived.
bool ClientConnection::send(int channel, const QByteArray &plain)
{
    std::lock_guard lock(m_hostMutex);
    if (m_state != State::Ready || !m_peer)
        return false;
    sendLocked(channel, plain);
    return true;
}

bool ClientConnection::sendNow(int channel, const QByteArray &plain, quint64 serverGeneration)
{
    std::lock_guard lock(m_hostMutex);
    // Checked under the lock, so a reconnect cannot slip in before the send: a caller holding
    // generation 3 gets false once m_generation is 4.
    if (m_state != State::Ready || !m_peer || serverGeneration != m_generation)
        return false;
    sendLocked(channel, plain);
    enet_host_flush(m_host);
    return true;
}

void ClientConnection::sendLocked(int channel, const QByteArray &plain)
{
    if (const auto hook = m_hooks ? m_hooks->outgoingFrameHook() : testing::OutgoingFrameHook()) {
        for (const QByteArray &frame : hook(channel, plain))
            sendSealed(channel, frame);
        return;
    }
    sendSealed(channel, plain);
}

void ClientConnection::sendSealed(int channel, const QByteArray &plain)
{
    // Sealing and queueing share one hold of the lock, so frames from two threads are queued in
    // the order they were sealed.
    const QByteArray sealed = m_session.seal(channel, plain);
    if (const auto hook = m_hooks ? m_hooks->outgoingPacketHook() : testing::OutgoingPacketHook()) {
        for (const QByteArray &packet : hook(channel, sealed))
            sendClientPacket(m_peer, channel, packet);
        return;
    }
    sendClientPacket(m_peer, channel, sealed);
}

void ClientConnection::service()
{
    const quint64 epoch = m_epoch;
    // A handler may close or reconnect from inside this loop; the changed epoch then ends it
    // before it touches the new host.
    while (epoch == m_epoch) {
        // ENet under the lock (a sender may be using the host); the event handled without it.
        ENetEvent event;
        QByteArray data;
        {
            std::lock_guard lock(m_hostMutex);
            if (!m_host)
                return;
            t_servicing = this;
            const int serviced = enet_host_service(m_host, &event, 0);
            t_servicing = nullptr;
            // Must precede the serviced check: a swallowed cookie reply yields no event, so
            // serviced is usually 0 here.
            if (m_cookie && !m_peer && m_state == State::Connecting)
                connectWithCookie();
            if (serviced <= 0)
                return;
            if (event.type == ENET_EVENT_TYPE_RECEIVE) {
                data = QByteArray(reinterpret_cast<const char *>(event.packet->data), int(event.packet->dataLength));
                enet_packet_destroy(event.packet);
            } else if (event.type == ENET_EVENT_TYPE_CONNECT) {
                const ConfigApi::Settings s = ConfigApi::settings();
                // A setting of 100 becomes 200 with a ping every 50 ms; 10000 stays, and its ping
                // is capped at 500 ms.
                const auto limit = enet_uint32(std::clamp<qint64>(s.heartbeatTimeoutMs, 200, 600000));
                enet_peer_timeout(m_peer, 0, limit, limit);
                enet_peer_ping_interval(m_peer, qMin<enet_uint32>(500, limit / 4));
                m_ephemeral = KeyPair::generate();
                m_state = State::Handshaking;
                sendClientPacket(m_peer, ControlChannel, kHelloTag + m_ephemeral.publicKey);
                continue;
            } else if (event.type == ENET_EVENT_TYPE_DISCONNECT) {
                m_peer = nullptr;
            }
        }
        switch (event.type) {
        case ENET_EVENT_TYPE_RECEIVE: {
            const int channel = event.channelID;
            if (m_state == State::Handshaking) {
                bool ok = false;
                Session session;
                // After tag and key, the last 28 bytes are the sealed proof. Any other first
                // packet ends the attempt, with no second try.
                if (channel == ControlChannel && data.size() == 4 + kKeyBytes + 8 + 4 + 16 && data.startsWith(kWelcomeTag)) {
                    const QByteArray serverEphemeral = data.mid(4, kKeyBytes);
                    session = Session::forClient(m_ephemeral, m_serverKey, serverEphemeral, &ok);
                    ok = ok && session.open(ControlChannel, data.mid(4 + kKeyBytes)) == kProofText;
                }
                m_ephemeral = KeyPair();
                if (!ok) {
                    log(m_name + QStringLiteral(": server could not prove its key; refused"));
                    fail(Failure::Refused);
                    return;
                }
                if (m_connectTimer) {
                    m_loop.cancelTimer(m_connectTimer);
                    m_connectTimer = 0;
                }
                {
                    std::lock_guard lock(m_hostMutex);
                    // Session and state change under one lock, so sendNow() cannot see Ready with
                    // the old, empty session.
                    m_session = std::move(session);
                    m_state = State::Ready;
                }
                log(m_name + QStringLiteral(": secure connection ready"));
                // Called with the lock released, since a handler that calls send() would otherwise
                // deadlock on the non-recursive mutex.
                m_handlers.ready();
                break;
            }
            if (m_state != State::Ready)
                break;
            // Only this thread opens packets: the receiving half of the session is its own.
            const auto plain = m_session.open(channel, data);
            if (!plain) {
                log(m_name + QStringLiteral(": packet failed its check; connection dropped"));
                fail(Failure::Refused);
                return;
            }
            m_handlers.frame(channel, *plain);
            break;
        }
        case ENET_EVENT_TYPE_DISCONNECT: {
            // Read before fail(), whose teardown resets the state to Idle.
            const bool wasReady = m_state == State::Ready;
            log(m_name + (wasReady ? QStringLiteral(": connection lost") : QStringLiteral(": server unreachable")));
            fail(wasReady ? Failure::Lost : Failure::Unreachable);
            return;
        }
        case ENET_EVENT_TYPE_CONNECT:
        case ENET_EVENT_TYPE_NONE:
            break;
        }
    }
}

} // namespace imclient::detail
