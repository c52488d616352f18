// The map service's searches over the server's HTTP side: reverse geocoding and place search,
// their key check, bounded inputs and the demo places.
#include "MethodsTest.h"

#include <TestSupport.h>

#include <LumoraWire.h>
#include <MapCanvas.h>
#include <MapPlaceService.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QFile>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

namespace mp = lumora::wire::mapsearch;
// Added to requests by get(). The demo test also passes it to answerReverse() as the key to check
// against, so both sides must use this one constant.
const QString kMapAk = QStringLiteral("Tq9rWm2XaPz7LnB4cYs8KdF3hJ6uVe1G");

// A body that is not a JSON object gives an empty object. Callers therefore read numbers with a
// default of -1, which keeps a missing status or total apart from a real 0.
QJsonObject mapJson(const QByteArray &body) { return QJsonDocument::fromJson(body).object(); }

// Keeps the order of the answer, since the tests check the ranking as well as the set of names. A
// place without a name adds an empty string and so still spoils a comparison.
QStringList placeNames(const QJsonArray &places)
{
    QStringList names;
    for (const QJsonValue &p : places)
        names << p.toObject().value("name").toString();
    return names;
}

} // namespace

class MapPlaceServiceTest : public MethodsTest {
protected:
    // Builds the query and fetches it from the fixture's server. With withKey false no key is
    // added, which lets a case send none or put a different one among its items.
    HttpAnswer get(const char *path, const QList<QPair<QString, QString>> &items, bool withKey = true)
    {
        QUrlQuery query;
        if (withKey)
            query.addQueryItem(QString::fromLatin1(mp::kAk), kMapAk);
        // Values are percent-encoded before they are added, so that characters with a meaning in a
        // URL stay part of the value: "a&b=c#d" travels as a%26b%3Dc%23d and reaches the search as
        // one keyword.
        for (const auto &item : items)
            query.addQueryItem(item.first, QString::fromUtf8(QUrl::toPercentEncoding(item.second)));
        return httpGet(server->httpBase() + QString::fromLatin1(path) + QLatin1Char('?') + query.toString(QUrl::FullyEncoded));
    }
};

TEST_F(MapPlaceServiceTest, ReverseGeocodingNamesTheCityAndTheNearbyPlacesNearestFirst)
{
    const HttpAnswer answer = get(mp::kReversePath, {{"location", "39.915000,116.404000"}});
    ASSERT_EQ(answer.status, 200);
    EXPECT_TRUE(answer.contentType.startsWith("application/json"));
    const QJsonObject o = mapJson(answer.body);
    EXPECT_EQ(o.value("status").toInt(-1), 0);
    const QJsonObject result = o.value("result").toObject();
    EXPECT_EQ(result.value("city").toString(), QStringLiteral("北京市"));
    const QJsonArray places = result.value("places").toArray();
    ASSERT_GE(places.size(), 3);
    EXPECT_EQ(places.first().toObject().value("name").toString(), QStringLiteral("天安门"));
    // Starts below any distance, so a place lying exactly at the position, at distance 0, passes
    // the first comparison.
    double last = -1;
    for (const QJsonValue &p : places) {
        const double d = p.toObject().value("distance").toDouble();
        EXPECT_GE(d, last) << "nearest first";
        EXPECT_LE(d, mp::kDefaultRadius);
        EXPECT_FALSE(p.toObject().value("address").toString().isEmpty());
        last = d;
    }
    // The address given for the position itself is that of the nearest place.
    EXPECT_EQ(result.value("address").toString(), places.first().toObject().value("address").toString());

    // A smaller radius keeps only the nearer places.
    const QJsonArray near = mapJson(get(mp::kReversePath, {{"location", "39.915000,116.404000"}, {"radius", "300"}}).body)
                                .value("result").toObject().value("places").toArray();
    EXPECT_LT(near.size(), places.size());
    // As the places are sorted by distance, a smaller radius must cut the list at some point and
    // leave its beginning unchanged.
    EXPECT_EQ(placeNames(near), placeNames(places).mid(0, near.size()));
}

// Far from the demo places (another continent, the open sea, or a couple of kilometres off
// Beijing's) places are made from the position as the map's streets are: the same every time,
// on the streets the map draws there, and found by keyword in their city.
TEST_F(MapPlaceServiceTest, AnywhereElsePlacesAreMadeFromThePositionAndFoundByKeyword)
{
    struct Case {
        const char *where;
        const char *location;
        double lat;
        double lng;
    } cases[] = {
        {"Paris", "48.856600,2.352200", 48.8566, 2.3522},
        {"the South Pacific", "-40.000000,-140.000000", -40, -140},
        {"3 km east of Beijing's places", "39.915000,116.480000", 39.915, 116.48},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.where);
        const HttpAnswer answer = get(mp::kReversePath, {{"location", c.location}});
        ASSERT_EQ(answer.status, 200);
        // Compares the raw bodies, so the order of places and the formatting of numbers must
        // repeat too, not just the names.
        EXPECT_EQ(get(mp::kReversePath, {{"location", c.location}}).body, answer.body) << "made from the position alone";
        const QJsonObject result = mapJson(answer.body).value("result").toObject();
        const QString city = result.value("city").toString();
        // The steps below cut addresses at this ending to tell the city from the street, so a city
        // name without it would make them meaningless.
        ASSERT_TRUE(city.endsWith(QStringLiteral("市"))) << qPrintable(city);
        const QJsonArray places = result.value("places").toArray();
        ASSERT_GE(places.size(), 10);
        double last = -1;
        for (const QJsonValue &v : places) {
            const QJsonObject p = v.toObject();
            SCOPED_TRACE(p.value("name").toString().toStdString());
            EXPECT_GE(p.value("distance").toDouble(), last);
            EXPECT_LE(p.value("distance").toDouble(), mp::kDefaultRadius);
            last = p.value("distance").toDouble();
            // Addressed in its city (the position's, or a neighbour's across a border), on the
            // street the map draws nearest to it.
            const QString street = maps::MapCanvas::streetNameNear({p.value("lat").toDouble(), p.value("lng").toDouble()});
            const QString address = p.value("address").toString();
            // Skips the city up to and including its ending; the rest of the address has to begin
            // with the street.
            EXPECT_TRUE(address.mid(address.indexOf(QStringLiteral("市")) + 1).startsWith(street)) << qPrintable(address);
        }
        EXPECT_EQ(result.value("address").toString(), places.first().toObject().value("address").toString());

        // The nearest place's kind of place, searched in its city, finds it.
        const QString name = places.first().toObject().value("name").toString();
        // Drops the first two characters of the made name and searches for what remains, which
        // other places of the city can share.
        const QString kind = name.mid(2);
        const QString address = places.first().toObject().value("address").toString();
        // Taken from the place's address and not from the city of the position, because the
        // nearest place may lie across a border in the neighbouring city and would not be found in
        // this one.
        const QString placeCity = address.left(address.indexOf(QStringLiteral("市")) + 1);
        const QJsonObject found = mapJson(get(mp::kSearchPath, {{"query", kind}, {"region", placeCity}, {"page_size", "20"}}).body);
        EXPECT_EQ(found.value("status").toInt(-1), 0);
        EXPECT_GE(found.value("total").toInt(), 1);
        bool named = true;
        for (const QJsonValue &v : found.value("places").toArray())
            named = named && v.toObject().value("name").toString().contains(kind);
        EXPECT_TRUE(named);
        bool seen = false;
        // Looks through at most 50 pages of 20, that is 1000 places, and stops at the first empty
        // page, which marks the end of the results.
        for (int page = 0; page < 50 && !seen; ++page) {
            const QJsonArray one = mapJson(get(mp::kSearchPath, {{"query", name}, {"region", placeCity}, {"page_num", QString::number(page)}, {"page_size", "20"}}).body)
                                       .value("places").toArray();
            if (one.isEmpty())
                break;
            // Names can repeat within a city, so name and address must both match for it to count
            // as the same place.
            for (const QJsonValue &v : one)
                seen = seen || (v.toObject().value("name").toString() == name && v.toObject().value("address").toString() == address);
        }
        EXPECT_TRUE(seen) << "the nearest place is found by its name in its city";
    }
    // Two cities far apart have different names; a name that is no city finds nothing made.
    const QString paris = mapJson(get(mp::kReversePath, {{"location", "48.856600,2.352200"}}).body).value("result").toObject().value("city").toString();
    const QString sea = mapJson(get(mp::kReversePath, {{"location", "-40.000000,-140.000000"}}).body).value("result").toObject().value("city").toString();
    EXPECT_NE(paris, sea);
    // The default of -1 makes sure that a total of 0 was really answered.
    EXPECT_EQ(mapJson(get(mp::kSearchPath, {{"query", QStringLiteral("便利店")}, {"region", QStringLiteral("不存在市")}}).body).value("total").toInt(-1), 0);
}

TEST_F(MapPlaceServiceTest, PlaceSearchFindsTheKeywordInNameOrAddressWithinTheCityOnePage)
{
    // Pages count from 0: with a page_size of 2, page 2 skips four of the five parks and holds
    // only the last. The total stays 5 whatever the page. A region works with or without its city
    // ending, and an empty one does not restrict the search.
    struct Case {
        const char *query;
        const char *region;
        const char *pageSize;
        const char *pageNum;
        QStringList expected; // names in order; empty: none found
        int total;
    } cases[] = {
        {"公园", "北京市", "20", "0", {"中山公园", "东单公园", "景山公园", "北海公园", "天坛公园"}, 5},
        {"公园", "北京", "2", "0", {"中山公园", "东单公园"}, 5},
        {"公园", "北京市", "2", "2", {"天坛公园"}, 5},
        {"公园", "上海市", "20", "0", {}, 0},
        // The places named by the keyword come before those only at an address holding it.
        {"前门", "北京市", "20", "0", {"前门大街", "毛主席纪念堂", "正阳门"}, 3},
        {"王府井", "", "20", "0", {"王府井步行街", "王府井天主堂"}, 2},
        {"a&b=c#d", "北京市", "20", "0", {}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 in %2, page %3 of %4").arg(c.query, c.region, c.pageNum, c.pageSize).toStdString());
        const HttpAnswer answer = get(mp::kSearchPath, {{"query", QString::fromUtf8(c.query)},
                                                         {"region", QString::fromUtf8(c.region)},
                                                         {"scope", "2"},
                                                         {"page_size", c.pageSize},
                                                         {"page_num", c.pageNum}});
        ASSERT_EQ(answer.status, 200);
        const QJsonObject o = mapJson(answer.body);
        EXPECT_EQ(o.value("status").toInt(-1), 0);
        // Compared in order, so matches by name must come before matches by address alone, and a
        // page must hold exactly its own slice.
        EXPECT_EQ(placeNames(o.value("places").toArray()), c.expected);
        EXPECT_EQ(o.value("total").toInt(-1), c.total);
    }
}

TEST_F(MapPlaceServiceTest, RefusesOtherKeysMalformedAndUnboundedInputs)
{
    // The refusal is told twice, as the HTTP status and as the status in the JSON body, and both
    // are checked. The cases with a bad key carry otherwise valid parameters, while the rest have
    // the right key and one missing or unacceptable value, so each refusal has a single cause.
    struct Case {
        const char *path;
        QList<QPair<QString, QString>> items;
        bool withKey;
        int httpStatus;
        int status;
    } cases[] = {
        {mp::kReversePath, {{"location", "39.9,116.4"}}, false, 403, mp::kStatusKeyRefused},
        {mp::kReversePath, {{"ak", "other"}, {"location", "39.9,116.4"}}, false, 403, mp::kStatusKeyRefused},
        {mp::kSearchPath, {{"query", "公园"}}, false, 403, mp::kStatusKeyRefused},
        {mp::kReversePath, {}, true, 400, mp::kStatusBadRequest},
        {mp::kReversePath, {{"location", "39.9"}}, true, 400, mp::kStatusBadRequest},
        {mp::kReversePath, {{"location", "91,116.4"}}, true, 400, mp::kStatusBadRequest},
        {mp::kReversePath, {{"location", "nan,116.4"}}, true, 400, mp::kStatusBadRequest},
        {mp::kReversePath, {{"location", "39.9,116.4,1"}}, true, 400, mp::kStatusBadRequest},
        {mp::kReversePath, {{"location", "39.9,116.4"}, {"radius", "0"}}, true, 400, mp::kStatusBadRequest},
        {mp::kReversePath, {{"location", "39.9,116.4"}, {"radius", "5001"}}, true, 400, mp::kStatusBadRequest},
        {mp::kSearchPath, {}, true, 400, mp::kStatusBadRequest},
        {mp::kSearchPath, {{"query", "   "}}, true, 400, mp::kStatusBadRequest},
        {mp::kSearchPath, {{"query", QString(65, QChar(0x516c))}}, true, 400, mp::kStatusBadRequest},
        {mp::kSearchPath, {{"query", "公园"}, {"region", QString(65, 'x')}}, true, 400, mp::kStatusBadRequest},
        {mp::kSearchPath, {{"query", "公园"}, {"page_size", "21"}}, true, 400, mp::kStatusBadRequest},
        {mp::kSearchPath, {{"query", "公园"}, {"page_size", "0"}}, true, 400, mp::kStatusBadRequest},
        {mp::kSearchPath, {{"query", "公园"}, {"page_num", "-1"}}, true, 400, mp::kStatusBadRequest},
    };
    for (const Case &c : cases) {
        // value(0) returns an empty pair for the cases without parameters, where at(0) would read
        // past the list. The cut to 12 characters keeps the 65-character inputs short in the
        // trace.
        SCOPED_TRACE(QStringLiteral("%1 %2").arg(QString::fromLatin1(c.path)).arg(c.items.value(0).second.left(12)).toStdString());
        const HttpAnswer answer = get(c.path, c.items, c.withKey);
        EXPECT_EQ(answer.status, c.httpStatus);
        EXPECT_EQ(mapJson(answer.body).value("status").toInt(-1), c.status);
    }
    // Only GET and HEAD.
    const HttpAnswer post = httpPost(server->httpBase() + QString::fromLatin1(mp::kSearchPath) + "?ak=" + kMapAk + "&query=x",
                                     "{}", "application/json");
    EXPECT_EQ(post.status, 405);
}

TEST(MapPlaceServiceDemo, TheDemoPositionBringsPlacesAroundItInItsCity)
{
    // Sets the demo position directly in the config, without a file; reading it from a file is
    // checked at the end of the test.
    testsupport::TestServer server([](lumora::ServerConfig &config) {
        config.mapPlaces.hasDemoPosition = true;
        config.mapPlaces.demoLatitude = 31.2453;
        config.mapPlaces.demoLongitude = 121.4966;
        config.mapPlaces.demoCity = QStringLiteral("上海市");
    });
    ASSERT_TRUE(server.isStarted());
    lumora::ServerMethods methods(server.server());
    const QList<lumora::MapPlace> places = methods.mapPlaces().places();
    int around = 0;
    for (const lumora::MapPlace &p : places) {
        // Counts the places by city and requires each of them to lie within 1500 metres, so none
        // of that city may be placed far from the demo position.
        if (p.city == QStringLiteral("上海市")) {
            ++around;
            EXPECT_LT(lumora::MapPlaceService::distance(31.2453, 121.4966, p.latitude, p.longitude), 1500);
        }
    }
    EXPECT_GE(around, 10);
    // Calls the answer function directly with a request built by hand. It gets the key and the
    // list of places as arguments, so no HTTP round trip is needed.
    lumora::ServerHttp::Request request;
    request.method = "GET";
    request.query.addQueryItem(QStringLiteral("ak"), kMapAk);
    request.query.addQueryItem(QStringLiteral("location"), QStringLiteral("31.245300,121.496600"));
    const QJsonObject result = mapJson(lumora::MapPlaceService::answerReverse(request, kMapAk, places).body)
                                   .value("result").toObject();
    EXPECT_EQ(result.value("city").toString(), QStringLiteral("上海市"));
    // The position asked for is the demo position itself, so the first and therefore nearest place
    // must be the one made for it.
    EXPECT_EQ(result.value("places").toArray().first().toObject().value("name").toString(), QStringLiteral("演示广场"));

    // The config file names the position; a malformed one is refused.
    QTemporaryDir dir;
    // A latitude given as text or outside the range of degrees makes loading fail as a whole, so a
    // server cannot start with a demo position half read.
    for (const auto &[text, ok] : {std::pair<const char *, bool>{R"({"mapPlaces": {"demoPosition": {"lat": 31.2, "lng": 121.5}, "city": "上海市"}})", true},
                                   {R"({"mapPlaces": {"demoPosition": {"lat": "31.2", "lng": 121.5}}})", false},
                                   {R"({"mapPlaces": {"demoPosition": {"lat": 95, "lng": 121.5}}})", false}}) {
        QFile file(dir.filePath("config.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
        // Closed before loading, so that the text is on disk when fromFile reads it.
        file.close();
        QString error;
        const auto config = lumora::ServerConfig::fromFile(file.fileName(), &error);
        EXPECT_EQ(config.has_value(), ok) << text;
        if (config) {
            EXPECT_TRUE(config->mapPlaces.hasDemoPosition);
            EXPECT_DOUBLE_EQ(config->mapPlaces.demoLatitude, 31.2);
            EXPECT_EQ(config->mapPlaces.demoCity, QStringLiteral("上海市"));
        }
    }
}

TEST_F(MapPlaceServiceTest, AnAnswerHeldBackByTheTestsGateDelaysNoOther)
{
    // Shared with the gate, which a worker may still be leaving (or be called with) as the test
    // ends: the fixture's server outlives the test.
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        // entered is set by the worker when it reaches the gate, open by the test to let it go on.
        // Both are read and written under the mutex.
        bool entered = false, open = false;
    };
    const auto gate = std::make_shared<Gate>();
    // Runs for each request to the service but holds only the one searching for 公园; others return
    // before touching the mutex, so they cannot queue up behind the held one.
    methods.mapPlaces().setGate([gate](const lumora::ServerHttp::Request &request) {
        if (request.query.queryItemValue(QStringLiteral("query"), QUrl::FullyDecoded) != QStringLiteral("公园"))
            return;
        std::unique_lock lock(gate->mutex);
        gate->entered = true;
        gate->changed.notify_all();
        // The wait gives the mutex back while it sleeps, or letGo could never set open. Checking
        // the flag also covers a gate opened before the worker got here and a wake-up without a
        // notification.
        gate->changed.wait(lock, [&] { return gate->open; });
    });
    // However the test ends, the held answer is let go (the server waits for its workers).
    const auto letGo = [gate] {
        {
            std::lock_guard lock(gate->mutex);
            gate->open = true;
        }
        gate->changed.notify_all();
    };
    // A failed ASSERT returns from the test at once. The destructor still opens the gate then, so
    // the worker is not left waiting for good.
    struct LetGoAtEnd {
        std::function<void()> run;
        ~LetGoAtEnd() { run(); }
    } atEnd{letGo};
    // A worker that answered before is idle: the next two come while it wakes.
    EXPECT_EQ(get(mp::kSearchPath, {{"query", "门"}}).status, 200);
    // The first asked without waiting for it.
    QNetworkAccessManager manager;
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("ak"), kMapAk);
    query.addQueryItem(QStringLiteral("query"), QString::fromUtf8(QUrl::toPercentEncoding(QStringLiteral("公园"))));
    query.addQueryItem(QStringLiteral("region"), QString::fromUtf8(QUrl::toPercentEncoding(QStringLiteral("北京市"))));
    QNetworkReply *held = manager.get(QNetworkRequest(
        QUrl(server->httpBase() + QString::fromLatin1(mp::kSearchPath) + QLatin1Char('?') + query.toString(QUrl::FullyEncoded))));
    // ... and another right behind it, which must not wait for it.
    query.removeQueryItem(QStringLiteral("query"));
    query.addQueryItem(QStringLiteral("query"), QString::fromUtf8(QUrl::toPercentEncoding(QStringLiteral("门"))));
    QNetworkReply *behind = manager.get(QNetworkRequest(
        QUrl(server->httpBase() + QString::fromLatin1(mp::kSearchPath) + QLatin1Char('?') + query.toString(QUrl::FullyEncoded))));
    // Finishing while the first is unanswered is the point of the test: had the server given both
    // to one worker in turn, this wait would run out.
    ASSERT_TRUE(testsupport::waitUntil([&] { return behind->isFinished(); }));
    EXPECT_EQ(behind->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    behind->deleteLater();
    // The second answer may arrive before the first request has reached its worker. Waiting for
    // entered makes sure that the requests below really run beside a held one.
    ASSERT_TRUE(testsupport::waitUntil([&] {
        std::lock_guard lock(gate->mutex);
        return gate->entered;
    }));
    // Asked again and again while the first waits: each answered at once by another worker.
    for (int i = 0; i < 3; ++i) {
        const HttpAnswer other = get(mp::kSearchPath, {{"query", "门"}, {"region", "北京市"}});
        EXPECT_EQ(other.status, 200);
        EXPECT_FALSE(mapJson(other.body).value("places").toArray().isEmpty());
    }
    // Shows that the gate held throughout; otherwise the answers above would prove nothing about
    // waiting.
    EXPECT_FALSE(held->isFinished()) << "still held";
    letGo();
    ASSERT_TRUE(testsupport::waitUntil([&] { return held->isFinished(); }));
    EXPECT_EQ(held->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    // The held request gets its full answer after the delay: the five parks that the search test
    // also finds in this city.
    EXPECT_EQ(placeNames(mapJson(held->readAll()).value("places").toArray()).size(), 5);
    held->deleteLater();
    // Takes the gate off again, as the server goes on after this test and later searches for the
    // same keyword should not pass through it.
    methods.mapPlaces().setGate({});
}
