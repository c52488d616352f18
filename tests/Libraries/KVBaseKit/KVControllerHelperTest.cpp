/*
 * Checks which view controller the lookup functions find for a given arrangement of windows, tabs,
 * navigation stacks and presentations, and when a collection view shares its pan with the back
 * swipe. The fixture builds a window whose root is a tab bar controller with a navigation stack
 * two screens deep in its first tab, and registers that window as the delegate's. The tests then
 * add a presentation, a second key window or a pushed screen. Some lookups start from the delegate
 * window and others from the key window, so the results differ once these are two windows.
 */
#include "TestSupport.h"

#include "KVCollectionView.h"
#include "KVControllerHelper.h"
#include "KVNavigationController.h"

#include <platform/ui/AlertController.h>
#include <platform/ui/NavigationController.h>
#include <platform/ui/TabBarController.h>
#include <platform/ui/Window.h>

#include <gtest/gtest.h>

using namespace platform;

namespace {
struct Lookup : ::testing::Test {
    Window window;
    TabBarController *tabs = new TabBarController;
    ViewController *homeTop = new ViewController;
    NavigationController *home = nullptr;
    void SetUp() override
    {
        // A second screen goes on top of the root, so a lookup that stopped at the bottom of the
        // stack would not return homeTop.
        home = new NavigationController(new ViewController);
        home->pushViewController(homeTop, false);
        // No tab is selected explicitly; the expected results rely on the first one being current.
        tabs->setViewControllers({home, new ViewController});
        window.setRootViewController(tabs);
        window.makeKeyAndVisible();
        Window::setAppDelegateWindow(&window);
    }
    void TearDown() override
    {
        // The registered pointer refers to a member of this fixture, so it is cleared here, before
        // the window is destroyed.
        Window::setAppDelegateWindow(nullptr);
        testsupport::drainEvents();
    }
};

// Thirty items 120 wide in a single row need at least 3600 points, far more than the 375 of the
// grid, so there is content to scroll sideways.
class Items : public CollectionViewDataSource {
public:
    qint64 numberOfItemsInSection(CollectionView *, qint64) override { return 30; }
    CollectionViewCell *cellForItemAtIndexPath(CollectionView *cv, const IndexPath &ip) override
    {
        // The identifier has to match the one registered on the grid in the test.
        return cv->dequeueReusableCellWithReuseIdentifier("cell", ip);
    }
};
} // namespace

TEST_F(Lookup, WithNothingPresentedTheTopOfTheSelectedTabIsShown)
{
    EXPECT_EQ(KVControllerHelper::currentRootViewCtl(), tabs);
    EXPECT_EQ(KVControllerHelper::getTopPresentCtl(), nullptr);
    EXPECT_EQ(KVControllerHelper::getCurrentDisplayCtl(), homeTop);
    EXPECT_EQ(KVControllerHelper::getTopDisplayCtl(), homeTop);
    // With nothing presented this lookup answers with the root itself and does not descend into
    // the tabs, unlike the two display lookups above.
    EXPECT_EQ(KVControllerHelper::getFirstPresentCtl(), tabs);
    EXPECT_EQ(KVControllerHelper::_topViewController(tabs), homeTop);
    EXPECT_EQ(KVControllerHelper::_topPresentViewController(home), homeTop);
}

TEST_F(Lookup, ThePresentationChainEndsAtTheLastPresentedScreen)
{
    auto *sheetTop = new ViewController;
    auto *sheet = new NavigationController(sheetTop);
    homeTop->presentViewController(sheet, false);
    EXPECT_EQ(KVControllerHelper::getTopPresentCtl(), sheet); // a navigation controller stays one
    // This lookup goes one step further than getTopPresentCtl: it opens the presented navigation
    // controller and returns its top screen.
    EXPECT_EQ(KVControllerHelper::getFirstPresentCtl(), sheetTop);
    auto *alert = new AlertController("提示", "", AlertController::Style::Alert);
    sheetTop->presentViewController(alert, false);
    // The chain is now homeTop, sheet, alert. The alert was presented by the screen inside the
    // sheet, and it is still found.
    EXPECT_EQ(KVControllerHelper::getTopPresentCtl(), alert);
    EXPECT_EQ(KVControllerHelper::getTopDisplayCtl(), alert);
    // The "current" lookups do not look at presentations.
    EXPECT_EQ(KVControllerHelper::getCurrentDisplayCtl(), homeTop);
}

TEST_F(Lookup, TheDelegateWindowAndTheKeyWindowCanDiffer)
{
    Window alertWindow;
    auto *alertRoot = new ViewController;
    alertWindow.setRootViewController(alertRoot);
    alertWindow.makeKeyAndVisible();
    // The new window is key, but the root and current lookups still go through the delegate
    // window.
    EXPECT_EQ(KVControllerHelper::currentRootViewCtl(), tabs);
    EXPECT_EQ(KVControllerHelper::getCurrentDisplayCtl(), homeTop);
    // This one starts from the key window and so reaches alertRoot.
    EXPECT_EQ(KVControllerHelper::getFirstPresentCtl(), alertRoot);
    EXPECT_EQ(KVControllerHelper::getTopDisplayCtl(), homeTop); // nothing presented in the key window
    // The fixture's window becomes key again before the local alertWindow goes out of scope.
    window.makeKeyWindow();
}

TEST_F(Lookup, TheCollectionViewSharesTheBackSwipeOnlyAtItsLeftEdge)
{
    Items items;
    auto *screen = new ViewController;
    home->pushViewController(screen, false);
    auto *grid = new KVCollectionView(screen->view());
    grid->registerClass([] { return new CollectionViewCell("cell"); }, "cell");
    grid->setScrollDirection(CollectionView::ScrollDirection::Horizontal);
    grid->setItemSize(QSizeF(120, 120));
    grid->setDataSource(&items);
    grid->setFrame(QRectF(0, 100, 375, 130));
    grid->show();
    grid->layoutIfNeeded();

    GestureRecognizer *backSwipe = home->interactivePopGestureRecognizer();
    PanGestureRecognizer other;
    // Sharing needs two things at once: the content at its left edge and the other recogniser
    // being the navigation controller's own back swipe. The next checks break one condition at a
    // time, and an offset of a single point is enough to refuse.
    EXPECT_TRUE(grid->shouldRecognizeSimultaneouslyWithGestureRecognizer(grid->panGestureRecognizer(), backSwipe));
    EXPECT_FALSE(grid->shouldRecognizeSimultaneouslyWithGestureRecognizer(grid->panGestureRecognizer(), &other));
    grid->setContentOffset(QPointF(1, 0));
    EXPECT_FALSE(grid->shouldRecognizeSimultaneouslyWithGestureRecognizer(grid->panGestureRecognizer(), backSwipe));

    // A swipe to the right at the left edge takes the screen away.
    grid->setContentOffset(QPointF(0, 0));
    // The drag moves 270 points to the right and only 2 down, starting inside the grid. The offset
    // was reset to 0 first, since otherwise the pan would not be shared and the screen would stay.
    testsupport::drag(grid, QPointF(30, 60), QPointF(300, 62), 10);
    EXPECT_EQ(home->topViewController(), homeTop);
}
