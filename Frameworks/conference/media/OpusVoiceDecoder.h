#pragma once

#include <QByteArray>
#include <QString>

struct OpusDecoder;

namespace conference {

// One call's voice decoder (mono 48 kHz, 20 ms frames). Each call gives one frame of
// kFrameSamples samples: from its packet; rebuilt from the next packet's redundancy; or guessed
// by Opus's concealment. Loads libopus when made. Engine thread.
class OpusVoiceDecoder {
public:
    OpusVoiceDecoder();
    ~OpusVoiceDecoder();
    OpusVoiceDecoder(const OpusVoiceDecoder &) = delete;
    OpusVoiceDecoder &operator=(const OpusVoiceDecoder &) = delete;

    bool isValid() const { return m_decoder != nullptr; }
    QString error() const { return m_error; }

    // False when the packet could not be decoded; the frame is then concealed instead.
    bool decode(const QByteArray &packet, qint16 *frame);
    // The frame before `nextPacket`, from its redundancy (concealed when it carries none).
    void decodeFromNext(const QByteArray &nextPacket, qint16 *frame);
    void conceal(qint16 *frame);

private:
    OpusDecoder *m_decoder = nullptr;
    QString m_error;
};

} // namespace conference
