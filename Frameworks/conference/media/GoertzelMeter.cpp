/*
 * Measures one frequency by running the samples through a two-term recurrence, then takes the
 * magnitude from its last two states. The constructor fixes the coefficients, so one meter can
 * measure many stretches.
 */
#include "GoertzelMeter.h"

#include <cmath>
#include <numbers>

namespace conference {

GoertzelMeter::GoertzelMeter(double frequencyHz, int sampleRate)
{
    const double omega = 2.0 * std::numbers::pi * frequencyHz / sampleRate;
    m_cos = std::cos(omega);
    m_sin = std::sin(omega);
    m_coefficient = 2.0 * m_cos;
}

double GoertzelMeter::levelDb(const qint16 *samples, qsizetype count) const
{
    if (count <= 0)
        return -200;
    double s1 = 0, s2 = 0;
    for (qsizetype i = 0; i < count; ++i) {
        const double s0 = samples[i] + m_coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double real = s1 - s2 * m_cos;
    const double imaginary = s2 * m_sin;
    // A sine of amplitude A over N samples gives a magnitude of about A*N/2.
    const double amplitude = 2.0 * std::sqrt(real * real + imaginary * imaginary) / double(count);
    if (amplitude <= 0)
        return -200;
    // An amplitude of 3277 gives 20 * log10(0.1), about -20 dB.
    return std::max(-200.0, 20.0 * std::log10(amplitude / 32767.0));
}

} // namespace conference
