#include "MessageService.h"

#include "BodyValues.h"
#include "ServerTexts.h"
#include "ServiceDatabase.h"

#include <LumoraWire.h>
#include <platform/Clock.h>

#include <QJsonDocument>

#include <algorithm>
#include <limits>

namespace lumora {

namespace {

namespace reply = wire::reply;

constexpr const char *kMessageColumns = "msgid, record_id, guid, chat_id, from_uid, to_uid, content, time, version,"
                                        " recalled, read";

// A row of kMessageColumns.
MessageService::Message messageOfRow(SQLite::Statement &s)
{
    MessageService::Message m;
    m.msgid = s.getColumn(0).getInt64();
    m.recordId = s.getColumn(1).getInt64();
    m.guid = ServiceDatabase::text(s.getColumn(2));
    m.chatId = s.getColumn(3).getInt64();
    m.fromUid = s.getColumn(4).getInt64();
    m.toUid = s.getColumn(5).getInt64();
    m.content = QJsonDocument::fromJson(QByteArray(s.getColumn(6).getText())).object();
    m.time = s.getColumn(7).getInt64();
    m.version = s.getColumn(8).getInt64();
    m.recalled = s.getColumn(9).getInt() != 0;
    m.read = s.getColumn(10).getInt() != 0;
    return m;
}

MessageService::Notice noticeOfRow(SQLite::Statement &s)
{
    MessageService::Notice n;
    n.msgid = s.getColumn(0).getInt64();
    n.uid = s.getColumn(1).getInt64();
    n.content = QJsonDocument::fromJson(QByteArray(s.getColumn(2).getText())).object();
    n.version = s.getColumn(3).getInt64();
    return n;
}

std::string messageQuery(const char *rest) { return std::string("SELECT ") + kMessageColumns + " FROM chat_messages " + rest; }
constexpr qint64 kRecallWindowSeconds = 300;

namespace method = wire::method;
const QStringList kMethods = {QLatin1String(method::kSendMessage),  QLatin1String(method::kMessageRead),
                              QLatin1String(method::kMessageArrive), QLatin1String(method::kMessageArriveBatch),
                              QLatin1String(method::kMessageSync),   QLatin1String(method::kMessageRecord),
                              QLatin1String(method::kMessageRecall)};

std::optional<qint64> integerOf(const QJsonValue &value) { return BodyValues::integer(value); }

QString compact(const QJsonObject &object) { return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)); }

} // namespace

MessageService::MessageService(LumoraServer &server, qint64 serviceUid, ServiceDatabase *db)
    : m_server(server),
      m_serviceUid(serviceUid),
      m_ownDb(db ? nullptr : std::make_unique<ServiceDatabase>(QString::fromLatin1(ServiceDatabase::kInMemory))),
      m_db(db ? db : m_ownDb.get()),
      m_now([] { return qint64(platform::Clock::now()); })
{
    m_arrivals.setCapacity(kObservedKept);
    m_reads.setCapacity(kObservedKept);
    loadCounters();
    server.registerMethod(kMethods[0], [this](const ServerRequest &r) {
        if (m_sendGate) {
            if (auto refusal = m_sendGate(r))
                return *refusal;
        }
        return send(r);
    });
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
    QList<Message> out;
    m_db->run("read all chat messages", [&](SQLite::Database &c) {
        SQLite::Statement s(c, messageQuery("ORDER BY msgid"));
        while (s.executeStep())
            out.append(messageOfRow(s));
    });
    return out;
}

std::optional<MessageService::Message> MessageService::messageWithGuid(const QString &guid) const
{
    std::optional<Message> found;
    m_db->run("look up a message by its sender's id", [&](SQLite::Database &c) {
        SQLite::Statement s(c, messageQuery("WHERE guid = ? ORDER BY msgid DESC LIMIT 1"));
        ServiceDatabase::bindAll(s, guid);
        if (s.executeStep())
            found = messageOfRow(s);
    });
    return found;
}

std::optional<MessageService::Message> MessageService::messageWithId(qint64 msgid) const
{
    std::optional<Message> found;
    m_db->run("look up a message", [&](SQLite::Database &c) {
        SQLite::Statement s(c, messageQuery("WHERE msgid = ?"));
        ServiceDatabase::bindAll(s, msgid);
        if (s.executeStep())
            found = messageOfRow(s);
    });
    return found;
}

QList<MessageService::Notice> MessageService::notices() const
{
    QList<Notice> out;
    m_db->run("read all notices", [&](SQLite::Database &c) {
        SQLite::Statement s(c, "SELECT msgid, uid, content, version FROM chat_notices ORDER BY msgid");
        while (s.executeStep())
            out.append(noticeOfRow(s));
    });
    return out;
}

QList<MessageService::Arrival> MessageService::arrivals() const
{
    std::lock_guard lock(m_mutex);
    return m_arrivals.entries();
}

QList<qint64> MessageService::readMsgids() const
{
    std::lock_guard lock(m_mutex);
    return m_reads.entries();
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

std::optional<MessageService::Message> MessageService::storeMessage(qint64 fromUid, qint64 toUid, qint64 chatId,
                                                                   const QString &guid, const QJsonObject &content,
                                                                   std::optional<qint64> time, bool read)
{
    std::lock_guard lock(m_mutex);
    Message m;
    m.msgid = m_nextMsgid;
    m.recordId = m.msgid + 500000;
    // Ids go on from one run to the next, so a guid made from one is never handed out twice.
    m.guid = !guid.isEmpty() ? guid
                             : QStringLiteral("%1%2%3")
                                   .arg(fromUid == m_serviceUid ? QStringLiteral("svc") : QStringLiteral("his"))
                                   .arg(fromUid == m_serviceUid ? toUid : fromUid)
                                   .arg(m.msgid, 20, 10, QLatin1Char('0'));
    m.chatId = chatId;
    m.fromUid = fromUid;
    m.toUid = toUid;
    m.content = content;
    m.time = time ? *time : m_now();
    m.version = m_nextVersion;
    m.read = read;
    if (!saveMessage(m, false))
        return std::nullopt;
    ++m_nextMsgid;
    ++m_nextVersion;
    return m;
}

MessageService::Message MessageService::serviceSend(qint64 visitorUid, const QJsonObject &content)
{
    // Pushed under the lock that handed out its version: a user's pushes go out in version order.
    std::lock_guard lock(m_mutex);
    const auto m = storeMessage(m_serviceUid, visitorUid, chatIdForVisitor(visitorUid), QString(), content);
    if (!m)
        return {};
    push(visitorUid, messageJson(*m));
    return *m;
}

MessageService::Message MessageService::addHistory(qint64 visitorUid, bool fromVisitor, const QJsonObject &content,
                                                   qint64 time, bool read)
{
    const qint64 from = fromVisitor ? visitorUid : m_serviceUid;
    const qint64 to = fromVisitor ? m_serviceUid : visitorUid;
    return storeMessage(from, to, chatIdForVisitor(visitorUid), QString(), content, time, read).value_or(Message());
}

void MessageService::loadCounters()
{
    // The last id and version only, each read from an index: start-up does not grow with the history.
    m_db->run("read the last message id and version", [&](SQLite::Database &c) {
        SQLite::Statement s(c, "SELECT (SELECT MAX(msgid) FROM chat_messages), (SELECT MAX(msgid) FROM chat_notices),"
                               " (SELECT MAX(version) FROM chat_messages), (SELECT MAX(version) FROM chat_notices)");
        if (!s.executeStep())
            return;
        for (int i : {0, 1})
            if (!s.getColumn(i).isNull())
                m_nextMsgid = std::max<qint64>(m_nextMsgid, s.getColumn(i).getInt64() + 1);
        for (int i : {2, 3})
            if (!s.getColumn(i).isNull())
                m_nextVersion = std::max<qint64>(m_nextVersion, s.getColumn(i).getInt64() + 1);
    });
}

bool MessageService::saveMessage(const Message &m, bool replace)
{
    return m_db->write(replace ? "update a chat message" : "store a chat message", [&](SQLite::Database &c) {
        SQLite::Statement s(c, replace ? "UPDATE chat_messages SET content = ?, version = ?, recalled = ?, read = ?"
                                         " WHERE msgid = ?"
                                       : "INSERT INTO chat_messages (content, version, recalled, read, msgid, record_id,"
                                         " guid, chat_id, from_uid, to_uid, time) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        if (replace)
            ServiceDatabase::bindAll(s, compact(m.content), m.version, qint64(m.recalled), qint64(m.read), m.msgid);
        else
            ServiceDatabase::bindAll(s, compact(m.content), m.version, qint64(m.recalled), qint64(m.read), m.msgid,
                                     m.recordId, m.guid, m.chatId, m.fromUid, m.toUid, m.time);
        s.exec();
    });
}

bool MessageService::saveNotice(const Notice &n)
{
    return m_db->write("store a notice", [&](SQLite::Database &c) {
        SQLite::Statement s(c, "INSERT INTO chat_notices (msgid, uid, content, version) VALUES (?, ?, ?, ?)");
        ServiceDatabase::bindAll(s, n.msgid, n.uid, compact(n.content), n.version);
        s.exec();
    });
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
        saveNotice(n);
        push(uid, noticeJson(n));
    }
    return n;
}

ServerReply MessageService::send(const ServerRequest &request)
{
    const QString guid = request.body.value(QStringLiteral("pro_msg_id")).toString();
    const QJsonObject content = QJsonDocument::fromJson(request.body.value(QStringLiteral("content")).toString().toUtf8()).object();
    if (guid.isEmpty() || content.isEmpty())
        return ServerTexts::error(request, reply::kBadParameter, "参数错误");
    std::optional<Message> stored;
    {
        // The check and the store at once: the same message sent twice in parallel is stored once.
        std::lock_guard lock(m_mutex);
        // A message sent again (its reply was lost) is stored once and answered as the first time.
        if (const auto known = messageWithGuid(guid); known && known->fromUid == request.uid)
            return ServerReply::ok(QJsonObject{{QStringLiteral("msgid"), known->msgid},
                                               {QStringLiteral("recordid"), known->recordId},
                                               {QStringLiteral("time"), known->time}});
        stored = storeMessage(request.uid, m_serviceUid, chatIdForVisitor(request.uid), guid, content);
        if (stored)
            push(m_serviceUid, messageJson(*stored));
    }
    // Acknowledged only once it is in the store.
    if (!stored)
        return ServerTexts::error(request, reply::kServerFailure, "服务器繁忙，请稍后重试");
    const Message &m = *stored;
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
            return ServerTexts::error(request, reply::kBadParameter, "参数错误");
        msgids.append(n);
    }
    {
        std::lock_guard lock(m_mutex);
        for (qint64 id : msgids)
            m_reads.append(id);
    }
    m_db->write("mark messages read", [&](SQLite::Database &c) {
        SQLite::Statement s(c, "UPDATE chat_messages SET read = 1 WHERE msgid = ? AND to_uid = ? AND read = 0");
        for (qint64 id : msgids) {
            ServiceDatabase::bindAll(s, id, request.uid);
            s.exec();
            s.reset();
        }
    });
    return ServerReply::ok();
}

ServerReply MessageService::arrive(const ServerRequest &request)
{
    const auto code = integerOf(request.body.value(QStringLiteral("code")));
    const auto srcid = integerOf(request.body.value(QStringLiteral("srcid")));
    const auto maxMsgid = integerOf(request.body.value(QStringLiteral("max_msgid")));
    if (!code || !srcid || !maxMsgid)
        return ServerTexts::error(request, reply::kBadParameter, "参数错误");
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
        return ServerTexts::error(request, reply::kBadParameter, "参数错误");
    const QStringList codes = request.body.value(QStringLiteral("code")).toString().split(QLatin1Char(','));
    // The continuation names the last version handed out.
    qint64 after = *maxVer;
    const QString repull = request.body.value(QStringLiteral("repull")).toString();
    if (!repull.isEmpty()) {
        bool ok = false;
        after = repull.toLongLong(&ok);
        if (!ok)
            return ServerTexts::error(request, reply::kBadParameter, "参数错误");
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
        clear = std::exchange(m_syncClearOnce, false);
        pageSize = m_syncPageSize;
    }
    // Each source gives at most one more than a page, from its index, in version order; the
    // page is the first of them all, and one left over means the page is not the end.
    const qint64 limit = qint64(pageSize) + 1;
    const bool ok = m_db->run("read a sync page", [&](SQLite::Database &c) {
        if (codes.contains(QString::number(wire::push::kChat))) {
            for (const char *rest : {"WHERE from_uid = ?1 AND version > ?2 ORDER BY version LIMIT ?3",
                                     "WHERE to_uid = ?1 AND from_uid <> ?1 AND version > ?2 ORDER BY version LIMIT ?3"}) {
                SQLite::Statement s(c, messageQuery(rest));
                ServiceDatabase::bindAll(s, request.uid, after, limit);
                while (s.executeStep()) {
                    const Message m = messageOfRow(s);
                    entries.append({m.version, messageJson(m)});
                }
            }
        }
        if (codes.contains(QString::number(wire::push::kNotice))) {
            SQLite::Statement s(c, "SELECT msgid, uid, content, version FROM chat_notices WHERE uid = ? AND version > ?"
                                   " ORDER BY version LIMIT ?");
            ServiceDatabase::bindAll(s, request.uid, after, limit);
            while (s.executeStep()) {
                const Notice n = noticeOfRow(s);
                entries.append({n.version, noticeJson(n)});
            }
        }
    });
    if (!ok)
        return ServerTexts::error(request, reply::kServerFailure, "服务器繁忙，请稍后重试");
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
        return ServerTexts::error(request, reply::kBadParameter, "参数错误");
    // The newest `num` before the anchor, read backwards along the conversation's index.
    QList<Message> older;
    const bool ok = m_db->run("read a history page", [&](SQLite::Database &c) {
        SQLite::Statement s(c, messageQuery("WHERE chat_id = ?1 AND msgid < ?2 AND (from_uid = ?3 OR to_uid = ?3)"
                                            " ORDER BY msgid DESC LIMIT ?4"));
        ServiceDatabase::bindAll(s, *srcid, *anchor == 0 ? std::numeric_limits<qint64>::max() : *anchor, request.uid, *num);
        while (s.executeStep())
            older.prepend(messageOfRow(s));
    });
    if (!ok)
        return ServerTexts::error(request, reply::kServerFailure, "服务器繁忙，请稍后重试");
    QJsonArray page;
    for (const Message &m : older)
        page.append(messageJson(m));
    return ServerReply::ok(page);
}

ServerReply MessageService::recall(const ServerRequest &request)
{
    const auto msgid = integerOf(request.body.value(QStringLiteral("msgid")));
    if (!msgid)
        return ServerTexts::error(request, reply::kBadParameter, "参数错误");
    Message recalled;
    {
        std::lock_guard lock(m_mutex);
        const auto found = messageWithId(*msgid);
        // Another visitor's message is answered as a missing one: its existence is not theirs to learn.
        if (!found || (found->fromUid != request.uid && found->toUid != request.uid))
            return ServerTexts::error(request, reply::kRecallRefused, "消息不存在");
        if (found->fromUid != request.uid)
            return ServerTexts::error(request, reply::kRecallRefused, "只能撤回自己发送的消息");
        if (m_now() - found->time > kRecallWindowSeconds)
            return ServerTexts::error(request, reply::kRecallRefused, "消息发送已超过5分钟，无法撤回");
        recalled = *found;
        recalled.recalled = true;
        recalled.content = QJsonObject{{QStringLiteral("type"), QString::number(wire::refresh::kRecall)}};
        recalled.version = m_nextVersion;
        if (!saveMessage(recalled, true))
            return ServerTexts::error(request, reply::kServerFailure, "服务器繁忙，请稍后重试");
        ++m_nextVersion;
        QJsonObject envelope = messageJson(recalled);
        envelope.insert(QStringLiteral("code"), wire::push::kRefresh);
        for (qint64 uid : {recalled.fromUid, recalled.toUid})
            push(uid, envelope);
    }
    return ServerReply::ok();
}

} // namespace lumora
