#pragma once

#include "MapCoordinate.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <QVariantMap>

namespace maps {

// A place handed to the maps app: the user's current position, or a placemark (gcj02, as the
// platform's maps app takes them) with a name.
struct MapItem {
    bool isCurrentLocation = false;
    MapCoordinate coordinate;
    QString name;

    static MapItem forCurrentLocation() { return MapItem{true, {}, {}}; }
};

inline const QString MapLaunchOptionsDirectionsModeKey = QStringLiteral("MKLaunchOptionsDirectionsMode");
inline const QString MapLaunchOptionsDirectionsModeDriving = QStringLiteral("MKLaunchOptionsDirectionsModeDriving");
inline const QString MapLaunchOptionsShowsTrafficKey = QStringLiteral("MKLaunchOptionsShowsTraffic");

// The platform's built-in maps app. It lives outside this app; opening it hands the items
// and options to the URL opener (platform::Application::openURL) as one "maps:" address:
//   maps:?saddr=<place>&daddr=<place>&dirflg=d&traffic=1
// where a place is "Current Location" or "<lat>,<lng>" (six decimals) followed by "(<name>)"
// when it has one; values percent-encoded once. Main thread.
class MapsApp {
public:
    static bool openMapsWithItems(const QList<MapItem> &items, const QVariantMap &launchOptions);
    static QUrl urlForItems(const QList<MapItem> &items, const QVariantMap &launchOptions);
    // Reads such an address back (tests, the driver); empty when it is not one.
    static QList<MapItem> itemsOfURL(const QUrl &url, QVariantMap *launchOptions = nullptr);
};

} // namespace maps
