#include "MessageService.h"

#include <KVJsonReading.h>
#include <LumoraWire.h>
#include <platform/Clock.h>

#include <QJsonDocument>

#include <algorithm>

namespace lumora {

namespace {

constexpr qint64 kCodeBadParameter = 1001;
constexpr qint64 kCodeRecallRefused = 1002;
constexpr qint64 kRecallWindowSeconds = 300;

namespace method = wire::method;
const QStringList kMethods = {QLatin1String(method::kSendMessage),  QLatin1String(method::kMessageRead),
                              QLatin1String(method::kMessageArrive), QLatin1String(method::kMessageArriveBatch),
                              QLatin1String(method::kMessageSync),   QLatin1String(method::kMessageRecord),
                              QLatin1String(method::kMessageRecall)};

// A body value as an integer: decimal text or a number; none for anything else.
std::optional<qint64> integerOf(const QJsonValue &value)
{
    if (value.isDouble())
        return kvjson::toInt64(value);
    if (value.isString()) {
        bool ok = false;
        const qint64 n = value.toString().trimmed().toLongLong(&ok);
        if (ok)
            return n;
    }
    return std::nullopt;
}

QString compact(const QJsonObject &object) { return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)); }

} // namespace

MessageService::MessageService(LumoraServer &server, qint64 serviceUid)
    : m_server(server), m_serviceUid(serviceUid), m_now([] { return qint64(platform::Clock::now()); })
{
    using namespace std::placeholders;
    server.registerMethod(kMethods[0], [this](const ServerRequest &r) { return send(r); });
    server.registerMethod(kMethods[1], [this](const ServerRequest &r) { return read(r); });
    server.registerMethod(kMethods[2], [this](const ServerRequest &r) { return arrive(r); });
    server.registerMethod(kMethods[3], [this](const ServerRequest &r) { return arriveBatch(r); });
    server.registerMethod(kMethods[4], [this](const ServerRequest &r) { return sync(r); });
    server.registerMethod(kMethods[5], [this](const ServerRequest &r) { return record(r); });
    server.registerMethod(kMethods[6], [this](const ServerRequest &r) { return recall(r); });
}

MessageService::~MessageService()
{
    for (const QString &method : kMethods)
        m_server.unregisterMethod(method);
}

void MessageService::setServiceReply(std::function<std::optional<QJsonObject>(const Message &)> reply)
{
    std::lock_guard lock(m_mutex);
    m_serviceReply = std::move(reply);
}

void MessageService::setSyncPageSize(int size)
{
    std::lock_guard lock(m_mutex);
    m_syncPageSize = std::max(1, size);
}

void MessageService::setSyncClearOnce(bool clear)
{
    std::lock_guard lock(m_mutex);
    m_syncClearOnce = clear;
}

void MessageService::setSyncObserver(std::function<std::optional<ServerReply>(const ServerRequest &)> observer)
{
    std::lock_guard lock(m_mutex);
    m_syncObserver = std::move(observer);
}

void MessageService::setNow(std::function<qint64()> now)
{
    std::lock_guard lock(m_mutex);
    m_now = std::move(now);
}

qint64 MessageService::now() const
{
    std::lock_guard lock(m_mutex);
    return m_now();
}

QList<MessageService::Message> MessageService::messages() const
{
    std::lock_guard lock(m_mutex);
    return m_messages;
}

std::optional<MessageService::Message> MessageService::messageWithGuid(const QString &guid) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_byGuid.find(guid);
    if (it == m_byGuid.end())
        return std::nullopt;
    return m_messages.at(*it);
}

QList<MessageService::Notice> MessageService::notices() const
{
    std::lock_guard lock(m_mutex);
    return m_notices;
}

QList<MessageService::Arrival> MessageService::arrivals() const
{
    std::lock_guard lock(m_mutex);
    return m_arrivals;
}

QList<qint64> MessageService::readMsgids() const
{
    std::lock_guard lock(m_mutex);
    return m_reads;
}

QJsonObject MessageService::messageJson(const Message &m)
{
    return QJsonObject{{QStringLiteral("code"), wire::push::kChat},
                       {QStringLiteral("gid"), m.chatId},
                       {QStringLiteral("guid"), m.fromUid},
                       {QStringLiteral("promsgid"), m.guid},
                       {QStringLiteral("msgid"), m.msgid},
                       {QStringLiteral("time"), m.time},
                       {QStringLiteral("version"), m.version},
                       {QStringLiteral("state"), 0},
                       {QStringLiteral("read_state"), m.read ? 1 : 0},
                       {QStringLiteral("content"), compact(m.content)}};
}

QJsonObject MessageService::noticeJson(const Notice &n)
{
    return QJsonObject{{QStringLiteral("code"), wire::push::kNotice},
                       {QStringLiteral("msgid"), n.msgid},
                       {QStringLiteral("version"), n.version},
                       {QStringLiteral("read_state"), 0},
                       {QStringLiteral("content"), compact(n.content)}};
}

void MessageService::push(qint64 uid, const QJsonObject &envelope) { m_server.pushText(uid, compact(envelope)); }

MessageService::Message MessageService::storeMessage(qint64 fromUid, qint64 toUid, qint64 chatId, const QString &guid,
                                                     const QJsonObject &content)
{
    std::lock_guard lock(m_mutex);
    Message m;
    m.msgid = m_nextMsgid++;
    m.recordId = m.msgid + 500000;
    m.guid = guid;
    m.chatId = chatId;
    m.fromUid = fromUid;
    m.toUid = toUid;
    m.content = content;
    m.time = m_now();
    m.version = m_nextVersion++;
    m_byGuid.insert(guid, int(m_messages.size()));
    m_messages.append(m);
    return m;
}

MessageService::Message MessageService::serviceSend(qint64 visitorUid, const QJsonObject &content)
{
    static std::atomic<quint64> counter{0};
    const QString guid = QStringLiteral("svc%1%2").arg(visitorUid).arg(++counter, 20, 10, QLatin1Char('0'));
    const Message m = storeMessage(m_serviceUid, visitorUid, chatIdForVisitor(visitorUid), guid, content);
    push(visitorUid, messageJson(m));
    return m;
}

MessageService::Notice MessageService::sendNotice(qint64 uid, const QJsonObject &content)
{
    Notice n;
    {
        std::lock_guard lock(m_mutex);
        n.msgid = m_nextMsgid++;
        n.uid = uid;
        n.content = content;
        n.version = m_nextVersion++;
        m_notices.append(n);
    }
    push(uid, noticeJson(n));
    return n;
}

ServerReply MessageService::send(const ServerRequest &request)
{
    const QString guid = request.body.value(QStringLiteral("pro_msg_id")).toString();
    const QJsonObject content = QJsonDocument::fromJson(request.body.value(QStringLiteral("content")).toString().toUtf8()).object();
    if (guid.isEmpty() || content.isEmpty())
        return ServerReply::error(kCodeBadParameter, QStringLiteral("content and pro_msg_id are required"));
    // A message sent again (its reply was lost) is stored once and answered as the first time.
    if (const auto known = messageWithGuid(guid); known && known->fromUid == request.uid)
        return ServerReply::ok(QJsonObject{{QStringLiteral("msgid"), known->msgid},
                                           {QStringLiteral("recordid"), known->recordId},
                                           {QStringLiteral("time"), known->time}});
    const Message m = storeMessage(request.uid, m_serviceUid, chatIdForVisitor(request.uid), guid, content);
    push(m_serviceUid, messageJson(m));
    std::function<std::optional<QJsonObject>(const Message &)> reply;
    {
        std::lock_guard lock(m_mutex);
        reply = m_serviceReply;
    }
    if (reply) {
        if (const auto answer = reply(m))
            serviceSend(request.uid, *answer);
    }
    return ServerReply::ok(QJsonObject{{QStringLiteral("msgid"), m.msgid},
                                       {QStringLiteral("recordid"), m.recordId},
                                       {QStringLiteral("time"), m.time}});
}

ServerReply MessageService::read(const ServerRequest &request)
{
    const QStringList ids = request.body.value(QStringLiteral("msgid")).toString().split(QLatin1Char(','));
    QList<qint64> msgids;
    for (const QString &id : ids) {
        bool ok = false;
        const qint64 n = id.toLongLong(&ok);
        if (!ok)
            return ServerReply::error(kCodeBadParameter, QStringLiteral("msgid is a list of ids"));
        msgids.append(n);
    }
    std::lock_guard lock(m_mutex);
    for (qint64 id : msgids) {
        m_reads.append(id);
        for (Message &m : m_messages)
            if (m.msgid == id && m.toUid == request.uid)
                m.read = true;
    }
    return ServerReply::ok();
}

ServerReply MessageService::arrive(const ServerRequest &request)
{
    const auto code = integerOf(request.body.value(QStringLiteral("code")));
    const auto srcid = integerOf(request.body.value(QStringLiteral("srcid")));
    const auto maxMsgid = integerOf(request.body.value(QStringLiteral("max_msgid")));
    if (!code || !srcid || !maxMsgid)
        return ServerReply::error(kCodeBadParameter, QStringLiteral("code, srcid and max_msgid are required"));
    std::lock_guard lock(m_mutex);
    m_arrivals.append({request.uid, *code, *srcid, *maxMsgid});
    return ServerReply::ok();
}

ServerReply MessageService::arriveBatch(const ServerRequest &request)
{
    const QJsonArray msgs = QJsonDocument::fromJson(request.body.value(QStringLiteral("msgs")).toString().toUtf8()).array();
    QJsonArray accepted;
    std::lock_guard lock(m_mutex);
    for (const QJsonValue &v : msgs) {
        const QJsonObject o = v.toObject();
        const auto code = integerOf(o.value(QStringLiteral("code")));
        const auto srcid = integerOf(o.value(QStringLiteral("srcid")));
        const auto maxMsgid = integerOf(o.value(QStringLiteral("max_msgid")));
        if (!code || !srcid || !maxMsgid)
            continue;
        m_arrivals.append({request.uid, *code, *srcid, *maxMsgid});
        accepted.append(o);
    }
    return ServerReply::ok(accepted);
}

ServerReply MessageService::sync(const ServerRequest &request)
{
    std::function<std::optional<ServerReply>(const ServerRequest &)> observer;
    {
        std::lock_guard lock(m_mutex);
        observer = m_syncObserver;
    }
    if (observer) {
        if (auto reply = observer(request))
            return *reply;
    }
    const auto maxVer = integerOf(request.body.value(QStringLiteral("max_ver")));
    if (!maxVer)
        return ServerReply::error(kCodeBadParameter, QStringLiteral("max_ver is required"));
    const QStringList codes = request.body.value(QStringLiteral("code")).toString().split(QLatin1Char(','));
    // The continuation names the last version handed out.
    qint64 after = *maxVer;
    const QString repull = request.body.value(QStringLiteral("repull")).toString();
    if (!repull.isEmpty()) {
        bool ok = false;
        after = repull.toLongLong(&ok);
        if (!ok)
            return ServerReply::error(kCodeBadParameter, QStringLiteral("repull is not ours"));
    }
    struct Entry {
        qint64 version;
        QJsonObject json;
    };
    QList<Entry> entries;
    bool clear = false;
    int pageSize = 0;
    {
        std::lock_guard lock(m_mutex);
        if (codes.contains(QString::number(wire::push::kChat)))
            for (const Message &m : m_messages)
                if ((m.fromUid == request.uid || m.toUid == request.uid) && m.version > after)
                    entries.append({m.version, messageJson(m)});
        if (codes.contains(QString::number(wire::push::kNotice)))
            for (const Notice &n : m_notices)
                if (n.uid == request.uid && n.version > after)
                    entries.append({n.version, noticeJson(n)});
        clear = std::exchange(m_syncClearOnce, false);
        pageSize = m_syncPageSize;
    }
    std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) { return a.version < b.version; });
    QJsonArray list;
    qint64 last = after;
    for (int i = 0; i < entries.size() && i < pageSize; ++i) {
        list.append(entries.at(i).json);
        last = entries.at(i).version;
    }
    const bool end = entries.size() <= pageSize;
    return ServerReply::ok(QJsonObject{{QStringLiteral("clear"), clear ? 1 : 0},
                                       {QStringLiteral("end"), end ? 1 : 0},
                                       {QStringLiteral("list"), list},
                                       {QStringLiteral("repull"), end ? QString() : QString::number(last)}});
}

ServerReply MessageService::record(const ServerRequest &request)
{
    const auto srcid = integerOf(request.body.value(QStringLiteral("srcid")));
    const auto anchor = integerOf(request.body.value(QStringLiteral("msgid")));
    const auto num = integerOf(request.body.value(QStringLiteral("num")));
    if (!srcid || !anchor || !num || *num <= 0)
        return ServerReply::error(kCodeBadParameter, QStringLiteral("srcid, msgid and num are required"));
    QList<Message> older;
    {
        std::lock_guard lock(m_mutex);
        for (const Message &m : m_messages)
            if (m.chatId == *srcid && (m.fromUid == request.uid || m.toUid == request.uid)
                && (*anchor == 0 || m.msgid < *anchor))
                older.append(m);
    }
    std::sort(older.begin(), older.end(), [](const Message &a, const Message &b) { return a.msgid < b.msgid; });
    QJsonArray page;
    for (qsizetype i = std::max<qsizetype>(0, older.size() - *num); i < older.size(); ++i)
        page.append(messageJson(older.at(i)));
    return ServerReply::ok(page);
}

ServerReply MessageService::recall(const ServerRequest &request)
{
    const auto msgid = integerOf(request.body.value(QStringLiteral("msgid")));
    if (!msgid)
        return ServerReply::error(kCodeBadParameter, QStringLiteral("msgid is required"));
    Message recalled;
    {
        std::lock_guard lock(m_mutex);
        auto it = std::find_if(m_messages.begin(), m_messages.end(), [&](const Message &m) { return m.msgid == *msgid; });
        if (it == m_messages.end() || it->fromUid != request.uid)
            return ServerReply::error(kCodeRecallRefused, QStringLiteral("no such message of yours"));
        if (m_now() - it->time > kRecallWindowSeconds)
            return ServerReply::error(kCodeRecallRefused, QStringLiteral("too late to recall"));
        it->recalled = true;
        it->content = QJsonObject{{QStringLiteral("type"), QString::number(wire::refresh::kRecall)}};
        it->version = m_nextVersion++;
        recalled = *it;
    }
    QJsonObject envelope = messageJson(recalled);
    envelope.insert(QStringLiteral("code"), wire::push::kRefresh);
    for (qint64 uid : {recalled.fromUid, recalled.toUid})
        push(uid, envelope);
    return ServerReply::ok();
}

} // namespace lumora
