/*
 * Puts the conversation list on screen for a test and lets the test read and work it by row. A
 * test installs an account with signIn and stores rows with insert; openScreen then builds the
 * window, the navigation controller and the list, and lays the cells out once. The helpers that
 * take a row, and names, read that laid-out table, so they need an open screen. closeScreen takes
 * the window down again, and the destructor follows it by clearing the account and the databases.
 */
#pragma once

// The conversation list shown in a window of its own under a navigation controller, on the
// store of a signed-in account, with the manual clock.
#include "KVApp.h"
#include "KVAccountManager.h"
#include "KVChatListCell.h"
#include "KVChatListController.h"
#include "KVChatListDBHelper.h"
#include "KVDatabaseManager.h"
#include "KVLocalizedHelper.h"
#include "KVNetworkReachabilityManager.h"
#include "KVNetworkReachabilityMonitor.h"

#include <TestSupport.h>
#include <platform/Clock.h>
#include <platform/ui/Button.h>
#include <platform/ui/Label.h>
#include <platform/ui/NavigationController.h>
#include <platform/ui/Window.h>

#include <gtest/gtest.h>

#include <QPointer>

#include <algorithm>
#include <memory>

class ChatListScreenFixture {
public:
    // Declared first, so it outlives the window: members are destroyed in reverse order.
    testsupport::ManualClock clock;
    std::unique_ptr<platform::Window> window;
    // Watched, not owned: a QPointer reads null once its object is destroyed, so neither dangles
    // after the window has gone.
    QPointer<platform::NavigationController> navigation;
    QPointer<KVChatListController> list;

    // The screen goes first. Its queued work is drained while the account and the databases are
    // still in place, and only then are they taken away.
    ~ChatListScreenFixture()
    {
        closeScreen();
        KVAccountManager::sharedManager().setAccount(nullptr);
        KVDatabaseManager::closeUserTableDatabase();
        KVDatabaseManager::sharedManager().setCommonDatabase(nullptr);
    }

    // Sets the language as well, because swipe buttons are looked up by their Chinese titles and
    // an earlier test may have left another one.
    static void signIn(qint32 uid, const QString &session = {})
    {
        KVLocalizedHelper::shared().changeBundle(QStringLiteral("zh-Hans"));
        auto account = std::make_shared<KVAccount>();
        account->uid = uid;
        account->sessionId = session;
        account->isLogin = 1;
        account->sellerInfo = std::make_shared<KVAccountSellerItem>();
        account->sellerInfo->serviceUid = QStringLiteral("10000");
        account->sellerInfo->serviceName = QStringLiteral("客服");
        KVAccountManager::sharedManager().setAccount(account);
    }

    void openScreen()
    {
        window = std::make_unique<platform::Window>();
        platform::Window::setAppDelegateWindow(window.get());
        list = new KVChatListController(KVApp::shared().chatLinks());
        navigation = new platform::NavigationController(list);
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
        // What showing the page has queued runs before the cells are laid out, so cellAt and names
        // can be used as soon as this returns.
        testsupport::drainEvents();
        list->listTableView()->layoutCells();
    }

    void closeScreen()
    {
        // A second call returns here: ChatListServer closes the screen in its TearDown, and the
        // destructor calls this again.
        if (!window)
            return;
        // Unregistered before it is destroyed, so the application is not left with a pointer to a
        // dead window.
        platform::Window::setAppDelegateWindow(nullptr);
        window.reset();
        testsupport::drainEvents();
    }

    // A conversation with the contact 100 + groupId, its last message `time` seconds after 8:00
    // of the manual clock's day.
    static KVChatListItemPtr conversation(qint64 groupId, const QString &name, qint64 time, qint32 unread = 0)
    {
        // Worked out once. A `time` of 90 gives a last message at 8:01:30, and a negative one
        // falls before eight.
        static const qint64 morning =
            QDateTime(QDate(2026, 12, 14), QTime(8, 0), platform::Clock::timeZone()).toSecsSinceEpoch();
        auto r = std::make_shared<KVChatListItem>();
        r->groupId = groupId;
        r->contactId = 100 + groupId;
        r->nickname = name;
        r->content = QStringLiteral("您好，请问有什么可以帮您？");
        r->lastMsgTime = morning + time;
        r->unReadCount = unread;
        return r;
    }
    // The type doubles as the group id. The contact id that conversation derives from it, 100 +
    // type, is put back to 0.
    static KVChatListItemPtr notice(qint64 type, const QString &name, qint64 time, qint32 unread = 0)
    {
        auto r = conversation(type, name, time, unread);
        r->categoryType = KVChatListCategoryTypeNotice;
        r->contactId = 0;
        r->content = QStringLiteral("您的翻译时长套餐已到账");
        return r;
    }
    // A failed insert returns from this helper alone; the calling test runs on with the failure
    // recorded.
    static void insert(const KVChatListItemList &rows) { ASSERT_TRUE(KVChatListDBHelper::insertChatListItems(rows)); }

    // Null when the table has no cell for the row or the cell is of another class.
    KVChatListCell *cellAt(qint64 row) const
    {
        return qobject_cast<KVChatListCell *>(list->listTableView()->cellForRowAtIndexPath({0, row}));
    }
    // The names of the rows on screen, top first.
    QStringList names() const
    {
        QList<platform::IndexPath> rows = list->listTableView()->indexPathsForVisibleRows();
        std::sort(rows.begin(), rows.end());
        QStringList out;
        for (const auto &ip : rows) {
            if (auto *cell = cellAt(ip.row))
                out.append(cell->nameLabel()->text());
        }
        return out;
    }
    QStringList swipeTitles(qint64 row) const
    {
        // Opened without animation, so the buttons can be read at once, and closed again below so
        // the row is left as it was.
        list->listTableView()->showSwipeActionsForRowAtIndexPath({0, row}, false);
        QStringList out;
        for (platform::Button *b : cellAt(row)->swipeButtons())
            out.append(b->currentTitle());
        list->listTableView()->hideSwipeActions(false);
        return out;
    }
    // Taps the first button whose title matches exactly and leaves the row as the tap leaves it. A
    // missing title fails the test without stopping it.
    void tapSwipeButton(qint64 row, const QString &title) const
    {
        list->listTableView()->showSwipeActionsForRowAtIndexPath({0, row}, false);
        for (platform::Button *b : cellAt(row)->swipeButtons()) {
            if (b->currentTitle() == title) {
                testsupport::tap(b);
                return;
            }
        }
        ADD_FAILURE() << "no button " << title.toStdString() << " on row " << row;
    }

    // The network as the reachability monitor reports it.
    static void setReachable(bool reachable)
    {
        KVNetworkReachabilityManager::sharedNetManager();
        KVNetworkReachabilityMonitor::sharedMonitor().updateNetworkInformation(
            reachable ? platform::NetworkInformation::Reachability::Online : platform::NetworkInformation::Reachability::Disconnected,
            platform::NetworkInformation::TransportMedium::Ethernet);
    }

    void shot(const QString &name) const { testsupport::screenshot(window.get(), name); }
};
