/*
 * The tests drive a four-box code input with real key presses, pastes and taps, then check what a
 * user and a delegate would notice. Input goes through the focus widget of the inner text field;
 * results are read back as entered text, delegate calls, keyboard state, cursor geometry and
 * pixels of a grabbed picture. The fixture builds one view per test, so a test that runs several
 * cases has to clear the text and end editing between them. The blink test builds its own view
 * because its clock must exist first.
 */
#include "../../Platform/QStringPrinter.h"
#include "TestSupport.h"

#include "DDCodeSplitInputView.h"

#include <platform/ui/ImageView.h>
#include <platform/ui/Keyboard.h>
#include <platform/ui/RepeatingAnimation.h>
#include <platform/ui/Style.h>
#include <platform/ui/ViewController.h>
#include <platform/ui/Window.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QTest>

#include <cmath>
#include <functional>

using namespace platform;
using testsupport::ManualClock;

namespace {
// Keeping the text of each call lets a test compare the whole list, which catches a missing or
// extra call as well as a wrong text.
class CodeDelegate : public DDCodeSplitInputViewDelegate {
public:
    QStringList told; // the entered text at each call
    void codeSplitInputViewTextChanged(DDCodeSplitInputView *view) override { told << view->text(); }
};

// A sign-in screen's code row: four boxes, 300 wide, 66 high.
struct CodeInput : ::testing::Test {
    Window window;
    ViewController *screen = new ViewController;
    DDCodeSplitInputView *input = nullptr;
    CodeDelegate delegate;

    void SetUp() override
    {
        window.setRootViewController(screen);
        input = new DDCodeSplitInputView(screen->view());
        input->setFrame(QRectF(20, 200, 300, 66));
        input->setLength(4);
        input->setShowCursor(true);
        input->setDelegate(&delegate);
        window.makeKeyAndVisible();
    }
    // Members are destroyed in reverse order, so the delegate goes before the window declared
    // above it; unhooking it keeps the view from pointing at a dead object.
    void TearDown() override { input->setDelegate(nullptr); }

    // The text field hands its focus to a proxy widget, so simulated keys must be sent there to
    // reach the editing code.
    QWidget *editor() const { return input->textField()->focusProxy(); }
    void type(const QString &text) { testsupport::typeText(editor(), text); }
    // The whole string arrives as one change, whereas type() makes one change per character.
    void paste(const QString &text)
    {
        QApplication::clipboard()->setText(text);
        QTest::keyClick(editor(), Qt::Key_V, Qt::ControlModifier);
    }
    bool keyboardShown() const { return Keyboard::shared().isVisible(); }
    // Tests index this image by point, which fits pixels only at a device pixel ratio of 1.
    QImage picture() const { return input->grab().toImage(); }
};

bool dark(const QColor &c) { return c.red() < 80 && c.green() < 80 && c.blue() < 80; }
} // namespace

TEST_F(CodeInput, TypingPastingAndDeletingFollowTheLengthRule)
{
    struct Case {
        const char *name;
        QString before;                              // typed first, then forgotten
        // The fixture is passed in as an argument, so the table's lambdas need no capture.
        std::function<void(CodeInput &)> action;
        QString text;
        bool keyboard;
        QStringList told;
    };
    // Over-long input is cut to four characters, reported once and ends editing: "12" plus a
    // pasted "3456" would be "123456", so "1234" stays and the keyboard goes down. Reaching
    // exactly four by typing leaves the keyboard up.
    const Case cases[] = {
        {"typing four digits", "", [](CodeInput &t) { t.type("1234"); }, "1234", true, {"1", "12", "123", "1234"}},
        {"a fifth digit is refused and ends editing", "1234", [](CodeInput &t) { t.type("5"); }, "1234", false, {"1234"}},
        {"six pasted digits keep the first four", "", [](CodeInput &t) { t.paste("123456"); }, "1234", false, {"1234"}},
        {"a paste that overflows a partial code", "12", [](CodeInput &t) { t.paste("3456"); }, "1234", false, {"1234"}},
        {"deleting the last digit", "123", [](CodeInput &t) { QTest::keyClick(t.editor(), Qt::Key_Backspace); }, "12", true, {"12"}},
        {"letters have no key on the number pad", "", [](CodeInput &t) { t.type("a1b"); }, "1", true, {"1"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        input->clearInput();
        ASSERT_TRUE(input->textField()->becomeFirstResponder());
        type(c.before);
        // Typing the starting text also calls the delegate, three times for "123", so those calls
        // are dropped before the action.
        delegate.told.clear();
        c.action(*this);
        EXPECT_EQ(input->text(), c.text);
        // The view and its inner field must agree, or a cut made in one would be undone by the
        // next edit of the other.
        EXPECT_EQ(input->textField()->text(), c.text);
        EXPECT_EQ(keyboardShown(), c.keyboard);
        EXPECT_EQ(delegate.told, c.told);
        // The cursor shows while editing, and stays after a refused over-long change.
        EXPECT_TRUE(input->cursorIV()->isVisible());
        input->resignResponder();
    }

    // Clearing tells nobody; ending editing hides the cursor.
    delegate.told.clear();
    // The last case left "1" entered, so this really removes text.
    input->clearInput();
    EXPECT_EQ(input->text(), "");
    EXPECT_TRUE(delegate.told.isEmpty());
    EXPECT_FALSE(input->cursorIV()->isVisible());
}

TEST_F(CodeInput, ATapOpensTheNumberPadAndReturnClosesIt)
{
    testsupport::tap(input);
    EXPECT_TRUE(input->textField()->isEditing());
    // The keyboard's kind is read from its height.
    EXPECT_EQ(Keyboard::shared().frame().height(), Keyboard::heightForKeyboardType(KeyboardType::NumberPad));
    QTest::keyClick(editor(), Qt::Key_Return);
    EXPECT_FALSE(keyboardShown());

    // The type is changed while editing is closed, so the next opening picks it up.
    input->setKeyboardType(qint64(KeyboardType::Default));
    input->becomeResponder();
    EXPECT_EQ(Keyboard::shared().frame().height(), Keyboard::heightForKeyboardType(KeyboardType::Default));
    type("ab1");
    EXPECT_EQ(input->text(), "ab1");
}

TEST_F(CodeInput, BoxesLinesCharactersAndCursorStandWhereTheRuleSays)
{
    // Boxes of floor((300 - 3 × 10) / 4) = 67, one every 77 points.
    input->setBottomLineHeight(2);
    input->setFont(systemFont(20));
    QImage image = picture();
    const int bottom = 66 - 1;
    // Box i covers i × 77 to i × 77 + 67, so offsets 2 and 65 lie inside its ends and 72 in the
    // middle of the gap. After the fourth box that probe would be at 303, outside the 300-wide
    // picture.
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(dark(image.pixelColor(i * 77 + 2, bottom)));
        EXPECT_TRUE(dark(image.pixelColor(i * 77 + 65, bottom)));
        if (i < 3) {
            EXPECT_FALSE(dark(image.pixelColor(i * 77 + 72, bottom))); // the gap
        }
    }

    ASSERT_TRUE(input->textField()->becomeFirstResponder());
    // Nothing entered: the cursor centred in the first box, on the text's bottom line.
    QRectF cursor = QRectF(input->cursorIV()->geometry());
    EXPECT_NEAR(cursor.center().x(), 33.5, 1);
    EXPECT_NEAR(cursor.center().y(), 66 - 2 - 10, 1);
    EXPECT_EQ(cursor.size(), QSizeF(2, 20));
    type("12");
    cursor = QRectF(input->cursorIV()->geometry());
    const double textHeight = QFontMetricsF(input->font()).height();
    EXPECT_NEAR(cursor.center().x(), 33.5 + 2 * 77, 1);
    // With text entered the cursor rises by half the text height, from the bottom line at 54 to
    // the middle of the characters.
    EXPECT_NEAR(cursor.center().y(), 66 - 2 - 10 - textHeight / 2, 1);
    QTest::keyClick(editor(), Qt::Key_Backspace);
    EXPECT_NEAR(QRectF(input->cursorIV()->geometry()).center().x(), 33.5 + 77, 1);
    type("234");
    // Every box filled: one box step beyond the last.
    EXPECT_NEAR(QRectF(input->cursorIV()->geometry()).center().x(), 33.5 + 4 * 77, 1);

    // Characters are centred in their boxes above the line; secure entry draws 8 × 8 dots.
    image = picture();
    // The image is captured by reference, so assigning a new picture makes later counts use it.
    auto darkIn = [&](const QRectF &r) {
        int n = 0;
        for (int y = int(r.top()); y < int(r.bottom()); ++y)
            for (int x = int(r.left()); x < int(r.right()); ++x)
                n += dark(image.pixelColor(x, y));
        return n;
    };
    const double textTop = 66 - 2 - 10 - textHeight;
    // The strip from 97 to 124 surrounds the second box's centre at 110.5; ten dark pixels prove a
    // glyph without fixing its shape.
    EXPECT_GT(darkIn(QRectF(77 + 20, textTop, 27, textHeight)), 10);
    EXPECT_EQ(darkIn(QRectF(77, textTop, 15, textHeight)), 0);
    input->setSecureTextEntry(true);
    image = picture();
    // The dot's left edge is (67 - 8) / 2 = 29.5 into the box and its centre 4 further, so 33.5 +
    // 77 = 110.5 across and 54 - 4 = 50 down.
    const QPointF dot((67 - 8) / 2.0 + 4 + 77, 66 - 2 - 10 - 4);
    EXPECT_TRUE(dark(image.pixelColor(dot.toPoint())));
    // The strip stops at 44, above the dot's top at 46, so the dot itself is not counted.
    EXPECT_EQ(darkIn(QRectF(77 + 20, textTop, 27, textHeight - 10)), 0); // no digits drawn

    // No margin and a clear line colour: boxes touch and no line shows.
    input->setBottomLineMargin(0);
    input->setBottomLineColor(Qt::transparent);
    input->setSecureTextEntry(false);
    image = picture();
    EXPECT_EQ(darkIn(QRectF(0, 62, 300, 4)), 0);
    // Without margins each box is 300 / 4 = 75 wide, so the fourth starts at 225.
    EXPECT_GT(darkIn(QRectF(3 * 75, textTop, 75, textHeight)), 10); // the fourth digit in the last quarter
}

TEST_F(CodeInput, ThePlaceholderStandsAtTheLeftEdgeUntilTheFirstDigit)
{
    input->setPlaceholderText("输入短信验证码");
    input->setPlaceHolderTextColor(Qt::red);
    // Returns the leftmost red column, or the picture's width when there is no red, so 300 means
    // the placeholder is gone.
    auto redLeft = [&] {
        const QImage image = picture();
        int left = image.width();
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.red() > 200 && c.green() < 120)
                    left = qMin(left, x);
            }
        return left;
    };
    EXPECT_LT(redLeft(), 4);
    input->becomeResponder();
    type("1");
    EXPECT_EQ(redLeft(), 300);
}

TEST_F(CodeInput, TheCursorBlinksAsAKeyFrameAnimationOnThePlatformClock)
{
    ManualClock clock;
    // The fixture's own view was built in SetUp, before the manual clock, so its blink could not
    // be timed from zero.
    auto *fresh = new DDCodeSplitInputView(screen->view());
    fresh->setFrame(QRectF(20, 300, 300, 66));
    fresh->setShowCursor(true);
    fresh->show();
    RepeatingAnimation *blink = RepeatingAnimation::forKey(fresh->cursorIV(), "ani");
    ASSERT_NE(blink, nullptr);
    EXPECT_EQ(blink->values(), QList<double>({1, 0, 0, 1, 1}));
    // One second per round: fade out until 0.3, stay dark until 0.6, fade in until 0.9, then hold.
    EXPECT_EQ(blink->keyTimes(), QList<double>({0, 0.3, 0.6, 0.9, 1.0}));
    EXPECT_EQ(blink->duration(), 1.0);
    EXPECT_EQ(blink->repeatCount(), 999999);

    // It runs from creation; the cursor shows it once editing begins.
    clock.advance(0.15);
    fresh->becomeResponder();
    ASSERT_TRUE(fresh->cursorIV()->isVisible());
    // Halfway through the fade out: 1 - 0.15 / 0.3 = 0.5.
    EXPECT_NEAR(fresh->cursorIV()->alpha(), 0.5, 0.01);
    clock.advance(0.25);
    EXPECT_NEAR(fresh->cursorIV()->alpha(), 0, 0.01);
    clock.advance(0.35);
    // The clock stands at 0.75, midway through the fade in from 0.6 to 0.9.
    EXPECT_NEAR(fresh->cursorIV()->alpha(), 0.5, 0.06); // to within one frame
    clock.advance(0.2);
    EXPECT_NEAR(fresh->cursorIV()->alpha(), 1, 0.01);
}
