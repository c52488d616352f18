#pragma once

// The three chat layers as one test screen (the chat controller's place taken by a recorder),
// shown in a window under a navigation controller on the default phone (375 x 812, status bar
// 44, home indicator 34), on the manual clock, with a signed-in user 1001 in chat 500.

#include "KVApp.h"
#include "KVAccountManager.h"
#include "KVContactItem.h"
#include "KVDatabaseManager.h"
#include "KVLocalizedHelper.h"
#include "KVMessageItem.h"
#include "QNEmojiDataManager.h"
#include "QNMT_TableViewController.h"

#include <TestSupport.h>
#include <platform/Device.h>
#include <platform/ui/NavigationController.h>
#include <platform/ui/Window.h>

#include <gtest/gtest.h>

#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>

class ChatLayersScreen : public QNMT_TableViewController, public QNMT_ScrollViewControllerViewDelegate {
public:
    explicit ChatLayersScreen(const KVChatLinks &links = KVApp::shared().chatLinks()) : QNMT_TableViewController(links) {}

    QList<KVMessageItemPtr> sent;       // sendMessage, in order
    QStringList sentChatTypes;
    int freshRequests = 0;
    bool translating = false;

    void sendMessage(const KVMessageItemPtr &message, qint64 type) override
    {
        sent.append(message);
        sentChatTypes.append(QString::number(type));
        // The chat controller shows the row of what it sends (a voice message has its row).
        if (!isExistMessage(message))
            insertOneDataMessage(message, true);
    }
    using QNMT_TableViewController::sendMessage;
    std::function<void()> onFreshMoreMessages; // the page's answer, when a test gives one
    void freshMoreMessages() override
    {
        ++freshRequests;
        if (onFreshMoreMessages)
            onFreshMoreMessages();
    }
    bool isTranslating() override { return translating; }
    void didClickChatReminderView() override {}
    // Told of each scroll before the layers hear of it.
    std::function<void(platform::ScrollView *)> beforeScroll;
    void scrollViewDidScroll(platform::ScrollView *scrollView) override
    {
        if (beforeScroll)
            beforeScroll(scrollView);
        QNMT_TableViewController::scrollViewDidScroll(scrollView);
    }

protected:
    void viewDidLoad() override
    {
        QNMT_TableViewController::viewDidLoad();
        setMt_ScrollVCViewDelegate(this);
    }
};

class ChatLayersTest : public ::testing::Test {
protected:
    static constexpr qint64 kChat = 500;
    static constexpr qint32 kUid = 1001;
    static constexpr qint64 kBase = 1765700000; // seconds: the rows' times count from here

    std::unique_ptr<testsupport::ManualClock> clock;
    std::unique_ptr<platform::Window> window;
    QPointer<platform::NavigationController> navigation;
    QPointer<ChatLayersScreen> screen;
    KVContactItemPtr contact;

    void SetUp() override
    {
        clock = std::make_unique<testsupport::ManualClock>();
        KVLocalizedHelper::shared().changeBundle(QStringLiteral("zh-Hans"));
        auto account = std::make_shared<KVAccount>();
        account->uid = kUid;
        account->isLogin = 1;
        KVAccountManager::sharedManager().setAccount(account);
        contact = std::make_shared<KVContactItem>();
        contact->groupId = kChat;
        contact->contactId = 77;
        contact->setNickname(QStringLiteral("王译员"));
    }

    void TearDown() override
    {
        closeScreen();
        KVAccountManager::sharedManager().setAccount(nullptr);
        KVDatabaseManager::closeUserTableDatabase();
        KVLocalizedHelper::shared().setBundle(nullptr);
        clock.reset();
    }

    // Rows given before the view loads are the first page.
    void openScreen(const QList<KVMessageItemPtr> &rows = {}, qint64 chatType = 1)
    {
        // The chat controller builds the more panel's functions while it sets up.
        QNEmojiDataManager::sharedEmojiManager().configMoreMenuViewDataSource(chatType, false);
        window = std::make_unique<platform::Window>();
        platform::Window::setAppDelegateWindow(window.get());
        screen = new ChatLayersScreen;
        screen->setChatUser(contact);
        screen->setChatType(chatType);
        screen->messageArray() = rows;
        navigation = new platform::NavigationController(screen);
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
        testsupport::drainEvents();
        screen->layoutViews();
        screen->messageTableView()->layoutCells();
    }

    void closeScreen()
    {
        if (!window)
            return;
        platform::Window::setAppDelegateWindow(nullptr);
        window.reset();
        testsupport::drainEvents();
    }

    // A message of the conversation at kBase + seconds.
    static KVMessageItemPtr message(qint64 seconds, bool own = false, KVMessageType type = KVMessageTypeText,
                                    const QString &guid = {})
    {
        static int serial = 0;
        auto m = std::make_shared<KVMessageItem>();
        m->chatId = kChat;
        m->fromId = own ? kUid : 77;
        m->isMyMsg = own;
        m->msgType = type;
        m->msgTime = kBase + seconds;
        m->msgid = own ? 0 : 9000 + (++serial);
        m->guid = guid.isEmpty() ? QStringLiteral("g%1").arg(++serial) : guid;
        m->content = QStringLiteral("消息 %1").arg(seconds);
        if (type == KVMessageTypeVoice)
            m->duration = 3;
        return m;
    }

    // The rows as "t" (time row) and "m:<guid>".
    QStringList rowKinds() const
    {
        QStringList kinds;
        for (const KVMessageItemPtr &m : screen->messageArray())
            kinds << (m->categoryType() == KVMessageCategoryTypeDate ? QStringLiteral("t")
                                                                      : QStringLiteral("m:") + m->guid);
        return kinds;
    }

    // Many text rows, a minute apart, oldest first, with their time rows.
    static QList<KVMessageItemPtr> page(int count, qint64 from = 0)
    {
        QList<KVMessageItemPtr> newestFirst;
        for (int i = count - 1; i >= 0; --i)
            newestFirst << message(from + i * 60);
        return QNMT_TableViewController::insertDateMessage(newestFirst);
    }

    QWidget *root() const { return screen->view(); }
    void shot(const QString &name) const { testsupport::screenshot(window.get(), name); }
};
