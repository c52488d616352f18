#pragma once

#include "PcmAudio.h"

#include <QList>

namespace conference {

// Keeps everything played, in order (tests and measurements read it back).
class BufferSink : public PcmSink {
public:
    void play(const qint16 *frame) override { m_samples.append(QList<qint16>(frame, frame + kFrameSamples)); }

    const QList<qint16> &samples() const { return m_samples; }
    void clear() { m_samples.clear(); }

private:
    QList<qint16> m_samples;
};

} // namespace conference
