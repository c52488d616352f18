#pragma once

#include <QByteArray>
#include <QImage>
#include <QSizeF>

// Picture compression before sending. Limits are in KB (the byte limit is the count times
// 1024); sizes are in points (a QImage's pixel size divided by its device pixel ratio).
class KVImageHelper {
public:
    // JPEG at quality 82, shrunk by the square root of limit/length per pass (both sides alike)
    // until it fits or a pass gains nothing; the last JPEG, which may still be over the limit
    // then. A pass that would leave no pixel is not made. Empty for a null image.
    static QByteArray kv_compressImage(const QImage &image, qint32 lengthLimit);
    // The same at quality 100.
    static QByteArray kv_compressBySize(const QImage &image, qint32 lengthLimit);
    // Never resizes: quality 100, then 2 points lower per try while over the limit, down to 0.
    static QByteArray kv_compressByQuality(const QImage &image, qint32 lengthLimit);
    // The centred square of the image (its shorter side) stretched into maxSize at scale 1;
    // none when either is empty.
    static QImage kv_cutCenterImage(const QImage &image, const QSizeF &maxSize);

    // The image as JPEG at the quality (0-100); empty when it cannot be encoded.
    static QByteArray jpegData(const QImage &image, int quality);
};
