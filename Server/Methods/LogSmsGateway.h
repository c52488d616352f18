#pragma once

#include "SmsGateway.h"

namespace lumora {

// The local gateway: no message leaves the machine; the number and the code are written to the
// server's log (category "lumora.server.sms", info level), where the person running the server
// reads the code.
class LogSmsGateway final : public SmsGateway {
public:
    bool sendCode(const QString &phone, const QString &country, const QString &code, Kind kind) override;
};

} // namespace lumora
