/*
 * Keeps a picture's rendering mode and cap insets as text entries inside the QImage itself, so
 * copies carry them along. The writers add their entry to a copy and return it; the readers parse
 * it back and fall to a default when it is missing or malformed. Null images pass through
 * untouched.
 */
#include "Image.h"

#include <QPainter>

namespace platform {

namespace {
const QString kModeKey = QStringLiteral("platform.renderingMode");
const QString kCapsKey = QStringLiteral("platform.capInsets");
} // namespace

QImage resizableImageWithCapInsets(const QImage &image, const EdgeInsets &caps)
{
    if (image.isNull())
        return image;
    QImage out = image;
    out.setText(kCapsKey, QStringLiteral("%1,%2,%3,%4").arg(caps.top).arg(caps.left).arg(caps.bottom).arg(caps.right));
    return out;
}

std::optional<EdgeInsets> capInsets(const QImage &image)
{
    // An image without the entry gives an empty text, which splits into one part, so it has no
    // caps.
    const QStringList parts = image.text(kCapsKey).split(QLatin1Char(','));
    if (parts.size() != 4)
        return std::nullopt;
    EdgeInsets caps;
    double *fields[] = {&caps.top, &caps.left, &caps.bottom, &caps.right};
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        *fields[i] = parts[i].toDouble(&ok);
        if (!ok)
            return std::nullopt;
    }
    return caps;
}

QImage imageWithRenderingMode(const QImage &image, ImageRenderingMode mode)
{
    if (image.isNull())
        return image;
    QImage out = image;
    out.setText(kModeKey, QString::number(int(mode)));
    return out;
}

ImageRenderingMode renderingMode(const QImage &image)
{
    bool ok = false;
    const int v = image.text(kModeKey).toInt(&ok);
    // A missing entry fails toInt and ends as Automatic, as does a number outside the enum's three
    // values.
    if (!ok || v < 0 || v > 2)
        return ImageRenderingMode::Automatic;
    return ImageRenderingMode(v);
}

QSizeF imageSize(const QImage &image)
{
    if (image.isNull())
        return QSizeF(0, 0);
    return image.deviceIndependentSize();
}

QImage tintedImage(const QImage &image, const QColor &color)
{
    if (image.isNull())
        return image;
    // SourceIn needs an alpha channel to work on: it keeps the picture's alpha and takes the
    // colour from the fill, so a half-transparent pixel stays half-transparent under an opaque
    // colour.
    QImage out = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter p(&out);
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(out.rect(), color);
    p.end();
    out.setDevicePixelRatio(image.devicePixelRatio());
    return out;
}

} // namespace platform
