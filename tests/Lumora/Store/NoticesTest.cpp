// Notices: JSON reading, paging by type, deletes and the display time.
#include "StoreTestSupport.h"

#include "KVNoticeMessageDBHelper.h"

#include "TestSupport.h"

#include <platform/Clock.h>

#include <QJsonDocument>
#include <QTimeZone>

namespace {

// The version is ten times the id, so a query that returns the wrong one of the two is noticed.
// The time grows with the id, which makes newest first mean the same order by either.
KVNoticeMessageItemPtr noticeOf(qint32 type, qint64 id)
{
    auto n = std::make_shared<KVNoticeMessageItem>();
    n->msgType = type;
    n->messageId = id;
    n->versionId = id * 10;
    n->time = 1700000000 + id;
    return n;
}

// A missing result and an empty one both give an empty list, and the order of the rows is kept.
QList<qint64> idsOf(const std::optional<KVNoticeMessageItemList> &list)
{
    QList<qint64> out;
    if (list) {
        for (const auto &n : *list)
            out << n->messageId;
    }
    return out;
}

// Builds the moment in the clock's time zone, so the zone has to be set before the first call;
// later changes do not move moments already built.
QDateTime localTime(int y, int mo, int d, int h, int mi)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi), platform::Clock::timeZone());
}

// The notice stores seconds as a fraction-capable number, hence the division by 1000.0. The
// present moment is not passed in: it comes from the clock the test has fixed.
QString displayAt(const QDateTime &noticeTime)
{
    KVNoticeMessageItem n;
    n.time = noticeTime.toMSecsSinceEpoch() / 1000.0;
    return n.displayTime();
}

} // namespace

TEST_F(StoreTest, NoticeFromJsonAndBackFromTheTable)
{
    signIn(1);
    // Numbers and texts are mixed here too: version and msg_type come as texts, tpl_id as a number
    // that has to become a text.
    const QJsonObject o = QJsonDocument::fromJson(R"({
        "msgid": 81, "version": "9", "code": 2, "read_state": 1,
        "content": {"tpl_id": 3, "title": "订单通知", "msg_type": "4", "time": 1700000000.5,
                    "msg_type_name": "订单", "msg_type_ico": "https://ico",
                    "tpl_data": {"key_1": {"text": "t", "color": "#333"},
                                 "key_link": [{"link_title": {"text": "看看"}, "page": "web"}, 5]},
                    "link_data": {"page": "order", "key1": "77"}}})")
                              .object();
    const auto n = KVNoticeMessageItem::modelWithJSON(o);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->tplId, QStringLiteral("3"));
    EXPECT_EQ(n->title, QStringLiteral("订单通知"));
    EXPECT_EQ(n->msgType, 4);
    EXPECT_DOUBLE_EQ(n->time, 1700000000.5);
    EXPECT_EQ(n->messageId, 81);
    EXPECT_EQ(n->versionId, 9);
    EXPECT_EQ(n->messageCode, KVOnlineMessageCodeNotice);
    EXPECT_TRUE(n->viewed);
    EXPECT_EQ(n->noticeName, QStringLiteral("订单"));
    // key_link holds one dictionary and the number 5, so one entry is left.
    EXPECT_EQ(n->tplLinkList.size(), 1) << "only dictionaries are list entries";
    EXPECT_EQ(n->linkParamer.value(QStringLiteral("key1")).toString(), QStringLiteral("77"));

    // Set before storing so that the check after reading can show it is not kept.
    n->timeDisplayStatus = true;
    ASSERT_TRUE(KVNoticeMessageDBHelper::insertMessage(n));
    const auto back = KVNoticeMessageDBHelper::selectMessageItemsWithMsgtype(4, 0);
    ASSERT_EQ(back->size(), 1);
    const auto &b = back->first();
    EXPECT_EQ(b->tplParamer, n->tplParamer);
    EXPECT_EQ(b->tplLinkList, n->tplLinkList);
    EXPECT_EQ(b->linkParamer, n->linkParamer);
    EXPECT_DOUBLE_EQ(b->time, n->time);
    // The record was viewed when it was inserted, yet it reads back as not viewed. Neither this
    // flag nor timeDisplayStatus comes back from the insert, so code working on loaded notices
    // cannot expect the values the parser gave.
    EXPECT_FALSE(b->viewed);
    EXPECT_FALSE(b->timeDisplayStatus);

    // A stored id cannot be stored again.
    auto again = noticeOf(4, 81);
    EXPECT_FALSE(KVNoticeMessageDBHelper::insertMessage(again));
    // The refused record had no title, so the old title proves that the row was not replaced.
    EXPECT_EQ(KVNoticeMessageDBHelper::selectMessageItemsWithMsgtype(4, 0)->first()->title, QStringLiteral("订单通知"));
}

TEST_F(StoreTest, NoticesPageByTypeNewestFirst)
{
    signIn(1);
    KVNoticeMessageItemList list;
    for (int i = 1; i <= 45; ++i)
        list << noticeOf(2, i);
    // A notice of another type with the highest id: it must stay out of the pages of type 2 yet
    // count in the maxima over all types.
    list << noticeOf(3, 100);
    ASSERT_TRUE(KVNoticeMessageDBHelper::insertMessages(list));
    const auto page2 = idsOf(KVNoticeMessageDBHelper::selectMessageItemsWithMsgtype(2, 20));
    ASSERT_EQ(page2.size(), 20);
    // The second argument is the number of rows to skip. Sorted newest first, the first twenty are
    // 45 to 26, so the second page runs from 25 to 6.
    EXPECT_EQ(page2.first(), 25);
    EXPECT_EQ(page2.last(), 6);
    EXPECT_EQ(idsOf(KVNoticeMessageDBHelper::selectMessageItemsWithMsgtype(2, 40)), (QList<qint64>{5, 4, 3, 2, 1}));
    EXPECT_TRUE(KVNoticeMessageDBHelper::selectMessageItemsWithMsgtype(2, 45)->isEmpty());

    EXPECT_EQ(KVNoticeMessageDBHelper::selectMaxMessageIdWithMsgType(2), 45);
    // No notice of the type gives 0, not an error.
    EXPECT_EQ(KVNoticeMessageDBHelper::selectMaxMessageIdWithMsgType(9), 0);
    EXPECT_EQ(KVNoticeMessageDBHelper::selectLocalMaxMessageId(), 100);
    EXPECT_EQ(KVNoticeMessageDBHelper::selectLocalMaxVersion(), 1000);

    // All or nothing.
    EXPECT_FALSE(KVNoticeMessageDBHelper::insertMessages({noticeOf(5, 200), noticeOf(5, 201), noticeOf(5, 202), noticeOf(5, 1)}));
    EXPECT_EQ(KVNoticeMessageDBHelper::selectMaxMessageIdWithMsgType(5), 0);

    // The comma at the end adds no further id; 45 and 44 go, and 43 becomes the highest.
    ASSERT_TRUE(KVNoticeMessageDBHelper::deleteMessagesWithMessageIds(QStringLiteral("45,44,")));
    EXPECT_EQ(KVNoticeMessageDBHelper::selectMaxMessageIdWithMsgType(2), 43);
    EXPECT_EQ(KVNoticeMessageDBHelper::selectMessageItemsWithMsgtype(2, 0)->size(), 20);
    ASSERT_TRUE(KVNoticeMessageDBHelper::deleteAllMessages());
    EXPECT_EQ(KVNoticeMessageDBHelper::selectLocalMaxMessageId(), 0);
}

TEST_F(StoreTest, NoticeDisplayTimeAtAFixedNow)
{
    // This has to come first, because localTime and the display text both work in the clock's
    // zone.
    platform::Clock::setTimeZone(QTimeZone("Asia/Shanghai"));
    // Now: Wednesday 2026-01-07 10:00.
    testsupport::ManualClock clock(localTime(2026, 1, 7, 10, 0).toMSecsSinceEpoch());
    EXPECT_EQ(displayAt(localTime(2026, 1, 7, 9, 5)), QStringLiteral("09:05"));
    // Only 10 hours and 20 minutes lie between the two, so the change of calendar day decides
    // about yesterday, not a span of 24 hours.
    EXPECT_EQ(displayAt(localTime(2026, 1, 6, 23, 40)), QStringLiteral("昨天 23:40"));
    EXPECT_EQ(displayAt(localTime(2026, 1, 2, 10, 0)), QStringLiteral("星期五 10:00")) << "exactly 5 days";
    // Five days and 23.5 hours have passed. Whole days are counted, so this is still 5 and shows
    // the weekday, although the calendar is six days back.
    EXPECT_EQ(displayAt(localTime(2026, 1, 1, 10, 30)), QStringLiteral("星期四 10:30")) << "5 whole days and a bit less";
    // The same calendar day, but 90 minutes earlier: six days and one hour have passed, and the
    // weekday gives way to the full date.
    EXPECT_EQ(displayAt(localTime(2026, 1, 1, 9, 0)), QStringLiteral("2026年01月01日 09:00")) << "6 whole days";
    EXPECT_EQ(displayAt(localTime(2025, 12, 30, 8, 0)), QStringLiteral("2025年12月30日 08:00"));

    // In English and Thai the words are the language's own (the fixture's next case starts in
    // Chinese again).
    struct Case {
        KVLanguageType language;
        QString yesterday, weekday, old;
    };
    const Case cases[] = {
        {KVLanguageTypeEnglish, QStringLiteral("Yesterday 23:40"), QStringLiteral("Friday 10:00"), QStringLiteral("2026-01-01 09:00")},
        {KVLanguageTypeThai, QStringLiteral("เมื่อวาน 23:40"), QStringLiteral("วันศุกร์ 10:00"), QStringLiteral("2026-01-01 09:00")},
    };
    for (const Case &c : cases) {
        // Adds the language to each failure message, since the checks in the loop share their line
        // numbers across languages.
        SCOPED_TRACE(int(c.language));
        KVLocalizedHelper::shared().setCurrentLanguageType(c.language, {});
        // The form for today has no word in it, so it is the same in each language.
        EXPECT_EQ(displayAt(localTime(2026, 1, 7, 9, 5)), QStringLiteral("09:05"));
        EXPECT_EQ(displayAt(localTime(2026, 1, 6, 23, 40)), c.yesterday);
        EXPECT_EQ(displayAt(localTime(2026, 1, 2, 10, 0)), c.weekday);
        EXPECT_EQ(displayAt(localTime(2026, 1, 1, 9, 0)), c.old);
    }
    // Language and time zone are shared by the whole process, so both are put back for the tests
    // that follow.
    KVLocalizedHelper::shared().setCurrentLanguageType(KVLanguageTypeChinese, {});
    platform::Clock::resetTimeZone();
}
