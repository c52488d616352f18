#include "QNEmojiDataManager.h"
#include "QNEmojiMenuView.h"
#include "QNFaceList.h"

#include <TestSupport.h>
#include <platform/ui/ImageView.h>

#include <gtest/gtest.h>

namespace {

struct Keys : QNEmojiMenuViewDelegate {
    QStringList events;
    void didSelectedEmojiItem(QNEmojiMenuView *, const QNEmojiPtr &emoji) override { events << "emoji:" + emoji->emojiName; }
    void emojiKeyboardDidClickDeleteBtn() override { events << "delete"; }
    void emojiKeyboardSendButtonDown() override { events << "send"; }
};

QNEmojiPtr face(const QString &name)
{
    auto e = std::make_shared<QNEmoji>();
    e->emojiName = name;
    e->type = QNEmojiTypeFace;
    return e;
}

struct EmojiPanel : ::testing::Test {
    testsupport::ManualClock clock;
    QNEmojiMenuView panel;
    Keys keys;
    void SetUp() override
    {
        panel.setDelegate(&keys);
        panel.setFrame(QRectF(0, 0, 375, 240));
        panel.show();
    }
    void TearDown() override { panel.setDelegate(nullptr); }
    QList<QNEmojiGroup> faceGroups()
    {
        QList<QNEmojiGroup> groups;
        QNEmojiDataManager::sharedEmojiManager().emojiGroupDataByUserID("1001", 1, [&](const QList<QNEmojiGroup> &g) { groups = g; });
        EXPECT_TRUE(testsupport::waitUntil([&] { return !groups.isEmpty(); }));
        return groups;
    }
};

TEST_F(EmojiPanel, TheFacePageShowsEveryFaceInSevenColumnsAndReportsTheTappedOne)
{
    auto groups = faceGroups();
    ASSERT_EQ(groups.size(), 1);
    // The faces' names: the list's entries without their brackets.
    QStringList names;
    for (const QString &listed : QNFaceList::shared().faceNames())
        names << listed.mid(1, listed.size() - 2);
    ASSERT_GT(names.size(), 14);
    groups[0].recentData = {face(names.at(3)), face(names.at(0))};
    panel.setEmojiGroupData(groups);
    panel.layoutIfNeeded();

    const auto items = panel.itemButtons(0);
    ASSERT_EQ(items.size(), names.size() + 2);
    // Recent faces first, then every face in the list's order, seven to a row.
    EXPECT_EQ(panel.emojiOfButton(items[0])->emojiName, names.at(3));
    EXPECT_EQ(panel.emojiOfButton(items[2])->emojiName, names.at(0));
    EXPECT_EQ(items[2]->frame().top(), items[8]->frame().top());
    EXPECT_GT(items[9]->frame().top(), items[8]->frame().top());
    EXPECT_NEAR(items[2]->frame().left(), 9, 0.01);
    EXPECT_NEAR(items[8]->frame().right(), 375 - 9, 0.01);
    EXPECT_FALSE(items[0]->findChild<platform::ImageView *>("picture")->image().isNull());
    EXPECT_FALSE(items[5]->findChild<platform::ImageView *>("picture")->image().isNull());
    EXPECT_EQ(panel.selectedTab(), 0);
    EXPECT_TRUE(panel.tabButtons().at(0)->isSelected());

    testsupport::tap(items[2]);
    testsupport::tap(panel.deleteButton());
    testsupport::tap(panel.sendButton());
    EXPECT_EQ(keys.events, (QStringList{"emoji:" + names.at(0), "delete", "send"}));
    EXPECT_EQ(panel.deleteButton()->frame(), QRectF(375 - 68, 203 - 40, 58, 30));
    EXPECT_EQ(panel.sendButton()->frame(), QRectF(375 - 68, 4, 58, 30));
    testsupport::screenshot(&panel, "chatinput_emoji_panel");
}

TEST_F(EmojiPanel, TheDeleteKeyFollowsTheTextAndTabsFollowThePages)
{
    panel.configEmojiDeleteBtnShow(false); // no face page yet: nothing to do
    EXPECT_FALSE(panel.deleteButton());
    auto groups = faceGroups();
    QNEmojiGroup stickers;
    stickers.type = 2;
    stickers.groupID = "2";
    stickers.emojis = {face("[a]"), face("[b]")};
    groups << stickers;
    panel.setEmojiGroupData(groups);
    panel.layoutIfNeeded();
    ASSERT_TRUE(panel.deleteButton());
    EXPECT_TRUE(panel.deleteButton()->isVisibleTo(&panel));
    panel.configEmojiDeleteBtnShow(false);
    EXPECT_FALSE(panel.deleteButton()->isVisibleTo(&panel));
    panel.configEmojiDeleteBtnShow(true);
    EXPECT_TRUE(panel.deleteButton()->isVisibleTo(&panel));

    ASSERT_EQ(panel.tabButtons().size(), 2);
    EXPECT_EQ(panel.itemButtons(1).size(), 2);
    testsupport::tap(panel.tabButtons().at(1));
    EXPECT_EQ(panel.selectedTab(), 1);
    EXPECT_EQ(panel.collectionView()->contentOffset(), QPointF(375, 0));
    // A swipe back to the first page selects its tab.
    testsupport::drag(panel.collectionView(), QPointF(60, 100), QPointF(330, 100), 8, &clock);
    clock.advance(2);
    testsupport::drainEvents();
    EXPECT_EQ(panel.collectionView()->contentOffset(), QPointF(0, 0));
    EXPECT_EQ(panel.selectedTab(), 0);
    // The same groups again keep the selected tab.
    testsupport::tap(panel.tabButtons().at(1));
    panel.setEmojiGroupData(groups);
    EXPECT_EQ(panel.selectedTab(), 1);
    panel.reset();
    EXPECT_EQ(panel.collectionView()->contentOffset(), QPointF(0, 0));
}

} // namespace
