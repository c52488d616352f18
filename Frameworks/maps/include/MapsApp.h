#pragma once

#include "ChinaDatum.h"
#include "MapCoordinate.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <QVariantMap>

namespace maps {

// A place handed to the maps app: the user's current position (with the last fix the caller
// has, when it has one), or a placemark with a name. Coordinates are gcj02, as the platform's
// maps app takes them.
struct MapItem {
    bool isCurrentLocation = false;
    MapCoordinate coordinate;
    QString name;
    bool located = true; // false: a current location whose position is not known

    static MapItem forCurrentLocation() { return MapItem{true, {}, {}, false}; }
    static MapItem forCurrentLocation(const MapCoordinate &lastFix) { return MapItem{true, lastFix, {}, true}; }
};

inline const QString MapLaunchOptionsDirectionsModeKey = QStringLiteral("MKLaunchOptionsDirectionsMode");
inline const QString MapLaunchOptionsDirectionsModeDriving = QStringLiteral("MKLaunchOptionsDirectionsModeDriving");
inline const QString MapLaunchOptionsShowsTrafficKey = QStringLiteral("MKLaunchOptionsShowsTraffic");

// The platform's built-in maps app, which on the desktop is the desktop's own: the route's
// destination (the last item) goes as a geo: address (RFC 5870) to the application the desktop
// registers for "geo:" when there is one; otherwise the route from the first item to the last
// opens on a web map in the desktop's browser. Both through the URL opener
// (platform::Application). Main thread.
class MapsApp {
public:
    static bool openMapsWithItems(const QList<MapItem> &items, const QVariantMap &launchOptions);
    // "geo:<lat>,<lng>" of the place in WGS-84, six decimals.
    static QUrl geoURL(const MapItem &place);
    // The web map's route, "https://www.openstreetmap.org/directions?engine=<car or foot>
    // &route=<lat>,<lng>;<lat>,<lng>" (WGS-84, six decimals); an origin without a known
    // position is left empty, which the map fills with the browser's own.
    static QUrl webRouteURL(const MapItem &from, const MapItem &to, const QVariantMap &launchOptions);
    // Reads either address back (tests, the driver): the places it names, gcj02 again; empty
    // when it is neither.
    static QList<MapItem> itemsOfURL(const QUrl &url);
};

} // namespace maps
