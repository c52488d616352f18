#pragma once

#include <QtGlobal>

namespace conference {

// The call's sound: 48 kHz mono, 16-bit samples, in frames of 20 ms.
constexpr int kSampleRate = 48000;
constexpr int kFrameMs = 20;
constexpr int kFrameSamples = kSampleRate / 1000 * kFrameMs; // 960

// Where the voice sent comes from (a microphone, a tone in tests). Called on the engine's thread,
// once per frame while the call runs, with room for kFrameSamples samples. After a stall of the
// engine's thread the frames it missed are not asked for: a device source keeps only its newest
// sound, so that the call's delay does not grow by the stall.
class PcmSource {
public:
    virtual ~PcmSource() = default;
    virtual void read(qint16 *frame) = 0;
};

// Where the peer's voice goes (a loudspeaker, a buffer in tests). Called on the engine's thread,
// once per frame while the call runs, silence included, with kFrameSamples samples.
class PcmSink {
public:
    virtual ~PcmSink() = default;
    virtual void play(const qint16 *frame) = 0;
};

} // namespace conference
