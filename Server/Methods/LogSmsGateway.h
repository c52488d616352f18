#pragma once

#include "SmsGateway.h"

namespace lumora {

// The local gateway: no message leaves the machine. With codesToLog (the config says no gateway
// stands behind the server) the number and the code are written to the server's log (category
// "lumora.server.sms", info level), where the person running the server reads the code; without,
// the log says only that a code went to the number.
class LogSmsGateway final : public SmsGateway {
public:
    explicit LogSmsGateway(bool codesToLog = true) : m_codesToLog(codesToLog) {}
    bool sendCode(const QString &phone, const QString &country, const QString &code, Kind kind) override;

private:
    const bool m_codesToLog;
};

} // namespace lumora
