/*
 * Cuts an encoded picture into numbered pieces, each with a four-byte header, and reads such a
 * piece back; split() builds its output through serialize(), and parse() is the inverse.
 */
#include "VideoFragment.h"

#include <QtEndian>

namespace conference {

QByteArray VideoFragment::serialize() const
{
    QByteArray out(kHeaderSize, Qt::Uninitialized);
    qToBigEndian<quint16>(frame, out.data());
    out[2] = char(index);
    out[3] = char(count);
    out.append(data);
    return out;
}

std::optional<VideoFragment> VideoFragment::parse(const QByteArray &payload)
{
    if (payload.size() <= kHeaderSize)
        return std::nullopt;
    VideoFragment f;
    f.frame = qFromBigEndian<quint16>(payload.constData());
    f.index = quint8(payload[2]);
    f.count = quint8(payload[3]);
    // VideoReassembler uses index to address a list of count entries, so this check keeps it in
    // range.
    if (f.count == 0 || f.index >= f.count)
        return std::nullopt;
    f.data = payload.mid(kHeaderSize);
    return f;
}

QList<QByteArray> VideoFragment::split(quint16 frame, const QByteArray &jpeg, int maxPayload)
{
    const int room = maxPayload - kHeaderSize;
    if (room <= 0 || jpeg.isEmpty())
        return {};
    const qsizetype needed = (jpeg.size() + room - 1) / room;
    if (needed > kMaxPieces)
        return {};
    // Pieces of even size, so that none is a runt.
    const qsizetype size = (jpeg.size() + needed - 1) / needed;
    // The even size is at most room, so this equals needed: 2500 bytes with room for 1196 give 3
    // pieces of 834, 834 and 832 bytes, not 1196, 1196 and 108.
    const qsizetype pieces = (jpeg.size() + size - 1) / size;
    QList<QByteArray> out;
    out.reserve(pieces);
    for (qsizetype i = 0; i < pieces; ++i) {
        VideoFragment f;
        f.frame = frame;
        f.index = quint8(i);
        f.count = quint8(pieces);
        f.data = jpeg.mid(i * size, size);
        out.append(f.serialize());
    }
    return out;
}

} // namespace conference
