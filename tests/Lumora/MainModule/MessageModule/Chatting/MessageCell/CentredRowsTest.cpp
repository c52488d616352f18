// Time separators and recall notices.
#include "MessageCellFixture.h"

#include "QNOtherMessageOfRedPacketCell.h"
#include "QNOtherMessageOfTimeCell.h"
#include "Theme.h"

#include <platform/Clock.h>
#include <platform/ui/ImageView.h>
#include <platform/ui/Label.h>

namespace {
// The frame is set and laid out first, then the content view is given the row's size by hand and
// laid out once more. Frames read afterwards therefore belong to a 375 × 48 row, whose middle is
// at 187.5 and 24.
void layOut(platform::TableViewCell &cell)
{
    cell.setFrame(QRectF(0, 0, 375, 48));
    cell.layoutIfNeeded();
    cell.contentView()->resize(375, 48);
    cell.layoutIfNeeded();
}
} // namespace

TEST_F(MessageCellTest, TimeRowsReadTodayOrMonthDayWithoutYear)
{
    // 2026-12-14 10:00 on the clock, in Shanghai.
    testsupport::ManualClock clock(QDateTime(QDate(2026, 12, 14), QTime(10, 0), QTimeZone("Asia/Shanghai")).toMSecsSinceEpoch());
    // The zone is process-wide and set by hand, so the expected texts do not depend on the
    // machine's own zone.
    platform::Clock::setTimeZone(QTimeZone("Asia/Shanghai"));
    const QTimeZone zone("Asia/Shanghai");
    // The day is compared by calendar, not by elapsed hours: 23:59 on the 13th is only about ten
    // hours before the clock and still reads "12-13". The same day one year earlier reads "12-14"
    // without its year. In the last case 20:00 UTC plus 8 hours is 04:00 on the 14th.
    const struct {
        QDateTime date;
        const char *text;
    } cases[] = {
        {QDateTime(QDate(2026, 12, 14), QTime(0, 7), zone), "今天 00:07"},
        {QDateTime(QDate(2026, 12, 14), QTime(9, 5), zone), "今天 09:05"},
        {QDateTime(QDate(2026, 12, 13), QTime(23, 59), zone), "12-13 23:59"},
        {QDateTime(QDate(2025, 12, 14), QTime(14, 30), zone), "12-14 14:30"},
        {QDateTime(QDate(2026, 3, 7), QTime(14, 30), zone), "03-07 14:30"},
        // The same instant written in another zone is still today here.
        {QDateTime(QDate(2026, 12, 13), QTime(20, 0), QTimeZone::utc()), "今天 04:00"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        QNOtherMessageOfTimeCell cell;
        auto m = std::make_shared<KVMessageItem>();
        m->setCategoryType(KVMessageCategoryTypeDate);
        m->date = c.date;
        cell.configOtherMessage(m, 1, false, false);
        EXPECT_EQ(cell.timeLabel()->text(), QString::fromUtf8(c.text));
    }
    // The fixture's TearDown does not put the zone back, so it is done here. The checks above are
    // EXPECTs, which carry on after a mismatch, so this line is still reached.
    platform::Clock::resetTimeZone();
}

TEST_F(MessageCellTest, TimeRowPillFollowsTheChatSkinAndItsText)
{
    QNOtherMessageOfTimeCell cell;
    auto m = std::make_shared<KVMessageItem>();
    m->date = platform::Clock::currentDateTime();
    cell.configOtherMessage(m, 1, false, false);
    layOut(cell);
    EXPECT_EQ(cell.timeLabel()->textColor(), textLightGrayColor());
    EXPECT_EQ(QColor(cell.timeBackgroundView()->image().pixelColor(0, 0)).alpha(), 0);
    const QRectF pill = cell.timeBackgroundView()->frame();
    EXPECT_EQ(pill.height(), 20);
    EXPECT_NEAR(pill.center().x(), 187.5, 1);
    // The pill sits 5 points below the middle of the 48-point row.
    EXPECT_NEAR(pill.center().y(), 24 + 5, 1);
    // 8 points of padding on each side of the text.
    EXPECT_NEAR(cell.timeLabel()->frame().width(), pill.width() - 16, 1);

    // The same cell is bound again with only the last argument changed, so the colours of the
    // first binding must be replaced.
    cell.configOtherMessage(m, 1, false, true);
    EXPECT_EQ(cell.timeLabel()->textColor(), QColor(Qt::black));
    EXPECT_EQ(cell.timeBackgroundView()->image().pixelColor(0, 0), QColor(255, 255, 255, 128));

    // A long localised text widens the pill to 150 and no further.
    KVLocalizedHelper::shared().changeBundle(QStringLiteral("th"));
    cell.configOtherMessage(m, 1, false, false);
    cell.timeLabel()->setText(cell.timeLabel()->text() + QStringLiteral(" — a very long time text indeed"));
    // The label was changed directly and not through a binding, so a new layout is requested
    // before the pill is measured.
    cell.setNeedsLayout();
    cell.layoutIfNeeded();
    EXPECT_EQ(cell.timeBackgroundView()->frame().width(), 150);
}

TEST_F(MessageCellTest, RecallNoticesNameWhoRecalled)
{
    const struct {
        qint64 fromId;
        const char *text;
    } cases[] = {{kUid, "你撤回了一条消息"}, {20002, "对方撤回了一条消息"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        QNOtherMessageOfRedPacketCell cell;
        auto m = message(KVMessageTypeSystemTip, c.fromId == kUid);
        m->fromId = c.fromId;
        // message() sets the type and no category, so the category has to follow from the type.
        EXPECT_EQ(m->categoryType(), KVMessageCategoryTypeSystemTip);
        cell.configOtherMessage(m, 1, false, false);
        layOut(cell);
        ASSERT_TRUE(cell.titleLabel()->attributedText());
        EXPECT_EQ(cell.titleLabel()->attributedText()->string(), QString::fromUtf8(c.text));
        // This cell class also has a red packet icon, which must stay hidden for a notice.
        EXPECT_FALSE(shown(cell.redPacketIconView(), &cell));
        const QRectF pill = cell.messageContentView()->frame();
        EXPECT_NEAR(pill.center().x(), 187.5, 1);
        EXPECT_NEAR(pill.center().y(), 24, 1);
        EXPECT_LE(pill.width(), 375 - 30);
        EXPECT_TRUE(cell.contentView()->isUserInteractionEnabled());
        // Only the third argument differs from the first binding; it must switch touches off on a
        // cell that had them on.
        cell.configOtherMessage(m, 1, true, false);
        EXPECT_FALSE(cell.contentView()->isUserInteractionEnabled());
    }
}
