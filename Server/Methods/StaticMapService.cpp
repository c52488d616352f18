#include "StaticMapService.h"

#include <LumoraWire.h>
#include <MapCanvas.h>

#include <QBuffer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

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
    if (!query.hasQueryItem(QLatin1String(key)))
        return fallback;
    bool ok = false;
    const int v = query.queryItemValue(QLatin1String(key)).toInt(&ok);
    if (!ok || v < low || v > high)
        return std::nullopt;
    return v;
}

} // namespace

StaticMapService::StaticMapService(LumoraServer &server, StaticMapSettings settings)
    : m_server(server), m_settings(std::move(settings))
{
    server.http().setHandler(QString::fromLatin1(sm::kPath), [this](const ServerHttp::Request &request) {
        ServerHttp::Answer a = answer(request, m_settings);
        if (a.status == 200)
            ++m_served;
        return a;
    });
}

StaticMapService::~StaticMapService() { m_server.http().setHandler(QString::fromLatin1(sm::kPath), {}); }

ServerHttp::Answer StaticMapService::answer(const ServerHttp::Request &request, const StaticMapSettings &settings)
{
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
    const QStringList centre = q.queryItemValue(QLatin1String(sm::kCenter), QUrl::FullyDecoded).split(QLatin1Char(','));
    bool okLng = false, okLat = false;
    const double lng = centre.size() == 2 ? centre[0].trimmed().toDouble(&okLng) : 0;
    const double lat = centre.size() == 2 ? centre[1].trimmed().toDouble(&okLat) : 0;
    if (!okLng || !okLat || !std::isfinite(lng) || !std::isfinite(lat) || std::abs(lng) > 180 || std::abs(lat) > 90)
        return refusal(400, 2, QStringLiteral("center is not <longitude>,<latitude>"));
    const auto width = boundedInt(q, sm::kWidth, 400, 1, 1024);
    const auto height = boundedInt(q, sm::kHeight, 300, 1, 1024);
    const auto zoom = boundedInt(q, sm::kZoom, 11, 3, 19);
    if (!width || !height || !zoom)
        return refusal(400, 2, QStringLiteral("width and height must be 1 to 1024, zoom 3 to 19"));

    const QImage map = maps::MapCanvas::render(maps::MapCoordinate{lat, lng}, QSize(*width, *height), *zoom);
    ServerHttp::Answer answer;
    QBuffer buffer(&answer.body);
    buffer.open(QIODevice::WriteOnly);
    if (map.isNull() || !map.save(&buffer, "PNG"))
        return refusal(500, 500, QStringLiteral("the map could not be drawn"));
    answer.addHeader("Content-Type", "image/png");
    answer.addHeader("Cache-Control", "public, max-age=86400");
    return answer;
}

} // namespace lumora
