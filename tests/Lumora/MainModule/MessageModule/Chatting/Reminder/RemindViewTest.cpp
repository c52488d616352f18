/*
 * Builds the reminder pill in its two forms, a count of new messages and a mention with the
 * sender's avatar, and checks text, font and frames. The titles are localized, so the fixture
 * fixes the language before each test and drops the override afterwards.
 */
#include "KVLocalizedHelper.h"
#include "QNATRemindView.h"

#include <TestSupport.h>
#include <platform/ui/Style.h>

#include <gtest/gtest.h>

namespace {

// Views sit on whole points; half points of a layout round either way.
bool nearRect(const QRectF &a, const QRectF &b)
{
    // Compares position and size separately, each within one point, so an expected 96.5 accepts 96
    // or 97.
    return qAbs(a.left() - b.left()) <= 1 && qAbs(a.top() - b.top()) <= 1 && qAbs(a.width() - b.width()) <= 1
        && qAbs(a.height() - b.height()) <= 1;
}

struct RemindView : ::testing::Test {
    void SetUp() override { KVLocalizedHelper::shared().changeBundle(QStringLiteral("zh-Hans")); }
    void TearDown() override { KVLocalizedHelper::shared().setBundle(nullptr); }
};

TEST_F(RemindView, NewMessageCountsReadUpTo999AndShrinkFromAHundred)
{
    // Covers both sides of the two limits: the font drops from 14 to 13 by 150, and 4000 is capped
    // to read 999.
    const struct {
        qint32 count;
        const char *text;
        double size;
    } cases[] = {{5, "5条新消息", 14}, {99, "99条新消息", 14}, {150, "150条新消息", 13}, {999, "999条新消息", 13}, {4000, "999条新消息", 13}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.count);
        QNATRemindView view(QRectF(0, 0, 120, 40), QNATRemindView::NewMessages, nullptr, c.count);
        EXPECT_EQ(view.titleLabel()->text(), QString::fromUtf8(c.text));
        EXPECT_EQ(view.titleLabel()->font(), platform::systemFont(c.size));
        EXPECT_TRUE(nearRect(view.titleLabel()->frame(), QRectF(10, 10, 79.5, 20)));
        // The arrow ends 15 points from the right edge, 120 - 15 - 8.5 = 96.5, and is centred in
        // height, (40 - 8) / 2 = 16.
        EXPECT_TRUE(nearRect(view.jumpView()->frame(), QRectF(96.5, 16, 8.5, 8)));
        EXPECT_FALSE(view.avatarView());
        if (c.count == 150)
            testsupport::screenshot(&view, "chatinput_remind_new");
    }
}

TEST_F(RemindView, MentionReplyAndAllMembersShowTheSenderAndTheirTitle)
{
    auto user = std::make_shared<KVContactItem>();
    user->avatarUrl = QStringLiteral("http://127.0.0.1:1/a.png");
    const std::pair<quint64, QString> kinds[] = {{1, "@我"}, {2, "全体成员"}, {3, "回复了我"}};
    for (const auto &[kind, title] : kinds) {
        SCOPED_TRACE(kind);
        QNATRemindView view(QRectF(0, 0, 120, 40), kind, user, 0);
        EXPECT_EQ(view.titleLabel()->text(), title);
        ASSERT_TRUE(view.avatarView());
        EXPECT_TRUE(nearRect(view.avatarView()->frame(), QRectF(5, 5, 30, 30)));
        // Kind 1 has a fixed width of 35; the other two get what the insets leave, 120 - 23 - 35 =
        // 62.
        EXPECT_EQ(view.titleLabel()->frame().width(), kind == 1 ? 35 : 120 - 23 - 35);
        EXPECT_TRUE(nearRect(view.jumpView()->frame(), QRectF(120 - 15 - 8.5, 16, 8.5, 8)));
        if (kind == 3)
            testsupport::screenshot(&view, "chatinput_remind_reply");
    }
}

} // namespace
