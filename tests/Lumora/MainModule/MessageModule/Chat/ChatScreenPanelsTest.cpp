// The chat screen's panels (emoji, more, voice) and its side list are made when first shown,
// not when the chat opens: each still comes up where it stood before, with its delegate and
// data, and the emoji panel's delete key follows what happened to the input before the panel
// existed.
#include "ChatScreenFixture.h"

#include "KVVoiceRecorderView.h"
#include "QNAttributedTextView.h"
#include "../Emoji/EmojiPanelTestSupport.h"
#include "QNEmojiMenuView.h"
#include "QNMessageInputView.h"
#include "QNMoreMenuView.h"
#include "QNRecentContactCell.h"

#include <platform/ui/Button.h>
#include <platform/ui/Label.h>
#include <platform/ui/ScrollView.h>
#include <platform/ui/TextView.h>

namespace {

constexpr qint32 kUid = 7302;
constexpr qint64 kChat = 1007302;

class ChatScreenPanels : public ::testing::Test, public ChatScreenFixture {
protected:
    void SetUp() override
    {
        signIn(kUid);
        const qint64 now = qint64(platform::Clock::now());
        for (int i = 0; i < 5; ++i)
            message(kChat, QStringLiteral("p%1").arg(i), 200 + i, now - 600 + i * 60, i % 2 == 0);
    }
    void TearDown() override
    {
        closeScreen();
        signOut();
    }
    QNMessageInputView *input() const { return chat->messageInputView(); }
    QString inputText() const { return QNAttributedTextView::copiedText(input()->inputTextView()->attributedText()); }
    // Shown: standing on the home-indicator strip, opaque; else parked below the view or
    // see-through.
    bool shown(QWidget *panel) const
    {
        const double h = chat->view()->height();
        return panel && platform::frameOf(panel) == QRectF(0, h - 34 - 240, chat->view()->width(), 240) &&
               qobject_cast<platform::View *>(panel)->alpha() == 1 && panel->isVisibleTo(chat->view());
    }
    void tapAndSettle(platform::Button *button)
    {
        testsupport::tap(button);
        settle();
    }
};

} // namespace

TEST_F(ChatScreenPanels, NoPanelIsMadeOnOpeningAndEachComesUpWhereItStandsWhenFirstShown)
{
    openScreen(contact(kChat));
    EXPECT_EQ(chat->emojiMenuViewIfMade(), nullptr);
    EXPECT_EQ(chat->moreMenuViewIfMade(), nullptr);
    EXPECT_EQ(chat->voiceRecordViewIfMade(), nullptr);
    const double h = chat->view()->height();

    struct Step {
        const char *name;
        std::function<platform::Button *()> button;
        const char *panel; // the one standing afterwards
    };
    const Step steps[] = {
        {"face first", [&] { return input()->faceBtn(); }, "emoji"},
        {"more first", [&] { return input()->moreBtn(); }, "more"},
        {"voice first", [&] { return input()->audioBtn(); }, "voice"},
        {"voice off", [&] { return input()->audioBtn(); }, ""},
        {"face again", [&] { return input()->faceBtn(); }, "emoji"},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.name);
        tapAndSettle(s.button());
        const QString panel = QString::fromLatin1(s.panel);
        EXPECT_EQ(shown(chat->emojiMenuViewIfMade()), panel == QLatin1String("emoji"));
        EXPECT_EQ(shown(chat->moreMenuViewIfMade()), panel == QLatin1String("more"));
        EXPECT_EQ(shown(chat->voiceRecordViewIfMade()), panel == QLatin1String("voice"));
        // The bar stands on the panel, the table's last row above the bar.
        if (!panel.isEmpty()) {
            EXPECT_DOUBLE_EQ(input()->frame().bottom(), h - 34 - 240);
        }
        EXPECT_DOUBLE_EQ(chat->messageTableView()->contentInset().bottom, h - input()->frame().bottom() + 53);
        if (s.name == std::string("face first"))
            testsupport::screenshot(window.get(), QStringLiteral("chat_screen_emoji_panel_first_open"));
    }
    // Once made, each panel that is not shown waits parked below the view.
    for (QWidget *parked : {static_cast<QWidget *>(chat->moreMenuViewIfMade()),
                            static_cast<QWidget *>(chat->voiceRecordViewIfMade())})
        EXPECT_EQ(platform::frameOf(parked).top(), h);

    // The panel made late has its faces and answers to the screen: a face goes into the input,
    // and the more panel lists the screen's functions.
    QNEmojiMenuView *emoji = chat->emojiMenuViewIfMade();
    ASSERT_TRUE(emoji);
    ASSERT_FALSE(emojitest::shownFaces(emoji).isEmpty());
    const QNEmojiPtr face = emojitest::shownFaces(emoji).first()->emojiItem();
    testsupport::tap(emojitest::shownFaces(emoji).first());
    settle();
    EXPECT_TRUE(inputText().contains(face->emojiName)) << inputText().toStdString();
    ASSERT_TRUE(chat->moreMenuViewIfMade());
    EXPECT_EQ(chat->moreMenuViewIfMade()->dataSource().size(), 4);
}

TEST_F(ChatScreenPanels, TheDeleteKeyOfAnEmojiPanelMadeLateFollowsTheInput)
{
    struct Case {
        const char *name;
        QString typed; // typed before the panel is first opened
    };
    const Case cases[] = {{"nothing typed", QString()}, {"a text typed", QStringLiteral("你好")}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        openScreen(contact(kChat));
        if (!c.typed.isEmpty()) {
            testsupport::tap(input()->inputTextView());
            testsupport::typeText(input()->inputTextView()->focusProxy(), c.typed);
            settle();
        }
        ASSERT_EQ(inputText(), c.typed);
        tapAndSettle(input()->faceBtn());
        QNEmojiMenuView *emoji = chat->emojiMenuViewIfMade();
        ASSERT_TRUE(emoji);
        ASSERT_TRUE(emoji->deleteButton());
        EXPECT_EQ(emoji->deleteButton()->isVisibleTo(emoji), !c.typed.isEmpty());
        // A face typed from the panel shows the key.
        ASSERT_FALSE(emojitest::shownFaces(emoji).isEmpty());
        testsupport::tap(emojitest::shownFaces(emoji).first());
        settle();
        EXPECT_TRUE(emoji->deleteButton()->isVisibleTo(emoji));
        closeScreen();
    }
}

TEST_F(ChatScreenPanels, TheSideListLeftClosedIsMadeWhenItSlidesIntoSight)
{
    auto row = std::make_shared<KVChatListItem>();
    row->groupId = kChat;
    row->contactId = 10000;
    row->nickname = QStringLiteral("客服小美");
    ASSERT_TRUE(KVChatListDBHelper::insertOrUpdateChatListItem(row));
    platform::UserDefaults::standard().setValue(QNUserDefaultsKeyOfOpenChatSliderViewNotification, false);
    openScreen(contact(kChat));
    EXPECT_EQ(chat->chatlistTableViewIfMade(), nullptr);
    EXPECT_DOUBLE_EQ(chat->tableViewContainer()->contentOffset().x(), 54);

    // The sliding button (where the screen offers it) opens the list.
    chat->setAllowsChatlistDisplay(true);
    tapAndSettle(chat->mSlidingBtn());
    EXPECT_DOUBLE_EQ(chat->tableViewContainer()->contentOffset().x(), 0);
    platform::TableView *side = chat->chatlistTableViewIfMade();
    ASSERT_TRUE(side);
    const double top = chat->safeAreaInsets().top;
    EXPECT_EQ(chat->tableViewContainer()->contentGeometry(side), QRectF(0, 0, 54, chat->view()->height() - top));
    EXPECT_EQ(side->contentInset().bottom, chat->messageTableView()->contentInset().bottom);
    side->layoutCells();
    auto *header = qobject_cast<QNRecentContactCell *>(side->headerViewForSection(0));
    ASSERT_TRUE(header);
    EXPECT_EQ(header->nameLabel()->text(), QStringLiteral("客服小美"));
    EXPECT_EQ(side->numberOfRowsInSection(0), 0);
    testsupport::screenshot(window.get(), QStringLiteral("chat_screen_side_list_slid_open"));
    platform::UserDefaults::standard().remove(QNUserDefaultsKeyOfOpenChatSliderViewNotification);
}
