/*
 * Converts a voice frame to and from bytes; both functions rely on the same offsets, 0 and 2, so
 * they must change together.
 */
#include "AudioPayload.h"

#include <QtEndian>

namespace conference {

QByteArray AudioPayload::serialize() const
{
    QByteArray out(kHeaderSize, Qt::Uninitialized);
    qToBigEndian<quint16>(sequence, out.data());
    qToBigEndian<quint32>(timestamp, out.data() + 2);
    out.append(opus);
    return out;
}

std::optional<AudioPayload> AudioPayload::parse(const QByteArray &payload)
{
    // Exactly 6 bytes is refused too.
    if (payload.size() <= kHeaderSize)
        return std::nullopt;
    AudioPayload p;
    p.sequence = qFromBigEndian<quint16>(payload.constData());
    p.timestamp = qFromBigEndian<quint32>(payload.constData() + 2);
    p.opus = payload.mid(kHeaderSize);
    return p;
}

} // namespace conference
