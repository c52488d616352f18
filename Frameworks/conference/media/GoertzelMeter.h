#pragma once

#include <QtGlobal>

namespace conference {

// The level of one frequency in a stretch of 16-bit samples (Goertzel's filter): dB relative to
// a full-scale sine, so a tone made at -20 dB measures about -20 dB; -200 for silence.
class GoertzelMeter {
public:
    GoertzelMeter(double frequencyHz, int sampleRate);
    double levelDb(const qint16 *samples, qsizetype count) const;

private:
    double m_coefficient;
    double m_cos;
    double m_sin;
};

} // namespace conference
