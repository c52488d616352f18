#pragma once

#include "PcmAudio.h"

namespace conference {

// A sine tone at a frequency and a level (dB below full scale), continuous across frames; a
// level of at most -120 dB, or silence(), gives zeros without breaking the tone's phase.
class ToneSource : public PcmSource {
public:
    ToneSource(double frequencyHz, double levelDb);
    void read(qint16 *frame) override;

    void setLevel(double levelDb);
    void setSilent(bool silent) { m_silent = silent; }
    qint64 samplesRead() const { return m_samples; }

private:
    double m_frequency;
    double m_amplitude = 0;
    bool m_silent = false;
    qint64 m_samples = 0;
};

} // namespace conference
