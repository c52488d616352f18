#include "CallService.h"

#include "BodyValues.h"
#include "Money.h"
#include "ServerTexts.h"
#include "ServiceDatabase.h"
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
constexpr char kRecordColumns[] = "record_id, uid, interpreter_id, create_time, duration, charge_cents, from_lang, to_lang";

CallService::CallRecord readRecord(SQLite::Statement &s)
{
    CallService::CallRecord r;
    r.recordId = s.getColumn(0).getInt64();
    r.uid = s.getColumn(1).getInt64();
    r.interpreterId = s.getColumn(2).getInt64();
    r.createTime = s.getColumn(3).getInt64();
    r.durationSeconds = s.getColumn(4).getInt64();
    r.chargeCents = s.getColumn(5).getInt64();
    r.from = ServiceDatabase::text(s.getColumn(6));
    r.to = ServiceDatabase::text(s.getColumn(7));
    return r;
}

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

CallService::CallService(LumoraServer &server, ServiceDatabase &db, UserService &users, CallSettings settings)
    : m_server(server), m_db(db), m_users(users), m_settings(std::move(settings))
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
    Interpreter added{id, nickname, photo};
    const bool ok = m_db.run("add an interpreter", [&](SQLite::Database &c) {
        SQLite::Transaction t(c, SQLite::TransactionBehavior::IMMEDIATE);
        if (added.id == 0) {
            SQLite::Statement next(c, "SELECT COALESCE(MAX(id), 0) FROM interpreters");
            next.executeStep();
            added.id = std::max<qint64>(kFirstInterpreterId, next.getColumn(0).getInt64() + 1);
        }
        SQLite::Statement s(c, "INSERT INTO interpreters (id, nickname, photo) VALUES (?, ?, ?)");
        ServiceDatabase::bindAll(s, added.id, added.nickname, added.photo);
        s.exec();
        t.commit();
    });
    return ok ? std::optional<Interpreter>(added) : std::nullopt;
}

std::optional<CallService::Interpreter> CallService::interpreter(qint64 id) const
{
    std::optional<Interpreter> found;
    m_db.run("read an interpreter", [&](SQLite::Database &c) {
        SQLite::Statement s(c, "SELECT id, nickname, photo FROM interpreters WHERE id = ?");
        ServiceDatabase::bindAll(s, id);
        if (s.executeStep())
            found = Interpreter{s.getColumn(0).getInt64(), ServiceDatabase::text(s.getColumn(1)),
                                ServiceDatabase::text(s.getColumn(2))};
    });
    return found;
}

QList<CallService::Interpreter> CallService::interpreters() const
{
    QList<Interpreter> all;
    m_db.run("read the interpreters", [&](SQLite::Database &c) {
        SQLite::Statement s(c, "SELECT id, nickname, photo FROM interpreters ORDER BY id");
        while (s.executeStep())
            all.append({s.getColumn(0).getInt64(), ServiceDatabase::text(s.getColumn(1)), ServiceDatabase::text(s.getColumn(2))});
    });
    return all;
}

std::optional<CallService::CallRecord> CallService::addRecord(const CallRecord &record)
{
    CallRecord added = record;
    const bool ok = m_db.run("add a call record", [&](SQLite::Database &c) {
        SQLite::Statement s(c, "INSERT INTO call_records (record_id, uid, interpreter_id, create_time, duration, charge_cents,"
                               " from_lang, to_lang) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
        if (record.recordId > 0)
            ServiceDatabase::bind(s, 1, record.recordId);
        else
            s.bind(1); // NULL: the next id
        ServiceDatabase::bind(s, 2, record.uid);
        ServiceDatabase::bind(s, 3, record.interpreterId);
        ServiceDatabase::bind(s, 4, record.createTime);
        ServiceDatabase::bind(s, 5, record.durationSeconds);
        ServiceDatabase::bind(s, 6, record.chargeCents);
        ServiceDatabase::bind(s, 7, record.from);
        ServiceDatabase::bind(s, 8, record.to);
        s.exec();
        added.recordId = c.getLastInsertRowid();
    });
    return ok ? std::optional<CallRecord>(added) : std::nullopt;
}

std::optional<CallService::CallRecord> CallService::record(qint64 recordId) const
{
    std::optional<CallRecord> found;
    m_db.run("read a call record", [&](SQLite::Database &c) {
        SQLite::Statement s(c, std::string("SELECT ") + kRecordColumns + " FROM call_records WHERE record_id = ?");
        ServiceDatabase::bindAll(s, recordId);
        if (s.executeStep())
            found = readRecord(s);
    });
    return found;
}

QList<CallService::CallRecord> CallService::records(qint64 uid) const
{
    QList<CallRecord> all;
    m_db.run("read call records", [&](SQLite::Database &c) {
        SQLite::Statement s(c, std::string("SELECT ") + kRecordColumns
                                   + " FROM call_records WHERE uid = ? ORDER BY create_time DESC, record_id DESC");
        ServiceDatabase::bindAll(s, uid);
        while (s.executeStep())
            all.append(readRecord(s));
    });
    return all;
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
    const bool ok = m_db.run("finish a call", [&](SQLite::Database &c) {
        SQLite::Transaction t(c, SQLite::TransactionBehavior::IMMEDIATE);
        SQLite::Statement s(c, "UPDATE call_records SET interpreter_id = ?, duration = ?, charge_cents = ? WHERE record_id = ?");
        ServiceDatabase::bindAll(s, r->interpreterId, r->durationSeconds, r->chargeCents, r->recordId);
        s.exec();
        SQLite::Statement pay(c, "UPDATE users SET balance_cents = balance_cents - ? WHERE uid = ?");
        ServiceDatabase::bindAll(pay, r->chargeCents, r->uid);
        pay.exec();
        t.commit();
    });
    return ok ? r : std::nullopt;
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
    QJsonArray list;
    qint64 total = 0;
    const bool ok = m_db.run("page call records", [&](SQLite::Database &c) {
        SQLite::Statement count(c, "SELECT COUNT(*) FROM call_records WHERE uid = ? AND duration >= 0");
        ServiceDatabase::bindAll(count, request.uid);
        count.executeStep();
        total = count.getColumn(0).getInt64();
        SQLite::Statement s(c, "SELECT r.record_id, r.interpreter_id, COALESCE(i.nickname, ''), COALESCE(i.photo, ''),"
                               " r.create_time, r.charge_cents, r.duration FROM call_records r"
                               " LEFT JOIN interpreters i ON i.id = r.interpreter_id"
                               " WHERE r.uid = ? AND r.duration >= 0 ORDER BY r.create_time DESC, r.record_id DESC"
                               " LIMIT ? OFFSET ?");
        ServiceDatabase::bindAll(s, request.uid, rows, offset);
        while (s.executeStep()) {
            const QString photo = ServiceDatabase::text(s.getColumn(3));
            list.append(QJsonObject{
                {QStringLiteral("record_id"), QString::number(s.getColumn(0).getInt64())},
                {QStringLiteral("interpreter_id"), QString::number(s.getColumn(1).getInt64())},
                {QStringLiteral("nickname"), ServiceDatabase::text(s.getColumn(2))},
                {QStringLiteral("profile_photo"), photo.isEmpty() ? QString() : m_server.fileUrl(photo)},
                {QStringLiteral("create_time"), QString::number(s.getColumn(4).getInt64())},
                {QStringLiteral("total_charge"), money::format(s.getColumn(5).getInt64())},
                {QStringLiteral("duration"), durationText(s.getColumn(6).getInt64(), language)},
            });
        }
    });
    if (!ok)
        return ServerTexts::error(request, reply::kServerFailure, "服务器繁忙，请稍后重试");
    return ServerReply::ok(QJsonObject{{QStringLiteral("list"), list}, {QStringLiteral("total"), total}});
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
