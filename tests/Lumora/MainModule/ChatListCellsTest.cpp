// The conversation row, the side list's row, the list header and the offline strip.
#include "KVBigTitleNavigationView.h"
#include "KVChatListCell.h"
#include "KVColorImage.h"
#include "KVDateHelper.h"
#include "KVLocalizedHelper.h"
#include "KVNoNetworkTipView.h"
#include "QNBubbleButton.h"
#include "QNRecentContactCell.h"
#include "Theme.h"

#include <TestSupport.h>
#include <platform/Bundle.h>
#include <platform/Clock.h>
#include <platform/Device.h>
#include <platform/ui/ActivityIndicatorView.h>
#include <platform/ui/Button.h>
#include <platform/ui/ImageView.h>
#include <platform/ui/Label.h>

#include <gtest/gtest.h>

#include <QTimeZone>

namespace {

struct ChatListViews : ::testing::Test {
    // The language is shared state, so each test starts from simplified Chinese; the tests that
    // switch it put it back at the end.
    void SetUp() override { KVLocalizedHelper::shared().changeBundle(QStringLiteral("zh-Hans")); }
};

// An ordinary row whose fields the tests then change. Fields not set here keep the item's
// defaults, which must yield a plain row: white, with no state icon, bubble or red dot.
KVChatListItemPtr conversation(const QString &name, qint32 unread = 0)
{
    auto r = std::make_shared<KVChatListItem>();
    r->contactId = 500;
    r->groupId = 7;
    r->nickname = name;
    r->unReadCount = unread;
    r->content = QStringLiteral("您好，请问有什么可以帮您？");
    r->lastMsgTime = 1700000000;
    return r;
}

QImage named(const char *name) { return platform::Bundle::main().imageNamed(QString::fromUtf8(name)); }

} // namespace

TEST_F(ChatListViews, OneReusedRowFollowsEachItemsState)
{
    // One cell serves every case below, so anything a case leaves behind, such as the pinned
    // background or an icon, would show up in the next.
    KVChatListCell cell;
    cell.resize(375, 72);
    cell.show();
    const double avatarRight = 15 + 48;
    struct Case {
        const char *name;
        std::function<void(KVChatListItem &)> change;
        QColor background;
        const char *stateIcon; // none: hidden
        // With no icon the summary starts at 63 + 12 = 75. An icon takes that place, 15 wide up to
        // 90, and the summary moves to 63 + 36 = 99. On the right it ends at 360, or at 330 when
        // there is an unread count. The count decides this, not the bubble: a notice group with 4
        // unread ends at 330 although it shows a dot, and a row merely marked unread keeps 360
        // although it shows a bubble.
        double contentLeft, contentRight;
        QString bubble; // empty: no bubble
        bool redDot;
    };
    const QColor pinned(0xF6, 0xF6, 0xF6), white(Qt::white);
    const Case cases[] = {
        {"pinned, read", [](KVChatListItem &i) { i.sort = true; }, pinned, nullptr, avatarRight + 12, 375 - 15, {}, false},
        {"unpinned again", [](KVChatListItem &) {}, white, nullptr, avatarRight + 12, 375 - 15, {}, false},
        {"failed with 3 unread", [](KVChatListItem &i) { i.msgStatus = KVMessageStatusFail; i.unReadCount = 3; }, white,
         "icon_chatlist_message_status_fail", avatarRight + 36, 375 - 45, "3", false},
        {"sending", [](KVChatListItem &i) { i.msgStatus = KVMessageStatusSending; }, white,
         "icon_chatlist_message_status_sending", avatarRight + 36, 375 - 15, {}, false},
        {"queued, 12 unread", [](KVChatListItem &i) { i.msgStatus = KVMessageStatusQueued; i.unReadCount = 12; }, white,
         "icon_chatlist_message_status_sending", avatarRight + 36, 375 - 45, "12", false},
        {"sent, 150 unread", [](KVChatListItem &i) { i.unReadCount = 150; }, white, nullptr, avatarRight + 12, 375 - 45,
         "99+", false},
        {"marked unread without a count", [](KVChatListItem &i) { i.markUnRead = true; }, white, nullptr,
         avatarRight + 12, 375 - 15, "1", false},
        {"notice group with unread", [](KVChatListItem &i) { i.categoryType = KVChatListCategoryTypeNotice; i.unReadCount = 4; },
         white, nullptr, avatarRight + 12, 375 - 45, {}, true},
        {"notice group marked", [](KVChatListItem &i) { i.categoryType = KVChatListCategoryTypeNotice; i.markUnRead = true; },
         white, nullptr, avatarRight + 12, 375 - 15, {}, true},
        {"notice group read", [](KVChatListItem &i) { i.categoryType = KVChatListCategoryTypeNotice; }, white, nullptr,
         avatarRight + 12, 375 - 15, {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        KVChatListItemPtr item = conversation(QStringLiteral("客服小美"));
        c.change(*item);
        // Reset, fill, then lay out: the frames checked below are settled by the last step.
        cell.prepareForReuse();
        cell.configForChatItem(item);
        cell.layoutIfNeeded();
        EXPECT_EQ(cell.backgroundColor(), c.background);
        if (c.stateIcon) {
            // isVisibleTo asks whether the view would show if the cell did, so the answer doesn't
            // depend on the state of the window.
            ASSERT_TRUE(cell.sendStateView()->isVisibleTo(&cell));
            EXPECT_EQ(cell.sendStateView()->image(), named(c.stateIcon));
            EXPECT_EQ(cell.sendStateView()->frame(), QRectF(avatarRight + 12, 72 - 30, 15, 15));
        } else {
            EXPECT_FALSE(cell.sendStateView()->isVisibleTo(&cell));
        }
        EXPECT_EQ(cell.contentLabel()->frame().left(), c.contentLeft);
        EXPECT_EQ(cell.contentLabel()->frame().right(), c.contentRight);
        // The summary is 18 high and ends 13 above the bottom of the 72 high row, which puts its
        // top at 41.
        EXPECT_EQ(cell.contentLabel()->frame().top(), 72 - 13 - 18);
        QNBubbleButton *bubble = cell.bombButton();
        EXPECT_EQ(bubble->isVisibleTo(&cell), !c.bubble.isEmpty());
        if (!c.bubble.isEmpty()) {
            EXPECT_EQ(bubble->bagdeNumLabel()->text(), c.bubble);
        }
        EXPECT_EQ(cell.redPointView()->isVisibleTo(&cell), c.redDot);
        const bool notice = item->categoryType == KVChatListCategoryTypeNotice;
        EXPECT_EQ(cell.avatarView()->image(), named(notice ? "icon_avatar_notice" : "icon_avatar_default"));
    }
    // The bubble of every row sits 29 points from the screen's right edge, 48 below the top;
    // the red dot 15 from the right, centred on the summary.
    const double screenWidth = platform::Device::current().screen().size.width();
    EXPECT_EQ(cell.bombButton()->frame(), QRectF(screenWidth - 29 - 20, 48 - 20, 40, 40));
    // The dot spans 350 to 360 across and 45 to 55 down; its centre, 50, is the middle of the
    // summary's 41 to 59.
    EXPECT_EQ(cell.redPointView()->frame(), QRectF(375 - 25, 72 - 13 - 9 - 5, 10, 10));
    EXPECT_EQ(cell.redPointView()->backgroundColor(), redPointColor());
    EXPECT_EQ(cell.avatarView()->frame(), QRectF(15, 12, 48, 48));
}

TEST_F(ChatListViews, NamesTimesAndDrafts)
{
    KVChatListCell cell;
    cell.resize(375, 72);
    KVChatListItemPtr item = conversation(QStringLiteral("王先生"));
    item->community = QStringLiteral("翻译部");
    cell.configForChatItem(item);
    cell.layoutIfNeeded();
    EXPECT_EQ(cell.nameLabel()->text(), QStringLiteral("王先生(翻译部)"));
    EXPECT_EQ(cell.dateLabel()->text(), KVDateHelper::cellDisplayTime(QStringLiteral("1700000000")));
    EXPECT_EQ(cell.contentLabel()->text(), item->content);
    // The time keeps its width at the right; the name stops 2 points before it.
    EXPECT_EQ(cell.dateLabel()->frame().right(), 375 - 15);
    EXPECT_EQ(cell.nameLabel()->frame().right(), cell.dateLabel()->frame().left() - 2);
    EXPECT_EQ(cell.nameLabel()->frame().top(), 13);

    // The community is still set on the item; the category alone must suppress it.
    item->categoryType = KVChatListCategoryTypeNotice;
    cell.configForChatItem(item);
    EXPECT_EQ(cell.nameLabel()->text(), QStringLiteral("王先生")) << "a notice group never shows a community";

    item->categoryType = KVChatListCategoryTypeConversation;
    item->remindState = KVChatUserRemindStateDraft;
    item->content = QStringLiteral("明天见");
    cell.configForChatItem(item);
    ASSERT_TRUE(cell.contentLabel()->attributedText().has_value());
    const auto runs = cell.contentLabel()->attributedText()->runs();
    // Guards the indexing below: a draft with text is two runs, the red mark and the grey text.
    ASSERT_EQ(runs.size(), 2);
    EXPECT_EQ(runs[0].text, QStringLiteral("[草稿] "));
    EXPECT_EQ(runs[0].attributes.foregroundColor, textRedColor());
    EXPECT_EQ(runs[1].text, QStringLiteral("明天见"));
    EXPECT_EQ(runs[1].attributes.foregroundColor, textDarkGrayColor());
    item->content.clear();
    cell.configForChatItem(item);
    EXPECT_EQ(cell.contentLabel()->attributedText()->runs().size(), 1) << "an empty draft shows the mark alone";

    // Back to an ordinary row: the styled text must be dropped, or the draft mark would stay on a
    // reused cell.
    item->remindState = KVChatUserRemindStateNone;
    item->content = QStringLiteral("好的");
    cell.configForChatItem(item);
    EXPECT_FALSE(cell.contentLabel()->attributedText().has_value());
    EXPECT_EQ(cell.contentLabel()->text(), QStringLiteral("好的"));
}

TEST_F(ChatListViews, ASummaryIsShownInTheInterfaceLanguage)
{
    // The summary stored with the row, in whatever language it was written, read in the
    // language the list is shown in.
    struct Case {
        // The tag in square brackets at the start is what gets translated, even behind an opening
        // quote; the text after it stays as stored. A tag further on, as in 您好 [语音], or one
        // without its closing bracket is left untouched.
        const char *shownIn;
        QString stored;
        QString shown;
    } cases[] = {
        {"en", QStringLiteral("[语音]"), QStringLiteral("[Voice]")},
        {"zh-Hans", QStringLiteral("[Voice]"), QStringLiteral("[语音]")},
        {"th", QStringLiteral("[图片]"), QStringLiteral("[รูปภาพ]")},
        {"en", QStringLiteral("\u201C[文件]报价单.pdf"), QStringLiteral("\u201C[File]报价单.pdf")},
        {"zh-Hans", QStringLiteral("\u201C[Map]Coffee corner"), QStringLiteral("\u201C[地图]Coffee corner")},
        {"en", QStringLiteral("[短视频]"), QStringLiteral("[Video]")},
        {"en", QStringLiteral("您好 [语音]"), QStringLiteral("您好 [语音]")},
        {"en", QStringLiteral("[语音"), QStringLiteral("[语音")},
    };
    KVChatListCell cell;
    cell.resize(375, 72);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored.toStdString() + " in " + c.shownIn);
        KVLocalizedHelper::shared().changeBundle(QString::fromLatin1(c.shownIn));
        KVChatListItemPtr item = conversation(QStringLiteral("客服"));
        item->content = c.stored;
        cell.configForChatItem(item);
        EXPECT_EQ(cell.contentLabel()->text(), c.shown);
        // A draft's text after its mark is read the same way.
        item->remindState = KVChatUserRemindStateDraft;
        cell.configForChatItem(item);
        // Just the end is compared, as the draft mark comes first.
        EXPECT_TRUE(cell.contentLabel()->text().endsWith(c.shown));
    }
    KVLocalizedHelper::shared().changeBundle(QStringLiteral("zh-Hans"));
}

TEST_F(ChatListViews, ARowsDayIsNamedInTheInterfaceLanguage)
{
    // Set first, because both the clock's start and the row times below are worked out in this
    // zone.
    platform::Clock::setTimeZone(QTimeZone("Asia/Shanghai"));
    // Now: Wednesday 2026-12-16 10:00.
    testsupport::ManualClock clock(QDateTime(QDate(2026, 12, 16), QTime(10, 0), platform::Clock::timeZone()).toMSecsSinceEpoch());
    // Takes a day of December 2026 and an hour; the minutes are fixed at 5, hence 23:05 and 09:05
    // below.
    const auto secondsAt = [](int day, int hour) {
        return QDateTime(QDate(2026, 12, day), QTime(hour, 5), platform::Clock::timeZone()).toSecsSinceEpoch();
    };
    struct Case {
        const char *shownIn;
        // With today a Wednesday, the 15th is yesterday and the 14th, two days back, is named by
        // its weekday.
        QString yesterday, monday;
    } cases[] = {
        {"zh-Hans", QStringLiteral("昨天 23:05"), QStringLiteral("星期一")},
        {"en", QStringLiteral("Yesterday 23:05"), QStringLiteral("Monday")},
        {"th", QStringLiteral("เมื่อวาน 23:05"), QStringLiteral("วันจันทร์")},
    };
    KVChatListCell cell;
    cell.resize(375, 72);
    // One item serves throughout: the cell must read it anew at each call, not skip a pointer it
    // has already seen.
    KVChatListItemPtr item = conversation(QStringLiteral("客服"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.shownIn);
        KVLocalizedHelper::shared().changeBundle(QString::fromLatin1(c.shownIn));
        // Under eleven hours before now, yet shown as yesterday: the calendar day counts, not 24
        // hours.
        item->lastMsgTime = secondsAt(15, 23);
        cell.configForChatItem(item);
        EXPECT_EQ(cell.dateLabel()->text(), c.yesterday);
        item->lastMsgTime = secondsAt(14, 8);
        cell.configForChatItem(item);
        EXPECT_EQ(cell.dateLabel()->text(), c.monday);
        item->lastMsgTime = secondsAt(16, 9);
        cell.configForChatItem(item);
        EXPECT_EQ(cell.dateLabel()->text(), QStringLiteral("09:05"));
    }
    KVLocalizedHelper::shared().changeBundle(QStringLiteral("zh-Hans"));
    // The zone is process-wide, so tests that run later must not inherit it.
    platform::Clock::resetTimeZone();
}

TEST_F(ChatListViews, TheSideListBadge)
{
    QNRecentContactCell cell;
    cell.show();
    struct Case {
        qint32 unread;
        // A mark without a count shows 1; with a count, the count wins, so 9 and marked gives 9.
        bool marked;
        QString text; // empty: hidden
        // One character gives 13; two or more give 20, and 99+ is no wider than 42.
        double width;
    };
    for (const Case &c : {Case{7, false, "7", 13}, Case{42, false, "42", 20}, Case{150, false, "99+", 20},
                          Case{0, true, "1", 13}, Case{0, false, {}, 13}, Case{9, true, "9", 13}}) {
        SCOPED_TRACE(c.unread);
        auto item = conversation(QStringLiteral("客服"), c.unread);
        item->markUnRead = c.marked;
        cell.configWithUser(item);
        EXPECT_EQ(cell.nameLabel()->text(), QStringLiteral("客服"));
        EXPECT_EQ(cell.numL()->isVisibleTo(&cell), !c.text.isEmpty());
        EXPECT_EQ(cell.numberBackgroudView()->isVisibleTo(&cell), !c.text.isEmpty());
        if (c.text.isEmpty())
            continue;
        EXPECT_EQ(cell.numL()->text(), c.text);
        EXPECT_EQ(cell.numLWidth(), c.width);
        EXPECT_EQ(cell.numberBackgroudViewWidth(), c.width);
        EXPECT_EQ(cell.numL()->frame().width(), c.width);
        // A count gets a body of the red point colour; a mark the red-dot picture.
        EXPECT_EQ(cell.numberBackgroudView()->image(),
                  c.unread > 0 ? kv_imageWithColor(redPointColor()) : named("消息_红点"));
    }
    EXPECT_FALSE(cell.mLogoImageView()->isVisibleTo(&cell));
    EXPECT_FALSE(cell.oaRedPointImageView()->isVisibleTo(&cell));
    cell.prepareForReuse();
    EXPECT_TRUE(cell.nameLabel()->text().isEmpty());
}

TEST_F(ChatListViews, TheHeaderPlacesItsButtonsByType)
{
    const platform::ScreenMetrics screen = platform::Device::current().screen();
    const double barHeight = screen.statusBarHeight + 44;
    struct Case {
        // Types 0 and 2 have both buttons, type 1 search alone and type 3 neither.
        quint64 type;
        bool scan, search;
    };
    for (const Case c : {Case{0, true, true}, Case{1, false, true}, Case{2, true, true}, Case{3, false, false}}) {
        SCOPED_TRACE(c.type);
        KVBigTitleNavigationView bar(QStringLiteral("消息"), c.type);
        bar.resize(375, int(barHeight));
        bar.show();
        bar.layoutIfNeeded();
        const QRectF title = bar.bigTitleLabel()->frame();
        // The title is centred 8 left of the middle, at 179.5 on a 375 wide bar; the tolerance of
        // 1 leaves room for rounding.
        EXPECT_NEAR(title.center().x(), 375 / 2.0 - 8, 1);
        EXPECT_EQ(title.top(), screen.statusBarHeight + 7);
        EXPECT_EQ(title.height(), 30);
        // The spinner ends where the title begins, and the clear button overlaps the title's end
        // by 6, so both move with its width.
        EXPECT_EQ(bar.indicatorView()->frame().right(), title.left());
        EXPECT_FALSE(bar.indicatorView()->isAnimating());
        EXPECT_EQ(bar.clearButton()->frame().left(), title.right() - 6);
        EXPECT_EQ(bar.clearButton()->frame().center().y(), title.center().y());
        EXPECT_FALSE(bar.lineView()->isVisibleTo(&bar));
        // A button that a type doesn't have is null, not hidden, so callers must check before
        // using it.
        EXPECT_EQ(bar.scanButton() != nullptr, c.scan);
        EXPECT_EQ(bar.searchButton() != nullptr, c.search);
        if (c.scan) {
            // From the right: a margin of 4, then scan at 327 and search at 283, each 44 wide.
            // Without scan, search moves into its place at 327.
            EXPECT_EQ(bar.scanButton()->frame(), QRectF(375 - 4 - 44, barHeight - 44, 44, 44));
            EXPECT_EQ(bar.searchButton()->frame(), QRectF(375 - 4 - 88, barHeight - 44, 44, 44));
        } else if (c.search) {
            EXPECT_EQ(bar.searchButton()->frame(), QRectF(375 - 4 - 44, barHeight - 44, 44, 44));
        }
    }

    KVBigTitleNavigationView bar(QStringLiteral("消息"), 0);
    bar.resize(375, int(barHeight));
    bar.show();
    QStringList taps;
    bar.setDidClickClearBtnBlock([&] { taps << "clear"; });
    // Set but empty: a tap on scan must not run the clear callback.
    bar.setDidClickScanBtnBlock([] {});
    testsupport::tap(bar.clearButton());
    testsupport::tap(bar.scanButton());
    testsupport::tap(bar.searchButton()); // no callback: nothing
    EXPECT_EQ(taps, QStringList{"clear"});
    // With false the passed text is not taken up and the old title stays.
    bar.configTitle(QStringLiteral("接收中..."), false);
    EXPECT_EQ(bar.bigTitleLabel()->text(), QStringLiteral("消息"));

    // The line starts hidden, as checked above, and when shown lies inside the bar along its
    // bottom edge.
    bar.setBottomLineHide(false);
    bar.layoutIfNeeded();
    EXPECT_TRUE(bar.lineView()->isVisibleTo(&bar));
    EXPECT_EQ(bar.lineView()->backgroundColor(), commonBackgroundColor());
    EXPECT_EQ(bar.lineView()->frame().bottom(), barHeight);
    EXPECT_EQ(bar.lineView()->frame().width(), 375);

    // A long title is cut at the screen's width less 140.
    bar.setTitle(QString(60, QChar(0x6D88)));
    bar.layoutIfNeeded();
    EXPECT_EQ(bar.bigTitleLabel()->frame().width(), screen.size.width() - 140);
}

TEST_F(ChatListViews, TheOfflineStrip)
{
    KVNoNetworkTipView strip(QRectF(15, 50, 345, 44));
    strip.show();
    EXPECT_EQ(strip.frame(), QRectF(15, 50, 345, 44));
    EXPECT_EQ(strip.backgroundColor(), QColor(0xfe, 0xe5, 0xe8));
    EXPECT_EQ(strip.cornerRadius(), 9);
    // 12 above, 20 for the icon and 12 below make up the strip's height of 44.
    EXPECT_EQ(strip.iconView()->frame(), QRectF(28, 12, 20, 20));
    EXPECT_EQ(strip.iconView()->image(), named("icon_common_warning"));
    EXPECT_EQ(strip.tipLabel()->text(), QStringLiteral("当前网络不可用，请检查你的网络设置"));
    EXPECT_EQ(strip.tipLabel()->textColor(), redPointColor());
    EXPECT_EQ(strip.tipLabel()->frame().left(), 70);
    // An upper bound, since the label may be narrower than the room it has, from 70 to 330.
    EXPECT_LE(strip.tipLabel()->frame().right(), 345 - 15);
    EXPECT_NEAR(strip.tipLabel()->frame().center().y(), 22, 1);
}
