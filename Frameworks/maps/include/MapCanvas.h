#pragma once

#include "MapCoordinate.h"

#include <QImage>
#include <QSize>
#include <QString>

class QPainter;

namespace maps {

// Draws a street map of this world: blocks and buildings, minor streets, main roads with
// names, parks and rivers, all made from the place itself, so one place always looks the same
// at every size and pans seamlessly across renders. Any thread; it keeps no state.
class MapCanvas {
public:
    static constexpr double kMinZoom = 3;
    static constexpr double kMaxZoom = 21;
    static constexpr int kMaxSide = 4096; // pixels

    // The map around the centre, size pixels large; a null picture for an empty size or a
    // side above kMaxSide. The zoom is kept within kMinZoom to kMaxZoom.
    static QImage render(const MapCoordinate &center, const QSize &size, double zoom);
    // The same into a painter's rectangle (its pixels are the map's pixels).
    static void draw(QPainter &painter, const QRectF &target, const MapCoordinate &center, double zoom);
    // The name of the street nearest the place, as the map labels it at street detail (a place
    // lying on this map can so be given an address of it).
    static QString streetNameNear(const MapCoordinate &place);
};

} // namespace maps
