#include "KVCalculateHelper.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QRectF>
#include <QScreen>

#include <cmath>

QString KVCalculateHelper::formatFloat(float value)
{
    if (std::fmod(value, 1.0f) == 0.0f)
        return QString::asprintf("%.0f", double(value));
    // Times ten as a 32-bit value, as the amount itself is one.
    const float tenfold = value * 10.0f;
    if (std::fmod(tenfold, 1.0f) == 0.0f)
        return QString::asprintf("%.1f", double(value));
    return QString::asprintf("%.2f", double(value));
}

QSizeF KVCalculateHelper::calculateTextSize(const QString &text, const QSizeF &size, float font)
{
    return calculateTextSize(text, size, systemFontOfSize(font));
}

QSizeF KVCalculateHelper::calculateTextSize(const QString &text, const QSizeF &size, const QFont &textFont)
{
    const QFontMetricsF metrics(textFont);
    return metrics.boundingRect(QRectF(QPointF(0, 0), size), Qt::TextWordWrap, text).size();
}

QFont KVCalculateHelper::systemFontOfSize(double size)
{
    QFont font = QGuiApplication::font();
    // Layout units are the screen's logical pixels; a point size keeps fractional sizes.
    const QScreen *screen = QGuiApplication::primaryScreen();
    const double dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
    if (size > 0)
        font.setPointSizeF(size * 72.0 / dpi);
    return font;
}
