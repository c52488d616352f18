#include "MapPlaceService.h"

#include <LumoraWire.h>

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

ServerHttp::Answer mapPlaceRefusal(int httpStatus, int status, const QString &message)
{
    return mapPlaceJson(httpStatus, QJsonObject{{QLatin1String(mp::kStatus), status}, {QLatin1String(mp::kMessage), message}});
}

QString mapPlaceValue(const QUrlQuery &q, const char *key) { return q.queryItemValue(QLatin1String(key), QUrl::FullyDecoded); }

// A whole number within [low, high]; the fallback when absent; none when malformed.
std::optional<int> mapPlaceInt(const QUrlQuery &q, const char *key, int fallback, int low, int high)
{
    if (!q.hasQueryItem(QLatin1String(key)))
        return fallback;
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
    if (distance)
        o.insert(QLatin1String(mp::kDistance), std::round(*distance));
    return o;
}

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
        const bool reverse = path == mp::kReversePath;
        server.http().setWorkerHandler(
            QString::fromLatin1(path), [this, reverse](const ServerHttp::Request &request) { return answer(request, reverse); },
            settings.concurrentAnswers, settings.waitingAnswers);
    }
}

MapPlaceService::~MapPlaceService()
{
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
    bool okLat = false, okLng = false;
    const double lat = location.size() == 2 ? location[0].trimmed().toDouble(&okLat) : 0;
    const double lng = location.size() == 2 ? location[1].trimmed().toDouble(&okLng) : 0;
    const auto radius = mapPlaceInt(request.query, mp::kRadius, mp::kDefaultRadius, 1, mp::kMaxRadius);
    if (!okLat || !okLng || !std::isfinite(lat) || !std::isfinite(lng) || std::abs(lat) > 90 || std::abs(lng) > 180 || !radius)
        return mapPlaceRefusal(400, mp::kStatusBadRequest,
                               QStringLiteral("location must be <latitude>,<longitude>, radius 1 to 5000"));
    QList<std::pair<double, const MapPlace *>> near;
    const MapPlace *nearest = nullptr;
    double nearestDistance = 0;
    for (const MapPlace &p : places) {
        const double d = distance(lat, lng, p.latitude, p.longitude);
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
    // The city and address are the nearest place's, when one lies within a city's reach.
    constexpr double kCityReach = 50000;
    QJsonObject result{{QLatin1String(mp::kPlaces), list}};
    const bool inCity = nearest && nearestDistance <= kCityReach;
    result.insert(QLatin1String(mp::kCountry), inCity ? QStringLiteral("中国") : QString());
    result.insert(QLatin1String(mp::kProvince), inCity ? nearest->city : QString());
    result.insert(QLatin1String(mp::kCity), inCity ? nearest->city : QString());
    result.insert(QLatin1String(mp::kDistrict), inCity ? nearest->district : QString());
    result.insert(QLatin1String(mp::kStreet), inCity && !near.isEmpty() ? near.first().second->address : QString());
    result.insert(QLatin1String(mp::kAddress), inCity && !near.isEmpty() ? near.first().second->address
                                                 : inCity                 ? nearest->city + nearest->district
                                                                          : QString());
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
    if (city.endsWith(QStringLiteral("市")))
        city.chop(1);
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
    // Places named by the keyword before those only at an address that holds it.
    std::stable_sort(found.begin(), found.end(), [&query](const MapPlace *a, const MapPlace *b) {
        return a->name.contains(query) && !b->name.contains(query);
    });
    QJsonArray list;
    for (qsizetype i = qsizetype(*pageNum) * *pageSize; i < found.size() && list.size() < *pageSize; ++i)
        list.append(mapPlaceObject(*found[i], std::nullopt));
    return mapPlaceJson(200, QJsonObject{{QLatin1String(mp::kStatus), mp::kStatusOk},
                                         {QLatin1String(mp::kTotal), int(found.size())},
                                         {QLatin1String(mp::kPlaces), list}});
}

} // namespace lumora
