/*
 * Tests the navigation controller's look and its handling of pushed screens, along with the
 * helpers that restyle its bar. The colours and flags live in one shared KVNavigationConfig, from
 * which a controller's bar takes its theme, so tests that use it hold a SharedConfigGuard that
 * puts the values back. The fixture builds a window with two tabs for the tests of back buttons
 * and tab bar hiding, while the theme tests make controllers of their own. Most checks of the bar
 * look at both its standard and its scroll edge appearance.
 */
#include "QStringPrinter.h"
#include "TestSupport.h"

#include "KVHexString.h"
#include "KVHideLine.h"
#include "KVNavigationConfig.h"
#include "KVNavigationController.h"
#include "InterfaceOrientationsConfig.h"

#include <platform/ui/Animation.h>
#include <platform/ui/BarItems.h>
#include <platform/ui/Button.h>
#include <platform/ui/Label.h>
#include <platform/ui/NavigationBar.h>
#include <platform/ui/TabBarController.h>
#include <platform/ui/Window.h>

#include <gtest/gtest.h>

using namespace platform;

namespace {
// Keeps the shared configuration as the test found it.
struct SharedConfigGuard {
    // Has to stay the first member: members are initialised in the order of their declaration, and
    // the saved values below are read through this reference.
    KVNavigationConfig &config = KVNavigationConfig::shared();
    bool translucent = config.enableTranslucent();
    bool hairLine = config.enableHairLine();
    QColor hair = config.hairLineColor(), tint = config.tintColor(), barTint = config.barTintColor(),
           background = config.barBackgroundColor(), text = config.textColor();
    // Being a destructor, this also runs when a failed ASSERT leaves the test early, so changed
    // colours do not leak into the next test.
    ~SharedConfigGuard()
    {
        config.setEnableTranslucent(translucent);
        config.setEnableHairLine(hairLine);
        config.setHairLineColor(hair);
        config.setTintColor(tint);
        config.setBarTintColor(barTint);
        config.setBarBackgroundColor(background);
        config.setTextColor(text);
    }
};

struct NavigationFixture : ::testing::Test {
    // Declared before the window and so destroyed after it: the shared values are restored once
    // the window is gone.
    SharedConfigGuard guard;
    Window window;
    TabBarController *tabs = new TabBarController;
    KVNavigationController *nav = nullptr;
    ViewController *root = new ViewController;

    void SetUp() override
    {
        nav = new KVNavigationController(root);
        tabs->setViewControllers({nav, new KVNavigationController(new ViewController)});
        window.setRootViewController(tabs);
        window.makeKeyAndVisible();
    }
    // Runs before the fixture's members are destroyed, so events still queued are handled while
    // the window exists.
    void TearDown() override { testsupport::drainEvents(); }

    // The library's back button on a screen, if it has one.
    static Button *backButtonOf(ViewController *vc)
    {
        // The result is null both for a screen without a left item and for an item whose view is
        // not a Button, since qobject_cast passes null through and answers null for other types.
        BarButtonItem *item = vc->navigationItem()->leftBarButtonItem();
        return item ? qobject_cast<Button *>(item->customView()) : nullptr;
    }
};
} // namespace

TEST_F(NavigationFixture, TheRootHasNoBackButtonAndPushedScreensGetOneAndHideTheTabBar)
{
    EXPECT_EQ(backButtonOf(root), nullptr);
    EXPECT_FALSE(root->hidesBottomBarWhenPushed());
    EXPECT_FALSE(tabs->isTabBarHidden());

    auto *second = new ViewController;
    nav->pushViewController(second, false);
    Button *back = backButtonOf(second);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->frame().size(), QSizeF(40, 44));
    EXPECT_FALSE(back->imageForState(ControlState::Normal).isNull());
    EXPECT_FALSE(back->imageForState(ControlState::Highlighted).isNull());
    // Guards against the same picture being set for both states, which would leave a press without
    // any visible sign.
    EXPECT_NE(back->imageForState(ControlState::Normal), back->imageForState(ControlState::Highlighted));
    EXPECT_TRUE(second->hidesBottomBarWhenPushed());
    EXPECT_TRUE(tabs->isTabBarHidden());
    // The bar shows the library's button instead of the platform's.
    EXPECT_EQ(nav->navigationBar()->backButton(), nullptr);
    EXPECT_EQ(nav->navigationBar()->leftItemViews(), QList<QWidget *>{back});
    EXPECT_EQ(NavigationBar::defaultFixedSpace(), 4.0);
}

TEST_F(NavigationFixture, TappingTheBackButtonPopsExactlyOneScreenAnimated)
{
    // The test moves this clock forward itself, so it can look at the transition both while it
    // runs and right after its end, without waiting.
    testsupport::ManualClock clock;
    // Two pushes make a stack of three, so one pop leaves 2 screens. With a single push, popping
    // one screen and popping to the root would look the same.
    nav->pushViewController(new ViewController, false);
    auto *third = new ViewController;
    nav->pushViewController(third, false);
    // Switched on after the pushes, for the tap alone; the pop has to be animated for
    // isTransitioning() to be true right after it.
    Animation::setAnimationsEnabled(true);
    testsupport::tap(backButtonOf(third));
    EXPECT_TRUE(nav->isTransitioning());
    clock.advance(NavigationController::kTransitionDuration);
    EXPECT_FALSE(nav->isTransitioning());
    EXPECT_EQ(nav->viewControllers().size(), 2);
    EXPECT_NE(nav->topViewController(), third);
}

TEST_F(NavigationFixture, ReplacingTheStackMarksOnlyTheNewScreens)
{
    auto *old = new ViewController;
    nav->pushViewController(old, false);
    auto *fresh = new ViewController;
    // The root was in the stack before and stays unmarked; the fresh screen was not, and is marked
    // as a push would do.
    nav->setViewControllers({root, fresh}, false);
    EXPECT_EQ(backButtonOf(root), nullptr);
    EXPECT_FALSE(root->hidesBottomBarWhenPushed());
    EXPECT_NE(backButtonOf(fresh), nullptr);
    EXPECT_TRUE(fresh->hidesBottomBarWhenPushed());

    // A new first screen is marked too, and hides the tab bar.
    auto *first = new ViewController;
    // Being new decides here, not the position: this screen is the bottom of the stack and still
    // gets a back button, unlike the root given to the constructor.
    nav->setViewControllers({first}, false);
    EXPECT_NE(backButtonOf(first), nullptr);
    EXPECT_TRUE(first->hidesBottomBarWhenPushed());
    EXPECT_TRUE(tabs->isTabBarHidden());
}

TEST(KVNavigationTheme, EachFlagSelectsItsTheme)
{
    SharedConfigGuard guard;
    struct Case {
        bool enableTranslucent;
        bool barTranslucent;
        bool shadowIsBackground;
    };
    // The flag works opposite to what its name suggests: with enableTranslucent set, the bar is
    // not translucent and its shadow takes the background colour; without it, the bar is
    // translucent and the shadow is transparent.
    for (const Case c : {Case{true, false, true}, Case{false, true, false}}) {
        KVNavigationConfig &config = KVNavigationConfig::shared();
        // The preset turns enableTranslucent on, so it has to come before the case's own value;
        // the other way round the second case would run with true instead of false.
        config.configVantoConfig();
        config.setEnableTranslucent(c.enableTranslucent);
        KVNavigationController nav(new ViewController);
        NavigationBar *bar = nav.navigationBar();
        EXPECT_EQ(nav.config(), &config);
        EXPECT_EQ(bar->isTranslucent(), c.barTranslucent);
        EXPECT_EQ(bar->tintColor(), colorWithHexString("1C1919"));
        EXPECT_EQ(bar->barTintColor(), colorWithHexString("F5F5F5"));
        for (const auto &appearance : {bar->standardAppearance(), bar->scrollEdgeAppearance()}) {
            // Stops the test on an absent appearance, because the lines below dereference the
            // optional.
            ASSERT_TRUE(appearance.has_value());
            EXPECT_EQ(appearance->backgroundColor, colorWithHexString("E5E5E5", 0.5));
            EXPECT_EQ(appearance->shadowColor, c.shadowIsBackground ? colorWithHexString("E5E5E5", 0.5) : QColor(Qt::transparent));
            EXPECT_EQ(appearance->titleTextAttributes.foregroundColor, colorWithHexString("1C1919"));
            ASSERT_TRUE(appearance->titleTextAttributes.font.has_value());
            EXPECT_EQ(appearance->titleTextAttributes.font->pixelSize(), 18);
            EXPECT_EQ(appearance->titleTextAttributes.font->weight(), QFont::Bold);
        }
    }
}

TEST(KVNavigationTheme, TheLaunchValuesGiveAnOpaqueWhiteBarWithABlackBoldTitle)
{
    SharedConfigGuard guard;
    KVNavigationConfig &config = KVNavigationConfig::shared();
    config.setEnableTranslucent(true);
    // The four setters share one signature, so they can be called in turn through a pointer to
    // member.
    for (auto setter : {&KVNavigationConfig::setHairLineColor, &KVNavigationConfig::setTintColor,
                        &KVNavigationConfig::setBarTintColor, &KVNavigationConfig::setBarBackgroundColor})
        (config.*setter)(colorWithHexString("FFFFFF"));
    config.setTextColor(QColor(Qt::black));

    Window window;
    auto *screen = new ViewController;
    screen->setTitle("首页");
    auto *nav = new KVNavigationController(screen);
    window.setRootViewController(nav);
    window.makeKeyAndVisible();
    NavigationBar *bar = nav->navigationBar();
    EXPECT_FALSE(bar->isTranslucent());
    EXPECT_EQ(bar->effectiveBackgroundColor(), QColor(Qt::white));
    EXPECT_EQ(bar->effectiveShadowColor(), QColor(Qt::white));
    EXPECT_EQ(bar->titleLabel()->text(), "首页");
    EXPECT_EQ(bar->titleLabel()->textColor(), QColor(Qt::black));
    EXPECT_EQ(bar->titleLabel()->font().pixelSize(), 18);
    EXPECT_EQ(bar->titleLabel()->font().weight(), QFont::Bold);
    // The screen starts under the opaque bar.
    EXPECT_EQ(screen->view()->geometry().top(), 88);
    const QImage shot = testsupport::screenshot(&window, "kv-nav-launch-theme");
    // The point at height 60 lies above the screen's view, which begins at 88, so it samples the
    // bar as drawn and not the screen below it.
    EXPECT_EQ(shot.pixelColor(300, 60), QColor(Qt::white));
}

TEST(KVNavigationConfig, DefaultsAndPresets)
{
    // A configuration of its own rather than the shared one, so the defaults are seen untouched
    // and no guard is needed.
    KVNavigationConfig config;
    EXPECT_TRUE(config.enableTranslucent());
    EXPECT_TRUE(config.enableHairLine());
    EXPECT_EQ(config.hairLineColor(), colorWithHexString("E5E5E5"));
    EXPECT_EQ(config.barBackgroundColor(), colorWithHexString("E5E5E5", 0.5));
    config.configWhiteUnTranslucentConfig();
    EXPECT_FALSE(config.enableTranslucent());
    EXPECT_FALSE(config.enableHairLine());
    EXPECT_EQ(config.barTintColor(), colorWithHexString("EDEDED"));
    EXPECT_EQ(config.barBackgroundColor(), QColor(Qt::white));
    // Applied on top of the white preset, which had turned the flag off: reading true afterwards
    // shows that a preset sets the flag itself and does not rely on the defaults.
    config.configVantoConfig();
    EXPECT_TRUE(config.enableTranslucent());
    EXPECT_EQ(config.barTintColor(), colorWithHexString("F5F5F5"));
    EXPECT_EQ(&KVNavigationConfig::shared(), &KVNavigationConfig::shared());
}

TEST(KVNavigationBarLine, HiddenOrColouredOnBothLooksKeepingTheRestOfTheTheme)
{
    SharedConfigGuard guard;
    KVNavigationController nav(new ViewController);
    NavigationBar *bar = nav.navigationBar();
    // Taken before the line is coloured, to prove below that colouring the line leaves the
    // background as it was.
    const QColor background = bar->standardAppearance()->backgroundColor.value();

    kv_setBottomHairlineColor(bar, QColor(Qt::red));
    for (const auto &a : {bar->standardAppearance(), bar->scrollEdgeAppearance()}) {
        ASSERT_TRUE(a && a->shadowImage);
        EXPECT_EQ(a->shadowImage->pixelColor(0, 0), QColor(Qt::red));
        EXPECT_DOUBLE_EQ(a->shadowImage->deviceIndependentSize().height(), 1.0 / 3.0); // one pixel at scale 3
        EXPECT_EQ(a->backgroundColor, background);
    }
    EXPECT_FALSE(bar->effectiveShadowImage().isNull());

    // Called on a bar that already has a red line, so it has to remove the image as well as the
    // colour; clearing one alone would leave a line to draw.
    kv_hideBottomHairline(bar);
    EXPECT_TRUE(bar->effectiveShadowImage().isNull());
    EXPECT_FALSE(bar->effectiveShadowColor().isValid());
    // Both looks have to match, or the line would come back when the bar changes from one to the
    // other.
    EXPECT_EQ(bar->scrollEdgeAppearance(), bar->standardAppearance());
}

TEST(KVNavigationBarRestyle, AScreenRecoloursTheBarItIsShownIn)
{
    SharedConfigGuard guard;
    KVNavigationController nav(new ViewController);
    configTitleColor(&nav, QColor(Qt::white), colorWithHexString("2F6BFF"));
    NavigationBar *bar = nav.navigationBar();
    EXPECT_EQ(bar->barTintColor(), colorWithHexString("2F6BFF"));
    EXPECT_EQ(bar->effectiveBackgroundColor(), colorWithHexString("2F6BFF"));
    EXPECT_FALSE(bar->effectiveShadowColor().isValid());
    EXPECT_EQ(bar->titleLabel()->textColor(), QColor(Qt::white));
    // 17, not the 18 that the controller's own theme uses: configTitleColor sets its own title
    // font.
    EXPECT_EQ(bar->titleLabel()->font().pixelSize(), 17);

    QImage picture(4, 4, QImage::Format_ARGB32);
    picture.fill(Qt::green);
    // The overload with a picture is applied to the bar already coloured above, so the picture has
    // to take effect over the earlier styling, and the line stays hidden.
    configTitleColor(&nav, QColor(Qt::black), picture);
    EXPECT_EQ(bar->effectiveBackgroundImage(), picture);
    EXPECT_TRUE(bar->effectiveShadowImage().isNull());
    EXPECT_EQ(bar->scrollEdgeAppearance(), bar->standardAppearance());
}
