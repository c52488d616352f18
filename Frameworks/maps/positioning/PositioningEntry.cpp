// The platform's positioning (Qt Positioning) as the maps layer's location source, in a module
// of its own that the maps layer loads the first time a position is asked for
// (maps::sharedLocationSource), so that a launch maps no Qt Positioning. Main thread.
#include <ChinaDatum.h>
#include <LocationManager.h>

#include <QGeoPositionInfoSource>
#include <QObject>
#include <QPointer>

namespace {

class PositioningSource : public QObject, public maps::LocationSource {
public:
    PositioningSource() : m_source(QGeoPositionInfoSource::createDefaultSource(this))
    {
        if (!m_source)
            return;
        connect(m_source, &QGeoPositionInfoSource::positionUpdated, this, [this](const QGeoPositionInfo &info) {
            maps::LocationResult r;
            const QGeoCoordinate c = info.coordinate();
            // The receiver's WGS-84 position in the map service's bd09ll.
            r.coordinate = maps::wgs84ToBd09({c.latitude(), c.longitude()});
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
