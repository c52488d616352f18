#pragma once

// The chat screen pushed under a navigation controller in a window of its own, on the store
// of a signed-in account, with the manual clock. Faces draw as pictures, as the app installs
// them at start.
#include "KVApp.h"
#include "../../ChatListScreenFixture.h"
#include "KVAccountManager.h"
#include "KVAudioPlayer.h"
#include "KVChatListDBHelper.h"
#include "KVContactItem.h"
#include "KVControllerPushHelper.h"
#include "KVDatabaseManager.h"
#include "KVLocalizedHelper.h"
#include "KVMessageDBHelper.h"
#include "KVMessageItem.h"
#include "KVVoiceTranslateManager.h"
#include "QNBaseMessageCell.h"
#include "QNEmojiDataManager.h"
#include "QNFaceList.h"
#include "QNMT_BaseChatController.h"

#include <TestSupport.h>
#include <platform/Clock.h>
#include <platform/UserDefaults.h>
#include <platform/ui/AttributedLabel.h>
#include <platform/ui/Label.h>
#include <platform/ui/MenuController.h>
#include <platform/ui/NavigationController.h>
#include <platform/ui/TableView.h>
#include <platform/ui/Window.h>

#include <gtest/gtest.h>

#include <QPointer>

#include <memory>

class ChatScreenFixture {
public:
    ChatScreenFixture() { QNFaceList::installAsLabelFaceProvider(); }
    ~ChatScreenFixture()
    {
        closeScreen();
        platform::AttributedLabel::setFaceProvider({});
    }

    // Signed in as the conversation list's tests are, in Chinese.
    static void signIn(qint32 uid) { ChatListScreenFixture::signIn(uid); }
    static void signOut()
    {
        KVAccountManager::sharedManager().setAccount(nullptr);
        KVDatabaseManager::closeUserTableDatabase();
        KVDatabaseManager::sharedManager().setCommonDatabase(nullptr);
    }

    static KVContactItemPtr contact(qint64 groupId, const QString &name = QStringLiteral("客服小美"))
    {
        auto c = std::make_shared<KVContactItem>();
        c->groupId = groupId;
        c->contactId = 10000;
        c->setNickname(name);
        return c;
    }

    // A message of the conversation, stored unless said otherwise.
    static KVMessageItemPtr message(qint64 chatId, const QString &guid, qint64 msgid, qint64 time, bool own,
                                    KVMessageType type = KVMessageTypeText, const QString &content = QString(),
                                    KVMessageStatus status = KVMessageStatusSuccess, bool store = true)
    {
        auto m = std::make_shared<KVMessageItem>();
        m->chatId = chatId;
        m->fromId = own ? KVAccountManager::currentAccount()->uid : 10000;
        m->isMyMsg = own;
        m->msgType = type;
        m->content = content.isNull() ? QStringLiteral("消息 %1").arg(guid) : content;
        m->guid = guid;
        m->msgid = msgid;
        m->msgTime = time;
        m->status = status;
        m->viewed = true;
        m->isRead = own;
        if (store) {
            EXPECT_TRUE(KVMessageDBHelper::insertMessage(m));
        }
        return m;
    }

    // A fresh window showing a navigation stack with an empty root screen.
    void showWindow()
    {
        window = std::make_unique<platform::Window>();
        platform::Window::setAppDelegateWindow(window.get());
        root = new platform::ViewController;
        navigation = new platform::NavigationController(root);
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
    }

    // The customer-service conversation opened as a user does: its row in the conversation list,
    // tapped. The row is stored unless the service's messages made it already.
    void openFromList(qint64 chatId, qint64 lastMsgTime, bool rowStored = false)
    {
        if (!rowStored) {
            auto row = std::make_shared<KVChatListItem>();
            row->groupId = chatId;
            row->contactId = 10000;
            row->nickname = QStringLiteral("客服");
            row->lastMsgTime = lastMsgTime;
            ASSERT_TRUE(KVChatListDBHelper::insertChatListItems({row}));
        }
        window = std::make_unique<platform::Window>();
        platform::Window::setAppDelegateWindow(window.get());
        auto *list = new KVChatListController(KVApp::shared().chatLinks());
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

    void openScreen(const KVContactItemPtr &who)
    {
        showWindow();
        chat = KVControllerPushHelper::chatViewCtlWithContactItem(KVApp::shared().chatLinks(), who, navigation, false);
        settle();
    }

    void closeScreen()
    {
        if (!window)
            return;
        KVAudioPlayer::stopAudio();
        // The chat puts its two items into the app's one edit menu, which outlives the screen.
        platform::MenuController::sharedMenuController().hideMenu(false);
        platform::MenuController::sharedMenuController().setMenuItems({});
        platform::Window::setAppDelegateWindow(nullptr);
        window.reset();
        testsupport::drainEvents();
        QNMT_BaseChatController::waitForBackgroundWork();
        testsupport::drainEvents();
    }

    // Runs what is due: the event loop, the background jobs and what they hand back (the
    // emoji panel's groups come from the emoji data's own queue).
    void settle(double seconds = 0.5)
    {
        for (int i = 0; i < 4; ++i) {
            clock.advance(seconds / 4);
            testsupport::drainEvents();
            QNMT_BaseChatController::waitForBackgroundWork();
            QNEmojiDataManager::sharedEmojiManager().waitForQueue();
        }
        testsupport::drainEvents();
        if (chat && chat->messageTableView())
            chat->messageTableView()->layoutCells();
    }

    // The user pulls the table past its top and lets go: the scroll layer asks for the next
    // older page.
    void pullForOlder()
    {
        platform::TableView *table = chat->messageTableView();
        chat->scrollViewWillBeginDragging(table);
        table->setContentOffset(QPointF(0, -60), false);
        chat->scrollViewDidEndDragging(table, true);
        chat->scrollViewDidEndDecelerating(table);
    }

    // The message rows (category 0 and recall notices), top first, by guid.
    QStringList guids() const
    {
        QStringList out;
        for (const KVMessageItemPtr &row : chat->messageArray())
            if (row->categoryType() != KVMessageCategoryTypeDate)
                out << row->guid;
        return out;
    }
    qint64 rowOf(const QString &guid) const { return chat->searchMessageIndexWithGuid(guid); }
    KVMessageItemPtr row(const QString &guid) const
    {
        const qint64 r = rowOf(guid);
        return r >= 0 ? chat->messageArray().at(r) : nullptr;
    }
    QNBaseMessageCell *cellOf(const QString &guid) const
    {
        const qint64 row = rowOf(guid);
        if (row < 0)
            return nullptr;
        chat->messageTableView()->scrollToRowAtIndexPath({0, row}, platform::TableView::ScrollPosition::Middle, false);
        chat->messageTableView()->layoutCells();
        return qobject_cast<QNBaseMessageCell *>(chat->messageTableView()->cellForRowAtIndexPath({0, row}));
    }

    testsupport::ManualClock clock;
    std::unique_ptr<platform::Window> window;
    QPointer<platform::ViewController> root;
    QPointer<platform::NavigationController> navigation;
    QPointer<QNMT_BaseChatController> chat;
};
