/*
 * Drives the shared edit menu over a text view that sits in a container view, and checks which
 * actions it offers, where it stands and what puts it away. Each test gets a fresh window, screen,
 * container and text view, while the menu controller is one object for the whole process, so the
 * fixture clears it afterwards. An observer notes the menu's show and hide notices in the order
 * they arrive. Clicks, touches and typed text are simulated, and the menu's state is read after
 * them.
 */
#include "QStringPrinter.h"
#include "TestSupport.h"

#include <platform/NotificationCenter.h>
#include <platform/Pasteboard.h>
#include <platform/ui/MenuController.h>
#include <platform/ui/TouchHook.h>
#include <platform/ui/TextView.h>
#include <platform/ui/View.h>
#include <platform/ui/ViewController.h>
#include <platform/ui/Window.h>

#include <gtest/gtest.h>

#include <QScopeGuard>
#include <QTest>

using namespace platform;

namespace {

// A view around the text view that has two custom actions, one of them offered.
class Container : public View, public MenuResponder {
public:
    using View::View;
    QStringList performed;
    // Claims three actions while canPerformMenuAction accepts only shout:. So whisper: and select:
    // are answered here and refused, and neither may turn up in the expected lists.
    bool respondsToMenuAction(const QString &a) const override { return a == "shout:" || a == "whisper:" || a == MenuAction::Select; }
    bool canPerformMenuAction(const QString &a) const override { return a == "shout:"; }
    void performMenuAction(const QString &a) override { performed << a; }
};

struct EditMenu : ::testing::Test {
    Window window;
    ViewController *screen = new ViewController;
    Container *container = nullptr;
    TextView *text = nullptr;
    MenuController &menu = MenuController::sharedMenuController();
    QStringList notices;
    // Handed over with the observers, which write to notices. It is declared after that list, so
    // it is destroyed before it.
    QObject owner;

    void SetUp() override
    {
        window.setRootViewController(screen);
        window.makeKeyAndVisible();
        container = new Container(screen->view());
        // The top at 300 matters to the placement test: y 20 in the container is y 320 in the
        // window.
        container->setFrame(QRectF(0, 300, 375, 100));
        text = new TextView(container);
        text->setFrame(QRectF(10, 10, 355, 80));
        text->setText("hello there");
        container->show();
        // Neither the container nor the expected lists know elsewhere:, so an item that nobody
        // answers must stay out of the menu.
        menu.setMenuItems({{"Shout", "shout:"}, {"Whisper", "whisper:"}, {"Other", "elsewhere:"}});
        for (const QString &name : {MenuControllerDidShowMenuNotification, MenuControllerDidHideMenuNotification})
            NotificationCenter::defaultCenter().addObserver(name, [this](const Notification &n) { notices << n.name; }, &owner);
    }
    void TearDown() override
    {
        // Runs while the fixture's members still exist, so a hide notice sent from here finds a
        // live list.
        menu.hideMenu(false);
        menu.setMenuItems({});
    }
    QStringList shownActions() const
    {
        QStringList out;
        for (const MenuItem &item : menu.visibleItems())
            out << item.action;
        return out;
    }
};

TEST_F(EditMenu, OffersWhatTheChainAllowsAndSendsTheChoiceAlongIt)
{
    // A range is a start and a length: {0, 5} covers "hello".
    const struct {
        TextRange selection;
        bool editable;
        QStringList actions;
    } cases[] = {
        // Nothing selected: only select-all of the text view; select: is the container's, refused.
        {{0, 0}, true, {"paste:", "selectAll:", "shout:"}},
        {{0, 5}, true, {"cut:", "copy:", "paste:", "selectAll:", "shout:"}},
        {{0, 5}, false, {"copy:", "selectAll:", "shout:"}},
    };
    // Gives paste: something to insert, and differs from "hello", so the check after the copy sees
    // a real change.
    Pasteboard::generalPasteboard().setString("clip");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.actions.join(' ').toStdString());
        text->setEditable(c.editable);
        text->setSelectedRange(c.selection);
        text->showEditMenu();
        EXPECT_TRUE(menu.isMenuVisible());
        EXPECT_EQ(shownActions(), c.actions);
    }
    testsupport::screenshot(&window, "chatinput_edit_menu");
    // The last case left "hello" selected in a read-only text, which is enough for copy:.
    menu.chooseItem(MenuAction::Copy);
    EXPECT_EQ(Pasteboard::generalPasteboard().string(), "hello");
    EXPECT_FALSE(menu.isMenuVisible());
    text->showEditMenu();
    menu.chooseItem("shout:");
    EXPECT_EQ(container->performed, QStringList{"shout:"});
    // Four shows: three from the loop and one before shout:. The loop never hides the menu itself,
    // so the menu of one pass has to be put away before the next one is announced; the two choices
    // account for the last two hides.
    EXPECT_EQ(notices, (QStringList{MenuControllerDidShowMenuNotification, MenuControllerDidHideMenuNotification,
                                    MenuControllerDidShowMenuNotification, MenuControllerDidHideMenuNotification,
                                    MenuControllerDidShowMenuNotification, MenuControllerDidHideMenuNotification,
                                    MenuControllerDidShowMenuNotification, MenuControllerDidHideMenuNotification}));
}

TEST_F(EditMenu, StandsAboveTheTargetOrBelowItUnderTheStatusBarAndHidesOnATouchElsewhere)
{
    text->setSelectedRange({0, 5});
    // The rectangle is in the container's coordinates: its top is at 320 in the window and its
    // middle at x 125.
    menu.showMenuFromView(container, QRectF(100, 20, 50, 20));
    EXPECT_LE(menu.menuFrame().bottom(), 300 + 20);
    EXPECT_NEAR(menu.menuFrame().center().x(), 125, 1);
    menu.showMenuFromView(container, QRectF(0, -250, 30, 20)); // at 50 in the window
    ASSERT_TRUE(menu.isMenuVisible());
    // The target spans 50 to 70 in the window.
    EXPECT_GE(menu.menuFrame().top(), 70); // no room above: below the rectangle
    // Centred on x 15, a menu wider than 30 would pass the left edge, so it has to be moved in.
    EXPECT_GE(menu.menuFrame().left(), 0);

    testsupport::tap(screen->view(), QPointF(200, 700));
    testsupport::drainEvents();
    EXPECT_FALSE(menu.isMenuVisible());
    // Nothing to offer: no menu.
    menu.setMenuItems({});
    menu.showMenuFromView(screen->view(), QRectF(0, 400, 30, 20));
    EXPECT_FALSE(menu.isMenuVisible());
}

} // namespace

TEST_F(EditMenu, TypingPutsAwayTheMenuShownForTheText)
{
    ASSERT_TRUE(text->becomeFirstResponder());
    // The caret stands after "hello", so x and then y go in at 5 and 6.
    text->setSelectedRange({5, 0});
    // The target is the container, so typing in the text must leave this menu up.
    menu.showMenuFromView(container, QRectF(100, 20, 50, 20));
    testsupport::typeText(text->focusProxy(), QStringLiteral("x"));
    EXPECT_TRUE(menu.isMenuVisible()) << "shown for another view";
    text->showEditMenu();
    ASSERT_EQ(menu.targetView(), text);
    testsupport::typeText(text->focusProxy(), QStringLiteral("y"));
    EXPECT_EQ(text->text(), QStringLiteral("helloxy there"));
    EXPECT_FALSE(menu.isMenuVisible());
    text->resignFirstResponder();
}

TEST_F(EditMenu, AFingerHeldOnAnEditableTextBringsItsMenu)
{
    // The desktop's hold is the phone's long press: on an editable text it shows the edit menu
    // (as a right click does); on a read-only one the hold is left to the views around it.
    testsupport::ManualClock clock;
    for (const bool editable : {true, false}) {
        SCOPED_TRACE(editable);
        menu.hideMenu(false);
        text->setEditable(editable);
        testsupport::press(text);
        // The manual clock sets the hold's length: 0.3 s is short of the half second, and the
        // second step makes it 0.6 s.
        clock.advance(0.3);
        testsupport::drainEvents();
        EXPECT_FALSE(menu.isMenuVisible()) << "not before the hold's half second";
        clock.advance(0.3);
        testsupport::drainEvents();
        EXPECT_EQ(menu.isMenuVisible(), editable);
        testsupport::release(text);
        testsupport::drainEvents();
    }
}

TEST_F(EditMenu, ARightClickOnTheTextBringsItsMenuAlsoWhileOthersWatchTouches)
{
    // Another part of the app watching touches (a chat's message menu once shown): the press of
    // the right click reaches the watchers after the menu it brought is up, and the menu must not
    // take it for a touch outside it.
    QList<TouchPhase> heard;
    const TouchHook::Token other = TouchHook::add([&](QWidget *, TouchPhase phase) { heard << phase; });
    // Also covers a failed ASSERT, which leaves the test early; the watcher writes to a local list
    // and must not outlive it.
    const auto removeOther = qScopeGuard([&] { TouchHook::remove(other); });
    text->setEditable(true);
    for (const bool watched : {true, false}) {
        SCOPED_TRACE(watched);
        if (!watched)
            TouchHook::remove(other);
        menu.hideMenu(false);
        heard.clear();
        QWindow *desktop = window.windowHandle();
        ASSERT_TRUE(desktop);
        const QPoint at = text->mapTo(&window, QPoint(text->width() / 2, text->height() / 2));
        // The click goes to the native window, not to the text view, so Qt finds the widget under
        // the point itself and the press takes the usual way past the touch watchers.
        QTest::mouseClick(desktop, Qt::RightButton, Qt::NoModifier, at);
        testsupport::drainEvents();
        EXPECT_TRUE(menu.isMenuVisible());
        EXPECT_EQ(menu.targetView(), text);
        if (watched) {
            EXPECT_TRUE(heard.contains(TouchPhase::Began)) << "the watcher still hears the press";
        }
        // A touch elsewhere still puts it away.
        testsupport::tap(screen->view(), QPointF(200, 100));
        testsupport::drainEvents();
        EXPECT_FALSE(menu.isMenuVisible());
    }
}
