#pragma once

#include "LumoraServer.h"

#include <mutex>

namespace lumora {

// The app's version check, without a session:
//   translate.Basic.getVersion  {} -> {"is_renewal" (number: 0 none, 1 offered, 2 or 3
//                               required), "version", "content", "url"}
// The answer is the config's "version" offer: no update unless the config offers one.
class VersionService {
public:
    VersionService(LumoraServer &server, VersionOffer offer);
    ~VersionService();
    VersionService(const VersionService &) = delete;
    VersionService &operator=(const VersionService &) = delete;

    void setOffer(const VersionOffer &offer);

private:
    LumoraServer &m_server;
    std::mutex m_mutex;
    VersionOffer m_offer;
};

} // namespace lumora
