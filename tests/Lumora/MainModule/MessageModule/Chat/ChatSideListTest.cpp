// The chat screen's side list of recent conversations in the app: shown when the last screen
// left it open, it has the conversation's own row as its header and no rows, however many
// conversations the store holds.
#include "ChatScreenFixture.h"

#include "KVChatListDBHelper.h"
#include "QNRecentContactCell.h"

#include <platform/ui/Label.h>
#include <platform/ui/ScrollView.h>

namespace {

constexpr qint32 kChatSideListUid = 7302;
constexpr qint64 kChatSideListChat = 1007302;

class ChatSideList : public ::testing::Test, public ChatScreenFixture {
protected:
    void SetUp() override { signIn(kChatSideListUid); }
    void TearDown() override
    {
        closeScreen();
        platform::UserDefaults::standard().remove(QNUserDefaultsKeyOfOpenChatSliderViewNotification);
        signOut();
    }
};

} // namespace

TEST_F(ChatSideList, StaysEmptyWhileTheStoreHoldsConversations)
{
    for (qint64 id : {kChatSideListChat, kChatSideListChat + 1, kChatSideListChat + 2}) {
        auto row = std::make_shared<KVChatListItem>();
        row->groupId = id;
        row->contactId = 10000;
        row->nickname = id == kChatSideListChat ? QStringLiteral("客服小美") : QStringLiteral("译员 %1").arg(id);
        row->unReadCount = 2;
        ASSERT_TRUE(KVChatListDBHelper::insertOrUpdateChatListItem(row));
    }
    // The last chat screen closed with the list open.
    platform::UserDefaults::standard().setValue(QNUserDefaultsKeyOfOpenChatSliderViewNotification, true);
    openScreen(contact(kChatSideListChat));
    ASSERT_TRUE(chat);
    platform::TableView *side = chat->chatlistTableView();
    ASSERT_TRUE(side);
    EXPECT_DOUBLE_EQ(chat->tableViewContainer()->contentOffset().x(), 0) << "the list shows";
    EXPECT_TRUE(chat->chatlistArray().isEmpty());
    EXPECT_EQ(side->numberOfRowsInSection(0), 0);
    auto *header = qobject_cast<QNRecentContactCell *>(side->headerViewForSection(0));
    ASSERT_TRUE(header);
    EXPECT_TRUE(header->isHeaderView());
    EXPECT_EQ(header->nameLabel()->text(), QStringLiteral("客服小美"));
    EXPECT_TRUE(header->numL()->isHidden());
    testsupport::screenshot(window.get(), "chat_side_list_open");
}
