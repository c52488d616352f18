#pragma once

#include <QByteArray>
#include <QString>

struct OpusEncoder;

namespace conference {

// One call's voice encoder: mono 48 kHz, 20 ms frames, tuned for speech, with in-band forward
// error correction so that a lost frame can be rebuilt from the packet after it. Loads libopus
// when made. Engine thread.
class OpusVoiceEncoder {
public:
    OpusVoiceEncoder(int bitrate, int expectedLossPercent);
    ~OpusVoiceEncoder();
    OpusVoiceEncoder(const OpusVoiceEncoder &) = delete;
    OpusVoiceEncoder &operator=(const OpusVoiceEncoder &) = delete;

    bool isValid() const { return m_encoder != nullptr; }
    QString error() const { return m_error; }
    // One frame of kFrameSamples samples, in at most maxBytes; empty when it could not be encoded.
    QByteArray encode(const qint16 *frame, int maxBytes = 1275);

private:
    OpusEncoder *m_encoder = nullptr;
    QString m_error;
};

} // namespace conference
