// The keyboard-avoidance manager with the stand-in keyboard: the typed text stays above the
// keyboard, the screen returns when it hides, and a touch outside ends the typing.
#include "KVKeyboardManager.h"

#include <TestSupport.h>

#include <platform/ui/Keyboard.h>
#include <platform/ui/NavigationController.h>
#include <platform/ui/TextField.h>
#include <platform/ui/ViewController.h>
#include <platform/ui/Window.h>

#include <gtest/gtest.h>

using namespace platform;

namespace {

// Puts a screen inside a navigation controller in a key window, since the tests measure how the
// controller's view moves. The manager is shared by the whole process, so its switches are set
// before each test and turned off after it.
struct KeyboardManagerTest : ::testing::Test {
    Window window;
    ViewController *screen = new ViewController;
    NavigationController *nav = new NavigationController(screen);

    void SetUp() override
    {
        window.setRootViewController(nav);
        window.makeKeyAndVisible();
        auto &manager = KVKeyboardManager::sharedManager();
        manager.setEnable(true);
        manager.setShouldResignOnTouchOutside(true);
    }
    void TearDown() override
    {
        // Typing ends while the manager is still enabled, so it can bring the screen back before
        // it is switched off.
        if (TextInput *input = Keyboard::shared().firstResponder())
            input->resignFirstResponder();
        auto &manager = KVKeyboardManager::sharedManager();
        manager.setEnable(false);
        manager.setShouldResignOnTouchOutside(false);
    }
    TextField *fieldAt(double y)
    {
        auto *f = new TextField(screen->view());
        f->setFrame(QRectF(20, y, 300, 40));
        // A child added to a parent that is already visible stays hidden until shown.
        f->show();
        return f;
    }
    // Where the widget stands in the window.
    QRectF inWindow(QWidget *w) const { return convertRect(w, QRectF(w->rect()), &window); }
};

} // namespace

TEST_F(KeyboardManagerTest, AFieldUnderTheKeyboardRisesToTenPointsAboveIt)
{
    TextField *low = fieldAt(700);
    // Taken before typing starts, as the position the screen must return to exactly.
    const QRectF screenFrame = frameOf(nav->view());
    ASSERT_TRUE(low->becomeFirstResponder());
    const QRectF keyboard = Keyboard::shared().frame();
    // An empty keyboard frame would make the distance check below meaningless.
    ASSERT_FALSE(keyboard.isEmpty());
    EXPECT_NEAR(inWindow(low).bottom(), keyboard.top() - 10, 1.0);
    EXPECT_GT(KVKeyboardManager::sharedManager().movedDistance(), 0);
    EXPECT_EQ(Keyboard::shared().frame(), keyboard) << "the keyboard itself stays in place";

    low->resignFirstResponder();
    EXPECT_EQ(frameOf(nav->view()), screenFrame);
    EXPECT_EQ(KVKeyboardManager::sharedManager().movedDistance(), 0);
}

TEST_F(KeyboardManagerTest, AFieldAboveTheKeyboardStaysAndADisabledManagerMovesNothing)
{
    TextField *high = fieldAt(150);
    ASSERT_TRUE(high->becomeFirstResponder());
    EXPECT_EQ(KVKeyboardManager::sharedManager().movedDistance(), 0);
    high->resignFirstResponder();

    KVKeyboardManager::sharedManager().setEnable(false);
    // This is the height at which a field rises in the test above, so staying put can only come
    // from the switch.
    TextField *low = fieldAt(700);
    const QRectF before = inWindow(low);
    ASSERT_TRUE(low->becomeFirstResponder());
    EXPECT_EQ(inWindow(low), before);
}

TEST_F(KeyboardManagerTest, ATouchOutsideEndsTheTypingAndATouchOnAFieldDoesNot)
{
    TextField *field = fieldAt(120);
    TextField *other = fieldAt(200);
    ASSERT_TRUE(field->becomeFirstResponder());
    testsupport::tap(field);
    EXPECT_TRUE(field->isFirstResponder());
    // The fields cover y 120 to 160 and 200 to 240, so a tap at 400 misses both.
    testsupport::tap(screen->view(), QPointF(180, 400));
    testsupport::drainEvents();
    EXPECT_FALSE(field->isFirstResponder());
    EXPECT_FALSE(Keyboard::shared().isVisible());

    ASSERT_TRUE(other->becomeFirstResponder());
    KVKeyboardManager::sharedManager().setShouldResignOnTouchOutside(false);
    testsupport::tap(screen->view(), QPointF(180, 400));
    // Queued work runs before the check, so a late end of typing would be noticed.
    testsupport::drainEvents();
    EXPECT_TRUE(other->isFirstResponder());
    // A drag outside the inputs (a scroll) keeps the typing.
    KVKeyboardManager::sharedManager().setShouldResignOnTouchOutside(true);
    // The drag starts where a tap ends the typing and moves 100 points up, so only the movement
    // makes the difference.
    testsupport::drag(screen->view(), QPointF(180, 400), QPointF(180, 300));
    testsupport::drainEvents();
    EXPECT_TRUE(other->isFirstResponder());
}

TEST_F(KeyboardManagerTest, AManagerFollowsTheKeyboardNotificationsOfTheCentreItIsGiven)
{
    // With the shared manager off, any movement must come from the local one.
    KVKeyboardManager::sharedManager().setEnable(false);
    // Declared before the manager, so the centre outlives the object that listens to it.
    NotificationCenter own;
    KVKeyboardManager manager(own, Keyboard::shared());
    manager.setEnable(true);
    TextField *low = fieldAt(700);
    const QRectF screenFrame = frameOf(nav->view());

    // The keyboard announces itself on the process's centre: this manager does not hear it.
    ASSERT_TRUE(low->becomeFirstResponder());
    const QRectF keyboard = Keyboard::shared().frame();
    ASSERT_FALSE(keyboard.isEmpty());
    EXPECT_EQ(manager.movedDistance(), 0);
    EXPECT_EQ(frameOf(nav->view()), screenFrame);

    // The frame travels in the notification's user info, and the screen has moved by the time
    // post() returns.
    own.post(KeyboardWillShowNotification, {}, {{KeyboardFrameEndUserInfoKey, keyboard}});
    EXPECT_GT(manager.movedDistance(), 0);
    EXPECT_NEAR(inWindow(low).bottom(), keyboard.top() - manager.keyboardDistanceFromTextField(), 1.0);
    // The field still has the focus here; the notification alone brings the screen back.
    own.post(KeyboardWillHideNotification);
    EXPECT_EQ(manager.movedDistance(), 0);
    EXPECT_EQ(frameOf(nav->view()), screenFrame);
}
