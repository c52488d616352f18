#include <ConfigApi.h>
#include <KVJsonReading.h>
#include <LumoraServer.h>
#include <MessageService.h>
#include <ReqClient.h>
#include <TestServer.h>
#include <TestSupport.h>

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include <mutex>

using testsupport::waitUntil;

namespace {

struct Replies : ReqClientDelegate {
    void onResponce(quint64 reqId, quint64, const QString &data) override
    {
        std::lock_guard lock(mutex);
        texts.insert(reqId, data);
    }
    std::optional<QString> take(quint64 id)
    {
        std::lock_guard lock(mutex);
        if (!texts.contains(id))
            return std::nullopt;
        return texts.take(id);
    }
    std::mutex mutex;
    QHash<quint64, QString> texts;
};

// The history and recall methods, called over the request channel as a signed-in visitor.
class MessageServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.isStarted()) << qPrintable(server->error());
        server.configureClients();
        client.setDelegate(&replies);
        signInAs(visitor);
    }
    void TearDown() override
    {
        ConfigApi::setCookie(QString());
        ConfigApi::setUid(0);
    }
    void signInAs(qint64 uid)
    {
        ConfigApi::setUid(quint64(uid));
        ConfigApi::setCookie(QStringLiteral("session_id=") + server->createSession(uid));
    }
    QJsonObject call(const QString &method, const QJsonObject &body)
    {
        const quint64 id = ++nextId;
        client.requestWithId(id, method, QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Compact)));
        std::optional<QString> text;
        EXPECT_TRUE(waitUntil([&] { return (text = replies.take(id)).has_value(); }));
        return text ? QJsonDocument::fromJson(text->toUtf8()).object() : QJsonObject();
    }
    static qint64 codeOf(const QJsonObject &envelope)
    {
        return envelope.contains(QStringLiteral("code")) ? kvjson::toInt64(envelope.value(QStringLiteral("code"))) : -1;
    }
    static QList<qint64> msgidsOf(const QJsonObject &envelope)
    {
        QList<qint64> ids;
        for (const QJsonValue &v : envelope.value(QStringLiteral("data")).toArray())
            ids.append(kvjson::toInt64(v.toObject().value(QStringLiteral("msgid"))));
        return ids;
    }
    static QJsonObject text(const QString &t) { return {{QStringLiteral("type"), QStringLiteral("0")}, {QStringLiteral("content"), t}}; }

    const qint64 visitor = 7001;
    const qint64 other = 7002;
    testsupport::TestServer server;
    lumora::MessageService service{server.server()};
    Replies replies;
    ReqClient client;
    quint64 nextId = 0;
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
        return kvjson::toInt64(reply.value(QStringLiteral("data")).toObject().value(QStringLiteral("msgid")));
    };
    auto recall = [&](const QString &msgid) { return codeOf(call(QStringLiteral("msg.member.msg.recall"), {{QStringLiteral("msgid"), msgid}})); };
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

    now += 1;
    EXPECT_EQ(recall(QString::number(late)), 1002);   // too late
    EXPECT_FALSE(service.messageWithGuid(QStringLiteral("g2"))->recalled);
    EXPECT_EQ(recall(QString::number(theirs)), 1002); // not the caller's
    EXPECT_EQ(recall(QStringLiteral("999999")), 1002);
    EXPECT_EQ(recall(QStringLiteral("x")), 1001);
    signInAs(other);
    now -= 100;
    EXPECT_EQ(recall(QString::number(late)), 1002);   // another visitor
}

} // namespace
