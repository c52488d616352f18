#pragma once

// The notice list of one group pushed on a navigation controller in a window of its own, with
// the manual clock; the test signs the account in.
#include "KVApp.h"
#include "KVChatListDBHelper.h"
#include "KVNavigationController.h"
#include "KVMessageListController.h"
#include "KVNoticeMessageDBHelper.h"
#include "KVNotificationNames.h"

#include <TestSupport.h>
#include <platform/Clock.h>
#include <platform/NotificationCenter.h>
#include <platform/ui/NavigationController.h>
#include <platform/ui/TabBarController.h>
#include <platform/ui/Window.h>

#include <gtest/gtest.h>

#include <QDateTime>
#include <QJsonArray>
#include <QPointer>

#include <memory>

class NoticeListScreenFixture {
public:
    // The manual clock's start (2026-12-14 10:00), where the newest test notices sit.
    inline static const double kNow = double(QDateTime(QDate(2026, 12, 14), QTime(10, 0), platform::Clock::timeZone()).toSecsSinceEpoch());

    testsupport::ManualClock clock;
    std::unique_ptr<platform::Window> window;
    QPointer<platform::NavigationController> navigation;
    QPointer<KVMessageListController> list;

    ~NoticeListScreenFixture() { closeScreen(); }

    static QJsonObject value(const QString &text, const QString &color = QStringLiteral("#333333"))
    {
        return QJsonObject{{QStringLiteral("text"), text}, {QStringLiteral("color"), color}};
    }

    // A notice of the type with the id, `ago` seconds before kNow.
    static KVNoticeMessageItemPtr notice(qint32 type, qint64 id, double ago, const QString &tplId = QStringLiteral("4"),
                                         QJsonObject values = {}, const QJsonObject &link = {})
    {
        auto n = std::make_shared<KVNoticeMessageItem>();
        n->msgType = type;
        n->messageId = id;
        n->versionId = id;
        n->time = kNow - ago;
        n->tplId = tplId;
        if (values.isEmpty())
            values = {{QStringLiteral("key_1"), value(QStringLiteral("通知 %1").arg(id))},
                      {QStringLiteral("key_2"), value(QStringLiteral("您的账户有新的变动，请查看。"), QStringLiteral("#666666"))}};
        n->tplParamer = values;
        n->linkParamer = link;
        n->noticeName = QStringLiteral("系统通知");
        return n;
    }
    // `count` notices of the type, ids from `firstId` up, `gap` seconds apart, the newest `newestAgo`
    // before kNow.
    static KVNoticeMessageItemList series(qint32 type, qint64 firstId, int count, double gap, double newestAgo = 0)
    {
        KVNoticeMessageItemList out;
        for (int i = 0; i < count; ++i)
            out.append(notice(type, firstId + i, newestAgo + gap * (count - 1 - i)));
        return out;
    }
    static void store(const KVNoticeMessageItemList &notices)
    {
        ASSERT_TRUE(KVNoticeMessageDBHelper::insertMessages(notices));
    }
    // The notice group's conversation row.
    static KVChatListItemPtr group(qint32 type, const QString &name = QStringLiteral("系统通知"), qint32 unread = 0)
    {
        auto row = std::make_shared<KVChatListItem>();
        row->groupId = type;
        row->categoryType = KVChatListCategoryTypeNotice;
        row->nickname = name;
        row->lastMsgTime = kNow;
        row->unReadCount = unread;
        return row;
    }

    // The list of the group pushed over a first screen, in a tab as in the app.
    void openScreen(const KVChatListItemPtr &row)
    {
        window = std::make_unique<platform::Window>();
        platform::Window::setAppDelegateWindow(window.get());
        navigation = new KVNavigationController(new platform::ViewController);
        auto *tabs = new platform::TabBarController;
        tabs->setViewControllers({navigation});
        window->setRootViewController(tabs);
        window->makeKeyAndVisible();
        list = new KVMessageListController(row, KVApp::shared().chatLinks());
        navigation->pushViewController(list, false);
        testsupport::drainEvents();
        layOut();
    }
    void layOut() const
    {
        if (!list || !list->tableView())
            return;
        list->tableView()->layoutCells();
        testsupport::drainEvents();
    }
    void closeScreen()
    {
        if (!window)
            return;
        platform::Window::setAppDelegateWindow(nullptr);
        window.reset();
        testsupport::drainEvents();
    }

    // A notice reaching the app: stored, then announced as the pipeline does.
    static void arrive(const KVNoticeMessageItemPtr &n, bool stored = true)
    {
        if (stored) {
            ASSERT_TRUE(KVNoticeMessageDBHelper::insertMessage(n));
        }
        platform::NotificationCenter::defaultCenter().post(KVMessageCenterDidReceivedNoticeMessageNoti,
                                                           QVariant::fromValue(n));
    }

    QList<qint64> shownIds() const
    {
        QList<qint64> out;
        for (const auto &n : list->messageItems())
            out.append(n->messageId);
        return out;
    }
    // Scrolls the table to the offset as a user's scroll ends there.
    void scrollTo(double y) const
    {
        list->tableView()->setContentOffset(QPointF(0, y));
        layOut();
    }
    void shot(const QString &name) const { testsupport::screenshot(window.get(), name); }
};
