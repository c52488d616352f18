/*
 * Turns control messages, join tickets, service addresses and media headers into bytes or text and
 * back, and seals the control link. The bytes from Control::encode are what ControlCipher::seal
 * takes; on arrival open, Control::decode and InOrder::take reverse that in turn. Integers placed
 * by hand are little-endian, while Control leaves its layout to QDataStream. Input that does not
 * fit gives nullopt, not a partly filled value.
 */
#include "Wire.h"

#include <QDataStream>
#include <QIODevice>
#include <QStringList>
#include <QtEndian>

namespace conference::detail {

ControlCipher::ControlCipher(QByteArray txKey, QByteArray rxKey, bool isServer)
    : m_txKey(std::move(txKey)), m_rxKey(std::move(rxKey)), m_isServer(isServer)
{
}

ControlCipher::~ControlCipher()
{
    wipe(m_txKey);
    wipe(m_rxKey);
}

// The counter serves each value once, from 0 up, because two messages under one key and nonce
// would break the encryption. The server seals with sender tag 2 and the client with 1, and open
// expects the other side's tag. Without a 32-byte sending key the result is empty.
QByteArray ControlCipher::seal(const QByteArray &plain)
{
    if (!isValid())
        return {};
    const quint64 counter = m_txCounter++;
    QByteArray header(9, '\0');
    header[0] = char(kSealed);
    qToLittleEndian<quint64>(counter, header.data() + 1);
    return header + aeadSeal(m_txKey, m_isServer ? 2 : 1, counter, header, plain);
}

std::optional<QByteArray> ControlCipher::open(const QByteArray &datagram)
{
    if (!isValid() || datagram.size() < 9 + kAeadTagBytes || quint8(datagram[0]) != kSealed)
        return std::nullopt;
    const quint64 counter = qFromLittleEndian<quint64>(datagram.constData() + 1);
    if (!m_rx.fresh(counter))
        return std::nullopt;
    auto plain = aeadOpen(m_rxKey, m_isServer ? 1 : 2, counter, datagram.left(9), datagram.constData() + 9,
                          datagram.size() - 9);
    // Recorded after the tag has verified; otherwise a forged datagram with a huge counter could
    // make the window refuse genuine ones.
    if (plain)
        m_rx.record(counter);
    return plain;
}

QByteArray Control::encode() const
{
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    // Both ends must use the same stream version and field order, as the bytes carry no field
    // names.
    s.setVersion(QDataStream::Qt_6_4);
    s << type << id << room << uid << peerUid << code << slot << video << on << reason << ip << port << data << text;
    return out;
}

std::optional<Control> Control::decode(const QByteArray &bytes)
{
    Control c;
    QDataStream s(bytes);
    s.setVersion(QDataStream::Qt_6_4);
    s >> c.type >> c.id >> c.room >> c.uid >> c.peerUid >> c.code >> c.slot >> c.video >> c.on >> c.reason >> c.ip
        >> c.port >> c.data >> c.text;
    // A datagram that ends early shows up here as a bad stream status, so the fields read before
    // the end are discarded too.
    if (s.status() != QDataStream::Ok || c.data.size() > 512 || c.text.size() > 4096)
        return std::nullopt;
    return c;
}

// Example: with 1 expected, id 2 is held and nothing returned; id 1 then returns 1 and 2, and 3 is
// expected next. Id 0 is below any expected id, so unacknowledged messages yield nothing here.
// With kMaxHeld messages waiting, a further early one is not kept and must arrive again.
std::vector<Control> InOrder::take(const Control &c)
{
    std::vector<Control> due;
    if (c.id < m_expected || m_held.count(c.id))
        return due;
    if (c.id > m_expected) {
        if (m_held.size() < kMaxHeld)
            m_held.emplace(c.id, c);
        return due;
    }
    due.push_back(c);
    ++m_expected;
    for (auto it = m_held.begin(); it != m_held.end() && it->first == m_expected; it = m_held.erase(it)) {
        due.push_back(it->second);
        ++m_expected;
    }
    return due;
}

namespace {
// 22 bytes: a leading 1, room at offset 1, uid at 5, role at 13, expiry at 14. With the MAC a
// ticket has 38. encode and decode repeat these offsets, so change them together.
constexpr int kTicketBody = 1 + 4 + 8 + 1 + 8;
constexpr int kTicketMac = 16;
} // namespace

QByteArray Ticket::encode(const QByteArray &macKey) const
{
    QByteArray body(kTicketBody, '\0');
    char *p = body.data();
    p[0] = 1;
    qToLittleEndian<quint32>(room, p + 1);
    qToLittleEndian<qint64>(uid, p + 5);
    p[13] = char(role);
    qToLittleEndian<qint64>(expiresMs, p + 14);
    return body + keyedHash(macKey, body, kTicketMac);
}

std::optional<Ticket> Ticket::decode(const QByteArray &bytes, const QByteArray &macKey)
{
    if (bytes.size() != kTicketBody + kTicketMac || bytes[0] != 1)
        return std::nullopt;
    const QByteArray body = bytes.left(kTicketBody);
    // The MAC is compared before any field is read. Expiry is not judged here: an old ticket still
    // decodes, with its expiresMs for the caller to check.
    if (!equalInConstantTime(keyedHash(macKey, body, kTicketMac), bytes.mid(kTicketBody)))
        return std::nullopt;
    const char *p = body.constData();
    Ticket t;
    t.room = qFromLittleEndian<quint32>(p + 1);
    t.uid = qFromLittleEndian<qint64>(p + 5);
    t.role = quint8(p[13]);
    t.expiresMs = qFromLittleEndian<qint64>(p + 14);
    return t;
}

namespace {
constexpr auto kBase64 = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;
} // namespace

QString ServiceAddress::format() const
{
    QString out = QStringLiteral("%1:%2").arg(endpoint.toString(), QString::fromLatin1(publicKey.toBase64(kBase64)));
    if (!ticket.isEmpty())
        out += QLatin1Char(':') + QString::fromLatin1(ticket.toBase64(kBase64));
    return out;
}

std::optional<ServiceAddress> ServiceAddress::parse(const QString &text)
{
    const QStringList parts = text.trimmed().split(QLatin1Char(':'));
    if (parts.size() != 3 && parts.size() != 4)
        return std::nullopt;
    bool ok = false;
    const uint port = parts[1].toUInt(&ok);
    // The range is checked before narrowing to 16 bits, where 65537 would turn into port 1.
    if (!ok || port == 0 || port > 65535)
        return std::nullopt;
    ServiceAddress a;
    a.endpoint = Endpoint::parse(parts[0], quint16(port));
    const auto key = QByteArray::fromBase64Encoding(parts[2].toLatin1(), kBase64 | QByteArray::AbortOnBase64DecodingErrors);
    if (!a.endpoint.isValid() || !key || key.decoded.size() != 32)
        return std::nullopt;
    a.publicKey = key.decoded;
    if (parts.size() == 4) {
        const auto ticket = QByteArray::fromBase64Encoding(parts[3].toLatin1(), kBase64 | QByteArray::AbortOnBase64DecodingErrors);
        // A trailing colon with nothing after it is refused; an address without a ticket has three
        // parts.
        if (!ticket || ticket.decoded.isEmpty())
            return std::nullopt;
        a.ticket = ticket.decoded;
    }
    return a;
}

QByteArray mediaHeader(quint32 room, quint8 slot, quint64 seq)
{
    QByteArray h(kMediaHeaderBytes, '\0');
    h[0] = char(kMedia);
    qToLittleEndian<quint32>(room, h.data() + 1);
    h[5] = char(slot);
    qToLittleEndian<quint64>(seq, h.data() + 6);
    return h;
}

} // namespace conference::detail
