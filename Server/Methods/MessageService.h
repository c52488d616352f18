#pragma once

#include "LumoraServer.h"
#include "ServiceStores.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace lumora {


// The chat back end: each visitor (a signed-in app user) has one conversation with the
// customer-service member. It keeps the messages and notices, answers the app's message
// methods and pushes what the other member should receive:
//   customer.visitor.msg.send    {"content", "pro_msg_id"} -> {"msgid", "recordid", "time"};
//                                the message is stored once per pro_msg_id and pushed (code 5)
//                                to the service member
//   msg.member.msg.read          {"msgid": "12,13"}
//   msg.member.msg.arrive        {"code", "srcid", "max_msgid"}
//   msg.member.msg.arriveBatch   {"msgs": JSON text of [{"max_msgid", "code", "srcid"}]} -> the
//                                accepted acknowledgements
//   msg.member.msg.sync          {"max_ver", "code": "2,5", "repull"} -> {"clear", "end",
//                                "list", "repull"}
//   msg.member.msg.record        {"srcid", "code", "msgid", "num"} -> older messages, oldest first
//                                (at most kMaxHistoryRows, whatever "num" asks)
//   msg.member.msg.recall        {"msgid"} -> recalls the caller's own message within 300 s and
//                                pushes the recall (code 1, type 120) to both members
// Every value in bodies is text; every reply number is a JSON number. Messages in pushes, sync
// lists and record pages have the form {"code", "gid", "guid" (sender), "promsgid", "msgid",
// "time", "version", "state", "read_state", "content" (JSON text)}. Refusals carry a text in the
// caller's language ("app_localized"): 1001 "参数错误", 1002 "消息不存在", "只能撤回自己发送的消息",
// "消息发送已超过5分钟，无法撤回".
class MessageService {
public:
    using Message = ChatMessageRecord;
    using Notice = NoticeRecord;

    // Registers the methods on the server (replacing any of the same names). With a store,
    // messages and notices are kept in it, so ids, versions and history go on from one run to
    // the next; without one they live in a private database in memory as long as the object.
    // Nothing of them is held by the object itself: each page, resend check, read and recall is
    // a query of the store, and construction reads nothing.
    explicit MessageService(LumoraServer &server, qint64 serviceUid = 10000, MessageStore *store = nullptr);
    ~MessageService(); // unregisters them
    MessageService(const MessageService &) = delete;
    MessageService &operator=(const MessageService &) = delete;

    qint64 serviceUid() const { return m_serviceUid; }
    // The conversation id of a visitor with the service.
    static qint64 chatIdForVisitor(qint64 visitorUid) { return 1000000 + visitorUid; }

    // The service member writes to a visitor: stored, pushed, answered with the message. With a
    // guid (the service's own id for the message) it is stored once: a second send with the guid
    // of one the service already wrote to that visitor answers that one, storing and pushing
    // nothing. An empty message (msgid 0) when it could not be stored.
    Message serviceSend(qint64 visitorUid, const QJsonObject &content, const QString &guid = QString());
    // Whether the service has ever written to the visitor; none when the store could not say.
    std::optional<bool> hasWrittenTo(qint64 visitorUid) const;
    // A notice for a user: stored and pushed (code 2).
    Notice sendNotice(qint64 uid, const QJsonObject &content);
    // A message of the past between a visitor and the service, sent at the given time (seconds
    // since 1970): stored, not pushed; sync and record pages hand it out.
    Message addHistory(qint64 visitorUid, bool fromVisitor, const QJsonObject &content, qint64 time, bool read);
    // A history page is read whole into memory: its rows are bounded.
    static constexpr qint64 kMaxHistoryRows = 100;
    // Sync pages hold at most this many entries (default 50).
    void setSyncPageSize(int size);
    // Times are taken from this (seconds since 1970); default the platform clock.
    void setNow(std::function<qint64()> now);

    // The message stored under the sender's id for it.
    std::optional<Message> messageWithGuid(const QString &guid) const;

    static QJsonObject messageJson(const Message &message);
    static QJsonObject noticeJson(const Notice &notice);

    // Asked at the send method's entrance: a refusal to answer instead of sending (a size or
    // budget limit), or none. Set before the server starts; called on the method workers, several
    // at once.
    void setSendGate(std::function<std::optional<ServerReply>(const ServerRequest &)> gate) { m_sendGate = std::move(gate); }

private:
    ServerReply send(const ServerRequest &request);
    ServerReply read(const ServerRequest &request);
    ServerReply arrive(const ServerRequest &request);
    ServerReply arriveBatch(const ServerRequest &request);
    ServerReply sync(const ServerRequest &request);
    ServerReply record(const ServerRequest &request);
    ServerReply recall(const ServerRequest &request);
    // An empty guid gives one made from the new message id. None when it could not be stored.
    std::optional<MessageStore::Added> storeMessage(qint64 fromUid, qint64 toUid, qint64 chatId, const QString &guid,
                                        const QJsonObject &content, std::optional<qint64> time = std::nullopt,
                                        bool read = false);
    void push(qint64 uid, const QJsonObject &envelope);
    // Whether the store writes with the server's pushes, one transaction for a row and its pushes.
    bool writesWithPushes() const;
    // Held from a row's store (which issues its version) to its pushes when they are written
    // one after the other, so a user's pushes go out in version order; empty otherwise.
    std::unique_lock<std::recursive_mutex> pushOrder() const;
    // Runs the change (a row stored and its pushes) as one transaction when the store writes
    // through the server's database; otherwise the row and the pushes are written one after
    // the other. False when it was not kept.
    bool withPushes(const char *what, const std::function<bool()> &change);
    qint64 now() const;

    LumoraServer &m_server;
    const qint64 m_serviceUid;
    std::unique_ptr<MessageStore> m_ownStore; // without a store: a private one in memory
    MessageStore *const m_store;
    // Guards the settings below, and is pushOrder()'s for a store apart from the server's.
    mutable std::recursive_mutex m_mutex;
    int m_syncPageSize = 50;
    std::function<qint64()> m_now;
    std::function<std::optional<ServerReply>(const ServerRequest &)> m_sendGate;
};

} // namespace lumora
