#pragma once

#include <platform/PlatformExport.h>

#include <QHashFunctions>
#include <QMarginsF>
#include <QRectF>

#include <compare>

namespace platform PLATFORM_EXPORT {

// Insets in the phone's order: top, left, bottom, right (points).
struct EdgeInsets {
    double top = 0;
    double left = 0;
    double bottom = 0;
    double right = 0;

    bool operator==(const EdgeInsets &) const = default;
    bool isZero() const { return top == 0 && left == 0 && bottom == 0 && right == 0; }
    // The rectangle shrunk by the insets (negative insets grow it).
    QRectF inset(const QRectF &rect) const
    {
        return rect.adjusted(left, top, -right, -bottom);
    }
    EdgeInsets operator+(const EdgeInsets &o) const
    {
        return {top + o.top, left + o.left, bottom + o.bottom, right + o.right};
    }
};

// A row (or item) in a section of a table or collection view.
struct IndexPath {
    qint64 section = 0;
    qint64 row = 0;

    auto operator<=>(const IndexPath &) const = default;
    bool operator==(const IndexPath &) const = default;
    qint64 item() const { return row; }
};

// Corners of a rectangle, as bits (the phone's values).
enum class RectCorner : unsigned { TopLeft = 1u << 0, TopRight = 1u << 1, BottomLeft = 1u << 2, BottomRight = 1u << 3,
                                   AllCorners = 15 };
using RectCorners = unsigned; // RectCorner bits
constexpr RectCorners operator|(RectCorner a, RectCorner b) { return unsigned(a) | unsigned(b); }

inline size_t qHash(const IndexPath &p, size_t seed = 0) noexcept
{
    return qHashMulti(seed, p.section, p.row);
}

} // namespace platform
