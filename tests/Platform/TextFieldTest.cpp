/*
 * Drives a text field through simulated keys, input-method events and taps sent to its inner
 * editor widget, then compares what the field told the outside with an expected log. The fixture
 * puts the field in a shown window with a delegate that records each question and answers from
 * flags, while control events go into a second log. Tests make the field first responder, act, and
 * read both logs with a call that also empties them, so each comparison covers the steps since the
 * last one. One test needs no window and checks the function that works out an edit from two texts
 * and a cursor.
 */
#include "QStringPrinter.h"
#include "TestSupport.h"

#include <platform/NotificationCenter.h>
#include <platform/ui/Button.h>
#include <platform/ui/Style.h>
#include <platform/ui/Keyboard.h>
#include <platform/ui/TextField.h>
#include <platform/ui/ViewController.h>
#include <platform/ui/Window.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QTest>

#include <functional>

using namespace platform;

namespace {
// Writes down what the field asks and tells, and answers as told.
class FieldDelegate : public TextFieldDelegate {
public:
    QStringList calls;
    bool allowChange = true;
    bool allowBegin = true;
    bool allowClear = true;
    bool allowReturn = true;
    QString textSeenWhileAsked;
    // Runs after the text has been recorded and before the answer is given, so a text it sets
    // itself does not show in textSeenWhileAsked. Left empty, it is skipped.
    std::function<void(TextField *)> whileAsked;

    bool textFieldShouldBeginEditing(TextField *) override
    {
        calls << "shouldBegin";
        return allowBegin;
    }
    void textFieldDidBeginEditing(TextField *) override { calls << "didBegin"; }
    void textFieldDidEndEditing(TextField *) override { calls << "didEnd"; }
    bool shouldChangeCharactersInRange(TextField *field, TextRange range, const QString &text) override
    {
        // Location and length refer to the text before the change: an insertion has length 0, as
        // in 2,0 "3", and a deletion has an empty text, as in 1,1 "".
        calls << QStringLiteral("change %1,%2 \"%3\"").arg(range.location).arg(range.length).arg(text);
        textSeenWhileAsked = field->text();
        if (whileAsked)
            whileAsked(field);
        return allowChange;
    }
    bool textFieldShouldClear(TextField *) override
    {
        calls << "shouldClear";
        return allowClear;
    }
    bool textFieldShouldReturn(TextField *) override
    {
        calls << "shouldReturn";
        return allowReturn;
    }
};

struct Field : ::testing::Test {
    Window window;
    ViewController *screen = new ViewController;
    TextField *field = nullptr;
    FieldDelegate delegate;
    QStringList events;

    void SetUp() override
    {
        window.setRootViewController(screen);
        field = new TextField(screen->view());
        field->setFrame(QRectF(20, 100, 300, 40));
        field->setDelegate(&delegate);
        const std::pair<ControlEvent, const char *> names[] = {{ControlEvent::EditingDidBegin, "begin"},
                                                              {ControlEvent::EditingChanged, "changed"},
                                                              {ControlEvent::EditingDidEnd, "end"},
                                                              {ControlEvent::EditingDidEndOnExit, "exit"}};
        for (const auto &[event, name] : names) {
            // The action outlives the loop, so it captures its own copy of the label by value. A
            // plain local also avoids capturing a structured binding, which C++17 does not allow.
            const QString label = QString::fromLatin1(name);
            field->addAction(event, [this, label](Control *) { events << label; });
        }
        window.makeKeyAndVisible();
    }
    // Members are destroyed in reverse order, so the delegate goes before the window. The field is
    // not deleted here and must drop its pointer first.
    void TearDown() override { field->setDelegate(nullptr); }

    // The field hands its focus to an inner widget, and simulated keys and input-method events
    // have to be sent to that widget.
    QWidget *editor() const { return field->focusProxy(); }
    void type(const QString &text) { testsupport::typeText(editor(), text); }
    void key(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) { QTest::keyClick(editor(), k, modifiers); }
    void preedit(const QString &text) { testsupport::preedit(editor(), text); }
    void commit(const QString &text) { testsupport::commitText(editor(), text); }
    QStringList takeCalls()
    {
        // The delegate's calls come first, then the bar, then the control events. Order is kept
        // within each half, but the result does not show how calls and events interleaved.
        QStringList out = delegate.calls + QStringList{"|"} + events;
        delegate.calls.clear();
        events.clear();
        return out;
    }
};
} // namespace

TEST(TextEditBetween, TheCursorDecidesBetweenEqualReadings)
{
    struct Case {
        const char *name;
        QString before, after;
        // Cursor position in the text after the edit, whereas the range counts in the text before
        // it.
        qint64 cursor;
        TextRange range;
        QString replacement;
    };
    const QString face = QString::fromUtf8("😀");
    // Turning "aa" into "aaa" could be an insertion at 0, 1 or 2. With the cursor at 2 the new
    // letter ends there, so the range is {1, 0}. With the cursor at 0 in "abXd" the cursor
    // explains nothing, and the differing middle gives {2, 1}.
    const Case cases[] = {
        {"typing at the end", "12", "123", 3, {2, 0}, "3"},
        {"typing a repeated letter in the middle", "aa", "aaa", 2, {1, 0}, "a"},
        {"pasting what is already there", "12", "1212", 4, {2, 0}, "12"},
        {"backspace at the end", "abc", "ab", 2, {2, 1}, ""},
        {"backspace among equal letters", "aab", "ab", 1, {1, 1}, ""},
        {"forward delete", "abc", "ac", 1, {1, 1}, ""},
        {"typing over a selection", "abc", "axc", 2, {1, 1}, "x"},
        {"deleting an emoji takes both halves", "a" + face + "b", "ab", 1, {1, 2}, ""},
        {"a change away from the cursor", "abcd", "abXd", 0, {2, 1}, "X"},
        {"clearing", "abc", "", 0, {0, 3}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const detail::TextEdit edit = detail::textEditBetween(c.before, c.after, c.cursor);
        EXPECT_EQ(edit.range, c.range);
        EXPECT_EQ(edit.replacement, c.replacement);
    }
}

TEST_F(Field, TypingIsPutToTheDelegateAndRefusedChangesLeaveNoTrace)
{
    ASSERT_TRUE(field->becomeFirstResponder());
    EXPECT_EQ(takeCalls(), QStringList({"shouldBegin", "didBegin", "|", "begin"}));
    // Two characters make two separate questions, the second asked with the first already in the
    // text, hence location 1.
    type("12");
    EXPECT_EQ(field->text(), "12");
    EXPECT_EQ(takeCalls(), QStringList({"change 0,0 \"1\"", "change 1,0 \"2\"", "|", "changed", "changed"}));

    // While asked, the field still reads as before the change.
    delegate.allowChange = false;
    type("3");
    EXPECT_EQ(delegate.textSeenWhileAsked, "12");
    EXPECT_EQ(field->text(), "12");
    // The inner editor is checked as well, since the field could report the old text while the
    // widget still showed the refused character.
    EXPECT_EQ(editor()->property("text").toString(), "12");
    EXPECT_EQ(field->selectedRange(), (TextRange{2, 0}));
    EXPECT_EQ(takeCalls(), QStringList({"change 2,0 \"3\"", "|"}));

    // A delegate that sets the text itself and refuses: its text stands, nothing is reported.
    delegate.whileAsked = [](TextField *f) { f->setText("99"); };
    type("4");
    EXPECT_EQ(field->text(), "99");
    EXPECT_EQ(takeCalls(), QStringList({"change 2,0 \"4\"", "|"}));
    delegate.whileAsked = nullptr;
    delegate.allowChange = true;

    // The range 1,1 also shows that the cursor stood at the end of "99" after the delegate had set
    // it.
    key(Qt::Key_Backspace);
    EXPECT_EQ(field->text(), "9");
    EXPECT_EQ(takeCalls(), QStringList({"change 1,1 \"\"", "|", "changed"}));

    // An accepted return sends the exit event but does not end editing: the next return is asked
    // about again, and didEnd appears only after resigning.
    key(Qt::Key_Return);
    EXPECT_EQ(takeCalls(), QStringList({"shouldReturn", "|", "exit"}));
    delegate.allowReturn = false;
    key(Qt::Key_Return);
    EXPECT_EQ(takeCalls(), QStringList({"shouldReturn", "|"}));

    EXPECT_TRUE(field->resignFirstResponder());
    EXPECT_FALSE(field->isEditing());
    EXPECT_EQ(takeCalls(), QStringList({"didEnd", "|", "end"}));
}

TEST_F(Field, APreEditIsMarkedTextAndTheCommitIsOneChange)
{
    field->setText("a");
    ASSERT_TRUE(field->becomeFirstResponder());
    // Drops the entries from beginning to edit, so that the later comparison holds the composition
    // alone.
    takeCalls();
    QStringList markedSeen;
    // Notes the marked text at the moment of each event, or "-" when there is none. It captures a
    // local by reference, so the event must not fire after the test body has returned.
    field->addAction(ControlEvent::EditingChanged, [&](Control *) { markedSeen << (field->hasMarkedText() ? field->markedText() : "-"); });

    preedit("ni");
    preedit("nih");
    EXPECT_TRUE(field->hasMarkedText());
    EXPECT_EQ(field->text(), "a");
    commit("你好");
    EXPECT_FALSE(field->hasMarkedText());
    EXPECT_EQ(field->text(), "a你好");
    // Editing-changed for each pre-edit while it is there, the delegate only for the commit.
    EXPECT_EQ(markedSeen, QStringList({"ni", "nih", "-"}));
    EXPECT_EQ(takeCalls(), QStringList({"change 1,0 \"你好\"", "|", "changed", "changed", "changed"}));

    // Ending editing commits what is still composed.
    preedit("shi");
    field->resignFirstResponder();
    EXPECT_EQ(field->text(), "a你好shi");
    EXPECT_FALSE(field->hasMarkedText());
}

TEST_F(Field, TheKeyboardTypeHoldsTypingToItsKeysButPasteTakesAnything)
{
    field->setKeyboardType(KeyboardType::NumberPad);
    ASSERT_TRUE(field->becomeFirstResponder());
    type("1a2-");
    EXPECT_EQ(field->text(), "12");
    QApplication::clipboard()->setText("ab");
    // The pasted letters get past the number pad's limit but are still put to the delegate, as an
    // insertion at 2.
    key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(field->text(), "12ab");
    EXPECT_TRUE(delegate.calls.contains("change 2,0 \"ab\""));
}

TEST_F(Field, SelectedRangeCountsUtf16UnitsAndTypingReplacesIt)
{
    // In UTF-16 units the letter a is at 0, the emoji takes 1 and 2, and b is at 3. The range {1,
    // 2} therefore covers the whole emoji, and replacing it with x leaves the cursor at 2.
    field->setText(QString::fromUtf8("a😀b"));
    ASSERT_TRUE(field->becomeFirstResponder());
    field->setSelectedRange({1, 2});
    EXPECT_EQ(field->selectedRange(), (TextRange{1, 2}));
    type("x");
    EXPECT_EQ(field->text(), "axb");
    EXPECT_TRUE(delegate.calls.contains("change 1,2 \"x\""));
    EXPECT_EQ(field->selectedRange(), (TextRange{2, 0}));
}

TEST_F(Field, TheClearButtonFollowsItsModeAndAsksFirst)
{
    field->setText("abc");
    field->setClearButtonMode(TextField::ClearButtonMode::WhileEditing);
    Button *clear = field->findChild<Button *>();
    ASSERT_NE(clear, nullptr);
    EXPECT_FALSE(clear->isVisible());
    ASSERT_TRUE(field->becomeFirstResponder());
    EXPECT_TRUE(clear->isVisible());
    // The editor has to stop short of the button, or long text would run underneath it.
    EXPECT_LE(field->focusProxy()->geometry().right(), clear->geometry().left());
    takeCalls();

    delegate.allowClear = false;
    testsupport::tap(clear);
    EXPECT_EQ(field->text(), "abc");
    delegate.allowClear = true;
    testsupport::tap(clear);
    EXPECT_EQ(field->text(), "");
    // The field is still editing here, so it is the empty text that hides the button.
    EXPECT_FALSE(clear->isVisible());
    // Both taps ask, but the refused one changes nothing, which leaves one changed event. Clearing
    // goes through shouldClear and not through the question about a range.
    EXPECT_EQ(takeCalls(), QStringList({"shouldClear", "shouldClear", "|", "changed"}));
}

TEST_F(Field, ARefusedBeginKeepsTheFieldOutAndATapBeginsEditing)
{
    delegate.allowBegin = false;
    EXPECT_FALSE(field->becomeFirstResponder());
    testsupport::tap(field);
    EXPECT_FALSE(field->isEditing());
    EXPECT_EQ(Keyboard::shared().firstResponder(), nullptr);
    delegate.allowBegin = true;
    testsupport::tap(field);
    EXPECT_TRUE(field->isEditing());

    // A second field takes over; the first ends editing without the keyboard going away.
    auto *other = new TextField(screen->view());
    // This field has no delegate and no actions, so whatever is logged from here on comes from the
    // first one.
    other->setFrame(QRectF(20, 200, 300, 40));
    takeCalls();
    ASSERT_TRUE(other->becomeFirstResponder());
    EXPECT_FALSE(field->isEditing());
    EXPECT_EQ(takeCalls(), QStringList({"didEnd", "|", "end"}));
    // Called on the screen's root view, not on the field, so it has to find the editing field
    // among the views inside.
    EXPECT_TRUE(endEditing(screen->view()));
    EXPECT_FALSE(other->isEditing());
}

TEST_F(Field, NotificationsCarryTheFieldAndThePlaceholderDrawsOnlyWhileEmpty)
{
    QList<std::pair<QString, QObject *>> seen;
    QObject owner;
    for (const QString &name : {TextFieldTextDidBeginEditingNotification, TextFieldTextDidChangeNotification,
                                TextFieldTextDidEndEditingNotification})
        NotificationCenter::defaultCenter().addObserver(
            name, [&](const Notification &n) { seen.append({n.name, n.object.value<QObject *>()}); }, &owner);
    field->becomeFirstResponder();
    type("x");
    field->resignFirstResponder();
    // Stops the test on a wrong count, because the lines below index up to seen[2].
    ASSERT_EQ(seen.size(), 3);
    EXPECT_EQ(seen[0], std::make_pair(TextFieldTextDidBeginEditingNotification, static_cast<QObject *>(field)));
    EXPECT_EQ(seen[1].first, TextFieldTextDidChangeNotification);
    EXPECT_EQ(seen[2].first, TextFieldTextDidEndEditingNotification);

    AttributedString placeholder("搜索", TextAttributes{systemFont(17), QColor(Qt::red), {}});
    // The typed "x" is still in the field and would keep the placeholder from being drawn.
    field->setText({});
    field->setAttributedPlaceholder(placeholder);
    auto redPixels = [&] {
        const QImage image = field->grab().toImage();
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                n += image.pixelColor(x, y).red() > 200 && image.pixelColor(x, y).green() < 80;
        return n;
    };
    // The threshold asks for a visible amount of red, not an exact count, since glyph shapes and
    // smoothing vary with the font.
    EXPECT_GT(redPixels(), 20);
    field->setText("a");
    EXPECT_EQ(redPixels(), 0);
}
