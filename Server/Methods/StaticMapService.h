#pragma once

#include "LumoraServer.h"
#include "ServerHttp.h"

#include <atomic>
#include <list>
#include <mutex>
#include <optional>

namespace lumora {

// The map service's static picture over HTTP, for the app's location messages:
//   GET /staticimage/v2?ak=&mcode=&center=<lng>,<lat>&width=&height=&zoom=
// answers a PNG street map of the place (maps::MapCanvas), width × height pixels (1 to 1024,
// default 400 × 300) at the zoom (3 to 19, default 11); one costing more than maxDrawCost to draw
// gets 400. A request whose ak or mcode is not the
// config's gets 403 and a JSON refusal {"status", "message"}, one with a malformed value 400,
// any method but GET and HEAD 405. Pictures are drawn on workers (StaticMapSettings: so many at
// once, so many waiting, beyond them 503), so files and pages never wait behind a drawing; the
// last ones drawn answer the same request again without drawing.
class StaticMapService {
public:
    // The last pictures drawn, by what was asked; any thread.
    class PictureCache {
    public:
        explicit PictureCache(int capacity) : m_capacity(qMax(0, capacity)) {}
        std::optional<QByteArray> find(const QString &key);
        void insert(const QString &key, const QByteArray &png);

    private:
        std::mutex m_mutex;
        const int m_capacity;
        std::list<std::pair<QString, QByteArray>> m_items; // the most recently used first
    };

    StaticMapService(LumoraServer &server, StaticMapSettings settings);
    ~StaticMapService();
    StaticMapService(const StaticMapService &) = delete;
    StaticMapService &operator=(const StaticMapService &) = delete;

    // Answers the request (on the calling thread); with a cache, a picture asked for before is
    // taken from it, and one drawn is put in it. `drawn` is told whether a picture was drawn.
    static ServerHttp::Answer answer(const ServerHttp::Request &request, const StaticMapSettings &settings,
                                     PictureCache *cache = nullptr, bool *drawn = nullptr);
    // What a picture costs to draw, in pixels at street detail: a wider view draws more lines
    // over each pixel, about 1.75 times as many for each zoom step out from 10 (measured: a
    // 1024 × 1024 picture takes 0.15 s at zoom 10, 0.6 s at 7 and 7.5 s at 3).
    static double drawCost(int width, int height, int zoom);
    // Pictures answered so far, and of them those drawn (not taken from the cache).
    int servedCount() const { return m_served.load(); }
    int drawnCount() const { return m_drawn.load(); }

private:
    LumoraServer &m_server;
    StaticMapSettings m_settings;
    PictureCache m_cache;
    std::atomic<int> m_served{0};
    std::atomic<int> m_drawn{0};
};

} // namespace lumora
