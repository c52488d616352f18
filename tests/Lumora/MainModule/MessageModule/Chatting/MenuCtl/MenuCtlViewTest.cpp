/*
 * Checks a pop-up item menu: where it lies beside its target, whether its titles fit in each
 * language, what makes it fade, how taps are answered, and that a newer menu takes the older one's
 * place. The fixture puts a menu on a real window and moves time by a manual clock, so fades
 * advance only when a test says so. After a hide or a tap, the tests advance the clock and drain
 * queued events before they look at the result. The notification centre, the interface language
 * and the showing flag are shared by the whole process, so menus are taken down and the language
 * put back after each test.
 */
#include "../../InterfaceLanguages.h"
#include "KVMenuCtlItemBtn.h"
#include "KVLocalizedHelper.h"
#include "KVMenuCtlView.h"

#include <TestSupport.h>
#include <platform/NotificationCenter.h>
#include <platform/ui/Keyboard.h>
#include <platform/ui/Label.h>
#include <platform/ui/TextField.h>
#include <platform/ui/TextView.h>
#include <platform/ui/ViewController.h>
#include <platform/ui/Window.h>

#include <gtest/gtest.h>

using testsupport::ManualClock;

namespace {

// Numbers from 0 as decimal strings, so that an item's type equals its index: types(3) gives "0",
// "1", "2", and 0 gives an empty list.
QStringList types(int n)
{
    QStringList out;
    for (int i = 0; i < n; ++i)
        out << QString::number(i);
    return out;
}

struct Menu : ::testing::Test {
    // The interface language as the test found it, put back after it.
    const KVLanguageType foundLanguage = KVLocalizedHelper::currentLanguageType();
    // Declared before the window, so it is built first and destroyed last: the window and its
    // views never outlive the clock.
    ManualClock clock;
    platform::Window window;
    platform::ViewController *screen = new platform::ViewController;
    void SetUp() override
    {
        window.setRootViewController(screen);
        window.makeKeyAndVisible();
    }
    // The item types go in before the menu is placed, because its frame depends on their number.
    // The 0.2 seconds then take it past its appearance. The result is a QPointer because a menu
    // may be deleted once it hides; it turns null instead of dangling.
    QPointer<KVMenuCtlView> show(int items, const QRectF &target)
    {
        auto *menu = new KVMenuCtlView(platform::NotificationCenter::defaultCenter());
        menu->setupItemTypes(types(items));
        menu->setSuperView(&window, target);
        clock.advance(0.2);
        return menu;
    }
    void TearDown() override
    {
        // findChildren returns a list of its own, so a menu that leaves the window during the loop
        // doesn't upset the iteration.
        for (auto *m : window.findChildren<KVMenuCtlView *>())
            m->hideMenuCtlView(false);
        // Work queued by hiding runs here, while the window still exists.
        testsupport::drainEvents();
        KVLocalizedHelper::shared().setCurrentLanguageType(foundLanguage, {});
    }
};

TEST_F(Menu, SizesAndPlacesBesideItsTargetWithinTheScreen)
{
    // The expected width is 56 for each item in the widest row plus 8, with five items to a row: 3
    // items give 176, and 5 or more give 288. The height is 72 a row plus 5, so 77 or 149.
    struct Case {
        const char *name;
        int items;
        QRectF target;
        QRectF frame;
        bool arrowUp;
    };
    // Screen 375 x 812, status bar 44, home indicator 34.
    const Case cases[] = {
        {"one item above a centred bubble", 1, QRectF(150, 400, 75, 40), QRectF(155.5, 400 - 77 - 6, 64, 77), false},
        {"near the left edge keeps 8 from it", 3, QRectF(10, 400, 40, 40), QRectF(8, 317, 176, 77), false},
        {"right of the middle is centred on the target", 2, QRectF(230, 400, 40, 40), QRectF(190, 317, 120, 77), false},
        {"near the right edge keeps 8 from it", 4, QRectF(330, 400, 40, 40), QRectF(375 - 8 - 232, 317, 232, 77), false},
        {"under the status bar it opens below", 5, QRectF(100, 60, 175, 40), QRectF(43.5, 106, 288, 77), true},
        {"two rows", 10, QRectF(100, 400, 175, 40), QRectF(43.5, 400 - 149 - 6, 288, 149), false},
        {"neither above nor below: half the screen", 6, QRectF(20, 80, 335, 640), QRectF(43.5, 406, 288, 149), true},
    };
    // For the last case, above would start at 80 - 149 - 6 = -75, and below would end at 720 + 6 +
    // 149 = 875, past the 778 where the home indicator begins. The top therefore falls at 812 / 2
    // = 406.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QPointer<KVMenuCtlView> menu = show(c.items, c.target);
        ASSERT_TRUE(menu);
        EXPECT_EQ(menu->menuFrame(), c.frame);
        EXPECT_EQ(menu->arrowPointsUp(), c.arrowUp);
        // The arrow points at the target's centre line, however the menu was pushed.
        const QRectF arrow = menu->arrowImageView()->frame();
        // The arrow's frame is relative to the menu, hence the added x. With the target at x 10
        // the body's centre is pushed to 96, yet the arrow must stay at 30.
        EXPECT_NEAR(menu->frame().x() + arrow.center().x(), c.target.center().x(), 0.5);
        EXPECT_EQ(arrow.y(), c.arrowUp ? 0 : c.frame.height() - 7);
        EXPECT_EQ(menu->buttons().size(), c.items);
        EXPECT_EQ(menu->findChildren<QWidget *>("rowSeparator").size(), c.items > 5 ? 1 : 0);
        // Pictures are named by item count alone, so two cases with the same count would share a
        // name.
        testsupport::screenshot(&window, QStringLiteral("chatinput_menu_%1").arg(c.items));
        menu->hideMenuCtlView(false);
    }
    // Unknown types take room but get no button.
    auto *menu = new KVMenuCtlView(platform::NotificationCenter::defaultCenter());
    menu->setupItemTypes({"0", "42", "5"});
    EXPECT_EQ(menu->itemCount(), 3);
    EXPECT_EQ(menu->buttons().size(), 2);
    // This menu was never put on a window, so the search in TearDown would not find it and the
    // test deletes it itself.
    delete menu;
}

// Every item's title shows whole inside its button and the menu's body, in each language (the
// Thai ones are the longest, "แปลงเป็นข้อความ" among them).
TEST_F(Menu, EveryItemsTitleShowsWholeInEachLanguage)
{
    for (const InterfaceLanguage &language : kInterfaceLanguages) {
        SCOPED_TRACE(language.name);
        // Set before the menu is built, so that its titles are made in this language.
        KVLocalizedHelper::shared().setCurrentLanguageType(language.type, {});
        QPointer<KVMenuCtlView> menu = show(10, QRectF(100, 400, 175, 40));
        ASSERT_TRUE(menu);
        const QStringList cut = testsupport::cutTexts(menu);
        EXPECT_TRUE(cut.isEmpty()) << cut.join('\n').toStdString();
        QStringList titles;
        for (platform::Label *label : menu->findChildren<platform::Label *>())
            titles << label->text();
        // Guards the check above against passing on a menu without titles. The expected text is
        // looked up in the language just set.
        EXPECT_TRUE(titles.contains(kvLocalized("转文字")));
        testsupport::screenshot(&window, QStringLiteral("chatinput_menu_all_%1").arg(QLatin1String(language.name)));
        menu->hideMenuCtlView(false);
    }
}

TEST_F(Menu, EveryObservedChangeFadesItOut)
{
    auto *field = new platform::TextField(screen->view());
    field->setFrame(QRectF(20, 100, 200, 40));
    // The order matters: the last trigger can move the keyboard only because the one before it
    // gave the field focus.
    const std::function<void()> triggers[] = {
        [] { platform::NotificationCenter::defaultCenter().post(UIApplicationDidTouchBeginNoti); },
        [] { platform::NotificationCenter::defaultCenter().post(KVMenuCtlViewShouldHideWhenScrollViewDidScrollNoti); },
        [] { platform::NotificationCenter::defaultCenter().post(platform::TextViewTextDidChangeNotification); },
        [field] { testsupport::typeText(field->focusProxy(), "x"); },
        [field] { field->becomeFirstResponder(); },  // the keyboard changes its frame
        [field] { field->resignFirstResponder(); },
    };
    int i = 0;
    for (const auto &trigger : triggers) {
        SCOPED_TRACE(i++);
        QPointer<KVMenuCtlView> menu = show(2, QRectF(150, 400, 75, 40));
        ASSERT_TRUE(menuCtlViewShowing());
        trigger();
        // Halfway through the fade the menu must still exist but already be partly transparent;
        // the second 0.1 finishes it.
        clock.advance(0.1);
        ASSERT_TRUE(menu);
        EXPECT_LT(menu->alpha(), 1);
        clock.advance(0.1);
        testsupport::drainEvents();
        EXPECT_FALSE(menuCtlViewShowing());
        // Deleted or merely detached from the window, either counts as gone.
        EXPECT_TRUE(!menu || !menu->parentWidget());
    }
}

TEST_F(Menu, APressOnAButtonActsWhileOneOnTheBodyOnlyCloses)
{
    QList<qint64> chosen;
    QPointer<KVMenuCtlView> menu = show(7, QRectF(100, 400, 175, 40));
    menu->setMenuCtlClickItemBlock([&](qint64 type) { chosen << type; });
    // With types 0 to 6, the button at index 4 carries type 4, the value the block must receive.
    testsupport::tap(menu->buttons()[4]->nameLabel()); // on the title: the button's own touch
    testsupport::drainEvents();
    EXPECT_EQ(chosen, QList<qint64>{4});
    clock.advance(0.2);
    testsupport::drainEvents();
    EXPECT_FALSE(menu && menu->parentWidget());

    menu = show(7, QRectF(100, 400, 175, 40));
    menu->setMenuCtlClickItemBlock([&](qint64 type) { chosen << type; });
    // Past the two buttons of the second row: the body.
    testsupport::tap(menu->containerView(), QPointF(250, 100));
    testsupport::drainEvents();
    clock.advance(0.2);
    testsupport::drainEvents();
    // Still the single 4 from the first half: the tap on the body added nothing.
    EXPECT_EQ(chosen, QList<qint64>{4});
    EXPECT_FALSE(menu && menu->parentWidget());
    EXPECT_FALSE(menuCtlViewShowing());
}

TEST_F(Menu, ASecondMenuReplacesTheFirst)
{
    QPointer<KVMenuCtlView> first = show(2, QRectF(150, 400, 75, 40));
    // The first menu is still up here, and the clock step inside show is all the time it gets to
    // leave.
    QPointer<KVMenuCtlView> second = show(3, QRectF(150, 500, 75, 40));
    testsupport::drainEvents();
    EXPECT_FALSE(first && first->parentWidget());
    ASSERT_TRUE(second);
    EXPECT_EQ(second->parentWidget(), &window);
    EXPECT_EQ(second->alpha(), 1);
    // The first menu's departure must not clear the flag that now stands for the second.
    EXPECT_TRUE(menuCtlViewShowing());
}

} // namespace
