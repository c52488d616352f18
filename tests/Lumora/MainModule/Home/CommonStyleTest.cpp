/*
 * Checks the fee prompt, the fee explanation and the plain message dialog, each built by a factory
 * function and presented on a window of its test's own. The tests find labels and buttons by
 * object name or title and compare their frames with the expected distances, mostly to within one
 * point. They then tap the buttons to see which callbacks run and whether the dialog stays up. The
 * distances assume a screen 375 wide, and the titles are those of the Chinese bundle chosen in
 * SetUp.
 */
#include "CommonStyle.h"

#include "KVLocalizedHelper.h"
#include "Theme.h"

#include <TestSupport.h>

#include <platform/ui/Button.h>
#include <platform/ui/Label.h>
#include <platform/ui/PopupAlertController.h>
#include <platform/ui/ScrollView.h>
#include <platform/ui/Window.h>

#include <gtest/gtest.h>

using namespace platform;

namespace {
// Matches the title as shown, so it depends on the current language. Null when no button below
// `root` has it; callers assert the result or tap a button already known to be there.
Button *buttonTitled(QWidget *root, const QString &title)
{
    for (Button *b : root->findChildren<Button *>())
        if (b->currentTitle() == title)
            return b;
    return nullptr;
}

Label *labelNamed(QWidget *root, const char *name) { return root->findChild<Label *>(QLatin1String(name)); }

// Turns a widget's own rectangle into window coordinates, so that a card's margin is measured from
// the screen's edge and not from its parent.
QRectF inWindow(QWidget *w, QWidget *window) { return convertRect(w, QRectF(w->rect()), window); }

// A long fee text: many lines at the dialog's width.
QString longText(int sentences)
{
    QString text;
    for (int i = 0; i < sentences; ++i)
        text += QStringLiteral("通话按分钟计费，不足一分钟按一分钟计算，费用从余额中扣除。");
    return text;
}

struct Dialogs : ::testing::Test {
    Window window;
    ViewController *root = new ViewController;
    void SetUp() override
    {
        // Chosen before a dialog is built, since the tests look for Chinese titles.
        KVLocalizedHelper::shared().changeBundle(QStringLiteral("zh-Hans"));
        window.setRootViewController(root);
        window.makeKeyAndVisible();
    }
    // Runs what a dismissal has queued while the window still exists; the members are destroyed
    // after this.
    void TearDown() override { testsupport::drainEvents(); }
};
} // namespace

TEST_F(Dialogs, TheFeePromptKeepsItsContentInsideAndItsButtonsRunTheBlocksOnly)
{
    int charged = 0, cancelled = 0;
    PopupAlertController *prompt = factoryChargeAlertCtlWithContent(
        QStringLiteral("当前费用余额12.5元，还可通话大约6分钟，请及时充值，费用用完系统将自动挂断。"), [&] { ++charged; },
        [&] { ++cancelled; });
    EXPECT_EQ(prompt->preferredStyle(), PopupAlertController::Style::Alert);
    EXPECT_EQ(prompt->modalPresentationStyle(), ModalPresentationStyle::Custom);
    EXPECT_EQ(prompt->backgroundBlur(), PopupAlertController::BlurStyle::ExtraLight);
    EXPECT_EQ(prompt->cornerRadius(), 15);
    root->presentViewController(prompt, false);
    ASSERT_EQ(root->presentedViewController(), prompt);

    View *card = prompt->cardView();
    const QRectF cardFrame = inWindow(card, &window);
    EXPECT_NEAR(cardFrame.left(), 30, 1); // 30 from the screen's edges
    // 30 on either side of 375 leaves 315.
    EXPECT_NEAR(cardFrame.width(), 375 - 60, 1);
    QWidget *dialog = prompt->dialogView();
    Label *title = labelNamed(dialog, "title");
    Label *content = labelNamed(dialog, "content");
    ASSERT_TRUE(title && content);
    EXPECT_EQ(title->text(), "费用提示");
    EXPECT_NEAR(title->frame().top(), 21, 1);
    EXPECT_NEAR(title->frame().width(), 300, 1);
    // The title is 300 wide in a dialog of about 315, so being centred leaves some 7.5 on either
    // side.
    EXPECT_NEAR(title->frame().center().x(), dialog->width() / 2.0, 1);
    // The content stays 30 from both edges, its top 22 under the title.
    EXPECT_NEAR(content->frame().left(), 30, 1);
    EXPECT_NEAR(dialog->width() - content->frame().right(), 30, 1);
    EXPECT_NEAR(content->frame().top(), title->frame().bottom() + 22, 1);
    EXPECT_GE(content->lineCount(), 2);
    Button *charge = buttonTitled(dialog, "立即充值");
    Button *later = buttonTitled(dialog, "下次再充");
    ASSERT_TRUE(charge && later);
    EXPECT_NEAR(charge->frame().top(), content->frame().bottom() + 25, 1);
    EXPECT_NEAR(charge->frame().left(), 34, 1);
    EXPECT_NEAR(charge->frame().height(), 44, 1);
    // Half the height of 44, which makes the button's ends round.
    EXPECT_EQ(charge->cornerRadius(), 22);
    EXPECT_NEAR(later->frame().top(), charge->frame().bottom() + 5, 1);
    // The last link of a chain: each part is placed from the bottom of the one above, with gaps of
    // 22, 25 and 5, and 10 remain below. The dialog's height therefore follows the height of its
    // text.
    EXPECT_NEAR(dialog->height() - later->frame().bottom(), 10, 1);
    EXPECT_EQ(later->titleColorForState(ControlState::Normal), buttonNormalBackgroundColor());
    testsupport::screenshot(&window, "home-fee-prompt-plain");

    // The blocks decide; dismissing is theirs to do.
    testsupport::tap(charge);
    // Can be tapped only because the first button left the prompt up.
    testsupport::tap(later);
    // At x = 10 the point lies left of the card, which begins at 30. A tap there must neither run
    // a block nor dismiss the prompt.
    testsupport::tap(prompt->view(), QPointF(10, 60)); // beside the dialog
    EXPECT_EQ(charged, 1);
    EXPECT_EQ(cancelled, 1);
    EXPECT_EQ(root->presentedViewController(), prompt);
    // No block dismissed it, so the test does, to free `root` for the next prompt.
    prompt->dismissViewControllerAnimated(false);

    // Without blocks the buttons do nothing and the prompt stays.
    PopupAlertController *bare = factoryChargeAlertCtlWithContent(QStringLiteral("余额不足"), {}, {});
    root->presentViewController(bare, false);
    testsupport::tap(buttonTitled(bare->dialogView(), "立即充值"));
    testsupport::tap(buttonTitled(bare->dialogView(), "下次再充"));
    EXPECT_EQ(root->presentedViewController(), bare);
}

TEST_F(Dialogs, TheFeeExplanationsScrollViewFollowsTheHeightRuleAndATallTextScrollsWhole)
{
    // The argument is the text's height with its extra 1 already added. Above 290 the result is
    // held at 290; up to and including 290 it is the argument plus 15. So 291 gives 290 while 290
    // gives 305, and the largest result comes from just below the limit.
    EXPECT_EQ(payIntroducationScrollHeight(300), 290);
    EXPECT_EQ(payIntroducationScrollHeight(291), 290);
    EXPECT_EQ(payIntroducationScrollHeight(290), 305);
    EXPECT_EQ(payIntroducationScrollHeight(101), 116); // a text that measures 100

    struct Case {
        const char *name;
        QString content;
        bool capped;
    };
    const Case cases[] = {
        {"short", QStringLiteral("每分钟3元。"), false},
        {"several lines", longText(3), false},
        {"taller than the cap", longText(12), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int done = 0;
        PopupAlertController *intro = factoryPayIntroducationCtlWithContent(c.content, [&] { ++done; });
        EXPECT_EQ(intro->cornerRadius(), 10);
        EXPECT_EQ(intro->backgroundBlur(), PopupAlertController::BlurStyle::None);
        root->presentViewController(intro, false);
        const QRectF card = inWindow(intro->cardView(), &window);
        EXPECT_NEAR(card.left(), 33, 1);
        QWidget *dialog = intro->dialogView();
        auto *scroll = dialog->findChild<ScrollView *>(QStringLiteral("scroll"));
        Label *content = labelNamed(dialog, "content");
        ASSERT_TRUE(scroll && content);
        // h: the text measured at the screen width less 106, plus 1.
        const double measured = content->sizeThatFits(QSizeF(375 - 106, QWIDGETSIZE_MAX)).height();
        const double h = payIntroducationContentHeight(c.content);
        EXPECT_DOUBLE_EQ(h, measured + 1);
        // Checks the case itself: should a text measure differently from what its name says, this
        // fails instead of the wrong branch being tested unnoticed.
        EXPECT_EQ(c.capped, h > 290);
        EXPECT_NEAR(content->height(), h, 1);
        // 106 is the card's margin of 33 and the scroll view's inset of 20, both taken twice: 66 +
        // 40. That leaves 269 for the text.
        EXPECT_NEAR(content->width(), 375 - 106, 1);
        EXPECT_NEAR(scroll->frame().height(), c.capped ? 290 : h + 15, 1);
        EXPECT_NEAR(scroll->frame().top(), 20 + 21 + 18, 1);
        EXPECT_NEAR(scroll->frame().left(), 20, 1);
        Button *ok = buttonTitled(dialog, "我知道了");
        ASSERT_TRUE(ok);
        EXPECT_NEAR(ok->frame().top(), scroll->frame().bottom() + 14, 1);
        EXPECT_NEAR(dialog->height() - ok->frame().bottom(), 27, 1);
        if (c.capped)
            testsupport::screenshot(&window, "home-fee-explanation");
        // The whole text can be brought into view.
        scroll->setContentOffset(scroll->maximumContentOffset());
        const QRectF visible = scroll->visibleContentRect();
        // Scrolled as far as it goes, the visible part must reach the content's lower edge; the
        // half point allows for rounding.
        EXPECT_GE(visible.bottom() + 0.5, scroll->contentGeometry(content).bottom());
        testsupport::tap(ok);
        EXPECT_EQ(done, 1);
        // Frees `root` for the next case, as tapping the button only runs the block.
        intro->dismissViewControllerAnimated(false);
    }
}

TEST_F(Dialogs, TheMessageDialogKeepsFiftyFromTheEdgesAndTakesTheCallersActions)
{
    PopupAlertController *alert = factoryCommonAlertCtl(QStringLiteral("无法获取当前位置，请稍后重试"));
    QStringList tapped;
    alert->addAction(new AlertAction(QStringLiteral("知道了"), AlertAction::Style::Default,
                                     [&](AlertAction *a) { tapped << a->title(); }));
    root->presentViewController(alert, false);
    const QRectF card = inWindow(alert->cardView(), &window);
    EXPECT_NEAR(card.left(), 50, 1);
    EXPECT_NEAR(card.width(), 375 - 100, 1);
    auto *label = alert->dialogView()->findChild<Label *>();
    ASSERT_TRUE(label);
    // 160 is the card's margin of 50 and the label's inset of 30, both taken twice, which leaves
    // 215 for the label.
    EXPECT_EQ(label->frame(), QRectF(30, 30, 375 - 160, label->height()));
    EXPECT_NEAR(alert->dialogView()->height(), 30 + label->height() + 30, 1);
    EXPECT_EQ(label->attributedText()->paragraphStyle().lineSpacing, 6);
    testsupport::tap(alert->buttonForAction(alert->actions().first()));
    EXPECT_EQ(tapped, QStringList{"知道了"});
    // Nothing in the handler dismisses the dialog, so it is the tapped action that closes it,
    // unlike the buttons of the two fee dialogs.
    EXPECT_EQ(root->presentedViewController(), nullptr);
}
