/*
 * Checks how the rich text input turns its content into plain text when copied, and who answers
 * its edit actions. Each test fills an input view inside a shown parent view, selects a range,
 * runs an action and reads the general pasteboard back. That pasteboard outlives a single action,
 * so a known string is put there first wherever a test has to prove that nothing was copied.
 */
#include "QNAttributedTextView.h"
#include "QNTextAttachment.h"

#include <TestSupport.h>
#include <platform/Pasteboard.h>
#include <platform/ui/View.h>

#include <gtest/gtest.h>

#include <QJsonObject>
#include <QTest>
#include <QTextEdit>

using platform::AttributedString;
using platform::Pasteboard;
using platform::TextRange;

namespace {

std::shared_ptr<QNTextAttachment> mention(const QString &name)
{
    auto a = std::make_shared<QNTextAttachment>(QNTextAttachment::Mention);
    a->setAtParamer(QJsonObject{{"UID", "9"}, {"NAME", name}});
    a->setWidth(30);
    return a;
}

struct InputView : ::testing::Test {
    platform::View screen;
    QNAttributedTextView *input = new QNAttributedTextView(&screen);
    void SetUp() override
    {
        screen.resize(375, 200);
        input->setFrame(QRectF(10, 10, 300, 80));
        screen.show();
    }
};

} // namespace

TEST_F(InputView, CopyTurnsAttachmentsBackIntoText)
{
    auto emoji = std::make_shared<QNTextAttachment>(QNTextAttachment::EmojiFixed);
    emoji->setEmojiFileName("0001smile");
    // An attachment takes up one position however long its text is: the mention sits at 0, "cd" at
    // 1 and 2, and the emoji at 3. The ranges below count that way.
    AttributedString text;
    text.appendAttachment(mention("ab"));
    text.append("cd");
    text.appendAttachment(emoji);
    input->setAttributedText(text);

    // An empty selection leaves the pasteboard as it was.
    Pasteboard::generalPasteboard().setString("before");
    input->setSelectedRange(TextRange{1, 0});
    input->copy(nullptr);
    EXPECT_EQ(Pasteboard::generalPasteboard().string(), "before");

    // The mention was drawn with a trailing space; the copied text has none.
    input->setSelectedRange(TextRange{0, 3});
    input->copy(nullptr);
    EXPECT_EQ(Pasteboard::generalPasteboard().string(), "@abcd");
    input->setSelectedRange(TextRange{3, 1});
    // The view needs focus before the key press, which goes to the inner QTextEdit behind the
    // focus proxy. Ctrl+C there must give the same conversion as a direct copy().
    ASSERT_TRUE(input->becomeFirstResponder());
    QTest::keyClick(static_cast<QTextEdit *>(input->focusProxy()), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(Pasteboard::generalPasteboard().string(), "0001smile"); // the file name as stored
}

TEST_F(InputView, AnInputNextResponderTakesOverTheActions)
{
    input->setText("一些文字");
    input->setSelectedRange(TextRange{0, 2});
    EXPECT_EQ(input->nextResponder(), &screen);
    EXPECT_TRUE(input->canPerformAction(platform::TextView::EditAction::Copy, nullptr));
    {
        // The owner lives only inside this block. Its destruction at the closing brace is what the
        // checks after the block depend on.
        QObject menuOwner;
        input->setInputNextResponder(&menuOwner);
        EXPECT_EQ(input->nextResponder(), &menuOwner);
        for (auto action : {platform::TextView::EditAction::Copy, platform::TextView::EditAction::Cut,
                            platform::TextView::EditAction::Paste, platform::TextView::EditAction::SelectAll})
            EXPECT_FALSE(input->canPerformAction(action, nullptr));
        Pasteboard::generalPasteboard().setString("untouched");
        EXPECT_FALSE(input->performAction(platform::TextView::EditAction::Copy));
        EXPECT_EQ(Pasteboard::generalPasteboard().string(), "untouched");
    }
    // Held weakly: gone with its object.
    EXPECT_EQ(input->inputNextResponder(), nullptr);
    EXPECT_EQ(input->nextResponder(), &screen);
    EXPECT_TRUE(input->canPerformAction(platform::TextView::EditAction::Copy, nullptr));
}
