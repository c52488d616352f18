/*
 * Answers two kinds of map query over HTTP: what lies around a position, and which places of a
 * city match a keyword. The constructor builds the demo list and registers one worker handler per
 * path; a request then passes the gate, the method and key check and the parameter parsing before
 * its answer is made. Both answers mix the demo places with places computed from a hash of map
 * grid cells, so the same position yields the same places on later requests without anything being
 * stored. The key and the demo list stay unchanged after construction, so workers read them
 * without a lock; the mutex guards the gate.
 */
#include "MapPlaceService.h"

#include <LumoraWire.h>
#include <MapCanvas.h>
#include <MapCoordinate.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

#include <algorithm>
#include <cmath>
#include <optional>

namespace lumora {

Q_LOGGING_CATEGORY(lcMapPlaces, "lumora.server.mapplaces")

namespace {

namespace mp = wire::mapsearch;

ServerHttp::Answer mapPlaceJson(int httpStatus, const QJsonObject &body)
{
    ServerHttp::Answer answer;
    answer.status = httpStatus;
    answer.addHeader("Content-Type", "application/json; charset=utf-8");
    answer.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    return answer;
}

// Carries two numbers: the HTTP status, and the status member inside the body that a client of the
// map protocol reads. They may differ, as for a refused key (403 outside, kStatusKeyRefused
// inside).
ServerHttp::Answer mapPlaceRefusal(int httpStatus, int status, const QString &message)
{
    return mapPlaceJson(httpStatus, QJsonObject{{QLatin1String(mp::kStatus), status}, {QLatin1String(mp::kMessage), message}});
}

// Percent escapes are decoded in full, so a keyword arrives as the same characters the place names
// hold. A missing key reads as an empty string, so a caller that must tell absent from empty asks
// hasQueryItem() first.
QString mapPlaceValue(const QUrlQuery &q, const char *key) { return q.queryItemValue(QLatin1String(key), QUrl::FullyDecoded); }

// A whole number within [low, high]; the fallback when absent; none when malformed.
std::optional<int> mapPlaceInt(const QUrlQuery &q, const char *key, int fallback, int low, int high)
{
    if (!q.hasQueryItem(QLatin1String(key)))
        return fallback;
    // A key that is present but empty fails toInt() and counts as malformed; the fallback is for
    // an absent key. Values out of range are refused rather than clamped: with page_num limited to
    // 0 to 1000, 1001 gives none and the caller answers 400.
    bool ok = false;
    const int v = mapPlaceValue(q, key).toInt(&ok);
    if (!ok || v < low || v > high)
        return std::nullopt;
    return v;
}

QJsonObject mapPlaceObject(const MapPlace &p, std::optional<double> distance)
{
    QJsonObject o{{QLatin1String(mp::kName), p.name},
                  {QLatin1String(mp::kAddress), p.address},
                  {QLatin1String(mp::kLat), p.latitude},
                  {QLatin1String(mp::kLng), p.longitude}};
    // A keyword search has no position to measure from and passes none, which leaves the member
    // out instead of sending a misleading 0. The reverse answer sends whole metres.
    if (distance)
        o.insert(QLatin1String(mp::kDistance), std::round(*distance));
    return o;
}

// A raw row of UTF-8 text. demoPlaces() puts the city and the district before the street to make
// the address, so the street must hold neither of them.
struct BeijingPlace {
    const char *name;
    const char *district;
    const char *street;
    double lat;
    double lng;
};

// Around the centre of Beijing (bd09ll).
const BeijingPlace kBeijingPlaces[] = {
    {"天安门广场", "东城区", "东长安街", 39.909187, 116.403963},
    {"天安门", "东城区", "东长安街", 39.915119, 116.403963},
    {"故宫博物院", "东城区", "景山前街4号", 39.922873, 116.403414},
    {"人民大会堂", "西城区", "西长安街", 39.909740, 116.394290},
    {"中国国家博物馆", "东城区", "东长安街16号", 39.911254, 116.410797},
    {"毛主席纪念堂", "东城区", "前门东大街", 39.905271, 116.404080},
    {"正阳门", "东城区", "前门大街", 39.901860, 116.404051},
    {"前门大街", "东城区", "前门大街", 39.896600, 116.404290},
    {"劳动人民文化宫", "东城区", "东长安街", 39.913500, 116.407900},
    {"中山公园", "东城区", "中华路4号", 39.914100, 116.399700},
    {"国家大剧院", "西城区", "西长安街2号", 39.909710, 116.395380},
    {"北京饭店", "东城区", "东长安街33号", 39.914800, 116.418700},
    {"王府井步行街", "东城区", "王府井大街", 39.917000, 116.417200},
    {"王府井天主堂", "东城区", "王府井大街74号", 39.919400, 116.418800},
    {"东单公园", "东城区", "东单北大街", 39.911300, 116.424600},
    {"北京协和医院", "东城区", "帅府园1号", 39.918600, 116.423300},
    {"景山公园", "西城区", "景山西街44号", 39.930300, 116.403700},
    {"北海公园", "西城区", "文津街1号", 39.931000, 116.395200},
    {"南锣鼓巷", "东城区", "南锣鼓巷", 39.943800, 116.409700},
    {"什刹海", "西城区", "地安门西大街", 39.941700, 116.393800},
    {"西单大悦城", "西城区", "西单北大街131号", 39.917300, 116.380600},
    {"北京站", "东城区", "毛家湾胡同甲13号", 39.909400, 116.433100},
    {"天坛公园", "东城区", "天坛东里甲1号", 39.888000, 116.417500},
    {"北京南站", "丰台区", "永外大街车站路12号", 39.870900, 116.385600},
    {"大栅栏商业街", "西城区", "大栅栏街", 39.896500, 116.399700},
};

// Around a demo position: (name, street, metres north, metres east).
struct AroundPlace {
    const char *name;
    const char *street;
    // Offsets in metres from the demo position; negative values lie south and west of it.
    double north;
    double east;
};

const AroundPlace kAroundPlaces[] = {
    {"演示广场", "中心路1号", 0, 0},
    {"街角咖啡馆", "中心路8号", 60, 40},
    {"城市图书馆", "文化街12号", -120, 80},
    {"人民公园", "公园路3号", 200, -150},
    {"中心医院", "健康路21号", -260, -90},
    {"滨江步行街", "滨江路", 330, 210},
    {"火车站", "站前路1号", -480, 320},
    {"体育中心", "运动路5号", 520, -400},
    {"科技大厦", "创新大道88号", -650, -520},
    {"老街面馆", "老街17号", 90, -60},
    {"湖畔茶室", "湖滨路6号", 720, 610},
    {"美术馆", "文化街2号", -150, 260},
};


// ---- Generated places ----------------------------------------------------------------------
//
// Beyond the demo places, every position has places made from the position itself, as the map's
// streets are: one in two of three cells of the map's street grid (2 × 2 blocks at street
// detail) holds one, named from lists and addressed on the street the map draws nearest to it.
// A position more than kFixedCityReach from the demo places lies in a made city, one per cell of
// kCityDegrees, whose name spells the cell (so a place search in it knows where to look).

constexpr double kReferenceZoom = 16;
// The cell size feeds the hash input as well as the positions: another value moves and renames the
// made places everywhere.
constexpr double kPlaceCellPixels = 96; // two of the map's blocks
constexpr double kFixedClearance = 1500; // no made place this near a demo place (metres)
constexpr double kFixedCityReach = 10000; // a demo city reaches so far beyond its demo places
// Must change together with kCityColumns. The grid has 900 rows of 1800 columns, 1,620,000 cells,
// which fits the 128 × 128 × 128 = 2,097,152 names that three characters can spell; a much finer
// grid would not.
constexpr double kCityDegrees = 0.2;
constexpr int kCityColumns = 1800; // 360 / kCityDegrees

// Scatters the bits of a cell number so that neighbouring cells get unrelated values. It has no
// seed taken from the run or the time: a place found in one request must be found again,
// unchanged, in the next. Overflow of the unsigned products wraps by definition.
quint64 placeMix(quint64 x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// 128 characters, each once: a made city's name is three of them and "市".
const QString &cityAlphabet()
{
    // Built once, on first use; the language makes that initialisation safe for several workers
    // arriving together. The order of the characters is part of the naming: moving one renames
    // cities, and a region name a client kept would then lead to another cell.
    static const QString alphabet = [] {
        const QString all = QStringLiteral("安宁平康泰和福瑞祥吉庆昌盛兴隆丰裕华新东西南北中江河湖海山川林泉石云松桂兰梅竹莲阳光明春秋"
                                           "夏冬金银玉宝珠龙凤鹤鹿青白红紫绿黄长永远清源溪滨港湾洲岛岭峰原田桥城台关门口堡屯坪坝塘"
                                           "泽潭渡浦沙岩峡谷崖尚文武德仁义礼智信忠孝善美嘉怡乐欣悦喜顺通达广大高延定靖化阜宜景晋昭"
                                           "荣瀚霞晨曦虹月星辰雪霜露岚杉柏桐枫槐");
        QString unique;
        for (const QChar c : all) {
            if (!unique.contains(c))
                unique.append(c);
        }
        // The characters serve as the digits of a base-128 number, in cityNameOf() and back in
        // cityCellNamed(), so the length has to match the 128 used in both.
        return unique.left(128);
    }();
    return alphabet;
}

struct CityCell {
    int row = 0;    // from the south pole
    int column = 0; // from 180° west
};

CityCell cityCellOf(double lat, double lng)
{
    // The clamp matters at the far edges: latitude 90 gives row 900 and longitude 180 gives column
    // 1800, each one past the end, and they fall into the last row and column (899 and 1799).
    return {std::clamp(int(std::floor((lat + 90) / kCityDegrees)), 0, int(180 / kCityDegrees) - 1),
            std::clamp(int(std::floor((lng + 180) / kCityDegrees)), 0, kCityColumns - 1)};
}

QString cityNameOf(const CityCell &cell)
{
    const QString &a = cityAlphabet();
    // Numbers the cells row by row and writes the number as three base-128 digits. Latitude 48.85,
    // longitude 2.35 is row 694, column 911, so the index is 694 × 1800 + 911 = 1250111, with the
    // digits 76, 38 and 63. cityCellNamed() undoes this and has to stay its exact inverse.
    const int index = cell.row * kCityColumns + cell.column;
    return QString(a.at(index / (128 * 128))) + a.at(index / 128 % 128) + a.at(index % 128) + QStringLiteral("市");
}

std::optional<CityCell> cityCellNamed(const QString &name)
{
    QString n = name;
    // The suffix is optional, so both the full name and its short form find the cell.
    if (n.endsWith(QStringLiteral("市")))
        n.chop(1);
    if (n.size() != 3)
        return std::nullopt;
    const QString &a = cityAlphabet();
    int index = 0;
    for (const QChar c : n) {
        const int digit = int(a.indexOf(c));
        if (digit < 0)
            return std::nullopt;
        index = index * 128 + digit;
    }
    // Three digits reach up to 2,097,151, beyond the last cell at 1,619,999; such a name spells no
    // city and is turned away before it becomes a row off the grid.
    if (index >= int(180 / kCityDegrees) * kCityColumns)
        return std::nullopt;
    return CityCell{index / kCityColumns, index % kCityColumns};
}

// The demo city nearest the position within reach, else the made city of its cell.
QString cityAt(double lat, double lng, const QList<MapPlace> &fixed)
{
    // On equal distances the earlier demo place wins, because the comparison is strict.
    // answerReverse() picks its city by the same rule and the same reach; if the two drift apart,
    // a position and the places listed around it may name different cities.
    const MapPlace *nearest = nullptr;
    double nearestDistance = 0;
    for (const MapPlace &p : fixed) {
        const double d = MapPlaceService::distance(lat, lng, p.latitude, p.longitude);
        if (!nearest || d < nearestDistance) {
            nearest = &p;
            nearestDistance = d;
        }
    }
    return nearest && nearestDistance <= kFixedCityReach ? nearest->city : cityNameOf(cityCellOf(lat, lng));
}

// The made place of a grid cell, if it holds one.
std::optional<MapPlace> placeOfCell(qint64 cx, qint64 cy)
{
    static const char *const kinds[] = {"咖啡馆", "便利店", "超市", "面馆", "饭店", "药店", "银行", "酒店", "书店", "花店",
                                        "面包房", "茶室", "诊所", "小学", "邮局", "加油站", "停车场", "电影院", "健身房", "球场",
                                        "菜市场", "水果店", "理发店", "洗衣店", "五金店", "眼镜店", "美术馆", "博物馆", "图书馆", "体育馆"};
    static const char *const prefixes[] = {"阳光", "金桥", "老街", "街角", "湖畔", "星河", "和平", "幸福", "东方", "新华",
                                           "友谊", "春华", "秋实", "云海", "长青", "百合", "明珠", "同心", "四季", "福林"};
    // The multiplication and the inner mix keep (cx, cy) and (cy, cx) from meeting in the same
    // value. Negative cells are fine: the conversion to unsigned wraps in a defined way.
    const quint64 h = placeMix(placeMix(quint64(cx) * 0x100000001B3ull) ^ quint64(cy));
    if (h % 3 == 0)
        return std::nullopt;
    // Puts the place 8 to 87 pixels into its 96-pixel cell on either axis, so it stays inside the
    // cell and clear of the edges. Scanning the cells that meet an area therefore finds the places
    // inside that area.
    const QPointF pixel(double(cx) * kPlaceCellPixels + 8 + double((h >> 8) % 80), double(cy) * kPlaceCellPixels + 8 + double((h >> 16) % 80));
    const maps::MapCoordinate at = maps::MapProjection::coordinate(pixel, kReferenceZoom);
    MapPlace place;
    place.name = QString::fromUtf8(prefixes[(h >> 24) % std::size(prefixes)]) + QString::fromUtf8(kinds[(h >> 32) % std::size(kinds)]);
    // The house number runs from 1 to 300. The address is the street and number so far;
    // madePlaces() puts the city in front once it is known.
    place.address = maps::MapCanvas::streetNameNear(at) + QString::number(1 + (h >> 40) % 300) + QStringLiteral("号");
    place.latitude = at.latitude;
    place.longitude = at.longitude;
    return place;
}

bool nearAFixedPlace(const MapPlace &p, const QList<MapPlace> &fixed)
{
    // Keeps made places out of the surroundings of the demo places, so that near those the curated
    // list stands alone.
    for (const MapPlace &f : fixed) {
        if (MapPlaceService::distance(p.latitude, p.longitude, f.latitude, f.longitude) < kFixedClearance)
            return true;
    }
    return false;
}

// The made places whose grid cells meet the rectangle of world pixels, that `keep` keeps; each
// with its city and its address in it.
template <typename Keep>
QList<MapPlace> madePlaces(const QRectF &pixels, const QList<MapPlace> &allFixed, const Keep &keep)
{
    // Only the demo places that can name a city here or stand near a place here are asked.
    const maps::MapCoordinate centre = maps::MapProjection::coordinate(pixels.center(), kReferenceZoom);
    const maps::MapCoordinate corner = maps::MapProjection::coordinate(pixels.topLeft(), kReferenceZoom);
    // The distance from the centre to a corner, widened by the city reach and the clearance. Demo
    // places farther off are dropped once here, which spares measuring them again for every cell
    // in the loops below.
    const double reach = MapPlaceService::distance(centre.latitude, centre.longitude, corner.latitude, corner.longitude)
                         + kFixedCityReach + kFixedClearance;
    QList<MapPlace> fixed;
    for (const MapPlace &f : allFixed) {
        if (MapPlaceService::distance(centre.latitude, centre.longitude, f.latitude, f.longitude) <= reach)
            fixed.append(f);
    }
    QList<MapPlace> made;
    const auto x0 = qint64(std::floor(pixels.left() / kPlaceCellPixels)), x1 = qint64(std::floor(pixels.right() / kPlaceCellPixels));
    const auto y0 = qint64(std::floor(pixels.top() / kPlaceCellPixels)), y1 = qint64(std::floor(pixels.bottom() / kPlaceCellPixels));
    for (qint64 cy = y0; cy <= y1; ++cy) {
        for (qint64 cx = x0; cx <= x1; ++cx) {
            std::optional<MapPlace> p = placeOfCell(cx, cy);
            // The predicate runs before the loop over demo places, as it may drop a candidate
            // without it. It sees a place whose city is still empty and whose address lacks the
            // city, so it can judge by position or name but not by city.
            if (!p || !keep(*p) || nearAFixedPlace(*p, fixed))
                continue;
            p->city = cityAt(p->latitude, p->longitude, fixed);
            p->address = p->city + p->address;
            made.append(*p);
        }
    }
    return made;
}

// The made places within the radius of a position.
QList<MapPlace> madePlacesAround(double lat, double lng, double radius, const QList<MapPlace> &fixed)
{
    const QPointF centre = maps::MapProjection::worldPixel({lat, lng}, kReferenceZoom);
    // Turns metres into pixels with the scale at the centre. The scale changes with latitude, and
    // the extra cell on each side leaves room for that; the predicate then trims the square to the
    // circle.
    const double reach = radius / maps::MapProjection::metresPerPixel(lat, kReferenceZoom) + kPlaceCellPixels;
    return madePlaces(QRectF(centre.x() - reach, centre.y() - reach, 2 * reach, 2 * reach), fixed, [&](const MapPlace &p) {
        return MapPlaceService::distance(lat, lng, p.latitude, p.longitude) <= radius;
    });
}

// The made places of a demo city: those within its reach of its demo places.
QList<MapPlace> madePlacesOfDemoCity(const QString &city, const QList<MapPlace> &fixed)
{
    QRectF pixels;
    for (const MapPlace &p : fixed) {
        if (p.city == city) {
            const QPointF at = maps::MapProjection::worldPixel({p.latitude, p.longitude}, kReferenceZoom);
            // The rectangle of one pixel is needed: QRectF counts a rectangle without width and
            // height as null, united() would ignore it, and the isNull() tests here would take the
            // first place for no place.
            pixels = pixels.isNull() ? QRectF(at, QSizeF(1, 1)) : pixels.united(QRectF(at, QSizeF(1, 1)));
        }
    }
    if (pixels.isNull())
        return {};
    const maps::MapCoordinate centre = maps::MapProjection::coordinate(pixels.center(), kReferenceZoom);
    // Widens the box around the city's demo places by the city reach, measured in pixels at the
    // middle of the box.
    const double reach = kFixedCityReach / maps::MapProjection::metresPerPixel(centre.latitude, kReferenceZoom);
    QList<MapPlace> made = madePlaces(pixels.adjusted(-reach, -reach, reach, reach), fixed, [](const MapPlace &) { return true; });
    // The widened box may reach into another demo city or a made one. The city is known only after
    // madePlaces() has set it, hence a filter afterwards rather than in the predicate.
    made.removeIf([&](const MapPlace &p) { return p.city != city; });
    return made;
}

// The made places of a made city.
QList<MapPlace> madePlacesIn(const CityCell &cell, const QList<MapPlace> &fixed)
{
    const double south = cell.row * kCityDegrees - 90, west = cell.column * kCityDegrees - 180;
    const double north = south + kCityDegrees, east = west + kCityDegrees;
    // A Mercator map has no finite pixel for the poles, so the outermost rows are cut at the
    // projection's greatest latitude.
    const QPointF a = maps::MapProjection::worldPixel({std::min(north, maps::MapProjection::kMaxLatitude), west}, kReferenceZoom);
    const QPointF b = maps::MapProjection::worldPixel({std::max(south, -maps::MapProjection::kMaxLatitude), east}, kReferenceZoom);
    return madePlaces(QRectF(a, b).normalized(), fixed, [&](const MapPlace &p) {
        // South and west edges belong to the cell, north and east edges do not. This follows the
        // floor() in cityCellOf(), so a place on a shared edge is counted in one city.
        return p.latitude >= south && p.latitude < north && p.longitude >= west && p.longitude < east;
    });
}
} // namespace

QList<MapPlace> MapPlaceService::demoPlaces(const MapPlaceSettings &settings)
{
    QList<MapPlace> places;
    const QString beijing = QStringLiteral("北京市");
    for (const BeijingPlace &p : kBeijingPlaces) {
        const QString district = QString::fromUtf8(p.district);
        places.append({QString::fromUtf8(p.name), beijing + district + QString::fromUtf8(p.street), beijing, district,
                       p.lat, p.lng});
    }
    if (settings.hasDemoPosition) {
        constexpr double kMetresPerDegree = 111320.0;
        for (const AroundPlace &p : kAroundPlaces) {
            // A degree of longitude shrinks with the cosine of the latitude, so the eastward
            // offset is divided by it. At latitude 60, where the cosine is 0.5, 40 m east is 40 /
            // 55660, about 0.00072 degrees; 60 m north is about 0.00054 degrees at any latitude.
            const double lat = settings.demoLatitude + p.north / kMetresPerDegree;
            const double lng =
                settings.demoLongitude + p.east / (kMetresPerDegree * std::cos(settings.demoLatitude * M_PI / 180.0));
            places.append({QString::fromUtf8(p.name), settings.demoCity + QString::fromUtf8(p.street), settings.demoCity,
                           QString(), lat, lng});
        }
    }
    return places;
}

double MapPlaceService::distance(double lat1, double lng1, double lat2, double lng2)
{
    // Haversine distance on a sphere: one degree of latitude comes to about 111,195 m. The sine of
    // half the longitude difference is squared, so points on both sides of the 180° meridian
    // measure as near to each other.
    constexpr double kEarthRadius = 6371000.0;
    const double p1 = lat1 * M_PI / 180.0, p2 = lat2 * M_PI / 180.0;
    const double dp = p2 - p1, dl = (lng2 - lng1) * M_PI / 180.0;
    const double a = std::sin(dp / 2) * std::sin(dp / 2) + std::cos(p1) * std::cos(p2) * std::sin(dl / 2) * std::sin(dl / 2);
    return 2 * kEarthRadius * std::atan2(std::sqrt(a), std::sqrt(1 - a));
}

MapPlaceService::MapPlaceService(LumoraServer &server, const StaticMapSettings &keys, const MapPlaceSettings &settings)
    : m_server(server), m_ak(keys.ak), m_places(demoPlaces(settings))
{
    for (const char *path : {mp::kReversePath, mp::kSearchPath}) {
        // Compares addresses, not text: path is a copy of the very pointer it is compared with.
        // The result is captured by value, as the loop variable is gone when a request comes in.
        const bool reverse = path == mp::kReversePath;
        server.http().setWorkerHandler(
            QString::fromLatin1(path), [this, reverse](const ServerHttp::Request &request) { return answer(request, reverse); },
            settings.concurrentAnswers, settings.waitingAnswers);
    }
}

MapPlaceService::~MapPlaceService()
{
    // The handlers hold this object's address, so they are replaced by empty ones before the
    // members go. A path added to the constructor's loop needs its line here too.
    m_server.http().setHandler(QString::fromLatin1(mp::kReversePath), {});
    m_server.http().setHandler(QString::fromLatin1(mp::kSearchPath), {});
}

QList<MapPlace> MapPlaceService::places() const { return m_places; }

void MapPlaceService::setGate(Gate gate)
{
    std::lock_guard lock(m_mutex);
    m_gate = std::move(gate);
}

ServerHttp::Answer MapPlaceService::answer(const ServerHttp::Request &request, bool reverse)
{
    // The gate is copied under the lock and called outside it. A gate may block to hold an answer
    // back; called under the lock, it would also stop setGate() and the other workers.
    Gate gate;
    {
        std::lock_guard lock(m_mutex);
        gate = m_gate;
    }
    if (gate)
        gate(request);
    return reverse ? answerReverse(request, m_ak, m_places) : answerSearch(request, m_ak, m_places);
}

namespace {

std::optional<ServerHttp::Answer> mapPlaceCheck(const ServerHttp::Request &request, const QString &ak)
{
    // The method is checked before the key, so a POST gets 405 whatever key it carries. A returned
    // answer ends the request; none lets the caller go on.
    if (request.method != "GET" && request.method != "HEAD") {
        ServerHttp::Answer a = mapPlaceRefusal(405, 405, QStringLiteral("method not allowed"));
        a.addHeader("Allow", "GET, HEAD");
        return a;
    }
    // The key names the caller; it is compared, never logged.
    if (mapPlaceValue(request.query, mp::kAk) != ak) {
        qCInfo(lcMapPlaces) << "refused a map search: unknown access key";
        return mapPlaceRefusal(403, mp::kStatusKeyRefused, QStringLiteral("APP不存在，AK有误请检查再重试"));
    }
    return std::nullopt;
}

} // namespace

ServerHttp::Answer MapPlaceService::answerReverse(const ServerHttp::Request &request, const QString &ak,
                                                  const QList<MapPlace> &places)
{
    if (auto refused = mapPlaceCheck(request, ak))
        return *refused;
    const QStringList location = mapPlaceValue(request.query, mp::kLocation).split(QLatin1Char(','));
    // Both flags stay false unless there are exactly two parts, so "39.9" or "1,2,3" ends in the
    // refusal below without a check of its own.
    bool okLat = false, okLng = false;
    const double lat = location.size() == 2 ? location[0].trimmed().toDouble(&okLat) : 0;
    const double lng = location.size() == 2 ? location[1].trimmed().toDouble(&okLng) : 0;
    const auto radius = mapPlaceInt(request.query, mp::kRadius, mp::kDefaultRadius, 1, mp::kMaxRadius);
    if (!okLat || !okLng || !std::isfinite(lat) || !std::isfinite(lng) || std::abs(lat) > 90 || std::abs(lng) > 180 || !radius)
        return mapPlaceRefusal(400, mp::kStatusBadRequest,
                               QStringLiteral("location must be <latitude>,<longitude>, radius 1 to 5000"));
    // The demo places and those made around the position.
    const QList<MapPlace> made = madePlacesAround(lat, lng, *radius, places);
    // Holds pointers into made and places, so neither list may change until the reply is built.
    QList<std::pair<double, const MapPlace *>> near;
    const MapPlace *nearest = nullptr;
    double nearestDistance = 0;
    for (const MapPlace &p : made)
        near.append({distance(lat, lng, p.latitude, p.longitude), &p});
    for (const MapPlace &p : places) {
        const double d = distance(lat, lng, p.latitude, p.longitude);
        // The nearest demo place is sought without regard to the radius, because it also names the
        // city: one 8 km away is outside any allowed radius, yet its city applies, as 8000 is
        // within the reach of 10000.
        if (!nearest || d < nearestDistance) {
            nearest = &p;
            nearestDistance = d;
        }
        if (d <= *radius)
            near.append({d, &p});
    }
    std::stable_sort(near.begin(), near.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QJsonArray list;
    for (int i = 0; i < near.size() && i < mp::kMaxPageSize; ++i)
        list.append(mapPlaceObject(*near[i].second, near[i].first));
    // The city and address are the nearest demo place's, when one lies within a city's reach;
    // elsewhere the made city's and the nearest place's.
    QJsonObject result{{QLatin1String(mp::kPlaces), list}};
    const bool inCity = nearest && nearestDistance <= kFixedCityReach;
    const QString city = inCity ? nearest->city : cityNameOf(cityCellOf(lat, lng));
    result.insert(QLatin1String(mp::kCountry), inCity ? QStringLiteral("中国") : QString());
    result.insert(QLatin1String(mp::kProvince), city);
    result.insert(QLatin1String(mp::kCity), city);
    result.insert(QLatin1String(mp::kDistrict), inCity ? nearest->district : QString());
    result.insert(QLatin1String(mp::kStreet), !near.isEmpty() ? near.first().second->address : QString());
    result.insert(QLatin1String(mp::kAddress), !near.isEmpty() ? near.first().second->address
                                               : inCity        ? nearest->city + nearest->district
                                                               : city);
    return mapPlaceJson(200, QJsonObject{{QLatin1String(mp::kStatus), mp::kStatusOk}, {QLatin1String(mp::kResult), result}});
}

ServerHttp::Answer MapPlaceService::answerSearch(const ServerHttp::Request &request, const QString &ak,
                                                 const QList<MapPlace> &places)
{
    if (auto refused = mapPlaceCheck(request, ak))
        return *refused;
    const QString query = mapPlaceValue(request.query, mp::kQuery);
    const QString region = mapPlaceValue(request.query, mp::kRegion);
    const auto scope = mapPlaceInt(request.query, mp::kScope, 1, 1, 2);
    const auto pageSize = mapPlaceInt(request.query, mp::kPageSize, 10, 1, mp::kMaxPageSize);
    const auto pageNum = mapPlaceInt(request.query, mp::kPageNum, 0, 0, 1000);
    if (query.trimmed().isEmpty() || query.size() > mp::kMaxQueryLength || region.size() > mp::kMaxQueryLength || !scope
        || !pageSize || !pageNum)
        return mapPlaceRefusal(400, mp::kStatusBadRequest,
                               QStringLiteral("query (1 to 64), region (up to 64), page_size 1 to 20, page_num 0 to 1000"));
    // A region names a city ("北京市", or "北京" for short); none: the whole country.
    QString city = region;
    // Compared without the suffix on both sides, so "北京" and "北京市" choose the same places.
    if (city.endsWith(QStringLiteral("市")))
        city.chop(1);
    // A made city's places are made for the search; the demo cities have their demo places.
    const std::optional<CityCell> madeCity = cityCellNamed(region);
    // Stays empty when no region is given: made places are computed for one city at a time, and a
    // search of the whole country covers the demo places alone. It has to outlive found, which
    // points into it.
    QList<MapPlace> made;
    if (madeCity) {
        made = madePlacesIn(*madeCity, places);
    } else if (!region.isEmpty()) {
        const auto demoCity = std::find_if(places.begin(), places.end(), [&](const MapPlace &p) {
            return p.city == region || p.city == region + QStringLiteral("市");
        });
        if (demoCity != places.end())
            made = madePlacesOfDemoCity(demoCity->city, places);
    }
    QList<const MapPlace *> found;
    for (const MapPlace &p : places) {
        QString placeCity = p.city;
        if (placeCity.endsWith(QStringLiteral("市")))
            placeCity.chop(1);
        if (!city.isEmpty() && placeCity != city)
            continue;
        if (p.name.contains(query) || p.address.contains(query))
            found.append(&p);
    }
    // The demo places before the made ones.
    for (const MapPlace &p : made) {
        if (p.name.contains(query) || p.address.contains(query))
            found.append(&p);
    }
    // Places named by the keyword before those only at an address that holds it.
    std::stable_sort(found.begin(), found.end(), [&query](const MapPlace *a, const MapPlace *b) {
        // True only when a has the keyword in its name and b does not; two of a kind count as
        // equal, and the stable sort then keeps demo places ahead of made ones in either group.
        return a->name.contains(query) && !b->name.contains(query);
    });
    QJsonArray list;
    // Page numbers start at 0: page 2 of size 10 begins at index 20. A page past the end is an
    // empty list with the full total, not an error. Pages fit together because the same search
    // builds the same order again.
    for (qsizetype i = qsizetype(*pageNum) * *pageSize; i < found.size() && list.size() < *pageSize; ++i)
        list.append(mapPlaceObject(*found[i], std::nullopt));
    return mapPlaceJson(200, QJsonObject{{QLatin1String(mp::kStatus), mp::kStatusOk},
                                         {QLatin1String(mp::kTotal), int(found.size())},
                                         {QLatin1String(mp::kPlaces), list}});
}

} // namespace lumora
