// The interactive map view, the location manager over a scripted source on the platform clock,
// the searches against the in-process server's map service, their answers' reading, and the
// built-in maps app's hand-over.
#include "TestSupport.h"

#include <LocationManager.h>
#include <ChinaDatum.h>
#include <MapCanvas.h>
#include <MapSearch.h>
#include <MapView.h>
#include <MapsApp.h>
#include <ServerMethods.h>
#include <TestServer.h>

#include <platform/Application.h>

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <cmath>
#include <QRegion>
#include <QFile>
#include <QJsonArray>
#include <QThread>
#include <QJsonDocument>
#include <QJsonObject>

using namespace maps;

namespace {

const MapCoordinate kTiananmen{39.915, 116.404};
const QString kMapsKey = QStringLiteral("Tq9rWm2XaPz7LnB4cYs8KdF3hJ6uVe1G");

// Delegate that hands out red pins and notes the reason of each region change. A view is looked
// for in the map's reuse queue first and built only when there is none, so made counts real
// constructions; it holds plain pointers and deletes nothing.
struct RegionLog : MapViewDelegate {
    QList<int> reasons;
    QList<MapAnnotationView *> made;
    MapAnnotationView *viewForAnnotation(MapView *map, const PointAnnotationPtr &annotation) override
    {
        if (MapAnnotationView *v = map->dequeueReusableAnnotationViewWithIdentifier(QStringLiteral("pin")))
            return v;
        auto *v = new MapAnnotationView(annotation, QStringLiteral("pin"));
        QImage pin(20, 30, QImage::Format_ARGB32);
        pin.fill(Qt::red);
        v->setImage(pin);
        made << v;
        return v;
    }
    void regionDidChangeAnimated(MapView *, bool, int reason) override { reasons << reason; }
};

} // namespace

// Region changes are told apart by reason: 2 for calls made in code, 0 for gestures. The reports
// are queued, so the test drains events before it reads the log and clears the log between steps.
TEST(MapView, DragsAndDoubleTapsReportReasonZeroCallsReasonTwo)
{
    testsupport::ManualClock clock;
    MapView map;
    map.resize(375, 400);
    map.show();
    RegionLog log;
    map.setDelegate(&log);
    map.setZoomLevel(16);
    map.setCenterCoordinate(kTiananmen, false);
    testsupport::drainEvents();
    EXPECT_EQ(log.reasons, (QList<int>{2, 2})) << "calls report after the call, with reason 2";
    log.reasons.clear();

    // A drag to the right by 100 points shows what lay 100 points to the west.
    const MapCoordinate west = map.coordinateForPoint(QPointF(187.5 - 100, 200));
    // The view is 375 wide, so its centre lies at x 187.5. Content dragged from 100 to 200 moves
    // right by 100, which brings the point at 87.5 to the centre; that place was read off
    // beforehand, while the old centre still applied.
    testsupport::drag(&map, QPointF(100, 200), QPointF(200, 200), 8, &clock);
    testsupport::drainEvents();
    EXPECT_EQ(log.reasons, QList<int>{0});
    EXPECT_NEAR(map.centerCoordinate().longitude, west.longitude, 1e-6);
    EXPECT_NEAR(map.centerCoordinate().latitude, west.latitude, 1e-6);

    // A double tap zooms in one level and keeps the tapped place under the finger.
    log.reasons.clear();
    const QPointF at(100, 120);
    const MapCoordinate under = map.coordinateForPoint(at);
    testsupport::tap(&map, at);
    clock.advance(0.1);
    testsupport::tap(&map, at);
    clock.advance(1);
    testsupport::drainEvents();
    EXPECT_EQ(log.reasons, QList<int>{0});
    EXPECT_DOUBLE_EQ(map.zoomLevel(), 17);
    const QPointF back = map.pointForCoordinate(under);
    EXPECT_NEAR(back.x(), at.x(), 0.5);
    EXPECT_NEAR(back.y(), at.y(), 0.5);

    // A region fitted around a place holds its span.
    log.reasons.clear();
    map.setRegion(kTiananmen, 0.0045, 0.0045, false);
    testsupport::drainEvents();
    EXPECT_EQ(log.reasons, QList<int>{2});
    // The visible region may exceed the requested span, because one zoom level has to fit both
    // directions of a 375 by 400 view. The top left corner must therefore lie at least half the
    // span, 0.00225 degrees, from the centre; 1e-9 allows for rounding.
    const MapCoordinate corner = map.coordinateForPoint(QPointF(0, 0));
    EXPECT_GE(corner.latitude - map.centerCoordinate().latitude, 0.0045 / 2 - 1e-9) << "the north-west corner";
    EXPECT_GE(map.centerCoordinate().longitude - corner.longitude, 0.0045 / 2 - 1e-9);
}

TEST(MapView, PinViewsStandOnTheirPlaceAndAreReused)
{
    MapView map;
    map.resize(375, 400);
    RegionLog log;
    map.setDelegate(&log);
    map.setZoomLevel(16);
    map.setCenterCoordinate(kTiananmen, false);
    auto pin = std::make_shared<PointAnnotation>(PointAnnotation{kTiananmen, {}, {}});
    map.addAnnotation(pin);
    MapAnnotationView *view = map.viewForAnnotation(pin);
    ASSERT_TRUE(view);
    // The centre of the 375 by 400 view is (187.5, 200). The 20 by 30 image stands with its bottom
    // centre there: x is 188 - 10 = 178 after rounding and y is 200 - 30 = 170.
    EXPECT_EQ(view->geometry(), QRect(188 - 10, 200 - 30, 20, 30)) << "bottom centre on the place";
    EXPECT_TRUE(view->testAttribute(Qt::WA_TransparentForMouseEvents));
    // Moved and put again: the same view, moved with its place.
    for (int i = 0; i < 3; ++i) {
        // Removing the annotations frees the view for reuse, and adding the next one makes the map
        // ask the delegate, which finds it under "pin". The first pass puts the pin back on the
        // same place, the later ones 0.001 and 0.002 degrees further east.
        map.removeAllAnnotations();
        EXPECT_TRUE(map.annotations().isEmpty());
        auto next = std::make_shared<PointAnnotation>(PointAnnotation{{kTiananmen.latitude, kTiananmen.longitude + 0.001 * i}, {}, {}});
        map.addAnnotation(next);
        EXPECT_EQ(map.viewForAnnotation(next), view);
        EXPECT_EQ(view->annotation(), next);
        const QPointF p = map.pointForCoordinate(next->coordinate);
        EXPECT_NEAR(view->x() + 10, p.x(), 1);
    }
    EXPECT_EQ(log.made.size(), 1);
}

TEST(MapView, DrawsTheUserWithHeadingOverTheCanvas)
{
    MapView map;
    map.resize(200, 200);
    map.setZoomLevel(16);
    map.setCenterCoordinate(kTiananmen, false);
    const QImage bare = map.grab().toImage();
    map.setShowsUserLocation(true);
    map.updateLocationData(UserLocation{kTiananmen, std::nullopt});
    // Each update fills in one half only: the position came without a heading and this heading
    // comes without a position, so an update has to merge into what is known instead of replacing
    // it.
    map.updateLocationData(UserLocation{std::nullopt, 90.0}); // a heading keeps the position
    EXPECT_EQ(map.userLocation().location, kTiananmen);
    EXPECT_EQ(*map.userLocation().heading, 90.0);
    const QImage shown = map.grab().toImage();
    EXPECT_EQ(shown.pixelColor(100, 100), QColor(0x2F, 0x80, 0xED)) << "the position's dot at the centre";
    // With (100, 100) as the centre, 20 pixels right of it lies east and 20 pixels up lies north.
    // A heading of 90 must change the first and leave the second as in the bare map.
    EXPECT_NE(shown.pixelColor(120, 100), bare.pixelColor(120, 100)) << "the wedge points east";
    EXPECT_EQ(shown.pixelColor(100, 80), bare.pixelColor(100, 80)) << "and not north";
    EXPECT_EQ(shown.pixelColor(5, 5), bare.pixelColor(5, 5));
}

// Compares the pixels of a partial repaint with the same cut of a full drawing, at rest and after
// each kind of change, so that drawing kept from an earlier state shows up as a difference.
TEST(MapView, APartPaintedAgainShowsWhatTheWholeMapShowsThere)
{
    MapView map;
    map.resize(300, 240);
    map.setZoomLevel(16.5);
    map.setCenterCoordinate(kTiananmen, false);
    const QRect strip(0, 150, 300, 60); // as a list sliding over the map repaints
    // The part as the view paints it alone, against the whole map drawn at that moment.
    const auto paintedPart = [&] {
        QImage part(strip.size(), QImage::Format_RGB32);
        // Magenta marks whatever the map fails to paint, so a gap cannot pass for map.
        part.fill(Qt::magenta);
        // render puts the region's top left corner at the given offset, so the strip at y 150
        // lands at the top of part.
        map.render(&part, QPoint(), QRegion(strip));
        return part;
    };
    // The grab is converted to the format of part before it is cut, because images of different
    // formats do not compare equal.
    const auto wholePart = [&] { return map.grab().toImage().convertToFormat(QImage::Format_RGB32).copy(strip); };
    const QImage still = wholePart();
    EXPECT_EQ(paintedPart(), still);
    EXPECT_EQ(paintedPart(), still) << "painted again while the map stands still";

    // The changes add up: the zoom applies to the moved map and the resize to the zoomed one.
    // Widening from 300 to 360 shifts the middle from x 150 to 180, so the strip, which stays
    // where it was, has to show other content.
    struct Step {
        const char *what;
        std::function<void()> change;
    } steps[] = {
        {"moved", [&] { map.setCenterCoordinate(MapCoordinate{39.9200, 116.4100}, false); }},
        {"zoomed", [&] { map.setZoomLevel(15); }},
        {"resized", [&] { map.resize(360, 240); }},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        const QImage before = paintedPart();
        step.change();
        const QImage after = paintedPart();
        EXPECT_NE(after, before) << "the part shows the map as it is now";
        EXPECT_EQ(after, wholePart());
    }
}

namespace {

struct ManagerLog : LocationManagerDelegate {
    QList<MapCoordinate> updates;
    QList<double> headings;
    QList<AuthorizationStatus> statuses;
    void didUpdateLocation(LocationManager *, const LocationResult &r) override { updates << r.coordinate; }
    void didUpdateHeading(LocationManager *, double d) override { headings << d; }
    void didChangeAuthorizationStatus(LocationManager *, AuthorizationStatus s) override { statuses << s; }
};

// Records what a one-shot request ends with. calls is counted because a second completion would
// otherwise only overwrite the first; the completion holds a pointer to this object, which must
// live until no more calls can come.
struct OneShot {
    int calls = 0;
    std::optional<LocationResult> result;
    std::optional<int> error;
    LocationManager::Completion completion()
    {
        return [this](const std::optional<LocationResult> &r, int, std::optional<int> e) {
            ++calls;
            result = r;
            error = e;
        };
    }
};

LocationResult locationAt(const MapCoordinate &c, std::optional<LocationAddress> address = {})
{
    LocationResult r;
    r.coordinate = c;
    r.address = std::move(address);
    return r;
}

} // namespace

TEST(LocationManager, OneShotEndsOnceWithThePositionTheFailureOrTheTimeOut)
{
    testsupport::ManualClock clock;
    auto source = std::make_shared<ScriptedLocationSource>();
    LocationManager manager(source);
    manager.setLocationTimeout(5);
    manager.setReGeocodeTimeout(5);

    LocationAddress address;
    address.city = QStringLiteral("北京市");
    struct Case {
        const char *name;
        std::function<void()> act; // what ends the request
        double advance;            // seconds on the clock before it
        bool located;
        std::optional<int> error;
    } cases[] = {
        {"answered", [&] { source->answer(locationAt(kTiananmen, address)); }, 1, true, std::nullopt},
        {"failed", [&] { source->fail(LocationErrorLocFailed); }, 0, false, LocationErrorLocFailed},
        {"timed out", [] {}, 5.01, false, LocationErrorTimedOut},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        OneShot shot;
        manager.requestLocationWithReGeocode(true, true, shot.completion());
        EXPECT_EQ(source->pendingRequests(), 1);
        // Stops 0.02 s short of the moment of the case and takes the rest below. The time-out case
        // waits 4.99 s, with nothing reported, and then reaches 5.01 s, past the limit of 5; the
        // failing case has no wait, so the negative result becomes 0.
        clock.advance(c.advance - 0.02 > 0 ? c.advance - 0.02 : 0);
        testsupport::drainEvents();
        EXPECT_EQ(shot.calls, 0) << "nothing before its end";
        clock.advance(0.02);
        c.act();
        EXPECT_EQ(shot.calls, 0) << "never within the call that ended it";
        testsupport::drainEvents();
        ASSERT_EQ(shot.calls, 1);
        EXPECT_EQ(shot.result.has_value(), c.located);
        EXPECT_EQ(shot.error, c.error);
        if (c.located) {
            EXPECT_EQ(shot.result->coordinate, kTiananmen);
            EXPECT_EQ(shot.result->address->city, QStringLiteral("北京市"));
        }
        // Whatever comes later changes nothing.
        source->answer(locationAt(kTiananmen));
        // Ten seconds pass both limits of 5, so a timer left running would fire here and raise
        // calls to 2.
        clock.advance(10);
        testsupport::drainEvents();
        EXPECT_EQ(shot.calls, 1);
    }
}

// The lookup's answer is kept in pending so that the test decides when it comes. The address wait
// starts with the position and has a limit of its own, and running out of it is not an error: the
// position is still delivered.
TEST(LocationManager, TheAddressIsLookedUpWithinItsOwnTimeOut)
{
    testsupport::ManualClock clock;
    auto source = std::make_shared<ScriptedLocationSource>();
    LocationManager manager(source);
    manager.setLocationTimeout(5);
    manager.setReGeocodeTimeout(5);
    std::function<void(std::optional<LocationAddress>)> pending;
    int lookups = 0;
    manager.setAddressLookup([&](const MapCoordinate &c, std::function<void(std::optional<LocationAddress>)> answer) {
        ++lookups;
        EXPECT_EQ(c, kTiananmen);
        pending = std::move(answer);
    });

    // Answered in time: the position with its address.
    OneShot first;
    manager.requestLocationWithReGeocode(true, true, first.completion());
    source->answer(locationAt(kTiananmen));
    clock.advance(4.9);
    testsupport::drainEvents();
    EXPECT_EQ(first.calls, 0);
    LocationAddress found;
    found.city = QStringLiteral("北京市");
    pending(found);
    testsupport::drainEvents();
    ASSERT_EQ(first.calls, 1);
    EXPECT_EQ(first.result->address->city, QStringLiteral("北京市"));

    // Not answered: after 5 s the position comes without one; the late answer changes nothing.
    OneShot second;
    manager.requestLocationWithReGeocode(true, true, second.completion());
    source->answer(locationAt(kTiananmen));
    clock.advance(4.99);
    testsupport::drainEvents();
    EXPECT_EQ(second.calls, 0);
    clock.advance(0.02);
    testsupport::drainEvents();
    ASSERT_EQ(second.calls, 1);
    EXPECT_FALSE(second.error);
    EXPECT_FALSE(second.result->address);
    // pending now holds the second request's callback; calling it after the end must not complete
    // the request again.
    pending(found);
    testsupport::drainEvents();
    EXPECT_EQ(second.calls, 1);

    // Without asking for it, no lookup.
    OneShot third;
    manager.requestLocationWithReGeocode(false, true, third.completion());
    source->answer(locationAt(kTiananmen));
    testsupport::drainEvents();
    EXPECT_EQ(third.calls, 1);
    EXPECT_EQ(lookups, 2);
}

// Location and heading events pass only between their start and stop calls, and arrive within the
// source's call. Permission changes need no start but are queued, which is why they are checked
// after draining events.
TEST(LocationManager, UpdatesHeadingsAndPermissionChangesReachTheDelegateOnlyWhileAsked)
{
    auto source = std::make_shared<ScriptedLocationSource>();
    LocationManager manager(source);
    ManagerLog log;
    manager.setDelegate(&log);
    source->update(locationAt(kTiananmen));
    source->updateHeading(45);
    EXPECT_TRUE(log.updates.isEmpty());
    EXPECT_TRUE(log.headings.isEmpty());

    manager.startUpdatingLocation();
    manager.startUpdatingHeading();
    EXPECT_TRUE(source->isUpdatingLocation());
    source->update(locationAt(kTiananmen));
    source->updateHeading(45);
    EXPECT_EQ(log.updates, QList<MapCoordinate>{kTiananmen});
    EXPECT_EQ(log.headings, QList<double>{45});
    manager.stopUpdatingLocation();
    manager.stopUpdatingHeading();
    EXPECT_FALSE(source->isUpdatingLocation());
    source->update(locationAt(kTiananmen));
    EXPECT_EQ(log.updates.size(), 1);

    source->setAuthorizationStatus(AuthorizationStatus::Denied);
    EXPECT_TRUE(log.statuses.isEmpty()) << "told after the change, not within it";
    testsupport::drainEvents();
    EXPECT_EQ(log.statuses, QList<AuthorizationStatus>{AuthorizationStatus::Denied});
    EXPECT_EQ(manager.authorizationStatus(), AuthorizationStatus::Denied);

    // A fixed position answers every request with itself.
    LocationManager fixed(std::make_shared<FixedLocationSource>(kTiananmen));
    OneShot shot;
    fixed.requestLocationWithReGeocode(false, false, shot.completion());
    testsupport::drainEvents();
    ASSERT_EQ(shot.calls, 1);
    EXPECT_EQ(shot.result->coordinate, kTiananmen);

    // A fixed source gone before its queued answer runs: nobody hears of it (and nothing touches it).
    struct Heard : LocationSource::Listener {
        int updates = 0;
        void sourceDidUpdateLocation(const LocationResult &) override { ++updates; }
        void sourceDidUpdateHeading(double) override {}
        void sourceDidFail(int) override {}
        void sourceDidChangeAuthorization(AuthorizationStatus) override {}
    } heard;
    // Both requests queue an answer, and the source is destroyed before the event loop runs them.
    // The listener is still alive and was not removed, so a count of 0 means that the answers were
    // dropped with the source.
    auto shortLived = std::make_unique<FixedLocationSource>(kTiananmen);
    shortLived->addListener(&heard);
    shortLived->requestLocation();
    shortLived->requestLocation();
    shortLived.reset();
    testsupport::drainEvents();
    EXPECT_EQ(heard.updates, 0);
    // Kept, it answers each request.
    FixedLocationSource kept(kTiananmen);
    kept.addListener(&heard);
    kept.requestLocation();
    testsupport::drainEvents();
    EXPECT_EQ(heard.updates, 1);
}

TEST(MapReplies, ReadsTheServicesAnswersAndRefusesTheRest)
{
    // Four places, of which only the first is usable: the second has an empty name, the third
    // gives its latitude as a string, and the fourth lies at 91 degrees, beyond the pole.
    const QByteArray reverse = R"({"status":0,"result":{"address":"北京市东城区东长安街","city":"北京市",
        "places":[{"name":"天安门","address":"a","lat":39.915,"lng":116.404,"distance":13},
                  {"name":"","address":"no name","lat":1,"lng":1},
                  {"name":"no position","lat":"39","lng":116},
                  {"name":"beyond","lat":91,"lng":116}]}})";
    ReverseGeoCodeResult r;
    ASSERT_EQ(mapreplies::parseReverseGeoCode(200, reverse, &r), SearchNoError);
    EXPECT_EQ(r.addressDetail.city, QStringLiteral("北京市"));
    ASSERT_EQ(r.poiList.size(), 1) << "places without a name or a valid position are left out";
    EXPECT_EQ(r.poiList.first().name, QStringLiteral("天安门"));
    EXPECT_EQ(r.poiList.first().pt, (MapCoordinate{39.915, 116.404}));

    // Success takes both an HTTP status of 200 and a numeric service status of 0 with an object as
    // the result; an empty object is enough. Status 0 means that no HTTP answer came. The
    // service's own refusals are told by the number in the body, 101 for the key and 2 for
    // parameters, while a body that cannot be read or contradicts the HTTP status is a bad
    // response.
    struct Case {
        int status;
        QByteArray body;
        int error;
    } cases[] = {
        {0, {}, SearchNetworkError},
        {500, "oops", SearchBadResponse},
        {200, "not json", SearchBadResponse},
        {200, "[]", SearchBadResponse},
        {200, R"({"result":{}})", SearchBadResponse},
        {200, R"({"status":"0","result":{}})", SearchBadResponse},
        {403, R"({"status":101,"message":"no"})", SearchKeyError},
        {400, R"({"status":2,"message":"bad"})", SearchParameterError},
        {500, R"({"status":0,"result":{}})", SearchBadResponse},
        {200, R"({"status":0,"result":[]})", SearchBadResponse},
        {200, R"({"status":0,"result":{}})", SearchNoError},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        ReverseGeoCodeResult out;
        EXPECT_EQ(mapreplies::parseReverseGeoCode(c.status, c.body, &out), c.error);
        EXPECT_TRUE(out.poiList.isEmpty());
    }

    // A search answer: at most so many places and so long texts are kept.
    QJsonArray many;
    // Goes over both limits at once: 20 places more than are kept, each with a name of 1000
    // characters, which must come back cut to kMaxText.
    for (int i = 0; i < mapreplies::kMaxPlaces + 20; ++i)
        many.append(QJsonObject{{"name", QString(1000, QChar('n'))}, {"address", "x"}, {"lat", 1.0}, {"lng", 2.0}});
    PoiResult found;
    ASSERT_EQ(mapreplies::parsePoiSearch(200, QJsonDocument(QJsonObject{{"status", 0}, {"total", 120}, {"places", many}}).toJson(), &found),
              SearchNoError);
    EXPECT_EQ(found.poiInfoList.size(), mapreplies::kMaxPlaces);
    EXPECT_EQ(found.poiInfoList.first().name.size(), mapreplies::kMaxText);
    EXPECT_EQ(found.totalPoiNum, 120);
    EXPECT_EQ(mapreplies::parsePoiSearch(200, R"({"status":0,"total":3})", &found), SearchBadResponse);
}

namespace {

// Serves as delegate to both kinds of search and puts their answers into one list in order of
// arrival. The request number is read inside the callback, since answeringRequest is 0 again
// afterwards; reverse and found keep just the latest result.
struct SearchLog : GeoCodeSearchDelegate, PoiSearchDelegate {
    QList<std::pair<quint64, int>> answers; // (request, error)
    ReverseGeoCodeResult reverse;
    PoiResult found;
    bool onMainThread = true;
    void onGetReverseGeoCodeResult(GeoCodeSearch *s, const ReverseGeoCodeResult &r, int error) override
    {
        onMainThread = onMainThread && QThread::currentThread() == QCoreApplication::instance()->thread();
        answers << std::make_pair(s->answeringRequest(), error);
        reverse = r;
    }
    void onGetPoiResult(PoiSearch *s, const PoiResult &r, int error) override
    {
        onMainThread = onMainThread && QThread::currentThread() == QCoreApplication::instance()->thread();
        answers << std::make_pair(s->answeringRequest(), error);
        found = r;
    }
};

} // namespace

TEST(MapSearch, AsksTheServersMapServiceWithTheKeyAndAnswersOnTheMainThread)
{
    testsupport::TestServer server;
    ASSERT_TRUE(server.isStarted());
    lumora::ServerMethods methods(server.server());
    SearchLog log;
    GeoCodeSearch geo(MapServiceConfig{server->httpBase(), kMapsKey});
    geo.setDelegate(&log);
    EXPECT_TRUE(geo.reverseGeoCode(ReverseGeoCodeOption{kTiananmen, 0}));
    EXPECT_EQ(geo.lastRequest(), 1u);
    ASSERT_TRUE(testsupport::waitUntil([&] { return log.answers.size() == 1; }));
    EXPECT_EQ(log.answers.first(), std::make_pair(quint64(1), int(SearchNoError)));
    EXPECT_EQ(log.reverse.addressDetail.city, QStringLiteral("北京市"));
    ASSERT_FALSE(log.reverse.poiList.isEmpty());
    EXPECT_EQ(log.reverse.poiList.first().name, QStringLiteral("天安门"));
    EXPECT_EQ(geo.answeringRequest(), 0u);

    PoiSearch poi(MapServiceConfig{server->httpBase(), kMapsKey});
    poi.setDelegate(&log);
    CitySearchOption option;
    // The & and = would split the query if they went out as they are: the service would see the
    // keyword 公园 and a parameter x. Encoded once, & travels as %26 and decodes back; encoded
    // twice, it would arrive as %26.
    option.keyword = QStringLiteral("公园&x=1");
    option.city = QStringLiteral("北京市");
    option.scope = 2;
    option.pageSize = 20;
    poi.poiSearchInCity(option);
    // One after the other: the server's workers may take two searches at once in either order.
    ASSERT_TRUE(testsupport::waitUntil([&] { return log.answers.size() == 2; }));
    option.keyword = QStringLiteral("公园");
    poi.poiSearchInCity(option);
    ASSERT_TRUE(testsupport::waitUntil([&] { return log.answers.size() == 3; }));
    EXPECT_TRUE(log.onMainThread);
    const auto requests = server->httpLog().requestsFor(QStringLiteral("/lumora/map/v1/search"));
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests.first().query.queryItemValue("query", QUrl::FullyDecoded), QStringLiteral("公园&x=1"))
        << "a keyword reaches the service whole, encoded once";
    EXPECT_EQ(requests.first().query.queryItemValue("ak", QUrl::FullyDecoded), kMapsKey);
    EXPECT_EQ(requests.first().query.queryItemValue("page_size"), QStringLiteral("20"));
    EXPECT_EQ(log.found.poiInfoList.size(), 5);

    // Another key is refused; no host and an unreachable one fail, always after the call.
    PoiSearch refused(MapServiceConfig{server->httpBase(), QStringLiteral("other")});
    PoiSearch nowhere(MapServiceConfig{QString(), kMapsKey});
    // Even a failure known at once, such as an empty host, is reported after poiSearchInCity has
    // returned. The list is cleared in each round, so what remains after the loop is the answer of
    // nowhere.
    for (PoiSearch *s : {&refused, &nowhere}) {
        s->setDelegate(&log);
        log.answers.clear();
        s->poiSearchInCity(option);
        EXPECT_TRUE(log.answers.isEmpty());
        ASSERT_TRUE(testsupport::waitUntil([&] { return log.answers.size() == 1; }));
    }
    EXPECT_EQ(log.answers.first().second, int(SearchNetworkError));
    EXPECT_TRUE(log.found.poiInfoList.isEmpty());

    // A search whose delegate went hears nothing.
    log.answers.clear();
    poi.poiSearchInCity(option);
    poi.setDelegate(nullptr);
    // Waits for the search itself to end and then drains events, so that a callback still queued
    // would have run before the log is checked.
    ASSERT_TRUE(testsupport::waitUntil([&] { return poi.runningSearches() == 0; }));
    testsupport::drainEvents();
    EXPECT_TRUE(log.answers.isEmpty());
}

TEST(MapsApp, TheDestinationGoesAsAGeoAddressWhenTheDesktopHasAMapAppElseTheRouteToTheBrowser)
{
    QList<QUrl> opened;
    bool desktopHasMaps = false;
    auto &app = platform::Application::shared();
    app.setOpenURLHandler([&](const QUrl &url) {
        opened << url;
        return true;
    });
    app.setCanOpenURLHandler([&](const QUrl &url) { return url.scheme() == QLatin1String("geo") && desktopHasMaps; });
    const MapCoordinate place{39.908657, 116.397627}; // gcj02
    const MapCoordinate here{39.92, 116.41};
    const QVariantMap driving{{MapLaunchOptionsDirectionsModeKey, MapLaunchOptionsDirectionsModeDriving},
                              {MapLaunchOptionsShowsTrafficKey, true}};
    // Items carry gcj02 positions, but geo addresses and OpenStreetMap work in WGS-84, so the
    // expected addresses hold converted ones.
    const MapCoordinate placeWgs = gcj02ToWgs84(place), hereWgs = gcj02ToWgs84(here);
    const auto text = [](const MapCoordinate &c) { return QStringLiteral("%1,%2").arg(c.latitude, 0, 'f', 6).arg(c.longitude, 0, 'f', 6); };
    // A geo address names the destination only, so origin, label and mode drop out. A route has
    // the form origin;destination, with nothing before the semicolon when the position is not
    // known or not given. Driving selects the car engine, and no mode at all the one for walking.
    const struct {
        const char *name;
        bool desktopHasMaps;
        QList<MapItem> items;
        QVariantMap options;
        QString expected;
    } rows[] = {
        {"a map app", true, {MapItem::forCurrentLocation(here), MapItem{false, place, "A&B (天安门)"}}, driving,
         "geo:" + text(placeWgs)},
        {"the browser, from the last fix", false, {MapItem::forCurrentLocation(here), MapItem{false, place, "x"}}, driving,
         "https://www.openstreetmap.org/directions?engine=fossgis_osrm_car&route=" + text(hereWgs) + ";" + text(placeWgs)},
        {"the browser, no fix yet", false, {MapItem::forCurrentLocation(), MapItem{false, place, "x"}}, driving,
         "https://www.openstreetmap.org/directions?engine=fossgis_osrm_car&route=;" + text(placeWgs)},
        {"the browser, one place, walking", false, {MapItem{false, place, "x"}}, {},
         "https://www.openstreetmap.org/directions?engine=fossgis_osrm_foot&route=;" + text(placeWgs)},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        opened.clear();
        desktopHasMaps = row.desktopHasMaps;
        EXPECT_TRUE(MapsApp::openMapsWithItems(row.items, row.options));
        ASSERT_EQ(opened.size(), 1);
        EXPECT_EQ(QUrl::fromPercentEncoding(opened.first().toEncoded()), row.expected);
        // Read back: the destination (and the origin of a route) where they were, gcj02.
        const QList<MapItem> read = MapsApp::itemsOfURL(opened.first());
        ASSERT_FALSE(read.isEmpty());
        EXPECT_NEAR(read.last().coordinate.latitude, place.latitude, 1e-6);
        EXPECT_NEAR(read.last().coordinate.longitude, place.longitude, 1e-6);
        if (read.size() == 2) {
            EXPECT_TRUE(read.first().isCurrentLocation);
            // In the row with a single item, first() is the destination, so the size is checked
            // too: an origin read from that route must count as not located.
            EXPECT_EQ(read.first().located, row.items.first().located && row.items.size() == 2);
        }
    }
    opened.clear();
    EXPECT_FALSE(MapsApp::openMapsWithItems({}, driving));
    EXPECT_TRUE(opened.isEmpty());
    for (const char *other : {"geo:91,0", "geo:abc", "https://example.com/directions?route=1,2;3,4", "maps:?daddr=1,2"})
        EXPECT_TRUE(MapsApp::itemsOfURL(QUrl(QString::fromLatin1(other))).isEmpty()) << other;
    // The application is shared by the process and its handlers refer to opened and
    // desktopHasMaps, so they must be gone before these locals are.
    app.reset();
}

TEST(ChinaDatum, Gcj02MovesPlacesInsideChinaOnlyAndEveryConversionComesBack)
{
    // The points close to the border test the outline itself: Kashgar at 76.0 east is shifted,
    // while the same latitude at 71.99 is not.
    const struct {
        const char *name;
        MapCoordinate wgs;
        bool inChina;
    } rows[] = {
        {"Beijing", {39.907500, 116.391400}, true},
        {"Shanghai", {31.2304, 121.4737}, true},
        {"Shenzhen", {22.5431, 114.0579}, true},
        {"Kashgar, near the western edge", {39.4704, 76.0}, true},
        {"Paris", {48.8566, 2.3522}, false},
        {"Sydney", {-33.8688, 151.2093}, false},
        {"New York", {40.7128, -74.0060}, false},
        {"Moscow", {55.7558, 37.6173}, false},
        {"Tokyo, east of the edge", {35.6762, 139.6503}, false},
        {"just west of the edge", {39.4704, 71.99}, false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const MapCoordinate gcj = wgs84ToGcj02(row.wgs);
        // In China the published offset is a few hundred metres; elsewhere none.
        const double shift = std::hypot(gcj.latitude - row.wgs.latitude, gcj.longitude - row.wgs.longitude);
        if (row.inChina) {
            // The shift is measured in degrees. Along a meridian 0.001 to 0.01 degrees is roughly
            // 110 m to 1.1 km, which brackets the few hundred metres expected.
            EXPECT_GT(shift, 0.001);
            EXPECT_LT(shift, 0.01);
        } else {
            EXPECT_EQ(gcj, row.wgs);
        }
        const MapCoordinate back = gcj02ToWgs84(gcj);
        EXPECT_NEAR(back.latitude, row.wgs.latitude, 1e-7);
        EXPECT_NEAR(back.longitude, row.wgs.longitude, 1e-7);
        // A position from the platform's positioning (WGS-84) in the map service's bd09ll goes
        // through the same national offset, so none outside China, and comes back.
        const MapCoordinate bd = wgs84ToBd09(row.wgs);
        EXPECT_EQ(bd, gcj02ToBd09(gcj));
        const MapCoordinate gcjAgain = bd09ToGcj02(bd);
        // The way back from bd09 is held to 2e-5 degrees, about 2 m, against about a centimetre
        // for gcj02 alone.
        EXPECT_NEAR(gcjAgain.latitude, gcj.latitude, 2e-5);
        EXPECT_NEAR(gcjAgain.longitude, gcj.longitude, 2e-5);
        const MapCoordinate wgsAgain = gcj02ToWgs84(gcjAgain);
        EXPECT_NEAR(wgsAgain.latitude, row.wgs.latitude, 2e-5);
        EXPECT_NEAR(wgsAgain.longitude, row.wgs.longitude, 2e-5);
    }
}

namespace {

// Linux lists the files mapped into the process in /proc/self/maps, so a shared library appears
// there once it is loaded. The name is matched as a part of the path, without its version suffix;
// a list that cannot be opened counts as not loaded.
bool mapsProcessHasMapped(const char *library)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(library);
}

} // namespace

// The checks for absence come first and need a process in which nothing has loaded the module yet,
// since a library brought in earlier could still be listed.
TEST(PositioningModule, IsLoadedWithTheFirstSharedSourceOnly)
{
    // Managers over a source of their own, a fixed one included, load nothing.
    LocationManager scripted(std::make_shared<ScriptedLocationSource>());
    LocationManager fixed(std::make_shared<FixedLocationSource>(kTiananmen));
    setSharedLocationSource(std::make_shared<FixedLocationSource>(kTiananmen));
    LocationManager installed;
    EXPECT_FALSE(mapsProcessHasMapped("libQt6Positioning"));
    EXPECT_FALSE(mapsProcessHasMapped("libMapsPositioning"));
    // Without an installed source the first manager loads the platform's positioning.
    setSharedLocationSource(nullptr);
    LocationManager platform;
    EXPECT_TRUE(mapsProcessHasMapped("libMapsPositioning"));
    EXPECT_TRUE(mapsProcessHasMapped("libQt6Positioning"));
    // The manager left the source it created behind as the shared one, for later managers to use.
    EXPECT_NE(sharedLocationSource(), nullptr);
    setSharedLocationSource(nullptr);
}
