// The message screens made with links of a test's own: what they send, mark read and announce
// goes where their links lead, and they listen where they were told, not to the process's
// objects.
#include "KVApp.h"
#include "Chat/ChatScreenFixture.h"

#include "KVChatLinks.h"
#include "KVChatListCell.h"
#include "KVChatListController.h"
#include "KVChatListDBHelper.h"
#include "KVDocumentManager.h"
#include "KVMenuCtlView.h"
#include "KVMenuCtlItemBtn.h"
#include "KVMessageReadManager.h"
#include "KVNotificationNames.h"
#include "QNSendMessageManager.h"

#include <LumoraWire.h>
#include <NotificationLog.h>
#include <TestSupport.h>
#include <platform/NotificationCenter.h>
#include <platform/ui/Button.h>
#include <platform/ui/TextView.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QKeyEvent>

#include <mutex>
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
    KVDocumentManager &documents() override { return ownDocuments; }
    KVDocumentManager ownDocuments;
    QStringList marked;
    QList<std::tuple<qint32, qint64, quint64>> cleared;
    QNSendMessageManagerDelegate *delegate = nullptr;
};

// The account's store as the screens reach it: reads answered from the account's file, every
// write recorded here and kept from the file (the file shows whether anything reached it).
// Writes may come from the model's queue.
class RecordingStore final : public KVConversationStore {
public:
    explicit RecordingStore(std::shared_ptr<KVConversationStore> file) : m_file(std::move(file)) {}
    QStringList writes() const
    {
        std::lock_guard lock(m_mutex);
        return m_writes;
    }

    std::optional<KVMessageItemList> unviewedMessages(qint32 chatId) override { return m_file->unviewedMessages(chatId); }
    std::optional<KVMessageItemList> unsentMessages(qint32 chatId) override { return m_file->unsentMessages(chatId); }
    std::optional<KVMessageItemList> messagePage(qint32 chatId, qint64 offset) override
    {
        return m_file->messagePage(chatId, offset);
    }
    std::optional<KVMessageItemList> messagesAfter(qint32 chatId, qint64 msgid) override
    {
        return m_file->messagesAfter(chatId, msgid);
    }
    KVMessageItemPtr message(const QString &guid) override { return m_file->message(guid); }
    KVMessageItemPtr newestMessage(qint32 chatId) override { return m_file->newestMessage(chatId); }
    KVChatListItemPtr conversationRow(qint64 chatId) override { return m_file->conversationRow(chatId); }
    std::optional<QList<KVChatListItemPtr>> conversationRows() override { return m_file->conversationRows(); }
    std::optional<KVChatListWindow> conversationWindow(qint64 first, qint64 count) override
    {
        return m_file->conversationWindow(first, count);
    }
    std::optional<KVChatListItemList> conversationRowsWithKeys(const QList<KVChatListKey> &keys) override
    {
        return m_file->conversationRowsWithKeys(keys);
    }
    qint32 unreadCount(qint32 chatId) override { return m_file->unreadCount(chatId); }
    KVContactItemPtr contact(qint64 groupId, qint64 contactId) override { return m_file->contact(groupId, contactId); }

    bool writeOutgoing(const KVMessageItemPtr &m, const KVContactItemPtr &) override { return note("outgoing " + m->content); }
    bool writeRecall(const KVMessageItemPtr &m) override { return note("recall " + m->guid); }
    bool writeVoiceText(const KVMessageItemPtr &m) override { return note("voice text " + m->guid); }
    bool deleteMessage(const QString &guid) override { return note("delete " + guid); }
    bool writeViewed(qint32 chatId) override { return note(QStringLiteral("viewed %1").arg(chatId)); }
    bool writeLeavingRow(KVChatUserRemindState, bool, const KVContactItemPtr &contact, const KVMessageItemPtr &) override
    {
        return note(QStringLiteral("leaving %1").arg(contact->groupId));
    }
    bool deleteConversationRow(const KVChatListItemPtr &row) override { return note(QStringLiteral("delete row %1").arg(row->groupId)); }
    bool writeRowPinned(bool pinned, const KVChatListItemPtr &row) override
    {
        return note(QStringLiteral("pinned %1 %2").arg(row->groupId).arg(pinned));
    }
    bool writeRowMarkedUnread(bool marked, const KVChatListItemPtr &row) override
    {
        return note(QStringLiteral("marked unread %1 %2").arg(row->groupId).arg(marked));
    }
    bool clearAllUnread() override { return note(QStringLiteral("all read")); }

private:
    bool note(const QString &write)
    {
        std::lock_guard lock(m_mutex);
        m_writes.append(write);
        return true;
    }
    const std::shared_ptr<KVConversationStore> m_file;
    mutable std::mutex m_mutex;
    QStringList m_writes;
};

// The request channel as the chat asks it: a recall accepted, no older history; the methods
// asked, in order. Main thread.
class AnsweringRequests final : public KVConversationRequests {
public:
    void request(const QString &method, const QJsonObject &, Reply reply) override
    {
        asked.append(method);
        if (method == QLatin1String(lumora::wire::method::kMessageRecall))
            reply(0, QString(), QJsonValue());
        else
            reply(0, QString(), QJsonArray());
    }
    QStringList asked;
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

// The conversation list and the chat screen made with a centre, a store and a request channel of
// the test's own, driven as a person does: a row pinned from its swipe, the conversation opened
// with a tap, a text sent, recalled from its menu, and the screen left. Every row they write goes
// to the store of their links and every notification they post to their centre; none reaches
// the account's file or the process's centre.
TEST_F(MessageScreenLinks, TheListAndTheChatWriteAndAnnounceOnlyThroughTheirLinks)
{
    constexpr qint64 chatId = 1007404;
    const qint64 now = qint64(platform::Clock::now());
    message(chatId, QStringLiteral("theirs"), 90, now - 60, false, KVMessageTypeText, QStringLiteral("您好"));
    auto listRow = std::make_shared<KVChatListItem>();
    listRow->groupId = chatId;
    listRow->contactId = 10000;
    listRow->nickname = QStringLiteral("客服");
    listRow->lastMsgTime = now - 60;
    listRow->msgid = 90;
    ASSERT_TRUE(KVChatListDBHelper::insertChatListItems({listRow}));
    const QStringList announced{KVMessageCenterDidMessageReadNotification, KVMessageCenterUpdateUnReadCountNoti,
                                KVMessageCenterUpdateChatlistDataNoti, KVMessageCenterDidSendMessageCallback,
                                KVMenuCtlViewShouldHideWhenScrollViewDidScrollNoti, UIApplicationDidTouchBeginNoti,
                                QNNotificationRevokeMessage};
    QStringList seen;
    observe(center, &observerOwner, announced, &seen);
    testsupport::NotificationLog process(announced);

    auto store = std::make_shared<RecordingStore>(app.conversationLinks().store);
    auto requests = std::make_shared<AnsweringRequests>();
    KVChatLinks links = ownLinks(app, account, lines);
    links.conversation.store = store;
    links.conversation.requests = requests;
    window = std::make_unique<platform::Window>();
    platform::Window::setAppDelegateWindow(window.get());
    auto *list = new KVChatListController(links);
    root = list;
    navigation = new platform::NavigationController(list);
    window->setRootViewController(navigation);
    window->makeKeyAndVisible();
    testsupport::drainEvents();

    // Pinned from the row's swipe.
    platform::TableView *table = list->listTableView();
    table->layoutCells();
    table->showSwipeActionsForRowAtIndexPath({0, 0}, false);
    auto *cell = qobject_cast<KVChatListCell *>(table->cellForRowAtIndexPath({0, 0}));
    ASSERT_TRUE(cell);
    platform::Button *pin = nullptr;
    for (platform::Button *b : cell->swipeButtons())
        if (b->currentTitle() == QStringLiteral("置顶"))
            pin = b;
    ASSERT_TRUE(pin);
    testsupport::tap(pin);
    testsupport::drainEvents();
    ASSERT_FALSE(table->swipedIndexPath());

    // Opened with a tap on the row.
    table->layoutCells();
    cell = qobject_cast<KVChatListCell *>(table->cellForRowAtIndexPath({0, 0}));
    ASSERT_TRUE(cell);
    testsupport::tap(cell);
    chat = qobject_cast<QNMT_BaseChatController *>(navigation->topViewController());
    ASSERT_TRUE(chat);
    settle(1);

    // A text typed and sent.
    platform::TextView *input = chat->messageInputView()->inputTextView();
    testsupport::tap(input);
    testsupport::typeText(input->focusProxy(), QStringLiteral("撤回我"));
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QCoreApplication::sendEvent(input->focusProxy(), &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QCoreApplication::sendEvent(input->focusProxy(), &release);
    settle();
    ASSERT_EQ(lines->sent.size(), 1);
    EXPECT_EQ(lines->sent.first().first.toStdString(), "撤回我");
    const QString mine = guids().last();
    ASSERT_EQ(row(mine)->content, QStringLiteral("撤回我"));
    // The line's answer, as the account's send lines give it.
    row(mine)->status = KVMessageStatusSuccess;
    row(mine)->msgid = 91;

    // Recalled from its menu.
    QNBaseMessageCell *bubble = cellOf(mine);
    ASSERT_TRUE(bubble);
    chat->setMenuControllerSelectedIndexPath(platform::IndexPath{0, rowOf(mine)});
    ASSERT_TRUE(chat->cellGestureLongPressCell(bubble, bubble->messageBackgroudView()->geometry()));
    auto *menu = qobject_cast<KVMenuCtlView *>(chat->lastMenuView());
    ASSERT_TRUE(menu);
    KVMenuCtlItemBtn *recall = nullptr;
    for (KVMenuCtlItemBtn *b : menu->buttons())
        if (b->property("tag").toLongLong() == QNMT_BaseChatController::MenuRevoke)
            recall = b;
    ASSERT_TRUE(recall);
    testsupport::tap(recall);
    settle();
    EXPECT_TRUE(requests->asked.contains(QLatin1String(lumora::wire::method::kMessageRecall)));
    EXPECT_EQ(row(mine)->msgType, KVMessageTypeSystemTip);

    // Left.
    navigation->popViewControllerAnimated(false);
    settle();
    QNMT_BaseChatController::waitForBackgroundWork();
    ASSERT_TRUE(testsupport::waitUntil([&] { return seen.contains(KVMessageCenterUpdateChatlistDataNoti); }));

    const QStringList writes = store->writes();
    for (const QString &expected : {QStringLiteral("pinned %1 1").arg(chatId), QStringLiteral("outgoing 撤回我"),
                                    QStringLiteral("recall ") + mine, QStringLiteral("leaving %1").arg(chatId)})
        EXPECT_TRUE(writes.contains(expected)) << expected.toStdString() << " in " << writes.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(seen.contains(KVMessageCenterDidMessageReadNotification)) << seen.join(QLatin1Char(',')).toStdString();
    // Nothing of it in the account's file or on the process's centre.
    EXPECT_FALSE(KVMessageDBHelper::selectMessageWithGuid(mine));
    EXPECT_FALSE(KVChatListDBHelper::selectChatListItemWithContactId(chatId)->sort);
    EXPECT_EQ(KVChatListDBHelper::selectChatListItemWithContactId(chatId)->msgid, 90);
    EXPECT_TRUE(process.names().isEmpty()) << process.names().join(QLatin1Char(',')).toStdString();
}
