// The conversation list end to end with the in-process server: the one-tap reply and a burst
// bubble send the reply, the arrival acknowledgement and the read receipt.
#include "../Pipeline/PipelineFixture.h"
#include "../Pipeline/StepWhileNoRequestWaits.h"

#include "ChatListScreenFixture.h"
#include "KVMessageReadManager.h"
#include "QNBubbleButton.h"
#include "QNSendMessageManager.h"

#include <LumoraWire.h>
#include <ServerPictures.h>

#include <platform/Bundle.h>
#include <platform/ui/ImageView.h>

using testsupport::waitUntil;

namespace {

class ChatListServer : public PipelineTest, public ChatListScreenFixture {
protected:
    void SetUp() override
    {
        PipelineTest::SetUp();
        ASSERT_TRUE(connect());
        clock.advance(0); // the clock is manual from here on
        setReachable(true);
        // The last message of the conversation came from the customer service.
        auto last = std::make_shared<KVMessageItem>();
        last->chatId = chatId;
        last->fromId = 10000;
        last->msgid = 55;
        last->guid = QStringLiteral("g55");
        last->content = QStringLiteral("请问还有其他问题吗？");
        last->msgTime = 1765600000;
        ASSERT_TRUE(KVMessageDBHelper::insertMessage(last));
        row = conversation(chatId, QStringLiteral("客服"), 0, 2);
        row->contactId = 10000;
        row->msgid = 55;
        row->guid = QStringLiteral("g55");
        insert({row});
    }
    void TearDown() override
    {
        closeScreen();
        QNSendMessageManager::shared().deleteAllSendMessage();
        PipelineTest::TearDown();
    }
    // This conversation's arrival acknowledgements (the notice groups of the test account are
    // acknowledged too, in an order of their own).
    QList<testsupport::CapturedRequest> chatArrivals()
    {
        QList<testsupport::CapturedRequest> out;
        for (const auto &r : requests(lumora::wire::method::kMessageArrive))
            if (r.body.value(QStringLiteral("srcid")).toString() == QString::number(chatId))
                out.append(r);
        return out;
    }
    bool chatArrived()
    {
        return waitUntil([&] {
            stepWhileNoRequestWaits(clock, 0.05);
            return !chatArrivals().isEmpty();
        });
    }
    // Advances the clock until a request of the method reached the server.
    bool arrived(const char *method, double step = 0.05)
    {
        return waitUntil([&] {
            stepWhileNoRequestWaits(clock, step);
            return !requests(method).isEmpty();
        });
    }

    KVChatListItemPtr row;
};

} // namespace

TEST_F(ChatListServer, AOneTapReplySendsReadsAndAcknowledgesAndClearsTheRow)
{
    openScreen();
    NotificationLog posted({KVMessageCenterDidMessageReadNotification, KVMessageCenterUpdateUnReadCountNoti});
    tapSwipeButton(0, QStringLiteral("回复:好的"));

    // Read first, then the unread total; the row cleared at once.
    EXPECT_EQ(posted.names(),
              QStringList({KVMessageCenterDidMessageReadNotification, KVMessageCenterUpdateUnReadCountNoti}));
    const auto stored = KVChatListDBHelper::selectChatListItemWithContactId(chatId);
    EXPECT_EQ(stored->unReadCount, 0);
    EXPECT_FALSE(stored->markUnRead);
    EXPECT_FALSE(cellAt(0)->bombButton()->isVisibleTo(cellAt(0)));

    ASSERT_TRUE(arrived(lumora::wire::method::kSendMessage));
    const QJsonObject sent = requests(lumora::wire::method::kSendMessage).first().body;
    EXPECT_EQ(QJsonDocument::fromJson(sent.value(QStringLiteral("content")).toString().toUtf8()).object(),
              (QJsonObject{{"type", "0"}, {"content", "好的"}}));
    ASSERT_TRUE(chatArrived());
    const QJsonObject ack = chatArrivals().first().body;
    EXPECT_EQ(ack.value(QStringLiteral("code")).toString(), QStringLiteral("5"));
    EXPECT_EQ(ack.value(QStringLiteral("srcid")).toString(), QString::number(chatId));
    EXPECT_EQ(ack.value(QStringLiteral("max_msgid")).toString(), QStringLiteral("55"));
    // The read receipt of the newest received message follows after its second.
    ASSERT_TRUE(arrived(lumora::wire::method::kMessageRead));
    EXPECT_EQ(requests(lumora::wire::method::kMessageRead).first().body.value(QStringLiteral("msgid")).toString(), QStringLiteral("55"));
    // The reply is the row's last message now, and the list shows it.
    ASSERT_TRUE(waitUntil([&] {
        stepWhileNoRequestWaits(clock, 0.05);
        return cellAt(0) && cellAt(0)->contentLabel()->text() == QStringLiteral("好的");
    }));
}

TEST_F(ChatListServer, ABurstBubbleMarksTheConversationReadWithoutAReload)
{
    openScreen();
    const int before = list->reloadCount();
    QNBubbleButton *bubble = cellAt(0)->bombButton();
    testsupport::press(bubble, QPointF(20, 20));
    testsupport::moveTouch(bubble, QPointF(9, 20));
    testsupport::moveTouch(bubble, QPointF(-120, 120));
    testsupport::release(bubble, QPointF(-120, 120));
    EXPECT_EQ(KVChatListDBHelper::selectChatListItemWithContactId(chatId)->unReadCount, 0);
    EXPECT_EQ(list->reloadCount(), before);

    ASSERT_TRUE(chatArrived());
    EXPECT_EQ(chatArrivals().first().body.value(QStringLiteral("max_msgid")).toString(),
              QStringLiteral("55"));
    ASSERT_TRUE(arrived(lumora::wire::method::kMessageRead));
    EXPECT_EQ(requests(lumora::wire::method::kMessageRead).first().body.value(QStringLiteral("msgid")).toString(), QStringLiteral("55"));
    EXPECT_TRUE(requests(lumora::wire::method::kSendMessage).isEmpty());
}

TEST_F(ChatListServer, TheServiceRowShowsTheServicesPictureAsTheChatDoes)
{
    // The customer service's picture, as the account's seller block names it: the row shows it
    // (the chat's bubbles load the same address), not the grey placeholder.
    const QString picture = server->fileUrl(lumora::ServerPictures::publish(server.server(), QStringLiteral("service")));
    row->avatarUrl = picture;
    ASSERT_TRUE(KVChatListDBHelper::updateChatListInfo(row));
    openScreen();
    const QImage placeholder = platform::Bundle::main().imageNamed(QStringLiteral("icon_avatar_default"));
    ASSERT_TRUE(waitUntil([&] {
        stepWhileNoRequestWaits(clock, 0.05);
        return cellAt(0) != nullptr;
    }));
    // The picture comes over the server's HTTP on real time. The clock stands still meanwhile:
    // advanced on every look, it would pass the download's 15 s bound on a busy machine before
    // the server answered.
    ASSERT_TRUE(waitUntil([&] {
        KVChatListCell *cell = cellAt(0);
        return cell && !cell->avatarView()->image().isNull() && cell->avatarView()->image() != placeholder;
    }));
    shot(QStringLiteral("chat-list-service-picture"));
}
