#pragma once

#include <QString>

namespace lumora {

// Where sign-in codes go out: a text message or a voice call to the number.
class SmsGateway {
public:
    enum class Kind { Text, Voice };
    virtual ~SmsGateway() = default;
    // Sends the code; false when it could not go out (the request then fails and no code is
    // kept). Called on the server's method workers, several at once.
    virtual bool sendCode(const QString &phone, const QString &country, const QString &code, Kind kind) = 0;
};

} // namespace lumora
