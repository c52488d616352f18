/*
 * Answers the app's version check from one offer kept in memory, without asking for a session.
 * setOffer() can replace the offer while the server runs.
 */
#include "VersionService.h"

#include <LumoraWire.h>

namespace lumora {

VersionService::VersionService(LumoraServer &server, VersionOffer offer) : m_server(server), m_offer(std::move(offer))
{
    server.registerMethod(
        wire::method::kGetVersion,
        [this](const ServerRequest &) {
            // Held while all four members are read, so an answer never mixes an old offer with a
            // new one.
            std::lock_guard lock(m_mutex);
            return ServerReply::ok(QJsonObject{{QStringLiteral("is_renewal"), m_offer.isRenewal},
                                               {QStringLiteral("version"), m_offer.version},
                                               {QStringLiteral("content"), m_offer.content},
                                               {QStringLiteral("url"), m_offer.url}});
        },
        SessionRule::None);
}

VersionService::~VersionService() { m_server.unregisterMethod(wire::method::kGetVersion); }

void VersionService::setOffer(const VersionOffer &offer)
{
    std::lock_guard lock(m_mutex);
    m_offer = offer;
}

} // namespace lumora
