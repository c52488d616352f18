#include "Frames.h"

#include <QRegularExpression>

namespace imclient {

QString ClientMeta::sessionId() const
{
    // A client sends the same cookie with each of its requests: the last one read on this
    // thread is kept with its session id, so the expression runs once per cookie.
    thread_local QString lastCookie;
    thread_local QString lastSessionId;
    if (cookie == lastCookie)
        return lastSessionId;
    static const QRegularExpression re(QStringLiteral("(?:^|;\\s*)session_id=([^;]*)"));
    const auto m = re.match(cookie);
    lastSessionId = m.hasMatch() ? m.captured(1).trimmed() : QString();
    lastCookie = cookie;
    return lastSessionId;
}

} // namespace imclient
