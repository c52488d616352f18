#include "LoginService.h"

#include "BodyValues.h"
#include "LogSmsGateway.h"
#include "ServerTexts.h"
#include "UserService.h"

#include <LumoraWire.h>
#include <platform/Clock.h>

#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <algorithm>

namespace lumora {

namespace {

namespace reply = wire::reply;

Q_LOGGING_CATEGORY(lcLogin, "lumora.server.login")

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

LoginService::LoginService(LumoraServer &server, SignInStore &store, UserService &users, const QString &fixedCode,
                           const SignInCodeLimits &limits)
    : m_server(server), m_store(store), m_users(users), m_gateway(std::make_shared<LogSmsGateway>(limits.codesToLog)),
      m_fixedCode(fixedCode), m_limits(limits)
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
    const qint64 now = platform::Clock::nowMs();
    // The number's cool-down, never shorter than the wait before a second code, which it holds.
    const qint64 numberWindowMs = std::max(qint64(m_limits.perNumberSeconds) * 1000, kResendAfterMs);
    // Codes past their time and sending times past the hour are forgotten, so the tables stay small.
    if (now - m_sweptMs >= kSweepEveryMs) {
        m_sweptMs = now;
        m_store.forgetOld(now, now - std::max(kHourMs, numberWindowMs));
    }
    // The number's own bound is a cool-down of minutes: others asking for it cannot keep its
    // owner out for longer without sending the owner a code every few minutes.
    const auto sends = m_store.sendsSince(phone, now - numberWindowMs);
    if (!sends)
        return ServerTexts::error(request, reply::kServerFailure, "服务器繁忙，请稍后重试");
    if ((sends->count > 0 && now - sends->lastMs < kResendAfterMs) || sends->count >= m_limits.perNumber)
        return ServerTexts::error(request, reply::kTooFrequent, "获取验证码过于频繁，请稍后再试");
    // The overall bound is for numbers that never signed in, where a flood's cost lies: a user of
    // the server gets a code for their own number whatever others ask. A number whose user
    // cannot be read counts as new.
    const bool user = m_users.userWithPhone(phone).has_value();
    // The same for any number asked from one address, and for all together: a caller walking
    // through numbers cannot send codes (nor fill the tables and the log) at full speed.
    forgetSendsBefore(now - kHourMs);
    QList<qint64> &byAddress = m_sentByAddress[request.address];
    if (byAddress.size() >= m_limits.perAddressPerHour) {
        if (!m_loggedAddresses.contains(request.address)) {
            m_loggedAddresses.insert(request.address);
            qCWarning(lcLogin).noquote() << "sign-in codes asked from" << request.address << "refused: its"
                                         << m_limits.perAddressPerHour << "of the hour went out";
        }
        return ServerTexts::error(request, reply::kTooFrequent, "获取验证码过于频繁，请稍后再试");
    }
    if (!user && m_sent.size() >= m_limits.perHour) {
        if (!m_loggedAll) {
            m_loggedAll = true;
            qCWarning(lcLogin).noquote() << "sign-in codes for new numbers refused: the" << m_limits.perHour
                                         << "of the hour went out";
        }
        return ServerTexts::error(request, reply::kTooFrequent, "获取验证码过于频繁，请稍后再试");
    }
    const QString code = !m_fixedCode.isEmpty() ? m_fixedCode
                                                : QStringLiteral("%1").arg(QRandomGenerator::system()->bounded(10000), 4, 10,
                                                                          QLatin1Char('0'));
    const auto kind = smsType == QLatin1String("1") ? SmsGateway::Kind::Voice : SmsGateway::Kind::Text;
    if (!m_gateway || !m_gateway->sendCode(phone, country, code, kind))
        return ServerTexts::error(request, reply::kServerFailure, "短信发送失败，请稍后重试");
    // Sent is sent: it counts whether or not it is kept.
    byAddress.append(now);
    if (!user)
        m_sent.append(now);
    // A new code replaces the one before it. A code sent but not kept could never sign in, so the
    // user is told to try again rather than that it was sent.
    if (!m_store.storeCode(phone, SignInCode{code, country, now + kCodeLifetimeMs, 0, false}, now))
        return ServerTexts::error(request, reply::kServerFailure, "服务器繁忙，请稍后重试");
    return ServerReply::ok(QJsonObject(), ServerTexts::text("验证码已发送", request));
}

void LoginService::forgetSendsBefore(qint64 ms)
{
    while (!m_sent.isEmpty() && m_sent.first() <= ms)
        m_sent.removeFirst();
    if (m_sent.size() < m_limits.perHour)
        m_loggedAll = false;
    for (auto it = m_sentByAddress.begin(); it != m_sentByAddress.end();) {
        QList<qint64> &times = it.value();
        while (!times.isEmpty() && times.first() <= ms)
            times.removeFirst();
        if (times.size() < m_limits.perAddressPerHour)
            m_loggedAddresses.remove(it.key());
        it = times.isEmpty() ? m_sentByAddress.erase(it) : std::next(it);
    }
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
        const auto read = m_store.code(phone);
        if (!read)
            return ServerTexts::error(request, reply::kServerFailure, "服务器繁忙，请稍后重试");
        const std::optional<SignInCode> &stored = *read;
        if (!stored || stored->code.isEmpty() || stored->spent || platform::Clock::nowMs() >= stored->expiresMs)
            return ServerTexts::error(request, reply::kCodeInvalid, "验证码已失效，请重新获取");
        const bool right = code == stored->code;
        const int tries = right ? stored->wrongTries : stored->wrongTries + 1;
        // A right code is spent by its sign-in; the last wrong try spends it too.
        const bool spent = right || tries >= kWrongTries;
        if (!m_store.updateTries(phone, tries, spent))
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
