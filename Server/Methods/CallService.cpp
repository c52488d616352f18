#include "CallService.h"

#include "BodyValues.h"
#include "Money.h"
#include "ServerTexts.h"
#include "UserService.h"

#include <LumoraWire.h>
#include <RoomService.h>
#include <platform/Clock.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace lumora {

namespace {

Q_LOGGING_CATEGORY(lcCalls, "lumora.server.calls")

namespace reply = wire::reply;
namespace verdict = wire::callverdict;
namespace handle = wire::handle;

constexpr qint64 kFirstInterpreterId = 50001;
constexpr qint64 kRoomBase = 100000;
constexpr qint64 kMinuteMs = 60000;
// While a call is connected, how often the time it was last up is stored: a call the server
// stops in the middle of is billed at the next start to within this.
constexpr double kAliveSeconds = 10;

// A call's room number: above kRoomBase and within the app's 32-bit room id. Numbers come back
// only after two billion calls, long after their rooms closed.
quint32 roomOf(qint64 recordId)
{
    constexpr qint64 span = std::numeric_limits<qint32>::max() - kRoomBase;
    return quint32(kRoomBase + recordId % span);
}

// A page value: a whole number of at least 1.
std::optional<qint64> pageValue(const QJsonValue &value)
{
    const auto n = BodyValues::integer(value);
    if (!n || *n < 1)
        return std::nullopt;
    return n;
}

} // namespace

QString CallService::durationText(qint64 seconds, int language)
{
    const auto l = ServerTexts::Language(language);
    if (seconds < 60)
        return ServerTexts::text("%1秒", l).arg(seconds);
    return ServerTexts::text("%1分%2秒", l).arg(seconds / 60).arg(seconds % 60);
}

struct CallService::Live {
    qint64 recordId = 0;
    qint64 grantedMs = 0;
    qint64 uid = 0;
    qint64 interpreterId = 0;
    quint32 room = 0;
    QString interpreterService; // a secret: never logged
    bool video = false;
    bool rung = false;       // the interpreter's side was asked to ring
    bool ringPushed = false; // 1 went out (or is held)
    // The caller's client is in the room: its call screen is up and hears the call's pushes.
    // Before, what the interpreter's side does waits here, in order, and a refusal or busy
    // report ends the call only once the caller is in, so that it hears why.
    bool callerIn = false;
    std::vector<std::pair<qint64, QJsonObject>> held; // handletype, values
    qint64 endOnCallerIn = 0;                          // the push of that end; 0: none
    const char *endWhy = nullptr;
    bool answered = false;
    bool warned = false;
    qint64 connectedMs = -1;
    qint64 paidUntilMs = -1; // once the balance is used up: billing stops here
    platform::Cancelable minuteTimer;
    platform::Cancelable graceTimer;
    platform::Cancelable joinTimer;   // the caller's time to join
    platform::Cancelable answerTimer; // the interpreter's time to answer
    platform::Cancelable mediaTimer;  // both in the room: the link's time to come up
    platform::Cancelable aliveTimer;  // connected: what the room recorded is kept this often
};

CallService::CallService(LumoraServer &server, CallStore &store, UserService &users, CallSettings settings)
    : m_server(server), m_store(store), m_users(users), m_settings(std::move(settings)),
      m_queue(std::make_unique<platform::SerialQueue>(QStringLiteral("lumora.calls")))
{
    server.registerMethod(wire::method::kGetCallRecordList, [this](const ServerRequest &r) { return getCallRecordList(r); });
    server.registerMethod(wire::method::kCallInterpreter, [this](const ServerRequest &r) { return callInterpreter(r); });
    server.registerMethod(wire::method::kSendRequestVideo, [this](const ServerRequest &r) { return sendRequestVideo(r); });
    // The room service's thread must not wait: each hook hands its work to the calls' queue.
    conference::RoomHooks hooks;
    hooks.joined = [this](quint32 room, qint64 uid) { m_queue->async([this, room, uid] { onJoined(room, uid); }); };
    hooks.connected = [this](quint32 room) { m_queue->async([this, room] { onConnected(room); }); };
    hooks.left = [this](quint32 room, qint64 uid, conference::RoomHooks::LeftBy how) {
        const bool bye = how == conference::RoomHooks::LeftBy::Bye;
        m_queue->async([this, room, uid, bye] { onLeft(room, uid, bye); });
    };
    hooks.closed = [this](quint32 room, conference::RoomHooks::ClosedBy) {
        m_queue->async([this, room] {
            if (Live *call = liveOfRoom(room))
                endCall(call->recordId, 0, "its room closed");
        });
    };
    server.rooms().setHooks(std::move(hooks));
    billUnfinished();
}

void CallService::billUnfinished()
{
    // Calls end (and are billed) before the service goes, so a call still unfinished here was
    // running when the server was stopped outright: it is billed from what its room recorded,
    // the media link's start to the last time it was known up, and frees nothing else.
    const auto unfinished = m_store.unfinished();
    if (!unfinished) {
        qCWarning(lcCalls).noquote() << "cannot read the calls unfinished at the last stop; they stay unbilled for now";
        return;
    }
    const qint64 price = settings().pricePerMinuteCents;
    for (const CallStore::Unfinished &u : *unfinished) {
        qint64 seconds = u.connectedMs >= 0 && u.aliveMs >= u.connectedMs ? (u.aliveMs - u.connectedMs) / 1000 : 0;
        if (price > 0 && seconds > 0) {
            const auto user = m_users.user(u.record.uid);
            seconds = std::min(seconds, std::max<qint64>(0, (user ? user->balanceCents : 0) / price) * 60);
        }
        if (finishCall(u.record.recordId, u.record.interpreterId, seconds))
            qCInfo(lcCalls).noquote() << QStringLiteral("call %1 was running when the server stopped: billed for %2 s")
                                             .arg(u.record.recordId)
                                             .arg(seconds);
        else
            qCWarning(lcCalls).noquote() << QStringLiteral("call %1 was running when the server stopped and could not be billed for %2 s")
                                                .arg(u.record.recordId)
                                                .arg(seconds);
    }
}

CallService::~CallService()
{
    m_server.unregisterMethod(wire::method::kGetCallRecordList);
    m_server.unregisterMethod(wire::method::kCallInterpreter);
    m_server.unregisterMethod(wire::method::kSendRequestVideo);
    m_server.rooms().setHooks({}); // no hook runs once this returns
    // Calls still running end here, billed as far as they went, and their rooms close.
    m_queue->sync([this] {
        std::vector<qint64> ids;
        for (const auto &[id, call] : m_live)
            ids.push_back(id);
        for (qint64 id : ids)
            endCall(id, 0, "the call service stopped");
    });
    m_queue.reset();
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

void CallService::setInterpreterDesk(std::shared_ptr<InterpreterDesk> desk)
{
    m_queue->sync([&] { m_desk = std::move(desk); });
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
    // Optional: one interpreter's calls, and only calls without a complaint yet (the complaint
    // form's picker asks for both).
    CallStore::Filter filter;
    const QJsonValue interpreterId = request.body.value(QStringLiteral("interpreter_id"));
    if (!interpreterId.isUndefined() && !BodyValues::text(interpreterId).isEmpty()) {
        const auto id = BodyValues::integer(interpreterId);
        if (!id || *id < 1)
            return ServerTexts::error(request, reply::kBadParameter, "参数错误");
        filter.interpreterId = *id;
    }
    filter.withoutComplaint =
        BodyValues::text(request.body.value(QStringLiteral("is_complaint"))) == QLatin1String(wire::complaint::kWithoutComplaint);
    const std::optional<CallStore::Page> page = m_store.finishedPage(request.uid, rows, offset, filter);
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
            {QStringLiteral("duration"), durationText(e.record.durationSeconds, int(language))},
        });
    }
    return ServerReply::ok(QJsonObject{{QStringLiteral("list"), list}, {QStringLiteral("total"), page->total}});
}

ServerReply CallService::callInterpreter(const ServerRequest &request)
{
    const CallSettings settings = this->settings();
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
    if (from != QLatin1String("CN") || to != QLatin1String("TH"))
        return ServerReply::ok(QJsonObject{{QStringLiteral("error_type"), verdict::kUnsupported}},
                               ServerTexts::text("暂不支持该语种的翻译", request));

    // One call per caller, checked and reserved in one step on the calls' queue: a call of the
    // caller still being opened refuses this one (requests sent together get one call); a
    // running one ends, billed, before the balance is read, so the verdict sees what is left.
    // The caller's place and the interpreter chosen below are held by one guard, let go together
    // on every way out (or handed to the running call in the same step).
    struct Opening {
        CallService &service;
        qint64 uid = 0;
        qint64 interpreterId = 0; // 0 until one is chosen
        bool held = false;
        ~Opening()
        {
            if (held)
                service.m_queue->sync([this] { releaseOnQueue(); });
        }
        void releaseOnQueue()
        {
            service.m_openingCallers.erase(uid);
            if (interpreterId)
                service.m_reserved.erase(interpreterId);
            held = false;
        }
    } opening{*this, request.uid};
    bool waiting = false;
    m_queue->sync([&] {
        if (m_openingCallers.count(request.uid))
            return;
        std::vector<qint64> previous;
        for (const auto &[id, call] : m_live)
            if (call->uid == request.uid)
                previous.push_back(id);
        for (qint64 id : previous)
            endCall(id, 0, "its caller started another call", true);
        // An account whose calls kept interpreters without ever talking waits its turn.
        if (const auto missed = m_missed.find(request.uid);
            missed != m_missed.end() && missed->second.notBeforeMs > platform::Clock::nowMs()) {
            waiting = true;
            return;
        }
        m_openingCallers.insert(request.uid);
        opening.held = true;
    });
    if (waiting)
        return ServerReply::ok(QJsonObject{{QStringLiteral("error_type"), verdict::kUnsupported}},
                               ServerTexts::text("未接通的呼叫过多，请稍后再呼叫", request));
    if (!opening.held)
        return ServerReply::ok(QJsonObject{{QStringLiteral("error_type"), verdict::kUnsupported}},
                               ServerTexts::text("通话中，请结束通话后再试", request));

    // Read once, after the running call was billed.
    const auto user = m_users.user(request.uid);
    if (!user)
        return ServerTexts::error(request, reply::kNotFound, "用户不存在");
    // A call is granted only with the first minute paid for: it is charged as it starts. A free
    // call (price 0) is paid for by any balance and never low.
    const qint64 price = settings.pricePerMinuteCents;
    if (price > 0 && (user->balanceCents <= 0 || user->balanceCents < price))
        return ServerReply::ok(QJsonObject{{QStringLiteral("error_type"), verdict::kNoBalance}},
                               ServerTexts::text("您的余额不足，请充值后再呼叫", request));
    if (price > 0) {
        const qint64 minutes = user->balanceCents / price;
        if (minutes < settings.lowBalanceMinutes && keepCall != QLatin1String("1"))
            return ServerReply::ok(QJsonObject{{QStringLiteral("error_type"), verdict::kLowBalance},
                                               {QStringLiteral("balance"), money::format(user->balanceCents)},
                                               {QStringLiteral("minute"), QString::number(minutes)}},
                                   ServerTexts::text("您的余额较低", request));
    }
    // The interpreter: the one named, else the first who is in no call, kept for this call
    // while it opens.
    QList<qint64> candidates;
    if (interpreterId)
        candidates.append(interpreterId);
    else
        for (const Interpreter &i : interpreters())
            candidates.append(i.id);
    qint64 chosen = 0;
    m_queue->sync([&] {
        std::set<qint64> engaged = m_reserved;
        for (const auto &[id, call] : m_live)
            engaged.insert(call->interpreterId);
        for (qint64 id : candidates) {
            if (!engaged.count(id)) {
                chosen = id;
                m_reserved.insert(id);
                opening.interpreterId = id;
                break;
            }
        }
    });
    if (!chosen)
        return ServerReply::ok(QJsonObject{{QStringLiteral("error_type"), verdict::kUnsupported}},
                               ServerTexts::text(interpreterId ? "翻译员正在通话中，请稍后再呼叫" : "暂无空闲的翻译员，请稍后再呼叫",
                                                 request));

    CallRecord started;
    started.uid = request.uid;
    started.interpreterId = chosen;
    started.createTime = qint64(platform::Clock::now());
    started.from = from;
    started.to = to;
    const auto stored = addRecord(started);
    if (!stored) {
        return ServerTexts::error(request, reply::kServerFailure, "服务器繁忙，请稍后重试");
    }
    const quint32 room = roomOf(stored->recordId);
    const auto invitation = m_server.rooms().openRoom(room, request.uid, chosen, false);
    if (!invitation) {
        // The record ends at once (nothing was said), so no call stays open without a room.
        finishCall(stored->recordId, chosen, 0);
        return ServerTexts::error(request, reply::kServerFailure, "服务器繁忙，请稍后重试");
    }
    m_queue->sync([&] {
        // The running call holds the caller's place and the interpreter from here on.
        opening.releaseOnQueue();
        auto call = std::make_unique<Live>();
        call->recordId = stored->recordId;
        call->grantedMs = platform::Clock::nowMs();
        call->uid = request.uid;
        call->interpreterId = chosen;
        call->room = room;
        call->interpreterService = invitation->calleeService;
        // A call its caller never joins, or nobody answers, must not keep its interpreter.
        const qint64 recordId = stored->recordId;
        call->joinTimer = m_queue->after(settings.callerJoinSeconds, [this, recordId] {
            const auto it = m_live.find(recordId);
            if (it != m_live.end() && !it->second->callerIn)
                endCall(recordId, 0, "its caller never joined");
        });
        call->answerTimer = m_queue->after(settings.answerSeconds, [this, recordId] {
            const auto it = m_live.find(recordId);
            if (it != m_live.end() && !it->second->answered)
                endCall(recordId, 0, "nobody answered");
        });
        m_live[recordId] = std::move(call);
        // The interpreter's side rings now, while the reply travels and the caller's screen
        // opens and joins; what it answers meanwhile is held for the caller (onJoined).
        m_queue->async([this, recordId] { ring(recordId); });
    });
    return ServerReply::ok(QJsonObject{{QStringLiteral("error_type"), verdict::kGranted},
                                       {QStringLiteral("record_id"), QString::number(stored->recordId)},
                                       {QStringLiteral("room_id"), QString::number(room)},
                                       {QStringLiteral("service"), invitation->callerService}});
}

ServerReply CallService::sendRequestVideo(const ServerRequest &request)
{
    const auto recordId = BodyValues::integer(request.body.value(QStringLiteral("record_id")));
    const auto handletype = BodyValues::integer(request.body.value(QStringLiteral("handletype")));
    if (!recordId || !handletype
        || (*handletype != handle::kHungUp && *handletype != handle::kClosed && *handletype != handle::kSwitchedToVoice))
        return ServerTexts::error(request, reply::kBadParameter, "参数错误");
    enum class Outcome { NotRunning, NotTheCallers, Done } outcome = Outcome::NotRunning;
    m_queue->sync([&] {
        const auto it = m_live.find(*recordId);
        if (it == m_live.end())
            return;
        Live &call = *it->second;
        // The caller is the session's user; "id" in the body is never read.
        if (call.uid != request.uid) {
            outcome = Outcome::NotTheCallers;
            return;
        }
        outcome = Outcome::Done;
        if (*handletype == handle::kSwitchedToVoice) {
            call.video = false;
            if (m_desk && call.rung) {
                const std::shared_ptr<InterpreterDesk> desk = m_desk;
                desk->switchedToVoice(call.recordId);
            }
        } else {
            endCall(call.recordId, 0, "the caller hung up", true);
        }
    });
    if (outcome == Outcome::Done)
        return ServerReply::ok();
    const auto stored = outcome == Outcome::NotRunning ? record(*recordId) : std::nullopt;
    if (!stored || stored->uid != request.uid)
        return ServerTexts::error(request, reply::kNotFound, "通话不存在");
    // The caller's own call that has ended already: a hang-up has nothing left to do.
    if (*handletype == handle::kSwitchedToVoice)
        return ServerTexts::error(request, reply::kNotFound, "通话已结束");
    return ServerReply::ok();
}

bool CallService::ringing(qint64 recordId)
{
    bool running = false;
    m_queue->sync([&] {
        const auto it = m_live.find(recordId);
        if (it == m_live.end() || it->second->endOnCallerIn)
            return;
        running = true;
        Live &call = *it->second;
        if (!call.ringPushed && !call.answered) {
            call.ringPushed = true;
            tellCaller(call, handle::kDelivered);
        }
    });
    return running;
}

bool CallService::refuse(qint64 recordId) { return endedByInterpreter(recordId, handle::kHungUp, "the interpreter refused"); }

bool CallService::busy(qint64 recordId) { return endedByInterpreter(recordId, handle::kBusy, "the interpreter is busy"); }

bool CallService::endedByInterpreter(qint64 recordId, qint64 pushHandle, const char *why)
{
    bool running = false;
    m_queue->sync([&] {
        const auto it = m_live.find(recordId);
        if (it == m_live.end() || it->second->endOnCallerIn)
            return;
        running = true;
        Live &call = *it->second;
        if (!call.callerIn) {
            // The room stays open for the caller, who hears the end as it joins.
            call.endOnCallerIn = pushHandle;
            call.endWhy = why;
            return;
        }
        endCall(recordId, pushHandle, why);
    });
    return running;
}

CallService::RunningCall CallService::snapshot(const Live &call)
{
    RunningCall r;
    r.recordId = call.recordId;
    r.uid = call.uid;
    r.interpreterId = call.interpreterId;
    r.room = call.room;
    r.video = call.video;
    r.answered = call.answered;
    r.connected = call.connectedMs >= 0;
    r.usedUp = call.paidUntilMs >= 0;
    r.warned = call.warned;
    r.heldPushes = int(call.held.size());
    r.ending = call.endOnCallerIn != 0;
    return r;
}

std::optional<CallService::RunningCall> CallService::runningCall(qint64 recordId) const
{
    std::optional<RunningCall> out;
    m_queue->sync([&] {
        if (const auto it = m_live.find(recordId); it != m_live.end())
            out = snapshot(*it->second);
    });
    return out;
}

QList<CallService::RunningCall> CallService::runningCalls() const
{
    QList<RunningCall> out;
    m_queue->sync([&] {
        for (const auto &[id, call] : m_live)
            out.append(snapshot(*call));
    });
    return out;
}

CallService::Live *CallService::liveOfRoom(quint32 room)
{
    for (auto &[id, call] : m_live)
        if (call->room == room)
            return call.get();
    return nullptr;
}

void CallService::pushEvent(qint64 uid, qint64 recordId, qint64 handletype, QJsonObject values)
{
    values.insert(QStringLiteral("type"), QString::number(wire::refresh::kCallSignalling));
    values.insert(QStringLiteral("handletype"), QString::number(handletype));
    values.insert(QStringLiteral("record_id"), QString::number(recordId));
    const QJsonObject envelope{
        {QStringLiteral("code"), wire::push::kRefresh},
        {QStringLiteral("content"), QString::fromUtf8(QJsonDocument(values).toJson(QJsonDocument::Compact))},
    };
    m_server.pushText(uid, QString::fromUtf8(QJsonDocument(envelope).toJson(QJsonDocument::Compact)));
}

void CallService::ring(qint64 recordId)
{
    const auto it = m_live.find(recordId);
    if (it == m_live.end() || it->second->rung || !m_desk)
        return;
    Live &call = *it->second;
    call.rung = true;
    InterpreterDesk::Ring ring;
    ring.recordId = call.recordId;
    ring.room = call.room;
    ring.interpreterId = call.interpreterId;
    ring.callerUid = call.uid;
    ring.video = call.video;
    ring.service = call.interpreterService;
    const std::shared_ptr<InterpreterDesk> desk = m_desk;
    desk->ring(ring);
}

void CallService::tellCaller(Live &call, qint64 handletype, QJsonObject values)
{
    if (call.callerIn)
        pushEvent(call.uid, call.recordId, handletype, std::move(values));
    else
        call.held.emplace_back(handletype, std::move(values));
}

void CallService::onJoined(quint32 room, qint64 uid)
{
    Live *call = liveOfRoom(room);
    if (!call)
        return;
    if (uid == call->uid) {
        // The caller's screen is up and listening for the call's pushes (it joins from there):
        // what the interpreter's side did before reaches it now, in order.
        if (call->callerIn)
            return;
        call->callerIn = true;
        for (auto &[handletype, values] : std::exchange(call->held, {}))
            pushEvent(call->uid, call->recordId, handletype, std::move(values));
        if (call->endOnCallerIn) {
            endCall(call->recordId, call->endOnCallerIn, call->endWhy); // `call` is gone after
            return;
        }
        if (call->answered)
            awaitMedia(*call);
        return;
    }
    if (uid != call->interpreterId || call->answered || call->endOnCallerIn)
        return;
    call->answered = true;
    if (call->callerIn)
        awaitMedia(*call);
    const auto interpreter = m_store.interpreter(call->interpreterId);
    QJsonObject details{{QStringLiteral("user_id"), QString::number(call->interpreterId)},
                        {QStringLiteral("nickname"), interpreter ? interpreter->nickname : QString()},
                        {QStringLiteral("profile_photo"),
                         interpreter && !interpreter->photo.isEmpty() ? m_server.fileUrl(interpreter->photo) : QString()}};
    tellCaller(*call, handle::kAccepted, std::move(details));
}

void CallService::onConnected(quint32 room)
{
    Live *call = liveOfRoom(room);
    if (!call || call->connectedMs >= 0)
        return;
    call->connectedMs = platform::Clock::nowMs();
    call->mediaTimer.cancel();
    const qint64 id = call->recordId;
    // The caller talks: whatever its earlier calls missed is forgiven.
    m_missed.erase(call->uid);
    noteProgress(*call);
    call->aliveTimer = m_queue->every(kAliveSeconds, [this, id] {
        if (const auto it = m_live.find(id); it != m_live.end())
            noteProgress(*it->second);
    });
    // Each minute is paid as it starts: the first now, the next ones a minute apart.
    call->minuteTimer = m_queue->every(kMinuteMs / 1000.0, [this, id] { checkBalance(id); });
    checkBalance(id);
}

void CallService::onLeft(quint32 room, qint64 uid, bool bye)
{
    Live *call = liveOfRoom(room);
    if (!call)
        return;
    // The interpreter's hang-up is told; a member gone silent is not (the app's call client
    // reports it), nor the caller's own hang-up.
    const bool interpreterHungUp = bye && uid == call->interpreterId;
    endCall(call->recordId, interpreterHungUp ? handle::kClosed : 0,
            uid == call->uid ? (bye ? "the caller left" : "the caller went silent")
                             : (bye ? "the interpreter hung up" : "the interpreter went silent"),
            uid == call->uid);
}

void CallService::checkBalance(qint64 recordId)
{
    const auto it = m_live.find(recordId);
    if (it == m_live.end())
        return;
    Live &call = *it->second;
    if (call.connectedMs < 0 || call.paidUntilMs >= 0)
        return;
    const CallSettings s = settings();
    const auto user = m_users.user(call.uid);
    const qint64 balance = user ? user->balanceCents : 0;
    const qint64 affordable = s.pricePerMinuteCents > 0 ? std::max<qint64>(0, balance / s.pricePerMinuteCents)
                                                        : std::numeric_limits<qint32>::max();
    const qint64 started = (platform::Clock::nowMs() - call.connectedMs) / kMinuteMs + 1;
    if (started > affordable) {
        // The minute starting now cannot be paid: billing ends where the paid ones do, and
        // the room stays a little longer, so the app ends the call with its prompt.
        call.paidUntilMs = call.connectedMs + affordable * kMinuteMs;
        call.minuteTimer.cancel();
        pushEvent(call.uid, recordId, handle::kBalanceUsedUp);
        call.graceTimer = m_queue->after(s.usedUpGraceSeconds, [this, recordId] {
            endCall(recordId, 0, "the balance is used up");
        });
        return;
    }
    const qint64 left = affordable - started;
    if (!call.warned && left < s.warningMinutes) {
        call.warned = true;
        pushEvent(call.uid, recordId, handle::kFeeWarning,
                  QJsonObject{{QStringLiteral("balance"), money::format(balance - started * s.pricePerMinuteCents)},
                              {QStringLiteral("minute"), QString::number(left)}});
    }
}

void CallService::awaitMedia(Live &call)
{
    const qint64 recordId = call.recordId;
    call.mediaTimer = m_queue->after(settings().mediaSeconds, [this, recordId] {
        const auto it = m_live.find(recordId);
        if (it != m_live.end() && it->second->connectedMs < 0)
            endCall(recordId, 0, "its media link never came up", true);
    });
}

void CallService::noteProgress(const Live &call)
{
    if (!m_store.noteProgress(call.recordId, call.connectedMs, platform::Clock::nowMs()))
        qCWarning(lcCalls).noquote() << QStringLiteral("call %1: cannot record its progress").arg(call.recordId);
}

void CallService::countMissed(qint64 uid, qint64 heldMs)
{
    const CallSettings s = settings();
    const qint64 now = platform::Clock::nowMs();
    const qint64 memoryMs = qint64(s.missedCallMaxWaitSeconds * 1000);
    Missed &missed = m_missed[uid];
    if (now - missed.lastMs > memoryMs)
        missed = Missed();
    missed.heldMs += heldMs;
    missed.lastMs = now;
    // What one call screen that failed to join holds is free; past it each such call makes the
    // account wait, 1, 2, 4... times the wait.
    double wait = 0;
    if (missed.heldMs > qint64(s.missedCallFreeSeconds * 1000)) {
        wait = std::min(s.missedCallMaxWaitSeconds, s.missedCallWaitSeconds * std::pow(2.0, std::min(missed.over, 30)));
        ++missed.over;
    }
    missed.notBeforeMs = now + qint64(wait * 1000);
    // Accounts whose count has lapsed go, so the table holds only the recent ones.
    if (m_missed.size() > 4096)
        std::erase_if(m_missed, [&](const auto &entry) { return now - entry.second.lastMs > memoryMs; });
}

void CallService::endCall(qint64 recordId, qint64 pushHandle, const char *why, bool byCaller)
{
    const auto it = m_live.find(recordId);
    if (it == m_live.end())
        return; // a call ends once
    const std::unique_ptr<Live> call = std::move(it->second);
    m_live.erase(it);
    call->minuteTimer.cancel();
    call->graceTimer.cancel();
    call->joinTimer.cancel();
    call->answerTimer.cancel();
    call->mediaTimer.cancel();
    call->aliveTimer.cancel();
    // It held an interpreter and never had media, through its caller (never in the room, or
    // ended by the caller before the link came up, the answer too): it counts against them, so
    // hanging up before each answer rings no interpreter for free. A caller who waited for the
    // answer as long as the call screen does, and then gave up, is not counted.
    const qint64 heldMs = platform::Clock::nowMs() - call->grantedMs;
    const bool gaveUpWaiting = !call->answered && heldMs >= qint64(settings().waitedForAnswerSeconds * 1000);
    if (call->connectedMs < 0 && (!call->callerIn || (byCaller && !gaveUpWaiting)))
        countMissed(call->uid, heldMs);
    if (pushHandle)
        pushEvent(call->uid, recordId, pushHandle);
    qint64 seconds = 0;
    if (call->connectedMs >= 0) {
        qint64 endMs = platform::Clock::nowMs();
        if (call->paidUntilMs >= 0)
            endMs = std::min(endMs, call->paidUntilMs);
        seconds = std::max<qint64>(0, endMs - call->connectedMs) / 1000;
        // A call ending between two checks of the balance is cut at what the balance pays.
        const qint64 price = settings().pricePerMinuteCents;
        const auto user = m_users.user(call->uid);
        if (price > 0)
            seconds = std::min(seconds, std::max<qint64>(0, (user ? user->balanceCents : 0) / price) * 60);
    }
    if (finishCall(recordId, call->interpreterId, seconds))
        qCInfo(lcCalls).noquote() << QStringLiteral("call %1 ended: %2, %3 s").arg(recordId).arg(QLatin1String(why)).arg(seconds);
    else
        qCWarning(lcCalls).noquote() << QStringLiteral("call %1 ended (%2) but could not be billed for %3 s")
                                            .arg(recordId).arg(QLatin1String(why)).arg(seconds);
    m_server.rooms().closeRoom(call->room); // nothing when the room closed already
    // Only a call that rang is the interpreter's side's to forget.
    if (m_desk && call->rung) {
        const std::shared_ptr<InterpreterDesk> desk = m_desk;
        desk->ended(recordId);
    }
}

} // namespace lumora
