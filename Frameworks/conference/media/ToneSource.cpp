#include "ToneSource.h"

#include <cmath>
#include <numbers>

namespace conference {

ToneSource::ToneSource(double frequencyHz, double levelDb) : m_frequency(frequencyHz) { setLevel(levelDb); }

void ToneSource::setLevel(double levelDb)
{
    m_amplitude = levelDb <= -120 ? 0.0 : 32767.0 * std::pow(10.0, levelDb / 20.0);
}

void ToneSource::read(qint16 *frame)
{
    const double step = 2.0 * std::numbers::pi * m_frequency / kSampleRate;
    for (int i = 0; i < kFrameSamples; ++i) {
        // The phase from the sample count (kept within one period), so a long call does not drift.
        const qint64 n = m_samples + i;
        const double phase = step * double(n % qint64(kSampleRate * 100));
        frame[i] = m_silent ? 0 : qint16(std::lround(m_amplitude * std::sin(phase)));
    }
    m_samples += kFrameSamples;
}

} // namespace conference
