#include "LoginService.h"

#include "BodyValues.h"
#include "LogSmsGateway.h"
#include "ServerTexts.h"
#include "ServiceDatabase.h"
#include "UserService.h"

#include <LumoraWire.h>
#include <platform/Clock.h>

#include <QRandomGenerator>
#include <QRegularExpression>

namespace lumora {

namespace {

namespace reply = wire::reply;

constexpr qint64 kHourMs = 60 * 60 * 1000;
constexpr qint64 kSweepEveryMs = 60 * 1000;

// Mobile numbers as the sign-in screen sends them: digits only.
bool isNumberOf(const QString &phone, const QString &country)
{
    static const QRegularExpression china(QStringLiteral("^1\\d{10}$"));
    static const QRegularExpression thailand(QStringLiteral("^\\d{9,11}$"));
    if (country == QLatin1String("CN"))
        return china.match(phone).hasMatch();
    if (country == QLatin1String("TH"))
        return thailand.match(phone).hasMatch();
    return false;
}

bool looksLikeNumber(const QString &phone)
{
    static const QRegularExpression digits(QStringLiteral("^\\d{9,11}$"));
    return digits.match(phone).hasMatch();
}

} // namespace

LoginService::LoginService(LumoraServer &server, UserService &users, const QString &fixedCode)
    : m_server(server), m_users(users), m_gateway(std::make_shared<LogSmsGateway>()), m_fixedCode(fixedCode)
{
    server.registerMethod(wire::method::kSmsCode, [this](const ServerRequest &r) { return smsCode(r); }, SessionRule::None);
    server.registerMethod(wire::method::kMobileLogin, [this](const ServerRequest &r) { return mobileLogin(r); },
                          SessionRule::None);
}

LoginService::~LoginService()
{
    m_server.unregisterMethod(wire::method::kSmsCode);
    m_server.unregisterMethod(wire::method::kMobileLogin);
}

void LoginService::setGateway(std::shared_ptr<SmsGateway> gateway)
{
    std::lock_guard lock(m_mutex);
    m_gateway = std::move(gateway);
}

void LoginService::setFixedCode(const QString &code)
{
    std::lock_guard lock(m_mutex);
    m_fixedCode = code;
}

ServerReply LoginService::smsCode(const ServerRequest &request)
{
    const QString phone = BodyValues::text(request.body.value(QStringLiteral("phone"))).trimmed();
    QString smsType = BodyValues::text(request.body.value(QStringLiteral("sms_type"))).trimmed();
    QString country = BodyValues::text(request.body.value(QStringLiteral("country"))).trimmed().toUpper();
    if (smsType.isEmpty())
        smsType = QStringLiteral("0");
    if (smsType != QLatin1String("0") && smsType != QLatin1String("1"))
        return ServerTexts::error(request, reply::kBadParameter, "参数错误");
    // The voice request carries no country; its numbers are Chinese.
    if (country.isEmpty() && smsType == QLatin1String("1"))
        country = QStringLiteral("CN");
    if (country != QLatin1String("CN") && country != QLatin1String("TH"))
        return ServerTexts::error(request, reply::kBadParameter, "暂不支持该国家或地区的手机号");
    if (!isNumberOf(phone, country))
        return ServerTexts::error(request, reply::kBadParameter, "手机号格式不正确");

    std::lock_guard lock(m_mutex);
    ServiceDatabase &db = m_server.database();
    const qint64 now = platform::Clock::nowMs();
    // Codes past their time and sending times past the hour are forgotten, so the tables stay small.
    if (now - m_sweptMs >= kSweepEveryMs) {
        m_sweptMs = now;
        db.run("forget old sign-in codes", [&](SQLite::Database &c) {
            SQLite::Statement codes(c, "DELETE FROM sms_codes WHERE expires_ms <= ?");
            ServiceDatabase::bindAll(codes, now);
            codes.exec();
            SQLite::Statement sends(c, "DELETE FROM sms_sends WHERE sent_ms <= ?");
            ServiceDatabase::bindAll(sends, now - kHourMs);
            sends.exec();
        });
    }
    qint64 sentLastHour = 0;
    qint64 lastSent = 0;
    if (!db.run("count a number's codes", [&](SQLite::Database &c) {
            SQLite::Statement s(c, "SELECT COUNT(*), COALESCE(MAX(sent_ms), 0) FROM sms_sends WHERE phone = ? AND sent_ms > ?");
            ServiceDatabase::bindAll(s, phone, now - kHourMs);
            s.executeStep();
            sentLastHour = s.getColumn(0).getInt64();
            lastSent = s.getColumn(1).getInt64();
        }))
        return ServerTexts::error(request, reply::kServerFailure, "服务器繁忙，请稍后重试");
    if ((sentLastHour > 0 && now - lastSent < kResendAfterMs) || sentLastHour >= kCodesPerHour)
        return ServerTexts::error(request, reply::kTooFrequent, "获取验证码过于频繁，请稍后再试");
    const QString code = !m_fixedCode.isEmpty() ? m_fixedCode
                                                : QStringLiteral("%1").arg(QRandomGenerator::system()->bounded(10000), 4, 10,
                                                                          QLatin1Char('0'));
    const auto kind = smsType == QLatin1String("1") ? SmsGateway::Kind::Voice : SmsGateway::Kind::Text;
    if (!m_gateway || !m_gateway->sendCode(phone, country, code, kind))
        return ServerTexts::error(request, reply::kServerFailure, "短信发送失败，请稍后重试");
    // A new code replaces the one before it.
    db.write("store a sign-in code", [&](SQLite::Database &c) {
        SQLite::Statement s(c, "INSERT OR REPLACE INTO sms_codes (phone, code, country, expires_ms, wrong_tries, spent)"
                               " VALUES (?, ?, ?, ?, 0, 0)");
        ServiceDatabase::bindAll(s, phone, code, country, now + kCodeLifetimeMs);
        s.exec();
        SQLite::Statement sent(c, "INSERT INTO sms_sends (phone, sent_ms) VALUES (?, ?)");
        ServiceDatabase::bindAll(sent, phone, now);
        sent.exec();
    });
    return ServerReply::ok(QJsonObject(), ServerTexts::text("验证码已发送", request));
}

ServerReply LoginService::mobileLogin(const ServerRequest &request)
{
    const QString phone = BodyValues::text(request.body.value(QStringLiteral("phone"))).trimmed();
    const QString code = BodyValues::text(request.body.value(QStringLiteral("verification_code"))).trimmed();
    if (!looksLikeNumber(phone))
        return ServerTexts::error(request, reply::kBadParameter, "手机号格式不正确");
    QString country;
    {
        std::lock_guard lock(m_mutex);
        ServiceDatabase &db = m_server.database();
        struct Stored {
            QString code;
            QString country;
            qint64 expiresMs = 0;
            int wrongTries = 0;
            bool spent = false;
        };
        std::optional<Stored> stored;
        if (!db.run("read a sign-in code", [&](SQLite::Database &c) {
                SQLite::Statement s(c, "SELECT code, country, expires_ms, wrong_tries, spent FROM sms_codes WHERE phone = ?");
                ServiceDatabase::bindAll(s, phone);
                if (s.executeStep())
                    stored = Stored{ServiceDatabase::text(s.getColumn(0)), ServiceDatabase::text(s.getColumn(1)),
                                    s.getColumn(2).getInt64(), s.getColumn(3).getInt(), s.getColumn(4).getInt() != 0};
            }))
            return ServerTexts::error(request, reply::kServerFailure, "服务器繁忙，请稍后重试");
        if (!stored || stored->code.isEmpty() || stored->spent || platform::Clock::nowMs() >= stored->expiresMs)
            return ServerTexts::error(request, reply::kCodeInvalid, "验证码已失效，请重新获取");
        const bool right = code == stored->code;
        const int tries = right ? stored->wrongTries : stored->wrongTries + 1;
        // A right code is spent by its sign-in; the last wrong try spends it too.
        const bool spent = right || tries >= kWrongTries;
        if (!db.run("count a sign-in try", [&](SQLite::Database &c) {
                SQLite::Statement s(c, "UPDATE sms_codes SET wrong_tries = ?, spent = ? WHERE phone = ?");
                ServiceDatabase::bindAll(s, qint64(tries), qint64(spent), phone);
                s.exec();
            }))
            return ServerTexts::error(request, reply::kServerFailure, "服务器繁忙，请稍后重试");
        if (!right)
            return ServerTexts::error(request, reply::kCodeInvalid,
                                      spent ? "验证码错误次数过多，请重新获取" : "验证码错误");
        country = stored->country;
    }
    auto user = m_users.userWithPhone(phone);
    if (!user)
        user = m_users.createUser(phone, country, ServerTexts::languageOf(request));
    if (!user)
        return ServerTexts::error(request, reply::kServerFailure, "服务器繁忙，请稍后重试");
    QJsonObject account = m_users.accountJson(*user, ServerTexts::languageOf(request));
    account.insert(QStringLiteral("session_id"), m_server.createSession(user->uid));
    return ServerReply::ok(account);
}

} // namespace lumora
