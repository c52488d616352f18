/*
 * Holds a chat message against a size limit and the sender's byte budget for a fixed window. check
 * measures the content and lets take decide; on Taken the bytes are already counted, otherwise the
 * verdict becomes a refusal for the client. One mutex guards the table of windows, while the
 * limits are constant and read without it.
 */
#include "SendLimits.h"

#include "ServerTexts.h"

#include <LumoraWire.h>
#include <platform/Clock.h>

#include <QLoggingCategory>

namespace lumora {

Q_LOGGING_CATEGORY(lcSendLimits, "lumora.server.messages")

SendLimits::Verdict SendLimits::take(qint64 uid, qint64 bytes)
{
    if (bytes > m_limits.maxMessageBytes)
        return Verdict::TooLarge;
    const qint64 now = platform::Clock::nowMs();
    const qint64 windowMs = m_limits.windowSeconds * 1000;
    std::lock_guard lock(m_mutex);
    // Windows of senders gone quiet go once there are many, so the table stays small.
    if (m_windows.size() > 4096)
        m_windows.removeIf([&](const auto &item) { return now - item.value().start >= windowMs; });
    Window &w = m_windows[uid];
    // A new uid has start 0 and gets its window here; so does a sender whose clock was set back
    // behind the start.
    if (now - w.start >= windowMs || now < w.start)
        w = Window{now, 0};
    // With a budget of 1000 and 900 counted, 200 bytes are refused but 100 still fit.
    if (w.bytes + bytes > m_limits.bytesPerWindow)
        return Verdict::OverBudget;
    w.bytes += bytes;
    return Verdict::Taken;
}

std::optional<ServerReply> SendLimits::check(const ServerRequest &request)
{
    const qint64 bytes = request.body.value(QStringLiteral("content")).toString().toUtf8().size();
    switch (take(request.uid, bytes)) {
    case Verdict::Taken:
        return std::nullopt;
    case Verdict::TooLarge:
        qCInfo(lcSendLimits) << "refused a message of" << bytes << "bytes from uid" << request.uid << "over the limit of"
                             << m_limits.maxMessageBytes;
        return ServerTexts::error(request, wire::reply::kMessageTooLarge, "消息过长，无法发送");
    case Verdict::OverBudget:
        qCInfo(lcSendLimits) << "refused a message from uid" << request.uid << "over its budget of" << m_limits.bytesPerWindow
                             << "bytes per" << m_limits.windowSeconds << "s";
        return ServerTexts::error(request, wire::reply::kTooFrequent, "发送消息过于频繁，请稍后再试");
    }
    return std::nullopt;
}

} // namespace lumora
