#include "OpusVoiceEncoder.h"

#include "OpusLibrary.h"
#include "PcmAudio.h"

#include <opus.h>

#include <algorithm>

namespace conference {

OpusVoiceEncoder::OpusVoiceEncoder(int bitrate, int expectedLossPercent)
{
    const OpusLibrary *opus = OpusLibrary::get();
    if (!opus) {
        m_error = OpusLibrary::loadError();
        return;
    }
    int error = OPUS_OK;
    m_encoder = opus->encoderCreate(kSampleRate, 1, OPUS_APPLICATION_VOIP, &error);
    if (!m_encoder || error != OPUS_OK) {
        m_error = QString::fromUtf8(opus->strerror(error));
        m_encoder = nullptr;
        return;
    }
    opus->encoderCtl(m_encoder, OPUS_SET_BITRATE(bitrate));
    opus->encoderCtl(m_encoder, OPUS_SET_INBAND_FEC(1));
    // The encoder spends bits on the redundancy only when told to expect loss.
    opus->encoderCtl(m_encoder, OPUS_SET_PACKET_LOSS_PERC(expectedLossPercent));
    opus->encoderCtl(m_encoder, OPUS_SET_SIGNAL(OPUS_SIGNAL_VOICE));
}

OpusVoiceEncoder::~OpusVoiceEncoder()
{
    if (m_encoder)
        OpusLibrary::get()->encoderDestroy(m_encoder);
}

QByteArray OpusVoiceEncoder::encode(const qint16 *frame, int maxBytes)
{
    if (!m_encoder)
        return {};
    // Opus's own bound for one packet; a 20 ms voice frame is far below it.
    unsigned char packet[1275];
    const int room = std::clamp(maxBytes, 1, int(sizeof packet));
    const int length = OpusLibrary::get()->encode(m_encoder, frame, kFrameSamples, packet, room);
    if (length <= 0)
        return {};
    return QByteArray(reinterpret_cast<const char *>(packet), length);
}

} // namespace conference
