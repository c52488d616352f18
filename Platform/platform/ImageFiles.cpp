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

QSize imageFileSize(const QString &path)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    if (!reader.canRead())
        return {};
    return uprightSize(reader);
}

QImage readImageFile(const QString &path, const QSize &bound, QSize *fullSize)
{
    QImageReader reader(path);
    return read(reader, bound, fullSize);
}

QImage readImage(QIODevice *device, const QSize &bound, QSize *fullSize)
{
    QImageReader reader(device);
    return read(reader, bound, fullSize);
}

} // namespace platform
