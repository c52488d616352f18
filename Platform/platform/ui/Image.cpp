#include "Image.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QPainter>

namespace platform {

namespace {
const QString kModeKey = QStringLiteral("platform.renderingMode");
const QString kCapsKey = QStringLiteral("platform.capInsets");

QImage readWith(QImageReader &reader, const QByteArray &format, bool autoTransform)
{
    if (!format.isEmpty()) {
        reader.setFormat(format);
        reader.setAutoDetectImageFormat(false);
    }
    reader.setAutoTransform(autoTransform);
    return reader.read();
}
} // namespace

QByteArray imageFormatOfData(const QByteArray &head)
{
    if (head.startsWith("\x89PNG\r\n\x1a\n"))
        return QByteArrayLiteral("png");
    if (head.startsWith("\xff\xd8\xff"))
        return QByteArrayLiteral("jpeg");
    if (head.startsWith("GIF87a") || head.startsWith("GIF89a"))
        return QByteArrayLiteral("gif");
    return {};
}

QImage decodeImage(const QByteArray &data, bool autoTransform)
{
    if (data.isEmpty())
        return {};
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    const QByteArray format = imageFormatOfData(data.left(8));
    if (!format.isEmpty()) {
        QImageReader reader(&buffer);
        const QImage image = readWith(reader, format, autoTransform);
        if (!image.isNull())
            return image;
        buffer.seek(0);
    }
    QImageReader reader(&buffer);
    return readWith(reader, {}, autoTransform);
}

QImage imageFromFile(const QString &path)
{
    QByteArray format;
    {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            format = imageFormatOfData(file.read(8));
    }
    if (!format.isEmpty()) {
        QImageReader reader(path);
        const QImage image = readWith(reader, format, reader.autoTransform());
        if (!image.isNull())
            return image;
    }
    return QImage(path);
}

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
