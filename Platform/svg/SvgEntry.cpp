// The vector-picture module: draws an SVG file with Qt SVG. A module of its own, loaded by the
// platform library (platform::Bundle) the first time a picture is drawn rather than read from the
// drawn-picture cache, so that a launch whose pictures are all kept does not load Qt SVG.
#include <QImage>
#include <QPainter>
#include <QSizeF>
#include <QString>
#include <QSvgRenderer>

// Draws the file at `ratio` pixels per point, at its own size or filling *size (points) when that
// is not empty, into *out; false (out untouched) when the file is not a picture Qt SVG can draw.
// Called on the caller's thread.
extern "C" Q_DECL_EXPORT bool lumora_svg_render(const QString *path, double ratio, const QSizeF *size, QImage *out)
{
    QSvgRenderer renderer(*path);
    if (!renderer.isValid())
        return false;
    const QSize pixels = size->isEmpty() ? renderer.defaultSize() * ratio : (*size * ratio).toSize();
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    painter.end();
    image.setDevicePixelRatio(ratio);
    *out = std::move(image);
    return true;
}
