/*
 * Turns pictures into JPEG bytes meant to fit a size limit, and cuts centred squares out of them.
 * The two resizing entry points share compressByResizing, which measures each try with jpegData
 * and shrinks the picture with redraw; kv_compressByQuality keeps the pixels and lowers the JPEG
 * quality instead. Nothing is kept between calls.
 */
#include "KVImageHelper.h"

#include <QBuffer>
#include <QImageWriter>
#include <QPainter>

#include <cmath>

namespace {

QSizeF pointSize(const QImage &image)
{
    const double scale = image.devicePixelRatio() > 0 ? image.devicePixelRatio() : 1.0;
    return QSizeF(image.width() / scale, image.height() / scale);
}

// The image drawn stretched into width x height pixels, at scale 1.
QImage redraw(const QImage &image, int width, int height)
{
    QImage result(width, height, QImage::Format_ARGB32_Premultiplied);
    result.fill(Qt::transparent);
    QPainter painter(&result);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(0, 0, width, height), image, QRectF(image.rect()));
    painter.end();
    return result;
}

// JPEG length grows roughly with the pixel count, so each side is scaled by the root of
// limit/length. With a limit of 100 KB and a first JPEG of 400 KB the ratio is 0.25 and the factor
// 0.5: 1000 x 800 at scale 1 becomes 500 x 400.
QByteArray compressByResizing(const QImage &image, qint32 lengthLimit, int quality)
{
    const qint64 limit = qint64(lengthLimit) * 1024;
    QImage current = image;
    QByteArray data = KVImageHelper::jpegData(current, quality);
    while (!data.isEmpty() && data.size() > limit) {
        const double ratio = double(limit) / double(data.size());
        const float factor = std::sqrt(float(ratio));
        // On a picture of scale 2 the first pass also halves the pixels, as 2000 pixels count as
        // 1000 points. redraw answers at scale 1, so later passes shrink by the factor alone.
        const QSizeF points = pointSize(current);
        const int width = int(points.width() * factor);
        const int height = int(points.height() * factor);
        if (width <= 0 || height <= 0)
            break; // nothing left to draw: keep the last real picture
        current = redraw(current, width, height);
        const QByteArray next = KVImageHelper::jpegData(current, quality);
        const bool noProgress = next.size() == data.size();
        data = next;
        if (noProgress)
            break;
    }
    return data;
}

} // namespace

QByteArray KVImageHelper::jpegData(const QImage &image, int quality)
{
    if (image.isNull())
        return {};
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(qBound(0, quality, 100));
    if (!writer.write(image))
        return {};
    return data;
}

QByteArray KVImageHelper::kv_compressImage(const QImage &image, qint32 lengthLimit)
{
    return compressByResizing(image, lengthLimit, 82);
}

QByteArray KVImageHelper::kv_compressBySize(const QImage &image, qint32 lengthLimit)
{
    return compressByResizing(image, lengthLimit, 100);
}

QByteArray KVImageHelper::kv_compressByQuality(const QImage &image, qint32 lengthLimit)
{
    const qint64 limit = qint64(lengthLimit) * 1024;
    int quality = 100;
    QByteArray data = jpegData(image, quality);
    // Each try encodes the original again, so losses do not add up. At most 51 encodings run (100,
    // 98, ... 0), and the one at 0 is returned even when over the limit.
    while (data.size() > limit && quality > 0) {
        quality -= 2;
        data = jpegData(image, quality);
    }
    return data;
}

QImage KVImageHelper::kv_cutCenterImage(const QImage &image, const QSizeF &maxSize)
{
    const QSizeF points = pointSize(image);
    if (image.isNull() || maxSize.width() <= 0 || maxSize.height() <= 0)
        return {};
    const double side = qMin(points.width(), points.height());
    const float offset = float(std::fabs(points.width() - points.height()) / 2.0);
    const QPointF origin = points.width() > points.height() ? QPointF(offset, 0) : QPointF(0, offset);
    // The square is taken in points: on a picture of scale 2 it covers the same part as on one
    // of scale 1.
    const double scale = image.devicePixelRatio() > 0 ? image.devicePixelRatio() : 1.0;
    // For 300 x 200 points at scale 2 the side is 200 and the offset 50, which gives the pixels
    // from (100, 0), 400 x 400. toAlignedRect rounds outwards, so the intersection keeps the
    // square inside the picture.
    const QRect square = QRectF(origin * scale, QSizeF(side, side) * scale).toAlignedRect().intersected(image.rect());
    if (square.isEmpty())
        return {};
    const QImage cut = image.copy(square);
    return redraw(cut, int(std::ceil(maxSize.width())), int(std::ceil(maxSize.height())));
}
