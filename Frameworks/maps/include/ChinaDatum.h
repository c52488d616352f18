#pragma once

#include "MapCoordinate.h"

#include <cmath>

// The datums of maps of China, one conversion each, used by every caller (the maps layer, its
// positioning module, the app's hand-off to other map apps). Inline: the positioning module
// takes it without the library. Any thread.
//  - WGS-84: what satellites, geo: addresses and web maps give;
//  - gcj02: the national offset that map apps in China take; it moves places inside China only,
//    a place outside is the same as in WGS-84;
//  - bd09ll: the map service's own offset on top of gcj02 (MapCoordinate's system).
namespace maps {

// Outside the rectangle the national offset covers, places are not offset.
inline bool isOutsideChina(const MapCoordinate &c)
{
    return c.longitude < 72.004 || c.longitude > 137.8347 || c.latitude < 0.8293 || c.latitude > 55.8271;
}

namespace detail {

// The published offset of the gcj02 system at a WGS-84 place inside China.
inline MapCoordinate gcjOffset(const MapCoordinate &wgs)
{
    constexpr double a = 6378245.0;
    constexpr double ee = 0.00669342162296594323;
    const double x = wgs.longitude - 105.0;
    const double y = wgs.latitude - 35.0;
    const double common = (20.0 * std::sin(6.0 * x * M_PI) + 20.0 * std::sin(2.0 * x * M_PI)) * 2.0 / 3.0;
    double dLat = -100.0 + 2.0 * x + 3.0 * y + 0.2 * y * y + 0.1 * x * y + 0.2 * std::sqrt(std::abs(x)) + common
        + (20.0 * std::sin(y * M_PI) + 40.0 * std::sin(y / 3.0 * M_PI)) * 2.0 / 3.0
        + (160.0 * std::sin(y / 12.0 * M_PI) + 320.0 * std::sin(y * M_PI / 30.0)) * 2.0 / 3.0;
    double dLng = 300.0 + x + 2.0 * y + 0.1 * x * x + 0.1 * x * y + 0.1 * std::sqrt(std::abs(x)) + common
        + (20.0 * std::sin(x * M_PI) + 40.0 * std::sin(x / 3.0 * M_PI)) * 2.0 / 3.0
        + (150.0 * std::sin(x / 12.0 * M_PI) + 300.0 * std::sin(x / 30.0 * M_PI)) * 2.0 / 3.0;
    const double radLat = wgs.latitude / 180.0 * M_PI;
    double magic = std::sin(radLat);
    magic = 1 - ee * magic * magic;
    const double sqrtMagic = std::sqrt(magic);
    dLat = (dLat * 180.0) / ((a * (1 - ee)) / (magic * sqrtMagic) * M_PI);
    dLng = (dLng * 180.0) / (a / sqrtMagic * std::cos(radLat) * M_PI);
    return {dLat, dLng};
}

inline constexpr double kBdPi = M_PI * 3000.0 / 180.0;

} // namespace detail

inline MapCoordinate wgs84ToGcj02(const MapCoordinate &wgs84)
{
    if (isOutsideChina(wgs84))
        return wgs84;
    const MapCoordinate d = detail::gcjOffset(wgs84);
    return {wgs84.latitude + d.latitude, wgs84.longitude + d.longitude};
}

// The way back is solved to well under a metre.
inline MapCoordinate gcj02ToWgs84(const MapCoordinate &gcj02)
{
    if (isOutsideChina(gcj02))
        return gcj02;
    // The offset changes slowly: a few rounds of "where would this land" settle it.
    MapCoordinate wgs = gcj02;
    for (int round = 0; round < 10; ++round) {
        const MapCoordinate there = wgs84ToGcj02(wgs);
        const double dLat = there.latitude - gcj02.latitude;
        const double dLng = there.longitude - gcj02.longitude;
        wgs.latitude -= dLat;
        wgs.longitude -= dLng;
        if (std::abs(dLat) < 1e-9 && std::abs(dLng) < 1e-9)
            break;
    }
    return wgs;
}

inline MapCoordinate gcj02ToBd09(const MapCoordinate &gcj02)
{
    const double x = gcj02.longitude, y = gcj02.latitude;
    const double z = std::sqrt(x * x + y * y) + 0.00002 * std::sin(y * detail::kBdPi);
    const double theta = std::atan2(y, x) + 0.000003 * std::cos(x * detail::kBdPi);
    return {z * std::sin(theta) + 0.006, z * std::cos(theta) + 0.0065};
}

inline MapCoordinate bd09ToGcj02(const MapCoordinate &bd09)
{
    const double x = bd09.longitude - 0.0065, y = bd09.latitude - 0.006;
    const double z = std::sqrt(x * x + y * y) - 0.00002 * std::sin(y * detail::kBdPi);
    const double theta = std::atan2(y, x) - 0.000003 * std::cos(x * detail::kBdPi);
    return {z * std::sin(theta), z * std::cos(theta)};
}

inline MapCoordinate wgs84ToBd09(const MapCoordinate &wgs84) { return gcj02ToBd09(wgs84ToGcj02(wgs84)); }

} // namespace maps
