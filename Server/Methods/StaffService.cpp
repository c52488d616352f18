#include "StaffService.h"

#include "BodyValues.h"
#include "MessageService.h"
#include "ServerTexts.h"

#include <LumoraWire.h>
#include <ServerConfig.h>
#include <platform/Clock.h>

#include <QFile>
#include <QJsonDocument>
#include <QLoggingCategory>

#include <sodium.h>

#include <algorithm>

namespace lumora {

namespace {

Q_LOGGING_CATEGORY(lcStaff, "lumora.server.staff")

constexpr int kMinKeyChars = 16;
constexpr int kMaxGuidChars = 128;
// The wait after a wrong staff key doubles from the first to the longest; an address that waited
// out its last wait so long ago starts again from the first.
constexpr qint64 kFirstWaitMs = 1000;
constexpr qint64 kLongestWaitMs = 5 * 60 * 1000;
constexpr qint64 kForgetAfterMs = 60 * 60 * 1000;
constexpr qint64 kLogEveryMs = 60 * 1000;
constexpr int kMaxTrackedAddresses = 4096;

QString staffJson(const QJsonObject &o) { return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)); }

// Compared as digests of one size, in constant time: the key's length tells nothing either.
bool sameKey(const QByteArray &given, const QByteArray &kept)
{
    unsigned char a[crypto_generichash_BYTES];
    unsigned char b[crypto_generichash_BYTES];
    crypto_generichash(a, sizeof a, reinterpret_cast<const unsigned char *>(given.constData()), size_t(given.size()), nullptr, 0);
    crypto_generichash(b, sizeof b, reinterpret_cast<const unsigned char *>(kept.constData()), size_t(kept.size()), nullptr, 0);
    return sodium_memcmp(a, b, sizeof a) == 0;
}

} // namespace

// Pushes each call event to the desk member while it is signed in. Called on the calls' queue.
class StaffService::Desk final : public InterpreterDesk {
public:
    explicit Desk(LumoraServer &server) : m_server(server) {}

    void ring(const Ring &ring) override
    {
        push(wire::staff::kEventRing, ring.recordId,
             {{QStringLiteral("room"), QString::number(ring.room)},
              {QStringLiteral("interpreter_id"), QString::number(ring.interpreterId)},
              {QStringLiteral("caller_uid"), QString::number(ring.callerUid)},
              {QStringLiteral("video"), ring.video ? QStringLiteral("1") : QStringLiteral("0")},
              {QStringLiteral("service"), ring.service}});
    }
    void switchedToVoice(qint64 recordId) override { push(wire::staff::kEventVoice, recordId, {}); }
    void ended(qint64 recordId) override { push(wire::staff::kEventEnded, recordId, {}); }

private:
    void push(const char *event, qint64 recordId, QJsonObject values)
    {
        // A desk away hears nothing: a ring kept for its return would name a room long closed.
        if (!m_server.isSignedIn(wire::staff::kDeskUid))
            return;
        values.insert(QStringLiteral("type"), QString::number(wire::refresh::kDeskEvent));
        values.insert(QStringLiteral("event"), QLatin1String(event));
        values.insert(QStringLiteral("record_id"), QString::number(recordId));
        m_server.pushText(wire::staff::kDeskUid,
                          staffJson(QJsonObject{{QStringLiteral("code"), wire::push::kRefresh}, {QStringLiteral("content"), staffJson(values)}}));
    }

    LumoraServer &m_server;
};

StaffService::StaffService(LumoraServer &server, MessageService &messages, CallService &calls, const QString &keyFile)
    : m_server(server), m_messages(messages), m_calls(calls), m_desk(std::make_shared<Desk>(server)),
      m_alive(std::make_shared<Alive>(this))
{
    if (const QString problem = keyFile.isEmpty() ? QString() : secretFileProblem(keyFile); !problem.isEmpty()) {
        // A key others may read is no secret: nobody signs in with it.
        qCCritical(lcStaff).noquote() << "no staff sign-in: the key file" << problem;
    } else if (!keyFile.isEmpty()) {
        QFile file(keyFile);
        if (file.open(QIODevice::ReadOnly))
            m_key = file.read(4096).trimmed();
        if (m_key.size() < kMinKeyChars) {
            qCWarning(lcStaff).noquote() << "no staff sign-in: the key file" << keyFile << "holds no key of"
                                         << kMinKeyChars << "characters or more";
            m_key.clear();
        }
    }
    // Held while an observer runs and cleared by the destructor, which so waits for a call under way.
    m_signInObserver = server.addSignInObserver([alive = m_alive](qint64 uid) {
        std::lock_guard lock(alive->mutex);
        if (alive->service)
            alive->service->visitorSignedIn(uid);
    });
    server.registerMethod(wire::staff::kLogin, [this](const ServerRequest &r) { return login(r); }, SessionRule::None);
    server.registerMethod(wire::staff::kServiceSend, [this](const ServerRequest &r) { return serviceSend(r); });
    server.registerMethod(wire::staff::kDeskReport, [this](const ServerRequest &r) { return deskReport(r); });
    m_calls.setInterpreterDesk(m_desk);
}

StaffService::~StaffService()
{
    m_server.removeSignInObserver(m_signInObserver);
    {
        std::lock_guard lock(m_alive->mutex);
        m_alive->service = nullptr;
    }
    m_server.unregisterMethod(wire::staff::kLogin);
    m_server.unregisterMethod(wire::staff::kServiceSend);
    m_server.unregisterMethod(wire::staff::kDeskReport);
}

ServerReply StaffService::login(const ServerRequest &request)
{
    const QString role = request.body.value(QStringLiteral("role")).toString();
    const QByteArray key = request.body.value(QStringLiteral("key")).toString().toUtf8();
    qint64 uid = 0;
    if (role == QLatin1String(wire::staff::kRoleService))
        uid = wire::staff::kServiceUid;
    else if (role == QLatin1String(wire::staff::kRoleDesk))
        uid = wire::staff::kDeskUid;
    if (uid == 0 || key.isEmpty())
        return ServerTexts::error(request, wire::reply::kBadParameter, "参数错误");
    const qint64 now = platform::Clock::nowMs();
    {
        // An address that gave a wrong key waits before its next key is looked at, longer with
        // each wrong one: guessing goes no faster than the waits allow.
        std::lock_guard lock(m_triesMutex);
        if (const auto it = m_tries.constFind(request.address); it != m_tries.constEnd() && now < it->nextTryMs) {
            noteRefusal(request.address, role, "too early after a wrong key", now);
            return ServerTexts::error(request, wire::reply::kTooFrequent, "获取验证码过于频繁，请稍后再试");
        }
    }
    const bool right = !m_key.isEmpty() && sameKey(key, m_key);
    {
        std::lock_guard lock(m_triesMutex);
        if (right) {
            // The right key starts the waits over; when the address was last logged stays.
            if (const auto it = m_tries.find(request.address); it != m_tries.end()) {
                it->wrong = 0;
                it->nextTryMs = 0;
            }
        } else {
            // Addresses that have long waited out their last wait are forgotten once there are many.
            if (m_tries.size() >= kMaxTrackedAddresses)
                m_tries.removeIf([&](const auto &item) { return now - item.value().nextTryMs >= kForgetAfterMs; });
            Tries &t = m_tries[request.address];
            if (now - t.nextTryMs >= kForgetAfterMs)
                t.wrong = 0;
            t.wrong = std::min(t.wrong + 1, 30);
            t.nextTryMs = now + std::min<qint64>(kFirstWaitMs << std::min(t.wrong - 1, 20), kLongestWaitMs);
            noteRefusal(request.address, role, "wrong key", now);
        }
    }
    if (!right)
        return ServerTexts::error(request, wire::reply::kCodeInvalid, "验证码错误");
    return ServerReply::ok(QJsonObject{{QStringLiteral("uid"), uid},
                                       {QStringLiteral("session_id"), m_server.createSession(uid)},
                                       {QStringLiteral("http_base"), m_server.httpBase()}});
}

void StaffService::noteRefusal(const QString &address, const QString &role, const char *why, qint64 now)
{
    // Once a minute per address, with what was held back meanwhile: a flood of guesses cannot
    // flood the log.
    Tries &t = m_tries[address];
    if (t.loggedMs != 0 && now - t.loggedMs < kLogEveryMs) {
        ++t.unlogged;
        return;
    }
    qCWarning(lcStaff).noquote() << "a staff sign-in as" << role.left(16) << "from" << address << "was refused:" << why
                                 << QStringLiteral("(%1 more refused since this address's last such line)").arg(t.unlogged);
    t.loggedMs = now;
    t.unlogged = 0;
}

ServerReply StaffService::serviceSend(const ServerRequest &request)
{
    if (request.uid != wire::staff::kServiceUid)
        return ServerTexts::error(request, wire::reply::kNotFound, "参数错误");
    const auto to = BodyValues::integer(request.body.value(QStringLiteral("to")));
    const QJsonObject content = QJsonDocument::fromJson(request.body.value(QStringLiteral("content")).toString().toUtf8()).object();
    if (!to || *to <= 0 || *to == wire::staff::kServiceUid || *to == wire::staff::kDeskUid
        || !content.value(QStringLiteral("type")).isString())
        return ServerTexts::error(request, wire::reply::kBadParameter, "参数错误");
    const QString guid = BodyValues::text(request.body.value(QStringLiteral("pro_msg_id")));
    if (guid.size() > kMaxGuidChars)
        return ServerTexts::error(request, wire::reply::kBadParameter, "参数错误");
    const MessageService::Message m = m_messages.serviceSend(*to, content, guid);
    if (m.msgid == 0)
        return ServerTexts::error(request, wire::reply::kServerFailure, "服务器繁忙，请稍后重试");
    return ServerReply::ok(QJsonObject{{QStringLiteral("msgid"), m.msgid},
                                       {QStringLiteral("recordid"), m.recordId},
                                       {QStringLiteral("time"), m.time}});
}

void StaffService::visitorSignedIn(qint64 uid)
{
    // The service learns of a visitor it has never written to, so that it may greet them; a
    // service away hears nothing (the visitor's next sign-in tells it).
    if (uid == wire::staff::kServiceUid || uid == wire::staff::kDeskUid || !m_server.isSignedIn(wire::staff::kServiceUid))
        return;
    const std::optional<bool> written = m_messages.hasWrittenTo(uid);
    if (!written || *written)
        return;
    const QJsonObject event{{QStringLiteral("type"), QString::number(wire::refresh::kServiceEvent)},
                            {QStringLiteral("event"), QLatin1String(wire::staff::kEventVisitor)},
                            {QStringLiteral("uid"), QString::number(uid)}};
    m_server.pushText(wire::staff::kServiceUid,
                      staffJson(QJsonObject{{QStringLiteral("code"), wire::push::kRefresh}, {QStringLiteral("content"), staffJson(event)}}));
}

ServerReply StaffService::deskReport(const ServerRequest &request)
{
    if (request.uid != wire::staff::kDeskUid)
        return ServerTexts::error(request, wire::reply::kNotFound, "参数错误");
    const auto recordId = BodyValues::integer(request.body.value(QStringLiteral("record_id")));
    const QString state = request.body.value(QStringLiteral("state")).toString();
    if (!recordId || *recordId <= 0)
        return ServerTexts::error(request, wire::reply::kBadParameter, "参数错误");
    bool running = false;
    if (state == QLatin1String(wire::staff::kRinging))
        running = m_calls.ringing(*recordId);
    else if (state == QLatin1String(wire::staff::kRefused))
        running = m_calls.refuse(*recordId);
    else if (state == QLatin1String(wire::staff::kBusy))
        running = m_calls.busy(*recordId);
    else
        return ServerTexts::error(request, wire::reply::kBadParameter, "参数错误");
    if (!running)
        return ServerTexts::error(request, wire::reply::kNotFound, "通话不存在");
    return ServerReply::ok(QJsonObject());
}

} // namespace lumora
