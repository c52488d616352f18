#pragma once

#include <platform/PlatformExport.h>

#include <QColor>
#include <QImage>
#include <QSizeF>

#include "Geometry.h"

#include <optional>

namespace platform PLATFORM_EXPORT {

// How a picture is drawn where a tint applies (bar items, system buttons, tab bar items):
// Automatic lets the place decide, Original keeps the picture's own colours, Template uses
// only its shape, filled with the tint.
enum class ImageRenderingMode { Automatic, Original, Template };

QImage imageWithRenderingMode(const QImage &image, ImageRenderingMode mode);
ImageRenderingMode renderingMode(const QImage &image);

// The picture's size in points (pixels divided by its device pixel ratio).
QSizeF imageSize(const QImage &image);

// The picture's shape filled with the colour.
QImage tintedImage(const QImage &image, const QColor &color);

// A picture that stretches only between its caps (points from each edge), as backgrounds of
// cards and bubbles do; picture views draw it so.
QImage resizableImageWithCapInsets(const QImage &image, const EdgeInsets &capInsets);
std::optional<EdgeInsets> capInsets(const QImage &image);

} // namespace platform
