#include "PipelineFixture.h"

#include "KVMessagePreloadManager.h"
#include "QNSendMessageManager.h"

#include <ConfigApi.h>
#include <LossyUdpRelay.h>

#include <memory>

using testsupport::waitUntil;

namespace {

class LossyNetworkTest : public PipelineTest {
protected:
    void SetUp() override
    {
        PipelineTest::SetUp();
        // Every channel of the app goes through the relay, which loses datagrams both ways.
        // A connection that hears nothing for 1 s is lost; a request waits 2 s for its reply,
        // so the one sent again goes out on a new connection. All on the machine's clock: the
        // test's clock is not manual.
        ConfigApi::setServer(server->host(), relay->port(), server->publicKey());
        ConfigApi::setHeartbeatTimeoutMs(1000);
        ConfigApi::setConnectTimeoutMs(3000);
        ConfigApi::setRequestTimeoutMs(2000);
    }
    void TearDown() override
    {
        relay->setLoss(0);
        relay->blackout(0);
        QNSendMessageManager::shared().deleteAllSendMessage();
        PipelineTest::TearDown();
    }

    int sendsOf(const QString &guid)
    {
        int n = 0;
        for (const auto &r : server->requestLog())
            n += r.method == QStringLiteral("customer.visitor.msg.send") && r.body.value(QStringLiteral("pro_msg_id")).toString() == guid;
        return n;
    }

    // Shared with the service's answer, which the server's workers may still run after this
    // fixture's own members are gone (the server is the base's, and goes last).
    std::shared_ptr<testsupport::LossyUdpRelay> relay = std::make_shared<testsupport::LossyUdpRelay>(server->port());
};

// The reply of a send is lost (every datagram both ways, from the moment the server has stored
// the message, for longer than a connection lives without hearing from the other side) and the
// server restarts meanwhile, which ends the connection mid-request: the app sends the message
// again. The server keeps it once,
// the app stores the outcome once, and the service's answer arrives once, all with a tenth of
// the datagrams still lost until the end.
TEST_F(LossyNetworkTest, AMessageWhoseReplyIsLostIsSentAgainAndKeptOnce)
{
    ASSERT_TRUE(connect());
    NotificationLog notes{{KVMessageCenterDidReceivedMessageNoti, KVMessageCenterSyncChatlistDataFinishNoti}};
    relay->setLoss(0.1);
    // Runs when the server stores a new message, before its reply leaves: the first time, the
    // reply is lost.
    auto lostOnce = std::make_shared<std::atomic<bool>>(false);
    server->answerAsService(service, [relay = relay, lostOnce](const lumora::MessageService::Message &m) {
        if (!lostOnce->exchange(true))
            relay->blackout(1500);
        return std::optional<QJsonObject>(QJsonObject{{QStringLiteral("type"), QStringLiteral("0")},
                                                      {QStringLiteral("content"), QStringLiteral("re: ") + m.guid}});
    });
    auto m = std::make_shared<KVMessageItem>();
    m->chatId = chatId;
    m->fromId = uid;
    m->isMyMsg = true;
    m->guid = QStringLiteral("lossy0000000000000000000000000001");
    m->content = QStringLiteral("through the storm");
    m->status = KVMessageStatusQueued;
    ASSERT_TRUE(KVMessageDBHelper::insertMessage(m));

    QNSendMessageManager::shared().sendMessage(m, 1);
    ASSERT_TRUE(waitUntil([&] { return relay->inBlackout(); }));
    ASSERT_TRUE(server->restart());
    // The first reply is lost for good: the send line sends the message again, and that
    // reaches the server (the sync of the reconnect may confirm the message before it).
    ASSERT_TRUE(waitUntil([&] { return sendsOf(m->guid) >= 2; }, 15000));
    ASSERT_TRUE(waitUntil([&] { return QNSendMessageManager::shared().commonCount() == 0; }, 15000));
    const auto stored = KVMessageDBHelper::selectMessageWithGuid(m->guid);
    ASSERT_EQ(stored->status, KVMessageStatusSuccess);
    int copies = 0;
    for (const auto &onServer : serviceChat.tables.messages())
        copies += onServer.guid == m->guid ? 1 : 0;
    EXPECT_EQ(copies, 1);
    EXPECT_EQ(stored->msgid, service.messageWithGuid(m->guid)->msgid);

    // The answer comes as a push, or, when the push was sent while the channel was down, with
    // the sync run of the reconnect (the push that follows is then found stored): once either way.
    const QString answer = QStringLiteral("re: ") + m->guid;
    auto announced = [&] {
        int n = int(notes.named(KVMessageCenterDidReceivedMessageNoti).size());
        for (const auto &seen : notes.named(KVMessageCenterSyncChatlistDataFinishNoti))
            for (const auto &synced : seen.object.value<QList<KVMessageItemPtr>>())
                n += synced->content == answer ? 1 : 0;
        return n;
    };
    ASSERT_TRUE(waitUntil([&] { return announced() == 1; }, 15000));
    ASSERT_TRUE(waitUntil([&] { return KVMessageParserManager::shared().parserState() == QStringLiteral("1"); }, 15000));
    KVMessageParserManager::shared().parserQueue().sync([] {});
    testsupport::drainEvents();
    EXPECT_EQ(announced(), 1);
    int answers = 0;
    for (const auto &row : KVMessageDBHelper::selectMessageListWithChatId(qint32(chatId), 0).value_or(KVMessageItemList{}))
        answers += row->content == QStringLiteral("re: ") + m->guid ? 1 : 0;
    EXPECT_EQ(answers, 1);
}

} // namespace
