#pragma once

#include "LumoraServer.h"
#include "ServerConfig.h"
#include "ServerHttp.h"

#include <QList>
#include <QString>

#include <functional>
#include <mutex>

namespace lumora {

// A place the map service knows (bd09ll).
struct MapPlace {
    QString name;
    QString address;
    QString city;
    QString district;
    double latitude = 0;
    double longitude = 0;
};

// The map service's searches over HTTP (paths and members in LumoraWire.h, wire::mapsearch):
// reverse geocoding (the city and address of a position, the places within a radius, nearest
// first) and place search (the places of a city whose name or address holds a keyword, one
// page). The access key is the static map's (StaticMapSettings::ak): another gets 403; a
// missing or malformed value, a query or region longer than 64, a page size beyond 20 or a
// radius beyond 5000 m get 400; methods other than GET and HEAD 405. The places are the demo
// places: some in Beijing (the app's fallback city) and, with MapPlaceSettings::demoPosition,
// some around that position. Answers run on workers of their own.
class MapPlaceService {
public:
    MapPlaceService(LumoraServer &server, const StaticMapSettings &keys, const MapPlaceSettings &settings);
    ~MapPlaceService();
    MapPlaceService(const MapPlaceService &) = delete;
    MapPlaceService &operator=(const MapPlaceService &) = delete;

    // The places answered (any thread).
    QList<MapPlace> places() const;
    // Tests: called on the answering worker before each answer is made, so that a test can
    // hold an answer back (and so reorder them); null: none. Any thread.
    using Gate = std::function<void(const ServerHttp::Request &request)>;
    void setGate(Gate gate);

    // The answers themselves, for the given places (the calling thread).
    static ServerHttp::Answer answerReverse(const ServerHttp::Request &request, const QString &ak,
                                            const QList<MapPlace> &places);
    static ServerHttp::Answer answerSearch(const ServerHttp::Request &request, const QString &ak,
                                           const QList<MapPlace> &places);
    // Metres between two places.
    static double distance(double lat1, double lng1, double lat2, double lng2);
    // The demo places: Beijing's, and those around a position (none when it is not set).
    static QList<MapPlace> demoPlaces(const MapPlaceSettings &settings);

private:
    ServerHttp::Answer answer(const ServerHttp::Request &request, bool reverse);

    LumoraServer &m_server;
    QString m_ak;
    QList<MapPlace> m_places;
    mutable std::mutex m_mutex;
    Gate m_gate;
};

} // namespace lumora
