/*
 * Drives the on-screen keyboard through text inputs and checks its place, its notifications, its
 * animation and its drawing. An input that becomes first responder brings up a host view in a
 * window of the keyboard's own; resigning, or deleting the input, takes it away. The fixture sets
 * up a window with one screen and records the show and hide notifications, whose frames the tests
 * compare with a 375 x 812 screen. The keyboard, the device and the label language are shared by
 * the whole process, so tests that change them need to put them back.
 */
#include "QStringPrinter.h"
#include "EventCounter.h"
#include "TestSupport.h"

#include <platform/Device.h>
#include <platform/NotificationCenter.h>
#include <platform/ui/Animation.h>
#include <platform/ui/Keyboard.h>
#include <platform/ui/KeyboardHostView.h>
#include <platform/ui/TextField.h>
#include <platform/ui/TextView.h>
#include <platform/ui/ViewController.h>
#include <platform/ui/Window.h>

#include <gtest/gtest.h>

#include <QApplication>

#include <functional>
#include <vector>

using namespace platform;
using testsupport::ManualClock;

namespace {
// One recorded notification with the keyboard's frame before and after the move, both in screen
// coordinates.
struct Move {
    QString name;
    QRectF begin;
    QRectF end;
};

// The recording lambda writes to moves through this. owner is declared after moves, so it is
// destroyed first, and with it the object the observers were registered under.
struct KeyboardOnScreen : ::testing::Test {
    Window window;
    ViewController *screen = new ViewController;
    QList<Move> moves;
    QObject owner;

    void SetUp() override
    {
        window.setRootViewController(screen);
        window.makeKeyAndVisible();
        for (const QString &name : {KeyboardWillShowNotification, KeyboardWillHideNotification})
            NotificationCenter::defaultCenter().addObserver(
                name,
                [this](const Notification &n) {
                    moves.append({n.name, n.userInfo.value(KeyboardFrameBeginUserInfoKey).toRectF(),
                                  n.userInfo.value(KeyboardFrameEndUserInfoKey).toRectF()});
                },
                &owner);
    }
    // The host view as the base library's keyboard-height lookup finds it: a direct subview of
    // the last window's root view (the keyboard's own window).
    QWidget *host() const
    {
        // The keyboard's window counts as the last one while it is up. Without it the last window
        // is the test's own, whose root view has no such child, so the result is nullptr; the
        // tests use that as the sign that the keyboard has gone.
        const QList<Window *> windows = Window::windows();
        if (windows.isEmpty() || !windows.last()->rootViewController())
            return nullptr;
        for (QWidget *w : windows.last()->rootViewController()->view()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            if (w->inherits("platform::KeyboardHostView"))
                return w;
        return nullptr;
    }
    TextField *field(KeyboardType type)
    {
        // The field is a child of the screen's view, which deletes it. Fields made here share one
        // frame and overlap, which does not matter because the tests focus them by call and not by
        // touch.
        auto *f = new TextField(screen->view());
        f->setFrame(QRectF(20, 100, 300, 40));
        f->setKeyboardType(type);
        return f;
    }
};
} // namespace

TEST_F(KeyboardOnScreen, ShowsAlongTheBottomAtTheHeightOfItsTypeAndPostsItsFrames)
{
    const double letters = Keyboard::heightForKeyboardType(KeyboardType::Default);
    const double pad = Keyboard::heightForKeyboardType(KeyboardType::NumberPad);
    EXPECT_EQ(letters, 335); // keys, suggestions and the strip over the home indicator
    EXPECT_EQ(pad, 291);
    EXPECT_EQ(host(), nullptr);

    TextField *name = field(KeyboardType::Default);
    ASSERT_TRUE(name->becomeFirstResponder());
    ASSERT_NE(host(), nullptr);
    // The keyboard is at its final place at once, with no clock to advance. Tests that watch the
    // slide switch animations on first.
    EXPECT_EQ(host()->geometry(), QRect(0, 812 - 335, 375, 335));
    EXPECT_EQ(Keyboard::shared().frame(), QRectF(0, 812 - 335, 375, 335));
    ASSERT_EQ(moves.size(), 1);
    EXPECT_EQ(moves[0].name, KeyboardWillShowNotification);
    // The begin frame has the full size but lies just below the screen: its top is 812, the
    // screen's height.
    EXPECT_EQ(moves[0].begin, QRectF(0, 812, 375, 335));
    EXPECT_EQ(moves[0].end, QRectF(0, 812 - 335, 375, 335));

    // Another input takes over: the keyboard changes height without going away.
    TextField *code = field(KeyboardType::NumberPad);
    auto *bar = new QWidget;
    // Only the height of the bar counts: 50 is added to the keyboard's height, while the width of
    // 10 is stretched to the keyboard's 375.
    bar->resize(10, 50);
    code->setInputAccessoryView(bar);
    ASSERT_TRUE(code->becomeFirstResponder());
    // Two moves, not three: handing over between inputs posts another show, starting from the old
    // frame, and no hide in between.
    ASSERT_EQ(moves.size(), 2);
    EXPECT_EQ(moves[1].name, KeyboardWillShowNotification);
    EXPECT_EQ(moves[1].begin, QRectF(0, 812 - 335, 375, 335));
    EXPECT_EQ(moves[1].end, QRectF(0, 812 - 291 - 50, 375, 291 + 50));
    EXPECT_EQ(static_cast<KeyboardHostView *>(host())->keyboardType(), KeyboardType::NumberPad);
    EXPECT_EQ(bar->parentWidget(), host());
    EXPECT_EQ(bar->geometry(), QRect(0, 0, 375, 50));

    code->resignFirstResponder();
    ASSERT_EQ(moves.size(), 3);
    EXPECT_EQ(moves[2].name, KeyboardWillHideNotification);
    // The hide move keeps the height including the bar, 291 + 50 = 341, so it runs from 812 - 341
    // = 471 down to 812 without changing size.
    EXPECT_EQ(moves[2].begin, QRectF(0, 812 - 341, 375, 341));
    EXPECT_EQ(moves[2].end, QRectF(0, 812, 375, 341));
    EXPECT_EQ(host(), nullptr);
    EXPECT_TRUE(Keyboard::shared().frame().isEmpty());
    EXPECT_EQ(bar->parentWidget(), nullptr); // back with its input, off screen
    EXPECT_FALSE(bar->isVisible());
}

TEST_F(KeyboardOnScreen, MovesOnThePlatformClockAndLeavesOnlyWhenDone)
{
    // The manual clock stands still until advanced, so the position can be checked at chosen
    // moments of the slide.
    ManualClock clock;
    Animation::setAnimationsEnabled(true);
    TextField *name = field(KeyboardType::Default);
    name->becomeFirstResponder();
    ASSERT_NE(host(), nullptr);
    EXPECT_EQ(host()->y(), 812); // starts below the screen
    clock.advance(0.1);
    // After 0.1 s the top is strictly between 812 and 477, which shows a slide under way and not a
    // jump. At 0.3 s in total it rests at 477.
    EXPECT_LT(host()->y(), 812);
    EXPECT_GT(host()->y(), 812 - 335);
    clock.advance(0.2);
    EXPECT_EQ(host()->y(), 812 - 335);

    name->resignFirstResponder();
    clock.advance(0.1);
    // The host view has to outlive the resignation, or there would be nothing to slide out. It is
    // removed when the movement ends.
    ASSERT_NE(host(), nullptr); // still sliding out
    clock.advance(0.2);
    EXPECT_EQ(host(), nullptr);
}

TEST_F(KeyboardOnScreen, ATextViewBringsItTooAndAnInputThatGoesTakesItAway)
{
    auto *notes = new TextView(screen->view());
    notes->setReturnKeyType(ReturnKeyType::Send);
    ASSERT_TRUE(notes->becomeFirstResponder());
    ASSERT_NE(host(), nullptr);
    EXPECT_EQ(static_cast<KeyboardHostView *>(host())->returnKeyType(), ReturnKeyType::Send);
    EXPECT_EQ(Keyboard::shared().firstResponder(), notes);

    // endEditing only reaches a first responder inside the view it is given.
    QWidget elsewhere;
    // Having nothing to end counts as success: the call returns true, yet the text view outside
    // the given widget keeps its role.
    EXPECT_TRUE(endEditing(&elsewhere));
    EXPECT_TRUE(notes->isFirstResponder());

    // Deleting an input without resigning must clear the shared pointer to it, which would
    // otherwise dangle, and must still post the hide notification.
    delete notes;
    EXPECT_EQ(Keyboard::shared().firstResponder(), nullptr);
    EXPECT_EQ(host(), nullptr);
    ASSERT_FALSE(moves.isEmpty());
    EXPECT_EQ(moves.last().name, KeyboardWillHideNotification);
}

TEST_F(KeyboardOnScreen, StandsInAWindowOfItsOwnAbovePresentedScreens)
{
    ManualClock clock;
    auto *sheet = new ViewController;
    sheet->setModalPresentationStyle(ModalPresentationStyle::FullScreen);
    screen->presentViewController(sheet, false);
    // Lets whatever the presentation put on the clock finish before the input is added.
    clock.advance(1);
    auto *f = new TextField(sheet->view());
    f->setFrame(QRectF(20, 100, 300, 40));
    // Qt keeps a child hidden when it is added to a parent that is already visible, until it is
    // shown.
    f->show();
    ASSERT_TRUE(f->becomeFirstResponder());
    clock.advance(1);
    QWidget *h = host();
    ASSERT_TRUE(h);
    EXPECT_NE(Window::windows().last(), &window);
    // The keyboard's window lies on top but does not become the key window; that remains the
    // app's.
    EXPECT_EQ(Window::keyWindow(), &window);
    // A touch on the keyboard reaches the keyboard; one above it, the presented screen.
    const QPoint middle = convertRect(h, QRectF(h->rect()), &window).center().toPoint();
    // childAt searches the descendants of the given widget, so finding the keyboard here also
    // shows that its window sits inside this window's widget tree.
    QWidget *atKeyboard = window.childAt(middle);
    EXPECT_TRUE(atKeyboard == h || h->isAncestorOf(atKeyboard));
    // The point (100, 120) falls inside the field, which spans 20 to 320 across and 100 to 140
    // down.
    QWidget *atField = window.childAt(QPoint(100, 120));
    EXPECT_TRUE(atField && (atField == f || f->isAncestorOf(atField)));
    testsupport::screenshot(&window, "chatinput_keyboard_over_presented");

    f->resignFirstResponder();
    clock.advance(1);
    EXPECT_FALSE(host());
    // The same point must reach the presented screen again; a keyboard window left behind would go
    // on taking the touches.
    QWidget *afterwards = window.childAt(middle);
    EXPECT_TRUE(afterwards && (sheet->view()->isAncestorOf(afterwards) || afterwards == sheet->view()));
}

TEST_F(KeyboardOnScreen, AScreenWithoutAHomeIndicatorHasTheShorterKeyboards)
{
    ScreenMetrics small;
    small.size = QSizeF(320, 568);
    small.statusBarHeight = 20;
    small.homeIndicatorHeight = 0;
    // The heights are worked out from the device's screen at the time of the call, so it is enough
    // to change the metrics after the fixture has built its window.
    Device::current().setScreen(small);
    EXPECT_EQ(Keyboard::heightForKeyboardType(KeyboardType::Default), 260);
    EXPECT_EQ(Keyboard::heightForKeyboardType(KeyboardType::DecimalPad), 216);
}

TEST_F(KeyboardOnScreen, HeightsTheDeviceStatesAreUsedAndEveryMoveIsAFrameChangeToo)
{
    // Starts from a copy of the current metrics, so the size stays 375 x 812 and only the two
    // keyboard heights differ.
    ScreenMetrics stated = Device::current().screen();
    stated.keyboardHeight = 300;
    stated.numberPadKeyboardHeight = 250;
    Device::current().setScreen(stated);
    QList<Move> changes;
    NotificationCenter::defaultCenter().addObserver(
        KeyboardWillChangeFrameNotification,
        [&](const Notification &n) {
            changes.append({n.name, n.userInfo.value(KeyboardFrameBeginUserInfoKey).toRectF(),
                            n.userInfo.value(KeyboardFrameEndUserInfoKey).toRectF()});
        },
        &owner);

    TextField *name = field(KeyboardType::Default);
    ASSERT_TRUE(name->becomeFirstResponder());
    // A stated height is the whole height: the frame is exactly 300 tall, with nothing added for
    // the home indicator.
    EXPECT_EQ(Keyboard::shared().frame(), QRectF(0, 812 - 300, 375, 300));
    TextField *code = field(KeyboardType::NumberPad);
    ASSERT_TRUE(code->becomeFirstResponder());
    EXPECT_EQ(Keyboard::shared().frame(), QRectF(0, 812 - 250, 375, 250));
    code->resignFirstResponder();

    // The frame changes carry the frames of the show and hide moves they follow.
    ASSERT_EQ(moves.size(), 3);
    ASSERT_EQ(changes.size(), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(changes[i].begin, moves[i].begin);
        EXPECT_EQ(changes[i].end, moves[i].end);
    }
    // The device is shared, so the stated heights would otherwise carry over into later tests.
    Device::current().reset();
}

TEST_F(KeyboardOnScreen, TrackingGivesTheFrameInTheViewWithItsDirectionUntilRemoved)
{
    ManualClock clock;
    Animation::setAnimationsEnabled(true);
    auto *bar = new View(screen->view());
    bar->setFrame(QRectF(0, 700, 375, 50));
    struct Step {
        QRectF frame;
        bool opening;
        bool closing;
    };
    QList<Step> steps;
    // The handler keeps a reference to steps, so the tracking has to be removed before this test
    // returns.
    const auto token = Keyboard::shared().addTracking(
        bar, [&](const QRectF &frame, bool opening, bool closing) { steps.append({frame, opening, closing}); });

    TextField *name = field(KeyboardType::Default);
    name->becomeFirstResponder();
    clock.advance(0.3);
    ASSERT_GE(steps.size(), 2);
    EXPECT_EQ(steps.first().frame, QRectF(0, 812 - 700, 375, 335)); // below the screen, in the bar's terms
    // Frames arrive relative to the bar, whose top is at 700. At rest the keyboard's top is 812 -
    // 335 - 700 = -223, that is, above the bar's own top; off screen it is 812 - 700 = 112.
    EXPECT_EQ(steps.last().frame, QRectF(0, 812 - 335 - 700, 375, 335));
    // The direction is the same in every step of one slide, including the last, when the keyboard
    // has already arrived.
    for (const Step &s : steps) {
        EXPECT_TRUE(s.opening);
        EXPECT_FALSE(s.closing);
    }

    steps.clear();
    name->resignFirstResponder();
    clock.advance(0.3);
    ASSERT_FALSE(steps.isEmpty());
    EXPECT_TRUE(steps.last().closing);
    EXPECT_EQ(steps.last().frame, QRectF(0, 812 - 700, 375, 335));

    Keyboard::shared().removeTracking(token);
    steps.clear();
    name->becomeFirstResponder();
    clock.advance(0.3);
    EXPECT_TRUE(steps.isEmpty());
    // Resigns and lets the slide finish, so that the shared keyboard is not left up for the next
    // test.
    name->resignFirstResponder();
    clock.advance(0.3);
}

// A window that gets the machine's focus hands it to its first input; one that is not editing
// gives it back (no caret, no keys), while the first responder keeps it.
TEST(TextInputFocus, AnActivatedWindowGivesNoFocusToAnInputThatIsNotEditing)
{
    Window window;
    auto *screen = new ViewController;
    auto *notes = new TextView(screen->view());
    notes->setFrame(QRectF(20, 100, 300, 80));
    notes->setText(QStringLiteral("hint"));
    window.setRootViewController(screen);
    window.makeKeyAndVisible();
    // Focus changes caused by activating the window arrive as events, so they have to be handled
    // before the state is checked.
    testsupport::drainEvents();
    EXPECT_FALSE(notes->isFirstResponder());
    EXPECT_FALSE(Keyboard::shared().isVisible());
    QWidget *focus = QApplication::focusWidget();
    // Either outcome is accepted: no widget has the focus, or one that does not belong to the text
    // view.
    EXPECT_TRUE(!focus || TextInput::forWidget(focus) != notes);
    // Typing is a second check: even if some widget holds the focus, the key must not reach the
    // text.
    if (focus)
        testsupport::typeText(focus, QStringLiteral("x"));
    EXPECT_EQ(notes->text(), QStringLiteral("hint"));

    // Editing, it keeps the keys.
    ASSERT_TRUE(notes->becomeFirstResponder());
    testsupport::drainEvents();
    focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    EXPECT_EQ(TextInput::forWidget(focus), notes);
    testsupport::typeText(focus, QStringLiteral("y"));
    EXPECT_EQ(notes->text(), QStringLiteral("hinty"));
    notes->resignFirstResponder();
}

// The keys are drawn once; a repaint copies them, and they are drawn anew only when what they
// show changes (return key, language, type, size).
TEST_F(KeyboardOnScreen, KeysAreDrawnOnceUntilWhatTheyShowChanges)
{
    TextField *name = field(KeyboardType::Default);
    ASSERT_TRUE(name->becomeFirstResponder());
    auto *keys = static_cast<KeyboardHostView *>(host());
    ASSERT_NE(keys, nullptr);
    // grab() paints the widget into an image, so each call stands for one repaint.
    const QImage first = keys->grab().toImage();
    EXPECT_EQ(keys->keyDrawings(), 1);
    // The second repaint gives the same picture while the count stays at 1, so it came from the
    // stored drawing.
    EXPECT_EQ(keys->grab().toImage(), first);
    EXPECT_EQ(keys->keyDrawings(), 1);

    const auto changes = std::vector<std::pair<const char *, std::function<void()>>>{
        {"return key", [&] { keys->setReturnKeyType(ReturnKeyType::Search); }},
        {"language",
         [&] {
             // Picks whichever language is not in use, so the labels change whatever the device is
             // set to.
             const QString other = KeyboardHostView::language().startsWith(QLatin1String("zh")) ? QStringLiteral("en")
                                                                                                  : QStringLiteral("zh-Hans");
             // The source is called later, when this scope has ended, so it holds its own copy of
             // the tag.
             KeyboardHostView::setLanguageSource([other] { return other; });
         }},
        {"type", [&] { keys->setKeyboardType(KeyboardType::NumberPad); }},
        {"size", [&] { keys->resize(keys->width(), keys->height() + 20); }},
        {"background", [&] { keys->setBackgroundColor(QColor(40, 40, 40)); }},
    };
    QImage before = first;
    int drawings = 1;
    for (const auto &[what, change] : changes) {
        SCOPED_TRACE(what);
        change();
        const QImage after = keys->grab().toImage();
        // Exactly one new drawing per change: a missed one would show old keys, an extra one would
        // mean needless work. The image must differ as well, so a change without visible effect
        // does not pass.
        EXPECT_EQ(keys->keyDrawings(), ++drawings);
        EXPECT_NE(after, before);
        before = after;
    }
    // The language source is static and would outlive this test's keyboard.
    KeyboardHostView::setLanguageSource(nullptr);
    name->resignFirstResponder();
}

// What the screen holds under the keys is not drawn again: the keyboard covers it.
TEST_F(KeyboardOnScreen, ViewsUnderTheKeysAreNotDrawnAgainThoseAboveAre)
{
    TextField *name = field(KeyboardType::Default);
    ASSERT_TRUE(name->becomeFirstResponder());
    ASSERT_NE(host(), nullptr);
    const QRectF keys = convertRect(host(), QRectF(host()->rect()), screen->view());
    auto *under = new View(screen->view());
    under->setBackgroundColor(Qt::red);
    // This view begins 10 below the keyboard's top edge, so the keys cover it. The other one ends
    // 10 above that edge.
    under->setFrame(QRectF(0, keys.top() + 10, keys.width(), 50));
    auto *above = new View(screen->view());
    above->setBackgroundColor(Qt::green);
    above->setFrame(QRectF(0, keys.top() - 60, keys.width(), 50));
    under->show();
    above->show();
    // Gets the first paint of the new views over with before the counters are installed; otherwise
    // it would be counted.
    testsupport::drainEvents();
    testsupport::PaintCounter underPaints, abovePaints;
    under->installEventFilter(&underPaints);
    above->installEventFilter(&abovePaints);
    // update() merely schedules a paint; it happens when the events are drained.
    under->update();
    above->update();
    testsupport::drainEvents();
    // The uncovered view is the control: without its paint, a count of 0 for the covered one would
    // prove nothing.
    EXPECT_GE(abovePaints.count, 1) << "the paint has run";
    EXPECT_EQ(underPaints.count, 0);
    name->resignFirstResponder();
}

// The keys are labelled in the language the app gives, else in the device's.
TEST(KeyboardLabels, FollowTheLanguageTheAppGivesElseTheDevices)
{
    // Device and app languages differ in the rows that have both, so the labels show which of the
    // two was used.
    struct Case {
        const char *device;
        const char *app; // the installed source's answer; nullptr: no source
        const char *space;
        const char *next;
        const char *done;
    };
    const Case cases[] = {
        {"en-US", "zh-Hans", "空格", "下一项", "完成"},
        {"zh-Hans-CN", "en", "space", "next", "done"},
        {"zh-Hans-CN", "", "空格", "下一项", "完成"}, // no answer: the device's language
        {"en-GB", nullptr, "space", "next", "done"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.device);
        Device::current().setPreferredLanguages({QString::fromLatin1(c.device)});
        if (c.app)
            KeyboardHostView::setLanguageSource([tag = QString::fromLatin1(c.app)] { return tag; });
        else
            KeyboardHostView::setLanguageSource(nullptr);
        // The titles come from static functions, so no keyboard has to be on screen. The expected
        // texts contain Chinese and must be read as UTF-8; the language tags are plain ASCII.
        EXPECT_EQ(KeyboardHostView::spaceTitle(), QString::fromUtf8(c.space));
        EXPECT_EQ(KeyboardHostView::returnKeyTitle(ReturnKeyType::Next), QString::fromUtf8(c.next));
        EXPECT_EQ(KeyboardHostView::returnKeyTitle(ReturnKeyType::Done), QString::fromUtf8(c.done));
    }
    // Both settings last for the whole process, so the source and the device languages are put
    // back.
    KeyboardHostView::setLanguageSource(nullptr);
    Device::current().reset();
}
