#include "CallService.h"

#include "BodyValues.h"
#include "Money.h"
#include "ServerTexts.h"
#include "UserService.h"

#include <LumoraWire.h>
#include <platform/Clock.h>

#include <QJsonArray>

namespace lumora {

namespace {

namespace reply = wire::reply;
namespace verdict = wire::callverdict;

constexpr qint64 kFirstInterpreterId = 50001;
constexpr qint64 kRoomBase = 100000;
// A page value: a whole number of at least 1.
std::optional<qint64> pageValue(const QJsonValue &value)
{
    const auto n = BodyValues::integer(value);
    if (!n || *n < 1)
        return std::nullopt;
    return n;
}

QString durationText(qint64 seconds, ServerTexts::Language language)
{
    if (seconds < 60)
        return ServerTexts::text("%1秒", language).arg(seconds);
    return ServerTexts::text("%1分%2秒", language).arg(seconds / 60).arg(seconds % 60);
}

} // namespace

CallService::CallService(LumoraServer &server, CallStore &store, UserService &users, CallSettings settings)
    : m_server(server), m_store(store), m_users(users), m_settings(std::move(settings))
{
    server.registerMethod(wire::method::kGetCallRecordList, [this](const ServerRequest &r) { return getCallRecordList(r); });
    server.registerMethod(wire::method::kCallInterpreter, [this](const ServerRequest &r) { return callInterpreter(r); });
}

CallService::~CallService()
{
    m_server.unregisterMethod(wire::method::kGetCallRecordList);
    m_server.unregisterMethod(wire::method::kCallInterpreter);
}

std::optional<CallService::Interpreter> CallService::addInterpreter(const QString &nickname, const QString &photo, qint64 id)
{
    return m_store.addInterpreter(Interpreter{id, nickname, photo}, kFirstInterpreterId);
}

std::optional<CallService::Interpreter> CallService::interpreter(qint64 id) const
{
    return m_store.interpreter(id);
}

QList<CallService::Interpreter> CallService::interpreters() const
{
    return m_store.interpreters();
}

std::optional<CallService::CallRecord> CallService::addRecord(const CallRecord &record)
{
    return m_store.addRecord(record);
}

std::optional<CallService::CallRecord> CallService::record(qint64 recordId) const
{
    return m_store.record(recordId);
}

QList<CallService::CallRecord> CallService::records(qint64 uid) const
{
    return m_store.records(uid);
}

std::optional<CallService::CallRecord> CallService::finishCall(qint64 recordId, qint64 interpreterId, qint64 durationSeconds)
{
    auto r = record(recordId);
    if (!r || r->durationSeconds >= 0 || durationSeconds < 0)
        return std::nullopt;
    const qint64 minutes = (durationSeconds + 59) / 60;
    r->interpreterId = interpreterId;
    r->durationSeconds = durationSeconds;
    r->chargeCents = minutes * settings().pricePerMinuteCents;
    return m_store.finishCall(*r) ? r : std::nullopt;
}

void CallService::setVerdictScript(VerdictScript script)
{
    std::lock_guard lock(m_mutex);
    m_verdictScript = std::move(script);
}

void CallService::setSettings(const CallSettings &settings)
{
    std::lock_guard lock(m_mutex);
    m_settings = settings;
}

CallSettings CallService::settings() const
{
    std::lock_guard lock(m_mutex);
    return m_settings;
}

QString CallService::mediaService() const
{
    const QString configured = settings().service;
    return configured.isEmpty() ? QStringLiteral("%1:%2").arg(m_server.host()).arg(m_server.port()) : configured;
}

ServerReply CallService::getCallRecordList(const ServerRequest &request)
{
    const auto current = pageValue(request.body.value(QStringLiteral("current")));
    const auto rowCount = pageValue(request.body.value(QStringLiteral("rowCount")));
    if (!current || !rowCount)
        return ServerTexts::error(request, reply::kBadParameter, "参数错误");
    const qint64 rows = std::min(*rowCount, kMaxRowCount);
    // Pages past any real list are empty; the bound keeps the offset within range.
    const qint64 offset = std::min<qint64>(*current - 1, 1000000000) * rows;
    const ServerTexts::Language language = ServerTexts::languageOf(request);
    const std::optional<CallStore::Page> page = m_store.finishedPage(request.uid, rows, offset);
    if (!page)
        return ServerTexts::error(request, reply::kServerFailure, "服务器繁忙，请稍后重试");
    QJsonArray list;
    for (const CallStore::Page::Entry &e : page->entries) {
        list.append(QJsonObject{
            {QStringLiteral("record_id"), QString::number(e.record.recordId)},
            {QStringLiteral("interpreter_id"), QString::number(e.record.interpreterId)},
            {QStringLiteral("nickname"), e.nickname},
            {QStringLiteral("profile_photo"), e.photo.isEmpty() ? QString() : m_server.fileUrl(e.photo)},
            {QStringLiteral("create_time"), QString::number(e.record.createTime)},
            {QStringLiteral("total_charge"), money::format(e.record.chargeCents)},
            {QStringLiteral("duration"), durationText(e.record.durationSeconds, language)},
        });
    }
    return ServerReply::ok(QJsonObject{{QStringLiteral("list"), list}, {QStringLiteral("total"), page->total}});
}

ServerReply CallService::callInterpreter(const ServerRequest &request)
{
    VerdictScript script;
    CallSettings settings;
    {
        std::lock_guard lock(m_mutex);
        script = m_verdictScript;
        settings = m_settings;
    }
    if (script) {
        if (auto scripted = script(request))
            return *scripted;
    }
    const QString from = BodyValues::text(request.body.value(QStringLiteral("from"))).trimmed();
    const QString to = BodyValues::text(request.body.value(QStringLiteral("to"))).trimmed();
    QString keepCall = BodyValues::text(request.body.value(QStringLiteral("keep_call"))).trimmed();
    if (keepCall.isEmpty())
        keepCall = QStringLiteral("0");
    if (from.isEmpty() || to.isEmpty() || (keepCall != QLatin1String("0") && keepCall != QLatin1String("1")))
        return ServerTexts::error(request, reply::kBadParameter, "参数错误");
    qint64 interpreterId = 0;
    const QJsonValue wanted = request.body.value(QStringLiteral("interpreter_id"));
    if (!wanted.isUndefined() && !BodyValues::text(wanted).isEmpty()) {
        const auto id = BodyValues::integer(wanted);
        if (!id || !interpreter(*id))
            return ServerTexts::error(request, reply::kNotFound, "翻译员不存在");
        interpreterId = *id;
    }
    const auto user = m_users.user(request.uid);
    if (!user)
        return ServerTexts::error(request, reply::kNotFound, "用户不存在");

    if (from != QLatin1String("CN") || to != QLatin1String("TH"))
        return ServerReply::ok(QJsonObject{{QStringLiteral("error_type"), verdict::kUnsupported}},
                               ServerTexts::text("暂不支持该语种的翻译", request));
    if (user->balanceCents <= 0)
        return ServerReply::ok(QJsonObject{{QStringLiteral("error_type"), verdict::kNoBalance}},
                               ServerTexts::text("您的余额不足，请充值后再呼叫", request));
    const qint64 minutes = user->balanceCents / settings.pricePerMinuteCents;
    if (minutes < settings.lowBalanceMinutes && keepCall != QLatin1String("1"))
        return ServerReply::ok(QJsonObject{{QStringLiteral("error_type"), verdict::kLowBalance},
                                           {QStringLiteral("balance"), money::format(user->balanceCents)},
                                           {QStringLiteral("minute"), QString::number(minutes)}},
                               ServerTexts::text("您的余额较低", request));
    CallRecord started;
    started.uid = request.uid;
    started.interpreterId = interpreterId;
    started.createTime = qint64(platform::Clock::now());
    started.from = from;
    started.to = to;
    const auto stored = addRecord(started);
    if (!stored)
        return ServerTexts::error(request, reply::kServerFailure, "服务器繁忙，请稍后重试");
    return ServerReply::ok(QJsonObject{{QStringLiteral("error_type"), verdict::kGranted},
                                       {QStringLiteral("record_id"), QString::number(stored->recordId)},
                                       {QStringLiteral("room_id"), QString::number(kRoomBase + stored->recordId)},
                                       {QStringLiteral("service"), mediaService()}});
}

} // namespace lumora
