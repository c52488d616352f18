#include "ServerEndpoint.h"

#include "FileClient.h"
#include "IMClient.h"

#include "detail/Crypto.h"
#include "detail/Frames.h"
#include "detail/Loop.h"

#include <enet/enet.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QtEndian>

#include <sodium.h>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <deque>
#include <future>
#include <optional>
#include <utility>
#include <vector>

using namespace imclient::detail;

namespace imclient {

ServerKeyPair ServerKeyPair::generate()
{
    const KeyPair k = KeyPair::generate();
    return {k.publicKey, k.secretKey};
}

std::optional<ServerKeyPair> ServerKeyPair::fromSecret(const QByteArray &secretKey)
{
    const auto k = KeyPair::fromSecret(secretKey);
    if (!k)
        return std::nullopt;
    return ServerKeyPair{k->publicKey, k->secretKey};
}

namespace {

struct Incoming {
    qint64 due;
    int channel;
    QByteArray plain;
};

struct ServerUpload {
    QString name;
    quint64 size = 0;
    QByteArray hash;
    ClientMeta meta;
    std::unique_ptr<QFile> file;
    std::unique_ptr<QCryptographicHash> running;
    quint64 received = 0;
    // The delegate took it (counted for its account); chunks are taken from then on.
    bool taken = false;
    // Its whole file is with the delegate, whose answer ends it.
    bool finishing = false;
};

struct Conn {
    quint64 id = 0;
    ENetPeer *peer = nullptr;
    bool secure = false;
    Session session;
    std::deque<Incoming> held;
    quint64 heldTimer = 0;
    QHash<quint64, std::shared_ptr<ServerUpload>> uploads;
    // Signed in as an account, took an upload, or vouched for by the delegate: draws on the
    // whole assembly budget, and keeps its slot past the sign-in deadline and at the caps.
    bool signedIn = false;
};

// What the endpoint knows of each ENet peer slot: whether its connection proved itself, and
// since when the present occupant (told apart by ENet's connect id) has been waiting to (once
// proven: since its hello, which the sign-in deadline runs from).
struct Slot {
    bool seen = false;
    bool proven = false;
    enet_uint32 connectId = 0;
    qint64 since = 0;
    // Bytes of the unfinished packets ENet holds for the occupant (counted up as new packets
    // begin, measured again at each sweep), and when the oldest of them began (an ordinal).
    quint64 assembly = 0;
    quint64 assemblySince = 0;
    bool provenFor(const ENetPeer &peer) const { return proven && connectId == peer.connectID; }
};

constexpr int kHashBytes = 32; // SHA-256

// Until a client has said hello it only sends the hello and ENet's own short commands; a
// larger datagram from an unproven peer is hostile (the start of a big fragmented packet).
constexpr size_t kMaxUnprovenDatagram = 512;
constexpr qint64 kSweepMs = 100;
// A cookie holds for the period it was made in and the next: long enough for ENet to repeat a
// lost CONNECT, short enough that one overheard is soon worthless.
constexpr qint64 kCookiePeriodMs = 30000;

thread_local ServerEndpoint::Impl *t_endpoint = nullptr;

int ENET_CALLBACK intercept(ENetHost *host, ENetEvent *);

void sendPacket(ENetPeer *peer, int channel, const QByteArray &bytes)
{
    ENetPacket *packet = enet_packet_create(bytes.constData(), size_t(bytes.size()), ENET_PACKET_FLAG_RELIABLE);
    if (enet_peer_send(peer, enet_uint8(channel), packet) != 0)
        enet_packet_destroy(packet);
}

} // namespace

class ServerEndpoint::Impl {
public:
    explicit Impl(ServerDelegate *delegate) : delegate(delegate), loop(QStringLiteral("imclient.server")) {}

    void log(const QString &line)
    {
        if (logSink)
            logSink(line);
    }

    bool startOnLoop(const QString &host, quint16 port, const ServerKeyPair &k, const QString &folder,
                     const ServerLimits &l)
    {
        if (this->host)
            return true;
        static const bool ready = enet_initialize() == 0 && cryptoReady();
        if (!ready)
            return false;
        keys = KeyPair{k.publicKey, k.secretKey};
        cookieKey.resize(crypto_shorthash_KEYBYTES);
        randombytes_buf(cookieKey.data(), size_t(cookieKey.size()));
        uploadFolder = folder;
        limits = l;
        limits.maxPeers = qBound(1, limits.maxPeers, int(ENET_PROTOCOL_MAXIMUM_PEER_ID));
        if (!QDir().mkpath(folder)
            || !QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
            return false;
        ENetAddress address{};
        enet_address_set_host_ip(&address, host.toLatin1().constData());
        address.port = port;
        this->host = enet_host_create(&address, size_t(limits.maxPeers), Session::kChannels, 0, 0);
        if (!this->host)
            return false;
        this->host->intercept = intercept;
        this->host->maximumPacketSize = limits.maxPacketBytes;
        this->host->maximumWaitingData = size_t(limits.maxPacketBytes) * 2;
        peerSlots.assign(this->host->peerCount, Slot{});
        // ENet walks its peer slots up to peerCount twice in every service call, and thousands
        // of idle slots cost more than the traffic. Its window is kept to the slots in use:
        // each admitted connection attempt widens it by one (so ENet finds a free slot), and
        // the sweep narrows it to the highest slot in use.
        this->host->peerCount = 1;
        unprovenByAddress.clear();
        peersByAddress.clear();
        unprovenTotal = 0;
        peersTotal = 0;
        assemblyTotal = assemblyEarly = 0;
        ENetAddress bound{};
        enet_socket_get_address(this->host->socket, &bound);
        boundPort = bound.port;
        loop.setSocket(this->host->socket);
        loop.setService([this] { service(); });
        sweepTimer = loop.addTimer(kSweepMs, [this] { sweep(); });
        running = true;
        log(QStringLiteral("server: listening on %1:%2").arg(host).arg(boundPort));
        return true;
    }

    void stopOnLoop()
    {
        if (!host)
            return;
        const auto all = conns.keys();
        for (quint64 id : all) {
            Conn &c = conns[id];
            enet_peer_disconnect_now(c.peer, 0);
            closeConn(id);
        }
        enet_host_flush(host);
        host->peerCount = peerSlots.size(); // ENet resets every slot it made
        enet_host_destroy(host);
        host = nullptr;
        if (sweepTimer)
            loop.cancelTimer(sweepTimer);
        sweepTimer = 0;
        peerSlots.clear();
        loop.setSocket(-1);
        loop.setService({});
        running = false;
        log(QStringLiteral("server: stopped"));
    }

    Conn *conn(quint64 id)
    {
        auto it = conns.find(id);
        return it == conns.end() ? nullptr : &it.value();
    }

    void send(quint64 id, int channel, const QByteArray &plain)
    {
        Conn *c = conn(id);
        if (!c || !c->secure)
            return;
        sendPacket(c->peer, channel, c->session.seal(channel, plain));
    }

    void closeConn(quint64 id)
    {
        Conn *c = conn(id);
        if (!c)
            return;
        if (c->heldTimer)
            loop.cancelTimer(c->heldTimer);
        for (const auto &u : std::as_const(c->uploads)) {
            if (u->file)
                u->file->remove();
            if (u->taken)
                releaseAccountUpload(u->meta.uid);
        }
        openUploads -= int(c->uploads.size());
        if (c->peer) {
            c->peer->data = nullptr;
            if (Slot *s = slotOf(c->peer))
                *s = Slot{};
        }
        conns.remove(id);
        delegate->onDisconnected(id);
    }

    Slot *slotOf(const ENetPeer *peer)
    {
        if (!host || peer < host->peers || peer >= host->peers + peerSlots.size())
            return nullptr;
        const size_t index = size_t(peer - host->peers);
        return index < peerSlots.size() ? &peerSlots[index] : nullptr;
    }

    // Called by ENet for every datagram, before ENet acts on it: answers whether to let it in.
    bool admit()
    {
        if (host->receivedDataLength < sizeof(enet_uint16))
            return true; // ENet drops it itself
        enet_uint16 field = 0;
        std::memcpy(&field, host->receivedData, sizeof field);
        const enet_uint16 peerId = ENET_NET_TO_HOST_16(field)
            & enet_uint16(~(ENET_PROTOCOL_HEADER_FLAG_MASK | ENET_PROTOCOL_HEADER_SESSION_MASK));
        const ENetAddress &from = host->receivedAddress;
        if (host->receivedDataLength == size_t(kCookieRequestBytes)
            && std::memcmp(host->receivedData, kCookieRequestTag.constData(), size_t(kCookieRequestTag.size())) == 0) {
            answerCookie(from);
            return false;
        }
        if (peerId == ENET_PROTOCOL_MAXIMUM_PEER_ID) {
            // A connection attempt: ENet would give it a slot and answer it for half a minute, so
            // it must carry a cookie only a peer receiving at its address could have.
            if (!hasValidCookie(ENET_NET_TO_HOST_16(field))) {
                ++droppedConnects;
                return false;
            }
            // Connections that have not said hello never lock out one that is about to: at a
            // cap, the oldest of them (from this address at its caps, else from the address
            // holding the most) makes way. A real client says hello a round trip after its
            // CONNECT, long before a flood's newer attempts reach it.
            // With the address's slots (or the server's) all taken and none of them without a
            // hello, the oldest proven connection that never signed in makes way: proven
            // connections left idle cannot keep a client out, and a signed-in one is never
            // closed for a newcomer.
            const bool addressFull = peersByAddress.value(from.host) >= limits.maxPeersPerAddress;
            if (unprovenByAddress.value(from.host) >= limits.maxUnprovenPerAddress || addressFull) {
                if (!evictUnproven(from.host) && !(addressFull && evictNotSignedIn(from.host))) {
                    ++droppedConnects;
                    return false;
                }
            }
            if (unprovenTotal >= limits.maxUnprovenPeers && !evictUnproven(addressWithMostUnproven())) {
                ++droppedConnects;
                return false;
            }
            if (peersTotal >= int(peerSlots.size()) && !evictUnproven(addressWithMostUnproven())
                && !evictNotSignedIn(std::nullopt)) {
                ++droppedConnects;
                return false;
            }
            ++unprovenByAddress[from.host]; // all counted from the peerSlots again at the next sweep
            ++peersByAddress[from.host];
            ++unprovenTotal;
            ++peersTotal;
            if (host->peerCount < peerSlots.size())
                ++host->peerCount;
            return true;
        }
        if (peerId < peerSlots.size()) {
            ENetPeer &peer = host->peers[peerId];
            if (peer.address.host != from.host || peer.address.port != from.port)
                return true; // ENet drops it itself
            const bool proven = peerSlots[peerId].provenFor(peer);
            if (!proven && host->receivedDataLength > kMaxUnprovenDatagram)
                return false;
            return admitCommands(peer, proven, ENET_NET_TO_HOST_16(field));
        }
        return true;
    }

    quint32 cookieFor(const ENetAddress &from, quint32 data, qint64 period) const
    {
        unsigned char input[4 + 2 + 4 + 8];
        std::memcpy(input, &from.host, 4);
        qToLittleEndian<quint16>(from.port, input + 4);
        qToLittleEndian<quint32>(data, input + 6);
        qToLittleEndian<qint64>(period, input + 10);
        unsigned char hash[crypto_shorthash_BYTES];
        crypto_shorthash(hash, input, sizeof input, reinterpret_cast<const unsigned char *>(cookieKey.constData()));
        return qFromLittleEndian<quint32>(hash);
    }

    // Stateless: the reply is all that comes of a request, and it is smaller than the request.
    void answerCookie(const ENetAddress &from)
    {
        const auto *request = static_cast<const unsigned char *>(host->receivedData);
        const quint32 data = qFromLittleEndian<quint32>(request + 4);
        QByteArray reply = kCookieReplyTag;
        reply.append(reinterpret_cast<const char *>(request + 8), 8); // the nonce
        unsigned char cookie[4];
        qToLittleEndian<quint32>(cookieFor(from, data, Loop::nowMs() / kCookiePeriodMs), cookie);
        reply.append(reinterpret_cast<const char *>(cookie), 4);
        ENetBuffer buffer{};
        buffer.data = reply.data();
        buffer.dataLength = size_t(reply.size());
        enet_socket_send(host->socket, &from, &buffer, 1);
    }

    // Whether the datagram is a CONNECT whose connect id is the cookie for its sender and data.
    bool hasValidCookie(enet_uint16 headerField) const
    {
        const size_t offset = (headerField & ENET_PROTOCOL_HEADER_FLAG_SENT_TIME) ? sizeof(ENetProtocolHeader)
                                                                                 : offsetof(ENetProtocolHeader, sentTime);
        if (headerField & ENET_PROTOCOL_HEADER_FLAG_COMPRESSED || host->receivedDataLength < offset + sizeof(ENetProtocolConnect))
            return false;
        ENetProtocolConnect connect;
        std::memcpy(&connect, static_cast<const unsigned char *>(host->receivedData) + offset, sizeof connect);
        if ((connect.header.command & ENET_PROTOCOL_COMMAND_MASK) != ENET_PROTOCOL_COMMAND_CONNECT)
            return false;
        const quint32 data = ENET_NET_TO_HOST_32(connect.data);
        const qint64 period = Loop::nowMs() / kCookiePeriodMs;
        const ENetAddress &from = host->receivedAddress;
        // ENet carries the connect id as its bytes lie in memory: they are the cookie's, as sent.
        return connect.connectID == qToLittleEndian(cookieFor(from, data, period))
            || connect.connectID == qToLittleEndian(cookieFor(from, data, period - 1));
    }

    // Walks the commands of a datagram for the fragments that begin a new packet: ENet gives
    // each the packet's whole length at once. Refuses them before a valid hello, and takes the
    // length from the assembly budget after it.
    bool admitCommands(ENetPeer &peer, bool proven, enet_uint16 headerField)
    {
        if (headerField & ENET_PROTOCOL_HEADER_FLAG_COMPRESSED)
            return true; // no decompressor is set: ENet drops it
        const auto *data = static_cast<const enet_uint8 *>(host->receivedData);
        const size_t length = host->receivedDataLength;
        size_t offset = (headerField & ENET_PROTOCOL_HEADER_FLAG_SENT_TIME) ? sizeof(ENetProtocolHeader)
                                                                           : offsetof(ENetProtocolHeader, sentTime);
        while (offset + sizeof(ENetProtocolCommandHeader) <= length) {
            const auto *command = reinterpret_cast<const ENetProtocol *>(data + offset);
            const enet_uint8 number = command->header.command & ENET_PROTOCOL_COMMAND_MASK;
            if (number >= ENET_PROTOCOL_COMMAND_COUNT)
                break;
            const size_t size = enet_protocol_command_size(number);
            if (size == 0 || offset + size > length)
                break;
            offset += size;
            switch (number) {
            case ENET_PROTOCOL_COMMAND_SEND_RELIABLE:
                offset += ENET_NET_TO_HOST_16(command->sendReliable.dataLength);
                continue;
            case ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE:
                offset += ENET_NET_TO_HOST_16(command->sendUnreliable.dataLength);
                continue;
            case ENET_PROTOCOL_COMMAND_SEND_UNSEQUENCED:
                offset += ENET_NET_TO_HOST_16(command->sendUnsequenced.dataLength);
                continue;
            case ENET_PROTOCOL_COMMAND_SEND_FRAGMENT:
            case ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE_FRAGMENT:
                break;
            default:
                continue;
            }
            offset += ENET_NET_TO_HOST_16(command->sendFragment.dataLength);
            if (!proven)
                return false;
            const quint64 total = ENET_NET_TO_HOST_32(command->sendFragment.totalLength);
            if (total > host->maximumPacketSize || !beginsPacket(peer, *command))
                continue;
            if (!reserveAssembly(peer, total))
                return false;
        }
        return true;
    }

    // Whether ENet would make a new packet for this fragment: none is held yet for its start,
    // and (reliable) the start lies in the window ENet takes.
    static bool beginsPacket(const ENetPeer &peer, const ENetProtocol &command)
    {
        const enet_uint8 channelId = command.header.channelID;
        if (channelId >= peer.channelCount)
            return false;
        const ENetChannel &channel = peer.channels[channelId];
        const enet_uint16 start = ENET_NET_TO_HOST_16(command.sendFragment.startSequenceNumber);
        const bool reliable = (command.header.command & ENET_PROTOCOL_COMMAND_MASK) == ENET_PROTOCOL_COMMAND_SEND_FRAGMENT;
        const ENetList &list = reliable ? channel.incomingReliableCommands : channel.incomingUnreliableCommands;
        if (reliable) {
            enet_uint16 window = start / ENET_PEER_RELIABLE_WINDOW_SIZE;
            const enet_uint16 current = channel.incomingReliableSequenceNumber / ENET_PEER_RELIABLE_WINDOW_SIZE;
            if (start < channel.incomingReliableSequenceNumber)
                window += ENET_PEER_RELIABLE_WINDOWS;
            if (window < current || window >= current + ENET_PEER_FREE_RELIABLE_WINDOWS - 1)
                return false;
        }
        const enet_uint16 reliableNumber = ENET_NET_TO_HOST_16(command.header.reliableSequenceNumber);
        for (auto *node = list.sentinel.next; node != &list.sentinel; node = node->next) {
            const auto *incoming = reinterpret_cast<const ENetIncomingCommand *>(node);
            if (reliable ? incoming->reliableSequenceNumber == start
                         : incoming->reliableSequenceNumber == reliableNumber && incoming->unreliableSequenceNumber == start)
                return false;
        }
        return true;
    }

    // Bytes ENet holds now in the peer's fragmented packets not yet handed over.
    static quint64 measureAssembly(const ENetPeer &peer)
    {
        quint64 bytes = 0;
        for (size_t i = 0; i < peer.channelCount; ++i) {
            for (const ENetList *list : {&peer.channels[i].incomingReliableCommands, &peer.channels[i].incomingUnreliableCommands}) {
                for (auto *node = list->sentinel.next; node != &list->sentinel; node = node->next) {
                    const auto *incoming = reinterpret_cast<const ENetIncomingCommand *>(node);
                    if (incoming->fragmentCount > 0 && incoming->packet)
                        bytes += incoming->packet->dataLength;
                }
            }
        }
        return bytes;
    }

    bool signedIn(const ENetPeer &peer)
    {
        const Conn *c = conn(quint64(quintptr(peer.data)));
        return c && c->signedIn;
    }

    // Measures every slot again: packets finished since they were counted give their bytes back.
    void measureAllAssembly()
    {
        assemblyTotal = 0;
        assemblyEarly = 0;
        for (size_t i = 0; i < peerSlots.size(); ++i) {
            Slot &slot = peerSlots[i];
            const ENetPeer &peer = host->peers[i];
            slot.assembly = peer.state == ENET_PEER_STATE_DISCONNECTED ? 0 : measureAssembly(peer);
            if (slot.assembly == 0) {
                slot.assemblySince = 0;
                continue;
            }
            assemblyTotal += slot.assembly;
            if (!signedIn(peer))
                assemblyEarly += slot.assembly;
        }
    }

    // Takes bytes for a new packet of the peer from the budget, dropping the connections that
    // hold the oldest unfinished packets (of the early share when only that is spent) until
    // they fit. False: the datagram is dropped (its peer was dropped, or it cannot fit at all).
    bool reserveAssembly(ENetPeer &peer, quint64 bytes)
    {
        const bool early = !signedIn(peer);
        const auto fits = [&] {
            return assemblyTotal + bytes <= limits.maxAssemblyBytes
                && (!early || assemblyEarly + bytes <= limits.maxAssemblyBytesBeforeSignIn);
        };
        if (!fits())
            measureAllAssembly();
        while (!fits()) {
            const bool onlyEarly = assemblyTotal + bytes <= limits.maxAssemblyBytes;
            ENetPeer *victim = nullptr;
            quint64 oldest = 0;
            for (size_t i = 0; i < peerSlots.size(); ++i) {
                const Slot &slot = peerSlots[i];
                if (slot.assembly == 0 || (onlyEarly && signedIn(host->peers[i])))
                    continue;
                if (!victim || slot.assemblySince < oldest) {
                    victim = &host->peers[i];
                    oldest = slot.assemblySince;
                }
            }
            if (!victim)
                return false;
            dropForAssembly(victim);
            if (victim == &peer)
                return false;
        }
        Slot *slot = slotOf(&peer);
        if (!slot)
            return false;
        if (slot->assembly == 0)
            slot->assemblySince = ++assemblyOrder;
        slot->assembly += bytes;
        assemblyTotal += bytes;
        if (early)
            assemblyEarly += bytes;
        return true;
    }

    // Frees what ENet holds for the peer at once. Nothing is sent: an honest client finds out
    // by its time-out and connects again.
    void dropForAssembly(ENetPeer *peer)
    {
        ++assemblyDrops;
        Slot *slot = slotOf(peer);
        if (slot) {
            assemblyTotal -= qMin(assemblyTotal, slot->assembly);
            if (!signedIn(*peer))
                assemblyEarly -= qMin(assemblyEarly, slot->assembly);
        }
        const quint64 id = quint64(quintptr(peer->data));
        if (id && conn(id))
            closeConn(id);
        peer->data = nullptr;
        enet_peer_reset(peer);
        if (slot)
            *slot = Slot{};
    }

    // Drops the oldest connection from the address that has not said hello (one not yet seen by
    // a sweep counts as the newest); false when there is none.
    bool evictUnproven(enet_uint32 address)
    {
        const qint64 now = Loop::nowMs();
        std::optional<size_t> oldest;
        qint64 oldestSince = 0;
        for (size_t i = 0; i < peerSlots.size(); ++i) {
            const ENetPeer &peer = host->peers[i];
            if (peer.state == ENET_PEER_STATE_DISCONNECTED || peer.address.host != address
                || peerSlots[i].provenFor(peer))
                continue;
            const Slot &slot = peerSlots[i];
            const qint64 since = slot.seen && slot.connectId == peer.connectID ? slot.since : now;
            if (!oldest || since < oldestSince) {
                oldest = i;
                oldestSince = since;
            }
        }
        if (!oldest)
            return false;
        ENetPeer *peer = &host->peers[*oldest];
        const quint64 id = quint64(quintptr(peer->data));
        if (id && conn(id))
            closeConn(id);
        peer->data = nullptr;
        enet_peer_reset(peer); // quietly: nothing is sent to an unproven address
        peerSlots[*oldest] = Slot{};
        ++evictedHandshakes;
        --unprovenByAddress[address];
        --peersByAddress[address];
        --unprovenTotal;
        --peersTotal;
        return true;
    }

    // Whether the slot holds a proven connection, open and never signed in.
    bool notSignedIn(size_t index)
    {
        const ENetPeer &peer = host->peers[index];
        return peer.state == ENET_PEER_STATE_CONNECTED && peerSlots[index].provenFor(peer) && !signedIn(peer);
    }

    // Closes the oldest proven connection that never signed in, of the address (or, without
    // one, of the address holding the most of them), for a new attempt. The counts may run
    // ahead of the slots between sweeps: the slots in use are counted on the way, and when
    // there is room after all nobody is closed. False when no connection may make way.
    bool evictNotSignedIn(std::optional<enet_uint32> address)
    {
        struct Oldest {
            int count = 0;
            size_t index = 0;
            qint64 since = 0;
        };
        QHash<enet_uint32, Oldest> byAddress;
        int inUse = 0;
        for (size_t i = 0; i < peerSlots.size(); ++i) {
            const ENetPeer &peer = host->peers[i];
            if (peer.state == ENET_PEER_STATE_DISCONNECTED || (address && peer.address.host != *address))
                continue;
            ++inUse;
            if (!notSignedIn(i))
                continue;
            Oldest &o = byAddress[peer.address.host];
            if (o.count++ == 0 || peerSlots[i].since < o.since) {
                o.index = i;
                o.since = peerSlots[i].since;
            }
        }
        if (address) {
            peersByAddress[*address] = inUse;
            if (inUse < limits.maxPeersPerAddress)
                return true;
        } else {
            peersTotal = inUse;
            if (inUse < int(peerSlots.size()))
                return true;
        }
        const Oldest *most = nullptr;
        for (auto it = byAddress.cbegin(); it != byAddress.cend(); ++it)
            if (!most || it->count > most->count)
                most = &it.value();
        if (!most)
            return false;
        ENetPeer *peer = &host->peers[most->index];
        const enet_uint32 from = peer->address.host;
        closeConn(quint64(quintptr(peer->data)));
        peer->data = nullptr;
        enet_peer_disconnect_now(peer, 0); // a proven address: told at once, and the slot is free now
        peerSlots[most->index] = Slot{};
        ++evictedNotSignedIn;
        --peersByAddress[from];
        --peersTotal;
        return true;
    }

    enet_uint32 addressWithMostUnproven() const
    {
        enet_uint32 most = 0;
        int count = 0;
        for (auto it = unprovenByAddress.cbegin(); it != unprovenByAddress.cend(); ++it)
            if (it.value() > count) {
                most = it.key();
                count = it.value();
            }
        return most;
    }

    // Drops connections that missed the handshake deadline, closes those that missed the
    // sign-in deadline, and recounts the rest.
    void sweep()
    {
        sweepTimer = host ? loop.addTimer(kSweepMs, [this] { sweep(); }) : 0;
        if (!host)
            return;
        ++sweeps;
        const qint64 now = Loop::nowMs();
        unprovenByAddress.clear();
        peersByAddress.clear();
        unprovenTotal = 0;
        peersTotal = 0;
        quint64 expiredNow = 0;
        size_t inUse = 0; // one past the highest slot in use
        for (size_t i = 0; i < peerSlots.size(); ++i) {
            ENetPeer *peer = &host->peers[i];
            Slot &slot = peerSlots[i];
            if (peer->state == ENET_PEER_STATE_DISCONNECTED) {
                slot = Slot{};
                continue;
            }
            if (slot.provenFor(*peer) && now - slot.since > limits.signInDeadlineMs && notSignedIn(i)) {
                ++expiredNow;
                closeConn(quint64(quintptr(peer->data)));
                peer->data = nullptr;
                enet_peer_disconnect_now(peer, 0); // a proven address: told, so it connects again when it needs
                slot = Slot{};
                continue;
            }
            inUse = i + 1;
            ++peersByAddress[peer->address.host];
            ++peersTotal;
            if (slot.provenFor(*peer))
                continue;
            if (!slot.seen || slot.connectId != peer->connectID) {
                slot = Slot{true, false, peer->connectID, now};
            } else if (now - slot.since > limits.handshakeDeadlineMs) {
                ++expiredHandshakes;
                const quint64 id = quint64(quintptr(peer->data));
                if (id && conn(id)) {
                    log(QStringLiteral("server: connection %1 dropped: no hello in time").arg(id));
                    closeConn(id);
                }
                peer->data = nullptr;
                enet_peer_reset(peer); // quietly: nothing is sent to an unproven address
                slot = Slot{};
                continue;
            }
            ++unprovenByAddress[peer->address.host];
            ++unprovenTotal;
        }
        host->peerCount = qMax<size_t>(inUse, 1);
        measureAllAssembly();
        if (expiredNow > 0) {
            expiredSignIns += expiredNow;
            log(QStringLiteral("server: %1 connection(s) closed: not signed in within %2 ms of their hello")
                    .arg(expiredNow)
                    .arg(limits.signInDeadlineMs));
        }
        // What the caps turned away, told at most once a second rather than per datagram.
        if (droppedConnects > reportedDrops && now - lastDropReport >= 1000) {
            log(QStringLiteral("server: %1 connection attempt(s) dropped over the caps of unproven connections")
                    .arg(droppedConnects - reportedDrops));
            reportedDrops = droppedConnects;
            lastDropReport = now;
        }
        if (evictedNotSignedIn > reportedEvictions && now - lastEvictionReport >= 1000) {
            log(QStringLiteral("server: %1 connection(s) never signed in closed for newer ones at the caps of connections")
                    .arg(evictedNotSignedIn - reportedEvictions));
            reportedEvictions = evictedNotSignedIn;
            lastEvictionReport = now;
        }
        if (assemblyDrops > reportedAssemblyDrops && now - lastAssemblyReport >= 1000) {
            log(QStringLiteral("server: %1 connection(s) dropped holding the oldest unfinished packets over the assembly budget")
                    .arg(assemblyDrops - reportedAssemblyDrops));
            reportedAssemblyDrops = assemblyDrops;
            lastAssemblyReport = now;
        }
    }

    void refuse(quint64 id, const QString &why)
    {
        ++refused;
        log(QStringLiteral("server: connection %1 refused: %2").arg(id).arg(why));
        if (Conn *c = conn(id)) {
            ENetPeer *peer = c->peer;
            closeConn(id);
            enet_peer_disconnect_now(peer, 0);
        }
    }

    void service()
    {
        if (!host)
            return;
        {
            std::lock_guard lock(faultMutex);
            turnFaults = faultHook;
        }
        t_endpoint = this;
        ENetEvent event;
        while (host && enet_host_service(host, &event, 0) > 0) {
            switch (event.type) {
            case ENET_EVENT_TYPE_CONNECT: {
                if ((event.data & kProtocolVersionMask) != kProtocolVersion) {
                    ++refused;
                    enet_peer_reset(event.peer);
                    break;
                }
                Conn c;
                c.id = nextConn++;
                c.peer = event.peer;
                event.peer->data = reinterpret_cast<void *>(quintptr(c.id));
                if (Slot *s = slotOf(event.peer); s && (!s->seen || s->connectId != event.peer->connectID))
                    *s = Slot{true, false, event.peer->connectID, Loop::nowMs()};
                enet_peer_timeout(event.peer, 0, 15000, 15000);
                conns.insert(c.id, std::move(c));
                break;
            }
            case ENET_EVENT_TYPE_RECEIVE: {
                const quint64 id = quint64(quintptr(event.peer->data));
                const int channel = event.channelID;
                const QByteArray data(reinterpret_cast<const char *>(event.packet->data), int(event.packet->dataLength));
                enet_packet_destroy(event.packet);
                receive(id, channel, data);
                break;
            }
            case ENET_EVENT_TYPE_DISCONNECT: {
                const quint64 id = quint64(quintptr(event.peer->data));
                event.peer->data = nullptr;
                if (id)
                    closeConn(id);
                break;
            }
            case ENET_EVENT_TYPE_NONE:
                break;
            }
        }
    }

    void receive(quint64 id, int channel, const QByteArray &data)
    {
        Conn *c = conn(id);
        if (!c)
            return;
        if (!c->secure) {
            if (channel != ControlChannel || data.size() != 4 + kKeyBytes || !data.startsWith(kHelloTag)) {
                refuse(id, QStringLiteral("bad handshake"));
                return;
            }
            const KeyPair ephemeral = KeyPair::generate();
            bool ok = false;
            c->session = Session::forServer(keys, ephemeral, data.mid(4), &ok);
            if (!ok) {
                refuse(id, QStringLiteral("bad handshake key"));
                return;
            }
            c->secure = true;
            if (Slot *s = slotOf(c->peer))
                *s = Slot{true, true, c->peer->connectID, Loop::nowMs()};
            sendPacket(c->peer, ControlChannel, kWelcomeTag + ephemeral.publicKey + c->session.seal(ControlChannel, kProofText));
            return;
        }
        const auto plain = c->session.open(channel, data);
        if (!plain) {
            refuse(id, QStringLiteral("packet failed its check"));
            return;
        }
        const qint64 delayMs = (channel == RequestChannel || channel == UploadChannel) && turnFaults
            ? qMax<qint64>(0, turnFaults->holdFrameMs())
            : 0;
        const bool holdThis = delayMs > 0;
        if (c->held.empty() && !holdThis) {
            handle(id, channel, *plain);
            return;
        }
        qint64 due = Loop::nowMs() + (holdThis ? delayMs : 0);
        if (!c->held.empty())
            due = qMax(due, c->held.back().due);
        c->held.push_back({due, channel, *plain});
        scheduleHeld(id);
    }

    void scheduleHeld(quint64 id)
    {
        Conn *c = conn(id);
        if (!c || c->heldTimer || c->held.empty())
            return;
        c->heldTimer = loop.addTimer(c->held.front().due - Loop::nowMs(), [this, id] {
            Conn *c = conn(id);
            if (!c)
                return;
            c->heldTimer = 0;
            const qint64 now = Loop::nowMs();
            while (!c->held.empty() && c->held.front().due <= now) {
                Incoming in = std::move(c->held.front());
                c->held.pop_front();
                handle(id, in.channel, in.plain);
                c = conn(id);
                if (!c)
                    return;
            }
            scheduleHeld(id);
        });
    }

    void handle(quint64 id, int channel, const QByteArray &plain)
    {
        FrameReader r(plain);
        switch (r.type()) {
        case Frame::Ping:
            send(id, ControlChannel, encodeFrame(Frame::Pong));
            return;
        case Frame::Login: {
            QByteArray body;
            quint64 lastSeq = 0;
            ClientMeta meta;
            if (channel == ControlChannel && r.read(body, lastSeq, meta))
                delegate->onLogin(id, body, lastSeq, meta);
            return;
        }
        case Frame::Logout:
            if (channel == ControlChannel)
                delegate->onLogout(id);
            return;
        case Frame::Request: {
            quint64 reqId = 0;
            QString cmd;
            QByteArray body;
            ClientMeta meta;
            if (channel != RequestChannel || !r.read(reqId, cmd, body, meta))
                return;
            const std::optional<QJsonObject> object = readBody(body);
            if (cmd.isEmpty() || !object) {
                send(id, RequestChannel, encodeFrame(Frame::Response, reqId, quint64(1), QByteArray()));
                return;
            }
            delegate->onRequest(id, reqId, cmd, body, *object, meta);
            return;
        }
        case Frame::PushAck: {
            quint64 seq = 0;
            if (channel == PushChannel && r.read(seq))
                delegate->onPushAck(id, seq);
            return;
        }
        case Frame::UploadBegin:
        case Frame::UploadChunk:
        case Frame::UploadEnd:
        case Frame::UploadCancel:
            if (channel == UploadChannel)
                upload(id, r);
            return;
        default:
            return;
        }
    }

    // The body as a JSON object (empty for an empty body), or nothing when it is not one.
    // Read once here, for the check and for the delegate.
    static std::optional<QJsonObject> readBody(const QByteArray &body)
    {
        if (body.trimmed().isEmpty())
            return QJsonObject();
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject())
            return std::nullopt;
        return doc.object();
    }

    void releaseAccountUpload(quint64 uid)
    {
        const auto it = accountUploads.find(uid);
        if (it != accountUploads.end() && --it.value() <= 0)
            accountUploads.erase(it);
    }

    // Forgets an open upload and removes what it left on disk.
    void dropUpload(Conn *c, quint64 handle)
    {
        if (!c)
            return;
        if (auto u = c->uploads.take(handle)) {
            --openUploads;
            if (u->taken)
                releaseAccountUpload(u->meta.uid);
            if (u->file)
                u->file->remove();
        }
    }

    void uploadDone(quint64 id, quint64 handle, quint32 code, const QString &url = {})
    {
        dropUpload(conn(id), handle);
        send(id, UploadChannel, encodeFrame(Frame::UploadDone, handle, code, url));
    }

    // An upload that fails here ends with one log line giving its reason.
    void uploadFailed(quint64 id, quint64 handle, quint32 code, const QString &why)
    {
        log(QStringLiteral("server: upload %1 on connection %2 failed: %3").arg(handle).arg(id).arg(why));
        uploadDone(id, handle, code);
    }

    void upload(quint64 id, FrameReader &r)
    {
        Conn *c = conn(id);
        quint64 handle = 0;
        switch (r.type()) {
        case Frame::UploadBegin: {
            auto u = std::make_shared<ServerUpload>();
            QByteArray options;
            if (!r.read(handle, u->name, u->size, u->hash, options, u->meta))
                return;
            if (c->uploads.contains(handle)) {
                uploadDone(id, handle, FileClient::ServerFailed);
                return;
            }
            quint32 code = FileClient::Success;
            if (u->size == 0 || u->size > maxUploadBytes.load()) {
                log(QStringLiteral("server: upload refused on connection %1: %2 bytes announced").arg(id).arg(u->size));
                code = FileClient::SizeRefused;
            } else if (u->hash.size() != kHashBytes) {
                log(QStringLiteral("server: upload refused on connection %1: no hash announced").arg(id));
                code = FileClient::ServerFailed;
            } else if (c->uploads.size() >= limits.maxUploadsPerConnection || openUploads >= limits.maxOpenUploads) {
                log(QStringLiteral("server: upload refused on connection %1: too many open uploads").arg(id));
                code = FileClient::ServerFailed;
            } else {
                u->file = std::make_unique<QFile>(uploadFolder + QStringLiteral("/partial-%1-%2-%3")
                                                                     .arg(id)
                                                                     .arg(handle)
                                                                     .arg(QRandomGenerator::global()->generate64(), 0, 16));
                if (!u->file->open(QIODevice::WriteOnly | QIODevice::Truncate)
                    || !u->file->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
                    log(QStringLiteral("server: upload refused on connection %1: cannot open its file (%2)")
                            .arg(id).arg(u->file->errorString()));
                    code = FileClient::ServerFailed;
                }
            }
            if (code != FileClient::Success) {
                if (u->file)
                    u->file->remove();
                send(id, UploadChannel, encodeFrame(Frame::UploadReady, handle, code));
                return;
            }
            u->running = std::make_unique<QCryptographicHash>(QCryptographicHash::Sha256);
            // Open (within the caps) while the delegate decides; its answer comes back here.
            c->uploads.insert(handle, u);
            ++openUploads;
            std::weak_ptr<ServerUpload> which = u;
            delegate->onUploadBegin(id, u->name, u->size, options, u->meta, [this, id, handle, which](quint32 answer) {
                loop.post([this, id, handle, which, answer] { uploadAnswered(id, handle, which, answer); });
            });
            return;
        }
        case Frame::UploadChunk: {
            quint64 offset = 0;
            QByteArray data;
            if (!r.read(handle, offset, data) || !c->uploads.contains(handle))
                return;
            auto u = c->uploads.value(handle);
            // Before the upload was taken, or once its file is with the delegate: not a client's.
            if (!u->taken || u->finishing)
                return;
            if (offset != u->received) {
                uploadFailed(id, handle, FileClient::ServerFailed, QStringLiteral("a piece at %1, %2 expected").arg(offset).arg(u->received));
                return;
            }
            // received <= size <= the limit, so the sum cannot wrap.
            if (u->received + quint64(data.size()) > u->size) {
                uploadFailed(id, handle, FileClient::SizeRefused, QStringLiteral("more than the %1 bytes announced").arg(u->size));
                return;
            }
            if (u->file->write(data) != data.size()) {
                uploadFailed(id, handle, FileClient::ServerFailed, QStringLiteral("cannot write its file (%1)").arg(u->file->errorString()));
                return;
            }
            u->running->addData(data);
            u->received += quint64(data.size());
            send(id, UploadChannel, encodeFrame(Frame::UploadAck, handle, u->received));
            return;
        }
        case Frame::UploadEnd: {
            if (!r.read(handle) || !c->uploads.contains(handle))
                return;
            auto u = c->uploads.value(handle);
            if (!u->taken || u->finishing)
                return;
            if (u->received != u->size) {
                uploadFailed(id, handle, FileClient::SizeRefused, QStringLiteral("ended at %1 of %2 bytes").arg(u->received).arg(u->size));
                return;
            }
            if (u->running->result() != u->hash || !u->file->flush()) {
                uploadFailed(id, handle, FileClient::ServerFailed, QStringLiteral("does not match its hash, or cannot be written"));
                return;
            }
            u->file->close();
            u->finishing = true;
            std::weak_ptr<ServerUpload> which = u;
            delegate->onUploadFinished(id, u->name, u->file->fileName(), u->size, u->meta,
                                       [this, id, handle, which](quint32 code, const QString &url) {
                                           loop.post([this, id, handle, which, code, url] {
                                               if (uploadStillOpen(id, handle, which))
                                                   uploadDone(id, handle, code, code == FileClient::Success ? url : QString());
                                           });
                                       });
            return;
        }
        case Frame::UploadCancel: {
            if (r.read(handle))
                dropUpload(c, handle);
            return;
        }
        default:
            return;
        }
    }

    // Whether the upload an answer is for is still the one open under that handle (not
    // cancelled, its connection not gone, the handle not reused).
    bool uploadStillOpen(quint64 id, quint64 handle, const std::weak_ptr<ServerUpload> &which)
    {
        Conn *c = conn(id);
        const auto u = which.lock();
        return c && u && c->uploads.value(handle) == u;
    }

    // The delegate's answer to an announcement.
    void uploadAnswered(quint64 id, quint64 handle, const std::weak_ptr<ServerUpload> &which, quint32 code)
    {
        if (!uploadStillOpen(id, handle, which))
            return;
        Conn *c = conn(id);
        const auto u = c->uploads.value(handle);
        // Counted only for uploads the delegate took (a signed-in account), so a client naming
        // another's uid takes none of that account's share.
        if (code == FileClient::Success && accountUploads.value(u->meta.uid) >= limits.maxUploadsPerAccount) {
            log(QStringLiteral("server: upload refused on connection %1: its account has %2 uploads open")
                    .arg(id)
                    .arg(limits.maxUploadsPerAccount));
            code = FileClient::TooManyUploads;
        }
        if (code != FileClient::Success) {
            dropUpload(c, handle);
            send(id, UploadChannel, encodeFrame(Frame::UploadReady, handle, code));
            return;
        }
        u->taken = true;
        c->signedIn = true; // the delegate took it for a valid session
        ++accountUploads[u->meta.uid];
        send(id, UploadChannel, encodeFrame(Frame::UploadReady, handle, quint32(FileClient::Success)));
    }

    ServerDelegate *delegate;
    std::function<void(const QString &)> logSink;
    KeyPair keys;
    QString uploadFolder;
    ServerLimits limits;
    QByteArray cookieKey; // made at each start: cookies of an earlier run are void
    ENetHost *host = nullptr;
    QHash<quint64, Conn> conns;
    std::vector<Slot> peerSlots; // one per ENet peer slot
    QHash<enet_uint32, int> unprovenByAddress;
    QHash<enet_uint32, int> peersByAddress; // connections in any state
    int unprovenTotal = 0;
    int peersTotal = 0;
    quint64 assemblyTotal = 0; // the slots' assembly bytes, and those of connections not signed in
    quint64 assemblyEarly = 0;
    quint64 assemblyOrder = 0;
    std::atomic<quint64> assemblyDrops{0};
    quint64 reportedAssemblyDrops = 0;
    qint64 lastAssemblyReport = 0;
    int openUploads = 0;
    QHash<quint64, int> accountUploads; // open uploads by the uid they were taken for
    quint64 sweepTimer = 0;
    std::atomic<quint64> maxUploadBytes{ServerLimits{}.maxUploadBytes};
    std::atomic<quint64> droppedConnects{0};
    std::atomic<quint64> expiredHandshakes{0};
    std::atomic<quint64> evictedHandshakes{0};
    std::atomic<quint64> expiredSignIns{0};
    std::atomic<quint64> evictedNotSignedIn{0};
    quint64 reportedEvictions = 0;
    qint64 lastEvictionReport = 0;
    quint64 sweeps = 0; // loop thread
    quint64 reportedDrops = 0;
    qint64 lastDropReport = 0;
    quint64 nextConn = 1;
    std::atomic<bool> running{false};
    std::atomic<quint16> boundPort{0};
    std::mutex faultMutex;
    std::shared_ptr<EndpointFaultHook> faultHook; // under faultMutex
    std::shared_ptr<EndpointFaultHook> turnFaults; // loop thread: the hook of this turn
    std::atomic<quint64> refused{0};
    Loop loop; // last: stopped first
};

namespace {
int ENET_CALLBACK intercept(ENetHost *, ENetEvent *)
{
    if (t_endpoint && t_endpoint->turnFaults && t_endpoint->turnFaults->dropDatagram())
        return 1;
    if (t_endpoint && !t_endpoint->admit())
        return 1;
    return 0;
}
} // namespace

ServerEndpoint::ServerEndpoint(ServerDelegate *delegate) : d(std::make_unique<Impl>(delegate)) {}

ServerEndpoint::~ServerEndpoint()
{
    stop();
    d->loop.stop();
}

bool ServerEndpoint::start(const QString &host, quint16 port, const ServerKeyPair &keys, const QString &uploadFolder,
                           const ServerLimits &limits)
{
    bool ok = false;
    d->loop.invoke([&] { ok = d->startOnLoop(host, port, keys, uploadFolder, limits); });
    return ok;
}

void ServerEndpoint::stop()
{
    d->loop.invoke([this] { d->stopOnLoop(); });
}

bool ServerEndpoint::isRunning() const { return d->running; }
quint16 ServerEndpoint::port() const { return d->boundPort; }

void ServerEndpoint::reply(quint64 conn, quint64 reqId, quint64 code, const QByteArray &text)
{
    if (d->loop.isLoopThread()) {
        d->send(conn, RequestChannel, encodeFrame(Frame::Response, reqId, code, text));
        return;
    }
    d->loop.post([impl = d.get(), conn, reqId, code, text] {
        impl->send(conn, RequestChannel, encodeFrame(Frame::Response, reqId, code, text));
    });
}

void ServerEndpoint::loginResult(quint64 conn, quint32 state, const QString &message, Standing standing)
{
    d->loop.post([impl = d.get(), conn, state, message, standing] {
        // A connection stands as its last sign-in does.
        if (Conn *c = impl->conn(conn))
            c->signedIn = state == IMClient::SignedIn && standing == Standing::Account;
        impl->send(conn, ControlChannel, encodeFrame(Frame::LoginResult, state, message));
    });
}

void ServerEndpoint::vouch(quint64 conn)
{
    d->loop.post([impl = d.get(), conn] {
        if (Conn *c = impl->conn(conn))
            c->signedIn = true;
    });
}

void ServerEndpoint::logoutResult(quint64 conn, bool ok)
{
    d->loop.post([impl = d.get(), conn, ok] { impl->send(conn, ControlChannel, encodeFrame(Frame::LogoutResult, ok)); });
}

void ServerEndpoint::sendState(quint64 conn, quint32 state)
{
    d->loop.post([impl = d.get(), conn, state] { impl->send(conn, ControlChannel, encodeFrame(Frame::State, state)); });
}

void ServerEndpoint::sendOtherLogin(quint64 conn, const QByteArray &text)
{
    d->loop.post([impl = d.get(), conn, text] { impl->send(conn, ControlChannel, encodeFrame(Frame::OtherLogin, text)); });
}

void ServerEndpoint::push(quint64 conn, quint64 seq, const QByteArray &text)
{
    d->loop.post([impl = d.get(), conn, seq, text] { impl->send(conn, PushChannel, encodeFrame(Frame::Push, seq, text)); });
}

void ServerEndpoint::disconnect(quint64 conn)
{
    d->loop.post([impl = d.get(), conn] {
        if (Conn *c = impl->conn(conn)) {
            ENetPeer *peer = c->peer;
            Slot *slot = impl->slotOf(peer);
            const Slot kept = slot ? *slot : Slot{};
            impl->closeConn(conn);
            enet_peer_disconnect_later(peer, 0);
            if (slot)
                *slot = kept; // still proven while what is queued for it drains
        }
    });
}

QString ServerEndpoint::peerAddress(quint64 conn) const
{
    const auto it = d->conns.constFind(conn);
    if (it == d->conns.constEnd() || !it->peer)
        return {};
    char text[64] = {};
    if (enet_address_get_host_ip(&it->peer->address, text, sizeof text) != 0)
        return {};
    return QString::fromLatin1(text);
}

void ServerEndpoint::setFaultHook(std::shared_ptr<EndpointFaultHook> hook)
{
    std::lock_guard lock(d->faultMutex);
    d->faultHook = std::move(hook);
}

quint64 ServerEndpoint::refusedPackets() const { return d->refused; }

void ServerEndpoint::setMaxUploadBytes(quint64 bytes) { d->maxUploadBytes = bytes; }

ServerEndpoint::Stats ServerEndpoint::stats() const
{
    Stats s;
    d->loop.invoke([&] {
        if (d->host) {
            for (size_t i = 0; i < d->peerSlots.size(); ++i) {
                if (d->host->peers[i].state == ENET_PEER_STATE_DISCONNECTED)
                    continue;
                ++s.peers;
                if (!d->peerSlots[i].provenFor(d->host->peers[i]))
                    ++s.unproven;
            }
        }
        s.openUploads = d->openUploads;
        s.sweeps = d->sweeps;
        s.assemblyBytes = d->assemblyTotal;
    });
    s.droppedConnects = d->droppedConnects;
    s.expiredHandshakes = d->expiredHandshakes;
    s.evictedHandshakes = d->evictedHandshakes;
    s.expiredSignIns = d->expiredSignIns;
    s.evictedNotSignedIn = d->evictedNotSignedIn;
    s.assemblyDrops = d->assemblyDrops;
    return s;
}

void ServerEndpoint::setLogSink(std::function<void(const QString &)> sink) { d->logSink = std::move(sink); }

void ServerEndpoint::post(std::function<void()> work, qint64 delayMs)
{
    if (delayMs <= 0) {
        d->loop.post(std::move(work));
        return;
    }
    d->loop.post([impl = d.get(), work = std::move(work), delayMs]() mutable { impl->loop.addTimer(delayMs, std::move(work)); });
}

} // namespace imclient
