#pragma once

#include "ClientMeta.h"

#include <QByteArray>
#include <QDataStream>
#include <QIODevice>
#include <QString>

namespace imclient {

// The wire form of a client's meta, inside the frames that carry it.
QDataStream &operator<<(QDataStream &out, const ClientMeta &meta);
QDataStream &operator>>(QDataStream &in, ClientMeta &meta);

} // namespace imclient

namespace imclient::detail {

// ENet channels of one connection.
enum Channel : int { ControlChannel = 0, RequestChannel = 1, PushChannel = 2, UploadChannel = 3 };

constexpr quint32 kProtocolVersion = 1;
constexpr int kKeyBytes = 32;
inline const QByteArray kHelloTag = QByteArrayLiteral("LMH1");   // client -> server, plain
inline const QByteArray kWelcomeTag = QByteArrayLiteral("LMW1"); // server -> client, plain + proof
inline const QByteArray kProofText = QByteArrayLiteral("LMOK");

// Frames inside the encrypted packets: one type byte, then the fields in QDataStream form.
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

template <typename... Fields>
QByteArray encodeFrame(Frame type, const Fields &...fields)
{
    QByteArray out;
    QDataStream stream(&out, QIODevice::WriteOnly);
    stream.setVersion(QDataStream::Qt_6_4);
    stream << quint8(type);
    ((stream << fields), ...);
    return out;
}

// Reads a frame's type; the stream is left at its fields.
class FrameReader {
public:
    explicit FrameReader(const QByteArray &plain) : m_data(plain), m_stream(m_data)
    {
        m_stream.setVersion(QDataStream::Qt_6_4);
        quint8 t = 0;
        m_stream >> t;
        m_type = Frame(t);
    }
    Frame type() const { return m_type; }
    template <typename... Fields>
    bool read(Fields &...fields)
    {
        ((m_stream >> fields), ...);
        return m_stream.status() == QDataStream::Ok;
    }

private:
    QByteArray m_data;
    QDataStream m_stream;
    Frame m_type;
};

} // namespace imclient::detail
