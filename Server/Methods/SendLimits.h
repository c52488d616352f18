#pragma once

#include "LumoraServer.h"
#include "ServerConfig.h"

#include <QHash>

#include <mutex>
#include <optional>

namespace lumora {

// What one user may send as chat messages (MessageLimits): a message above the size is refused
// with wire::reply::kMessageTooLarge, and one that would take the sender's stored bytes over the
// window's budget with kTooFrequent. Counted in memory by uid, in fixed windows of the platform
// clock; a refused message counts nothing. Any thread.
class SendLimits {
public:
    explicit SendLimits(MessageLimits limits) : m_limits(limits) {}

    enum class Verdict { Taken, TooLarge, OverBudget };
    Verdict take(qint64 uid, qint64 bytes);
    // For the send method's entrance: none when the request's content may be stored (its bytes
    // are then counted), else the refusal to answer.
    std::optional<ServerReply> check(const ServerRequest &request);

private:
    struct Window {
        qint64 start = 0; // ms
        qint64 bytes = 0;
    };
    const MessageLimits m_limits;
    std::mutex m_mutex;
    QHash<qint64, Window> m_windows; // by uid
};

} // namespace lumora
