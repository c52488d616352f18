/*
 * Drives the chat screen's input bar through its states and checks where the bar, its panels and
 * the message table end up. The fixture supplies the screen, its root and a manual clock. Tests
 * act on the screen, advance the clock, drain events and then read frames. Positions are measured
 * against the root's height, with a 34-point strip at the bottom on which the bar rests. The
 * remembered keyboard height is read through the controller class, not through a screen, so one
 * screen can change what another finds.
 */
#include "ChatLayersFixture.h"

#include "KVVoiceRecorderView.h"
#include "QNMessageInputView.h"

#include <platform/ui/Button.h>
#include <platform/ui/Keyboard.h>
#include <platform/ui/NavigationBar.h>
#include <platform/ui/TextView.h>

namespace {
constexpr double kKeyboard = 300; // the keys, bottom strip included
} // namespace

class InputBarLayerTest : public ChatLayersTest {
protected:
    void SetUp() override
    {
        // The base set-up runs first, and the keyboard height is in place before a test body opens
        // its screen.
        ChatLayersTest::SetUp();
        platform::ScreenMetrics metrics;
        metrics.keyboardHeight = kKeyboard;
        platform::Device::current().setScreen(metrics);
    }
    QNMessageInputView *input() const { return screen->messageInputView(); }
    double barBottom() const { return input()->frame().bottom(); }
    // A panel counts as standing only when its bottom edge is no lower than the top of the
    // 34-point strip, give or take half a point, and it is fully opaque. A null panel counts as
    // not shown.
    bool shown(QWidget *panel) const
    {
        return panel && platform::frameOf(panel).bottom() <= root()->height() - 34 + 0.5 &&
               qobject_cast<platform::View *>(panel)->alpha() == 1;
    }
};

TEST_F(InputBarLayerTest, TransitionsMoveBarPanelsAndInsets)
{
    openScreen(page(30));
    const double H = root()->height();
    struct Step {
        const char *event;
        std::function<void()> act;
        quint64 type;
        double barBottom;
        const char *panel; // the panel that stands, or ""
    };
    // The steps are cumulative: each starts from the state the one before it left, so their order
    // matters. The types are 0 at rest, 1 for the keyboard, 2 for emoji, 3 for more and 4 for
    // voice. The keyboard's 300 already includes the strip, so the bar ends at H - 300, while a
    // 240-point panel stands on top of the strip and puts it at H - 274.
    const QList<Step> steps{
        {"text view begins editing", [&] { input()->inputTextView()->becomeFirstResponder(); }, 1, H - kKeyboard, ""},
        {"more on", [&] { testsupport::tap(input()->moreBtn()); }, 3, H - 34 - 240, "more"},
        {"voice on", [&] { testsupport::tap(input()->audioBtn()); }, 4, H - 34 - 240, "voice"},
        {"voice off", [&] { testsupport::tap(input()->audioBtn()); }, 1, H - kKeyboard, ""},
        {"face on", [&] { testsupport::tap(input()->faceBtn()); }, 2, H - 34 - 240, "emoji"},
        {"face off", [&] { testsupport::tap(input()->faceBtn()); }, 1, H - kKeyboard, ""},
        {"keyboard closes", [&] { input()->inputTextView()->resignFirstResponder(); }, 0, H - 34, ""},
        {"more on from rest", [&] { testsupport::tap(input()->moreBtn()); }, 3, H - 34 - 240, "more"},
        {"reset", [&] { screen->resetInputView(); }, 0, H - 34, ""},
        {"reset again does nothing", [&] { screen->resetInputView(); }, 0, H - 34, ""},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.event);
        s.act();
        // Half a second on the clock lets the transition finish, and draining delivers what it
        // queued, before frames are read.
        clock->advance(0.5);
        testsupport::drainEvents();
        EXPECT_EQ(screen->textViewInputViewType(), s.type);
        EXPECT_DOUBLE_EQ(barBottom(), s.barBottom);
        EXPECT_DOUBLE_EQ(input()->frame().height(), 53);
        // The names are compared as strings, since == on two char pointers would compare
        // addresses. An empty name expects all three panels to be away.
        EXPECT_EQ(shown(screen->moreMenuView()), QString::fromLatin1(s.panel) == "more");
        EXPECT_EQ(shown(screen->voiceRecordView()), QString::fromLatin1(s.panel) == "voice");
        EXPECT_EQ(shown(screen->emojiPanelWidget()), QString::fromLatin1(s.panel) == "emoji");
        // The table's rows end above the bar.
        EXPECT_DOUBLE_EQ(screen->messageTableView()->contentInset().bottom, H - barBottom() + 53);
        // The whole name must match, so "more on from rest" takes no second picture.
        if (QString::fromLatin1(s.event) == "more on")
            shot(QStringLiteral("chat_layers_more_panel"));
        if (QString::fromLatin1(s.event) == "face on")
            shot(QStringLiteral("chat_layers_emoji_panel"));
        if (QString::fromLatin1(s.event) == "voice on")
            shot(QStringLiteral("chat_layers_voice_panel"));
        if (QString::fromLatin1(s.event) == "text view begins editing")
            shot(QStringLiteral("chat_layers_keyboard"));
    }
    // The height is kept without the strip, 300 - 34 = 266, and outlives the keyboard's closing.
    EXPECT_DOUBLE_EQ(QNMT_InputBarController::rememberedKeyboardHeight(), kKeyboard - 34);
}

TEST_F(InputBarLayerTest, KeyboardMovesBeforeTheUserTouchesTheInputChangeNothing)
{
    openScreen();
    // The test means something only while the user has not yet used the keyboard on this screen.
    ASSERT_FALSE(screen->isUserOperateWithKeyboard());
    const QRectF before = input()->frame();
    // Another input takes the keyboard.
    platform::TextView other(screen->view());
    other.setEditable(true);
    other.becomeFirstResponder();
    clock->advance(0.5);
    testsupport::drainEvents();
    EXPECT_EQ(input()->frame(), before);
    // Gives the keyboard up before the local text view is destroyed at the end of the scope.
    other.resignFirstResponder();
}

TEST_F(InputBarLayerTest, GrowthFollowsTheTextAboveTheThreshold)
{
    openScreen();
    struct Case {
        double delta;
        double height; // least height of the bar afterwards
    };
    // Heights carry over from case to case. A change of 5 leaves 53, a change of 6 counts in full
    // and gives 59, and 20 more gives 79. Taking 100 off would go below zero, so the bar stops at
    // its minimum of 53.
    const QList<Case> cases{{5, 53}, {-5, 53}, {6, 59}, {20, 79}, {-100, 53}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.delta);
        screen->inputTextViewContentSizeChanged(100, 100 + c.delta);
        EXPECT_DOUBLE_EQ(screen->inputTextViewConstraintHeight(), c.height);
        EXPECT_DOUBLE_EQ(input()->frame().height(), c.height);
        // The bar grows upwards: its bottom edge stays on the strip.
        EXPECT_DOUBLE_EQ(barBottom(), root()->height() - 34);
    }
    // Typing lines grows the bar through the text view's own change.
    platform::TextView *textView = input()->inputTextView();
    textView->becomeFirstResponder();
    clock->advance(0.5);
    testsupport::drainEvents();
    // Keystrokes go to the focus proxy when the text view has one, as that is the widget holding
    // the focus.
    testsupport::typeText(textView->focusProxy() ? textView->focusProxy() : textView,
                          QStringLiteral("第一行很长很长的文字，第二行也很长很长的文字，第三行同样很长很长很长的文字"));
    testsupport::drainEvents();
    EXPECT_GT(input()->frame().height(), 53);
    EXPECT_DOUBLE_EQ(barBottom(), root()->height() - kKeyboard);
    shot(QStringLiteral("chat_layers_input_grown"));
}

TEST_F(InputBarLayerTest, FullScreenInputTakesTheScreenAndGivesItBack)
{
    openScreen(page(10));
    input()->inputTextView()->becomeFirstResponder();
    clock->advance(0.5);
    testsupport::drainEvents();
    screen->inputTextViewDidFullScreenInputChanged(true);
    clock->advance(0.5);
    testsupport::drainEvents();
    EXPECT_TRUE(screen->isFullScreenInputState());
    EXPECT_TRUE(screen->isInteractivePopDisabled());
    EXPECT_TRUE(navigation->navigationBar()->isHidden() || screen->prefersNavigationBarHidden());
    // Lays the views out before the full-screen frames are read.
    screen->layoutViews();
    // The bar now fills the space from 44 points below the top down to the keyboard.
    EXPECT_DOUBLE_EQ(input()->frame().top(), 44);
    EXPECT_DOUBLE_EQ(barBottom(), root()->height() - kKeyboard);
    EXPECT_FALSE(screen->fullScreenStatusView()->isHidden());
    shot(QStringLiteral("chat_layers_full_screen_input"));
    screen->inputTextViewDidFullScreenInputChanged(false);
    clock->advance(0.5);
    testsupport::drainEvents();
    EXPECT_FALSE(screen->isInteractivePopDisabled());
    EXPECT_DOUBLE_EQ(input()->frame().height(), 53);
    EXPECT_TRUE(screen->fullScreenStatusView()->isHidden());
}

TEST_F(InputBarLayerTest, ReturnToTheForegroundPutsTheBarOnTheKeyboard)
{
    openScreen(page(10));
    input()->inputTextView()->becomeFirstResponder();
    clock->advance(0.5);
    testsupport::drainEvents();
    ASSERT_DOUBLE_EQ(barBottom(), root()->height() - kKeyboard);
    screen->didEnterBackGround();
    EXPECT_FALSE(screen->isObserving());
    screen->setToolbarBottomLayoutGuideConstant(0, false); // the bar fell while away
    screen->didEnterForeground();
    clock->advance(0.5);
    testsupport::drainEvents();
    EXPECT_TRUE(screen->isObserving());
    // The constraint counts from the top of the strip: 266 + 34 puts the bar 300 above the bottom.
    EXPECT_DOUBLE_EQ(screen->inputViewBottomLayoutConstraint(), kKeyboard - 34);
    EXPECT_DOUBLE_EQ(barBottom(), root()->height() - kKeyboard) << "on the keyboard, not inside it";
    // Without a background first, a foreground does nothing.
    screen->setToolbarBottomLayoutGuideConstant(10, false);
    // The earlier return has used up the background, so the 10 stays instead of going back to 266.
    screen->didEnterForeground();
    EXPECT_DOUBLE_EQ(screen->inputViewBottomLayoutConstraint(), 10);
}

TEST_F(InputBarLayerTest, ASecondChatScreenForgetsTheKeyboardHeight)
{
    openScreen();
    input()->inputTextView()->becomeFirstResponder();
    clock->advance(0.5);
    testsupport::drainEvents();
    // Without a remembered height first, the zero below would prove nothing.
    ASSERT_GT(QNMT_InputBarController::rememberedKeyboardHeight(), 0);
    auto *second = new ChatLayersScreen;
    second->setChatUser(contact);
    second->loadViewIfNeeded();
    EXPECT_DOUBLE_EQ(QNMT_InputBarController::rememberedKeyboardHeight(), 0);
    delete second;
}

TEST_F(InputBarLayerTest, FirstScrollShowsTheNewestRows)
{
    openScreen(page(40));
    auto *table = screen->messageTableView();
    EXPECT_DOUBLE_EQ(table->contentOffset().y(), table->maximumContentOffset().y());
    // The row's rectangle is in content coordinates, so the scroll offset is taken off before
    // comparing it with the bar's top.
    const auto last = table->rectForRowAtIndexPath({0, table->numberOfRowsInSection(0) - 1});
    EXPECT_LE(last.bottom() - table->contentOffset().y(), input()->frame().top() + 0.5)
        << "the newest row stands above the input bar";
}
