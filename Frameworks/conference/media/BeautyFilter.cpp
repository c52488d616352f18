#include "BeautyFilter.h"

#include <QPainter>

#include <algorithm>

namespace conference {

QImage smoothFrame(const QImage &frame, double level)
{
    level = std::clamp(level, 0.0, 1.0);
    if (level <= 0.0 || frame.isNull())
        return frame;
    // A quarter size and back with smoothing: a blur of a few pixels for the cost of two scales.
    const QSize small((frame.width() + 3) / 4, (frame.height() + 3) / 4);
    const QImage blurred = frame.scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                               .scaled(frame.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QImage out = frame.convertToFormat(QImage::Format_RGB32);
    QPainter painter(&out);
    painter.setOpacity(level);
    painter.drawImage(0, 0, blurred);
    painter.end();
    return out;
}

} // namespace conference
