#pragma once

#include "LumoraServer.h"
#include "ServerHttp.h"

#include <atomic>

namespace lumora {

// The map service's static picture over HTTP, for the app's location messages:
//   GET /staticimage/v2?ak=&mcode=&center=<lng>,<lat>&width=&height=&zoom=
// answers a PNG street map of the place (maps::MapCanvas), width × height pixels (1 to 1024,
// default 400 × 300) at the zoom (3 to 19, default 11). A request whose ak or mcode is not the
// config's gets 403 and a JSON refusal {"status", "message"}, one with a malformed value 400,
// any method but GET and HEAD 405. Answers run on the HTTP thread.
class StaticMapService {
public:
    StaticMapService(LumoraServer &server, StaticMapSettings settings);
    ~StaticMapService();
    StaticMapService(const StaticMapService &) = delete;
    StaticMapService &operator=(const StaticMapService &) = delete;

    static ServerHttp::Answer answer(const ServerHttp::Request &request, const StaticMapSettings &settings);
    // Pictures drawn so far.
    int servedCount() const { return m_served.load(); }

private:
    LumoraServer &m_server;
    StaticMapSettings m_settings;
    std::atomic<int> m_served{0};
};

} // namespace lumora
