/*
 * Turns map items into links that another map application or a browser can open, and reads such
 * links back into items. Item coordinates are in gcj02 and links carry WGS-84, so each position is
 * converted on its way out and back in. Both link forms share one "latitude,longitude" text, which
 * must stay readable by its parser here. The travel mode goes out with a web route but is not read
 * back.
 */
#include "MapsApp.h"

#include <platform/Application.h>

#include <QRegularExpression>
#include <QUrlQuery>

#include <cmath>

namespace maps {

namespace {

const QString kWebRouteBase = QStringLiteral("https://www.openstreetmap.org/directions");

QString latLng(const MapCoordinate &c)
{
    // Fixed notation matters: the pattern in readLatLng takes no exponent.
    return QStringLiteral("%1,%2").arg(c.latitude, 0, 'f', 6).arg(c.longitude, 0, 'f', 6);
}

std::optional<MapCoordinate> readLatLng(const QString &text)
{
    static const QRegularExpression pair(QStringLiteral("^(-?\\d{1,3}(?:\\.\\d+)?),(-?\\d{1,3}(?:\\.\\d+)?)$"));
    const QRegularExpressionMatch m = pair.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const MapCoordinate c{m.captured(1).toDouble(), m.captured(2).toDouble()};
    // The pattern alone lets through up to three digits, so "91,0" matches and is refused here.
    if (std::abs(c.latitude) > 90 || std::abs(c.longitude) > 180)
        return std::nullopt;
    return c;
}

} // namespace

QUrl MapsApp::geoURL(const MapItem &place)
{
    return QUrl(QStringLiteral("geo:") + latLng(gcj02ToWgs84(place.coordinate)), QUrl::StrictMode);
}

QUrl MapsApp::webRouteURL(const MapItem &from, const MapItem &to, const QVariantMap &launchOptions)
{
    const bool driving = launchOptions.value(MapLaunchOptionsDirectionsModeKey).toString() == MapLaunchOptionsDirectionsModeDriving;
    // Without a located start the route reads ";39.900000,116.400000"; itemsOfURL takes that empty
    // half as the current location.
    const QString origin = from.located ? latLng(gcj02ToWgs84(from.coordinate)) : QString();
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("engine"), driving ? QStringLiteral("fossgis_osrm_car") : QStringLiteral("fossgis_osrm_foot"));
    query.addQueryItem(QStringLiteral("route"), origin + QLatin1Char(';') + latLng(gcj02ToWgs84(to.coordinate)));
    QUrl url(kWebRouteBase);
    url.setQuery(query);
    return url;
}

// The last item is the destination and the first the start; items between are ignored. A geo: link
// carries the destination alone, so start and mode count only for the web route.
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
        // Parameters after the position are cut: "39.9,116.4;u=35" leaves "39.9,116.4". A third
        // number, an altitude, fails the match.
        const auto c = readLatLng(url.path().section(QLatin1Char(';'), 0, 0));
        if (!c)
            return {};
        return {MapItem{false, wgs84ToGcj02(*c), {}, true}};
    }
    // Only the query is removed before comparing, so a link with a fragment is refused.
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
        // A malformed start rejects the whole link instead of passing for the current location.
        const auto c = readLatLng(ends.at(0));
        if (!c)
            return {};
        from = MapItem::forCurrentLocation(wgs84ToGcj02(*c));
    }
    return {from, MapItem{false, wgs84ToGcj02(*to), {}, true}};
}

} // namespace maps
