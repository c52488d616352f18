#include "KVFixOrientation.h"

#include <QTransform>

QImage kv_fixOrientation(const QImage &image, KVImageOrientation orientation)
{
    if (orientation == KVImageOrientation::Up || image.isNull())
        return image;

    // The turn that shows the stored bitmap upright; QImage::transformed moves the result back
    // to the origin. (Qt's y axis points down, so a positive angle turns clockwise.)
    QTransform transform;
    switch (orientation) {
    case KVImageOrientation::Up:
        break;
    case KVImageOrientation::Down:
        transform.rotate(180);
        break;
    case KVImageOrientation::Left:
        transform.rotate(-90);
        break;
    case KVImageOrientation::Right:
        transform.rotate(90);
        break;
    case KVImageOrientation::UpMirrored:
        transform.scale(-1, 1);
        break;
    case KVImageOrientation::DownMirrored:
        transform.scale(1, -1);
        break;
    case KVImageOrientation::LeftMirrored:
        transform = QTransform(0, 1, 1, 0, 0, 0); // about the main diagonal
        break;
    case KVImageOrientation::RightMirrored:
        transform = QTransform(0, -1, -1, 0, 0, 0); // about the other diagonal
        break;
    }
    QImage upright = image.transformed(transform, Qt::FastTransformation);

    // The result is the displayed size in points, at scale 1.
    const double scale = image.devicePixelRatio() > 0 ? image.devicePixelRatio() : 1.0;
    if (scale != 1.0) {
        const QSize points(int(upright.width() / scale), int(upright.height() / scale));
        upright = points.isEmpty() ? QImage() : upright.scaled(points, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    upright.setDevicePixelRatio(1.0);
    return upright;
}
