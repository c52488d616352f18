#pragma once

#include "LumoraServer.h"
#include "ServerConfig.h"
#include "ServiceStores.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <memory>
#include <mutex>

namespace lumora {

class SmsGateway;
class UserService;

// Sign-in by mobile number and SMS code, without a session:
//   translate.User.Login.smsCode     {"phone": digits, "sms_type": "0" text | "1" voice,
//                                    "country": "CN" | "TH"} -> {} (the code never travels in
//                                    a reply); a 4-digit code valid 5 minutes goes out through
//                                    the SMS gateway. A second request for a number within 60 s,
//                                    or one beyond the limits (SignInCodeLimits: per number within
//                                    its cool-down, per address asking in the last hour, and in
//                                    all in the last hour for numbers that never signed in): 1003,
//                                    with a message holding "频繁" in the caller's language.
//   translate.User.Login.mobileLogin {"phone", "verification_code"} -> the account JSON of
//                                    UserService with "session_id" of a new session. A code
//                                    signs in once; 5 wrong tries end it (1004). A number's first
//                                    sign-in creates its user.
// Codes, their wrong tries and each number's sending times are kept in the store (the server's
// database), so a restart neither forgets a code nor resets its limits; rows whose time has
// passed are swept out. The codes sent per address and in all (to new numbers) are counted in
// memory (at most the hour's limit in all). Times come from the platform clock, so tests advance a manual one.
class LoginService {
public:
    static constexpr qint64 kCodeLifetimeMs = 5 * 60 * 1000;
    static constexpr qint64 kResendAfterMs = 60 * 1000;
    static constexpr int kWrongTries = 5;

    // Registers the two methods; codes go out through a LogSmsGateway (which writes their text
    // only with limits.codesToLog) until setGateway. fixedCode (four digits) makes every code that
    // one; empty: random codes. The store must outlive the service.
    LoginService(LumoraServer &server, SignInStore &store, UserService &users, const QString &fixedCode = QString(),
                 const SignInCodeLimits &limits = {});
    ~LoginService();
    LoginService(const LoginService &) = delete;
    LoginService &operator=(const LoginService &) = delete;

    void setGateway(std::shared_ptr<SmsGateway> gateway);
    void setFixedCode(const QString &code);

private:
    ServerReply smsCode(const ServerRequest &request);
    ServerReply mobileLogin(const ServerRequest &request);
    // Drops the sending times up to ms: an hour later a code is out of the hour (under m_mutex).
    void forgetSendsBefore(qint64 ms);

    LumoraServer &m_server;
    SignInStore &m_store;
    UserService &m_users;
    // Taken around each check and the write that follows it, so two requests for one number
    // never both pass a limit.
    std::mutex m_mutex;
    std::shared_ptr<SmsGateway> m_gateway;
    QString m_fixedCode;
    const SignInCodeLimits m_limits;
    qint64 m_sweptMs = 0;
    // The sending times (ms) of the last hour, oldest first: by the address that asked, and all
    // those to numbers that never signed in.
    QHash<QString, QList<qint64>> m_sentByAddress;
    QList<qint64> m_sent;
    // Addresses whose refusal was logged in their present hour, and whether the overall one was:
    // a flood is logged once, not once a request.
    QSet<QString> m_loggedAddresses;
    bool m_loggedAll = false;
};

} // namespace lumora
