#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <optional>

namespace conference {

// One voice frame on the wire: sequence (16 bits), timestamp (32 bits, in samples at 48 kHz),
// both big-endian, then the Opus packet (README). The sequence counts frames sent, so a pause
// in sending leaves no gap in it, while the timestamp keeps counting time.
struct AudioPayload {
    static constexpr int kHeaderSize = 6;

    quint16 sequence = 0;
    quint32 timestamp = 0;
    QByteArray opus;

    QByteArray serialize() const;
    // Empty for anything too short to carry an Opus packet.
    static std::optional<AudioPayload> parse(const QByteArray &payload);
};

} // namespace conference
