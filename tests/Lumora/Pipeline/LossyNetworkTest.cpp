#include "PipelineFixture.h"

#include "KVMessagePreloadManager.h"
#include "QNSendMessageManager.h"

using testsupport::waitUntil;

namespace {

class LossyNetworkTest : public PipelineTest {
protected:
    void TearDown() override
    {
        server->setDropShare(0);
        QNSendMessageManager::shared().deleteAllSendMessage();
        PipelineTest::TearDown();
    }
};

// The reply of a send may be lost and the message sent again: the server keeps it once, the
// app stores the outcome once, and the service's answer (a push) arrives once.
TEST_F(LossyNetworkTest, AMessageSentThroughLossAndARestartArrivesExactlyOnce)
{
    ASSERT_TRUE(connect());
    NotificationLog notes{{KVMessageCenterDidReceivedMessageNoti, KVMessageCenterSyncChatlistDataFinishNoti}};
    service.setServiceReply([](const lumora::MessageService::Message &m) {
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

    server->setDropShare(0.3);
    QNSendMessageManager::shared().sendMessage(m, 1);
    ASSERT_TRUE(server->restart());
    ASSERT_TRUE(waitUntil([&] { return KVMessageDBHelper::selectMessageWithGuid(m->guid)->status != KVMessageStatusSending
                                       && KVMessageDBHelper::selectMessageWithGuid(m->guid)->status != KVMessageStatusQueued; },
                          10000));
    server->setDropShare(0);
    const auto stored = KVMessageDBHelper::selectMessageWithGuid(m->guid);
    ASSERT_EQ(stored->status, KVMessageStatusSuccess);
    int copies = 0;
    for (const auto &onServer : service.messages())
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
    ASSERT_TRUE(waitUntil([&] { return announced() == 1; }, 8000));
    ASSERT_TRUE(waitUntil([&] { return KVMessageParserManager::shared().parserState() == QStringLiteral("1"); }, 8000));
    KVMessageParserManager::shared().parserQueue().sync([] {});
    testsupport::drainEvents();
    EXPECT_EQ(announced(), 1);
    int answers = 0;
    for (const auto &row : KVMessageDBHelper::selectMessageListWithChatId(qint32(chatId), 0).value_or(KVMessageItemList{}))
        answers += row->content == QStringLiteral("re: ") + m->guid ? 1 : 0;
    EXPECT_EQ(answers, 1);
}

} // namespace
