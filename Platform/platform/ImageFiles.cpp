#include "ImageFiles.h"

#include <QImageReader>

namespace platform {
namespace {

// The reader reports the stored size and scales in stored orientation; only the quarter turns
// swap width and height.
bool turnsQuarter(const QImageReader &reader)
{
    return reader.transformation() & QImageIOHandler::TransformationRotate90;
}

QSize uprightSize(const QImageReader &reader)
{
    QSize size = reader.size();
    if (size.isValid() && turnsQuarter(reader))
        size.transpose();
    return size;
}

// Names the format when the first bytes tell it, so that only its own reader is asked. False
// when the device cannot be read from.
bool knowFormat(QImageReader &reader)
{
    QIODevice *device = reader.device();
    if (!device || (!device->isOpen() && !device->open(QIODevice::ReadOnly)))
        return false;
    const QByteArray format = imageFormatOfData(device->peek(8));
    if (format.isEmpty())
        return false;
    reader.setFormat(format);
    reader.setAutoDetectImageFormat(false);
    return true;
}

QImage read(QImageReader &reader, const QSize &bound, QSize *fullSize)
{
    reader.setAutoTransform(true);
    const QSize full = uprightSize(reader);
    if (fullSize)
        *fullSize = full;
    // A long strip can need its whole width to cover the bound's height: then it is read whole,
    // never decoded larger than it is.
    const QSize covering = bound.isEmpty() || !full.isValid() ? full : full.scaled(bound, Qt::KeepAspectRatioByExpanding);
    if (covering.width() < full.width() && covering.height() < full.height()) {
        QSize scaled = covering;
        if (turnsQuarter(reader))
            scaled.transpose();
        reader.setScaledSize(scaled);
    }
    QImage image = reader.read();
    if (fullSize && !full.isValid() && !image.isNull())
        *fullSize = image.size(); // formats that tell their size only once decoded
    return image;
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

QSize imageFileSize(const QString &path)
{
    {
        QImageReader reader(path);
        reader.setAutoTransform(true);
        if (knowFormat(reader) && reader.canRead())
            return uprightSize(reader);
    }
    QImageReader reader(path);
    reader.setAutoTransform(true);
    if (!reader.canRead())
        return {};
    return uprightSize(reader);
}

QImage readImageFile(const QString &path, const QSize &bound, QSize *fullSize)
{
    {
        QImageReader reader(path);
        if (knowFormat(reader)) {
            QImage image = read(reader, bound, fullSize);
            if (!image.isNull())
                return image;
        }
    }
    QImageReader reader(path);
    return read(reader, bound, fullSize);
}

QImage readImage(QIODevice *device, const QSize &bound, QSize *fullSize)
{
    const qint64 start = device && device->isOpen() ? device->pos() : 0;
    {
        QImageReader reader(device);
        // A device read once cannot be read again: it gets no second try.
        if (knowFormat(reader)) {
            QImage image = read(reader, bound, fullSize);
            if (!image.isNull() || device->isSequential() || !device->seek(start))
                return image;
        }
    }
    QImageReader reader(device);
    return read(reader, bound, fullSize);
}

} // namespace platform
