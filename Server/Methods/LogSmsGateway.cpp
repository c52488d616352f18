/*
 * Stands in for an SMS gateway by writing a log line for each code and reporting success.
 */
#include "LogSmsGateway.h"

#include <QLoggingCategory>

namespace lumora {

namespace {
Q_LOGGING_CATEGORY(lcSms, "lumora.server.sms", QtInfoMsg)
}

bool LogSmsGateway::sendCode(const QString &phone, const QString &country, const QString &code, Kind kind)
{
    // Any country but "TH" gets +86; "TH" with 812345678 is logged as "+66 812345678".
    const QString prefix = country == QLatin1String("TH") ? QStringLiteral("+66") : QStringLiteral("+86");
    if (!m_codesToLog) {
        qCInfo(lcSms).noquote() << (kind == Kind::Voice ? "voice code for" : "SMS code for") << prefix + QLatin1Char(' ') + phone
                                << "handed on (its text stays out of the log without \"smsGateway\": \"log\" in the config)";
        // LoginService stores the code only after true, so this path must succeed too.
        return true;
    }
    qCInfo(lcSms).noquote() << (kind == Kind::Voice ? "voice code for" : "SMS code for") << prefix + QLatin1Char(' ') + phone
                            << "is" << code;
    return true;
}

} // namespace lumora
