/*
 * Checks what happens when one screen presents another: which screen stays up, which modal style
 * it ends with, and which screen answers rotation questions. The tests share a fixture that shows
 * a window with a plain root screen, present from that root or from a navigation controller put in
 * its place, then read the presenting and presented links. A dismissed screen is unlinked at once
 * but may be destroyed later by the event loop, so the point at which events are drained matters
 * to the checks.
 */
#include "QStringPrinter.h"
#include "TestSupport.h"

#include "InterfaceOrientationsConfig.h"
#include "KVNavigationController.h"

#include <platform/ui/AlertController.h>
#include <platform/ui/NavigationController.h>
#include <platform/ui/Window.h>

#include <gtest/gtest.h>

#include <QPointer>

using namespace platform;

namespace {
// Its three answers differ from the plain ViewController defaults (no rotation, Portrait,
// Portrait), so a landscape answer from a container shows that the question reached this screen.
class LandscapeScreen : public ViewController {
public:
    bool shouldAutorotate() const override { return true; }
    InterfaceOrientationMask supportedInterfaceOrientations() const override { return InterfaceOrientationMask::Landscape; }
    InterfaceOrientation preferredInterfaceOrientationForPresentation() const override
    {
        return InterfaceOrientation::LandscapeRight;
    }
};

// Adds no behaviour, so its type is the one difference from a plain alert. Without Q_OBJECT its
// meta-object name is the one inherited from the base, and a check by that name could not tell the
// two apart.
class SpecialAlert : public AlertController {
public:
    SpecialAlert() : AlertController("t", "m", Style::Alert) {}
};

struct Presentation : ::testing::Test {
    Window window;
    ViewController *root = new ViewController;
    void SetUp() override
    {
        window.setRootViewController(root);
        window.makeKeyAndVisible();
    }
    // Runs before the fixture's members are destroyed, so deletions still queued by a dismissal
    // happen while the window exists.
    void TearDown() override { testsupport::drainEvents(); }
};
} // namespace

TEST_F(Presentation, PresentingWhilePresentingDismissesFirstAndCompletesAfterTheNewPresentation)
{
    // QPointer turns null when the alert is destroyed, which lets the test watch for the deletion
    // without owning the alert.
    QPointer<AlertController> alert = new AlertController("提示", "内容", AlertController::Style::Alert);
    root->presentViewController(alert, false);
    ASSERT_EQ(root->presentedViewController(), alert);

    auto *screen = new ViewController;
    ViewController *presentedAtCompletion = nullptr;
    bool alertGoneAtCompletion = false;
    // The lambda writes to locals that are checked straight after the call, so the completion has
    // to run before presentViewController returns, even with animation asked for.
    root->presentViewController(screen, true, [&] {
        presentedAtCompletion = root->presentedViewController();
        // Accepts an alert that is already destroyed or one that is merely detached, because
        // destruction may wait for the event loop.
        alertGoneAtCompletion = !alert || !alert->presentingViewController();
    });
    EXPECT_EQ(presentedAtCompletion, screen);
    EXPECT_TRUE(alertGoneAtCompletion);
    // The new screen sits directly on root; a leftover alert would show up as a third layer
    // between them.
    EXPECT_EQ(window.presentationLayers(), (QList<ViewController *>{root, screen}));
    testsupport::drainEvents();
    EXPECT_TRUE(alert.isNull());
}

TEST_F(Presentation, ScreensInsideAContainerPresentThroughTheSameRule)
{
    // The same rule from a screen inside a navigation controller: the presenting ancestor's
    // presentation is what gets dismissed.
    auto *inner = new ViewController;
    auto *nav = new NavigationController(inner);
    window.setRootViewController(nav);
    auto *first = new ViewController;
    inner->presentViewController(first, false);
    auto *second = new ViewController;
    inner->presentViewController(second, false);
    // Inner made both calls, yet the link is read from nav, the ancestor that holds the
    // presentation.
    EXPECT_EQ(nav->presentedViewController(), second);
    // Read before events are drained, while the dismissed screen can still be dereferenced.
    EXPECT_EQ(first->presentingViewController(), nullptr);
}

// Each row sets a style, presents, and compares the style afterwards. A plain alert keeps Custom,
// but its subclass is changed to FullScreen like an ordinary screen, so the exemption goes by
// exact class. Setting the flag to false keeps the given style for both a plain screen and the
// subclass.
TEST_F(Presentation, ModalStylesFollowTheFlag)
{
    struct Case {
        const char *what;
        std::function<ViewController *()> make;
        ModalPresentationStyle given;
        ModalPresentationStyle shown;
    };
    const Case cases[] = {
        {"plain screen", [] { return new ViewController; }, ModalPresentationStyle::Automatic, ModalPresentationStyle::FullScreen},
        {"alert", [] { return new AlertController("a", "b", AlertController::Style::Alert); }, ModalPresentationStyle::Custom,
         ModalPresentationStyle::Custom},
        {"flag NO", [] {
             auto *vc = new ViewController;
             setKv_automaticallySetModalPresentationStyle(vc, false);
             return vc;
         },
         ModalPresentationStyle::Custom, ModalPresentationStyle::Custom},
        {"alert subclass", [] { return new SpecialAlert; }, ModalPresentationStyle::Custom, ModalPresentationStyle::FullScreen},
        {"alert subclass, flag NO", [] {
             auto *vc = new SpecialAlert;
             setKv_automaticallySetModalPresentationStyle(vc, false);
             return vc;
         },
         ModalPresentationStyle::Custom, ModalPresentationStyle::Custom},
    };
    for (const Case &c : cases) {
        ViewController *vc = c.make();
        vc->setModalPresentationStyle(c.given);
        root->presentViewController(vc, false);
        EXPECT_EQ(root->presentedViewController(), vc) << c.what;
        EXPECT_EQ(vc->modalPresentationStyle(), c.shown) << c.what;
        // Frees root for the next row; otherwise that row would also go through the replacement of
        // an existing presentation.
        root->dismissViewControllerAnimated(false);
    }
    // This overload gives the default for a class name, with the namespace included where there is
    // one.
    EXPECT_TRUE(kv_automaticallySetModalPresentationStyle(QStringLiteral("KVNavigationController")));
    EXPECT_FALSE(kv_automaticallySetModalPresentationStyle(QStringLiteral("platform::AlertController")));
}

TEST_F(Presentation, RotationAnswersGoToTheTopOrVisibleScreen)
{
    // Never put in a window, so these are the defaults of a screen standing alone.
    ViewController plain;
    EXPECT_FALSE(plain.shouldAutorotate());
    EXPECT_EQ(plain.supportedInterfaceOrientations(), InterfaceOrientationMask::Portrait);
    EXPECT_EQ(plain.preferredInterfaceOrientationForPresentation(), InterfaceOrientation::Portrait);
    EXPECT_FALSE(plain.prefersStatusBarHidden());
    EXPECT_EQ(plain.preferredStatusBarStyle(), StatusBarStyle::Default);

    // Any navigation controller asks its top screen; the library's asks the visible one.
    auto *top = new LandscapeScreen;
    auto *platformNav = new NavigationController(top);
    window.setRootViewController(platformNav);
    EXPECT_TRUE(platformNav->shouldAutorotate());
    EXPECT_EQ(platformNav->supportedInterfaceOrientations(), InterfaceOrientationMask::Landscape);
    EXPECT_EQ(platformNav->childViewControllerForStatusBarStyle(), top);

    auto *kvNav = new KVNavigationController(new LandscapeScreen);
    window.setRootViewController(kvNav);
    auto *portrait = new ViewController;
    kvNav->presentViewController(portrait, false);
    // The top of the stack is still a LandscapeScreen, so the refusal can come only from the
    // presented portrait screen. Once that is dismissed, the landscape answers return.
    EXPECT_FALSE(kvNav->shouldAutorotate());
    EXPECT_EQ(kvNav->supportedInterfaceOrientations(), InterfaceOrientationMask::Portrait);
    kvNav->dismissViewControllerAnimated(false);
    EXPECT_TRUE(kvNav->shouldAutorotate());
    EXPECT_EQ(kvNav->preferredInterfaceOrientationForPresentation(), InterfaceOrientation::LandscapeRight);

    // An alert on screen keeps the stack in portrait.
    kvNav->presentViewController(new AlertController("a", "b", AlertController::Style::Alert), false);
    EXPECT_EQ(kvNav->supportedInterfaceOrientations(), InterfaceOrientationMask::Portrait);
}

namespace platform {
// Stands for the phone's keyboard camera screen, which the rule recognises by its class name.
class KeyboardCameraViewController : public ViewController {
    Q_OBJECT
};
} // namespace platform

// The camera is exempt from two rules at once: presenting it dismisses nothing, and its style is
// not rewritten. The result is a chain of root, first and camera.
TEST_F(Presentation, TheKeyboardCameraIsPresentedAsItIs)
{
    auto *first = new ViewController;
    first->setModalPresentationStyle(ModalPresentationStyle::OverFullScreen);
    // With the flag off, first keeps its own OverFullScreen style when root presents it.
    setKv_automaticallySetModalPresentationStyle(first, false);
    root->presentViewController(first, false);
    auto *camera = new KeyboardCameraViewController;
    // PageSheet differs from the FullScreen that the style rule assigns, so a rewrite would be
    // noticed.
    camera->setModalPresentationStyle(ModalPresentationStyle::PageSheet);
    first->presentViewController(camera, false);
    EXPECT_EQ(root->presentedViewController(), first); // nothing dismissed
    EXPECT_EQ(first->presentedViewController(), camera);
    EXPECT_EQ(camera->modalPresentationStyle(), ModalPresentationStyle::PageSheet); // style untouched
}

#include "InterfaceOrientationsConfigTest.moc"
