#pragma once

#include <QString>

namespace imclient {

// What a client says about itself with each request, sign-in and upload: the settings of
// ConfigApi at the time of sending. The server side reads it with every call.
struct ClientMeta {
    quint64 uid = 0;
    QString cookie;
    QString userAgent;
    QString env;
    QString project;
    // The session id of the cookie "session_id=<id>", or empty.
    QString sessionId() const;
};

} // namespace imclient
