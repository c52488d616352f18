#pragma once

#include "MapCoordinate.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace maps {

// The platform's location permission, by its numbers.
enum class AuthorizationStatus { NotDetermined = 0, Restricted = 1, Denied = 2, AuthorizedAlways = 3, AuthorizedWhenInUse = 4 };

// The codes of a failed location.
enum LocationErrorCode {
    LocationErrorUnknown = 1,
    LocationErrorLocFailed = 2, // no position: permission denied, no source or the source failed
    LocationErrorNetwork = 3,
    LocationErrorTimedOut = 4, // no position within the location time-out
};

// What a place is called, as the address lookup gives it.
struct LocationAddress {
    QString country;
    QString province;
    QString city;
    QString district;
    QString street;
    QString name; // the whole address line
};

// A position of the user (bd09ll) with its accuracy and, when looked up, its address.
struct LocationResult {
    MapCoordinate coordinate;
    double horizontalAccuracy = 0; // metres
    qint64 timestampMs = 0;
    std::optional<LocationAddress> address;
};

// Where positions come from: the platform's positioning, a fixed place, or a test's script.
// The location manager calls it and hears it on the main thread; it may answer a request at
// once or later, but always through the listener (on the main thread).
class LocationSource {
public:
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void sourceDidUpdateLocation(const LocationResult &result) = 0;
        virtual void sourceDidUpdateHeading(double degrees) = 0;
        virtual void sourceDidFail(int code) = 0;
        virtual void sourceDidChangeAuthorization(AuthorizationStatus status) = 0;
    };

    virtual ~LocationSource() = default;
    virtual AuthorizationStatus authorizationStatus() const = 0;
    // One position, answered once through sourceDidUpdateLocation or sourceDidFail.
    virtual void requestLocation() = 0;
    virtual void startUpdatingLocation() = 0;
    virtual void stopUpdatingLocation() = 0;
    virtual void startUpdatingHeading() = 0;
    virtual void stopUpdatingHeading() = 0;

    // Inline, so that a source in a module of its own needs nothing of this library.
    void addListener(Listener *listener)
    {
        if (listener && !m_listeners.contains(listener))
            m_listeners.append(listener);
    }
    void removeListener(Listener *listener) { m_listeners.removeAll(listener); }

protected:
    QList<Listener *> listeners() const { return m_listeners; }

private:
    QList<Listener *> m_listeners;
};

// The source every location manager uses: the one installed, else (made on the first call) the
// platform's positioning, whose module (Qt Positioning) is loaded only then. Main thread.
std::shared_ptr<LocationSource> sharedLocationSource();
void setSharedLocationSource(std::shared_ptr<LocationSource> source); // null: back to the default

// A place that never moves: the position given by a setting (a desk machine has no receiver).
class FixedLocationSource : public LocationSource {
public:
    explicit FixedLocationSource(const MapCoordinate &coordinate, std::optional<LocationAddress> address = {});
    AuthorizationStatus authorizationStatus() const override { return AuthorizationStatus::AuthorizedWhenInUse; }
    void requestLocation() override;
    void startUpdatingLocation() override;
    void stopUpdatingLocation() override {}
    void startUpdatingHeading() override {}
    void stopUpdatingHeading() override {}

private:
    LocationResult result() const;
    MapCoordinate m_coordinate;
    std::optional<LocationAddress> m_address;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true); // answers queued after it go quiet
};

// A source the caller drives (tests, the driver): requests wait until answered.
class ScriptedLocationSource : public LocationSource {
public:
    AuthorizationStatus authorizationStatus() const override { return m_status; }
    void requestLocation() override { ++m_pendingRequests; }
    void startUpdatingLocation() override { m_updating = true; }
    void stopUpdatingLocation() override { m_updating = false; }
    void startUpdatingHeading() override { m_heading = true; }
    void stopUpdatingHeading() override { m_heading = false; }

    int pendingRequests() const { return m_pendingRequests; }
    bool isUpdatingLocation() const { return m_updating; }
    bool isUpdatingHeading() const { return m_heading; }
    // Answers the waiting requests (and continuous updates) with a position, or fails them.
    void answer(const LocationResult &result);
    void fail(int code);
    // A position or heading of the continuous updates (only while they run).
    void update(const LocationResult &result);
    void updateHeading(double degrees);
    // Changes the permission and tells the listeners.
    void setAuthorizationStatus(AuthorizationStatus status);

private:
    AuthorizationStatus m_status = AuthorizationStatus::AuthorizedWhenInUse;
    int m_pendingRequests = 0;
    bool m_updating = false;
    bool m_heading = false;
};

// The user's answer for this app in the system's settings, over what the source reports:
// refused, every location manager is denied and its one-shot requests fail; allowed again, the
// source answers. Each change reaches every manager's delegate as a change of authorisation.
// Kept in the user-defaults store across runs. Main thread.
void setLocationRefusedInSettings(bool refused);
bool locationRefusedInSettings();

class LocationManager;

// What the location manager reports to its delegate, on the main thread.
class LocationManagerDelegate {
public:
    virtual ~LocationManagerDelegate() = default;
    virtual void didUpdateLocation(LocationManager *, const LocationResult &) {}
    virtual void didUpdateHeading(LocationManager *, double degrees) { Q_UNUSED(degrees); }
    virtual void didFailWithError(LocationManager *, int code) { Q_UNUSED(code); }
    virtual void didChangeAuthorizationStatus(LocationManager *, AuthorizationStatus) {}
};

// The map SDK's location manager over a LocationSource. A one-shot request ends once: with the
// position (and its address when asked and the source or the address lookup gives one), or
// with an error; within locationTimeout seconds on the platform clock, else it fails with
// LocationErrorTimedOut. The address is looked up (the lookup set) for at most
// reGeocodeTimeout seconds; without one the position comes without an address. Delegate calls
// and completions come on the main thread, always after the call that started them. Main thread.
class LocationManager : private LocationSource::Listener {
public:
    using Completion = std::function<void(const std::optional<LocationResult> &result, int networkState,
                                          std::optional<int> errorCode)>;
    // Looks up the address of a position and answers it (or nothing) once, on the main thread.
    using AddressLookup =
        std::function<void(const MapCoordinate &, std::function<void(std::optional<LocationAddress>)> answer)>;

    explicit LocationManager(std::shared_ptr<LocationSource> source = {}); // null: the shared source
    ~LocationManager() override;
    LocationManager(const LocationManager &) = delete;
    LocationManager &operator=(const LocationManager &) = delete;

    LocationManagerDelegate *delegate() const { return m_delegate; }
    void setDelegate(LocationManagerDelegate *delegate) { m_delegate = delegate; }
    double desiredAccuracy() const { return m_accuracy; }
    void setDesiredAccuracy(double metres) { m_accuracy = metres; }
    int coordinateType() const { return m_coordinateType; }
    void setCoordinateType(int type) { m_coordinateType = type; }
    double locationTimeout() const { return m_locationTimeout; }
    void setLocationTimeout(double seconds) { m_locationTimeout = seconds; }
    double reGeocodeTimeout() const { return m_reGeocodeTimeout; }
    void setReGeocodeTimeout(double seconds) { m_reGeocodeTimeout = seconds; }
    bool pausesLocationUpdatesAutomatically() const { return m_autoPause; }
    void setPausesLocationUpdatesAutomatically(bool pauses) { m_autoPause = pauses; }
    bool allowsBackgroundLocationUpdates() const { return m_background; }
    void setAllowsBackgroundLocationUpdates(bool allows) { m_background = allows; }
    void setAddressLookup(AddressLookup lookup) { m_lookup = std::move(lookup); }

    AuthorizationStatus authorizationStatus() const;
    // Best accuracy, as the platform names it (metres; negative: the best there is).
    static constexpr double kAccuracyBest = -1;
    static constexpr double kAccuracyBestForNavigation = -2;

    bool requestLocationWithReGeocode(bool withReGeocode, bool withNetworkState, Completion completion);
    void startUpdatingLocation();
    void stopUpdatingLocation();
    void startUpdatingHeading();
    void stopUpdatingHeading();
    bool isUpdatingLocation() const { return m_updating; }

private:
    struct Request;
    void sourceDidUpdateLocation(const LocationResult &result) override;
    void sourceDidUpdateHeading(double degrees) override;
    void sourceDidFail(int code) override;
    void sourceDidChangeAuthorization(AuthorizationStatus status) override;
    void finish(const std::shared_ptr<Request> &request, std::optional<LocationResult> result, std::optional<int> error);
    friend void setLocationRefusedInSettings(bool refused);

    std::shared_ptr<LocationSource> m_source;
    LocationManagerDelegate *m_delegate = nullptr;
    double m_accuracy = kAccuracyBest;
    int m_coordinateType = 0;
    double m_locationTimeout = 10;
    double m_reGeocodeTimeout = 10;
    bool m_autoPause = true;
    bool m_background = false;
    bool m_updating = false;
    bool m_heading = false;
    AddressLookup m_lookup;
    QList<std::shared_ptr<Request>> m_requests; // waiting for a position, oldest first
    std::shared_ptr<bool> m_alive;
};

} // namespace maps
