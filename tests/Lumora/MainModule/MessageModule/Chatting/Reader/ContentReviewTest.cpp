/*
 * Opens the full-screen text reader over a chat page in a real window and checks its layout, type
 * sizes, closing and forwarding. The fixture pushes the reader onto a navigation stack and lets a
 * manual clock finish the transition, so frames are settled when a test reads them. Slider and tap
 * handlers are called directly, after the state they depend on has been set.
 */
#include "KVApp.h"
#include "KVChatContentReviewController.h"
#include "KVMessageDisplayView.h"
#include "KVMessageItem.h"

#include <TestSupport.h>
#include <platform/NotificationCenter.h>
#include <platform/Pasteboard.h>
#include <platform/ui/NavigationController.h>
#include <platform/ui/StepSlider.h>
#include <platform/ui/Window.h>

#include <gtest/gtest.h>

#include <platform/ui/Style.h>

namespace {

KVMessageItemPtr textMessage(const QString &content)
{
    auto m = std::make_shared<KVMessageItem>();
    m->msgType = KVMessageTypeText;
    m->content = content;
    return m;
}

struct Reader : ::testing::Test {
    testsupport::ManualClock clock;
    platform::Window window;
    platform::ViewController *chat = new platform::ViewController;
    platform::NavigationController *nav = new platform::NavigationController(chat);
    QPointer<KVChatContentReviewController> reader;
    // The window owns nav once open() has made it the root. A test that doesn't call open(), such
    // as the one for type sizes, leaves it to be deleted here.
    ~Reader() override
    {
        if (window.rootViewController() != nav)
            delete nav; // never shown: the window did not take it
    }

    // May be called twice in a test: the second reader is pushed above the first, and the pointer
    // then follows the new one.
    void open(const KVMessageItemPtr &message)
    {
        window.setRootViewController(nav);
        window.makeKeyAndVisible();
        reader = new KVChatContentReviewController(message, KVApp::shared().chatLinks());
        nav->pushViewController(reader, false);
        clock.advance(1);
        testsupport::drainEvents();
    }
    // The area between the top and the bottom bar, in the page.
    QRectF area() const
    {
        return QRectF(0, 44, 375, reader->bottomBar()->frame().top() - 44);
    }
    // The text view's frame is measured from below the 44 point top bar; the shift puts it in the
    // same coordinates as area().
    QRectF textFrame() const { return reader->textView()->frame().translated(0, 44); }
};

TEST_F(Reader, AShortTextSitsInTheMiddleAndALongOneFillsTheArea)
{
    open(textMessage(QStringLiteral("你好")));
    EXPECT_TRUE(reader->prefersNavigationBarHidden());
    EXPECT_TRUE(reader->isInteractivePopDisabled());
    EXPECT_EQ(reader->bottomBar()->height(), 114); // a screen with a home indicator
    EXPECT_LT(reader->textView()->height(), 80);   // one line
    EXPECT_NEAR(textFrame().center().y(), area().center().y(), 1);
    testsupport::screenshot(&window, "chatinput_reader_short");

    // Spoils the font first, so the size 49 found below can have come only from the slider's
    // handler.
    reader->textView()->setFont(QFont()); // the slider sets the size again
    reader->slider()->setIndex(3);
    reader->slideValueChangedHandle();
    EXPECT_EQ(reader->textView()->font(), platform::systemFont(49));
    testsupport::screenshot(&window, "chatinput_reader_largest");

    QString longText;
    for (int i = 0; i < 80; ++i)
        longText += QStringLiteral("这是一段很长的消息，");
    open(textMessage(longText));
    // The 114 point bottom bar is 80 plus the 34 of the home indicator, leaving 812 - 114 - 44 =
    // 654 points for the text.
    EXPECT_EQ(reader->textView()->height(), 812 - 34 - 44 - 80); // clamped to the area
    EXPECT_EQ(textFrame(), area());
}

TEST_F(Reader, StepsGiveTheirTypeSizes)
{
    // Steps outside 0 to 3, here 7 and -1, fall back to 18, the size of step 0.
    const std::pair<qint64, double> steps[] = {{0, 18}, {1, 23}, {2, 28}, {3, 49}, {7, 18}, {-1, 18}};
    for (const auto &[step, size] : steps) {
        SCOPED_TRACE(step);
        EXPECT_EQ(KVChatContentReviewController::fontSizeForStep(step), size);
    }
}

TEST_F(Reader, ATapClosesItUnlessTheEditMenuShows)
{
    open(textMessage("hello there"));
    reader->textView()->setSelectedRange({0, 5});
    platform::NotificationCenter::defaultCenter().post(UIMenuControllerDidShowMenuNotification);
    // With the menu marked as shown, this tap just clears that mark and the selection; the next
    // one pops the reader.
    reader->tapHandle();
    EXPECT_EQ(nav->topViewController(), reader.data()); // the reader stays
    EXPECT_FALSE(reader->isMenuShow());
    EXPECT_EQ(reader->textView()->selectedRange(), (platform::TextRange{0, 0}));
    reader->tapHandle();
    clock.advance(1);
    EXPECT_EQ(nav->topViewController(), chat);
}

TEST_F(Reader, ForwardingPutsTheSelectionOnThePasteboardAndLeavesTheMessage)
{
    const auto message = textMessage("hello there");
    open(message);
    EXPECT_FALSE(reader->textView()->canPerformAction(platform::TextView::EditAction::Paste, nullptr));
    EXPECT_FALSE(reader->textView()->canPerformAction(platform::TextView::EditAction::Cut, nullptr));
    // Location 6, length 5: in "hello there" that skips "hello" and the space and selects "there".
    reader->textView()->setSelectedRange({6, 5});
    reader->textView()->forwarding();
    EXPECT_EQ(platform::Pasteboard::generalPasteboard().string(), "there");
    EXPECT_EQ(message->content, "hello there");
    EXPECT_EQ(reader->message(), message);
}

} // namespace
