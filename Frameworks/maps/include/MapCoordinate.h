#pragma once

#include <QPointF>

namespace maps {

// A place in the map service's bd09ll system (degrees).
struct MapCoordinate {
    double latitude = 0;
    double longitude = 0;

    bool operator==(const MapCoordinate &) const = default;
};

// Spherical Mercator over bd09ll: the world is 256 × 2^zoom pixels square at a zoom, x growing
// east from longitude -180, y growing south from the northern edge (latitude ±85.0511).
class MapProjection {
public:
    static constexpr double kTileSize = 256;
    static constexpr double kMaxLatitude = 85.05112878;

    static QPointF worldPixel(const MapCoordinate &coordinate, double zoom);
    static MapCoordinate coordinate(const QPointF &worldPixel, double zoom);
    // Metres on the ground covered by one pixel at the latitude.
    static double metresPerPixel(double latitude, double zoom);
};

} // namespace maps
