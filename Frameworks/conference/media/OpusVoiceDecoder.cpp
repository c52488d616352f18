/*
 * Turns one Opus packet, or the absence of one, into exactly one 20 ms frame through the function
 * table that OpusLibrary loads. decode() and decodeFromNext() fall back to conceal(), and
 * conceal() to zeros, so the caller's buffer is filled on every path. Frames must be asked for in
 * playout order, because the decoder's state carries over from one frame to the next.
 */
#include "OpusVoiceDecoder.h"

#include "OpusLibrary.h"
#include "PcmAudio.h"

#include <opus.h>

#include <algorithm>

namespace conference {

OpusVoiceDecoder::OpusVoiceDecoder()
{
    const OpusLibrary *opus = OpusLibrary::get();
    if (!opus) {
        m_error = OpusLibrary::loadError();
        return;
    }
    int error = OPUS_OK;
    m_decoder = opus->decoderCreate(kSampleRate, 1, &error);
    if (!m_decoder || error != OPUS_OK) {
        m_error = QString::fromUtf8(opus->strerror(error));
        m_decoder = nullptr;
    }
}

OpusVoiceDecoder::~OpusVoiceDecoder()
{
    if (m_decoder)
        OpusLibrary::get()->decoderDestroy(m_decoder);
}

bool OpusVoiceDecoder::decode(const QByteArray &packet, qint16 *frame)
{
    if (!m_decoder) {
        std::fill(frame, frame + kFrameSamples, qint16(0));
        return false;
    }
    // The last argument chooses what is decoded: 0 is the packet's own frame, 1 (in
    // decodeFromNext) the redundant copy of the frame before it.
    const int got = OpusLibrary::get()->decode(m_decoder, reinterpret_cast<const unsigned char *>(packet.constData()),
                                               int(packet.size()), frame, kFrameSamples, 0);
    if (got == kFrameSamples)
        return true;
    conceal(frame);
    return false;
}

void OpusVoiceDecoder::decodeFromNext(const QByteArray &nextPacket, qint16 *frame)
{
    if (!m_decoder) {
        std::fill(frame, frame + kFrameSamples, qint16(0));
        return;
    }
    const int got = OpusLibrary::get()->decode(m_decoder, reinterpret_cast<const unsigned char *>(nextPacket.constData()),
                                               int(nextPacket.size()), frame, kFrameSamples, 1);
    if (got != kFrameSamples)
        conceal(frame);
}

void OpusVoiceDecoder::conceal(qint16 *frame)
{
    // Null data tells Opus that a packet was lost, so it extrapolates from the frames decoded
    // before.
    const int got = m_decoder ? OpusLibrary::get()->decode(m_decoder, nullptr, 0, frame, kFrameSamples, 0) : 0;
    if (got != kFrameSamples)
        std::fill(frame, frame + kFrameSamples, qint16(0));
}

} // namespace conference
