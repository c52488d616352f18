/*
 * Builds a closed rectangle outline in which chosen corners are quarter ellipses and the rest are
 * square, going round once from the top left.
 */
#include "BezierPath.h"

#include <QtMath>

namespace platform {

QPainterPath bezierPathWithRoundedRect(const QRectF &rect, RectCorners corners, const QSizeF &radii)
{
    QPainterPath path;
    const QRectF r = rect.normalized();
    // Radii are held between 0 and half the side, so neighbouring arcs cannot overlap: radii of 30
    // by 30 on a 100 by 40 rectangle become 30 by 20. If either ends up 0, the corners are square.
    const double rx = qBound(0.0, radii.width(), r.width() / 2);
    const double ry = qBound(0.0, radii.height(), r.height() / 2);
    const auto rounded = [&](RectCorner c) { return rx > 0 && ry > 0 && (corners & unsigned(c)); };

    // Clockwise from the top-left corner; each rounded corner is a quarter ellipse.
    if (rounded(RectCorner::TopLeft)) {
        path.moveTo(r.left(), r.top() + ry);
        // Qt counts angles counterclockwise from three o'clock, so 180 with a sweep of -90 runs
        // clockwise from the left edge to the top.
        path.arcTo(QRectF(r.left(), r.top(), 2 * rx, 2 * ry), 180, -90);
    } else {
        path.moveTo(r.topLeft());
    }
    if (rounded(RectCorner::TopRight)) {
        path.lineTo(r.right() - rx, r.top());
        path.arcTo(QRectF(r.right() - 2 * rx, r.top(), 2 * rx, 2 * ry), 90, -90);
    } else {
        path.lineTo(r.topRight());
    }
    if (rounded(RectCorner::BottomRight)) {
        path.lineTo(r.right(), r.bottom() - ry);
        path.arcTo(QRectF(r.right() - 2 * rx, r.bottom() - 2 * ry, 2 * rx, 2 * ry), 0, -90);
    } else {
        path.lineTo(r.bottomRight());
    }
    if (rounded(RectCorner::BottomLeft)) {
        path.lineTo(r.left() + rx, r.bottom());
        path.arcTo(QRectF(r.left(), r.bottom() - 2 * ry, 2 * rx, 2 * ry), 270, -90);
    } else {
        path.lineTo(r.bottomLeft());
    }
    path.closeSubpath();
    return path;
}

} // namespace platform
