#pragma once

#include "PcmAudio.h"

#include <algorithm>

namespace conference {

// Nothing to say: zeros (a call whose microphone is not there).
class SilentSource : public PcmSource {
public:
    void read(qint16 *frame) override { std::fill(frame, frame + kFrameSamples, qint16(0)); }
};

} // namespace conference
