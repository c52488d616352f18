/*
 * Plays the part of a media engine with numbered dummy payloads instead of sound and pictures.
 * tick() sends what is due and makes local frames, received() checks what the other side's fake
 * engine sent, and both write to the shared record under its mutex. Sending and frame handlers run
 * with that mutex released.
 */
#include "FakeMediaEngine.h"

#include <QtEndian>

namespace testsupport {

// Byte 0 is the letter, bytes 1 to 4 the counter in little-endian order, the rest filler. The same
// arguments give the same bytes, which lets received() rebuild and compare a payload.
QByteArray FakeMediaEngine::payload(Stream stream, quint32 counter)
{
    QByteArray p(stream == Video ? 1000 : 60, char(0x5a));
    p[0] = stream == Video ? 'V' : 'A';
    qToLittleEndian<quint32>(counter, p.data() + 1);
    return p;
}

void FakeMediaEngine::tick(qint64 nowMs, const Send &send)
{
    for (int s = 0; s < 2; ++s) {
        bool on;
        quint32 counter = 0;
        {
            std::lock_guard lock(m_record->mutex);
            on = s == Video ? m_record->sendVideo : m_record->sendAudio;
            // A due time of -1 means at once, so a stream switched on again sends on its next
            // tick. Counters start at 1, leaving 0 for "nothing to send".
            if (on && (m_due[s] < 0 || nowMs >= m_due[s]))
                counter = ++m_record->sent[s];
        }
        if (!on) {
            m_due[s] = -1;
            continue;
        }
        if (counter) {
            // Counted from this tick, so delays are not made up: due at 20 but ticked at 27, the
            // next is due at 47.
            m_due[s] = nowMs + 20;
            send(Stream(s), payload(Stream(s), counter));
        }
    }
    if (m_localFrames && (m_localDue < 0 || nowMs >= m_localDue)) {
        m_localDue = nowMs + 66;
        QImage frame(16, 16, QImage::Format_RGB32);
        frame.fill(Qt::green);
        m_localFrames(frame);
    }
}

void FakeMediaEngine::received(Stream stream, const QByteArray &payload, qint64)
{
    const int s = stream == Video ? 1 : 0;
    const quint32 counter = payload.size() >= 5 ? qFromLittleEndian<quint32>(payload.constData() + 1) : 0;
    const bool wellFormed = counter && payload == FakeMediaEngine::payload(stream, counter);
    {
        std::lock_guard lock(m_record->mutex);
        if (!wellFormed) {
            ++m_record->malformed;
            return;
        }
        // A repeated counter is still appended, so receivedOf() includes duplicates.
        if (m_record->received[s].contains(counter))
            ++m_record->duplicates;
        m_record->received[s].append(counter);
    }
    if (stream == Video && m_peerFrames) {
        QImage frame(16, 16, QImage::Format_RGB32);
        // Red steps by 40 and wraps: counter 7 gives 280 % 256 = 24.
        frame.fill(QColor::fromRgb(counter * 40 % 256, 0, 255));
        m_peerFrames(frame);
    }
}

void FakeMediaEngine::setSendAudio(bool on)
{
    std::lock_guard lock(m_record->mutex);
    m_record->sendAudio = on;
}

void FakeMediaEngine::setSendVideo(bool on)
{
    std::lock_guard lock(m_record->mutex);
    m_record->sendVideo = on;
}

void FakeMediaEngine::setLocalFrameHandler(std::function<void(const QImage &)> handler)
{
    m_localFrames = std::move(handler);
    std::lock_guard lock(m_record->mutex);
    m_record->capturing = bool(m_localFrames);
}

void FakeMediaEngine::useBackCamera(bool back)
{
    std::lock_guard lock(m_record->mutex);
    m_record->backCamera = back;
}

void FakeMediaEngine::setBeautyLevel(double level)
{
    std::lock_guard lock(m_record->mutex);
    m_record->beauty = level;
}

} // namespace testsupport
