#pragma once

#include "Sealing.h"
#include "UdpSocket.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <map>
#include <optional>
#include <vector>

// The call link's datagrams, as the README's "Wire" section describes them.
namespace conference::detail {

enum PacketKind : quint8 {
    kCookieRequest = 0x01, // client -> service: asks for a cookie for its address
    kCookieReply = 0x02,   // service -> client
    kHello = 0x03,         // client -> service: cookie and ephemeral key
    kWelcome = 0x04,       // service -> client: ephemeral key and a sealed proof
    kSealed = 0x05,        // either way, after the handshake: one control message
    kMedia = 0x10,         // member -> member, directly or through the service's relay
};

constexpr int kCookieRequestBytes = 64; // larger than the reply: the service amplifies nothing
constexpr int kCookieBytes = 8;
constexpr int kMediaHeaderBytes = 14; // kind, room (u32), slot (u8), sequence (u64)
constexpr int kMaxDatagram = 1400;
inline const QByteArray kLinkLabel = QByteArrayLiteral("lumora-conference-v1");
inline const QByteArray kWelcomeProof = QByteArrayLiteral("LCOK");

// The sealing of the control link: [kSealed][counter: u64 LE][ciphertext + tag], the first nine
// bytes as associated data, the direction as the nonce's sender tag. Counters only grow; the
// receiver takes each once, in any order within its window.
class ControlCipher {
public:
    ControlCipher() = default;
    ControlCipher(QByteArray txKey, QByteArray rxKey, bool isServer);
    ~ControlCipher();
    ControlCipher(ControlCipher &&) = default;
    ControlCipher &operator=(ControlCipher &&) = default;
    bool isValid() const { return m_txKey.size() == 32; }
    QByteArray seal(const QByteArray &plain);
    std::optional<QByteArray> open(const QByteArray &datagram);

private:
    QByteArray m_txKey;
    QByteArray m_rxKey;
    bool m_isServer = false;
    quint64 m_txCounter = 0;
    ReplayWindow m_rx;
};

// One control message. Every message carries all fields (a few bytes each); each type reads
// the ones it needs. id 0: not acknowledged (keepalives, acknowledgements); else the receiver
// acknowledges it and acts on it once, and the sender resends it until then.
struct Control {
    enum Type : quint8 {
        Ack = 1,
        Keepalive = 2,
        // client -> service
        Join = 10,       // room, uid, data = ticket
        MediaState = 11, // video, on, reason
        Notify = 12,     // text
        Bye = 13,
        LinkUp = 14,     // flag: direct
        CheckMedia = 15, // uid, text = session id
        // service -> client
        JoinResult = 30, // code (0 admitted, 1 refused, 3 closed), slot, data = media key, video
        Ring = 31,       // peerUid: the other member was invited and is not in yet
        PeerIn = 32,     // peerUid, slot (the peer's), ip/port (the peer's address as the service sees it)
        PeerMedia = 33,  // video, on, reason
        PeerNotify = 34, // text
        PeerBye = 35,
        PeerGone = 36,   // the peer went silent past the time-out
        RoomClosed = 37,
        MediaAnswer = 38, // uid (the caller, -1 none), reason (kind), text (call id)
    };
    quint8 type = 0;
    quint32 id = 0;
    quint32 room = 0;
    qint64 uid = 0;
    qint64 peerUid = 0;
    quint8 code = 0;
    quint8 slot = 0;
    bool video = false;
    bool on = false;
    quint32 reason = 0;
    quint32 ip = 0;
    quint16 port = 0;
    QByteArray data;
    QString text;

    QByteArray encode() const;
    static std::optional<Control> decode(const QByteArray &bytes);
};

// Reliable messages are acted on in the order they were sent, each once: a later one that
// overtakes a lost one waits for it (a peer's arrival must not be read before the join's answer).
class InOrder {
public:
    static constexpr size_t kMaxHeld = 64;
    // The messages now due, in order (none for a repeat, or one held for an earlier).
    std::vector<Control> take(const Control &c);

private:
    quint32 m_expected = 1;
    std::map<quint32, Control> m_held;
};

// What a member holds to join: signed by the service (keyed BLAKE2b), so a guessed room and uid
// are worth nothing without it.
struct Ticket {
    quint32 room = 0;
    qint64 uid = 0;
    quint8 role = 0; // 0 caller, 1 callee
    qint64 expiresMs = 0;

    QByteArray encode(const QByteArray &macKey) const;
    // None when the bytes are malformed or the MAC does not match.
    static std::optional<Ticket> decode(const QByteArray &bytes, const QByteArray &macKey);
};

// "host:port:<public key>:<ticket>" (base64url without padding), or without the ticket for the
// service address the app configures ("facetimeServer").
struct ServiceAddress {
    Endpoint endpoint;
    QByteArray publicKey;
    QByteArray ticket;
    QString format() const;
    static std::optional<ServiceAddress> parse(const QString &text);
};

// The clear header of a media packet, its associated data.
QByteArray mediaHeader(quint32 room, quint8 slot, quint64 seq);

} // namespace conference::detail
