/*
 * Admits clients to two-member call rooms over one UDP socket and relays media between the
 * members. Datagrams go from the socket's callback to a serial queue, where the first byte selects
 * the step: a cookie, a hello that makes an encrypted link, sealed control messages (a join with a
 * ticket seats the link), or media. Links and rooms refer to each other by key and slot, so
 * whatever removes one must update the other. Both belong to the queue: public methods reach them
 * through sync or async, while the log has a mutex and the counters are atomic.
 */
#include "RoomService.h"

#include "Wire.h"

#include <LinkCrypto.h>

#include <platform/Clock.h>
#include <platform/DispatchQueue.h>

#include <QHash>
#include <QMap>
#include <QtEndian>

#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <utility>

namespace conference {

using namespace detail;

namespace {
// A cookie is good for the period it was made in and the next one, so it lives between 30 and 60
// seconds.
constexpr qint64 kCookiePeriodMs = 30000;
constexpr qint64 kRoomResendMs = 200;
// The first sending counts as a try, so a message is given up at the earliest 49 * 200 ms = 9.8 s
// after it first went out.
constexpr int kRoomMaxResends = 50;
constexpr qint64 kRoomSweepMs = 100;
constexpr int kRoomLogLines = 500;
constexpr int kRoomMaxBacklog = 8192; // datagrams: a sixth of a second of 500 calls
} // namespace

// Owned through a shared_ptr so that tasks on the queue can hold it weakly: one that runs after
// the service is gone fails to lock it and does nothing.
class RoomService::Impl : public std::enable_shared_from_this<RoomService::Impl> {
public:
    // A reliable message waiting for its Ack. It is kept unsealed because each resend is sealed
    // anew; the id inside stays the same, so an Ack for one copy settles them all.
    struct Pending {
        QByteArray plain;
        qint64 sentMs = 0;
        int tries = 0;
    };
    // One client address's encrypted control channel, found in links by its endpoint key. room and
    // slot stay 0 and -1 until a join succeeds, and return to that when the room closes or another
    // link takes the seat.
    struct Link {
        Endpoint endpoint;
        ControlCipher cipher;
        QByteArray clientEphemeral;
        QByteArray welcome; // answered again to a repeated hello
        qint64 createdMs = 0;
        qint64 lastHeardMs = 0;
        // Set by a valid ticket. Until then the link falls under the handshake deadline and can be
        // evicted in favour of a newer hello.
        bool proven = false;
        bool asked = false; // the media question is answered once per link
        quint32 room = 0;
        int slot = -1;
        // Starts at 1 because id 0 marks a message that wants no Ack.
        quint32 nextId = 1;
        std::map<quint32, Pending> pending;
        InOrder inOrder; // the link's reliable messages, acted on in order
    };
    // One seat of a room. openRoom() sets the uid and onJoin() fills in the rest. The link is held
    // as a key, not a pointer, because it can be dropped independently; memberLink() looks it up
    // on each use.
    struct Member {
        qint64 uid = 0;
        bool joined = false;
        quint64 link = 0; // endpoint key of its link
        Endpoint endpoint;
        bool audio = false;
        bool video = false;
        // Packets the member may still relay at once; relay() refills it by the time passed since
        // tokensAtMs.
        double tokens = 0;
        qint64 tokensAtMs = 0;
    };
    // The caller sits in members[0] and the callee in members[1], so the other side of a slot is 1
    // - slot.
    struct Room {
        quint32 id = 0;
        bool video = false;
        bool connected = false;
        qint64 openedMs = 0;
        QByteArray mediaKey;
        Member members[2];
    };

    // Any thread.
    void log(const QString &line)
    {
        std::function<void(const QString &)> sink;
        {
            std::lock_guard lock(mutex);
            lines.push_back(line);
            while (lines.size() > kRoomLogLines)
                lines.pop_front();
            // The sink is copied under the lock and called after it is released, so it may itself
            // call recentLog() or setLogSink() without blocking on this mutex.
            sink = logSink;
        }
        if (sink)
            sink(line);
    }

    // ---- the service's thread from here on ----

    void receive(std::vector<Datagram> &&batch)
    {
        const qint64 now = platform::Clock::nowMs();
        for (auto &d : batch)
            handle(d, now);
    }

    // A datagram that is accepted for processing returns from its case; whatever breaks out of the
    // switch counts as dropped.
    void handle(const Datagram &d, qint64 now)
    {
        const QByteArray &b = d.bytes;
        if (b.isEmpty())
            return;
        switch (quint8(b[0])) {
        case kCookieRequest:
            // Nothing is stored for the asker. The cookie can be computed again from the address
            // and the period, so a hello that brings it back shows that its sender receives at
            // that address.
            if (b.size() == kCookieRequestBytes) {
                QByteArray reply(1, char(kCookieReply));
                reply += b.mid(1, 8) + cookie(d.from, now / kCookiePeriodMs);
                socket.send(d.from, reply);
                return;
            }
            break;
        case kHello:
            if (b.size() == 1 + kCookieBytes + 32) {
                onHello(d.from, b.mid(1, kCookieBytes), b.mid(1 + kCookieBytes), now);
                return;
            }
            break;
        // Only a message that opens and decodes refreshes lastHeardMs. Relayed media does not, so
        // a member must keep sending control messages, such as Keepalive, within memberTimeoutMs
        // even while its media flows.
        case kSealed:
            if (auto it = links.find(d.from.key()); it != links.end()) {
                if (const auto plain = it->second.cipher.open(b)) {
                    if (const auto c = Control::decode(*plain)) {
                        it->second.lastHeardMs = now;
                        onControl(it->second, *c, now);
                        return;
                    }
                }
            }
            break;
        case kMedia:
            // relay() reads the room id and the slot from the header without checking the length
            // again.
            if (b.size() >= kMediaHeaderBytes + kAeadTagBytes) {
                relay(d, now);
                return;
            }
            break;
        default:
            break;
        }
        ++stats.droppedDatagrams;
    }

    // Hashes 14 bytes: address (4), port (2) and period (8), in a fixed byte order. The key is
    // random for each start, so a restart ends all earlier cookies.
    QByteArray cookie(const Endpoint &from, qint64 period) const
    {
        QByteArray input(14, '\0');
        qToLittleEndian<quint32>(from.ip, input.data());
        qToLittleEndian<quint16>(from.port, input.data() + 4);
        qToLittleEndian<qint64>(period, input.data() + 6);
        return keyedHash(cookieKey, input, kCookieBytes);
    }

    // At the caps of unproven links, drops the oldest unproven link from that address (at its
    // own cap) or from the address holding the most (at the overall one); false when there is
    // none to drop (caps of 0).
    bool makeRoomForUnproven(quint32 ip)
    {
        // Counted afresh from the links at each new hello, so there is no separate tally to keep
        // in step when links are proven or dropped.
        QHash<quint32, int> byAddress;
        int unproven = 0;
        for (const auto &[key, link] : links)
            if (!link.proven) {
                ++unproven;
                ++byAddress[link.endpoint.ip];
            }
        // One eviction can satisfy both caps, or a second may be needed for the overall one. With
        // caps of 4 per address and 10 in all, an address holding 4 of 10 loses its oldest; the
        // second round then sees 3 and 9 and returns true.
        for (int round = 0; round < 2; ++round) {
            std::optional<quint32> from;
            if (byAddress.value(ip) >= limits.maxUnprovenPerAddress)
                from = ip;
            else if (unproven >= limits.maxUnproven) {
                quint32 most = 0;
                int count = -1;
                for (auto it = byAddress.cbegin(); it != byAddress.cend(); ++it)
                    if (it.value() > count) {
                        most = it.key();
                        count = it.value();
                    }
                from = most;
            }
            if (!from)
                return true;
            std::optional<quint64> oldest;
            qint64 oldestMs = 0;
            for (const auto &[key, link] : links)
                if (!link.proven && link.endpoint.ip == *from && (!oldest || link.createdMs < oldestMs)) {
                    oldest = key;
                    oldestMs = link.createdMs;
                }
            if (!oldest)
                return false;
            // Unproven, it is in no room: it goes quietly (a flood would fill the log).
            ++stats.evictedLinks;
            links.erase(*oldest);
            stats.links = int(links.size());
            --unproven;
            --byAddress[*from];
        }
        return byAddress.value(ip) < limits.maxUnprovenPerAddress && unproven < limits.maxUnproven;
    }

    // Makes a link, or repeats the welcome of the one already there. The cookie is checked before
    // any lookup or key agreement, so a hello without a valid one costs two hashes and leaves no
    // state.
    void onHello(const Endpoint &from, const QByteArray &cookieBytes, const QByteArray &ephemeral, qint64 now)
    {
        const qint64 period = now / kCookiePeriodMs;
        // The previous period is accepted so that a cookie survives the turn: one made at 29990 ms
        // (period 0) still passes at 30010 ms (period 1).
        if (!equalInConstantTime(cookieBytes, cookie(from, period)) && !equalInConstantTime(cookieBytes, cookie(from, period - 1))) {
            ++stats.refusedLinks;
            return;
        }
        auto existing = links.find(from.key());
        if (existing != links.end()) {
            // The same ephemeral key means the hello was repeated. The stored welcome is sent
            // again byte for byte, because a new one would carry another server key and no longer
            // match the link's cipher.
            if (existing->second.clientEphemeral == ephemeral) {
                socket.send(from, existing->second.welcome); // our welcome was lost
                return;
            }
            // A different ephemeral key starts the address over. If the old link held a seat,
            // dropLink() also closes that room, as it does for a member that timed out.
            dropLink(existing->first, now, QStringLiteral("replaced by a new hello"));
        }
        // Links that have not proven themselves (no join with a valid ticket yet) never lock out
        // one that is about to: at a cap, the oldest unproven link of the address, or of the
        // address holding the most of them, makes way for the new one. A real joiner proves
        // itself one round trip after its hello, long before a flood's newer hellos reach it.
        if (!makeRoomForUnproven(from.ip)) {
            ++stats.refusedLinks;
            return;
        }
        const auto serverEphemeral = linkcrypto::KeyPair::generate();
        // Combines the service's long-term pair with one made for this link alone, so each link
        // gets its own keys.
        const auto keys = linkcrypto::serverLinkKeys(kLinkLabel, keys_, serverEphemeral, ephemeral);
        if (!keys) {
            ++stats.refusedLinks;
            return;
        }
        Link link;
        link.endpoint = from;
        link.cipher = ControlCipher(keys->serverToClient, keys->clientToServer, true);
        link.clientEphemeral = ephemeral;
        link.createdMs = link.lastHeardMs = now;
        // The server's public key travels in clear ahead of the sealed proof, since the client
        // needs it to derive the keys that open the proof.
        link.welcome = QByteArray(1, char(kWelcome)) + serverEphemeral.publicKey + link.cipher.seal(kWelcomeProof);
        // Sent before the link is moved into the map, after which this local copy no longer holds
        // the welcome.
        socket.send(from, link.welcome);
        links.emplace(from.key(), std::move(link));
        stats.links = int(links.size());
    }

    // Sends once and keeps nothing for a resend. It serves Acks and Keepalive answers, which the
    // client can provoke again by repeating its own message.
    void sendNow(Link &link, const Control &c) { socket.send(link.endpoint, link.cipher.seal(c.encode())); }

    // Gives the message the link's next id, sends it and keeps it until its Ack arrives or sweep()
    // gives up. The message is taken by value, so one Control passed to two links gets a separate
    // id on each.
    void sendReliable(Link &link, Control c, qint64 now)
    {
        c.id = link.nextId++;
        Pending p{c.encode(), now, 1};
        socket.send(link.endpoint, link.cipher.seal(p.plain));
        link.pending.emplace(c.id, std::move(p));
    }

    // Null when the seat is empty or its link is gone; callers then have nobody to tell. The
    // pointer holds until that link is erased, so it is fetched again for each use.
    Link *memberLink(Room &room, int slot)
    {
        const Member &m = room.members[slot];
        if (!m.joined)
            return nullptr;
        auto it = links.find(m.link);
        return it == links.end() ? nullptr : &it->second;
    }

    void tellMember(Room &room, int slot, const Control &c, qint64 now)
    {
        if (Link *link = memberLink(room, slot))
            sendReliable(*link, c, now);
    }

    // Settles Acks, and acknowledges a reliable message before acting on it. A message with id 0
    // skips the ordering and is acted on at once.
    void onControl(Link &link, const Control &c, qint64 now)
    {
        if (c.type == Control::Ack) {
            link.pending.erase(c.id);
            return;
        }
        if (c.id != 0) {
            // Repeats are acknowledged too: a repeat can mean that the earlier Ack was lost, and
            // without a new one the client would go on resending.
            Control ack;
            ack.type = Control::Ack;
            ack.id = c.id;
            sendNow(link, ack);
            // One arrival can release several messages held back for order, or none. The loop
            // keeps using link, so the handlers under act() must not erase it.
            for (const Control &m : link.inOrder.take(c))
                act(link, m, now);
            return;
        }
        act(link, c, now);
    }

    void act(Link &link, const Control &c, qint64 now)
    {
        switch (c.type) {
        case Control::Keepalive: {
            Control k;
            k.type = Control::Keepalive;
            sendNow(link, k);
            break;
        }
        case Control::Join:
            onJoin(link, c, now);
            break;
        case Control::CheckMedia:
            onCheckMedia(link, c, now);
            break;
        case Control::MediaState:
        case Control::Notify:
        case Control::Bye:
        case Control::LinkUp: {
            // These messages need a seat. From a link that has not joined, or whose room has
            // closed meanwhile, they are ignored without an answer.
            auto it = rooms.find(link.room);
            if (!link.proven || link.slot < 0 || it == rooms.end())
                return;
            Room &room = it->second;
            Member &self = room.members[link.slot];
            const int other = 1 - link.slot;
            if (c.type == Control::MediaState) {
                (c.video ? self.video : self.audio) = c.on;
                Control m;
                m.type = Control::PeerMedia;
                m.video = c.video;
                m.on = c.on;
                m.reason = c.reason;
                tellMember(room, other, m, now);
            } else if (c.type == Control::Notify) {
                Control m;
                m.type = Control::PeerNotify;
                m.text = c.text;
                tellMember(room, other, m, now);
            } else if (c.type == Control::LinkUp) {
                // The first report with both members seated connects the room; later ones change
                // nothing. Being connected also exempts the room from the expiry in sweep().
                if (!room.connected && room.members[other].joined) {
                    room.connected = true;
                    log(QStringLiteral("room %1 connected (%2)").arg(room.id).arg(c.on ? u"direct" : u"relayed"));
                    if (hooks.connected)
                        hooks.connected(room.id);
                }
            } else {
                log(QStringLiteral("room %1: uid %2 left (bye)").arg(room.id).arg(self.uid));
                if (hooks.left)
                    hooks.left(room.id, self.uid, RoomHooks::LeftBy::Bye);
                Control m;
                m.type = Control::PeerBye;
                // The peer must be told before the room closes, because closing clears the seats
                // that tellMember() goes by.
                tellMember(room, other, m, now);
                // The members get no RoomClosed, since PeerBye has already told the other one.
                // room and self are dangling after this call.
                closeRoomNow(room.id, RoomHooks::ClosedBy::PeerLeft, false, now);
            }
            break;
        }
        default:
            break;
        }
    }

    // Seats a link in the room its ticket names. The answer's code is 0 when seated, 1 when
    // refused and 3 when the room no longer exists. Joining again is allowed and refreshes the
    // seat's address and relay allowance.
    void onJoin(Link &link, const Control &c, qint64 now)
    {
        Control r;
        r.type = Control::JoinResult;
        const auto ticket = Ticket::decode(c.data, ticketKey);
        QString why;
        // The order matters: the later tests dereference the ticket, so the missing one must be
        // ruled out first. The link may repeat a join to its own room but not move to another
        // while it is seated.
        if (link.room != 0 && link.room != c.room)
            why = QStringLiteral("the link is in another room");
        else if (!ticket)
            why = QStringLiteral("ticket not ours");
        else if (ticket->room != c.room || ticket->uid != c.uid)
            why = QStringLiteral("ticket of another room or member");
        else if (ticket->expiresMs < now)
            why = QStringLiteral("ticket expired");
        if (!why.isEmpty()) {
            ++stats.refusedJoins;
            log(QStringLiteral("join refused from %1 (room %2, uid %3): %4").arg(link.endpoint.toString()).arg(c.room).arg(c.uid).arg(why));
            r.code = 1;
            sendReliable(link, r, now);
            return;
        }
        auto it = rooms.find(c.room);
        if (it == rooms.end()) {
            log(QStringLiteral("join to room %1 (uid %2): room closed").arg(c.room).arg(c.uid));
            r.code = 3;
            link.proven = true; // a valid ticket: it may hear its answer out
            sendReliable(link, r, now);
            return;
        }
        Room &room = it->second;
        // The slot comes from the ticket, which openRoom() made, and not from anything the client
        // states beside it.
        const int slot = ticket->role ? 1 : 0;
        Member &self = room.members[slot];
        // The member came back over another link, for example from a new port. The old link loses
        // its seat but stays open; left seated, its messages would still act for this member.
        if (self.joined && self.link != link.endpoint.key()) {
            if (auto old = links.find(self.link); old != links.end()) {
                old->second.room = 0;
                old->second.slot = -1;
            }
        }
        // Read before joined is set below, so the joined hook runs on the first join and not on a
        // return.
        const bool first = !self.joined;
        link.proven = true;
        link.room = room.id;
        link.slot = slot;
        self.joined = true;
        self.link = link.endpoint.key();
        self.endpoint = link.endpoint;
        self.tokens = limits.relayBurst;
        self.tokensAtMs = now;
        r.code = 0;
        r.slot = quint8(slot);
        r.data = room.mediaKey;
        r.video = room.video;
        // Sent ahead of PeerIn or Ring, so its lower id puts the slot and the media key first in
        // the link's order.
        sendReliable(link, r, now);
        log(QStringLiteral("room %1: uid %2 joined from %3").arg(room.id).arg(self.uid).arg(link.endpoint.toString()));
        if (first && hooks.joined)
            hooks.joined(room.id, self.uid);
        const int other = 1 - slot;
        const Member &peer = room.members[other];
        if (peer.joined) {
            // Both sides are told on every join that finds the peer seated, so a member that
            // returns from a new address is announced again. For s = 0 the message goes to the
            // caller and describes the callee in slot 1.
            for (int s = 0; s < 2; ++s) {
                const Member &them = room.members[1 - s];
                Control in;
                in.type = Control::PeerIn;
                in.peerUid = them.uid;
                in.slot = quint8(1 - s);
                in.ip = them.endpoint.ip;
                in.port = them.endpoint.port;
                tellMember(room, s, in, now);
            }
        } else if (slot == 0) {
            // A caller still alone learns that the callee is being rung. A callee who joins first
            // gets only its JoinResult and hears of the caller through PeerIn later.
            Control ring;
            ring.type = Control::Ring;
            ring.peerUid = peer.uid;
            sendReliable(link, ring, now);
        }
    }

    // Tells a user with a live session whether a call is waiting for it. An answer goes out in
    // each outcome; a uid of -1 means that no call was found or that the session was not accepted.
    void onCheckMedia(Link &link, const Control &c, qint64 now)
    {
        if (std::exchange(link.asked, true))
            return; // one question per link: guessing session ids costs a handshake each
        Control a;
        a.type = Control::MediaAnswer;
        a.uid = -1;
        // Without a session check installed, every question counts as not live. The callback runs
        // on the service's queue, so a slow one holds up all rooms.
        const bool live = sessionCheck && c.uid > 0 && sessionCheck(c.uid, c.text);
        if (live) {
            for (const auto &[id, room] : rooms) {
                // Matches the callee's seat while it is empty. If several rooms ring the same
                // user, the lowest room id wins, because the map is ordered by id.
                if (room.members[1].uid == c.uid && !room.members[1].joined) {
                    a.uid = room.members[0].uid;
                    a.reason = room.video ? 1 : 0;
                    a.text = QString::number(room.id);
                    break;
                }
            }
        } else {
            log(QStringLiteral("media question from %1 refused: no live session").arg(link.endpoint.toString()));
        }
        sendReliable(link, a, now);
    }

    // Passes a media packet to the other member byte for byte, without opening it. The room id and
    // slot in the header name the sender's seat, and the packet must come from the address that
    // seat joined from.
    void relay(const Datagram &d, qint64 now)
    {
        const quint32 roomId = qFromLittleEndian<quint32>(d.bytes.constData() + 1);
        const int slot = quint8(d.bytes[5]);
        auto it = rooms.find(roomId);
        if (it == rooms.end() || slot > 1) {
            ++stats.relayRefused;
            return;
        }
        Room &room = it->second;
        Member &from = room.members[slot];
        Member &to = room.members[1 - slot];
        if (!from.joined || from.endpoint != d.from || !to.joined) {
            ++stats.relayRefused;
            return;
        }
        // Refills by the time passed, up to the burst: at 200 packets per second, 50 ms give back
        // 10. The count is a double so that short gaps add up; 1 ms is worth 0.2 of a packet.
        from.tokens = std::min<double>(limits.relayBurst, from.tokens + (now - from.tokensAtMs) * limits.relayPacketsPerSecond / 1000.0);
        from.tokensAtMs = now;
        if (from.tokens < 1) {
            ++stats.relayRefused;
            return;
        }
        from.tokens -= 1;
        socket.send(to.endpoint, d.bytes);
        ++stats.relayed;
    }

    // Ends a room: the log and the closed hook first, then the members, then the entry itself. An
    // id that is not open is ignored, so closing twice does no harm.
    void closeRoomNow(quint32 id, RoomHooks::ClosedBy how, bool tellMembers, qint64 now)
    {
        auto it = rooms.find(id);
        if (it == rooms.end())
            return;
        // The call code hears of it before the members do.
        static const char *const names[] = {"by the call", "a member left", "expired", "service stopped"};
        // The index is the ClosedBy value, so the names above must stay in the order of that enum.
        log(QStringLiteral("room %1 closed: %2").arg(id).arg(QLatin1String(names[int(how)])));
        if (hooks.closed)
            hooks.closed(id, how);
        // The hook runs code from outside, so the iterator found before it is not relied on and
        // the room is looked up again.
        it = rooms.find(id);
        if (it == rooms.end())
            return;
        Room &room = it->second;
        for (int s = 0; s < 2; ++s) {
            if (Link *link = memberLink(room, s)) {
                if (tellMembers) {
                    Control c;
                    c.type = Control::RoomClosed;
                    sendReliable(*link, c, now);
                }
                // The links outlive the room. An unseated link can still have its RoomClosed
                // resent, and it may join another room, which onJoin() refuses while room is set.
                link->room = 0;
                link->slot = -1;
            }
        }
        wipe(room.mediaKey);
        rooms.erase(it);
        stats.rooms = int(rooms.size());
    }

    // Removes a link and, if it holds a seat, takes its member out and closes the room. The key is
    // passed by value because callers may hand over the one stored in the entry erased here.
    void dropLink(quint64 key, qint64 now, const QString &why)
    {
        auto it = links.find(key);
        if (it == links.end())
            return;
        const Link &link = it->second;
        // Copied out first, since the reference to the link dies with the erase below.
        const quint32 roomId = link.room;
        const int slot = link.slot;
        const Endpoint endpoint = link.endpoint;
        links.erase(it);
        stats.links = int(links.size());
        log(QStringLiteral("link %1 dropped: %2").arg(endpoint.toString(), why));
        auto r = rooms.find(roomId);
        if (r == rooms.end() || slot < 0)
            return;
        Room &room = r->second;
        // Only the link that holds the seat now may end the room; one that a rejoin has replaced
        // just disappears.
        Member &self = room.members[slot];
        if (!self.joined || self.link != key)
            return;
        // Cleared before the room closes, so that memberLink() finds nobody in this seat and the
        // remaining messages go to the other member alone.
        self.joined = false;
        log(QStringLiteral("room %1: uid %2 left (timed out)").arg(room.id).arg(self.uid));
        if (hooks.left)
            hooks.left(room.id, self.uid, RoomHooks::LeftBy::TimeOut);
        Control gone;
        gone.type = Control::PeerGone;
        tellMember(room, 1 - slot, gone, now);
        closeRoomNow(room.id, RoomHooks::ClosedBy::PeerLeft, false, now);
    }

    // The periodic housekeeping: drops links that are late or silent, resends reliable messages
    // and expires rooms that did not connect.
    void sweep()
    {
        const qint64 now = platform::Clock::nowMs();
        // Links are collected here and dropped after the loop, because dropLink() erases from the
        // map being walked.
        std::vector<std::pair<quint64, QString>> drop;
        for (auto &[key, link] : links) {
            // Measured from the link's creation, so keepalives do not extend the time allowed for
            // a valid join.
            if (!link.proven && now - link.createdMs > limits.handshakeDeadlineMs)
                drop.emplace_back(key, QStringLiteral("no valid join in time"));
            else if (now - link.lastHeardMs > limits.memberTimeoutMs)
                drop.emplace_back(key, QStringLiteral("silent"));
            else {
                for (auto p = link.pending.begin(); p != link.pending.end();) {
                    // Giving up on a message leaves the link itself open; that ends by silence or
                    // by the deadline.
                    if (p->second.tries >= kRoomMaxResends) {
                        p = link.pending.erase(p);
                        continue;
                    }
                    if (now - p->second.sentMs >= kRoomResendMs) {
                        p->second.sentMs = now;
                        ++p->second.tries;
                        socket.send(link.endpoint, link.cipher.seal(p->second.plain));
                    }
                    ++p;
                }
            }
        }
        for (const auto &[key, why] : drop)
            dropLink(key, now, why);
        // Counts from the opening and looks at connected, not at the seats: a room with both
        // members in it expires as well if neither has reported LinkUp. The ids are collected
        // first because closing erases from rooms.
        std::vector<quint32> expired;
        for (const auto &[id, room] : rooms)
            if (!room.connected && now - room.openedMs > limits.unjoinedRoomMs)
                expired.push_back(id);
        for (quint32 id : expired)
            closeRoomNow(id, RoomHooks::ClosedBy::Expired, true, now);
    }

    // ---- state ----
    RoomLimits limits;
    linkcrypto::KeyPair keys_;
    QByteArray cookieKey;
    QByteArray ticketKey;
    QString advertisedHost;
    Endpoint bound;
    UdpSocket socket;
    std::unique_ptr<platform::SerialQueue> queue;
    platform::Cancelable sweeper;
    // A std::map keeps references to its other entries valid when one is added or erased. The
    // handlers rely on this while they hold a Link or a Room.
    std::map<quint64, Link> links;
    std::map<quint32, Room> rooms;
    RoomHooks hooks;
    std::function<bool(qint64, const QString &)> sessionCheck;
    // Written mostly on the queue, but droppedDatagrams also by the socket's callback, and read by
    // stats() from other threads; hence atomics instead of a trip through the queue.
    struct Counters {
        std::atomic<int> rooms{0};
        std::atomic<int> links{0};
        std::atomic<quint64> relayed{0};
        std::atomic<quint64> relayRefused{0};
        std::atomic<quint64> refusedJoins{0};
        std::atomic<quint64> refusedLinks{0};
        std::atomic<quint64> evictedLinks{0};
        std::atomic<quint64> droppedDatagrams{0};
    } stats;
    // Checked by tasks when they run, not only when they are queued, so work left over from before
    // a stop is discarded.
    std::atomic<bool> running{false};
    std::atomic<int> backlog{0}; // datagrams handed to the service's thread, not yet taken

    mutable std::mutex mutex; // the log
    std::deque<QString> lines;
    std::function<void(const QString &)> logSink;
};

RoomService::RoomService() : d(std::make_shared<Impl>()) {}

RoomService::~RoomService() { stop(); }

// Opens the socket and starts the queue. While already running it returns true and ignores the new
// arguments; it fails when the two keys do not belong together, the host does not parse or the
// socket does not open.
bool RoomService::start(const QString &host, quint16 port, const QByteArray &publicKey, const QByteArray &secretKey,
                        const RoomLimits &limits, const QString &advertisedHost)
{
    if (d->running)
        return true;
    const auto pair = linkcrypto::KeyPair::fromSecret(secretKey);
    const Endpoint at = Endpoint::parse(host, port);
    if (!pair || pair->publicKey != publicKey || (at.ip == 0 && host != QLatin1String("0.0.0.0")))
        return false;
    d->limits = limits;
    d->keys_ = *pair;
    // New secrets for each start: cookies and tickets handed out by an earlier run no longer pass.
    d->cookieKey = randomBytes(32);
    d->ticketKey = randomBytes(32);
    d->advertisedHost = advertisedHost.isEmpty() ? host : advertisedHost;
    d->queue = std::make_unique<platform::SerialQueue>(QStringLiteral("conference.rooms"));
    std::weak_ptr<Impl> weak = d;
    platform::SerialQueue *queue = d->queue.get();
    Impl *impl = d.get();
    if (!d->socket.open(at, [weak, queue, impl](std::vector<Datagram> &&batch) {
            // A service thread that falls behind drops what comes, as a full socket buffer
            // would, rather than queueing without bound (memory, and every packet ever later).
            const int size = int(batch.size());
            // A batch is taken or dropped whole: with 8100 datagrams waiting, a batch of 100 would
            // make 8200, over 8192, and all 100 count as dropped.
            if (impl->backlog.load() + size > kRoomMaxBacklog) {
                impl->stats.droppedDatagrams += size;
                return;
            }
            impl->backlog += size;
            queue->async([weak, size, batch = std::move(batch)]() mutable {
                if (auto impl = weak.lock()) {
                    // Subtracted before the running check, so the count stays right for batches
                    // that are then discarded.
                    impl->backlog -= size;
                    if (impl->running)
                        impl->receive(std::move(batch));
                }
            });
        }, [weak](Deadline deadline) {
            if (auto impl = weak.lock(); impl && impl->running)
                return queueRanBefore(*impl->queue, deadline);
            return true;
        })) {
        d->queue.reset();
        return false;
    }
    // The port is the one the socket reports, which differs from the requested one when that was 0
    // and the system chose.
    d->bound = Endpoint{at.ip, d->socket.port()};
    // Set before the sweeper is made. Batches and sweeps that run while this is false do nothing.
    d->running = true;
    d->queue->sync([this, weak] {
        d->sweeper = d->queue->every(kRoomSweepMs / 1000.0, [weak] {
            if (auto impl = weak.lock(); impl && impl->running)
                impl->sweep();
        });
    });
    d->log(QStringLiteral("room service on %1").arg(d->bound.toString()));
    return true;
}

void RoomService::stop()
{
    if (!d->running)
        return;
    // The service's queue sends through the socket: it stops first (what the receiving thread
    // still hands over finds it stopped), then the socket closes.
    d->queue->sync([this] {
        const qint64 now = platform::Clock::nowMs();
        d->sweeper.cancel();
        // The ids are copied because closeRoomNow() erases from rooms. Each room still gets its
        // closed hook, but the members are not told, as their links go right after.
        std::vector<quint32> ids;
        for (const auto &[id, room] : d->rooms)
            ids.push_back(id);
        for (quint32 id : ids)
            d->closeRoomNow(id, RoomHooks::ClosedBy::Stopped, false, now);
        d->links.clear();
        d->stats.links = 0;
        // Set on the queue and last, so the tasks waiting behind this one find the service
        // stopped.
        d->running = false;
    });
    d->socket.close();
    d->queue.reset();
}

bool RoomService::isRunning() const { return d->running; }
quint16 RoomService::port() const { return d->running ? d->bound.port : 0; }

// The advertised host with the port really bound, and no ticket: enough to reach the service but
// not to join a room.
QString RoomService::serviceAddress() const
{
    if (!d->running)
        return {};
    ServiceAddress a;
    a.endpoint = Endpoint::parse(d->advertisedHost, d->bound.port);
    a.publicKey = d->keys_.publicKey;
    return a.format();
}

// Opens a room and makes one address with a ticket for each member. It waits for the queue, and
// returns nothing when the service is stopped, the uids are not two different positive ones, the
// room id is taken or the room limit is reached.
std::optional<RoomService::Invitation> RoomService::openRoom(quint32 room, qint64 callerUid, qint64 calleeUid, bool video)
{
    if (!d->running || callerUid <= 0 || calleeUid <= 0 || callerUid == calleeUid)
        return std::nullopt;
    std::optional<Invitation> out;
    d->queue->sync([&] {
        if (d->rooms.count(room) || int(d->rooms.size()) >= d->limits.maxRooms) {
            d->log(QStringLiteral("room %1 not opened: %2").arg(room).arg(d->rooms.count(room) ? u"taken" : u"too many rooms"));
            return;
        }
        const qint64 now = platform::Clock::nowMs();
        Impl::Room r;
        r.id = room;
        r.video = video;
        r.openedMs = now;
        r.mediaKey = randomBytes(32);
        r.members[0].uid = callerUid;
        r.members[1].uid = calleeUid;
        d->rooms.emplace(room, std::move(r));
        d->stats.rooms = int(d->rooms.size());
        ServiceAddress a;
        a.endpoint = Endpoint::parse(d->advertisedHost, d->bound.port);
        a.publicKey = d->keys_.publicKey;
        Invitation inv;
        // The third field is the role that onJoin() turns into the slot, so 0 must go with
        // members[0] and 1 with members[1]. Tickets are not stored: ticketKey alone verifies them
        // later.
        a.ticket = Ticket{room, callerUid, 0, now + d->limits.ticketLifetimeMs}.encode(d->ticketKey);
        inv.callerService = a.format();
        a.ticket = Ticket{room, calleeUid, 1, now + d->limits.ticketLifetimeMs}.encode(d->ticketKey);
        inv.calleeService = a.format();
        d->log(QStringLiteral("room %1 opened: uid %2 calls uid %3 (%4)").arg(room).arg(callerUid).arg(calleeUid).arg(video ? u"video" : u"voice"));
        out = std::move(inv);
    });
    return out;
}

// Returns before the room is closed; the closed hook reports when it is. Members still linked are
// sent RoomClosed.
void RoomService::closeRoom(quint32 room)
{
    if (!d->running)
        return;
    std::weak_ptr<Impl> weak = d;
    d->queue->async([weak, room] {
        if (auto impl = weak.lock(); impl && impl->running)
            impl->closeRoomNow(room, RoomHooks::ClosedBy::Call, true, platform::Clock::nowMs());
    });
}

void RoomService::setHooks(RoomHooks hooks)
{
    // While the queue exists it may be reading the hooks, so they are swapped on it, and sync
    // makes the captured argument outlive the task. Before a start there is no queue and the field
    // is set directly.
    if (d->queue)
        d->queue->sync([&] { d->hooks = std::move(hooks); });
    else
        d->hooks = std::move(hooks);
}

void RoomService::setSessionCheck(std::function<bool(qint64, const QString &)> check)
{
    if (d->queue)
        d->queue->sync([&] { d->sessionCheck = std::move(check); });
    else
        d->sessionCheck = std::move(check);
}

void RoomService::setLogSink(std::function<void(const QString &)> sink)
{
    // Guarded by the log's mutex rather than the queue, because log() may run on any thread.
    std::lock_guard lock(d->mutex);
    d->logSink = std::move(sink);
}

QStringList RoomService::recentLog() const
{
    std::lock_guard lock(d->mutex);
    return QStringList(d->lines.begin(), d->lines.end());
}

std::optional<RoomService::RoomState> RoomService::room(quint32 room) const
{
    if (!d->running)
        return std::nullopt;
    std::optional<RoomState> out;
    // Copies the state on the queue, so the fields returned belong to one moment.
    d->queue->sync([&] {
        auto it = d->rooms.find(room);
        if (it == d->rooms.end())
            return;
        const Impl::Room &r = it->second;
        RoomState s;
        s.video = r.video;
        s.connected = r.connected;
        // Means that the callee's seat is empty, whether or not the caller has joined yet.
        s.ringing = !r.members[1].joined;
        s.caller = {r.members[0].joined, r.members[0].audio, r.members[0].video};
        s.callee = {r.members[1].joined, r.members[1].audio, r.members[1].video};
        out = s;
    });
    return out;
}

// Each counter is read on its own, so while the service runs the figures may come from slightly
// different moments.
RoomService::Stats RoomService::stats() const
{
    Stats s;
    s.rooms = d->stats.rooms;
    s.links = d->stats.links;
    s.relayed = d->stats.relayed;
    s.relayRefused = d->stats.relayRefused;
    s.refusedJoins = d->stats.refusedJoins;
    s.refusedLinks = d->stats.refusedLinks;
    s.evictedLinks = d->stats.evictedLinks;
    s.droppedDatagrams = d->stats.droppedDatagrams;
    return s;
}

} // namespace conference
