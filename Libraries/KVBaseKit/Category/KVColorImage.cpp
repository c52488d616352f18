/*
 * Makes bitmaps filled with a colour and redraws, places, crops and greys existing ones. Filled
 * and resized images start from one canvas helper, whose transparent bitmap lets a painter work in
 * points. Resizing hands that canvas to the drawing function, which asks the placement function
 * for the target rectangle and then paints. The placement function is pure geometry and touches no
 * image. Cropping copies pixels and greying paints onto a black bitmap of its own, so neither uses
 * the canvas.
 */
#include "KVColorImage.h"

#include <platform/Device.h>

#include <QPainter>

#include <cmath>

namespace {

// A ratio of 0 or less counts as 1, which keeps the division valid. 200 x 100 pixels at ratio 2
// are 100 x 50 points.
QSizeF imagePointSize(const QImage &image)
{
    const double scale = image.devicePixelRatio() > 0 ? image.devicePixelRatio() : 1.0;
    return QSizeF(image.width() / scale, image.height() / scale);
}

// A transparent canvas of the size in points at the scale.
QImage canvas(const QSizeF &size, double scale)
{
    // Part pixels round up: 10.2 points at scale 2 are 20.4 and take 21 pixels. The 1e-9 absorbs
    // floating-point noise, so 20.0000000001 stays 20 instead of becoming 21. The minimum of one
    // pixel each way keeps a tiny size from giving a null image.
    const QSize pixels(qMax(1, int(std::ceil(size.width() * scale - 1e-9))),
                       qMax(1, int(std::ceil(size.height() * scale - 1e-9))));
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    // Must be set before a painter opens the image, since the callers draw in points.
    image.setDevicePixelRatio(scale);
    // A new QImage holds uninitialised memory, and a placed picture may leave parts of it
    // uncovered.
    image.fill(Qt::transparent);
    return image;
}

} // namespace

QImage kv_imageWithColor(const QColor &color) { return kv_imageWithColor(color, QSizeF(1, 1)); }

QImage kv_imageWithColor(const QColor &color, const QSizeF &size)
{
    if (!color.isValid() || size.width() <= 0 || size.height() <= 0)
        return {};
    QImage image = canvas(size, platform::Device::current().screen().scale);
    QPainter painter(&image);
    painter.fillRect(QRectF(QPointF(0, 0), size), color);
    painter.end();
    return image;
}

QImage kv_imageByResizeToSize(const QImage &image, const QSizeF &size)
{
    return kv_imageByResizeToSize(image, size, KVViewContentMode::ScaleToFill);
}

QImage kv_imageByResizeToSize(const QImage &image, const QSizeF &size, KVViewContentMode contentMode)
{
    if (size.width() <= 0 || size.height() <= 0)
        return {};
    QImage result = canvas(size, image.devicePixelRatio() > 0 ? image.devicePixelRatio() : 1.0);
    QPainter painter(&result);
    // A null image draws nothing here, so the result is then the empty transparent canvas.
    kv_drawInRect(image, &painter, QRectF(QPointF(0, 0), size), contentMode, false);
    painter.end();
    return result;
}

QRectF kv_rectFitWithContentMode(const QRectF &rectIn, const QSizeF &imageSizeIn, KVViewContentMode contentMode)
{
    const QRectF rect = rectIn.normalized();
    const QSizeF size(std::fabs(imageSizeIn.width()), std::fabs(imageSizeIn.height()));
    const QPointF center = rect.center();
    auto placed = [](double x, double y, const QSizeF &s) { return QRectF(QPointF(x, y), s); };
    switch (contentMode) {
    case KVViewContentMode::ScaleAspectFit:
    case KVViewContentMode::ScaleAspectFill: {
        // The ratios below divide by these sizes. The empty rectangle answered here makes
        // kv_drawInRect return without drawing.
        if (rect.width() < 0.01 || rect.height() < 0.01 || size.width() < 0.01 || size.height() < 0.01)
            return QRectF(center, QSizeF(0, 0));
        // For a 200 x 100 picture in a 100 x 100 rectangle at the origin, 2 is not below 1: fit
        // takes 100 / 200 = 0.5 and gives 100 x 50 at (0, 25), while fill takes 100 / 100 = 1 and
        // gives 200 x 100 at (-50, 0).
        const bool imageNarrower = size.width() / size.height() < rect.width() / rect.height();
        double scale = 0;
        if (contentMode == KVViewContentMode::ScaleAspectFit)
            scale = imageNarrower ? rect.height() / size.height() : rect.width() / size.width();
        else
            scale = imageNarrower ? rect.width() / size.width() : rect.height() / size.height();
        const QSizeF scaled = size * scale;
        return placed(center.x() - scaled.width() / 2, center.y() - scaled.height() / 2, scaled);
    }
    // From here to BottomRight the picture keeps its own size, so one larger than the rectangle
    // reaches past it.
    case KVViewContentMode::Center:
        return placed(center.x() - size.width() / 2, center.y() - size.height() / 2, size);
    case KVViewContentMode::Top:
        return placed(center.x() - size.width() / 2, rect.top(), size);
    case KVViewContentMode::Bottom:
        return placed(center.x() - size.width() / 2, rect.bottom() - size.height(), size);
    case KVViewContentMode::Left:
        return placed(rect.left(), center.y() - size.height() / 2, size);
    case KVViewContentMode::Right:
        return placed(rect.right() - size.width(), center.y() - size.height() / 2, size);
    case KVViewContentMode::TopLeft:
        return placed(rect.left(), rect.top(), size);
    case KVViewContentMode::TopRight:
        return placed(rect.right() - size.width(), rect.top(), size);
    case KVViewContentMode::BottomLeft:
        return placed(rect.left(), rect.bottom() - size.height(), size);
    case KVViewContentMode::BottomRight:
        return placed(rect.right() - size.width(), rect.bottom() - size.height(), size);
    case KVViewContentMode::ScaleToFill:
    case KVViewContentMode::Redraw:
        break;
    }
    return rect;
}

void kv_drawInRect(const QImage &image, QPainter *context, const QRectF &rect, KVViewContentMode contentMode,
                   bool clipsToBounds)
{
    if (!context || !context->isActive() || image.isNull())
        return;
    const QRectF target = kv_rectFitWithContentMode(rect, imagePointSize(image), contentMode);
    if (target.width() == 0 || target.height() == 0)
        return;
    context->save();
    context->setRenderHint(QPainter::SmoothPixmapTransform);
    // Intersecting keeps a clip the caller has already set; restore below drops this one again.
    if (clipsToBounds)
        context->setClipRect(rect.normalized(), Qt::IntersectClip);
    // The target is in the painter's coordinates, but the source rectangle counts the image's
    // pixels, whatever its ratio.
    context->drawImage(target, image, QRectF(image.rect()));
    context->restore();
}

QImage kv_imageByCropToRect(const QImage &image, const QRectF &rect)
{
    const double scale = image.devicePixelRatio() > 0 ? image.devicePixelRatio() : 1.0;
    const QRectF pixels(rect.x() * scale, rect.y() * scale, rect.width() * scale, rect.height() * scale);
    if (pixels.width() <= 0 || pixels.height() <= 0 || image.isNull())
        return {};
    // Rounds outward to whole pixels, so 0.5 to 1.5 becomes 0 to 2. Without the intersection, copy
    // would pad the area outside the bitmap.
    const QRect cut = pixels.toAlignedRect().intersected(image.rect());
    if (cut.isEmpty())
        return {};
    QImage result = image.copy(cut);
    result.setDevicePixelRatio(scale);
    return result;
}

QImage kv_changeGrayImage(const QImage &image)
{
    const QSizeF points = imagePointSize(image);
    // Part points are cut off: 101 pixels at ratio 2 are 50.5 points and give 50. A null image has
    // size 0 and ends at the check below.
    const int width = int(points.width());
    const int height = int(points.height());
    if (width <= 0 || height <= 0)
        return {};
    // A grey bitmap without alpha starts black; the picture is drawn over that.
    QImage rgb(width, height, QImage::Format_RGB32);
    rgb.fill(Qt::black);
    QPainter painter(&rgb);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(0, 0, width, height), image, QRectF(image.rect()));
    painter.end();
    QImage gray = rgb.convertToFormat(QImage::Format_Grayscale8);
    gray.setDevicePixelRatio(1.0);
    return gray;
}
