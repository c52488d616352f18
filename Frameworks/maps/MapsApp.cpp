#include "MapsApp.h"

#include <platform/Application.h>

#include <QRegularExpression>
#include <QUrlQuery>

namespace maps {

namespace {

const QString kCurrentLocationText = QStringLiteral("Current Location");

QString mapsAppPlace(const MapItem &item)
{
    if (item.isCurrentLocation)
        return kCurrentLocationText;
    QString text = QStringLiteral("%1,%2").arg(item.coordinate.latitude, 0, 'f', 6).arg(item.coordinate.longitude, 0, 'f', 6);
    if (!item.name.isEmpty())
        text += QLatin1Char('(') + item.name + QLatin1Char(')');
    return text;
}

std::optional<MapItem> mapsAppItem(const QString &text)
{
    if (text == kCurrentLocationText)
        return MapItem::forCurrentLocation();
    static const QRegularExpression place(QStringLiteral("^(-?\\d+(?:\\.\\d+)?),(-?\\d+(?:\\.\\d+)?)(?:\\((.*)\\))?$"),
                                          QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = place.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    return MapItem{false, {m.captured(1).toDouble(), m.captured(2).toDouble()}, m.captured(3)};
}

} // namespace

QUrl MapsApp::urlForItems(const QList<MapItem> &items, const QVariantMap &launchOptions)
{
    // Every value encoded once, whatever a name holds ("&", "=", "#", "%", "+").
    QStringList parts;
    const auto add = [&parts](const char *key, const QString &value) {
        parts << QLatin1String(key) + QLatin1Char('=') + QString::fromLatin1(QUrl::toPercentEncoding(value));
    };
    if (!items.isEmpty())
        add("saddr", mapsAppPlace(items.size() > 1 ? items.first() : MapItem::forCurrentLocation()));
    if (!items.isEmpty())
        add("daddr", mapsAppPlace(items.last()));
    if (launchOptions.value(MapLaunchOptionsDirectionsModeKey).toString() == MapLaunchOptionsDirectionsModeDriving)
        add("dirflg", QStringLiteral("d"));
    if (launchOptions.value(MapLaunchOptionsShowsTrafficKey).toBool())
        add("traffic", QStringLiteral("1"));
    return QUrl(QStringLiteral("maps:?") + parts.join(QLatin1Char('&')), QUrl::StrictMode);
}

bool MapsApp::openMapsWithItems(const QList<MapItem> &items, const QVariantMap &launchOptions)
{
    if (items.isEmpty())
        return false;
    return platform::Application::shared().openURL(urlForItems(items, launchOptions));
}

QList<MapItem> MapsApp::itemsOfURL(const QUrl &url, QVariantMap *launchOptions)
{
    if (url.scheme() != QLatin1String("maps"))
        return {};
    QList<MapItem> items;
    QVariantMap options;
    const QStringList pairs = url.query(QUrl::FullyEncoded).split(QLatin1Char('&'), Qt::SkipEmptyParts);
    for (const QString &pair : pairs) {
        const QString key = pair.section(QLatin1Char('='), 0, 0);
        const QString value = QUrl::fromPercentEncoding(pair.section(QLatin1Char('='), 1).toLatin1());
        if (key == QLatin1String("saddr") || key == QLatin1String("daddr")) {
            const auto item = mapsAppItem(value);
            if (!item)
                return {};
            items << *item;
        } else if (key == QLatin1String("dirflg") && value == QLatin1String("d")) {
            options.insert(MapLaunchOptionsDirectionsModeKey, MapLaunchOptionsDirectionsModeDriving);
        } else if (key == QLatin1String("traffic")) {
            options.insert(MapLaunchOptionsShowsTrafficKey, value == QLatin1String("1"));
        }
    }
    if (launchOptions)
        *launchOptions = options;
    return items;
}

} // namespace maps
