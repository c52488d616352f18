#pragma once

#include "ClientMeta.h"

#include <QByteArray>
#include <QString>

#include <cstring>

namespace imclient::detail {

// ENet channels of one connection.
enum Channel : int { ControlChannel = 0, RequestChannel = 1, PushChannel = 2, UploadChannel = 3 };

constexpr quint32 kProtocolVersion = 1;
constexpr int kKeyBytes = 32;
inline const QByteArray kHelloTag = QByteArrayLiteral("LMH1");   // client -> server, plain
inline const QByteArray kWelcomeTag = QByteArrayLiteral("LMW1"); // server -> client, plain + proof
inline const QByteArray kProofText = QByteArrayLiteral("LMOK");

// The first step costs the server nothing to remember: before its ENet CONNECT a client asks for
// a cookie, which the server computes from the asker's address and port, the data its CONNECT
// will carry and the time, and forgets. The CONNECT then carries the cookie as its connect id,
// so only a peer that can receive at its address gets a connection slot; one without a valid
// cookie is dropped unanswered. The request is padded above the reply's size: the server cannot
// be used to amplify traffic towards a forged address. Little-endian fields.
//   request: tag, CONNECT data (4), nonce (8), zeros up to kCookieRequestBytes
//   reply:   tag, nonce (8), cookie (4)
// The CONNECT data holds the protocol version in its low byte and the client's choice above it,
// so that clients behind one address and port get cookies of their own.
inline const QByteArray kCookieRequestTag = QByteArrayLiteral("LMC?");
inline const QByteArray kCookieReplyTag = QByteArrayLiteral("LMC!");
constexpr int kCookieRequestBytes = 32;
constexpr int kCookieReplyBytes = 16;
constexpr quint32 kProtocolVersionMask = 0xFF;

// Frames inside the encrypted packets: one type byte, then the fields in the form QDataStream
// (Qt 6.4) gives them: integers big-endian; a bool as one byte; a byte array or a text as its
// length in bytes (32 bits, 0xFFFFFFFF for a null one) and its bytes, a text in UTF-16
// big-endian. Written and read here directly: a QDataStream over a QBuffer for each frame cost
// more than the rest of the frame's handling.
enum class Frame : quint8 {
    Ping = 1,          // c->s (control)
    Pong,              // s->c
    Login,             // c->s: body, last push seq, meta
    LoginResult,       // s->c: state, message
    Logout,            // c->s
    LogoutResult,      // s->c: ok
    State,             // s->c: forced state (2 kicked, 6 app too old)
    OtherLogin,        // s->c: text
    Request = 20,      // c->s (request): id, cmd, body, meta
    Response,          // s->c: id, code, text
    Push = 30,         // s->c (push): seq, text
    PushAck,           // c->s: seq
    UploadBegin = 40,  // c->s (upload): handle, name, size, sha256, options, meta
    UploadReady,       // s->c: handle, code
    UploadChunk,       // c->s: handle, offset, data
    UploadAck,         // s->c: handle, bytes received
    UploadEnd,         // c->s: handle
    UploadDone,        // s->c: handle, code, url
    UploadCancel,      // c->s: handle
};

using ClientMeta = imclient::ClientMeta;

namespace codec {
constexpr quint32 kNullLength = 0xffffffffu;

inline qsizetype sizeOf(quint8) { return 1; }
inline qsizetype sizeOf(bool) { return 1; }
inline qsizetype sizeOf(quint32) { return 4; }
inline qsizetype sizeOf(quint64) { return 8; }
inline qsizetype sizeOf(const QByteArray &b) { return 4 + b.size(); }
inline qsizetype sizeOf(const QString &s) { return 4 + 2 * s.size(); }
inline qsizetype sizeOf(const ClientMeta &m)
{
    return 8 + sizeOf(m.cookie) + sizeOf(m.userAgent) + sizeOf(m.env) + sizeOf(m.project);
}

template <typename T>
inline char *putInt(char *out, T value)
{
    for (int i = int(sizeof(T)) - 1; i >= 0; --i) {
        *out++ = char(quint8(value >> (8 * i)));
    }
    return out;
}
inline char *put(char *out, quint8 v) { return putInt(out, v); }
inline char *put(char *out, bool v) { return putInt(out, quint8(v ? 1 : 0)); }
inline char *put(char *out, quint32 v) { return putInt(out, v); }
inline char *put(char *out, quint64 v) { return putInt(out, v); }
inline char *put(char *out, const QByteArray &b)
{
    if (b.isNull())
        return putInt(out, kNullLength);
    out = putInt(out, quint32(b.size()));
    if (!b.isEmpty())
        std::memcpy(out, b.constData(), size_t(b.size()));
    return out + b.size();
}
inline char *put(char *out, const QString &s)
{
    if (s.isNull())
        return putInt(out, kNullLength);
    out = putInt(out, quint32(2 * s.size()));
    for (const QChar c : s) {
        *out++ = char(quint8(c.unicode() >> 8));
        *out++ = char(quint8(c.unicode()));
    }
    return out;
}
inline char *put(char *out, const ClientMeta &m)
{
    out = put(out, m.uid);
    out = put(out, m.cookie);
    out = put(out, m.userAgent);
    out = put(out, m.env);
    return put(out, m.project);
}
} // namespace codec

template <typename... Fields>
QByteArray encodeFrame(Frame type, const Fields &...fields)
{
    QByteArray out(1 + (qsizetype(0) + ... + codec::sizeOf(fields)), Qt::Uninitialized);
    [[maybe_unused]] char *at = codec::put(out.data(), quint8(type)); // unused when there are no fields
    ((at = codec::put(at, fields)), ...);
    return out;
}

// Reads a frame's type; the reader is left at its fields. A read past the end, or a text of an
// odd number of bytes, fails the read (and every later one).
class FrameReader {
public:
    explicit FrameReader(const QByteArray &plain) : m_data(plain)
    {
        quint8 t = 0;
        get(t);
        m_type = Frame(t);
    }
    Frame type() const { return m_type; }
    template <typename... Fields>
    bool read(Fields &...fields)
    {
        (get(fields), ...);
        return m_ok;
    }

private:
    bool take(qsizetype n, const char **at)
    {
        if (!m_ok || m_data.size() - m_pos < n) {
            m_ok = false;
            m_pos = m_data.size();
            return false;
        }
        *at = m_data.constData() + m_pos;
        m_pos += n;
        return true;
    }
    template <typename T>
    void getInt(T &v)
    {
        const char *at = nullptr;
        v = 0;
        if (!take(qsizetype(sizeof(T)), &at))
            return;
        for (size_t i = 0; i < sizeof(T); ++i)
            v = T((v << 8) | T(quint8(at[i])));
    }
    void get(quint8 &v) { getInt(v); }
    void get(quint32 &v) { getInt(v); }
    void get(quint64 &v) { getInt(v); }
    void get(bool &v)
    {
        quint8 b = 0;
        getInt(b);
        v = b != 0;
    }
    void get(QByteArray &b)
    {
        b.clear();
        quint32 length = 0;
        getInt(length);
        const char *at = nullptr;
        if (!m_ok || length == codec::kNullLength)
            return;
        if (!take(qsizetype(length), &at))
            return;
        b = QByteArray(at, qsizetype(length));
    }
    void get(QString &s)
    {
        s.clear();
        quint32 length = 0;
        getInt(length);
        const char *at = nullptr;
        if (!m_ok || length == codec::kNullLength)
            return;
        if (length & 1) {
            m_ok = false;
            return;
        }
        if (!take(qsizetype(length), &at))
            return;
        if (length == 0) {
            s = QString(QLatin1String(""));
            return;
        }
        s.resize(qsizetype(length / 2));
        QChar *out = s.data();
        for (quint32 i = 0; i < length / 2; ++i)
            out[i] = QChar(char16_t((quint8(at[2 * i]) << 8) | quint8(at[2 * i + 1])));
    }
    void get(ClientMeta &m)
    {
        get(m.uid);
        get(m.cookie);
        get(m.userAgent);
        get(m.env);
        get(m.project);
    }

    QByteArray m_data;
    qsizetype m_pos = 0;
    bool m_ok = true;
    Frame m_type;
};

} // namespace imclient::detail
