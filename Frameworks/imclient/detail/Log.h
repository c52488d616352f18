#pragma once

#include <QString>

namespace imclient::detail {
// One log line of the framework, to the sink set with IMClient::setLogSink. Lines never carry
// a sign-in body, a cookie or a session id.
void log(const QString &line);
} // namespace imclient::detail
