/*
 * Asks a map service over HTTP for the address of a position or for places in a city, and turns
 * its JSON answers into result structures and error codes. GeoCodeSearch and PoiSearch build the
 * query, MapSearchBase::get() runs the exchange, and the parse functions read the status and body
 * it hands back. Status 0 means that no HTTP answer was had, whether the request failed on the way
 * or could not be sent. In either case the callback still runs, and an early failure reaches it
 * through the main queue after the call has returned. Once the search object is destroyed, its
 * answers are dropped.
 */
#include "MapSearch.h"

#include <LumoraWire.h>

#include <platform/DispatchQueue.h>
#include <platform/net/HttpTransport.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QUrlQuery>

#include <cmath>

namespace maps {

Q_LOGGING_CATEGORY(lcMapsSearch, "lumora.maps.search")

namespace ms = lumora::wire::mapsearch;

// ---- Answers -------------------------------------------------------------------------------

namespace {

// Used twice: get() aborts a reply that grows past it, and mapReplyEnvelope() refuses such a body
// before parsing it.
constexpr qint64 kMaxMapReplyBytes = 1 << 20; // far above a page of places

QString mapReplyText(const QJsonObject &o, const char *key)
{
    // A missing key or a value that is not a string gives an empty text, so callers need no check
    // of their own.
    return o.value(QLatin1String(key)).toString().left(mapreplies::kMaxText);
}

std::optional<double> mapReplyNumber(const QJsonObject &o, const char *key, double low, double high)
{
    const QJsonValue v = o.value(QLatin1String(key));
    // A number sent as a string counts as missing. Both bounds are allowed values: latitude 90
    // passes, 90.5 does not.
    if (!v.isDouble())
        return std::nullopt;
    const double d = v.toDouble();
    if (!std::isfinite(d) || d < low || d > high)
        return std::nullopt;
    return d;
}

// The places of an answer: a place without a name or a valid position is left out.
QList<MapPoi> mapReplyPlaces(const QJsonValue &value)
{
    QList<MapPoi> places;
    // Anything but an array turns into an empty one and so into no places.
    const QJsonArray array = value.toArray();
    for (const QJsonValue &item : array) {
        // Counts the places kept, so skipped entries do not use up the limit.
        if (places.size() >= mapreplies::kMaxPlaces)
            break;
        const QJsonObject o = item.toObject();
        const auto lat = mapReplyNumber(o, ms::kLat, -90, 90);
        const auto lng = mapReplyNumber(o, ms::kLng, -180, 180);
        MapPoi poi;
        poi.name = mapReplyText(o, ms::kName);
        if (!lat || !lng || poi.name.isEmpty())
            continue;
        poi.address = mapReplyText(o, ms::kAddress);
        poi.pt = MapCoordinate{*lat, *lng};
        // A missing or impossible distance does not cost the place its entry; it is reported as 0.
        poi.distance = mapReplyNumber(o, ms::kDistance, 0, 1e8).value_or(0);
        places.append(poi);
    }
    return places;
}

// The error of a status and body, and the body's object when it is a success.
int mapReplyEnvelope(int httpStatus, const QByteArray &body, QJsonObject *object)
{
    // Checked first, because without an HTTP answer the body says nothing about the cause.
    if (httpStatus == 0)
        return SearchNetworkError;
    if (body.size() > kMaxMapReplyBytes)
        return SearchBadResponse;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    const QJsonObject o = doc.object();
    const QJsonValue status = o.value(QLatin1String(ms::kStatus));
    if (error.error != QJsonParseError::NoError || !doc.isObject() || !status.isDouble())
        return SearchBadResponse;
    // A status that is not a whole number, such as 0.5, becomes -1 instead of being rounded to a
    // valid code.
    const int code = status.toInt(-1);
    // The service's own code is looked at before the HTTP status, so a refused key is reported as
    // such even when it comes with HTTP 403. Success needs both the right code and HTTP 200.
    if (code == ms::kStatusKeyRefused)
        return SearchKeyError;
    if (code == ms::kStatusBadRequest)
        return SearchParameterError;
    if (code != ms::kStatusOk || httpStatus != 200)
        return SearchBadResponse;
    *object = o;
    return SearchNoError;
}

} // namespace

int mapreplies::parseReverseGeoCode(int httpStatus, const QByteArray &body, ReverseGeoCodeResult *result)
{
    QJsonObject o;
    // The result is written only on success; on an error the caller's structure stays as it was. A
    // null result is allowed and just checks the answer.
    if (const int error = mapReplyEnvelope(httpStatus, body, &o); error != SearchNoError)
        return error;
    const QJsonValue r = o.value(QLatin1String(ms::kResult));
    if (!r.isObject())
        return SearchBadResponse;
    const QJsonObject ro = r.toObject();
    ReverseGeoCodeResult out;
    out.address = mapReplyText(ro, ms::kAddress);
    out.addressDetail.country = mapReplyText(ro, ms::kCountry);
    out.addressDetail.province = mapReplyText(ro, ms::kProvince);
    out.addressDetail.city = mapReplyText(ro, ms::kCity);
    out.addressDetail.district = mapReplyText(ro, ms::kDistrict);
    out.addressDetail.street = mapReplyText(ro, ms::kStreet);
    // The service's answer has no field read for this; the full address serves as the name.
    out.addressDetail.name = out.address;
    // An address without nearby places is still a success, so a missing list gives an empty one.
    out.poiList = mapReplyPlaces(ro.value(QLatin1String(ms::kPlaces)));
    if (result)
        *result = out;
    return SearchNoError;
}

int mapreplies::parsePoiSearch(int httpStatus, const QByteArray &body, PoiResult *result)
{
    QJsonObject o;
    if (const int error = mapReplyEnvelope(httpStatus, body, &o); error != SearchNoError)
        return error;
    // Here the list is the answer itself, so a missing one is an error. An empty list is a success
    // with no places.
    if (!o.value(QLatin1String(ms::kPlaces)).isArray())
        return SearchBadResponse;
    PoiResult out;
    out.poiInfoList = mapReplyPlaces(o.value(QLatin1String(ms::kPlaces)));
    // Without a usable total the number of places kept stands in, for example 7. The upper bound
    // of 1e9 keeps the conversion within an int.
    out.totalPoiNum = int(mapReplyNumber(o, ms::kTotal, 0, 1e9).value_or(out.poiInfoList.size()));
    if (result)
        *result = out;
    return SearchNoError;
}

// ---- Exchanges -----------------------------------------------------------------------------

struct MapSearchBase::Impl {
    // Created by the first search that needs it and then shared by the later ones.
    std::unique_ptr<platform::HttpTransport> transport;
    // The exchanges sent and not yet finished. The extra shared pointer exists because the
    // callbacks need the holder before send() has returned the reply to put in it.
    QList<std::shared_ptr<std::unique_ptr<platform::HttpReply>>> running;
    // The one strong reference. Callbacks keep weak ones, and when those can no longer be locked
    // the search object is gone and its Impl must not be touched.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    // Number of the newest search, counted from 1; 0 means none was started. Searches that could
    // not be sent take a number too.
    quint64 last = 0;
    // Number of the search whose callback is running, 0 outside of one. With it a callback can
    // compare itself with lastRequest() and tell an outdated answer.
    quint64 answering = 0;
};

MapSearchBase::MapSearchBase(MapServiceConfig config) : m_config(std::move(config)), d(std::make_unique<Impl>()) {}

MapSearchBase::~MapSearchBase() = default;

int MapSearchBase::runningSearches() const { return d->running.size(); }

quint64 MapSearchBase::lastRequest() const { return d->last; }

quint64 MapSearchBase::answeringRequest() const { return d->answering; }

bool MapSearchBase::get(const char *path, const QList<QPair<QString, QString>> &query,
                        std::function<void(int status, const QByteArray &body)> done)
{
    std::weak_ptr<bool> alive = d->alive;
    Impl *impl = d.get();
    const quint64 id = ++d->last;
    // The answer is delivered with its search's number.
    const auto deliver = [alive, impl, id, done](int status, const QByteArray &body) {
        // The raw impl pointer below is valid only as long as this lock succeeds, so the test has
        // to stay in front.
        if (!alive.lock())
            return;
        // Kept and put back, since a callback that runs the event loop may have another answer
        // delivered inside it.
        const quint64 before = impl->answering;
        impl->answering = id;
        done(status, body);
        // The callback may have destroyed the search, so the check is repeated before Impl is
        // written.
        if (alive.lock())
            impl->answering = before;
    };
    const auto failLater = [deliver] {
        // Queued, so the callback does not run inside get() and the caller has its return value
        // first. The false tells it that nothing was sent.
        platform::mainQueue().async([deliver] { deliver(0, {}); });
        return false;
    };
    QUrl url(m_config.host);
    if (m_config.host.isEmpty() || !url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))) {
        qCWarning(lcMapsSearch) << "no map host is configured: the search cannot be sent";
        return failLater();
    }
    if (!d->transport)
        d->transport = platform::makeHttpTransport();
    if (!d->transport)
        return failLater();
    url.setPath(QString::fromLatin1(path));
    QUrlQuery q;
    q.addQueryItem(QString::fromLatin1(ms::kAk), m_config.accessKey);
    // Values are percent-encoded before they enter the query: a plus sign goes out as %2B, where a
    // bare one is commonly read as a space by servers.
    for (const auto &[key, value] : query)
        q.addQueryItem(key, QString::fromUtf8(QUrl::toPercentEncoding(value)));
    url.setQuery(q);
    platform::HttpRequest request;
    request.url = url;
    auto holder = std::make_shared<std::unique_ptr<platform::HttpReply>>();
    auto body = std::make_shared<QByteArray>();
    platform::HttpEvents events;
    events.readyRead = [holder, body] {
        // The holder is empty until send() has returned. Data announced that early is left for the
        // finished callback to collect.
        if (!*holder)
            return;
        *body += (*holder)->readAll();
        if (body->size() > kMaxMapReplyBytes)
            (*holder)->abort();
    };
    events.finished = [alive, impl, holder, body, deliver] {
        if (!alive.lock() || !*holder)
            return;
        platform::HttpReply *reply = holder->get();
        // Takes what arrived after the last readyRead, unless the body is already over the limit.
        if (body->size() <= kMaxMapReplyBytes)
            *body += reply->readAll();
        // A transport failure, or a reply without a numeric status, becomes 0, which the parse
        // functions report as SearchNetworkError. Other statuses are passed on with their body.
        const int status = reply->failure() == platform::HttpReply::Failure::Transport ? 0 : reply->statusCode().toInt();
        if (status == 0)
            qCInfo(lcMapsSearch).noquote() << "a map search failed:" << reply->errorString();
        // Done before the answer is delivered, so a callback that asks runningSearches() no longer
        // finds its own search counted.
        impl->running.removeAll(holder);
        holder->reset();
        deliver(status, *body);
    };
    QString error;
    *holder = d->transport->send(request, std::move(events), &error);
    if (!*holder) {
        qCWarning(lcMapsSearch).noquote() << "a map search could not be sent:" << error;
        return failLater();
    }
    d->running.append(holder);
    return true;
}

static QString mapLocationText(const MapCoordinate &c)
{
    // Latitude first, with six decimals and a dot whatever the user's locale: 1.5 and 2.25 give
    // "1.500000,2.250000".
    return QStringLiteral("%1,%2").arg(c.latitude, 0, 'f', 6).arg(c.longitude, 0, 'f', 6);
}

bool GeoCodeSearch::reverseGeoCode(const ReverseGeoCodeOption &option)
{
    // Capturing this is possible because get() drops the answer once the search is destroyed. The
    // delegate is looked up when the answer comes, so one set or cleared in the meantime counts.
    reverseGeoCode(option, [this](const ReverseGeoCodeResult &result, int error) {
        if (m_delegate)
            m_delegate->onGetReverseGeoCodeResult(this, result, error);
    });
    return !config().host.isEmpty();
}

void GeoCodeSearch::reverseGeoCode(const ReverseGeoCodeOption &option,
                                   std::function<void(const ReverseGeoCodeResult &, int error)> completion)
{
    QList<QPair<QString, QString>> query{{QString::fromLatin1(ms::kLocation), mapLocationText(option.location)}};
    // A radius of zero or less is not sent, which leaves the choice to the service.
    if (option.radius > 0)
        query.append({QString::fromLatin1(ms::kRadius), QString::number(option.radius)});
    get(ms::kReversePath, query, [completion](int status, const QByteArray &body) {
        ReverseGeoCodeResult result;
        const int error = mapreplies::parseReverseGeoCode(status, body, &result);
        // On an error the completion gets an empty result, so it never sees half an answer.
        if (completion)
            completion(error == SearchNoError ? result : ReverseGeoCodeResult{}, error);
    });
}

bool PoiSearch::poiSearchInCity(const CitySearchOption &option)
{
    const QList<QPair<QString, QString>> query{
        {QString::fromLatin1(ms::kQuery), option.keyword},
        {QString::fromLatin1(ms::kRegion), option.city},
        {QString::fromLatin1(ms::kScope), QString::number(option.scope)},
        {QString::fromLatin1(ms::kPageSize), QString::number(option.pageSize)},
        {QString::fromLatin1(ms::kPageNum), QString::number(option.pageIndex)},
    };
    // False means that the search was not sent. The delegate is still called later, with an empty
    // result and SearchNetworkError.
    return get(ms::kSearchPath, query, [this](int status, const QByteArray &body) {
        PoiResult result;
        const int error = mapreplies::parsePoiSearch(status, body, &result);
        if (m_delegate)
            m_delegate->onGetPoiResult(this, error == SearchNoError ? result : PoiResult{}, error);
    });
}

} // namespace maps
