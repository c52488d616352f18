/*
 * Answers requests for a street-map picture with a PNG, either drawn on the spot or taken from a
 * small cache. The constructor hangs answer() on the HTTP server as a worker handler, so requests
 * may overlap: the cache guards its list with a mutex and the two counters are atomic. answer()
 * checks the method, the access key, the security code, the centre, the sizes and the drawing cost
 * in that order, and the first check that fails decides the refusal. Only then is the cache asked
 * and, on a miss, the map drawn and stored.
 */
#include "StaticMapService.h"

#include <LumoraWire.h>
#include <MapCanvas.h>

#include <QBuffer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

#include <algorithm>
#include <cmath>
#include <optional>

namespace lumora {

Q_LOGGING_CATEGORY(lcStaticMap, "lumora.server.staticmap")

namespace {

namespace sm = wire::staticmap;

ServerHttp::Answer refusal(int httpStatus, int status, const QString &message)
{
    ServerHttp::Answer answer;
    answer.status = httpStatus;
    answer.addHeader("Content-Type", "application/json; charset=utf-8");
    answer.body = QJsonDocument(QJsonObject{{QStringLiteral("status"), status}, {QStringLiteral("message"), message}})
                      .toJson(QJsonDocument::Compact);
    return answer;
}

// A whole number within [low, high]; the fallback when absent; none when malformed.
std::optional<int> boundedInt(const QUrlQuery &query, const char *key, int fallback, int low, int high)
{
    // Only a missing key takes the fallback. A key that is present but empty, as in "width=", goes
    // on to toInt, fails there and gives none.
    if (!query.hasQueryItem(QLatin1String(key)))
        return fallback;
    bool ok = false;
    const int v = query.queryItemValue(QLatin1String(key)).toInt(&ok);
    if (!ok || v < low || v > high)
        return std::nullopt;
    return v;
}

} // namespace

std::optional<QByteArray> StaticMapService::PictureCache::find(const QString &key)
{
    std::lock_guard lock(m_mutex);
    for (auto it = m_items.begin(); it != m_items.end(); ++it) {
        if (it->first == key) {
            // Moves the hit to the front without copying it, which keeps the list in order of last
            // use; insert() relies on that order when it drops from the back.
            m_items.splice(m_items.begin(), m_items, it);
            return m_items.front().second;
        }
    }
    return std::nullopt;
}

void StaticMapService::PictureCache::insert(const QString &key, const QByteArray &png)
{
    std::lock_guard lock(m_mutex);
    if (m_capacity == 0)
        return;
    // Two requests for one picture can both miss and both draw it. Removing the earlier entry
    // first keeps each key in the list once, so the capacity counts different pictures.
    m_items.remove_if([&](const auto &item) { return item.first == key; });
    m_items.emplace_front(key, png);
    while (int(m_items.size()) > m_capacity)
        m_items.pop_back();
}

double StaticMapService::drawCost(int width, int height, int zoom)
{
    // From zoom 10 inwards the factor is 1, so 400 × 300 at zoom 11 costs 120000. At zoom 7 the
    // exponent is 2.4 and the factor about 5.28, which brings 1024 × 1024 to about 5.5 million.
    return double(width) * double(height) * std::exp2(0.8 * std::max(0, 10 - zoom));
}

StaticMapService::StaticMapService(LumoraServer &server, StaticMapSettings settings)
    : m_server(server), m_settings(std::move(settings)), m_cache(m_settings.cachedPictures)
{
    server.http().setWorkerHandler(
        QString::fromLatin1(sm::kPath),
        [this](const ServerHttp::Request &request) {
            bool drawn = false;
            ServerHttp::Answer a = answer(request, m_settings, &m_cache, &drawn);
            if (a.status == 200)
                ++m_served;
            if (drawn)
                ++m_drawn;
            return a;
        },
        m_settings.concurrentDraws, m_settings.waitingDraws);
}

StaticMapService::~StaticMapService() { m_server.http().setHandler(QString::fromLatin1(sm::kPath), {}); }

ServerHttp::Answer StaticMapService::answer(const ServerHttp::Request &request, const StaticMapSettings &settings,
                                            PictureCache *cache, bool *drawn)
{
    // Cleared before any check, so every early return reports that nothing was drawn.
    if (drawn)
        *drawn = false;
    if (request.method != "GET" && request.method != "HEAD") {
        ServerHttp::Answer a = refusal(405, 405, QStringLiteral("method not allowed"));
        a.addHeader("Allow", "GET, HEAD");
        return a;
    }
    const QUrlQuery &q = request.query;
    // The key names the caller; it is compared, never logged.
    if (q.queryItemValue(QLatin1String(sm::kAk), QUrl::FullyDecoded) != settings.ak) {
        qCInfo(lcStaticMap) << "refused a static map: unknown access key";
        return refusal(403, 200, QStringLiteral("APP不存在，AK有误请检查再重试"));
    }
    if (q.queryItemValue(QLatin1String(sm::kMcode), QUrl::FullyDecoded) != settings.mcode) {
        qCInfo(lcStaticMap) << "refused a static map: wrong security code";
        return refusal(403, 230, QStringLiteral("APP Mcode码校验失败"));
    }
    // Anything but exactly two parts leaves both ok flags false, so "1,2,3" is refused by the same
    // test as text that is no number.
    const QStringList centre = q.queryItemValue(QLatin1String(sm::kCenter), QUrl::FullyDecoded).split(QLatin1Char(','));
    bool okLng = false, okLat = false;
    const double lng = centre.size() == 2 ? centre[0].trimmed().toDouble(&okLng) : 0;
    const double lat = centre.size() == 2 ? centre[1].trimmed().toDouble(&okLat) : 0;
    // The finite test is needed beside the ranges: every comparison with NaN is false, so a NaN
    // would slip past both limits.
    if (!okLng || !okLat || !std::isfinite(lng) || !std::isfinite(lat) || std::abs(lng) > 180 || std::abs(lat) > 90)
        return refusal(400, 2, QStringLiteral("center is not <longitude>,<latitude>"));
    const auto width = boundedInt(q, sm::kWidth, 400, 1, 1024);
    const auto height = boundedInt(q, sm::kHeight, 300, 1, 1024);
    const auto zoom = boundedInt(q, sm::kZoom, 11, 3, 19);
    if (!width || !height || !zoom)
        return refusal(400, 2, QStringLiteral("width and height must be 1 to 1024, zoom 3 to 19"));

    if (drawCost(*width, *height, *zoom) > double(settings.maxDrawCost))
        return refusal(400, 2, QStringLiteral("the picture costs too much to draw: ask for a smaller one or a closer zoom"));

    ServerHttp::Answer answer;
    // The key is built from the parsed numbers, so "116.4" and "116.40" share a picture. 17
    // significant digits keep any two different doubles apart.
    const QString key = QStringLiteral("%1,%2,%3,%4,%5").arg(lng, 0, 'g', 17).arg(lat, 0, 'g', 17).arg(*width).arg(*height).arg(*zoom);
    if (const auto cached = cache ? cache->find(key) : std::nullopt) {
        answer.body = *cached;
    } else {
        // The request gives longitude first, while MapCoordinate takes latitude first.
        const QImage map = maps::MapCanvas::render(maps::MapCoordinate{lat, lng}, QSize(*width, *height), *zoom);
        QBuffer buffer(&answer.body);
        buffer.open(QIODevice::WriteOnly);
        if (map.isNull() || !map.save(&buffer, "PNG"))
            return refusal(500, 500, QStringLiteral("the map could not be drawn"));
        if (drawn)
            *drawn = true;
        // Reached only after a complete PNG was written, so a failed drawing is never cached.
        if (cache)
            cache->insert(key, answer.body);
    }
    answer.addHeader("Content-Type", "image/png");
    answer.addHeader("Cache-Control", "public, max-age=86400");
    return answer;
}

} // namespace lumora
