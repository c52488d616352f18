// The chat screen end to end with the in-process server, signed in: opened from the
// conversation list, sending, the service's answers, paging back through the store and then
// the server's history while the service pushes, recalls, the banner, the acknowledgement and
// the draft on leaving.
#include "../../../Pipeline/PipelineFixture.h"

#include "ChatScreenFixture.h"

#include "KVChatListController.h"
#include "KVProgressHUD.h"
#include "QNMessageInputView.h"
#include "QNMessageOfPictureBaseCell.h"
#include "QNSendMessageManager.h"

#include <LumoraWire.h>
#include <platform/Application.h>
#include <platform/ui/ProgressHUD.h>

#include <QDir>
#include <QImage>

using testsupport::waitUntil;

namespace {

QJsonObject textContent(const QString &t) { return {{QStringLiteral("type"), QStringLiteral("0")}, {QStringLiteral("content"), t}}; }

class ChatScreenServer : public PipelineTest, public ChatScreenFixture {
protected:
    void SetUp() override
    {
        PipelineTest::SetUp();
        ASSERT_TRUE(connect());
        clock.advance(0);
        now = qint64(platform::Clock::now());
    }
    void TearDown() override
    {
        closeScreen();
        QNSendMessageManager::shared().deleteAllSendMessage();
        PipelineTest::TearDown();
    }
    QList<lumora::LumoraServer::RequestRecord> requests(const char *method)
    {
        QList<lumora::LumoraServer::RequestRecord> out;
        for (const auto &r : server->requestLog())
            if (r.method == QLatin1String(method))
                out.append(r);
        return out;
    }
    QList<QJsonObject> chatArrivals()
    {
        QList<QJsonObject> out;
        for (const auto &r : requests(lumora::wire::method::kMessageArrive))
            if (r.body.value(QStringLiteral("srcid")).toString() == QString::number(chatId))
                out.append(r.body);
        return out;
    }
    // Runs the clock and the loop until the condition holds.
    bool until(const std::function<bool()> &condition)
    {
        return waitUntil([&] {
            clock.advance(0.05);
            QNMT_BaseChatController::waitForBackgroundWork();
            return condition();
        });
    }
    // The customer-service conversation opened from the conversation list.
    void openFromList()
    {
        auto row = std::make_shared<KVChatListItem>();
        row->groupId = chatId;
        row->contactId = 10000;
        row->nickname = QStringLiteral("客服");
        row->lastMsgTime = now;
        ASSERT_TRUE(KVChatListDBHelper::insertChatListItems({row}));
        window = std::make_unique<platform::Window>();
        platform::Window::setAppDelegateWindow(window.get());
        auto *list = new KVChatListController;
        root = list;
        navigation = new platform::NavigationController(list);
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
        testsupport::drainEvents();
        list->didSelectRowAtIndexPath(list->listTableView(), platform::IndexPath{0, 0});
        chat = qobject_cast<QNMT_BaseChatController *>(navigation->topViewController());
        ASSERT_TRUE(chat);
        settle();
    }
    // Pulls for older pages until the history ends (at most `pulls` times); before every
    // `pushEvery`-th pull the service pushes a message, which shows at once. Answers the guids
    // pushed.
    QStringList pageToTheEnd(int pushEvery, int pulls)
    {
        QStringList pushed;
        for (int pull = 0; pull < pulls; ++pull) {
            if (pull % pushEvery == 0) {
                const auto m = service.serviceSend(uid, textContent(QStringLiteral("新消息 %1").arg(pull)));
                pushed << m.guid;
                EXPECT_TRUE(until([&] { return guids().contains(m.guid); }));
            }
            const qsizetype rows = chat->messageArray().size();
            pullForOlder();
            EXPECT_TRUE(until([&] { return chat->messageArray().size() != rows || historyEnded(); })) << "pull " << pull;
            if (historyEnded() || ::testing::Test::HasFailure())
                break;
        }
        return pushed;
    }
    // The end of the history: "没有更多消息了" at the head of the table.
    bool historyEnded() const { return chat->noMessageLabel()->isVisibleTo(chat->view()); }
    qint64 now = 0;
};

} // namespace

TEST_F(ChatScreenServer, TextAndAPictureGoQueuedSendingSentAndTheServiceAnswers)
{
    service.setServiceReply([](const lumora::MessageService::Message &) { return textContent(QStringLiteral("您好，客服已收到")); });
    openFromList();
    ASSERT_TRUE(chat);
    EXPECT_EQ(chat->chatUser()->groupId, chatId);

    chat->didSendTextAction(platform::AttributedString(QStringLiteral("你好，我想问一下充值")));
    ASSERT_EQ(guids().size(), 1);
    const QString textGuid = guids().first();
    EXPECT_NE(chat->messageArray().last()->status, KVMessageStatusSuccess);
    ASSERT_TRUE(until([&] { return row(textGuid) && row(textGuid)->status == KVMessageStatusSuccess; }));
    const auto onServer = service.messageWithGuid(textGuid);
    ASSERT_TRUE(onServer);
    EXPECT_EQ(row(textGuid)->msgid, onServer->msgid);
    EXPECT_EQ(KVMessageDBHelper::selectMessageWithGuid(textGuid)->msgid, onServer->msgid);

    // The answer is pushed, stored and shown below.
    ASSERT_TRUE(until([&] { return guids().size() == 2; }));
    const KVMessageItemPtr answer = chat->messageArray().last();
    EXPECT_FALSE(answer->isMyMsg);
    EXPECT_EQ(answer->content, QStringLiteral("您好，客服已收到"));

    // A picture handed over: its upload runs, then it is sent with the server's address.
    const QString path = QDir(testsupport::testHome()).filePath(QStringLiteral("shot.png"));
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(QColor(QStringLiteral("#4A90E2")));
    ASSERT_TRUE(picture.save(path));
    auto pic = message(chatId, QStringLiteral("pic-1"), 0, now, true, KVMessageTypePicture, QString(), KVMessageStatusQueued, false);
    pic->fileurl = QStringLiteral("(null)");
    pic->setFilepath(path);
    pic->width = 64;
    pic->height = 48;
    ASSERT_TRUE(KVMessageDBHelper::insertMessage(pic));
    chat->sendMessage(pic, 1);
    // Stored queued, then sending with its upload under way, its cell showing the progress.
    EXPECT_EQ(row(QStringLiteral("pic-1"))->status, KVMessageStatusSending);
    testsupport::screenshot(window.get(), QStringLiteral("chat-server-sending"));
    QSet<QString> progressShown;
    ASSERT_TRUE(until([&] {
        if (auto *cell = qobject_cast<QNMessageOfPictureBaseCell *>(cellOf(QStringLiteral("pic-1"))))
            if (cell->progressLabel() && cell->progressLabel()->isVisibleTo(cell) && !cell->progressLabel()->text().isEmpty())
                progressShown.insert(cell->progressLabel()->text());
        return row(QStringLiteral("pic-1"))->status == KVMessageStatusSuccess;
    }));
    EXPECT_FALSE(progressShown.isEmpty());
    const auto picOnServer = service.messageWithGuid(QStringLiteral("pic-1"));
    ASSERT_TRUE(picOnServer);
    EXPECT_TRUE(picOnServer->content.value(QStringLiteral("url")).toString().startsWith(server->httpBase()));
    EXPECT_EQ(row(QStringLiteral("pic-1"))->msgid, picOnServer->msgid);
    ASSERT_TRUE(until([&] { return guids().size() == 4; }));
    int stored = 0;
    for (const auto &m : service.messages())
        stored += m.guid == textGuid || m.guid == QStringLiteral("pic-1");
    EXPECT_EQ(stored, 2);
    settle();
    testsupport::screenshot(window.get(), QStringLiteral("chat-server-answered"));
}

TEST_F(ChatScreenServer, PagingGoesThroughTheStoreThenTheServerWhileTheServicePushes)
{
    // 70 past messages on the server, the newest 25 of them also in the store.
    QList<lumora::MessageService::Message> past;
    for (int i = 0; i < 70; ++i)
        past << service.addHistory(uid, i % 3 == 0, textContent(QStringLiteral("历史消息 %1").arg(i)), now - 7200 + i * 90, true);
    for (int i = 45; i < 70; ++i) {
        auto m = KVMessageItem::parserOnlineMessage(lumora::MessageService::messageJson(past.at(i)));
        ASSERT_TRUE(m);
        m->viewed = true;
        ASSERT_TRUE(KVMessageDBHelper::insertMessage(m));
    }
    openFromList();
    ASSERT_EQ(guids().size(), 20);

    const QStringList pushed = pageToTheEnd(1, 8);
    QStringList expected;
    for (const auto &m : past)
        expected << m.guid;
    expected << pushed;
    EXPECT_EQ(guids(), expected);
    // Server pages were asked for with the oldest message shown as the anchor.
    const auto pages = requests(lumora::wire::method::kMessageRecord);
    ASSERT_GE(pages.size(), 3);
    EXPECT_EQ(pages.first().body.value(QStringLiteral("msgid")).toString(), QString::number(past.at(45).msgid));
    EXPECT_EQ(pages.first().body.value(QStringLiteral("num")).toString(), QStringLiteral("15"));
    // Shown, never stored.
    EXPECT_FALSE(KVMessageDBHelper::selectMessageWithGuid(past.at(0).guid));
    settle();
    testsupport::screenshot(window.get(), QStringLiteral("chat-server-history-end"));
}

TEST_F(ChatScreenServer, ARecallTurnsTheRightRowOnceAndARefusalShowsTheServersText)
{
    openFromList();
    chat->didSendTextAction(platform::AttributedString(QStringLiteral("这条我要撤回")));
    const QString mine = guids().first();
    ASSERT_TRUE(until([&] { return row(mine)->status == KVMessageStatusSuccess; }));
    // Rows move before the answer: a push below, the menu's row remembered.
    const auto theirs = service.serviceSend(uid, textContent(QStringLiteral("请稍等")));
    chat->setMenuControllerSelectedIndexPath(platform::IndexPath{0, rowOf(mine)});
    chat->runMenuItem(QNMT_BaseChatController::MenuRevoke);
    ASSERT_TRUE(until([&] { return guids().contains(theirs.guid); }));
    ASSERT_TRUE(until([&] { return row(mine)->categoryType() == KVMessageCategoryTypeSystemTip; }));
    settle(1);
    EXPECT_EQ(guids().count(mine), 1);
    EXPECT_EQ(row(theirs.guid)->categoryType(), KVMessageCategoryTypeMessage);
    EXPECT_TRUE(service.messageWithGuid(mine)->recalled);
    EXPECT_EQ(KVMessageDBHelper::selectMessageWithGuid(mine)->msgType, KVMessageTypeSystemTip);
    testsupport::screenshot(window.get(), QStringLiteral("chat-server-recalled"));

    // The service's message is not the user's to recall: the server's own text is shown.
    chat->setMenuControllerSelectedIndexPath(platform::IndexPath{0, rowOf(theirs.guid)});
    chat->runMenuItem(QNMT_BaseChatController::MenuRevoke);
    ASSERT_TRUE(until([&] {
        for (auto *label : chat->view()->findChildren<platform::Label *>())
            if (label->text() == QStringLiteral("只能撤回自己发送的消息") && label->isVisibleTo(chat->view()))
                return true;
        return false;
    }));
    EXPECT_EQ(row(theirs.guid)->categoryType(), KVMessageCategoryTypeMessage);
    testsupport::screenshot(window.get(), QStringLiteral("chat-server-recall-refused"));
}

TEST_F(ChatScreenServer, AnotherConversationsPushShowsTheBannerAndLeavingAcknowledgesAndKeepsTheDraft)
{
    openFromList();
    const auto theirs = service.serviceSend(uid, textContent(QStringLiteral("在的，请讲")));
    ASSERT_TRUE(until([&] { return guids().contains(theirs.guid); }));

    // In the background the newest arrival is acknowledged.
    platform::NotificationCenter::defaultCenter().post(platform::ApplicationDidEnterBackgroundNotification);
    ASSERT_TRUE(until([&] {
        for (const auto &a : chatArrivals())
            if (a.value(QStringLiteral("max_msgid")).toString() == QString::number(theirs.msgid))
                return true;
        return false;
    }));

    auto other = std::make_shared<KVMessageItem>();
    other->chatId = 1234567;
    other->fromId = 555;
    other->guid = QStringLiteral("elsewhere");
    other->msgid = 9;
    other->content = QStringLiteral("另一个会话的消息");
    other->msgTime = now;
    platform::NotificationCenter::defaultCenter().post(KVMessageCenterDidReceivedMessageNoti, QVariant::fromValue(other));
    settle();
    ASSERT_TRUE(chat->mChatReminderView());
    EXPECT_TRUE(chat->mChatReminderView()->isVisibleTo(chat->view()));
    EXPECT_FALSE(guids().contains(QStringLiteral("elsewhere")));
    testsupport::screenshot(window.get(), QStringLiteral("chat-server-banner"));

    // Leaving: the draft goes into the row and the acknowledgement to the server.
    const auto late = service.serviceSend(uid, textContent(QStringLiteral("还在吗？")));
    ASSERT_TRUE(until([&] { return guids().contains(late.guid); }));
    chat->messageInputView()->inputTextView()->setText(QStringLiteral("稍后回复你"));
    navigation->popViewControllerAnimated(false);
    ASSERT_TRUE(until([&] {
        for (const auto &a : chatArrivals())
            if (a.value(QStringLiteral("max_msgid")).toString() == QString::number(late.msgid))
                return true;
        return false;
    }));
    const auto stored = KVChatListDBHelper::selectChatListItemWithContactId(chatId);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->remindState, KVChatUserRemindStateDraft);
    EXPECT_EQ(stored->content, QStringLiteral("稍后回复你"));
    EXPECT_EQ(stored->unReadCount, 0);
}

TEST_F(ChatScreenServer, AHistoryOfTenThousandIsPagedToItsEndEveryMessageOnceInOrder)
{
    // 10,000 past messages on the server, the newest 4,000 of them also in the store.
    constexpr int kPast = 10000;
    constexpr int kStored = 4000;
    QList<lumora::MessageService::Message> past;
    past.reserve(kPast);
    for (int i = 0; i < kPast; ++i)
        past << service.addHistory(uid, i % 2 == 0, textContent(QStringLiteral("第 %1 条").arg(i)), now - 900000 + i * 60, true);
    KVMessageItemList stored;
    for (int i = kPast - kStored; i < kPast; ++i) {
        auto m = KVMessageItem::parserOnlineMessage(lumora::MessageService::messageJson(past.at(i)));
        m->viewed = true;
        stored << m;
    }
    ASSERT_TRUE(KVMessageDBHelper::insertMessages(stored));
    openFromList();

    const QStringList pushed = pageToTheEnd(40, 2000);
    QStringList expected;
    for (const auto &m : past)
        expected << m.guid;
    expected << pushed;
    const QStringList shown = guids();
    EXPECT_EQ(shown.size(), expected.size());
    EXPECT_TRUE(shown == expected) << "first difference at "
                                    << std::distance(shown.cbegin(), std::mismatch(shown.cbegin(), shown.cend(), expected.cbegin(), expected.cend()).first);
}
