/*
 * Serves the chat methods (send, read, arrival, sync, history, recall) and the service account's
 * own messages and notices. The constructor registers a handler per method; a handler checks the
 * request's fields, works on the message store and replies. Changes that are pushed live go
 * through pushOrder() and withPushes(), which rely on a shared transaction where the storage
 * offers one and on the mutex otherwise, so that pushes follow the order of the versions. Pushes,
 * sync pages and history pages share the envelopes made by messageJson() and noticeJson(). Device
 * notifications come last, once the row is kept.
 */
#include "MessageService.h"

#include "BodyValues.h"
#include "DevicePushes.h"
#include "NotificationPayloads.h"
#include "ServerTexts.h"
#include "SqliteServiceStores.h"
#include "StoreFactory.h"

#include <LumoraWire.h>
#include <platform/Clock.h>

#include <QJsonDocument>

#include <algorithm>
#include <limits>

namespace lumora {

namespace {

namespace reply = wire::reply;

// The refusal text in recall() names five minutes, so the two change together.
constexpr qint64 kRecallWindowSeconds = 300;

namespace method = wire::method;
// The position in this list decides which handler a method gets in the constructor: reordering it
// without the registrations would swap handlers. The destructor walks the same list.
const QStringList kMethods = {QLatin1String(method::kSendMessage),  QLatin1String(method::kMessageRead),
                              QLatin1String(method::kMessageArrive), QLatin1String(method::kMessageArriveBatch),
                              QLatin1String(method::kMessageSync),   QLatin1String(method::kMessageRecord),
                              QLatin1String(method::kMessageRecall)};

// None for a value that is not an integer; the handlers turn that into a parameter error, or skip
// the item in a batch.
std::optional<qint64> integerOf(const QJsonValue &value) { return BodyValues::integer(value); }

QString compact(const QJsonObject &object) { return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)); }

} // namespace

MessageService::MessageService(LumoraServer &server, qint64 serviceUid, MessageStore *store)
    : m_server(server),
      m_serviceUid(serviceUid),
      m_ownStore(store ? nullptr : makeMemoryMessageStore()),
      m_store(store ? store : m_ownStore.get()),
      m_now([] { return qint64(platform::Clock::now()); })
{
    // The gate runs ahead of send(), so a refused message is neither looked up nor stored nor
    // pushed. A store passed to the constructor stays the caller's and must outlive this object;
    // without one, the service keeps its messages in a memory store of its own.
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
    // The handlers capture this object, so they are taken back before its members are destroyed.
    for (const QString &method : kMethods)
        m_server.unregisterMethod(method);
}

void MessageService::setSyncPageSize(int size)
{
    std::lock_guard lock(m_mutex);
    // At least 1, because sync() could not advance with 0: the page would be empty, not the end,
    // and its continuation would be the version the client had just sent.
    m_syncPageSize = std::max(1, size);
}

void MessageService::setNow(std::function<qint64()> now)
{
    std::lock_guard lock(m_mutex);
    // The function must be callable, as now() calls it without a check. It runs under the mutex,
    // so it should be quick.
    m_now = std::move(now);
}

qint64 MessageService::now() const
{
    // Also called while pushOrder() holds the same mutex, as in recall() and storeMessage(). That
    // works because the mutex is recursive; a plain one would deadlock there.
    std::lock_guard lock(m_mutex);
    return m_now();
}

std::optional<MessageService::Message> MessageService::messageWithGuid(const QString &guid) const
{
    return m_store->messageWithGuid(guid);
}

QJsonObject MessageService::messageJson(const Message &m)
{
    // The member names mislead: "guid" carries the sender's uid, and the message's own guid
    // travels as "promsgid". The content is JSON text inside a string, not a nested object,
    // matching the form send() parses.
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

// Tells whether the message store and the server's stored pushes can be written in one
// transaction. pushOrder() and withPushes() both ask this, so that either the transaction or the
// mutex keeps the order.
bool MessageService::writesWithPushes() const { return m_server.storage().writesWith(*m_store); }

std::unique_lock<std::recursive_mutex> MessageService::pushOrder() const
{
    // In one transaction with its pushes, a row's version and its pushes' numbers are issued
    // in one turn of the store's writers: nothing to keep in order here.
    if (writesWithPushes())
        return {};
    // Without a shared transaction, the caller keeps this lock from the store write until the push
    // is handed over. Otherwise two senders could get versions 7 and 8 and push 8 first.
    return std::unique_lock(m_mutex);
}

bool MessageService::withPushes(const char *what, const std::function<bool()> &change)
{
    if (writesWithPushes())
        return m_server.withPushes(what, change);
    // Here the change simply runs, with nothing to take back its effects. That is why the callers
    // write to the store first and push only after that has succeeded.
    return change();
}

std::optional<MessageStore::Added> MessageService::storeMessage(qint64 fromUid, qint64 toUid, qint64 chatId,
                                                                const QString &guid, const QJsonObject &content,
                                                                std::optional<qint64> time, bool read)
{
    Message m;
    m.guid = guid;
    m.chatId = chatId;
    m.fromUid = fromUid;
    m.toUid = toUid;
    m.content = content;
    m.time = time ? *time : now();
    m.read = read;
    // Copied so that the callback needs no pointer to this object. The callback fills in what
    // depends on the id, which is known only once the store has issued it.
    const qint64 serviceUid = m_serviceUid;
    return m_store->addMessage(m, [serviceUid](Message &stored) {
        // A message without a guid gets one from its id. The service's message 1234 to visitor 42
        // becomes "svc42" followed by 00000000000000001234. The fixed width of 20 digits, enough
        // for any qint64, keeps the uid and the id from running into each other: without it, 4 and
        // 21 would read like 42 and 1.
        stored.recordId = stored.msgid + 500000;
        // Ids go on from one run to the next, so a guid made from one is never handed out twice.
        if (stored.guid.isEmpty())
            stored.guid = QStringLiteral("%1%2%3")
                              .arg(stored.fromUid == serviceUid ? QStringLiteral("svc") : QStringLiteral("his"))
                              .arg(stored.fromUid == serviceUid ? stored.toUid : stored.fromUid)
                              .arg(stored.msgid, 20, 10, QLatin1Char('0'));
    });
}

MessageService::Message MessageService::serviceSend(qint64 visitorUid, const QJsonObject &content, const QString &guid)
{
    // Sent again under the same id (a retry, or a program that restarted before it heard the
    // answer): the visitor has it already.
    if (!guid.isEmpty()) {
        if (const auto known = m_store->messageWithGuid(m_serviceUid, visitorUid, guid))
            return *known;
    }
    const auto order = pushOrder();
    std::optional<MessageStore::Added> m;
    // The message and its push: committed together. A send of the same id at the same time
    // stored it first: that one is the answer, pushed once, by that send.
    const bool kept = withPushes("store a message and its push", [&] {
        m = storeMessage(m_serviceUid, visitorUid, chatIdForVisitor(visitorUid), guid, content);
        // The stored flag is false when the store already had this guid; pushing then would show
        // the visitor the message twice.
        if (m && m->stored)
            push(visitorUid, messageJson(m->message));
        return m.has_value();
    });
    // An empty message tells the caller that nothing was kept.
    if (!kept || !m)
        return {};
    // Notified after the row is kept, and by the send that stored it, so a repeated send does not
    // ring the visitor's devices again.
    if (m->stored)
        m_server.devicePushes().notify(visitorUid, [content](int language) { return NotificationPayloads::chat(content, language); });
    return m->message;
}

std::optional<bool> MessageService::hasWrittenTo(qint64 visitorUid) const
{
    // Only the service writes to a visitor: anything the visitor received is the service's.
    const auto rows = m_store->syncRows(visitorUid, 0, 1, true, false);
    // None means the store could not be read, which a caller must not take for "has not written".
    // One row is enough for the answer, so the query asks for no more.
    if (!rows)
        return std::nullopt;
    return !rows->received.isEmpty();
}

MessageService::Message MessageService::addHistory(qint64 visitorUid, bool fromVisitor, const QJsonObject &content,
                                                   qint64 time, bool read)
{
    // Past messages go into the store with their own time and read state and are neither pushed
    // nor notified. The empty guid makes storeMessage() derive one from the new id, so adding the
    // same history twice gives two rows.
    const qint64 from = fromVisitor ? visitorUid : m_serviceUid;
    const qint64 to = fromVisitor ? m_serviceUid : visitorUid;
    const auto added = storeMessage(from, to, chatIdForVisitor(visitorUid), QString(), content, time, read);
    return added ? added->message : Message();
}

MessageService::Notice MessageService::sendNotice(qint64 uid, const QJsonObject &content)
{
    Notice n;
    {
        const auto order = pushOrder();
        n.uid = uid;
        n.content = content;
        std::optional<Notice> stored;
        const bool kept = withPushes("store a notice and its push", [&] {
            stored = m_store->addNotice(n);
            if (stored)
                push(uid, noticeJson(*stored));
            return stored.has_value();
        });
        // On failure the notice comes back with the uid and content but without the values the
        // store would have given it.
        if (!kept || !stored)
            return n;
        // The block ends here so that the ordering lock is released before the devices are
        // notified.
        n = *stored;
    }
    const QJsonValue time = content.value(QStringLiteral("time"));
    // An old notice is stored and pushed but rings no device. A notice without a time counts as
    // new; a time that is not a number reads as 0 and so as old.
    if (time.isUndefined() || now() - time.toInteger() <= wire::devicepush::kNoticeNewsSeconds)
        m_server.devicePushes().notify(uid, [content](int language) { return NotificationPayloads::notice(content, language); });
    return n;
}

ServerReply MessageService::send(const ServerRequest &request)
{
    const QString guid = request.body.value(QStringLiteral("pro_msg_id")).toString();
    const QJsonObject content = QJsonDocument::fromJson(request.body.value(QStringLiteral("content")).toString().toUtf8()).object();
    // The content arrives as JSON text. Text that does not parse, or parses to something other
    // than an object, becomes an empty object and is refused here. The guid is required because it
    // is what recognises a retry.
    if (guid.isEmpty() || content.isEmpty())
        return ServerTexts::error(request, reply::kBadParameter, "参数错误");
    const auto answer = [](const Message &m) {
        return ServerReply::ok(QJsonObject{{QStringLiteral("msgid"), m.msgid},
                                           {QStringLiteral("recordid"), m.recordId},
                                           {QStringLiteral("time"), m.time}});
    };
    // A message sent again (its reply was lost) is stored once and answered as the first time.
    if (const auto known = m_store->messageWithGuid(request.uid, m_serviceUid, guid))
        return answer(*known);
    std::optional<MessageStore::Added> stored;
    {
        const auto order = pushOrder();
        // Sent twice at once (over two connections), both may pass the check above: the store
        // keeps the first and answers the second with it, which is pushed once.
        const bool kept = withPushes("store a message and its push", [&] {
            stored = storeMessage(request.uid, m_serviceUid, chatIdForVisitor(request.uid), guid, content);
            // The push goes to the service; the sender learns the id and time from the reply.
            if (stored && stored->stored)
                push(m_serviceUid, messageJson(stored->message));
            return stored.has_value();
        });
        // The change may have filled this in before the transaction failed to commit. Clearing it
        // keeps a message that was not kept from being acknowledged.
        if (!kept)
            stored.reset();
    }
    // Acknowledged only once it is in the store.
    if (!stored)
        return ServerTexts::error(request, reply::kServerFailure, "服务器繁忙，请稍后重试");
    return answer(stored->message);
}

ServerReply MessageService::read(const ServerRequest &request)
{
    const QStringList ids = request.body.value(QStringLiteral("msgid")).toString().split(QLatin1Char(','));
    QList<qint64> msgids;
    for (const QString &id : ids) {
        bool ok = false;
        const qint64 n = id.toLongLong(&ok);
        // One bad id refuses the whole request before anything is marked: "12,15,x" marks none. An
        // empty string splits into one empty item and is refused the same way.
        if (!ok)
            return ServerTexts::error(request, reply::kBadParameter, "参数错误");
        msgids.append(n);
    }
    m_store->markRead(msgids, request.uid);
    return ServerReply::ok();
}

ServerReply MessageService::arrive(const ServerRequest &request)
{
    const auto code = integerOf(request.body.value(QStringLiteral("code")));
    const auto srcid = integerOf(request.body.value(QStringLiteral("srcid")));
    const auto maxMsgid = integerOf(request.body.value(QStringLiteral("max_msgid")));
    // The report is checked for form and acknowledged; nothing is written to the store.
    if (!code || !srcid || !maxMsgid)
        return ServerTexts::error(request, reply::kBadParameter, "参数错误");
    return ServerReply::ok();
}

ServerReply MessageService::arriveBatch(const ServerRequest &request)
{
    const QJsonArray msgs = QJsonDocument::fromJson(request.body.value(QStringLiteral("msgs")).toString().toUtf8()).array();
    QJsonArray accepted;
    for (const QJsonValue &v : msgs) {
        const QJsonObject o = v.toObject();
        const auto code = integerOf(o.value(QStringLiteral("code")));
        const auto srcid = integerOf(o.value(QStringLiteral("srcid")));
        const auto maxMsgid = integerOf(o.value(QStringLiteral("max_msgid")));
        // Unlike the single report, a malformed item is skipped and the rest go on. The reply
        // lists the accepted items, so the client can see which were left out; text that is no
        // array gives an empty list.
        if (!code || !srcid || !maxMsgid)
            continue;
        accepted.append(o);
    }
    return ServerReply::ok(accepted);
}

ServerReply MessageService::sync(const ServerRequest &request)
{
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
    int pageSize = 0;
    {
        // Copied once under the lock, so the limit, the loop and the end test below agree even if
        // the size is set meanwhile.
        std::lock_guard lock(m_mutex);
        pageSize = m_syncPageSize;
    }
    // Each source gives at most one more than a page, from its index, in version order; the
    // page is the first of them all, and one left over means the page is not the end.
    const qint64 limit = qint64(pageSize) + 1;
    // A kind is read only if its code is in the comma-separated list. A request that names neither
    // gets an empty page marked as the end.
    const auto rows = m_store->syncRows(request.uid, after, limit, codes.contains(QString::number(wire::push::kChat)),
                                        codes.contains(QString::number(wire::push::kNotice)));
    if (!rows)
        return ServerTexts::error(request, reply::kServerFailure, "服务器繁忙，请稍后重试");
    for (const auto *list : {&rows->sent, &rows->received}) {
        for (const Message &m : *list)
            entries.append({m.version, messageJson(m)});
    }
    for (const Notice &n : rows->notices)
        entries.append({n.version, noticeJson(n)});
    // Merges the sources into one sequence by version. With a page size of 2 and versions 11 and
    // 14 sent, 12 received and 13 a notice, the page holds 11 and 12, end is 0 and repull is "12";
    // the client sends that back to go on from there.
    std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) { return a.version < b.version; });
    QJsonArray list;
    qint64 last = after;
    for (int i = 0; i < entries.size() && i < pageSize; ++i) {
        list.append(entries.at(i).json);
        last = entries.at(i).version;
    }
    const bool end = entries.size() <= pageSize;
    // "clear" (the client's store is to be emptied first) is never asked for by this server.
    return ServerReply::ok(QJsonObject{{QStringLiteral("clear"), 0},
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
    // The newest `num` before the anchor.
    const auto older = m_store->historyBefore(*srcid, *anchor == 0 ? std::numeric_limits<qint64>::max() : *anchor,
                                              request.uid, std::min(*num, kMaxHistoryRows));
    if (!older)
        return ServerTexts::error(request, reply::kServerFailure, "服务器繁忙，请稍后重试");
    QJsonArray page;
    for (const Message &m : *older)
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
        const auto order = pushOrder();
        const auto found = m_store->messageWithId(*msgid);
        // Another visitor's message is answered as a missing one: its existence is not theirs to learn.
        if (!found || (found->fromUid != request.uid && found->toUid != request.uid))
            return ServerTexts::error(request, reply::kRecallRefused, "消息不存在");
        // The receiver may know of the message but not recall it, hence a reason of its own, after
        // the check that hides other people's messages.
        if (found->fromUid != request.uid)
            return ServerTexts::error(request, reply::kRecallRefused, "只能撤回自己发送的消息");
        // The limit is inclusive: a message sent at 1000 can be recalled at 1300, but not at 1301.
        if (now() - found->time > kRecallWindowSeconds)
            return ServerTexts::error(request, reply::kRecallRefused, "消息发送已超过5分钟，无法撤回");
        recalled = *found;
        recalled.recalled = true;
        // Replaces the original content before the row is written, so neither the stored row nor
        // the pushes made from it carry the recalled text.
        recalled.content = QJsonObject{{QStringLiteral("type"), QString::number(wire::refresh::kRecall)}};
        std::optional<qint64> version;
        // The recall and its two pushes: committed together.
        const bool kept = withPushes("recall a message and push it", [&] {
            version = m_store->updateMessage(recalled);
            if (!version)
                return false;
            // The pushes must carry the version the update has just issued, not the one the
            // message was sent with.
            recalled.version = *version;
            QJsonObject envelope = messageJson(recalled);
            // Overwrites the chat code set by messageJson(), so that the envelope arrives as a
            // refresh of a known message rather than a new one. It goes to both the sender and the
            // receiver.
            envelope.insert(QStringLiteral("code"), wire::push::kRefresh);
            for (qint64 uid : {recalled.fromUid, recalled.toUid})
                push(uid, envelope);
            return true;
        });
        if (!kept)
            return ServerTexts::error(request, reply::kServerFailure, "服务器繁忙，请稍后重试");
    }
    return ServerReply::ok();
}

} // namespace lumora
