// The platform's positioning (Qt Positioning) as the maps layer's location source, in a module
// of its own that the maps layer loads the first time a position is asked for
// (maps::sharedLocationSource), so that a launch maps no Qt Positioning. Main thread.
#include <LocationManager.h>

#include <QGeoPositionInfoSource>
#include <QObject>
#include <QPointer>

#include <cmath>

namespace {

// The receiver's WGS-84 position in the map service's bd09ll: first the national offset
// (gcj02), then the service's own.
maps::MapCoordinate positioningToBd09(double lat, double lng)
{
    constexpr double a = 6378245.0;
    constexpr double ee = 0.00669342162296594323;
    const auto tLat = [](double x, double y) {
        double r = -100.0 + 2.0 * x + 3.0 * y + 0.2 * y * y + 0.1 * x * y + 0.2 * std::sqrt(std::abs(x));
        r += (20.0 * std::sin(6.0 * x * M_PI) + 20.0 * std::sin(2.0 * x * M_PI)) * 2.0 / 3.0;
        r += (20.0 * std::sin(y * M_PI) + 40.0 * std::sin(y / 3.0 * M_PI)) * 2.0 / 3.0;
        r += (160.0 * std::sin(y / 12.0 * M_PI) + 320 * std::sin(y * M_PI / 30.0)) * 2.0 / 3.0;
        return r;
    };
    const auto tLng = [](double x, double y) {
        double r = 300.0 + x + 2.0 * y + 0.1 * x * x + 0.1 * x * y + 0.1 * std::sqrt(std::abs(x));
        r += (20.0 * std::sin(6.0 * x * M_PI) + 20.0 * std::sin(2.0 * x * M_PI)) * 2.0 / 3.0;
        r += (20.0 * std::sin(x * M_PI) + 40.0 * std::sin(x / 3.0 * M_PI)) * 2.0 / 3.0;
        r += (150.0 * std::sin(x / 12.0 * M_PI) + 300.0 * std::sin(x / 30.0 * M_PI)) * 2.0 / 3.0;
        return r;
    };
    double dLat = tLat(lng - 105.0, lat - 35.0);
    double dLng = tLng(lng - 105.0, lat - 35.0);
    const double radLat = lat / 180.0 * M_PI;
    double magic = std::sin(radLat);
    magic = 1 - ee * magic * magic;
    const double sqrtMagic = std::sqrt(magic);
    dLat = (dLat * 180.0) / ((a * (1 - ee)) / (magic * sqrtMagic) * M_PI);
    dLng = (dLng * 180.0) / (a / sqrtMagic * std::cos(radLat) * M_PI);
    const double gLat = lat + dLat;
    const double gLng = lng + dLng;
    constexpr double xPi = M_PI * 3000.0 / 180.0;
    const double z = std::sqrt(gLng * gLng + gLat * gLat) + 0.00002 * std::sin(gLat * xPi);
    const double theta = std::atan2(gLat, gLng) + 0.000003 * std::cos(gLng * xPi);
    return maps::MapCoordinate{z * std::sin(theta) + 0.006, z * std::cos(theta) + 0.0065};
}

class PositioningSource : public QObject, public maps::LocationSource {
public:
    PositioningSource() : m_source(QGeoPositionInfoSource::createDefaultSource(this))
    {
        if (!m_source)
            return;
        connect(m_source, &QGeoPositionInfoSource::positionUpdated, this, [this](const QGeoPositionInfo &info) {
            maps::LocationResult r;
            const QGeoCoordinate c = info.coordinate();
            r.coordinate = positioningToBd09(c.latitude(), c.longitude());
            r.horizontalAccuracy = info.attribute(QGeoPositionInfo::HorizontalAccuracy);
            r.timestampMs = info.timestamp().toMSecsSinceEpoch();
            m_status = maps::AuthorizationStatus::AuthorizedWhenInUse;
            for (Listener *l : listeners())
                l->sourceDidUpdateLocation(r);
            if (info.hasAttribute(QGeoPositionInfo::Direction))
                for (Listener *l : listeners())
                    l->sourceDidUpdateHeading(info.attribute(QGeoPositionInfo::Direction));
        });
        connect(m_source, &QGeoPositionInfoSource::errorOccurred, this, [this](QGeoPositionInfoSource::Error error) {
            if (error == QGeoPositionInfoSource::AccessError && m_status != maps::AuthorizationStatus::Denied) {
                m_status = maps::AuthorizationStatus::Denied;
                for (Listener *l : listeners())
                    l->sourceDidChangeAuthorization(m_status);
            }
            for (Listener *l : listeners())
                l->sourceDidFail(maps::LocationErrorLocFailed);
        });
    }

    maps::AuthorizationStatus authorizationStatus() const override
    {
        return m_source ? m_status : maps::AuthorizationStatus::Restricted;
    }
    void requestLocation() override
    {
        if (m_source) {
            // The manager keeps its own time-out on the platform clock.
            m_source->requestUpdate(0);
            return;
        }
        QPointer<PositioningSource> self(this);
        QMetaObject::invokeMethod(this, [self] {
            if (self)
                for (Listener *l : self->listeners())
                    l->sourceDidFail(maps::LocationErrorLocFailed);
        }, Qt::QueuedConnection);
    }
    void startUpdatingLocation() override
    {
        if (m_source)
            m_source->startUpdates();
    }
    void stopUpdatingLocation() override
    {
        if (m_source)
            m_source->stopUpdates();
    }
    void startUpdatingHeading() override {}
    void stopUpdatingHeading() override {}

private:
    QGeoPositionInfoSource *m_source;
    maps::AuthorizationStatus m_status = maps::AuthorizationStatus::NotDetermined;
};

} // namespace

extern "C" Q_DECL_EXPORT maps::LocationSource *lumora_maps_positioning_source() { return new PositioningSource; }
