// The server reads frames from any client that completes the handshake: reading every frame
// type's fields from hostile bytes must fail cleanly.
#include <detail/Frames.h>

#include <cstddef>
#include <cstdint>

using namespace imclient::detail;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray plain(reinterpret_cast<const char *>(data), qsizetype(size));
    FrameReader r(plain);
    quint64 a = 0, b = 0;
    quint32 code = 0;
    QString text, name;
    QByteArray body, hash, options;
    ClientMeta meta;
    switch (r.type()) {
    case Frame::Login: r.read(body, a, meta); break;
    case Frame::Request: r.read(a, text, body, meta); (void)meta.sessionId(); break;
    case Frame::PushAck: r.read(a); break;
    case Frame::UploadBegin: r.read(a, name, b, hash, options, meta); break;
    case Frame::UploadChunk: r.read(a, b, body); break;
    case Frame::Response: r.read(a, b, body); break;
    case Frame::Push: r.read(a, text); break;
    case Frame::UploadDone: r.read(a, code, text); break;
    default: r.read(a); break;
    }
    return 0;
}
