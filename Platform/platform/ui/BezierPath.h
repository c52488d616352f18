#pragma once

#include <platform/PlatformExport.h>

#include "Geometry.h"

#include <QPainterPath>
#include <QSizeF>

namespace platform PLATFORM_EXPORT {

// The rectangle with only the given corners rounded, each by the radii (width, height; each
// at most half the rectangle's side), the others square.
QPainterPath bezierPathWithRoundedRect(const QRectF &rect, RectCorners corners, const QSizeF &cornerRadii);

} // namespace platform
