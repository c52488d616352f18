/*
 * Checks a PlaceholderTextView by comparing what its inner QTextEdit displays with what text()
 * reports. The fixture puts a new view in a key window for each test, and the tests then type into
 * the inner editor and move focus in and out. Becoming and resigning first responder or ending
 * editing is what swaps the placeholder, so the order of those calls decides what each check sees.
 */
#include "../../Platform/QStringPrinter.h"
#include "TestSupport.h"

#include "PlaceholderTextView.h"

#include <platform/ui/ViewController.h>
#include <platform/ui/Window.h>

#include <gtest/gtest.h>

#include <QTest>
#include <QTextEdit>

using namespace platform;

namespace {
struct Placeholder : ::testing::Test {
    Window window;
    ViewController *screen = new ViewController;
    PlaceholderTextView *view = nullptr;

    void SetUp() override
    {
        window.setRootViewController(screen);
        view = new PlaceholderTextView(screen->view());
        view->setFrame(QRectF(10, 100, 300, 80));
        window.makeKeyAndVisible();
    }
    // The cast is unchecked, so the view's focus proxy has to be its QTextEdit.
    QTextEdit *editor() const { return static_cast<QTextEdit *>(view->focusProxy()); }
    // What the view shows and in which colour.
    QString shown() const { return editor()->toPlainText(); }
    // Steps past the first character because charFormat() describes the character before the
    // cursor. On an empty document the cursor can't move, so call this only while some text is
    // displayed.
    QColor shownColour() const
    {
        QTextCursor c(editor()->document());
        c.movePosition(QTextCursor::NextCharacter);
        return c.charFormat().foreground().color();
    }
};
} // namespace

TEST_F(Placeholder, ShowsWhileEmptyAndNotEditingAndReadsAsEmpty)
{
    view->setTextColor(Qt::blue);
    view->setPlaceholder("说点什么");
    EXPECT_EQ(shown(), "说点什么");
    EXPECT_EQ(shownColour(), QColor("#eaeaea"));
    EXPECT_EQ(view->text(), "");
    EXPECT_EQ(view->textColor(), QColor(Qt::blue)); // stored for real text only

    ASSERT_TRUE(view->becomeFirstResponder());
    EXPECT_EQ(shown(), "");
    testsupport::typeText(editor(), "你好");
    EXPECT_EQ(view->text(), "你好");
    EXPECT_EQ(shownColour(), QColor(Qt::blue));
    view->resignFirstResponder();
    EXPECT_EQ(shown(), "你好"); // real text stays

    // Typing exactly the placeholder's words reads back as empty.
    view->becomeFirstResponder();
    view->setText(QString());
    testsupport::typeText(editor(), "说点什么");
    EXPECT_EQ(view->text(), "");
    view->resignFirstResponder();

    view->setText(QString());
    view->endEditing();
    EXPECT_EQ(shown(), "说点什么");
    view->setChangePlaceholder("换一个");
    EXPECT_EQ(shown(), "换一个");
    // Without a colour argument setChangePlaceholder() uses #AAAAAA, not the #eaeaea that
    // setPlaceholder() gave above.
    EXPECT_EQ(shownColour(), QColor(0xAA, 0xAA, 0xAA));
    view->setChangePlaceholder("再换", Qt::green);
    EXPECT_EQ(shownColour(), QColor(Qt::green));
    EXPECT_EQ(view->text(), "");
}

TEST_F(Placeholder, WithoutAPlaceholderItIsAPlainTextViewThatAppliesItsColourOnEachStart)
{
    view->setTextColor(Qt::red);
    view->setText("已有内容");
    view->becomeFirstResponder();
    EXPECT_EQ(shownColour(), QColor(Qt::red));
    view->resignFirstResponder();
    EXPECT_EQ(view->text(), "已有内容");
    view->setText(QString());
    view->endEditing();
    EXPECT_EQ(shown(), "");

    // Without its subscriptions the view no longer swaps the placeholder in and out.
    view->setPlaceholder("提示");
    view->removeObserver();
    view->becomeFirstResponder();
    EXPECT_EQ(shown(), "提示");
}

TEST_F(Placeholder, SingleTapsAreReportedWithTheirLocationAndTopEdgeSetsInsets)
{
    QList<QPointF> taps;
    view->setTapPoint([&](QPointF p) { taps.append(p); });
    view->setText("一些文字");
    testsupport::tap(editor()->viewport(), QPointF(40, 20));
    ASSERT_EQ(taps.size(), 1);
    // The tap is sent in the viewport's coordinates but reported in the view's, so the viewport's
    // offset within the view is added.
    EXPECT_EQ(taps[0], QPointF(40, 20) + QPointF(editor()->viewport()->mapTo(view, QPoint(0, 0))));
    EXPECT_TRUE(view->isFirstResponder()); // the text's own handling still ran

    view->setTopEdge(12);
    // The single value fills the first and third insets; the other two are 0.
    EXPECT_EQ(view->contentInset(), (EdgeInsets{12, 0, 12, 0}));
}
