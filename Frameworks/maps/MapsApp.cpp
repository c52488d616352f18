#include "MapsApp.h"

#include <platform/Application.h>

#include <QRegularExpression>
#include <QUrlQuery>

#include <cmath>

namespace maps {

namespace {

const QString kWebRouteBase = QStringLiteral("https://www.openstreetmap.org/directions");

bool outOfChina(const MapCoordinate &c)
{
    return c.longitude < 72.004 || c.longitude > 137.8347 || c.latitude < 0.8293 || c.latitude > 55.8271;
}

// The published offset of the gcj02 system at a WGS-84 place.
MapCoordinate gcjOffset(const MapCoordinate &wgs)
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

QString latLng(const MapCoordinate &c)
{
    return QStringLiteral("%1,%2").arg(c.latitude, 0, 'f', 6).arg(c.longitude, 0, 'f', 6);
}

std::optional<MapCoordinate> readLatLng(const QString &text)
{
    static const QRegularExpression pair(QStringLiteral("^(-?\\d{1,3}(?:\\.\\d+)?),(-?\\d{1,3}(?:\\.\\d+)?)$"));
    const QRegularExpressionMatch m = pair.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const MapCoordinate c{m.captured(1).toDouble(), m.captured(2).toDouble()};
    if (std::abs(c.latitude) > 90 || std::abs(c.longitude) > 180)
        return std::nullopt;
    return c;
}

} // namespace

MapCoordinate wgs84ToGcj02(const MapCoordinate &wgs84)
{
    if (outOfChina(wgs84))
        return wgs84;
    const MapCoordinate d = gcjOffset(wgs84);
    return {wgs84.latitude + d.latitude, wgs84.longitude + d.longitude};
}

MapCoordinate gcj02ToWgs84(const MapCoordinate &gcj02)
{
    if (outOfChina(gcj02))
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

QUrl MapsApp::geoURL(const MapItem &place)
{
    return QUrl(QStringLiteral("geo:") + latLng(gcj02ToWgs84(place.coordinate)), QUrl::StrictMode);
}

QUrl MapsApp::webRouteURL(const MapItem &from, const MapItem &to, const QVariantMap &launchOptions)
{
    const bool driving = launchOptions.value(MapLaunchOptionsDirectionsModeKey).toString() == MapLaunchOptionsDirectionsModeDriving;
    const QString origin = from.located ? latLng(gcj02ToWgs84(from.coordinate)) : QString();
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("engine"), driving ? QStringLiteral("fossgis_osrm_car") : QStringLiteral("fossgis_osrm_foot"));
    query.addQueryItem(QStringLiteral("route"), origin + QLatin1Char(';') + latLng(gcj02ToWgs84(to.coordinate)));
    QUrl url(kWebRouteBase);
    url.setQuery(query);
    return url;
}

bool MapsApp::openMapsWithItems(const QList<MapItem> &items, const QVariantMap &launchOptions)
{
    if (items.isEmpty())
        return false;
    const MapItem &to = items.last();
    const MapItem from = items.size() > 1 ? items.first() : MapItem::forCurrentLocation();
    platform::Application &app = platform::Application::shared();
    // The desktop's map application when it has one, as the phone's own would open.
    if (app.canOpenURL(QUrl(QStringLiteral("geo:0,0"))))
        return app.openURL(geoURL(to));
    return app.openURL(webRouteURL(from, to, launchOptions));
}

QList<MapItem> MapsApp::itemsOfURL(const QUrl &url)
{
    if (url.scheme() == QLatin1String("geo")) {
        const auto c = readLatLng(url.path().section(QLatin1Char(';'), 0, 0));
        if (!c)
            return {};
        return {MapItem{false, wgs84ToGcj02(*c), {}, true}};
    }
    if (url.scheme() != QLatin1String("https") || url.adjusted(QUrl::RemoveQuery) != QUrl(kWebRouteBase))
        return {};
    const QStringList ends = QUrlQuery(url).queryItemValue(QStringLiteral("route"), QUrl::FullyDecoded).split(QLatin1Char(';'));
    if (ends.size() != 2)
        return {};
    const auto to = readLatLng(ends.at(1));
    if (!to)
        return {};
    MapItem from = MapItem::forCurrentLocation();
    if (!ends.at(0).isEmpty()) {
        const auto c = readLatLng(ends.at(0));
        if (!c)
            return {};
        from = MapItem::forCurrentLocation(wgs84ToGcj02(*c));
    }
    return {from, MapItem{false, wgs84ToGcj02(*to), {}, true}};
}

} // namespace maps
