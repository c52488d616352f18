// The chat layers' smaller hooks: the status-bar frame observer, the input's top menu row
// refresh, and the side list of recent conversations (whose rows the app never fills).
#include "ChatLayersFixture.h"

#include "KVChatListDBHelper.h"
#include "KVInputMenuItem.h"
#include "QNMessageInputView.h"
#include "QNRecentContactCell.h"
#include "Theme.h"

#include <platform/Application.h>
#include <platform/NotificationCenter.h>
#include <platform/ui/ImageView.h>
#include <platform/ui/Label.h>

using platform::IndexPath;

namespace {
const QString kStatusBarFrameChanged = QStringLiteral("UIApplicationDidChangeStatusBarFrameNotification");

class SideListRecorder : public QNMT_TableViewControllerDelegte {
public:
    void didSelectChatlist(const IndexPath &indexPath) override { selected.append(indexPath); }
    QList<IndexPath> selected;
};
} // namespace

class LayerHooksTest : public ChatLayersTest {
protected:
    QNMessageInputView *input() const { return screen->messageInputView(); }
    double barBottom() const { return input()->frame().bottom(); }
    void settle()
    {
        clock->advance(0.5);
        testsupport::drainEvents();
    }
};

TEST_F(LayerHooksTest, StatusBarFrameChangesPutTheBarBackOnItsPanelWhileObserved)
{
    openScreen(page(30));
    // The chat controller hooks the layers to the application's lifecycle.
    screen->addForeBackgroundChangeNoti();
    const double H = root()->height();
    ASSERT_TRUE(screen->isObserving());
    testsupport::tap(input()->moreBtn());
    settle();
    ASSERT_EQ(screen->textViewInputViewType(), 3u);
    ASSERT_DOUBLE_EQ(barBottom(), H - 34 - 240);

    struct Step {
        const char *what;
        std::function<void()> act;
        bool observed;
    };
    const QList<Step> steps{
        {"shown", [] {}, true},
        {"in the background", [&] { platform::NotificationCenter::defaultCenter().post(platform::ApplicationWillResignActiveNotification); }, false},
        {"back in the foreground", [&] { platform::NotificationCenter::defaultCenter().post(platform::ApplicationWillEnterForegroundNotification); }, true},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        s.act();
        EXPECT_EQ(screen->isObserving(), s.observed);
        // Something has moved the bar off its panel.
        screen->setToolbarBottomLayoutGuideConstant(0, true);
        ASSERT_DOUBLE_EQ(barBottom(), H - 34);
        platform::NotificationCenter::defaultCenter().post(kStatusBarFrameChanged);
        EXPECT_DOUBLE_EQ(barBottom(), s.observed ? H - 34 - 240 : H - 34);
        EXPECT_DOUBLE_EQ(screen->messageTableView()->contentInset().bottom, H - barBottom() + 53);
        screen->setToolbarBottomLayoutGuideConstant(240, true);
    }

    // With nothing below the bar, the change brings it down to the bottom.
    screen->resetInputView();
    settle();
    screen->setToolbarBottomLayoutGuideConstant(100, true);
    platform::NotificationCenter::defaultCenter().post(kStatusBarFrameChanged);
    EXPECT_DOUBLE_EQ(barBottom(), H - 34);
}

TEST_F(LayerHooksTest, TopMenuRowRefreshChangesHeightsOnlyWhenTheRowComesOrGoes)
{
    openScreen(page(30));
    const double H = root()->height();
    const double offset = screen->messageTableView()->contentOffset().y();

    // No row before, none after: nothing moves.
    screen->refreshInputMenuViewStatus();
    EXPECT_FALSE(input()->topMenuDisplay());
    EXPECT_DOUBLE_EQ(screen->inputTextViewConstraintHeight(), 53);
    EXPECT_DOUBLE_EQ(input()->frame().height(), 53);
    EXPECT_DOUBLE_EQ(barBottom(), H - 34);
    EXPECT_DOUBLE_EQ(screen->messageTableView()->contentOffset().y(), offset);

    // A row shown (the bar 40 higher for it); the refresh has no items for it, so it goes and
    // the bar gives the 40 back at once.
    auto gift = std::make_shared<KVInputMenuItem>();
    gift->title = QStringLiteral("礼物");
    input()->configInputTopMenuList({gift});
    ASSERT_TRUE(input()->topMenuDisplay());
    screen->setInputTextViewConstraintHeight(93);
    screen->setToolbarBottomLayoutGuideConstant(0, true);
    ASSERT_DOUBLE_EQ(input()->frame().height(), 93);
    screen->refreshInputMenuViewStatus();
    EXPECT_FALSE(input()->topMenuDisplay());
    EXPECT_DOUBLE_EQ(screen->inputTextViewConstraintHeight(), 53);
    EXPECT_DOUBLE_EQ(input()->frame().height(), 53);
    EXPECT_DOUBLE_EQ(barBottom(), H - 34);
    EXPECT_DOUBLE_EQ(screen->messageTableView()->contentInset().bottom, 53 + 34);
}

TEST_F(LayerHooksTest, SideListRowsAndHeaderAreBuiltButStayEmpty)
{
    auto row = std::make_shared<KVChatListItem>();
    row->groupId = kChat;
    row->contactId = 77;
    row->nickname = QStringLiteral("王译员");
    row->unReadCount = 4;
    openScreen(page(3));
    ASSERT_TRUE(KVChatListDBHelper::insertOrUpdateChatListItem(row));
    platform::TableView *side = screen->chatlistTableView();
    ASSERT_TRUE(side);
    SideListRecorder recorder;
    screen->setMt_TableViewControllerDelegate(&recorder);

    // Nothing fills the list.
    EXPECT_TRUE(screen->chatlistArray().isEmpty());
    EXPECT_EQ(screen->numberOfSectionsInTableView(side), 1);
    EXPECT_EQ(screen->numberOfRowsInSection(side, 0), 0);

    // The header is the conversation's own row, badge hidden, never selectable.
    EXPECT_DOUBLE_EQ(screen->heightForHeaderInSection(side, 0), 77);
    EXPECT_DOUBLE_EQ(screen->heightForHeaderInSection(screen->messageTableView(), 0), 0);
    std::unique_ptr<QWidget> headerView(screen->viewForHeaderInSection(side, 0));
    auto *header = qobject_cast<QNRecentContactCell *>(headerView.get());
    ASSERT_TRUE(header);
    EXPECT_TRUE(header->isHeaderView());
    EXPECT_EQ(header->nameLabel()->text(), QStringLiteral("王译员"));
    EXPECT_TRUE(header->numL()->isHidden());
    EXPECT_TRUE(header->numberBackgroudView()->isHidden());
    EXPECT_EQ(header->backgroundColor(), commonBackgroundColor());
    EXPECT_FALSE(header->mPlaceView()->image().isNull());
    EXPECT_EQ(screen->viewForHeaderInSection(screen->messageTableView(), 0), nullptr);

    // Rows, were the list given any: 77 high, one recent-conversation cell each, a tap goes to
    // the delegate and touches no message row.
    auto other = std::make_shared<KVChatListItem>(*row);
    other->groupId = 501;
    other->nickname = QStringLiteral("客服");
    other->unReadCount = 0;
    screen->chatlistArray() = {row, other};
    side->reloadData();
    side->layoutCells();
    ASSERT_EQ(screen->numberOfRowsInSection(side, 0), 2);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_DOUBLE_EQ(screen->heightForRowAtIndexPath(side, IndexPath{0, i}), 77);
        auto *cell = qobject_cast<QNRecentContactCell *>(screen->cellForRowAtIndexPath(side, IndexPath{0, i}));
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->reuseIdentifier(), QStringLiteral("QNRecentContactCell"));
        EXPECT_EQ(cell->nameLabel()->text(), screen->chatlistArray().at(i)->nickname);
        EXPECT_FALSE(cell->isHeaderView());
    }
    const QStringList rowsBefore = rowKinds();
    screen->didSelectRowAtIndexPath(side, IndexPath{0, 1});
    ASSERT_EQ(recorder.selected.size(), 1);
    EXPECT_EQ(recorder.selected.first(), (IndexPath{0, 1}));
    EXPECT_EQ(rowKinds(), rowsBefore);
    screen->setMt_TableViewControllerDelegate(nullptr);
}
