#include "QStringPrinter.h"
#include "TestSupport.h"

#include <platform/Application.h>
#include <platform/NotificationCenter.h>
#include <platform/Pasteboard.h>
#include <platform/ui/Style.h>
#include <platform/ui/TextView.h>
#include <platform/ui/ViewController.h>
#include <platform/ui/Window.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QTest>
#include <QTextEdit>

#include <functional>

using namespace platform;

namespace {
class ViewDelegate : public TextViewDelegate {
public:
    QStringList calls;
    bool allowChange = true;
    bool allowURL = false;
    QString textSeenWhileAsked;
    TextRange selectionSeenWhileAsked;
    std::function<void(TextView *)> whileAsked;

    void textViewDidBeginEditing(TextView *) override { calls << "didBegin"; }
    void textViewDidEndEditing(TextView *) override { calls << "didEnd"; }
    bool shouldChangeTextInRange(TextView *view, TextRange range, const QString &text) override
    {
        calls << QStringLiteral("change %1,%2 \"%3\"").arg(range.location).arg(range.length).arg(text);
        textSeenWhileAsked = view->text();
        selectionSeenWhileAsked = view->selectedRange();
        if (whileAsked)
            whileAsked(view);
        return allowChange;
    }
    void textViewDidChange(TextView *) override { calls << "didChange"; }
    bool shouldInteractWithURL(TextView *, const QUrl &url, TextRange range) override
    {
        calls << QStringLiteral("url %1 %2,%3").arg(url.toString()).arg(range.location).arg(range.length);
        return allowURL;
    }
};

struct TextViews : ::testing::Test {
    Window window;
    ViewController *screen = new ViewController;
    TextView *view = nullptr;
    ViewDelegate delegate;

    void SetUp() override
    {
        window.setRootViewController(screen);
        view = new TextView(screen->view());
        view->setFrame(QRectF(20, 100, 300, 120));
        view->setFont(systemFont(16));
        view->setDelegate(&delegate);
        window.makeKeyAndVisible();
    }
    void TearDown() override { view->setDelegate(nullptr); }

    QTextEdit *editor() const { return static_cast<QTextEdit *>(view->focusProxy()); }
    void type(const QString &text) { testsupport::typeText(editor(), text); }
    void key(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) { QTest::keyClick(editor(), k, modifiers); }
    QStringList take()
    {
        QStringList out = delegate.calls;
        delegate.calls.clear();
        return out;
    }
};
} // namespace

TEST_F(TextViews, ChangesAreAskedWithTheOldTextAndARefusalLeavesNoTrace)
{
    ASSERT_TRUE(view->becomeFirstResponder());
    type("ab");
    EXPECT_EQ(take(), QStringList({"didBegin", "change 0,0 \"a\"", "didChange", "change 1,0 \"b\"", "didChange"}));

    // The return key is a change like any other; a chat input refuses it and sends instead.
    delegate.allowChange = false;
    key(Qt::Key_Return);
    EXPECT_EQ(view->text(), "ab");
    EXPECT_EQ(delegate.textSeenWhileAsked, "ab");
    EXPECT_EQ(delegate.selectionSeenWhileAsked, (TextRange{2, 0}));
    EXPECT_EQ(take(), QStringList({"change 2,0 \"\n\""}));
    // Redo cannot bring a refused change back.
    key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(view->text(), "ab");

    // A delegate that deletes more itself (a whole token) and refuses: its text stands.
    view->setText("[微笑]");
    delegate.whileAsked = [](TextView *v) { v->setText(QString()); };
    key(Qt::Key_Backspace);
    EXPECT_EQ(view->text(), "");
    EXPECT_EQ(take(), QStringList({"change 3,1 \"\""}));
    delegate.whileAsked = nullptr;
    delegate.allowChange = true;

    // A selection set while asked applies to the text before the change.
    view->setText("hello");
    view->setSelectedRange({5, 0});
    delegate.allowChange = false;
    delegate.whileAsked = [](TextView *v) { v->setSelectedRange({0, 1}); };
    type("!");
    EXPECT_EQ(view->text(), "hello");
    EXPECT_EQ(view->selectedRange(), (TextRange{0, 1}));
    delegate.whileAsked = nullptr;
    delegate.allowChange = true;

    // The user's own undo steps back over an accepted change.
    view->setText("x");
    view->setSelectedRange({1, 0});
    type("y");
    EXPECT_EQ(view->text(), "xy");
    take();
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(view->text(), "x");
    EXPECT_EQ(take(), QStringList({"didChange"}));
}

TEST_F(TextViews, ReturnBreaksTheLineInAnEmptyLastParagraphOfATextSetFromCode)
{
    ASSERT_TRUE(view->becomeFirstResponder());
    for (const QString &text : {QStringLiteral("again\n"), QStringLiteral("a\n\n"), QStringLiteral("mid")}) {
        SCOPED_TRACE(text.toStdString());
        view->setText(text);
        view->setSelectedRange({text.size(), 0});
        take();
        key(Qt::Key_Return);
        EXPECT_EQ(view->text(), text + "\n");
        EXPECT_EQ(view->selectedRange(), (TextRange{text.size() + 1, 0}));
        EXPECT_EQ(take(), (QStringList{QStringLiteral("change %1,0 \"\n\"").arg(text.size()), "didChange"}));
        // Refused, it leaves nothing.
        delegate.allowChange = false;
        key(Qt::Key_Enter);
        EXPECT_EQ(view->text(), text + "\n");
        delegate.allowChange = true;
    }
}

// A range replaced from code: the text around it and the selection stay, nothing is asked or
// told, undo does not bring the old text back, and from inside the delegate's question it
// stands like a whole text set there.
TEST_F(TextViews, ARangeReplacedFromCodeKeepsTheRestAndTellsNoOne)
{
    ASSERT_TRUE(view->becomeFirstResponder());
    int posted = 0;
    QObject owner;
    NotificationCenter::defaultCenter().addObserver(
        TextViewTextDidChangeNotification, [&](const Notification &) { ++posted; }, &owner);
    struct Case {
        QString before;
        TextRange selection;
        TextRange range;
        QString replacement;
        QString after;
        TextRange selectionAfter;
    };
    const Case cases[] = {
        {"hello world", {11, 0}, {5, 6}, "", "hello", {5, 0}},          // the end cut, the cursor pulled back
        {"hello world", {2, 0}, {5, 6}, "", "hello", {2, 0}},           // a cursor before the cut stays
        {"abcdef", {6, 0}, {1, 2}, "XYZ", "aXYZdef", {7, 0}},           // a replacement in the middle
        {"abc", {0, 1}, {2, 99}, "", "ab", {0, 1}},                     // a range past the end is clamped
        {"ab\ncd", {5, 0}, {2, 1}, "", "abcd", {4, 0}},                // a paragraph break removed
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.before.toStdString() + " -> " + c.after.toStdString());
        view->setText(c.before);
        view->setSelectedRange(c.selection);
        take();
        const int postedBefore = posted;
        view->replaceCharactersInRange(c.range, c.replacement);
        EXPECT_EQ(view->text(), c.after);
        EXPECT_EQ(view->selectedRange(), c.selectionAfter);
        key(Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(view->text(), c.after);
        EXPECT_EQ(take(), QStringList());
        EXPECT_EQ(posted, postedBefore);
    }

    // Typing goes on after it as usual.
    view->setText("abc");
    view->setSelectedRange({3, 0});
    view->replaceCharactersInRange({2, 1}, "");
    take();
    type("z");
    EXPECT_EQ(view->text(), "abz");
    EXPECT_EQ(take(), QStringList({"change 2,0 \"z\"", "didChange"}));

    // Replaced while the delegate is asked about a keystroke: the delegate's text stands.
    view->setText("12345");
    view->setSelectedRange({5, 0});
    delegate.whileAsked = [](TextView *v) { v->replaceCharactersInRange({0, 2}, ""); };
    type("6");
    EXPECT_EQ(view->text(), "345");
    delegate.whileAsked = nullptr;
}

// Held to a length after the user's change: what went over comes off the end of what the user
// put in, never off the text around it, at a grapheme boundary, with the caret after what was
// kept; the cut part is not brought back by undo.
TEST_F(TextViews, HeldToALengthTheUsersInsertionIsCutToFit)
{
    ASSERT_TRUE(view->becomeFirstResponder());
    const QString emoji = QString::fromUtf8("😀");  // two units
    const QString accented = QStringLiteral("e\u0301"); // a letter and its combining mark
    struct Case {
        const char *what;
        QString before;
        TextRange selection;
        QString pasted;
        QString after;
        qint64 caret;
    };
    const Case cases[] = {
        {"a letter into a full text", "0123456789", {10, 0}, "a", "0123456789", 10},
        {"a letter into the middle of a full text", "0123456789", {3, 0}, "x", "0123456789", 3},
        {"a paste cut to fit, the text after it kept", "0123456", {2, 0}, "abcdef", "01abc23456", 5},
        {"a pair that fits", "0123456", {7, 0}, "a" + emoji + "b", "0123456a" + emoji, 10},
        {"a pair across the length", "0123456", {7, 0}, "ab" + emoji, "0123456ab", 9},
        {"a combining mark across the length", "0123456", {7, 0}, "ab" + accented, "0123456ab", 9},
        {"a selection replaced", "0123456789", {2, 2}, "abcd", "01ab456789", 4},
        {"within the length", "0123", {4, 0}, "abc", "0123abc", 7},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        view->setText(c.before);
        view->setSelectedRange(c.selection);
        Pasteboard::generalPasteboard().setString(c.pasted);
        key(Qt::Key_V, Qt::ControlModifier);
        take();
        const QString pastedIn = view->text();
        EXPECT_EQ(view->holdToLength(10), pastedIn != c.after);
        EXPECT_EQ(view->text(), c.after);
        EXPECT_EQ(view->selectedRange(), (TextRange{c.caret, 0}));
        EXPECT_EQ(take(), QStringList()); // nothing asked or told
        key(Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(view->text(), c.before); // the kept part goes with its step
    }

    // A keystroke refused whole leaves no step of its own: undo takes back the one before it.
    view->setText("012345678");
    type("9");
    type("a");
    EXPECT_TRUE(view->holdToLength(10));
    EXPECT_EQ(view->text(), "0123456789");
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(view->text(), "012345678");
    key(Qt::Key_End);
    type("b");
    EXPECT_FALSE(view->holdToLength(10));
    EXPECT_EQ(view->text(), "012345678b");

    // A text over the length that the user did not type (set from code) loses its end.
    view->setText("0123456789" + emoji);
    view->setSelectedRange({0, 0});
    EXPECT_TRUE(view->holdToLength(11));
    EXPECT_EQ(view->text(), "0123456789");
}

// While an input method composes nothing is cut; its commits, adjoining, are cut as one
// insertion once the composition ends.
TEST_F(TextViews, HeldToALengthACompositionIsCutOnceCommitted)
{
    ASSERT_TRUE(view->becomeFirstResponder());
    view->setText("01234567");
    view->setSelectedRange({4, 0});
    testsupport::preedit(editor(), QStringLiteral("ni"));
    EXPECT_FALSE(view->holdToLength(9));
    QInputMethodEvent partly(QStringLiteral("ma"), {});
    partly.setCommitString(QStringLiteral("你好"));
    QCoreApplication::sendEvent(editor(), &partly);
    EXPECT_EQ(view->text(), "0123你好4567");
    EXPECT_FALSE(view->holdToLength(9)); // over, but still composing
    EXPECT_EQ(view->text(), "0123你好4567");
    EXPECT_TRUE(view->hasMarkedText());
    testsupport::commitText(editor(), QStringLiteral("吗"));
    EXPECT_FALSE(view->hasMarkedText());
    EXPECT_TRUE(view->holdToLength(9));
    EXPECT_EQ(view->text(), "0123你4567");
    EXPECT_EQ(view->selectedRange(), (TextRange{5, 0}));
}

TEST_F(TextViews, ACompositionIsAskedAboutOnceWhenCommitted)
{
    ASSERT_TRUE(view->becomeFirstResponder());
    take();
    for (const QString &pre : {QStringLiteral("n"), QStringLiteral("ni"), QStringLiteral("nih")})
        testsupport::preedit(editor(), pre);
    EXPECT_TRUE(view->hasMarkedText());
    EXPECT_EQ(view->markedText(), "nih");
    EXPECT_EQ(view->text(), "");
    EXPECT_TRUE(take().isEmpty());
    testsupport::commitText(editor(), QStringLiteral("你好"));
    EXPECT_FALSE(view->hasMarkedText());
    EXPECT_EQ(view->text(), "你好");
    EXPECT_EQ(take(), QStringList({"change 0,0 \"你好\"", "didChange"}));
}

TEST_F(TextViews, AttributedTextKeepsLinksPicturesAndOwnStyles)
{
    QImage picture(20, 20, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    AttributedString text("用户协议", TextAttributes{std::nullopt, std::nullopt, QUrl("https://example.com/terms")});
    text.append("和").appendAttachment(picture, QRectF(0, -4, 20, 20));
    text.append("隐私", TextAttributes{boldSystemFont(20), QColor(Qt::green), {}});
    text.append("\n第二段");
    view->setAttributedText(text);
    EXPECT_EQ(view->text(), QStringLiteral("用户协议和") + QChar(0xFFFC) + QStringLiteral("隐私\n第二段"));

    const AttributedString back = view->attributedText();
    EXPECT_EQ(back.string(), view->text());
    ASSERT_GE(back.runs().size(), 5);
    EXPECT_EQ(back.runs()[0].attributes.link, QUrl("https://example.com/terms"));
    EXPECT_FALSE(back.runs()[0].attributes.font.has_value());
    EXPECT_TRUE(back.runs()[2].isAttachment());
    // The attachment comes back as the object that was put in.
    EXPECT_EQ(back.runs()[2].attachment, text.runs()[2].attachment);
    EXPECT_EQ(back.runs()[2].attachment->bounds(), QRectF(0, -4, 20, 20));
    EXPECT_EQ(back.runs()[2].attachment->image().pixelColor(5, 5), QColor(Qt::red));
    EXPECT_EQ(back.runs()[3].attributes.foregroundColor, QColor(Qt::green));

    // The view's colour reaches the runs without their own; a link keeps the link colour.
    view->setTextColor(Qt::blue);
    QTextCursor c(editor()->document());
    auto colourAt = [&](int position) {
        c.setPosition(position + 1);
        return c.charFormat().foreground().color();
    };
    EXPECT_EQ(colourAt(4), QColor(Qt::blue));  // "和"
    EXPECT_EQ(colourAt(6), QColor(Qt::green)); // "隐"
    EXPECT_EQ(colourAt(0), SystemColor::tint()); // the link
}

TEST_F(TextViews, ALinkTapOpensTheAddressWhenTheDelegateAgrees)
{
    AttributedString text("请阅读", {});
    text.append("用户协议", TextAttributes{std::nullopt, std::nullopt, QUrl("https://example.com/terms")});
    text.append("后继续");
    view->setAttributedText(text);
    view->setEditable(false);
    EXPECT_FALSE(view->becomeFirstResponder());

    QTextCursor c(editor()->document());
    c.setPosition(4);
    const QPoint onLink = editor()->cursorRect(c).center();
    testsupport::tap(editor()->viewport(), onLink);
    EXPECT_EQ(take(), QStringList({"url https://example.com/terms 3,4"}));
    EXPECT_TRUE(Application::shared().openedURLs().isEmpty());

    delegate.allowURL = true;
    testsupport::tap(editor()->viewport(), onLink);
    EXPECT_EQ(Application::shared().openedURLs(), QList<QUrl>({QUrl("https://example.com/terms")}));

    c.setPosition(1);
    testsupport::tap(editor()->viewport(), editor()->cursorRect(c).center());
    EXPECT_EQ(take(), QStringList({"url https://example.com/terms 3,4"})); // only the earlier tap
}

TEST_F(TextViews, PastedRichTextArrivesPlainAndNotificationsCarryTheView)
{
    QList<std::pair<QString, QObject *>> seen;
    QObject owner;
    for (const QString &name : {TextViewTextDidBeginEditingNotification, TextViewTextDidChangeNotification,
                                TextViewTextDidEndEditingNotification})
        NotificationCenter::defaultCenter().addObserver(
            name, [&](const Notification &n) { seen.append({n.name, n.object.value<QObject *>()}); }, &owner);

    ASSERT_TRUE(view->becomeFirstResponder());
    auto *mime = new QMimeData;
    mime->setHtml("<b style='color:red'>粗体</b><a href='https://x.example'>链接</a>");
    mime->setText("粗体链接");
    QApplication::clipboard()->setMimeData(mime);
    key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(view->text(), "粗体链接");
    const AttributedString pasted = view->attributedText();
    for (const auto &run : pasted.runs()) {
        EXPECT_FALSE(run.attributes.link.has_value());
        EXPECT_FALSE(run.attributes.foregroundColor.has_value());
    }
    view->resignFirstResponder();
    ASSERT_EQ(seen.size(), 3);
    EXPECT_EQ(seen[0], std::make_pair(TextViewTextDidBeginEditingNotification, static_cast<QObject *>(view)));
    EXPECT_EQ(seen[1].first, TextViewTextDidChangeNotification);
    EXPECT_EQ(seen[2].first, TextViewTextDidEndEditingNotification);
}

TEST_F(TextViews, TheNeededHeightGrowsWithLinesAndInsets)
{
    view->setText("一行");
    const double one = view->sizeThatFits(QSizeF(300, 0)).height();
    view->setText("一行\n两行\n三行");
    const double three = view->sizeThatFits(QSizeF(300, 0)).height();
    const double line = QFontMetricsF(systemFont(16)).lineSpacing();
    EXPECT_NEAR(three - one, 2 * line, 3);
    EXPECT_NEAR(one, line + 16, 3); // 8 above and below by default
    view->setContentInset(EdgeInsets{10, 0, 10, 0});
    EXPECT_NEAR(view->sizeThatFits(QSizeF(300, 0)).height(), three + 20, 1);
}

namespace {
// A view that copies its own way and refuses pasting, as views built on the text view do.
class GuardedTextView : public TextView {
public:
    using TextView::TextView;
    QStringList copies;
    bool pasteAllowed = false;
    bool canPerformAction(EditAction action, QObject *sender) const override
    {
        return action == EditAction::Paste ? pasteAllowed : TextView::canPerformAction(action, sender);
    }
    void copy(QObject *) override { copies << text().mid(selectedRange().location, selectedRange().length); }
};
} // namespace

TEST_F(TextViews, EditActionsAskTheViewAndCopyPutsTheSelectionDown)
{
    QImage picture(10, 10, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    AttributedString text("ab");
    text.appendAttachment(picture, QRectF(0, 0, 10, 10));
    text.append("cd");
    view->setAttributedText(text);
    EXPECT_FALSE(view->canPerformAction(TextView::EditAction::Copy, nullptr)); // nothing selected
    EXPECT_FALSE(view->performAction(TextView::EditAction::Copy));
    view->setSelectedRange(TextRange{1, 3});
    EXPECT_TRUE(view->performAction(TextView::EditAction::Copy));
    EXPECT_EQ(Pasteboard::generalPasteboard().string(), QString("b") + QChar(0xFFFC) + "c");
    EXPECT_EQ(view->nextResponder(), screen->view());

    auto *guarded = new GuardedTextView(screen->view());
    guarded->setFrame(QRectF(20, 300, 300, 80));
    guarded->setText("复制这里");
    ASSERT_TRUE(guarded->becomeFirstResponder());
    guarded->setSelectedRange(TextRange{2, 2});
    auto *guardedEditor = static_cast<QTextEdit *>(guarded->focusProxy());
    Pasteboard::generalPasteboard().setString("外面的");
    QTest::keyClick(guardedEditor, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(guarded->copies, QStringList{"这里"});
    EXPECT_EQ(Pasteboard::generalPasteboard().string(), "外面的"); // its own copy, not the default
    QTest::keyClick(guardedEditor, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(guarded->text(), "复制这里"); // pasting refused
    guarded->pasteAllowed = true;
    QTest::keyClick(guardedEditor, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(guarded->text(), "复制外面的");
}

// Cut and paste from the edit menu are the user's edits, as typed ones are: the view's text
// follows, the delegate is asked and told, a refusal leaves the text as it was.
TEST_F(TextViews, MenuCutAndPasteAreAskedAboutAsTypingIs)
{
    ASSERT_TRUE(view->becomeFirstResponder());
    struct Case {
        const char *what;
        TextView::EditAction action;
        TextRange selection;
        bool allowed;
        QString after;
        QStringList calls;
    };
    const Case cases[] = {
        {"paste", TextView::EditAction::Paste, {2, 0}, true, "abXYcd", {"change 2,0 \"XY\"", "didChange"}},
        {"paste over a selection", TextView::EditAction::Paste, {1, 2}, true, "aXYd", {"change 1,2 \"XY\"", "didChange"}},
        {"cut", TextView::EditAction::Cut, {0, 2}, true, "cd", {"change 0,2 \"\"", "didChange"}},
        {"paste refused", TextView::EditAction::Paste, {2, 0}, false, "abcd", {"change 2,0 \"XY\""}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        view->setText("abcd");
        view->setSelectedRange(c.selection);
        Pasteboard::generalPasteboard().setString("XY");
        take();
        delegate.allowChange = c.allowed;
        EXPECT_TRUE(view->performAction(c.action));
        EXPECT_EQ(view->text(), c.after);
        EXPECT_EQ(take(), c.calls);
    }
    delegate.allowChange = true;
}

// The content size is told whenever it changes, whatever changed it, once the change is over:
// typing (never while the delegate is asked), a text, a font or an inset set from code, a new
// width. What leaves the size as it was tells nothing.
TEST_F(TextViews, EveryChangeOfTheContentSizeIsToldOnceItIsOver)
{
    QList<std::pair<QSizeF, QSizeF>> told;
    QObject::connect(view, &TextView::contentSizeDidChange, view,
                     [&](const QSizeF &before, const QSizeF &after) { told.append({before, after}); });
    const auto takeTold = [&] { return std::exchange(told, {}); };
    const QSizeF one = view->contentSize();
    const auto heightAfter = [&](const QList<std::pair<QSizeF, QSizeF>> &sizes) {
        return sizes.isEmpty() ? -1.0 : sizes.last().second.height();
    };

    ASSERT_TRUE(view->becomeFirstResponder());
    type("a");
    EXPECT_TRUE(takeTold().isEmpty()) << "still one line";
    // The return key is asked about; a delegate refusing it leaves the size alone.
    delegate.allowChange = false;
    bool toldWhileAsked = false;
    delegate.whileAsked = [&](TextView *) { toldWhileAsked = toldWhileAsked || !told.isEmpty(); };
    key(Qt::Key_Return);
    EXPECT_FALSE(toldWhileAsked);
    EXPECT_TRUE(takeTold().isEmpty());
    delegate.allowChange = true;
    key(Qt::Key_Return);
    EXPECT_FALSE(toldWhileAsked);
    auto sizes = takeTold();
    ASSERT_EQ(sizes.size(), 1);
    EXPECT_EQ(sizes.first().first, one);
    EXPECT_GT(sizes.first().second.height(), one.height());
    delegate.whileAsked = nullptr;

    // From code: told when the height moves, with the heights before and after.
    struct Case {
        const char *change;
        std::function<void()> act;
        bool moves;
    };
    const Case cases[] = {
        {"a text of four lines", [&] { view->setText(QStringLiteral("1\n2\n3\n4")); }, true},
        {"the same text again", [&] { view->setText(QStringLiteral("1\n2\n3\n4")); }, false},
        {"emptied", [&] { view->setText(QString()); }, true},
        {"a break put in", [&] { view->replaceCharactersInRange(TextRange{0, 0}, QStringLiteral("x\ny")); }, true},
        {"a larger font", [&] { view->setFont(systemFont(30)); }, true},
        {"a larger inset", [&] { view->setContentInset(EdgeInsets{20, 0, 0, 0}); }, true},
        {"one short line", [&] { view->setText(QStringLiteral("ab cd ef")); }, true},
        {"a narrow view", [&] { view->setFrame(QRectF(20, 100, 50, 120)); view->layoutIfNeeded(); }, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.change);
        const double before = view->contentSize().height();
        c.act();
        sizes = takeTold();
        const double after = view->contentSize().height();
        EXPECT_EQ(after != before, c.moves);
        if (!c.moves) {
            EXPECT_TRUE(sizes.isEmpty());
            continue;
        }
        ASSERT_EQ(sizes.size(), 1);
        EXPECT_DOUBLE_EQ(sizes.first().first.height(), before);
        EXPECT_DOUBLE_EQ(heightAfter(sizes), after);
    }
    view->resignFirstResponder();
}

// An empty text is as high as one line, however it came to be empty, and an inset counts at
// once: the height a text needs does not depend on how it was set.
TEST_F(TextViews, AnEmptyTextIsOneLineHighHoweverItWasSet)
{
    view->setFont(systemFont(15));
    view->setContentInset(EdgeInsets{3, 0, 0, 0});
    view->setText(QStringLiteral("a"));
    const double oneLine = view->contentSize().height();
    TextAttributes font;
    font.font = systemFont(15);
    struct Case {
        const char *how;
        std::function<void()> empty;
    };
    const Case cases[] = {
        {"a new view, inset given", [&] {
             auto *fresh = new TextView(screen->view());
             fresh->setFrame(view->frame());
             fresh->setFont(systemFont(15));
             fresh->setContentInset(EdgeInsets{3, 0, 0, 0});
             delete view;
             view = fresh;
         }},
        {"an empty text", [&] { view->setText(QString()); }},
        {"an empty attributed text", [&] { view->setAttributedText(AttributedString()); }},
        {"an empty text with a font", [&] { view->setAttributedText(AttributedString(QString(), font)); }},
        {"deleted from the end", [&] { view->replaceCharactersInRange(TextRange{0, 1}, QString()); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.how);
        view->setText(QStringLiteral("a"));
        c.empty();
        ASSERT_TRUE(view->text().isEmpty());
        EXPECT_DOUBLE_EQ(view->contentSize().height(), oneLine);
    }
}
