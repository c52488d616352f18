#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <optional>

namespace conference {

// What the room service grants; the defaults lie far above what calls need and hold hostile
// traffic back.
struct RoomLimits {
    qint64 handshakeDeadlineMs = 5000;   // from the hello to a join with a valid ticket (or a media question)
    // Links without a valid join from one IP address, and from all together; at a cap the
    // oldest of them (of the address, or of the address holding the most) makes way for a new one.
    int maxUnprovenPerAddress = 16;
    int maxUnproven = 256;
    int maxRooms = 4096;                 // rooms open at once
    qint64 ticketLifetimeMs = 120000;    // a service string's ticket is valid so long after openRoom
    qint64 unjoinedRoomMs = 120000;      // a room nobody joined (or a peer never came to) closes after so long
    qint64 memberTimeoutMs = 10000;      // a joined member silent so long has left ("timed out")
    int relayPacketsPerSecond = 400;     // per member; a call sends about 100 at full rate
    int relayBurst = 200;                // packets a member may send above its rate at once
};

// The server's side of the call hooks; all called on the service's thread, which must not wait
// for the service.
struct RoomHooks {
    enum class LeftBy { Bye, TimeOut };
    enum class ClosedBy { Call, PeerLeft, Expired, Stopped };
    std::function<void(quint32 room, qint64 uid)> joined;
    std::function<void(quint32 room)> connected; // the members' media link is up
    std::function<void(quint32 room, qint64 uid, LeftBy how)> left;
    std::function<void(quint32 room, ClosedBy how)> closed;
};

// The call room service: a UDP port of its own, the call link's handshake (the server's key
// pair), rooms of two members admitted by their tickets, the control messages between them, and
// the relay of their sealed media. Runs on a thread of its own ("conference.rooms"); every
// member function is safe from any thread. Time (deadlines, time-outs, expiry, resends) is the
// platform clock's.
class RoomService {
public:
    RoomService();
    ~RoomService();
    RoomService(const RoomService &) = delete;
    RoomService &operator=(const RoomService &) = delete;

    // Binds host:port (0: any free port). `advertisedHost` goes into service strings (empty:
    // host). Answers false when the port cannot be bound or the keys are not a pair.
    bool start(const QString &host, quint16 port, const QByteArray &publicKey, const QByteArray &secretKey,
               const RoomLimits &limits = {}, const QString &advertisedHost = {});
    void stop(); // closes every room (closed hook: Stopped) and the socket
    bool isRunning() const;
    quint16 port() const;
    // This service's address for the app's settings ("facetimeServer"): no ticket in it.
    QString serviceAddress() const;

    struct Invitation {
        QString callerService; // each holds the member's ticket: a secret, never logged
        QString calleeService;
    };
    // Opens a room for two members; none when the room number is taken, the uids are the same
    // or not positive, the service is not running or the room cap is reached.
    std::optional<Invitation> openRoom(quint32 room, qint64 callerUid, qint64 calleeUid, bool video);
    // Ends the room: members joined are told, the closed hook runs (Call). Unknown rooms: nothing.
    void closeRoom(quint32 room);

    void setHooks(RoomHooks hooks);
    // Answers whether (uid, session id) is a live messaging session: the media question is
    // answered only for such a uid. Unset: every question is answered -1.
    void setSessionCheck(std::function<bool(qint64 uid, const QString &sessionId)> check);

    // Where the service tells what it refuses and what happens to rooms (its thread). Lines hold
    // rooms, uids, addresses and outcomes, never tickets, keys or session ids.
    void setLogSink(std::function<void(const QString &)> sink);
    // The last lines of that log (tests, diagnostics).
    QStringList recentLog() const;

    struct MemberState {
        bool joined = false;
        bool audio = false;
        bool video = false;
    };
    struct RoomState {
        bool video = false;
        bool ringing = false; // the callee is invited and not in yet
        bool connected = false;
        MemberState caller;
        MemberState callee;
    };
    std::optional<RoomState> room(quint32 room) const;

    struct Stats {
        int rooms = 0;
        int links = 0;
        quint64 relayed = 0;       // media packets forwarded
        quint64 relayRefused = 0;  // from no admitted member, or above the member's rate
        quint64 refusedJoins = 0;
        quint64 refusedLinks = 0;  // hellos without a valid cookie
        quint64 evictedLinks = 0;  // unproven links dropped at a cap for a newer hello
        quint64 droppedDatagrams = 0; // unreadable, or failing their seal
    };
    Stats stats() const;

    class Impl;

private:
    std::shared_ptr<Impl> d;
};

} // namespace conference
