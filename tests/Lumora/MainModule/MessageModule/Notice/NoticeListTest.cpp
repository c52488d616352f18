// The notice list on a store in a temporary home, with the manual clock: pages and the
// load-more footer, which notices show their time, the cards of each template, notices that
// arrive while it is open, the unread count it clears and the routes its taps open.
#include "../InterfaceLanguages.h"
#include "../../../Pipeline/PipelineFixture.h"

#include "NoticeListScreenFixture.h"

#include "KVControllerPushHelper.h"
#include "KVLocalizedHelper.h"
#include "KVMessageReadManager.h"
#include "KVMessageTemplate1Cell.h"
#include "KVMessageTemplate2Cell.h"
#include "KVMessageTemplate3Cell.h"
#include "KVMessageTemplate4Cell.h"
#include "KVMessageTemplate5Cell.h"
#include "KVMessageTemplate6Cell.h"
#include "KVPlaceholderView.h"
#include "KVUdpNetwork.h"
#include "YFPlaceholderContainer.h"

#include <NotificationLog.h>
#include <platform/ui/Label.h>
#include <platform/ui/NavigationBar.h>
#include <platform/ui/RefreshControl.h>
#include <platform/ui/Style.h>
#include <platform/ui/TableView.h>
#include <platform/ui/View.h>

using testsupport::NotificationLog;

namespace {

// On the in-process server, which takes the acknowledgements that opening the list sends.
class NoticeList : public PipelineTest, public NoticeListScreenFixture {
protected:
    // The interface language as the test found it, put back after it.
    const KVLanguageType foundLanguage = KVLocalizedHelper::currentLanguageType();
    void TearDown() override
    {
        closeScreen();
        KVLocalizedHelper::shared().setCurrentLanguageType(foundLanguage, {});
        EXPECT_TRUE(testsupport::waitUntil([&] {
            clock.advance(0.05);
            return KVUdpNetwork::shared().pendingCount() == 0;
        }));
        PipelineTest::TearDown();
    }

    platform::TableView *table() const { return list->tableView(); }
    platform::RefreshFooter *footer() const { return table()->refreshFooter(); }
    bool footerShown() const { return footer() && !footer()->isFooterHidden(); }
    KVPlaceholderView *emptyState() const
    {
        YFPlaceholderContainer *container = yf_placeholderContainer(list->view());
        return container ? qobject_cast<KVPlaceholderView *>(container->placeHolderView()) : nullptr;
    }
    // The next page, as the footer asks for it.
    void loadMore() const
    {
        ASSERT_TRUE(footerShown());
        footer()->beginRefreshing();
        testsupport::drainEvents();
        layOut();
    }
    QList<bool> timeMarks() const
    {
        QList<bool> out;
        for (const auto &n : list->messageItems())
            out.append(n->timeDisplayStatus);
        return out;
    }
};

// A screen a route can name.
class RoutedScreen : public platform::ViewController {
public:
    using platform::ViewController::ViewController;
};

} // namespace

TEST_F(NoticeList, AGroupWithoutNoticesShowsTheEmptyStateUntilOneArrives)
{
    store({notice(2, 1, 60)}); // another group's
    openScreen(group(1));
    ASSERT_NE(emptyState(), nullptr);
    EXPECT_EQ(emptyState()->type(), 1);
    EXPECT_FALSE(footerShown());
    EXPECT_EQ(table()->numberOfRowsInSection(0), 0);
    shot("notices-empty");

    arrive(notice(2, 2, 0));
    EXPECT_NE(emptyState(), nullptr) << "another group's notice changes nothing";
    EXPECT_EQ(table()->numberOfRowsInSection(0), 0);
    EXPECT_EQ(list->dbOffset(), 0);

    arrive(notice(1, 3, 0));
    EXPECT_EQ(emptyState(), nullptr);
    EXPECT_EQ(shownIds(), QList<qint64>{3});
    EXPECT_TRUE(list->messageItems().first()->timeDisplayStatus);
    EXPECT_EQ(list->dbOffset(), 1);
    layOut();
    auto *cell = qobject_cast<KVBaseMessageCell *>(table()->cellForRowAtIndexPath({0, 0}));
    ASSERT_NE(cell, nullptr);
    EXPECT_TRUE(cell->timeContainer()->isVisibleTo(cell));
}

TEST_F(NoticeList, PagesOfTwentyNewestFirstUntilAShortPage)
{
    struct Case {
        int stored;
        QList<int> afterEachPage; // rows listed after the first page and each further one
    };
    const QList<Case> cases{{0, {0}}, {5, {5}}, {20, {20, 20}}, {45, {20, 40, 45}}};
    qint32 type = 10;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored);
        ++type;
        store(series(type, type * 1000, c.stored, 60));
        openScreen(group(type));
        for (int page = 0; page < c.afterEachPage.size(); ++page) {
            if (page > 0)
                loadMore();
            EXPECT_EQ(list->messageItems().size(), c.afterEachPage.at(page)) << "page " << page;
            EXPECT_EQ(list->dbOffset(), c.afterEachPage.at(page));
            const bool last = page == c.afterEachPage.size() - 1;
            EXPECT_EQ(footerShown(), !last) << "page " << page;
        }
        // Newest first, each notice once.
        QList<qint64> expected;
        for (int i = c.stored - 1; i >= 0; --i)
            expected.append(type * 1000 + i);
        EXPECT_EQ(shownIds(), expected);
        EXPECT_EQ(table()->numberOfRowsInSection(0), c.stored);
        if (c.stored == 45) {
            table()->setContentOffset(table()->maximumContentOffset());
            layOut();
            shot("notices-last-page");
        }
        closeScreen();
    }
}

TEST_F(NoticeList, ScrollingDownToTheThirdRowFromTheEndLoadsTheNextPage)
{
    store(series(1, 1, 45, 60));
    openScreen(group(1));
    ASSERT_EQ(list->messageItems().size(), 20);
    // Down in small steps, as a finger moves the list: the page is read at the step whose
    // bottom edge lies on the third row from the end, not before.
    std::optional<platform::IndexPath> rowAtBottom;
    double y = 0;
    while (list->messageItems().size() == 20 && y < 20000) {
        y += 10;
        scrollTo(y);
        rowAtBottom = table()->indexPathForRowAtPoint(QPointF(table()->width() / 2, table()->height() + y));
        testsupport::drainEvents();
        if (list->messageItems().size() == 20) {
            ASSERT_TRUE(!rowAtBottom || rowAtBottom->row < 17) << "at " << y;
        }
    }
    ASSERT_TRUE(rowAtBottom.has_value());
    EXPECT_EQ(rowAtBottom->row, 17);
    EXPECT_EQ(list->messageItems().size(), 40);
    EXPECT_EQ(list->dbOffset(), 40);
    EXPECT_FALSE(footer()->isRefreshing());
    // Scrolling back up reads nothing.
    for (; y >= 0; y -= 200)
        scrollTo(y);
    testsupport::drainEvents();
    EXPECT_EQ(list->messageItems().size(), 40);
}

TEST_F(NoticeList, ANoticeShowsItsTimeWhenMoreThanFiveMinutesOlderThanTheLastShownAcrossPageSeams)
{
    struct Case {
        const char *name;
        int count;
        double gap;
        QList<int> shown; // rows that show their time
    };
    const QList<Case> cases{
        // Within the first page every fourth row; at the seam the first row of the next page
        // is compared with the last of the first (100 s), not with the last that showed.
        {"100 s apart", 25, 100, {0, 4, 8, 12, 16, 23}},
        {"exactly 300 s apart", 5, 300, {0, 2, 4}},
        {"301 s apart", 22, 301, QList<int>{0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10,
                                            11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21}},
        {"one notice", 1, 0, {0}},
    };
    qint32 type = 40;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ++type;
        store(series(type, type * 1000, c.count, c.gap));
        openScreen(group(type));
        while (footerShown())
            loadMore();
        ASSERT_EQ(list->messageItems().size(), c.count);
        QList<bool> expected(c.count, false);
        for (int row : c.shown)
            expected[row] = true;
        EXPECT_EQ(timeMarks(), expected);
        closeScreen();
    }
}

TEST_F(NoticeList, EachTemplateIdHasItsCardAndOthersSayTheTypeIsUnsupported)
{
    struct Case {
        QString tplId;
        const char *cellClass; // none: the unsupported row
    };
    const QList<Case> cases{{"1", "KVMessageTemplate1Cell"}, {"2", "KVMessageTemplate2Cell"},
                            {"3", "KVMessageTemplate3Cell"}, {"4", "KVMessageTemplate4Cell"},
                            {"5", "KVMessageTemplate5Cell"}, {"8", "KVMessageTemplate6Cell"},
                            {"6", nullptr},                  {"7", nullptr},
                            {"", nullptr},                   {"01", nullptr}};
    KVNoticeMessageItemList notices;
    for (int i = 0; i < cases.size(); ++i)
        notices.append(notice(1, 100 + i, 400.0 * (cases.size() - i), cases.at(i).tplId));
    store(notices);
    openScreen(group(1));
    ASSERT_EQ(table()->numberOfRowsInSection(0), cases.size());
    shot("notices-unsupported");
    for (int i = 0; i < cases.size(); ++i) {
        const Case &c = cases.at(i);
        SCOPED_TRACE(c.tplId.toStdString());
        // Newest first: the case's row counts from the end.
        const qint64 row = cases.size() - 1 - i;
        table()->scrollToRowAtIndexPath({0, row}, platform::TableView::ScrollPosition::Middle, false);
        layOut();
        platform::TableViewCell *cell = table()->cellForRowAtIndexPath({0, row});
        ASSERT_NE(cell, nullptr);
        if (c.cellClass) {
            EXPECT_STREQ(cell->metaObject()->className(), c.cellClass);
            auto *card = qobject_cast<KVBaseMessageCell *>(cell);
            ASSERT_NE(card, nullptr);
            EXPECT_EQ(card->messageItem()->messageId, 100 + i);
            EXPECT_GT(table()->rectForRowAtIndexPath({0, row}).height(), KVBaseMessageCell::kCardGap)
                << "the row is as tall as its card";
        } else {
            EXPECT_EQ(cell->reuseIdentifier(), KVMessageListController::kUnbuiltCellIdentifier);
            EXPECT_EQ(cell->textLabel()->text(), QStringLiteral("暂不支持的消息类型，请更新后查看！"));
            EXPECT_EQ(cell->textLabel()->font().pointSizeF(), platform::systemFont(18).pointSizeF());
        }
    }
    table()->setContentOffset(table()->maximumContentOffset());
    layOut();
    shot("notices-templates");
}

// The unsupported line is a sentence that takes more than a line in English and Thai: its row
// grows to show it whole.
TEST_F(NoticeList, TheUnsupportedLineShowsWholeInEachLanguage)
{
    store({notice(1, 100, 60, "7"), notice(1, 101, 0, "1")});
    for (const InterfaceLanguage &language : kInterfaceLanguages) {
        SCOPED_TRACE(language.name);
        KVLocalizedHelper::shared().setCurrentLanguageType(language.type, {});
        openScreen(group(1));
        ASSERT_EQ(table()->numberOfRowsInSection(0), 2);
        layOut();
        platform::TableViewCell *cell = table()->cellForRowAtIndexPath({0, 1});
        ASSERT_NE(cell, nullptr);
        ASSERT_EQ(cell->reuseIdentifier(), KVMessageListController::kUnbuiltCellIdentifier);
        EXPECT_EQ(cell->textLabel()->text(), kvLocalized("暂不支持的消息类型，请更新后查看！"));
        const QStringList cut = testsupport::cutTexts(cell);
        EXPECT_TRUE(cut.isEmpty()) << cut.join('\n').toStdString();
        shot(QStringLiteral("notices-unsupported-%1").arg(QLatin1String(language.name)));
        closeScreen();
    }
}

TEST_F(NoticeList, ANewNoticeNearTheTopIsShownThereAndCountsForTheNextPage)
{
    store(series(1, 1, 25, 60, 3600));
    store({notice(1, 500, 0, "4", {}, {})});
    KVChatListDBHelper::insertOrUpdateChatListItem(group(1, QStringLiteral("系统通知"), 0));
    openScreen(group(1));
    NotificationLog notes({KVMessageCenterDidMessageReadNotification});
    ASSERT_EQ(list->messageItems().size(), 20);
    // The pipeline stored the notice and raised the row's unread count before announcing it.
    auto fresh = notice(1, 600, -30);
    KVChatListDBHelper::receivedNoticeWithInsertOrUpdateChatlist(fresh, KVUnreadInsertTypeAdd, 0);
    scrollTo(150);
    arrive(fresh);
    layOut();
    EXPECT_EQ(list->messageItems().first()->messageId, 600);
    EXPECT_TRUE(list->messageItems().first()->timeDisplayStatus);
    EXPECT_EQ(list->dbOffset(), 21);
    EXPECT_EQ(table()->contentOffset().y(), 0) << "near the top, the list goes to the new notice";
    EXPECT_FALSE(list->isMessageTipShown());
    EXPECT_EQ(notes.named(KVMessageCenterDidMessageReadNotification).size(), 1);
    EXPECT_EQ(KVChatListDBHelper::selectNoticeItemWithType(1)->unReadCount, 1) << "cleared on the next open";

    // The next page starts after the notice that came in: nothing twice, nothing skipped.
    loadMore();
    QList<qint64> expected{600, 500};
    for (qint64 id = 25; id >= 1; --id)
        expected.append(id);
    EXPECT_EQ(shownIds(), expected);
    EXPECT_FALSE(footerShown());
}

TEST_F(NoticeList, ScrolledDownANewNoticeSlidesTheTipInAndItsTapGoesToTheTop)
{
    store(series(1, 1, 20, 60, 60));
    openScreen(group(1));
    for (double y = 0; y <= 600; y += 50)
        scrollTo(y);
    ASSERT_FALSE(list->shouldScrollToTop());
    arrive(notice(3, 90, 0)); // another group's: nothing
    EXPECT_EQ(list->messageTipView(), nullptr);
    arrive(notice(1, 100, 0));
    layOut();
    EXPECT_EQ(list->messageItems().first()->messageId, 100);
    EXPECT_GE(table()->contentOffset().y(), 600) << "the list stays where the user is";
    ASSERT_NE(list->messageTipView(), nullptr);
    EXPECT_TRUE(list->isMessageTipShown());
    const QRectF tip = list->messageTipView()->frame();
    EXPECT_TRUE(list->messageTipView()->isVisibleTo(list->view()));
    EXPECT_EQ(tip.top(), list->safeAreaInsets().top);
    EXPECT_EQ(tip.height(), KVMessageListController::kTipHeight);
    auto *label = list->messageTipView()->findChild<platform::Label *>();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QStringLiteral("您有新消息"));
    EXPECT_EQ(label->textColor(), QColor(0xff, 0xaa, 0x24));
    shot("notices-tip");

    testsupport::tap(list->messageTipView());
    layOut();
    EXPECT_FALSE(list->isMessageTipShown());
    EXPECT_FALSE(list->messageTipView()->isVisibleTo(list->view()));
    EXPECT_EQ(table()->contentOffset().y(), 0);
}

TEST_F(NoticeList, OpeningClearsTheGroupsUnreadCountAndTellsTheCounters)
{
    store(series(1, 7, 3, 60));
    KVChatListDBHelper::insertOrUpdateChatListItem(group(1, QStringLiteral("订单通知"), 3));
    KVChatListDBHelper::insertOrUpdateChatListItem(group(2, QStringLiteral("活动通知"), 4));
    NotificationLog notes({KVMessageCenterDidMessageReadNotification});
    openScreen(group(1, QStringLiteral("订单通知"), 3));
    EXPECT_EQ(KVChatListDBHelper::selectNoticeItemWithType(1)->unReadCount, 0);
    EXPECT_EQ(KVChatListDBHelper::selectNoticeItemWithType(2)->unReadCount, 4);
    EXPECT_EQ(notes.named(KVMessageCenterDidMessageReadNotification).size(), 1);
    EXPECT_EQ(list->title(), QStringLiteral("订单通知"));
    EXPECT_EQ(navigation->navigationBar()->standardAppearance()->backgroundColor, QColor(Qt::white));
    closeScreen();

    openScreen(group(1, QString()));
    EXPECT_EQ(list->title(), QStringLiteral("消息通知")) << "a group without a name";
}

TEST_F(NoticeList, ATappedNoticeOpensWhatItsRouteNamesAndNothingElse)
{
    KVControllerPushHelper::registerRouteScreen(QStringLiteral("NoticeTestScreen"), [] { return new RoutedScreen; });
    const QJsonObject screen{{"page", "NoticeTestScreen"}, {"link_title", value("去看看")}};
    const QJsonObject unknown{{"page", "KVNoSuchController"}, {"link_title", value("去看看")}};
    const QJsonObject code{{"page", "QObject"}, {"key1", "deleteLater"}};
    struct Case {
        const char *name;
        QJsonObject link;
        bool opens;
    };
    const QList<Case> cases{{"a listed screen", screen, true},
                            {"no link", {}, false},
                            {"a screen not listed", unknown, false},
                            {"a class name", code, false}};
    KVNoticeMessageItemList notices;
    for (int i = 0; i < cases.size(); ++i)
        notices.append(notice(1, 1 + i, 1000.0 * (cases.size() - i), "4", {}, cases.at(i).link));
    store(notices);
    openScreen(group(1));
    for (int i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases.at(i).name);
        const qint64 row = cases.size() - 1 - i;
        table()->scrollToRowAtIndexPath({0, row}, platform::TableView::ScrollPosition::Top, false);
        layOut();
        testsupport::tap(table()->cellForRowAtIndexPath({0, row}), QPointF(100, 20));
        testsupport::drainEvents();
        EXPECT_EQ(table()->indexPathForSelectedRow(), std::nullopt);
        EXPECT_EQ(navigation->topViewController() != list, cases.at(i).opens);
        if (navigation->topViewController() != list) {
            navigation->popViewControllerAnimated(false);
            testsupport::drainEvents();
        }
    }
    KVControllerPushHelper::unregisterRouteScreen(QStringLiteral("NoticeTestScreen"));
}

TEST_F(NoticeList, ATemplateSixLinkRowOpensTheRouteAtItsIndex)
{
    int opened = -1;
    for (int i = 0; i < 3; ++i)
        KVControllerPushHelper::registerRouteScreen(QStringLiteral("NoticeLink%1").arg(i), [&opened, i] {
            opened = i;
            return new RoutedScreen;
        });
    QJsonArray links;
    for (int i = 0; i < 3; ++i)
        links.append(QJsonObject{{"page", QStringLiteral("NoticeLink%1").arg(i)}, {"link_title", value(QStringLiteral("链接 %1").arg(i))}});
    auto n = notice(1, 1, 0, "8", {{"key_1", value("退款进度")}});
    n->tplLinkList = links;
    store({n});
    openScreen(group(1));
    auto *cell = qobject_cast<KVMessageTemplate6Cell *>(table()->cellForRowAtIndexPath({0, 0}));
    ASSERT_NE(cell, nullptr);
    ASSERT_EQ(cell->linkRows().size(), 3);
    testsupport::tap(cell->linkRows().at(1));
    testsupport::drainEvents();
    EXPECT_EQ(opened, 1);
    EXPECT_NE(navigation->topViewController(), list);
    navigation->popViewControllerAnimated(false);
    testsupport::drainEvents();
    // An index past the list opens nothing.
    opened = -1;
    cell = qobject_cast<KVMessageTemplate6Cell *>(table()->cellForRowAtIndexPath({0, 0}));
    ASSERT_NE(cell, nullptr);
    cell->tapLinkListViewBlock()(n, 3);
    EXPECT_EQ(opened, -1);
    EXPECT_EQ(navigation->topViewController(), list);
    for (int i = 0; i < 3; ++i)
        KVControllerPushHelper::unregisterRouteScreen(QStringLiteral("NoticeLink%1").arg(i));
}
