/*
 * Answers requests for a position, each with at most one completion, and passes running position
 * and heading updates on to a delegate. A manager registers as listener with a source: its own, or
 * the process-wide one built at first need. A request waits in the manager's list until the source
 * answers or fails or its time-out runs out, and may then wait a second time for an address
 * lookup. The refusal kept in the user defaults overrides what the source says about
 * authorization. Work queued for later holds a weak reference to an alive flag and does nothing
 * once its owner is gone.
 */
#include "LocationManager.h"

#include <platform/DispatchQueue.h>
#include <platform/PlatformModules.h>
#include <platform/UserDefaults.h>

#include <QLoggingCategory>
#include <QPointer>

namespace maps {

Q_LOGGING_CATEGORY(lcMapsLocation, "lumora.maps.location")

namespace {

std::shared_ptr<LocationSource> &installedLocationSource()
{
    static std::shared_ptr<LocationSource> source;
    return source;
}

// Used when the platform gives no position at all: every request fails, as on a phone without
// a receiver.
class NoLocationSource : public LocationSource {
public:
    AuthorizationStatus authorizationStatus() const override { return AuthorizationStatus::Restricted; }
    void requestLocation() override
    {
        // The failure is queued, so a listener is not called back from inside its own request. The
        // flag is tested before `this` is touched, as the source may be gone when the work runs.
        platform::mainQueue().async([alive = std::weak_ptr<bool>(m_alive), this] {
            if (alive.lock())
                for (Listener *l : listeners())
                    l->sourceDidFail(LocationErrorLocFailed);
        });
    }
    void startUpdatingLocation() override {}
    void stopUpdatingLocation() override {}
    void startUpdatingHeading() override {}
    void stopUpdatingHeading() override {}

private:
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// The person's refusal on the app's settings page, kept across runs as the phone's settings are.
const QString kRefusedInSettingsKey = QStringLiteral("LumoraLocationRefused");

// Plain pointers, not owned: the constructor adds a manager and the destructor takes it out, so an
// entry never outlives its object.
QList<LocationManager *> &liveManagers()
{
    static QList<LocationManager *> managers;
    return managers;
}

} // namespace

void setLocationRefusedInSettings(bool refused)
{
    if (refused == locationRefusedInSettings())
        return;
    auto &defaults = platform::UserDefaults::standard();
    if (refused)
        defaults.setValue(kRefusedInSettingsKey, true);
    else
        defaults.remove(kRefusedInSettingsKey);
    defaults.synchronize();
    // The setting is stored before this loop, so each manager's status already reflects it: Denied
    // after a refusal, the source's own status once it is lifted. The delegates hear of it later
    // from the main queue, so none of them can change this list while it is walked.
    for (LocationManager *manager : liveManagers())
        manager->sourceDidChangeAuthorization(manager->authorizationStatus());
}

bool locationRefusedInSettings() { return platform::UserDefaults::standard().boolForKey(kRefusedInSettingsKey); }

std::shared_ptr<LocationSource> sharedLocationSource()
{
    std::shared_ptr<LocationSource> &source = installedLocationSource();
    if (!source) {
        // The platform's positioning comes in a module of its own (Qt Positioning), loaded here.
        using Make = LocationSource *(*)();
        // Static, so the module is looked up once per process, even when the source is later
        // replaced or cleared.
        static const auto make = reinterpret_cast<Make>(platform::moduleFunction(
            QStringLiteral("MapsPositioning"), "lumora_maps_positioning_source", QStringLiteral("no position can be found")));
        LocationSource *made = make ? make() : nullptr;
        source = made ? std::shared_ptr<LocationSource>(made) : std::make_shared<NoLocationSource>();
    }
    return source;
}

// Managers already built keep the source they hold; only later ones get the new one. After null,
// the next call of sharedLocationSource builds a source again.
void setSharedLocationSource(std::shared_ptr<LocationSource> source) { installedLocationSource() = std::move(source); }

// ---- Fixed ---------------------------------------------------------------------------------

FixedLocationSource::FixedLocationSource(const MapCoordinate &coordinate, std::optional<LocationAddress> address)
    : m_coordinate(coordinate), m_address(std::move(address))
{
}

LocationResult FixedLocationSource::result() const
{
    LocationResult r;
    r.coordinate = m_coordinate;
    r.horizontalAccuracy = 10;
    r.address = m_address;
    return r;
}

void FixedLocationSource::requestLocation()
{
    const LocationResult r = result();
    const QList<Listener *> now = listeners();
    // Listeners are looked up again when it runs: one gone by then hears nothing, and nobody
    // hears of a source gone by then.
    platform::mainQueue().async([alive = std::weak_ptr<bool>(m_alive), this, r, now] {
        if (!alive.lock())
            return;
        for (Listener *l : now)
            if (listeners().contains(l))
                l->sourceDidUpdateLocation(r);
    });
}

// A fixed position has nothing more to tell, so each start delivers it once.
void FixedLocationSource::startUpdatingLocation() { requestLocation(); }

// ---- Scripted ------------------------------------------------------------------------------

void ScriptedLocationSource::answer(const LocationResult &result)
{
    // One answer serves all requests outstanding, so the count goes to zero rather than down by
    // one. Unlike update, it reaches the listeners whether or not updating was started.
    m_pendingRequests = 0;
    for (Listener *l : listeners())
        l->sourceDidUpdateLocation(result);
}

void ScriptedLocationSource::fail(int code)
{
    m_pendingRequests = 0;
    for (Listener *l : listeners())
        l->sourceDidFail(code);
}

void ScriptedLocationSource::update(const LocationResult &result)
{
    if (m_updating)
        for (Listener *l : listeners())
            l->sourceDidUpdateLocation(result);
}

void ScriptedLocationSource::updateHeading(double degrees)
{
    if (m_heading)
        for (Listener *l : listeners())
            l->sourceDidUpdateHeading(degrees);
}

void ScriptedLocationSource::setAuthorizationStatus(AuthorizationStatus status)
{
    m_status = status;
    for (Listener *l : listeners())
        l->sourceDidChangeAuthorization(status);
}

// ---- Manager -------------------------------------------------------------------------------

struct LocationManager::Request {
    bool withReGeocode = false;
    Completion completion;
    // Used twice: first for the wait for a position, then, if an address is looked up, for that
    // wait.
    platform::Cancelable timeout;
    // Set by the first outcome; whatever comes after it is ignored.
    bool done = false;
};

LocationManager::LocationManager(std::shared_ptr<LocationSource> source)
    : m_source(source ? std::move(source) : sharedLocationSource()), m_alive(std::make_shared<bool>(true))
{
    m_source->addListener(this);
    liveManagers().append(this);
}

// Requests still waiting end without their completion. The manager stops listening before it stops
// the source, so nothing reported during the stop reaches it.
LocationManager::~LocationManager()
{
    liveManagers().removeAll(this);
    m_source->removeListener(this);
    if (m_updating)
        m_source->stopUpdatingLocation();
    if (m_heading)
        m_source->stopUpdatingHeading();
    for (const auto &r : std::as_const(m_requests))
        r->timeout.cancel();
}

AuthorizationStatus LocationManager::authorizationStatus() const
{
    return locationRefusedInSettings() ? AuthorizationStatus::Denied : m_source->authorizationStatus();
}

bool LocationManager::requestLocationWithReGeocode(bool withReGeocode, bool, Completion completion)
{
    auto request = std::make_shared<Request>();
    request->withReGeocode = withReGeocode;
    request->completion = std::move(completion);
    // A refused request never enters the list and the source is not asked; its failure still
    // arrives later, through finish.
    if (locationRefusedInSettings()) {
        finish(request, std::nullopt, LocationErrorLocFailed);
        return true;
    }
    // Listed, and its time-out started, before the source is asked: a source that answers within
    // the call must find the request here.
    m_requests.append(request);
    std::weak_ptr<bool> alive = m_alive;
    request->timeout = platform::mainQueue().after(m_locationTimeout, [this, alive, request] {
        if (alive.lock() && !request->done) {
            m_requests.removeAll(request);
            finish(request, std::nullopt, LocationErrorTimedOut);
        }
    });
    m_source->requestLocation();
    return true;
}

// Every outcome of a request comes through here. With a lookup and its time-out both pending,
// whichever calls first settles the request and the other returns at the flag.
void LocationManager::finish(const std::shared_ptr<Request> &request, std::optional<LocationResult> result,
                             std::optional<int> error)
{
    if (request->done)
        return;
    request->done = true;
    request->timeout.cancel();
    if (error)
        qCInfo(lcMapsLocation) << "no position:" << *error;
    // Always after the call that asked, on the main thread.
    std::weak_ptr<bool> alive = m_alive;
    platform::mainQueue().async([alive, request, result, error] {
        if (alive.lock() && request->completion)
            request->completion(result, 0, error);
    });
}

void LocationManager::sourceDidUpdateLocation(const LocationResult &result)
{
    if (locationRefusedInSettings())
        return; // what the app may not know (a request waiting still ends with its time-out)
    // Emptying the list first means a further position or failure cannot touch these requests,
    // even while their addresses are being looked up.
    const QList<std::shared_ptr<Request>> waiting = m_requests;
    m_requests.clear();
    for (const auto &request : waiting) {
        if (request->done)
            continue;
        // The position is here; left running, this time-out could report a failure during the
        // address lookup.
        request->timeout.cancel();
        if (!request->withReGeocode || result.address || !m_lookup) {
            finish(request, result, std::nullopt);
            continue;
        }
        // The address within its own time-out; without one the position still comes.
        std::weak_ptr<bool> alive = m_alive;
        // Started before the lookup, so that an address given at once finds a time-out to cancel.
        // If the limit were 3 s and the address took 4, the caller would get the bare position at
        // 3 s and the address would be dropped.
        request->timeout = platform::mainQueue().after(m_reGeocodeTimeout, [this, alive, request, result] {
            if (alive.lock())
                finish(request, result, std::nullopt);
        });
        m_lookup(result.coordinate, [this, alive, request, result](std::optional<LocationAddress> address) {
            if (!alive.lock())
                return;
            LocationResult withAddress = result;
            withAddress.address = std::move(address);
            finish(request, withAddress, std::nullopt);
        });
    }
    // The delegate gets the position as the source gave it, without waiting for the lookups above.
    if (m_updating && m_delegate)
        m_delegate->didUpdateLocation(this, result);
}

void LocationManager::sourceDidUpdateHeading(double degrees)
{
    if (m_heading && m_delegate)
        m_delegate->didUpdateHeading(this, degrees);
}

void LocationManager::sourceDidFail(int code)
{
    // Only requests still without a position fail here; one waiting for its address has left the
    // list and still ends with its position.
    const QList<std::shared_ptr<Request>> waiting = m_requests;
    m_requests.clear();
    for (const auto &request : waiting)
        finish(request, std::nullopt, code);
    if (m_updating && m_delegate)
        m_delegate->didFailWithError(this, code);
}

void LocationManager::sourceDidChangeAuthorization(AuthorizationStatus status)
{
    if (!m_delegate)
        return;
    std::weak_ptr<bool> alive = m_alive;
    platform::mainQueue().async([this, alive, status] {
        // The delegate is tested again because it may have been cleared since the call was queued.
        if (alive.lock() && m_delegate)
            m_delegate->didChangeAuthorizationStatus(this, status);
    });
}

void LocationManager::startUpdatingLocation()
{
    // Set before the source starts, so that a position delivered within the call already passes to
    // the delegate.
    m_updating = true;
    m_source->startUpdatingLocation();
}

void LocationManager::stopUpdatingLocation()
{
    // A stop without a start does not reach the source, which other managers may share.
    if (!m_updating)
        return;
    m_updating = false;
    m_source->stopUpdatingLocation();
}

void LocationManager::startUpdatingHeading()
{
    m_heading = true;
    m_source->startUpdatingHeading();
}

void LocationManager::stopUpdatingHeading()
{
    if (!m_heading)
        return;
    m_heading = false;
    m_source->stopUpdatingHeading();
}

} // namespace maps
