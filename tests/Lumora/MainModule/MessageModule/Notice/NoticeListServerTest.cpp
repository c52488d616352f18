// The notice list end to end with the in-process server: notices the server pushed are listed
// by pages with their time pills, opening acknowledges them to the server and clears the unread
// count, and notices pushed while the list is open come in at the top.
#include "../../../Pipeline/PipelineFixture.h"
#include "../../../Pipeline/StepWhileNoRequestWaits.h"

#include "NoticeListScreenFixture.h"

#include "KVBaseMessageCell.h"
#include "KVControllerPushHelper.h"
#include "KVMessageTemplate6Cell.h"

#include <LumoraWire.h>
#include <platform/ui/RefreshControl.h>
#include <platform/ui/View.h>

#include <QJsonArray>

using testsupport::waitUntil;

namespace {

constexpr qint32 kOrders = 2;
constexpr qint32 kActivities = 3;

QJsonObject noticeValue(const QString &text, const QString &color = QStringLiteral("#333333"))
{
    return QJsonObject{{QStringLiteral("text"), text}, {QStringLiteral("color"), color}};
}

// A notice as the server sends it.
QJsonObject content(qint32 type, const char *tplId, qint64 time, const QString &title, const QJsonObject &link = {})
{
    QJsonObject c{{QStringLiteral("tpl_id"), QString::fromLatin1(tplId)},
                  {QStringLiteral("title"), title},
                  {QStringLiteral("msg_type"), type},
                  {QStringLiteral("time"), time},
                  {QStringLiteral("msg_type_name"), type == kOrders ? QStringLiteral("订单通知") : QStringLiteral("活动通知")},
                  {QStringLiteral("tpl_data"),
                   QJsonObject{{QStringLiteral("key_1"), noticeValue(title)},
                               {QStringLiteral("key_2"), noticeValue(QStringLiteral("¥100.00"), QStringLiteral("#FF6A00"))},
                               {QStringLiteral("key_3"), noticeValue(QStringLiteral("充值金额"), QStringLiteral("999999"))}}}};
    if (!link.isEmpty())
        c.insert(QStringLiteral("link_data"), link);
    return c;
}

class NoticeListServer : public PipelineTest, public NoticeListScreenFixture {
protected:
    void SetUp() override
    {
        PipelineTest::SetUp();
        ASSERT_TRUE(connect());
    }
    void TearDown() override
    {
        closeScreen();
        // The parser's pauses run on the manual clock.
        waitUntil([&] {
            clock.advance(0.05);
            return !KVMessageParserManager::shared().isPausing();
        });
        PipelineTest::TearDown();
    }
    // Pushes the notices and waits until the app stored them all.
    void push(const QList<QJsonObject> &contents, qint32 type, qint64 expectedTotal)
    {
        for (const QJsonObject &c : contents)
            service.sendNotice(uid, c);
        ASSERT_TRUE(waitUntil([&] {
            stepWhileNoRequestWaits(clock, 0.05);
            const auto page = KVNoticeMessageDBHelper::selectMessageItemsWithMsgtype(type, expectedTotal - 1);
            return page && !page->isEmpty();
        }));
        KVMessageParserManager::shared().parserQueue().sync([] {});
        testsupport::drainEvents();
    }
    qint64 maxArrival(qint32 type) const
    {
        qint64 out = 0;
        for (const auto &a : testsupport::chatArrivals(server->requestLog()))
            if (a.uid == uid && a.srcid == type)
                out = std::max(out, a.maxMsgid);
        return out;
    }
};

} // namespace

TEST_F(NoticeListServer, PushedNoticesArePagedAcknowledgedAndJoinedByNewOnes)
{
    const qint64 now = qint64(kNow);
    QList<QJsonObject> orders;
    for (int i = 0; i < 22; ++i)
        orders.append(content(kOrders, i % 2 ? "1" : "5", now - 3600 * (22 - i), QStringLiteral("充值成功 %1").arg(i)));
    push(orders, kOrders, 22);
    push({content(kActivities, "4", now - 60, QStringLiteral("周末特惠"))}, kActivities, 1);
    ASSERT_EQ(KVChatListDBHelper::selectNoticeItemWithType(kOrders)->unReadCount, 22);

    openScreen(KVChatListDBHelper::selectNoticeItemWithType(kOrders));
    EXPECT_EQ(list->title(), QStringLiteral("订单通知"));
    ASSERT_EQ(list->messageItems().size(), 20);
    EXPECT_EQ(list->messageItems().first()->title, QStringLiteral("充值成功 21"));
    // An hour apart: every card shows its time.
    for (const auto &n : list->messageItems()) {
        EXPECT_TRUE(n->timeDisplayStatus);
    }
    shot("notices-server-first-page");

    // Opening cleared the row and acknowledged the newest notice of the group to the server.
    EXPECT_EQ(KVChatListDBHelper::selectNoticeItemWithType(kOrders)->unReadCount, 0);
    EXPECT_EQ(KVChatListDBHelper::selectNoticeItemWithType(kActivities)->unReadCount, 1);
    const qint64 newest = KVNoticeMessageDBHelper::selectMaxMessageIdWithMsgType(kOrders);
    ASSERT_TRUE(waitUntil([&] {
        stepWhileNoRequestWaits(clock, 0.05);
        return maxArrival(kOrders) == newest;
    }));
    EXPECT_EQ(maxArrival(kActivities), 0);

    ASSERT_TRUE(list->tableView()->refreshFooter());
    list->tableView()->refreshFooter()->beginRefreshing();
    testsupport::drainEvents();
    EXPECT_EQ(list->messageItems().size(), 22);
    EXPECT_EQ(list->messageItems().last()->title, QStringLiteral("充值成功 0"));
    EXPECT_TRUE(list->tableView()->refreshFooter()->isFooterHidden());

    // Another group's notice passes by; one of this group comes in at the top.
    push({content(kActivities, "4", now - 30, QStringLiteral("新活动"))}, kActivities, 2);
    EXPECT_EQ(list->messageItems().size(), 22);
    push({content(kOrders, "5", now, QStringLiteral("通话扣费"))}, kOrders, 23);
    ASSERT_TRUE(waitUntil([&] {
        stepWhileNoRequestWaits(clock, 0.05);
        return list->messageItems().size() == 23;
    }));
    EXPECT_EQ(list->messageItems().first()->title, QStringLiteral("通话扣费"));
    EXPECT_EQ(list->dbOffset(), 23);
    layOut();
    auto *top = qobject_cast<KVBaseMessageCell *>(list->tableView()->cellForRowAtIndexPath({0, 0}));
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->messageItem()->title, QStringLiteral("通话扣费"));
    EXPECT_EQ(KVChatListDBHelper::selectNoticeItemWithType(kOrders)->unReadCount, 1) << "unread until the next open";
}
