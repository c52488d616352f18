#pragma once

#include <ConferenceTestHooks.h>

#include <QString>

namespace platform {
class SerialQueue;
}

namespace conference::detail {
// The framework's thread: every client's link and every delegate call run on it. It lives for
// the process (a client's last work may outlive the client).
platform::SerialQueue &frameworkQueue();
// One log line to the callback set with RTCP2pClient::setLogCallback. Callers never pass
// service strings, tickets, session ids or keys.
void log(const QString &line);

// What the device list reports: a headset plugged in (true) or taken out.
void reportHeadset(bool plugged);
} // namespace conference::detail
