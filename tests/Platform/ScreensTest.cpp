/*
 * Drives navigation, tab bar, modal and alert controllers inside one 375 x 812 window and checks
 * callback order, frames, safe areas and when screens are deleted. Recorder screens append their
 * callbacks to a log shared through the fixture, and take() hands that log over and empties it, so
 * an expectation covers just the events since the last take(). The usual path is to build a
 * controller, give it to the window, call makeKeyAndVisible(), drop the start-up events, then act
 * and compare. Released screens go away on a later turn of the event loop, so checks on deletion
 * call drainEvents() first or watch the screen through a QPointer.
 */
#include "QStringPrinter.h"
#include "TestSupport.h"

#include <platform/Device.h>
#include <platform/ui/AlertController.h>
#include <platform/ui/Animation.h>
#include <platform/ui/BarItems.h>
#include <platform/ui/Button.h>
#include <platform/ui/ImageView.h>
#include <platform/ui/Label.h>
#include <platform/ui/NavigationBar.h>
#include <platform/ui/NavigationController.h>
#include <platform/ui/TabBar.h>
#include <platform/ui/TabBarController.h>
#include <platform/ui/Window.h>
#include <platform/ui/GestureRecognizer.h>

#include <gtest/gtest.h>

#include <QPointer>
#include <QStringList>

using namespace platform;
using testsupport::ManualClock;

namespace {
// A screen that writes down its callbacks as "name:event".
class Recorder : public ViewController {
public:
    // The name doubles as the screen's title, so bar and back button texts can be checked against
    // it; an empty name gives an untitled screen. The log is borrowed, not owned, and must outlive
    // the screen.
    Recorder(const QString &name, QStringList *log) : m_name(name), m_log(log) { setTitle(name); }
    // Writes to the log during destruction, so deletion takes its place in the same sequence as
    // the other callbacks.
    ~Recorder() override { m_log->append(m_name + ":deleted"); }

protected:
    void viewDidLoad() override { m_log->append(m_name + ":load"); }
    // The animated flag is dropped here and in the three callbacks below, so animated and
    // immediate transitions log the same words and differ only in when they appear.
    void viewWillAppear(bool) override { m_log->append(m_name + ":willAppear"); }
    void viewDidAppear(bool) override { m_log->append(m_name + ":didAppear"); }
    void viewWillDisappear(bool) override { m_log->append(m_name + ":willDisappear"); }
    void viewDidDisappear(bool) override { m_log->append(m_name + ":didDisappear"); }

private:
    QString m_name;
    QStringList *m_log;
};

struct Screens : ::testing::Test {
    // Declared before the window because members are destroyed in reverse order: a screen that
    // goes away together with the window can still append to the log.
    QStringList log;
    Window window;
    // Returns a bare pointer that the test passes on to the window or a controller. A screen that
    // nobody takes over has to be deleted by the test itself.
    Recorder *make(const QString &name) { return new Recorder(name, &log); }
    // Screens let go of during the test are deleted on the next turn of the event loop.
    void TearDown() override { testsupport::drainEvents(); }
    // Copies the log before clearing it. Called without using the result, it simply drops the
    // events logged so far.
    QStringList take()
    {
        QStringList out = log;
        log.clear();
        return out;
    }
};
} // namespace

TEST_F(Screens, ViewLoadsOnFirstUseAndTheWindowMakesTheRootAppear)
{
    Recorder *root = make("root");
    // Creating a screen must not build its view.
    EXPECT_FALSE(root->isViewLoaded());
    window.setRootViewController(root);
    // Becoming the root loads the view but brings no appearance callbacks; those wait until the
    // window is shown.
    EXPECT_EQ(take(), QStringList({"root:load"}));
    window.makeKeyAndVisible();
    EXPECT_EQ(take(), QStringList({"root:willAppear", "root:didAppear"}));
    EXPECT_EQ(Window::keyWindow(), &window);
    EXPECT_EQ(root->view()->geometry(), window.rect());
    EXPECT_EQ(root->window(), &window);
    // The status bar and home indicator reach into a full-screen root.
    EXPECT_EQ(root->safeAreaInsets(), (EdgeInsets{44, 0, 34, 0}));
}

TEST_F(Screens, PushAndPopRunTheCallbacksInThePlatformOrderAndReleaseThePoppedScreen)
{
    auto *nav = new NavigationController(make("A"));
    window.setRootViewController(nav);
    window.makeKeyAndVisible();
    // Drops A's load and appearance, so the next list starts with the push.
    take();
    Recorder *b = make("B");
    nav->pushViewController(b, false);
    // The two "will" calls come first, the leaving screen before the arriving one, then the two
    // "did" calls in the same order. B's view is loaded ahead of all of them.
    EXPECT_EQ(take(), QStringList({"B:load", "A:willDisappear", "B:willAppear", "A:didDisappear", "B:didAppear"}));
    EXPECT_EQ(nav->topViewController(), b);
    EXPECT_EQ(b->navigationController(), nav);
    EXPECT_EQ(nav->navigationBar()->titleLabel()->text(), "B");
    ASSERT_NE(nav->navigationBar()->backButton(), nullptr);
    EXPECT_EQ(nav->navigationBar()->backButton()->currentTitle(), "A");
    // The screen sits under the opaque-by-default? No: a translucent bar lets it reach the top.
    EXPECT_TRUE(nav->navigationBar()->isTranslucent());
    EXPECT_EQ(b->view()->geometry().top(), 0);
    // 88 is the window's 44 top inset plus 44 of navigation bar. B's view starts at 0 under the
    // translucent bar, so the whole 88 is reported as inset.
    EXPECT_EQ(b->safeAreaInsets().top, 88);

    // A QPointer turns null when its object is deleted, which lets the check after drainEvents()
    // see the deletion without touching a dead screen.
    QPointer<ViewController> popped = nav->popViewControllerAnimated(false);
    EXPECT_EQ(popped, b);
    EXPECT_EQ(take(), QStringList({"B:willDisappear", "A:willAppear", "B:didDisappear", "A:didAppear"}));
    // Reading b is still valid here because the popped screen lives until the event loop turns;
    // after the drain below it must not be dereferenced.
    EXPECT_EQ(b->parentViewController(), nullptr);
    testsupport::drainEvents();
    EXPECT_TRUE(popped.isNull());
    EXPECT_EQ(take(), QStringList({"B:deleted"}));
    EXPECT_EQ(nav->popViewControllerAnimated(false), nullptr); // the root stays
}

TEST_F(Screens, TheBackButtonPopsOneScreenAndAnOpaqueBarKeepsScreensBelowIt)
{
    auto *nav = new NavigationController(make("A"));
    nav->navigationBar()->setTranslucent(false);
    window.setRootViewController(nav);
    window.makeKeyAndVisible();
    nav->pushViewController(make("B"), false);
    Recorder *c = make("C");
    nav->pushViewController(c, false);
    // The frame begins under the 88 high bar area and is 812 - 88 = 724 high, so it still runs to
    // the bottom of the window.
    EXPECT_EQ(c->view()->geometry(), QRect(0, 88, 375, 812 - 88));
    // The top inset is 0 because the frame already clears the bar. The bottom keeps 34 since the
    // view reaches under the home indicator.
    EXPECT_EQ(c->safeAreaInsets(), (EdgeInsets{0, 0, 34, 0}));
    take();
    // With A, B and C on the stack, one tap removes just C and leaves two screens with B on top.
    testsupport::tap(nav->navigationBar()->backButton());
    EXPECT_EQ(nav->viewControllers().size(), 2);
    EXPECT_EQ(nav->topViewController()->title(), "B");
}

TEST_F(Screens, AnimatedPushCompletesOnThePlatformClock)
{
    // Time moves only through advance(), so the test can stop in the middle of the transition.
    ManualClock clock;
    Animation::setAnimationsEnabled(true);
    auto *nav = new NavigationController(make("A"));
    window.setRootViewController(nav);
    window.makeKeyAndVisible();
    take();
    Recorder *b = make("B");
    nav->pushViewController(b, true);
    EXPECT_TRUE(nav->isTransitioning());
    // An animated push splits the sequence: load and the "will" calls come at once, the "did"
    // calls only when the animation is over.
    EXPECT_EQ(take(), QStringList({"B:load", "A:willDisappear", "B:willAppear"}));
    clock.advance(0.2);
    // After 0.2 s B is still to the right of its final place and no further callback has run. The
    // second 0.2 s carries it past the end of the animation, to x = 0.
    EXPECT_GT(b->view()->x(), 0);
    EXPECT_TRUE(take().isEmpty());
    clock.advance(0.2);
    EXPECT_FALSE(nav->isTransitioning());
    EXPECT_EQ(b->view()->x(), 0);
    EXPECT_EQ(take(), QStringList({"A:didDisappear", "B:didAppear"}));
}

TEST_F(Screens, SetViewControllersKeepsScreensAlreadyThereAndReleasesTheOthers)
{
    Recorder *a = make("A");
    auto *nav = new NavigationController(a);
    window.setRootViewController(nav);
    window.makeKeyAndVisible();
    // Held by a QPointer because the new list below leaves B out, and B is then deleted.
    QPointer<Recorder> b = make("B");
    nav->pushViewController(b, false);
    Recorder *c = make("C");
    // A is in both the old and the new list, so the same object stays as root; C is new and takes
    // B's place above it.
    nav->setViewControllers({a, c}, false);
    EXPECT_EQ(nav->viewControllers(), (QList<ViewController *>{a, c}));
    // The back button takes its text from the screen below the top one, which is A again.
    EXPECT_EQ(nav->navigationBar()->backButton()->currentTitle(), "A");
    testsupport::drainEvents();
    EXPECT_TRUE(b.isNull());
    nav->popToRootViewControllerAnimated(false);
    EXPECT_EQ(nav->topViewController(), a);
}

TEST_F(Screens, TabBarHidesForScreensThatAskAndSelectionSwitchesScreens)
{
    auto *tabs = new TabBarController;
    auto *home = new NavigationController(make("home"));
    auto *mine = new NavigationController(make("mine"));
    tabs->setViewControllers({home, mine});
    window.setRootViewController(tabs);
    window.makeKeyAndVisible();
    EXPECT_FALSE(tabs->isTabBarHidden());
    // The tab bar is 83 high, so its top lies at 812 - 83 = 729. The selected tab's view ends
    // there and grows to the full 812 once the bar hides.
    EXPECT_EQ(tabs->tabBar()->geometry(), QRect(0, 812 - 83, 375, 83));
    EXPECT_EQ(home->view()->geometry(), QRect(0, 0, 375, 812 - 83));

    Recorder *detail = make("detail");
    // Set before the push, so the flag is already there when the controller brings the screen in.
    detail->setHidesBottomBarWhenPushed(true);
    home->pushViewController(detail, false);
    EXPECT_TRUE(tabs->isTabBarHidden());
    EXPECT_EQ(home->view()->geometry(), QRect(0, 0, 375, 812));
    home->popViewControllerAnimated(false);
    EXPECT_FALSE(tabs->isTabBarHidden());
    // Lets the popped detail screen be deleted now, so its "deleted" entry falls to the take()
    // below and not into the list checked after the tap.
    testsupport::drainEvents();

    take();
    // The item frame is in the tab bar's own coordinates, which is why the tap names the bar
    // together with a point.
    testsupport::tap(tabs->tabBar(), tabs->tabBar()->itemFrame(1).center());
    EXPECT_EQ(tabs->selectedViewController(), mine);
    // The second tab's screen is loaded on its first selection, not when the tabs were set. The
    // rest follows the same order as a push.
    EXPECT_EQ(take(), QStringList({"mine:load", "home:willDisappear", "mine:willAppear", "home:didDisappear", "mine:didAppear"}));
    mine->tabBarItem()->setBadgeValue(QStringLiteral("3"));
    // The badge is set on the controller's item and read back from the bar at index 1, the place
    // of that controller in the list.
    EXPECT_EQ(tabs->tabBar()->badgeShown(1), QStringLiteral("3"));
}

TEST_F(Screens, FullScreenPresentationHidesThePresenterASheetDoesNot)
{
    // One row per presentation style: whether the presenter leaves the screen, and the frame the
    // presented view gets. The Automatic row is the sheet, which leaves 54 free at the top and is
    // 812 - 54 = 758 high.
    struct Case {
        ModalPresentationStyle style;
        bool presenterDisappears;
        QRect frame;
    };
    const Case cases[] = {
        {ModalPresentationStyle::FullScreen, true, QRect(0, 0, 375, 812)},
        {ModalPresentationStyle::Automatic, false, QRect(0, 54, 375, 812 - 54)},
        {ModalPresentationStyle::OverFullScreen, false, QRect(0, 0, 375, 812)},
        {ModalPresentationStyle::Custom, false, QRect(0, 0, 375, 812)},
    };
    Recorder *root = make("root");
    window.setRootViewController(root);
    window.makeKeyAndVisible();
    for (const Case &c : cases) {
        // Clears the root's first appearance in the first round, and in later rounds the events of
        // the dismissal and deletion before.
        take();
        QPointer<Recorder> shown = make("shown");
        shown->setModalPresentationStyle(c.style);
        bool completed = false;
        // Asks for animation, yet the completion must have run by the time the call returns, as
        // the next line checks without advancing a clock.
        root->presentViewController(shown, true, [&] { completed = true; });
        EXPECT_TRUE(completed);
        EXPECT_EQ(root->presentedViewController(), shown);
        EXPECT_EQ(shown->presentingViewController(), root);
        EXPECT_EQ(shown->view()->geometry(), c.frame);
        EXPECT_EQ(root->view()->isVisible(), !c.presenterDisappears);
        // For FullScreen this builds load, root:willDisappear, shown:willAppear, shown:didAppear,
        // root:didDisappear. Unlike a push, the presenter's didDisappear comes last, after the new
        // screen's didAppear. For the other styles the root gets no callbacks.
        QStringList expected{"shown:load"};
        if (c.presenterDisappears)
            expected << "root:willDisappear";
        expected << "shown:willAppear" << "shown:didAppear";
        if (c.presenterDisappears)
            expected << "root:didDisappear";
        EXPECT_EQ(take(), expected) << int(c.style);

        // The flag is still true from the presentation, so finding it false afterwards proves that
        // the dismissal's own completion ran.
        shown->dismissViewControllerAnimated(true, [&] { completed = false; });
        EXPECT_FALSE(completed);
        EXPECT_EQ(root->presentedViewController(), nullptr);
        EXPECT_TRUE(root->view()->isVisible());
        testsupport::drainEvents();
        EXPECT_TRUE(shown.isNull());
    }
}

TEST_F(Screens, ThePlatformRefusesASecondPresentationAndNestedOnesStack)
{
    Recorder *root = make("root");
    window.setRootViewController(root);
    window.makeKeyAndVisible();
    Recorder *first = make("first");
    root->presentViewController(first, false);
    QPointer<Recorder> second = make("second");
    // The root already presents "first", so this call must change nothing: the first screen stays
    // and the second gets no presenter.
    root->platformPresentViewController(second, false);
    EXPECT_EQ(root->presentedViewController(), first);
    EXPECT_EQ(second->presentingViewController(), nullptr);
    // The refused screen was never taken over by a controller, so the test deletes it.
    delete second.data();

    Recorder *nested = make("nested");
    first->presentViewController(nested, false);
    // Layers are listed from the bottom up: the root, then each screen above the one that
    // presented it.
    EXPECT_EQ(window.presentationLayers(), (QList<ViewController *>{root, first, nested}));
    // Dismissing from the bottom takes every screen above with it.
    root->dismissViewControllerAnimated(false);
    EXPECT_EQ(window.presentationLayers(), (QList<ViewController *>{root}));
}

TEST_F(Screens, AlertActionsDismissAndThenRunTheirHandler)
{
    Recorder *root = make("root");
    window.setRootViewController(root);
    window.makeKeyAndVisible();
    auto *alert = new AlertController("提示", "确定删除吗？", AlertController::Style::Alert);
    QStringList order;
    alert->addAction(new AlertAction("取消", AlertAction::Style::Cancel, [&](AlertAction *) { order << "cancel"; }));
    alert->addAction(new AlertAction("删除", AlertAction::Style::Destructive, [&](AlertAction *) {
        // Records the state at the moment the handler runs. The expected plain "delete" shows that
        // the alert was already dismissed by then.
        order << (root->presentedViewController() ? "delete while shown" : "delete");
    }));
    root->presentViewController(alert, false);
    // Custom is one of the styles that leave the presenter in place, so the root stays visible
    // behind the alert.
    EXPECT_EQ(alert->modalPresentationStyle(), ModalPresentationStyle::Custom);
    EXPECT_TRUE(root->view()->isVisible());
    // Index 1 is the second action added, the destructive one. Since only its button is tapped,
    // "cancel" must not turn up in the order.
    Button *destroy = alert->buttonForAction(alert->actions()[1]);
    ASSERT_NE(destroy, nullptr);
    EXPECT_EQ(destroy->currentTitle(), "删除");
    testsupport::tap(destroy);
    EXPECT_EQ(order, QStringList({"delete"}));
    EXPECT_EQ(root->presentedViewController(), nullptr);
}

TEST_F(Screens, TheBackSwipePopsUnlessItsFlagIsOff)
{
    ManualClock clock; // slow swipes: 0.05 s between moves
    auto *nav = new NavigationController(make("A"));
    window.setRootViewController(nav);
    window.makeKeyAndVisible();
    nav->pushViewController(make("B"), false);
    // A short swipe springs back.
    testsupport::drag(nav->view(), QPointF(20, 400), QPointF(60, 402), 6, &clock, 0.05);
    EXPECT_EQ(nav->topViewController()->title(), "B");
    EXPECT_EQ(nav->topViewController()->view()->x(), 0);

    // With the recognizer off, even a drag of 280 across the 375 wide view leaves B on top. The
    // same drag pops it once the recognizer is on again.
    nav->interactivePopGestureRecognizer()->setEnabled(false);
    testsupport::drag(nav->view(), QPointF(20, 400), QPointF(300, 402), 8, &clock, 0.05);
    EXPECT_EQ(nav->topViewController()->title(), "B");

    nav->interactivePopGestureRecognizer()->setEnabled(true);
    take();
    testsupport::drag(nav->view(), QPointF(20, 400), QPointF(300, 402), 8, &clock, 0.05);
    EXPECT_EQ(nav->topViewController()->title(), "A");
    // The callbacks match those of a pop without animation. B's deletion is already in the log
    // when drag() returns, with no drain in between.
    EXPECT_EQ(take(), QStringList({"B:willDisappear", "A:willAppear", "B:didDisappear", "A:didAppear", "B:deleted"}));
    // Nothing left to go back to: the swipe does not begin.
    testsupport::drag(nav->view(), QPointF(20, 400), QPointF(300, 402), 8, &clock, 0.05);
    EXPECT_EQ(nav->viewControllers().size(), 1);
}

TEST_F(Screens, AHiddenBarGivesTheScreenTheWholeHeight)
{
    Recorder *a = make("A");
    auto *nav = new NavigationController(a);
    nav->navigationBar()->setTranslucent(false);
    window.setRootViewController(nav);
    window.makeKeyAndVisible();
    nav->setNavigationBarHidden(true);
    EXPECT_FALSE(nav->navigationBar()->isVisible());
    EXPECT_EQ(a->view()->geometry(), QRect(0, 0, 375, 812));
    // Without the bar the view starts at the window's top, so the 44 of the status bar comes back
    // as safe area. When the bar is shown again, the frame itself starts at 88.
    EXPECT_EQ(a->safeAreaInsets().top, 44);
    nav->setNavigationBarHidden(false);
    EXPECT_EQ(a->view()->geometry().top(), 88);
}

TEST_F(Screens, BarItemsAndTitleViewsAreLaidOutAroundTheTitle)
{
    // The title is long on purpose, so that the label has to give way to the items on its right.
    Recorder *a = make("一个很长很长很长很长很长的标题");
    auto *nav = new NavigationController(a);
    window.setRootViewController(nav);
    window.makeKeyAndVisible();
    int taps = 0;
    // The first item in the list ends up furthest right. The fixed space only widens the distance
    // between its neighbours and gets no view, so three items give two views.
    a->navigationItem()->setRightBarButtonItems({new BarButtonItem("完成", [&](BarButtonItem *) { ++taps; }),
                                                 BarButtonItem::fixedSpace(10), new BarButtonItem("编辑")});
    NavigationBar *bar = nav->navigationBar();
    ASSERT_EQ(bar->rightItemViews().size(), 2);
    QWidget *done = bar->rightItemViews()[0], *edit = bar->rightItemViews()[1];
    const double gap = NavigationBar::defaultFixedSpace();
    // QRect::right() is left + width - 1, hence the + 1 to get the true edge. The default space
    // serves as the margin to the bar's edge and also as the gap between items, where the fixed
    // space adds 10.
    EXPECT_EQ(done->geometry().right() + 1, 375 - gap);
    EXPECT_EQ(edit->geometry().right() + 1, done->geometry().left() - gap - 10);
    EXPECT_LE(bar->titleLabel()->geometry().right(), edit->geometry().left());
    testsupport::tap(done);
    EXPECT_EQ(taps, 1);
    auto *titleView = new QWidget;
    titleView->resize(100, 30);
    a->navigationItem()->setTitleView(titleView);
    EXPECT_EQ(bar->titleView(), titleView);
    EXPECT_TRUE(titleView->isVisible());
    // The row under the status bar runs from 44 to 88 with its middle at 66. A 30 high view there
    // covers rows 51 to 80, and QRect::center() rounds (51 + 80) / 2 down to 65.
    EXPECT_EQ(titleView->geometry().center().y(), 44 + 22 - 1);
}

TEST_F(Screens, TheOverlayLayerCoversTheWindowOverEveryScreenAndLetsTouchesThrough)
{
    Recorder *root = make("root");
    window.setRootViewController(root);
    window.makeKeyAndVisible();
    int taps = 0;
    auto *button = new Button(Button::Type::System, root->view());
    button->setFrame(QRectF(100, 300, 120, 44));
    button->addAction(ControlEvent::TouchUpInside, [&](Control *) { ++taps; });
    // A Qt child widget added to a parent that is already visible stays hidden until it is shown.
    button->show();

    View *overlay = window.overlayLayer();
    EXPECT_EQ(overlay->geometry(), window.rect());
    auto *mark = new View(overlay);
    mark->setBackgroundColor(Qt::red);
    // The mark spans 90 to 230 across and 290 to 354 down, 10 more on every side than the button,
    // so no part of the button is left uncovered.
    mark->setFrame(QRectF(90, 290, 140, 64)); // window coordinates, over the button
    mark->show();
    testsupport::tap(button);
    EXPECT_EQ(taps, 1);

    // A screen presented later still lies under the layer (children are in stacking order).
    auto *shown = make("shown");
    shown->setModalPresentationStyle(ModalPresentationStyle::FullScreen);
    root->presentViewController(shown, false);
    // Direct children only, since views nested inside the screens would come into the list and say
    // nothing about the order of the window's own layers.
    const QList<QWidget *> children = window.findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    EXPECT_EQ(children.last(), overlay);
    EXPECT_TRUE(mark->isVisible());
}

TEST_F(Screens, PerScreenFlagsHideTheBarWhileOnTopAndSwitchTheBackSwipeOff)
{
    ManualClock clock;
    Recorder *home = make("home");
    auto *nav = new NavigationController(home);
    window.setRootViewController(nav);
    window.makeKeyAndVisible();
    EXPECT_FALSE(nav->isNavigationBarHidden());

    Recorder *login = make("login");
    login->setPrefersNavigationBarHidden(true);
    nav->pushViewController(login, false);
    EXPECT_TRUE(nav->isNavigationBarHidden());
    EXPECT_FALSE(nav->navigationBar()->isVisible());
    Recorder *agreement = make("agreement");
    nav->pushViewController(agreement, false);
    EXPECT_FALSE(nav->isNavigationBarHidden()); // the screen after it gets the bar back
    nav->popViewControllerAnimated(false);
    // Login is on top again, and its flag applies on the way back just as it did on the push.
    EXPECT_TRUE(nav->isNavigationBarHidden());
    nav->popViewControllerAnimated(false);
    EXPECT_FALSE(nav->isNavigationBarHidden());

    // Between screens that do not use the flag, the bar stays as it was set.
    nav->setNavigationBarHidden(true);
    nav->pushViewController(make("plain"), false);
    EXPECT_TRUE(nav->isNavigationBarHidden());
    nav->popViewControllerAnimated(false);
    // Undoes the manual hiding, so the next check sees the effect of the flag alone.
    nav->setNavigationBarHidden(false);

    // The flag set on the screen on top applies at once.
    home->setPrefersNavigationBarHidden(true);
    EXPECT_TRUE(nav->isNavigationBarHidden());
    home->setPrefersNavigationBarHidden(false);

    Recorder *signingOut = make("signingOut");
    nav->pushViewController(signingOut, false);
    // This flag belongs to one screen, unlike the recognizer's switch, which covers the whole
    // controller. It is set after the push and must work for the screen already on top.
    signingOut->setInteractivePopDisabled(true);
    testsupport::drag(nav->view(), QPointF(20, 400), QPointF(300, 402), 8, &clock, 0.05);
    EXPECT_EQ(nav->topViewController(), signingOut);
    signingOut->setInteractivePopDisabled(false);
    testsupport::drag(nav->view(), QPointF(20, 400), QPointF(300, 402), 8, &clock, 0.05);
    EXPECT_EQ(nav->topViewController(), home);
}

TEST_F(Screens, BarItemsKeepOneIconViewThatTheBarsShow)
{
    QImage picture(20, 20, QImage::Format_ARGB32);
    // A QImage made from a size and format starts with undefined pixels, so it is filled before
    // use.
    picture.fill(Qt::black);

    // A navigation bar item: its button, the same one after the bar rebuilds.
    Recorder *a = make("A");
    auto *nav = new NavigationController(a);
    auto *tabs = new TabBarController;
    tabs->setViewControllers({nav});
    window.setRootViewController(tabs);
    window.makeKeyAndVisible();
    auto *item = new BarButtonItem(picture);
    a->navigationItem()->setRightBarButtonItem(item);
    QWidget *icon = item->iconView();
    // A child hung on the icon, to show that views attached there stay in place when the bar is
    // rebuilt.
    auto *mark = new QWidget(icon);
    ASSERT_EQ(nav->navigationBar()->rightItemViews(), QList<QWidget *>({icon}));
    ASSERT_NE(icon->findChild<ImageView *>(), nullptr);
    a->setTitle("changed"); // rebuilds the bar
    // Sets the very same item again; its view must be reused, not created anew.
    a->navigationItem()->setRightBarButtonItem(item);
    EXPECT_EQ(nav->navigationBar()->rightItemViews(), QList<QWidget *>({icon}));
    EXPECT_EQ(mark->parentWidget(), icon);
    int taps = 0;
    // The action is given after the button was built and must still be the one a tap runs.
    item->setAction([&](BarButtonItem *) { ++taps; });
    testsupport::tap(icon);
    EXPECT_EQ(taps, 1);

    // A tab bar item: its cell over the tab, whose first image view holds the picture.
    nav->tabBarItem()->setImage(picture);
    QWidget *cell = nav->tabBarItem()->iconView();
    EXPECT_EQ(cell->parentWidget(), tabs->tabBar());
    // The cell is a child of the tab bar, so its geometry and the item frame share one coordinate
    // system. It is converted to QRectF because itemFrame() works in floating point.
    EXPECT_EQ(QRectF(cell->geometry()), tabs->tabBar()->itemFrame(0));
    auto *imageView = cell->findChild<ImageView *>();
    ASSERT_NE(imageView, nullptr);
    EXPECT_FALSE(imageView->image().isNull());
    // The picture is 20 x 20 but its view is 25 high, so the height comes from the tab bar's
    // layout and not from the image.
    EXPECT_EQ(imageView->geometry().height(), 25);
    // Touches pass through the cell to the tab bar.
    EXPECT_TRUE(cell->testAttribute(Qt::WA_TransparentForMouseEvents));
}

// A screen below without a title of its own gives the back button the system's word for
// "back", in the device's language, and the whole word shows.
TEST_F(Screens, TheBackButtonOfAnUntitledScreenSaysBackInTheDeviceLanguageAndShowsWhole)
{
    struct Case {
        const char *language;
        QString title;
    } cases[] = {{"zh-Hans-CN", QStringLiteral("返回")}, {"en-US", QStringLiteral("Back")}};
    // The language list belongs to the shared current device, so it is saved here and put back
    // after the loop for the tests that follow.
    const QStringList before = Device::current().preferredLanguages();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.language);
        // Set before the controller is built, so that the back button is made under this language.
        Device::current().setPreferredLanguages({QString::fromLatin1(c.language)});
        auto *nav = new NavigationController(make(QString()));
        window.setRootViewController(nav);
        window.makeKeyAndVisible();
        nav->pushViewController(make("B"), false);
        testsupport::drainEvents();
        Button *back = nav->navigationBar()->backButton();
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->currentTitle(), c.title);
        const QRectF label = back->titleLabel()->geometry();
        // Asking for the size within a roomy 1000 x 1000 gives the width the word needs by itself.
        // A label at least that wide does not have to shorten it.
        EXPECT_GE(label.width(), back->titleLabel()->sizeThatFits(QSizeF(1000, 1000)).width());
        EXPECT_LE(label.right(), back->width()) << "the title runs out of its button";
        // Takes this round's controller out of the window, and the drain lets pending deletions
        // run before the next language starts with a new one.
        window.setRootViewController(nullptr);
        testsupport::drainEvents();
    }
    Device::current().setPreferredLanguages(before);
}
