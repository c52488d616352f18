/*
 * Draws colour bars and a white block whose place follows from the time passed in alone, so equal
 * times give equal pictures.
 */
#include "TestPatternSource.h"

#include <QPainter>

namespace conference {

namespace {
const QColor kBars[] = {Qt::yellow, Qt::cyan, Qt::green, Qt::magenta, Qt::red, Qt::blue};
constexpr int kBarCount = int(sizeof kBars / sizeof kBars[0]);
constexpr qint64 kCrossingMs = 2000;
} // namespace

TestPatternSource::TestPatternSource(QSize size) : m_size(size) {}

int TestPatternSource::blockX(qint64 nowMs) const
{
    // The second modulo keeps the phase within 0 to 1999 for negative times too: -500 gives 1500,
    // which is x = 240 at a width of 320.
    const qint64 phase = ((nowMs % kCrossingMs) + kCrossingMs) % kCrossingMs;
    return int(phase * m_size.width() / kCrossingMs);
}

QImage TestPatternSource::grab(qint64 nowMs)
{
    QImage image(m_size, QImage::Format_RGB32);
    QPainter painter(&image);
    // Rounded up so that the bars reach the right edge: 320 / 6 gives 54, and six bars cover 324.
    const int barWidth = (m_size.width() + kBarCount - 1) / kBarCount;
    for (int i = 0; i < kBarCount; ++i)
        painter.fillRect(i * barWidth, 0, barWidth, m_size.height(), kBars[m_back ? kBarCount - 1 - i : i]);
    const int block = m_size.height() / 4;
    painter.fillRect(blockX(nowMs), (m_size.height() - block) / 2, block, block, Qt::white);
    return image;
}

} // namespace conference
