#include <StoredChat.h>
#include "MethodClient.h"

#include <LumoraServer.h>
#include <LumoraWire.h>
#include <MessageService.h>
#include <SendLimits.h>
#include <ServiceDatabase.h>
#include <SqliteServiceStores.h>
#include <TestServer.h>
#include <TestSupport.h>

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include <atomic>
#include <memory>

using testsupport::waitUntil;

namespace {

// The history and recall methods, called over the request channel as a signed-in visitor.
class MessageServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.isStarted()) << qPrintable(server->error());
        server.configureClients();
        signInAs(visitor);
    }
    void signInAs(qint64 uid) { client.signInAs(server.server(), uid); }
    QJsonObject call(const QString &method, const QJsonObject &body) { return client.call(method, body); }
    static qint64 codeOf(const QJsonObject &envelope) { return MethodClient::codeOf(envelope); }
    static QList<qint64> msgidsOf(const QJsonObject &envelope)
    {
        QList<qint64> ids;
        for (const QJsonValue &v : envelope.value(QStringLiteral("data")).toArray())
            ids.append(v.toObject().value(QStringLiteral("msgid")).toInteger());
        return ids;
    }
    static QJsonObject text(const QString &t) { return {{QStringLiteral("type"), QStringLiteral("0")}, {QStringLiteral("content"), t}}; }

    const qint64 visitor = 7001;
    const qint64 other = 7002;
    testsupport::TestServer server;
    lumora::MessageService service{server.server()};
    MethodClient client;
};

TEST_F(MessageServiceTest, RecordPagesOlderMessagesOfTheCallersConversationOldestFirst)
{
    QList<qint64> ids;
    for (int i = 0; i < 5; ++i)
        ids.append(service.serviceSend(visitor, text(QString::number(i))).msgid);
    service.serviceSend(other, text(QStringLiteral("not yours")));
    const QString chat = QString::number(lumora::MessageService::chatIdForVisitor(visitor));
    auto record = [&](const QString &chatId, const QString &anchor, const QString &num) {
        return call(QStringLiteral("msg.member.msg.record"), {{QStringLiteral("srcid"), chatId},
                                                              {QStringLiteral("code"), QStringLiteral("5")},
                                                              {QStringLiteral("msgid"), anchor},
                                                              {QStringLiteral("num"), num}});
    };
    const auto latest = record(chat, QStringLiteral("0"), QStringLiteral("2"));
    EXPECT_EQ(codeOf(latest), 0);
    EXPECT_EQ(msgidsOf(latest), (QList<qint64>{ids[3], ids[4]}));
    EXPECT_EQ(msgidsOf(record(chat, QString::number(ids[3]), QStringLiteral("10"))), (QList<qint64>{ids[0], ids[1], ids[2]}));
    EXPECT_TRUE(msgidsOf(record(chat, QString::number(ids[0]), QStringLiteral("10"))).isEmpty());
    // Another visitor's conversation shows nothing to this caller.
    const QString otherChat = QString::number(lumora::MessageService::chatIdForVisitor(other));
    EXPECT_TRUE(msgidsOf(record(otherChat, QStringLiteral("0"), QStringLiteral("10"))).isEmpty());
    for (const QString &num : {QStringLiteral("0"), QStringLiteral("-1"), QStringLiteral("many")}) {
        EXPECT_EQ(codeOf(record(chat, QStringLiteral("0"), num)), 1001) << qPrintable(num);
    }
    EXPECT_EQ(codeOf(record(QString(), QStringLiteral("0"), QStringLiteral("2"))), 1001);
}

TEST_F(MessageServiceTest, RecallOnlyTheCallersOwnMessageWithinFiveMinutes)
{
    // Shared with the service's clock, which its handlers read on the workers: the fixture's
    // service outlives this test.
    const auto now = std::make_shared<std::atomic<qint64>>(1700000000);
    service.setNow([now] { return now->load(); });
    auto send = [&](const QString &guid) {
        const auto reply = call(QStringLiteral("customer.visitor.msg.send"),
                                {{QStringLiteral("content"), QString::fromUtf8(QJsonDocument(text(guid)).toJson())},
                                 {QStringLiteral("pro_msg_id"), guid}});
        return reply.value(QStringLiteral("data")).toObject().value(QStringLiteral("msgid")).toInteger();
    };
    QString lastMsg;
    auto recall = [&](const QString &msgid, const QString &language = QStringLiteral("0")) {
        const QJsonObject reply =
            call(QStringLiteral("msg.member.msg.recall"), {{QStringLiteral("msgid"), msgid}, {QStringLiteral("app_localized"), language}});
        lastMsg = MethodClient::msgOf(reply);
        return codeOf(reply);
    };
    const qint64 mine = send(QStringLiteral("g1"));
    const qint64 late = send(QStringLiteral("g2"));
    const qint64 theirs = service.serviceSend(visitor, text(QStringLiteral("service"))).msgid;
    const qint64 versionBefore = service.messageWithGuid(QStringLiteral("g1"))->version;

    *now += 300;
    EXPECT_EQ(recall(QString::number(mine)), 0);
    const auto recalled = service.messageWithGuid(QStringLiteral("g1"));
    EXPECT_TRUE(recalled->recalled);
    EXPECT_EQ(recalled->content.value(QStringLiteral("type")).toString(), QStringLiteral("120"));
    EXPECT_GT(recalled->version, versionBefore); // a later sync lists the recall

    // Refusals carry texts the app shows as they stand, in the caller's language.
    *now += 1;
    EXPECT_EQ(recall(QString::number(late)), 1002);
    EXPECT_EQ(lastMsg, QStringLiteral("消息发送已超过5分钟，无法撤回"));
    EXPECT_EQ(recall(QString::number(late), QStringLiteral("1")), 1002);
    EXPECT_EQ(lastMsg, QStringLiteral("Messages sent more than 5 minutes ago cannot be recalled"));
    EXPECT_FALSE(service.messageWithGuid(QStringLiteral("g2"))->recalled);
    EXPECT_EQ(recall(QString::number(theirs)), 1002);
    EXPECT_EQ(lastMsg, QStringLiteral("只能撤回自己发送的消息"));
    EXPECT_EQ(recall(QStringLiteral("999999")), 1002);
    EXPECT_EQ(lastMsg, QStringLiteral("消息不存在"));
    EXPECT_EQ(recall(QStringLiteral("x")), 1001);
    EXPECT_EQ(lastMsg, QStringLiteral("参数错误"));
    // Another visitor learns nothing of this conversation's messages.
    signInAs(other);
    *now -= 100;
    EXPECT_EQ(recall(QString::number(late)), 1002);
    EXPECT_EQ(lastMsg, QStringLiteral("消息不存在"));
}

// A message above the size limit is refused with its own code, a sender past its budget for the
// window with the rate-limit code (its text holds "频繁"), and neither is stored; the budget is
// the sender's own and comes back with the next window of the platform clock.
TEST_F(MessageServiceTest, MessagesAreHeldToTheirSizeAndEachSendersBudget)
{
    // A 900 KB request crosses in many pieces, on real time; the clock standing still, its
    // time-out never ends it however long that takes.
    testsupport::ManualClock clock;
    lumora::MessageLimits limits;
    limits.maxMessageBytes = 1000;
    limits.bytesPerWindow = 2500;
    limits.windowSeconds = 60;
    // Shared with the service's gate, which its handlers call on the workers: the fixture's
    // service outlives this test.
    const auto sendLimits = std::make_shared<lumora::SendLimits>(limits);
    service.setSendGate([sendLimits](const lumora::ServerRequest &r) { return sendLimits->check(r); });
    int n = 0;
    QString lastMsg;
    // A text message whose content is exactly `bytes` UTF-8 bytes (25 and up); answers the
    // reply code and whether it was stored.
    const int frame = int(QJsonDocument(text(QString())).toJson(QJsonDocument::Compact).size());
    auto send = [&](int bytes, const QString &language = QStringLiteral("0")) {
        const QString guid = QStringLiteral("g%1").arg(++n);
        const QByteArray content = QJsonDocument(text(QString(bytes - frame, QLatin1Char('m')))).toJson(QJsonDocument::Compact);
        EXPECT_EQ(content.size(), bytes);
        const QJsonObject reply = call(QStringLiteral("customer.visitor.msg.send"),
                                       {{QStringLiteral("content"), QString::fromUtf8(content)},
                                        {QStringLiteral("pro_msg_id"), guid},
                                        {QStringLiteral("app_localized"), language}});
        lastMsg = MethodClient::msgOf(reply);
        return std::pair{codeOf(reply), service.messageWithGuid(guid).has_value()};
    };
    struct Case {
        const char *name;
        int bytes;
        qint64 code;
        const char *msg;
    };
    const QList<Case> cases = {
        {"at the size limit", 1000, 0, ""},
        {"one byte over it", 1001, lumora::wire::reply::kMessageTooLarge, "消息过长，无法发送"},
        {"900 KB", 900 * 1024, lumora::wire::reply::kMessageTooLarge, "消息过长，无法发送"},
        {"within the budget", 1000, 0, ""},
        {"past the budget", 501, lumora::wire::reply::kTooFrequent, "发送消息过于频繁，请稍后再试"},
        {"what is left of it", 500, 0, ""},
        {"nothing is left", 30, lumora::wire::reply::kTooFrequent, "发送消息过于频繁，请稍后再试"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto [code, stored] = send(c.bytes);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(stored, c.code == 0);
        if (c.code != 0) {
            EXPECT_EQ(lastMsg, QString::fromUtf8(c.msg));
        }
    }
    EXPECT_EQ(send(30, QStringLiteral("1")).first, lumora::wire::reply::kTooFrequent);
    EXPECT_TRUE(lastMsg.contains(QStringLiteral("frequent")));
    // Another sender has a budget of its own.
    signInAs(other);
    EXPECT_EQ(send(1000), std::pair(qint64(0), true));
    signInAs(visitor);
    clock.advance(59);
    EXPECT_EQ(send(30).first, lumora::wire::reply::kTooFrequent);
    clock.advance(1);
    EXPECT_EQ(send(1000), std::pair(qint64(0), true));
}

TEST_F(MessageServiceTest, WithADatabaseMessagesNoticesAndIdsGoOnInTheNextRun)
{
    lumora::ServiceDatabase db(server->config().databasePath);
    lumora::SqliteMessageStore store(db);
    qint64 firstId = 0;
    QString firstGuid;
    {
        lumora::MessageService stored(server.server(), 10000, &store);
        const auto m = stored.serviceSend(visitor, text(QStringLiteral("你好")));
        firstId = m.msgid;
        firstGuid = m.guid;
        stored.addHistory(visitor, true, text(QStringLiteral("早上好")), 1700000000, true);
        stored.sendNotice(visitor, {{QStringLiteral("tpl_id"), QStringLiteral("4")}});
    }
    lumora::MessageService next(server.server(), 10000, &store);
    const testsupport::StoredChat tables(db);
    ASSERT_EQ(tables.messages().size(), 2);
    EXPECT_EQ(tables.messages().at(0).content.value(QStringLiteral("content")).toString(), QStringLiteral("你好"));
    const auto history = tables.messages().at(1);
    EXPECT_EQ(history.fromUid, visitor);
    EXPECT_EQ(history.time, 1700000000);
    EXPECT_TRUE(history.read);
    ASSERT_EQ(tables.notices().size(), 1);
    // New ids and versions follow the stored ones, so the app never sees one twice.
    const auto later = next.serviceSend(visitor, text(QStringLiteral("再见")));
    EXPECT_GT(later.msgid, tables.notices().first().msgid);
    EXPECT_GT(later.version, tables.notices().first().version);
    EXPECT_NE(later.guid, firstGuid);
    EXPECT_GT(later.msgid, firstId);
    // The record method pages the stored history too.
    const QString chat = QString::number(lumora::MessageService::chatIdForVisitor(visitor));
    const auto page = call(QStringLiteral("msg.member.msg.record"), {{QStringLiteral("srcid"), chat},
                                                                     {QStringLiteral("code"), QStringLiteral("5")},
                                                                     {QStringLiteral("msgid"), QStringLiteral("0")},
                                                                     {QStringLiteral("num"), QStringLiteral("10")}});
    EXPECT_EQ(msgidsOf(page).size(), 3);
}

} // namespace
