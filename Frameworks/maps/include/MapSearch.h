#pragma once

#include "LocationManager.h"
#include "MapCoordinate.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <memory>

namespace maps {

// Where the map service's searches go: its host ("scheme://host:port") and the app's key.
struct MapServiceConfig {
    QString host;
    QString accessKey;
};

// A place as the searches give it (bd09ll).
struct MapPoi {
    QString name;
    QString address;
    MapCoordinate pt;
    double distance = 0; // metres from the asked position (reverse geocoding only)
};

// The error codes of a search: 0 found; the rest say why not.
enum SearchErrorCode {
    SearchNoError = 0,
    SearchNotFound = 2,       // an answer with nothing in it is still 0 with no places
    SearchNetworkError = 3,   // the exchange broke, or no host is configured
    SearchBadResponse = 4,    // an error status, or a body that is not the service's JSON
    SearchKeyError = 5,       // the service refused the access key
    SearchParameterError = 6, // the service refused what was asked
};

struct ReverseGeoCodeResult {
    MapCoordinate location;
    QString address;
    LocationAddress addressDetail;
    QList<MapPoi> poiList; // nearest first
};

struct PoiResult {
    int totalPoiNum = 0;
    QList<MapPoi> poiInfoList;
};

// Reading the service's answers (outside input: bounded, never trusted). Any thread.
namespace mapreplies {
// The search error of an HTTP status and body; fills the result on SearchNoError.
int parseReverseGeoCode(int httpStatus, const QByteArray &body, ReverseGeoCodeResult *result);
int parsePoiSearch(int httpStatus, const QByteArray &body, PoiResult *result);
inline constexpr int kMaxPlaces = 100; // places kept of one answer
inline constexpr int kMaxText = 256;   // UTF-16 units kept of one text
} // namespace mapreplies

struct ReverseGeoCodeOption {
    MapCoordinate location;
    int radius = 0; // metres; 0: the service's own
};

// A keyword search within a city: scope and page size as the service takes them.
struct CitySearchOption {
    QString keyword;
    QString city;
    int scope = 1;
    int pageSize = 10;
    int pageIndex = 0;
};

class GeoCodeSearch;
class PoiSearch;

class GeoCodeSearchDelegate {
public:
    virtual ~GeoCodeSearchDelegate() = default;
    virtual void onGetReverseGeoCodeResult(GeoCodeSearch *, const ReverseGeoCodeResult &, int error) = 0;
};

class PoiSearchDelegate {
public:
    virtual ~PoiSearchDelegate() = default;
    virtual void onGetPoiResult(PoiSearch *, const PoiResult &, int error) = 0;
};

// Searches over HTTP to the service; each started search answers its delegate once, on the
// main thread, always after the call (a search that cannot start answers
// SearchNetworkError). Answers come in the order the service gives them; none is cancelled,
// and none reaches a delegate cleared or a search destroyed. Main thread.
class MapSearchBase {
public:
    explicit MapSearchBase(MapServiceConfig config);
    virtual ~MapSearchBase();
    MapSearchBase(const MapSearchBase &) = delete;
    MapSearchBase &operator=(const MapSearchBase &) = delete;
    const MapServiceConfig &config() const { return m_config; }
    int runningSearches() const;
    // Each search started gets the next number (from 1); while an answer is delivered,
    // answeringRequest() names the search it answers (0 otherwise).
    quint64 lastRequest() const;
    quint64 answeringRequest() const;

protected:
    // GETs the path with the query; `done` gets the HTTP status (0: none came) and the body.
    bool get(const char *path, const QList<QPair<QString, QString>> &query,
             std::function<void(int status, const QByteArray &body)> done);

private:
    struct Impl;
    MapServiceConfig m_config;
    std::unique_ptr<Impl> d;
};

class GeoCodeSearch : public MapSearchBase {
public:
    using MapSearchBase::MapSearchBase;
    GeoCodeSearchDelegate *delegate() const { return m_delegate; }
    void setDelegate(GeoCodeSearchDelegate *delegate) { m_delegate = delegate; }
    // Whether the search started (false: no host; the delegate hears SearchNetworkError).
    bool reverseGeoCode(const ReverseGeoCodeOption &option);
    // The same with a completion of its own instead of the delegate (the location manager's
    // address lookup).
    void reverseGeoCode(const ReverseGeoCodeOption &option,
                        std::function<void(const ReverseGeoCodeResult &, int error)> completion);

private:
    GeoCodeSearchDelegate *m_delegate = nullptr;
};

class PoiSearch : public MapSearchBase {
public:
    using MapSearchBase::MapSearchBase;
    PoiSearchDelegate *delegate() const { return m_delegate; }
    void setDelegate(PoiSearchDelegate *delegate) { m_delegate = delegate; }
    bool poiSearchInCity(const CitySearchOption &option);

private:
    PoiSearchDelegate *m_delegate = nullptr;
};

} // namespace maps
