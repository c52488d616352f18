#include "MethodClient.h"

#include <LumoraServer.h>
#include <MessageService.h>
#include <ServiceDatabase.h>
#include <TestServer.h>
#include <TestSupport.h>

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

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
    for (const QString &num : {QStringLiteral("0"), QStringLiteral("-1"), QStringLiteral("many")})
        EXPECT_EQ(codeOf(record(chat, QStringLiteral("0"), num)), 1001) << qPrintable(num);
    EXPECT_EQ(codeOf(record(QString(), QStringLiteral("0"), QStringLiteral("2"))), 1001);
}

TEST_F(MessageServiceTest, RecallOnlyTheCallersOwnMessageWithinFiveMinutes)
{
    qint64 now = 1700000000;
    service.setNow([&] { return now; });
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

    now += 300;
    EXPECT_EQ(recall(QString::number(mine)), 0);
    const auto recalled = service.messageWithGuid(QStringLiteral("g1"));
    EXPECT_TRUE(recalled->recalled);
    EXPECT_EQ(recalled->content.value(QStringLiteral("type")).toString(), QStringLiteral("120"));
    EXPECT_GT(recalled->version, versionBefore); // a later sync lists the recall

    // Refusals carry texts the app shows as they stand, in the caller's language.
    now += 1;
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
    now -= 100;
    EXPECT_EQ(recall(QString::number(late)), 1002);
    EXPECT_EQ(lastMsg, QStringLiteral("消息不存在"));
}

TEST_F(MessageServiceTest, WithADatabaseMessagesNoticesAndIdsGoOnInTheNextRun)
{
    lumora::ServiceDatabase db(server->config().databasePath);
    qint64 firstId = 0;
    QString firstGuid;
    {
        lumora::MessageService stored(server.server(), 10000, &db);
        const auto m = stored.serviceSend(visitor, text(QStringLiteral("你好")));
        firstId = m.msgid;
        firstGuid = m.guid;
        stored.addHistory(visitor, true, text(QStringLiteral("早上好")), 1700000000, true);
        stored.sendNotice(visitor, {{QStringLiteral("tpl_id"), QStringLiteral("4")}});
    }
    lumora::MessageService next(server.server(), 10000, &db);
    ASSERT_EQ(next.messages().size(), 2);
    EXPECT_EQ(next.messages().at(0).content.value(QStringLiteral("content")).toString(), QStringLiteral("你好"));
    const auto history = next.messages().at(1);
    EXPECT_EQ(history.fromUid, visitor);
    EXPECT_EQ(history.time, 1700000000);
    EXPECT_TRUE(history.read);
    ASSERT_EQ(next.notices().size(), 1);
    // New ids and versions follow the stored ones, so the app never sees one twice.
    const auto later = next.serviceSend(visitor, text(QStringLiteral("再见")));
    EXPECT_GT(later.msgid, next.notices().first().msgid);
    EXPECT_GT(later.version, next.notices().first().version);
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
