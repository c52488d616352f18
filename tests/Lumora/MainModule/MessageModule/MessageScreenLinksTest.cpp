// The message screens made with links of a test's own: what they send, mark read and announce
// goes where their links lead, and they listen where they were told, not to the process's
// objects.
#include "KVApp.h"
#include "Chat/ChatScreenFixture.h"

#include "KVChatLinks.h"
#include "KVChatListCell.h"
#include "KVChatListController.h"
#include "KVChatListDBHelper.h"
#include "KVMessageReadManager.h"
#include "KVNotificationNames.h"
#include "QNSendMessageManager.h"

#include <NotificationLog.h>
#include <TestSupport.h>
#include <platform/NotificationCenter.h>
#include <platform/ui/Button.h>

#include <gtest/gtest.h>

#include <tuple>

namespace {

// The account's lines and marks as the screens use them, recorded.
class RecordingLines final : public KVConversationLines {
public:
    void send(const KVMessageItemPtr &message, quint64 sendType) override { sent.append({message->content, sendType}); }
    void resend(const KVMessageItemPtr &message, quint64 sendType) override { sent.append({message->content, sendType}); }
    void cancel(const QString &) override {}
    void acknowledge(qint32 chatId, qint64 upToMsgid) override { acknowledged.append({chatId, upToMsgid}); }
    QList<QPair<QString, quint64>> sent;
    QList<QPair<qint32, qint64>> acknowledged;
};

class RecordingAccount final : public KVChatAccount {
public:
    void markRead(const KVMessageItemPtr &message) override { marked.append(message->guid); }
    void clearUnread(qint32 chatId, qint64 upToMsgid, quint64 categoryType) override
    {
        cleared.append({chatId, upToMsgid, categoryType});
    }
    QNSendMessageManagerDelegate *sendDelegate() override { return delegate; }
    void setSendDelegate(QNSendMessageManagerDelegate *d) override { delegate = d; }
    qint64 parserState() override { return 1; }
    QStringList marked;
    QList<std::tuple<qint32, qint64, quint64>> cleared;
    QNSendMessageManagerDelegate *delegate = nullptr;
};

// The services of an application object with the test's own centre (the process's other
// services; no static is changed).
KVAppServices withCentre(platform::NotificationCenter &center)
{
    const KVAppServices &process = KVApp::shared().services;
    return KVAppServices{center, process.application, process.defaults, process.strings, process.settings,
                         process.pages, process.keyboard, process.keyboardManager, process.requests,
                         process.channel, process.gestures, process.voiceLoads, process.thumbnails,
                         process.session};
}

// The links of the test's application object, with the account and the send lines replaced by
// the test's.
KVChatLinks ownLinks(const KVApp &app, const std::shared_ptr<RecordingAccount> &account,
                     const std::shared_ptr<RecordingLines> &lines)
{
    const platform::NotificationCenter &center = app.services.center;
    KVChatLinks links = app.chatLinks();
    EXPECT_EQ(&links.center, &center);
    EXPECT_EQ(&links.screens.center, &center);
    EXPECT_EQ(links.screens.app, &app);
    EXPECT_EQ(&app.screenLinks().center, &center);
    links.account = account;
    links.conversation.lines = lines;
    return links;
}

// Records what a centre of the test's own carried of these names.
void observe(platform::NotificationCenter &center, QObject *owner, const QStringList &names, QStringList *seen)
{
    for (const QString &name : names)
        center.addObserver(name, [seen](const platform::Notification &n) { seen->append(n.name); }, owner);
}

class MessageScreenLinks : public ::testing::Test, public ChatScreenFixture {
protected:
    void SetUp() override { signIn(7401); }
    void TearDown() override
    {
        closeScreen();
        signOut();
    }
    platform::NotificationCenter center;
    // The test's application object: it outlives the screens made with its links.
    const KVApp app{withCentre(center)};
    std::shared_ptr<RecordingAccount> account = std::make_shared<RecordingAccount>();
    std::shared_ptr<RecordingLines> lines = std::make_shared<RecordingLines>();
    QObject observerOwner;

    // The conversation list, made with the test's links, shown in a window of its own.
    KVChatListController *showListWithOwnLinks()
    {
        window = std::make_unique<platform::Window>();
        platform::Window::setAppDelegateWindow(window.get());
        auto *list = new KVChatListController(ownLinks(app, account, lines));
        root = list;
        navigation = new platform::NavigationController(list);
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
        testsupport::drainEvents();
        return list;
    }
};

} // namespace

TEST_F(MessageScreenLinks, TheConversationListRepliesAndMarksReadThroughItsLinks)
{
    constexpr qint64 chatId = 1007401;
    const qint64 now = qint64(platform::Clock::now());
    message(chatId, QStringLiteral("older"), 40, now - 120, false);
    message(chatId, QStringLiteral("newest"), 41, now - 60, false);
    auto row = std::make_shared<KVChatListItem>();
    row->groupId = chatId;
    row->contactId = 10000;
    row->nickname = QStringLiteral("客服");
    row->lastMsgTime = now - 60;
    row->msgid = 41;
    row->unReadCount = 2;
    ASSERT_TRUE(KVChatListDBHelper::insertChatListItems({row}));
    QStringList seen;
    observe(center, &observerOwner, {KVMessageCenterDidMessageReadNotification, KVMessageCenterUpdateUnReadCountNoti},
            &seen);
    testsupport::NotificationLog process({KVMessageCenterDidMessageReadNotification, KVMessageCenterUpdateUnReadCountNoti});

    KVChatListController *list = showListWithOwnLinks();
    platform::TableView *table = list->listTableView();
    table->layoutCells();
    table->showSwipeActionsForRowAtIndexPath({0, 0}, false);
    auto *cell = qobject_cast<KVChatListCell *>(table->cellForRowAtIndexPath({0, 0}));
    ASSERT_TRUE(cell);
    platform::Button *reply = nullptr;
    for (platform::Button *b : cell->swipeButtons())
        if (b->currentTitle() == QStringLiteral("回复:好的"))
            reply = b;
    ASSERT_TRUE(reply);
    testsupport::tap(reply);

    ASSERT_EQ(lines->sent.size(), 1);
    EXPECT_EQ(lines->sent.first().first.toStdString(), "好的");
    EXPECT_EQ(lines->sent.first().second, 1u);
    EXPECT_EQ(account->marked.join(QLatin1Char(',')).toStdString(), "newest");
    ASSERT_EQ(account->cleared.size(), 1);
    EXPECT_EQ(account->cleared.first(),
              std::make_tuple(qint32(chatId), qint64(41), quint64(KVChatListCategoryTypeConversation)));
    EXPECT_EQ(seen.join(QLatin1Char(',')).toStdString(),
              "KVMessageCenterDidMessageReadNotification,KVMessageCenterUpdateUnReadCountNoti");
    EXPECT_TRUE(process.names().isEmpty()) << process.names().join(QLatin1Char(',')).toStdString();
}

TEST_F(MessageScreenLinks, TheChatScreenFollowsTheSendLinesAndTheCentreItWasMadeWith)
{
    constexpr qint64 chatId = 1007402;
    const qint64 now = qint64(platform::Clock::now());
    auto unread = message(chatId, QStringLiteral("u1"), 77, now - 60, false);

    showWindow();
    auto *screen = new QNMT_BaseChatController(ownLinks(app, account, lines));
    chat = screen;
    screen->configCurrentChatViewController(contact(chatId, QStringLiteral("客服小美")), 1);
    navigation->pushViewController(screen, false);
    settle(1);

    // The screen is the one told of the account's sends, and acknowledges what it showed.
    EXPECT_EQ(account->delegate, static_cast<QNSendMessageManagerDelegate *>(screen));
    EXPECT_TRUE(lines->acknowledged.contains(qMakePair(qint32(chatId), qint64(77))));

    // Typing shows from the screen's own centre; the process's centre does not reach it.
    platform::NotificationCenter::defaultCenter().post(KVMessageCenterForUserInputtingNoti, QVariant(chatId));
    testsupport::drainEvents();
    EXPECT_EQ(chat->titleLabel()->text().toStdString(), "客服小美");
    center.post(KVMessageCenterForUserInputtingNoti, QVariant(chatId));
    testsupport::drainEvents();
    EXPECT_EQ(chat->titleLabel()->text().toStdString(), "对方正在输入.");

    // Gone, it is no longer the account's send delegate.
    closeScreen();
    EXPECT_FALSE(chat);
    EXPECT_EQ(account->delegate, nullptr);
}

// A conversation tapped in a list made with the test's links opens on a chat screen made with
// the same links: it is the one the test's account tells of its sends, and its lines acknowledge
// what it showed.
TEST_F(MessageScreenLinks, AConversationTappedInTheListOpensWithTheListsLinks)
{
    constexpr qint64 chatId = 1007403;
    const qint64 now = qint64(platform::Clock::now());
    message(chatId, QStringLiteral("u1"), 78, now - 60, false);
    auto row = std::make_shared<KVChatListItem>();
    row->groupId = chatId;
    row->contactId = 10000;
    row->nickname = QStringLiteral("客服");
    row->lastMsgTime = now - 60;
    row->msgid = 78;
    ASSERT_TRUE(KVChatListDBHelper::insertChatListItems({row}));

    KVChatListController *list = showListWithOwnLinks();
    list->didSelectRowAtIndexPath(list->listTableView(), platform::IndexPath{0, 0});
    chat = qobject_cast<QNMT_BaseChatController *>(navigation->topViewController());
    ASSERT_TRUE(chat);
    settle(1);

    EXPECT_EQ(account->delegate, static_cast<QNSendMessageManagerDelegate *>(chat.data()));
    EXPECT_TRUE(lines->acknowledged.contains(qMakePair(qint32(chatId), qint64(78))));
}
