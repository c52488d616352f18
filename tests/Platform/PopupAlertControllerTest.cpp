/*
 * Presents pop-ups over a solid-colour screen and checks where the card lies, which taps count,
 * when callbacks run and what is drawn. The fixture supplies a window whose root controller
 * presents each pop-up, and a dialog of known size makes the expected frames plain arithmetic.
 * Most tests present without animation so that layout is ready at once; the transition test moves
 * a manual clock instead. Dismissed pop-ups are deleted through the event loop, which is why
 * events are drained before checking for release and after each test.
 */
#include "QStringPrinter.h"
#include "TestSupport.h"

#include <platform/ui/Animation.h>
#include <platform/ui/Button.h>
#include <platform/ui/Label.h>
#include <platform/ui/PopupAlertController.h>
#include <platform/ui/Window.h>

#include <gtest/gtest.h>

#include <QPointer>

using namespace platform;
using testsupport::ManualClock;

namespace {
// A dialog of a fixed height that takes any width it is given, or asks for a width of its own.
class FixedDialog : public View {
public:
    // A width of 0 means no wish of its own: offered 315, a dialog of height 200 answers 315 x
    // 200, while one with a width of 200 answers 200 whatever it is offered.
    FixedDialog(double height, double width = 0) : m_height(height), m_width(width) { setBackgroundColor(Qt::white); }
    QSizeF sizeThatFits(const QSizeF &size) const override
    {
        return QSizeF(m_width > 0 ? m_width : size.width(), m_height);
    }

private:
    double m_height;
    double m_width;
};

// A screen in a solid colour, so what lies behind a pop-up is known pixel by pixel.
class Painted : public ViewController {
public:
    explicit Painted(QColor color) : m_color(color) {}

protected:
    // Waits for viewDidLoad() because the view does not exist yet when the constructor runs; the
    // colour is kept until then.
    void viewDidLoad() override { static_cast<View *>(view())->setBackgroundColor(m_color); }

private:
    QColor m_color;
};

struct Popups : ::testing::Test {
    Window window;
    Painted *root = new Painted(QColor(200, 30, 30));
    void SetUp() override
    {
        window.setRootViewController(root);
        window.makeKeyAndVisible();
    }
    // Lets deferred deletions finish while the window and its root are still there.
    void TearDown() override { testsupport::drainEvents(); }
    // Brings views at different depths, such as the card and its buttons, into the window's
    // coordinates so their edges can be compared.
    static QRectF inWindow(QWidget *w, const Window &window) { return convertRect(w, QRectF(w->rect()), &window); }
};
} // namespace

TEST_F(Popups, AnAlertCardIsCentredWithinItsMarginsAndSizedByItsDialog)
{
    struct Case {
        const char *name;
        double dialogHeight, dialogWidth, margin;
        QRectF card;
    };
    // The screen is 375 x 812. A margin of 30 leaves 375 - 60 = 315 of width, and a height of 200
    // starts at (812 - 200) / 2 = 306. The narrow dialog starts at (375 - 200) / 2 = 87.5. The
    // tall one keeps 674 of height and starts at 44 + 30 = 74, below the safe area's top, where
    // plain centring would give 69.
    const Case cases[] = {
        // As wide as the screen less the margins, centred on the screen.
        {"full width", 200, 0, 30, QRectF(30, 306, 315, 200)},
        {"wider margin", 120, 0, 50, QRectF(50, 346, 275, 120)},
        // A dialog that asks for less width gets it.
        {"narrow dialog", 100, 200, 30, QRectF(87.5, 356, 200, 100)},
        // Taller than the screen: held inside the safe area less the margins.
        {"too tall", 2000, 0, 30, QRectF(30, 74, 315, 812 - 44 - 34 - 60)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto *dialog = new FixedDialog(c.dialogHeight, c.dialogWidth);
        auto *popup = new PopupAlertController(dialog, PopupAlertController::Style::Alert);
        popup->setEdgeMargin(c.margin);
        root->presentViewController(popup, false);
        ASSERT_EQ(root->presentedViewController(), popup);
        EXPECT_EQ(popup->view()->geometry(), window.rect()); // what lies behind stays in view
        const QRectF card = inWindow(popup->cardView(), window);
        // Widgets sit on whole pixels, so a position such as 87.5 can be met only to within 1.
        EXPECT_NEAR(card.x(), c.card.x(), 1);
        EXPECT_NEAR(card.y(), c.card.y(), 1);
        EXPECT_NEAR(card.width(), c.card.width(), 1);
        EXPECT_NEAR(card.height(), c.card.height(), 1);
        EXPECT_EQ(dialog->parentWidget(), popup->cardView());
        // With no actions added the dialog fills the card completely, from the card's own origin.
        EXPECT_EQ(dialog->geometry(), QRect(QPoint(0, 0), card.size().toSize()));
        // Frees the root controller to present the next case.
        popup->dismissViewControllerAnimated(false);
    }
}

TEST_F(Popups, BackgroundTapsAreIgnoredUnlessAskedAndTapsOnTheCardReachTheDialog)
{
    auto *dialog = new FixedDialog(160);
    auto *button = new Button(Button::Type::Custom, dialog);
    button->setFrame(QRectF(20, 100, 200, 44));
    int pressed = 0;
    // Held weakly, so the end of the test can see whether the dismissed pop-up was deleted.
    QPointer<PopupAlertController> popup = new PopupAlertController(dialog, PopupAlertController::Style::Alert);
    // The dialog's own button decides what happens; here it leaves the pop-up up.
    button->addAction(ControlEvent::TouchUpInside, [&](Control *) { ++pressed; });
    root->presentViewController(popup, false);

    // The card is 160 high and centred, so it spans y from 326 to 486: this tap is above it and
    // the one at 700 below.
    testsupport::tap(popup->view(), QPointF(187, 100)); // above the card
    testsupport::tap(popup->view(), QPointF(5, 700));
    testsupport::tap(button);
    EXPECT_EQ(pressed, 1);
    EXPECT_EQ(root->presentedViewController(), popup.data());

    popup->setDismissesOnBackgroundTap(true);
    // Inside the card but clear of the button, which starts at y = 100 in the dialog.
    testsupport::tap(popup->cardView(), QPointF(10, 10)); // on the card: stays
    EXPECT_EQ(root->presentedViewController(), popup.data());
    testsupport::tap(popup->view(), QPointF(187, 100));
    EXPECT_EQ(root->presentedViewController(), nullptr);
    // Deletion is deferred to the event loop, so the pointer is not expected to be null before
    // this.
    testsupport::drainEvents();
    EXPECT_TRUE(popup.isNull()); // released once dismissed
}

TEST_F(Popups, ActionsBecomeRowsUnderTheDialogAndATapDismissesBeforeItsHandler)
{
    auto *popup = new PopupAlertController(new FixedDialog(100), PopupAlertController::Style::Alert);
    popup->setEdgeMargin(50);
    QStringList log;
    popup->addAction(new AlertAction("取消", AlertAction::Style::Cancel, [&](AlertAction *) {
        // Asks the root at the moment the handler runs, so the text logged records whether
        // dismissal came first. A handler can therefore present something else straight away.
        log << (root->presentedViewController() ? "cancel while up" : "cancel after dismissal");
    }));
    popup->addAction(new AlertAction("确定", AlertAction::Style::Default, [&](AlertAction *) { log << "ok"; }));
    root->presentViewController(popup, false);

    const QRectF card = inWindow(popup->cardView(), window);
    // Two actions share a single row of 44, so the card grows by one row and not two.
    EXPECT_NEAR(card.height(), 100 + 44, 1);
    Button *cancel = popup->buttonForAction(popup->actions()[0]);
    Button *ok = popup->buttonForAction(popup->actions()[1]);
    const QRectF cancelFrame = inWindow(cancel, window), okFrame = inWindow(ok, window);
    // Two actions side by side under the dialog, the cancel action on the left.
    EXPECT_NEAR(cancelFrame.top(), card.top() + 100, 1);
    EXPECT_NEAR(okFrame.top(), cancelFrame.top(), 1);
    EXPECT_LT(cancelFrame.left(), okFrame.left());
    EXPECT_EQ(cancel->currentTitle(), "取消");

    testsupport::tap(cancel);
    EXPECT_EQ(log, QStringList{"cancel after dismissal"});

    // One action per pop-up: a second tap before it has gone does nothing.
    auto *again = new PopupAlertController(new FixedDialog(100), PopupAlertController::Style::Alert);
    auto *first = new AlertAction("一", AlertAction::Style::Default, [&](AlertAction *) { log << "first"; });
    auto *second = new AlertAction("二", AlertAction::Style::Default, [&](AlertAction *) { log << "second"; });
    again->addAction(first);
    again->addAction(second);
    root->presentViewController(again, false);
    // tapAction() tells whether the tap was accepted: the first uses up the pop-up's one action,
    // and the second is refused without running its handler.
    EXPECT_TRUE(again->tapAction(first));
    EXPECT_FALSE(again->tapAction(second));
    EXPECT_EQ(log.last(), "first");
}

TEST_F(Popups, AnActionSheetSitsAtTheBottomWithItsCancelRowApart)
{
    auto *popup = new PopupAlertController(new FixedDialog(60), PopupAlertController::Style::ActionSheet);
    for (const char *title : {"拍照", "从相册选择"})
        popup->addAction(new AlertAction(title, AlertAction::Style::Default));
    popup->addAction(new AlertAction("取消", AlertAction::Style::Cancel));
    root->presentViewController(popup, false);

    const QRectF card = inWindow(popup->cardView(), window);
    // Actions keep the order they were added in, so index 2 is the cancel action and index 1 the
    // last ordinary row.
    const QRectF cancel = inWindow(popup->buttonForAction(popup->actions()[2]), window);
    const QRectF library = inWindow(popup->buttonForAction(popup->actions()[1]), window);
    // The dialog's 60 and two stacked rows of 57 make 174; the cancel row is not part of the
    // card's height.
    EXPECT_NEAR(card.height(), 60 + 2 * 57, 1);
    EXPECT_NEAR(library.bottom(), card.bottom(), 1);
    EXPECT_GE(cancel.top(), card.bottom() + 7); // a block of its own below the card
    // Measured up from the bottom of the screen: 812 less the safe area's 34 and the edge margin.
    EXPECT_NEAR(cancel.bottom(), 812 - 34 - popup->edgeMargin(), 1);
    EXPECT_NEAR(card.left(), popup->edgeMargin(), 1);
    testsupport::screenshot(&window, "platform-popup-sheet");
}

TEST_F(Popups, TheEntranceAndExitRunOnTheClock)
{
    ManualClock clock;
    // With animations switched off the transitions would end at once and there would be no halfway
    // point to look at.
    Animation::setAnimationsEnabled(true);
    for (auto transition : {PopupAlertController::Transition::ScaleFade, PopupAlertController::Transition::DropDown,
                            PopupAlertController::Transition::SlideUp, PopupAlertController::Transition::Fade}) {
        SCOPED_TRACE(int(transition));
        auto *popup = new PopupAlertController(new FixedDialog(200), PopupAlertController::Style::Alert, transition);
        bool presented = false, dismissed = false;
        root->presentViewController(popup, true, [&] { presented = true; });
        EXPECT_FALSE(presented);
        // While it moves, a picture of the card is drawn in its place (a fade moves nothing).
        EXPECT_EQ(popup->cardView()->isVisible(), transition == PopupAlertController::Transition::Fade);
        clock.advance(PopupAlertController::kTransitionDuration / 2);
        EXPECT_FALSE(presented);
        // The extra 0.02 s carries the clock clearly past the end, so rounding in the two halves
        // cannot leave the transition just short.
        clock.advance(PopupAlertController::kTransitionDuration / 2 + 0.02);
        EXPECT_TRUE(presented);
        EXPECT_TRUE(popup->cardView()->isVisible());

        popup->dismissViewControllerAnimated(true, [&] { dismissed = true; });
        clock.advance(PopupAlertController::kTransitionDuration / 2);
        EXPECT_FALSE(dismissed);
        // The pop-up counts as presented until its exit has ended, so the root is not free halfway
        // through.
        EXPECT_EQ(root->presentedViewController(), popup);
        clock.advance(PopupAlertController::kTransitionDuration / 2 + 0.02);
        EXPECT_TRUE(dismissed);
        EXPECT_EQ(root->presentedViewController(), nullptr);
    }
}

TEST_F(Popups, TheCardIsRoundedDimmedAroundAndFrostedWhenAsked)
{
    auto *dialog = new FixedDialog(200);
    auto *popup = new PopupAlertController(dialog, PopupAlertController::Style::Alert);
    popup->setEdgeMargin(30);
    popup->setCornerRadius(15);
    // An alpha of 128 out of 255 lets about half of the screen through: red 200 becomes 100, and
    // green 30 becomes 15.
    popup->setDimColor(QColor(0, 0, 0, 128));
    root->presentViewController(popup, false);
    QImage shot = testsupport::screenshot(&window, "platform-popup-plain");
    const double dpr = shot.devicePixelRatio();
    // Takes positions in window points and scales them to the screenshot's pixels, which are
    // denser on a high-resolution display.
    auto at = [&](double x, double y) { return shot.pixelColor(int(x * dpr), int(y * dpr)); };
    const QRectF card = inWindow(popup->cardView(), window);
    // Around the card: the screen behind, dimmed by half.
    EXPECT_NEAR(at(10, 600).red(), 100, 3);
    EXPECT_NEAR(at(10, 600).green(), 15, 3);
    // The card in its dialog's colour (the dialog itself is drawn clear), its corner cut round.
    EXPECT_EQ(at(card.center().x(), card.center().y()), QColor(Qt::white));
    EXPECT_EQ(dialog->backgroundColor().alpha(), 0);
    // One point in from each edge is about 19.8 from the centre of a corner of radius 15, so it
    // falls outside the curve.
    EXPECT_NE(at(card.left() + 1, card.top() + 1), QColor(Qt::white));
    popup->dismissViewControllerAnimated(false);

    auto *frosted = new PopupAlertController(new FixedDialog(200), PopupAlertController::Style::Alert);
    frosted->setEdgeMargin(30);
    frosted->setBackgroundBlur(PopupAlertController::BlurStyle::Light);
    root->presentViewController(frosted, false);
    shot = testsupport::screenshot(&window, "platform-popup-frosted");
    // The earlier card's rectangle still applies, because this pop-up has the same margin and
    // dialog height.
    const QColor glass = shot.pixelColor(int(card.center().x() * dpr), int(card.center().y() * dpr));
    // The red behind shows through the white tint.
    EXPECT_GT(glass.red(), glass.green() + 20);
    // The screen behind has a green of 30, so a value above 100 has to come from the light tint.
    EXPECT_GT(glass.green(), 100);
}

TEST(PopupBlur, ASharpEdgeBecomesAGradientAndAnEvenColourStaysEven)
{
    QImage image(120, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    // Black on the left and white on the right, with the sharp edge at x = 60.
    for (int y = 0; y < 40; ++y)
        for (int x = 60; x < 120; ++x)
            image.setPixelColor(x, y, Qt::white);
    const QImage blurred = blurredImage(image, 12);
    ASSERT_EQ(blurred.size(), image.size());
    const int atEdge = blurred.pixelColor(60, 20).red();
    // The edge pixel must be a clear mix of both sides, well away from 0 and from 255.
    EXPECT_GT(atEdge, 40);
    EXPECT_LT(atEdge, 215);
    // Pixel 2 is 58 away from the edge, far beyond the reach of a blur of 12, and so is 117 on the
    // other side.
    EXPECT_LT(blurred.pixelColor(2, 20).red(), 10); // far from the edge: as it was
    EXPECT_GT(blurred.pixelColor(117, 20).red(), 245);
    EXPECT_LT(blurred.pixelColor(50, 20).red(), blurred.pixelColor(70, 20).red());

    QImage even(30, 30, QImage::Format_ARGB32_Premultiplied);
    even.fill(QColor(10, 120, 200));
    // Averaging equal pixels must give the same colour back, with no drift from rounding.
    EXPECT_EQ(blurredImage(even, 8).pixelColor(15, 15), QColor(10, 120, 200));
    // A radius of 0 has to hand back the image unchanged, pixel for pixel.
    EXPECT_EQ(blurredImage(even, 0), even);
}
