#include "StaffService.h"

#include "BodyValues.h"
#include "MessageService.h"
#include "ServerTexts.h"

#include <LumoraWire.h>

#include <QFile>
#include <QJsonDocument>
#include <QLoggingCategory>

#include <sodium.h>

namespace lumora {

namespace {

Q_LOGGING_CATEGORY(lcStaff, "lumora.server.staff")

constexpr int kMinKeyChars = 16;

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
    : m_server(server), m_messages(messages), m_calls(calls), m_desk(std::make_shared<Desk>(server))
{
    if (!keyFile.isEmpty()) {
        QFile file(keyFile);
        if (file.open(QIODevice::ReadOnly))
            m_key = file.read(4096).trimmed();
        if (m_key.size() < kMinKeyChars) {
            qCWarning(lcStaff).noquote() << "no staff sign-in: the key file" << keyFile << "holds no key of"
                                         << kMinKeyChars << "characters or more";
            m_key.clear();
        }
    }
    server.registerMethod(wire::staff::kLogin, [this](const ServerRequest &r) { return login(r); }, SessionRule::None);
    server.registerMethod(wire::staff::kServiceSend, [this](const ServerRequest &r) { return serviceSend(r); });
    server.registerMethod(wire::staff::kDeskReport, [this](const ServerRequest &r) { return deskReport(r); });
    m_calls.setInterpreterDesk(m_desk);
}

StaffService::~StaffService()
{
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
    if (m_key.isEmpty() || !sameKey(key, m_key)) {
        qCWarning(lcStaff).noquote() << "a staff sign-in as" << role << "was refused: wrong key";
        return ServerTexts::error(request, wire::reply::kCodeInvalid, "验证码错误");
    }
    return ServerReply::ok(QJsonObject{{QStringLiteral("uid"), uid},
                                       {QStringLiteral("session_id"), m_server.createSession(uid)},
                                       {QStringLiteral("http_base"), m_server.httpBase()}});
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
    const MessageService::Message m = m_messages.serviceSend(*to, content);
    if (m.msgid == 0)
        return ServerTexts::error(request, wire::reply::kServerFailure, "服务器繁忙，请稍后重试");
    return ServerReply::ok(QJsonObject{{QStringLiteral("msgid"), m.msgid},
                                       {QStringLiteral("recordid"), m.recordId},
                                       {QStringLiteral("time"), m.time}});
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
