#pragma once

#include <QByteArray>
#include <QList>
#include <QtGlobal>

#include <optional>

namespace conference {

// One piece of a JPEG frame on the wire: frame number (16 bits, big-endian), piece index and
// piece count (8 bits each), then the piece's bytes (README).
struct VideoFragment {
    static constexpr int kHeaderSize = 4;
    static constexpr int kMaxPieces = 255;

    quint16 frame = 0;
    quint8 index = 0;
    quint8 count = 0;
    QByteArray data;

    QByteArray serialize() const;
    // Empty for a header that cannot be (no bytes, no pieces, an index past the count).
    static std::optional<VideoFragment> parse(const QByteArray &payload);
    // A whole frame cut into payloads of at most maxPayload bytes; empty when it needs more than
    // kMaxPieces of them.
    static QList<QByteArray> split(quint16 frame, const QByteArray &jpeg, int maxPayload);
};

} // namespace conference
