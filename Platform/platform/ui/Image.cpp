#include "Image.h"

#include <QPainter>

namespace platform {

namespace {
const QString kModeKey = QStringLiteral("platform.renderingMode");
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
    QImage out = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter p(&out);
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(out.rect(), color);
    p.end();
    out.setDevicePixelRatio(image.devicePixelRatio());
    return out;
}

} // namespace platform
