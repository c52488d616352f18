/*
 * Opens and closes a large picture out of a small thumbnail through a real navigation controller
 * and checks the animation at chosen moments. A push or pop makes the shared delegate run an
 * animator, which PictureScreen supplies with the two pictures to zoom between. Time passes on the
 * fixture's manual clock, so a test starts a transition, inspects its first state, advances the
 * clock and inspects again. The chat's view has to be loaded before a picture screen is built,
 * because the thumbnail pointer is copied from it. The last test calls the animator's static
 * helpers directly, without any navigation.
 */
#include "QStringPrinter.h"
#include "TestSupport.h"

#include "QNAnimatedTransition.h"
#include "QNNavigationControllerDelegate.h"
#include "QNTranslationScaleTransitionAnimator.h"

#include <platform/ui/Animation.h>
#include <platform/ui/ImageView.h>
#include <platform/ui/NavigationController.h>
#include <platform/ui/View.h>
#include <platform/ui/Window.h>

#include <gtest/gtest.h>

#include <QPointer>

using namespace platform;
using testsupport::ManualClock;

namespace {

// The solid colour serves as the picture's identity: red belongs to the chat and blue to the
// browser, so copyShowing() can tell the moving copies apart from one sampled pixel.
QImage zoomTestPicture(const QColor &color)
{
    QImage image(100, 100, QImage::Format_ARGB32);
    image.fill(color);
    return image;
}

// The chat: a thumbnail 80 high.
class ThumbnailScreen : public ViewController {
public:
    // Null until viewDidLoad() has run; a browser built earlier would be handed a null thumbnail.
    ImageView *thumbnail = nullptr;
    // Optional and not owned. While it is null, disappearances go unrecorded.
    QStringList *log = nullptr;

protected:
    void viewDidLoad() override
    {
        thumbnail = new ImageView(zoomTestPicture(Qt::red), view());
        // The centre is (20 + 120 / 2, 300 + 80 / 2) = (80, 340), the point where the opening copy
        // is expected to start.
        thumbnail->setFrame(QRectF(20, 300, 120, 80));
    }
    void viewWillDisappear(bool) override
    {
        if (log)
            log->append(QStringLiteral("chat:willDisappear"));
    }
};

// The browser's stand-in: a picture 400 high, zooming in and out of the chat's thumbnail.
class PictureScreen : public ViewController, public QNNavigationController {
public:
    QPointer<ImageView> thumbnail;
    ImageView *picture = nullptr;

    // Both directions hand over the same pair in the same order, thumbnail first; the flag made
    // from op is what tells opening from closing. The picture exists only after viewDidLoad(), so
    // the view has to be loaded before this is called, or the animator gets a null ending view.
    std::shared_ptr<AnimatedTransitioning> animationTransitionOperation(NavigationOperation op, ViewController *from,
                                                                       ViewController *to) override
    {
        auto animator = std::make_shared<QNTranslationScaleTransitionAnimator>(from, to, op == NavigationOperation::Push);
        animator->setStartingView(thumbnail);
        animator->setEndingView(picture);
        return animator;
    }

protected:
    void loadView() override
    {
        auto *root = new View;
        root->setBackgroundColor(Qt::black);
        setView(root);
    }
    void viewDidLoad() override
    {
        picture = new ImageView(zoomTestPicture(Qt::blue), view());
        // Five times the thumbnail's height, which gives the scales 0.2 and 5 in the tests. The
        // vertical centre is 133 + 400 / 2 = 333.
        picture->setFrame(QRectF(0, 133, 375, 400));
    }
};

// Member order matters: nav is built from chat, and the clock, declared first, is destroyed after
// the window.
struct ZoomTransition : ::testing::Test {
    ManualClock clock;
    Window window;
    ThumbnailScreen *chat = new ThumbnailScreen;
    NavigationController *nav = new NavigationController(chat);

    void SetUp() override
    {
        // The tests sample states in the middle of a transition, so animations have to be on
        // whatever an earlier test left behind.
        Animation::setAnimationsEnabled(true);
        nav->setNavigationBarHidden(true);
        nav->setDelegate(QNNavigationControllerDelegate::defaultDelegate());
        window.setRootViewController(nav);
        window.makeKeyAndVisible();
    }
    void TearDown() override
    {
        // Detach the shared delegate and run the queued events while the clock and the window
        // still exist.
        nav->setDelegate(nullptr);
        testsupport::drainEvents();
    }
    // Relies on SetUp() having shown the window, which loads the chat's view and so creates the
    // thumbnail.
    PictureScreen *browser()
    {
        auto *screen = new PictureScreen;
        screen->thumbnail = chat->thumbnail;
        return screen;
    }
    // A moving copy: a picture directly in the container showing the given colour.
    ImageView *copyShowing(const QColor &color) const
    {
        // Searching direct children leaves out the thumbnail and the big picture, which sit inside
        // their own screens' views. Pixel (50, 50) is the middle of the 100 x 100 test picture.
        // With no visible match the result is null, which the tests use to show that a copy has
        // gone.
        for (ImageView *view : nav->view()->findChildren<ImageView *>(Qt::FindDirectChildrenOnly))
            if (view->isVisible() && view->image().pixelColor(50, 50) == color)
                return view;
        return nullptr;
    }
    bool takesTouches() const { return static_cast<View *>(nav->view())->isUserInteractionEnabled(); }
};

} // namespace

TEST_F(ZoomTransition, OpeningGrowsTheThumbnailsCopyIntoThePictureOverTheDimmedChat)
{
    PictureScreen *screen = browser();
    nav->pushViewController(screen, true);
    EXPECT_FALSE(takesTouches()) << "no touches until the browser has been shown";
    QPointer<QWidget> snapshot = QNAnimatedTransition::snapshot(chat);
    ASSERT_TRUE(snapshot) << "the push keeps a snapshot of the covered chat";
    // The arriving copy starts at 80 / 400 of its size at the thumbnail's centre.
    ImageView *arriving = copyShowing(Qt::blue);
    ASSERT_TRUE(arriving);
    EXPECT_NEAR(arriving->scale(), 0.2, 1e-9);
    // geometry() is in whole units, hence the tolerance of 1 around the thumbnail's centre (80,
    // 340).
    EXPECT_NEAR(QRectF(arriving->geometry()).center().x(), 80, 1);
    EXPECT_NEAR(QRectF(arriving->geometry()).center().y(), 340, 1);
    // Both originals are transparent while their copies move; otherwise each picture would be seen
    // twice.
    EXPECT_EQ(screen->picture->alpha(), 0.0);
    EXPECT_EQ(chat->thumbnail->alpha(), 0.0);
    EXPECT_DOUBLE_EQ(QNTranslationScaleTransitionAnimator(nullptr, nullptr, true).transitionDuration(nullptr), 0.4);

    // Halfway: the chat's snapshot darkens, the browser is already opaque (after 0.4 x 4/9 s).
    clock.advance(0.2);
    auto *browserView = static_cast<View *>(screen->view());
    EXPECT_EQ(browserView->alpha(), 1.0);
    View *dim = snapshot->findChild<View *>();
    ASSERT_TRUE(dim);
    // The last frame lies at most a sixtieth of a second before the sample.
    EXPECT_LE(dim->alpha(), Animation::eased(0.5, Animation::Curve::EaseOut) + 0.01);
    // One frame of 1/60 s is about 0.042 of the 0.4 s run, so the lower bound is the eased value
    // at about 0.458 instead of 0.5.
    EXPECT_GE(dim->alpha(), Animation::eased(0.5 - 1.0 / 60 / 0.4, Animation::Curve::EaseOut) - 0.01);
    EXPECT_GT(arriving->scale(), 0.2);
    EXPECT_LT(arriving->scale(), 1.0);
    testsupport::screenshot(&window, QStringLiteral("browser-opening-zoom-halfway"));
    EXPECT_EQ(copyShowing(Qt::red), nullptr) << "the leaving copy has faded out and gone";

    // Now 0.45 s after the push, past the 0.4 s duration: copies gone, originals opaque again,
    // touches back on.
    clock.advance(0.25);
    EXPECT_EQ(nav->topViewController(), screen);
    EXPECT_TRUE(takesTouches());
    EXPECT_EQ(copyShowing(Qt::blue), nullptr);
    EXPECT_EQ(screen->picture->alpha(), 1.0);
    EXPECT_EQ(chat->thumbnail->alpha(), 1.0);
    // The snapshot outlives the opening, hidden and without its dimming view, because it is kept
    // for the way back.
    EXPECT_FALSE(snapshot->isVisible());
    EXPECT_EQ(snapshot->findChild<View *>(), nullptr);
}

TEST_F(ZoomTransition, ClosingShrinksOntoTheThumbnailAndClearsTheSnapshotSoTheNextOpeningTakesANewOne)
{
    PictureScreen *screen = browser();
    nav->pushViewController(screen, true);
    // Longer than the 0.4 s opening, so the pop starts from a finished push.
    clock.advance(0.5);
    QPointer<QWidget> first = QNAnimatedTransition::snapshot(chat);
    ASSERT_TRUE(first);
    nav->popViewControllerAnimated(true);
    // The leaving copy starts at the picture's size and shrinks to the thumbnail's centre.
    ImageView *shrinking = copyShowing(Qt::red);
    ASSERT_TRUE(shrinking);
    // The leaving copy has the thumbnail's height of 80 and has to look 400 high at first: 400 /
    // 80 = 5.
    EXPECT_NEAR(shrinking->scale(), 5.0, 1e-9);
    EXPECT_NEAR(QRectF(shrinking->geometry()).center().y(), 333, 1);
    EXPECT_TRUE(chat->view()->isVisible()) << "the chat lies above the browser, unfaded";
    // 0.31 s is just short of the 0.32 s close and the next step reaches 0.33 s, so the two checks
    // enclose its end.
    clock.advance(0.31);
    EXPECT_NE(nav->activeTransitionContext(), nullptr) << "the close takes 0.32 s";
    clock.advance(0.02);
    EXPECT_EQ(nav->activeTransitionContext(), nullptr);
    EXPECT_EQ(nav->topViewController(), chat);
    EXPECT_EQ(QNAnimatedTransition::snapshot(chat), nullptr);
    EXPECT_EQ(copyShowing(Qt::red), nullptr);
    EXPECT_EQ(chat->thumbnail->alpha(), 1.0);

    nav->pushViewController(browser(), true);
    clock.advance(0.5);
    EXPECT_NE(QNAnimatedTransition::snapshot(chat), nullptr);
}

TEST_F(ZoomTransition, HooksKeepThePlatformsBehaviourAndOnlyTheSharedDelegateSnapshotsAndBlocks)
{
    QStringList log;
    chat->log = &log;
    // A standard push and pop (no animator): the chat's snapshot of the push stays, and a later
    // push from it reuses it.
    auto *plain = new ViewController;
    // A plain controller supplies no animator, so this push takes the standard transition, yet the
    // chat still gets its snapshot.
    nav->pushViewController(plain, true);
    EXPECT_EQ(log, QStringList({"chat:willDisappear"})) << "the hooked disappearance still runs the screen's own";
    QPointer<QWidget> kept = QNAnimatedTransition::snapshot(chat);
    ASSERT_TRUE(kept);
    clock.advance(1.0);
    QPointer<ViewController> popped = plain;
    nav->popViewControllerAnimated(true);
    clock.advance(1.0);
    EXPECT_NE(QNAnimatedTransition::snapshot(plain), nullptr) << "a screen being removed keeps a snapshot";
    EXPECT_EQ(QNAnimatedTransition::snapshot(chat), kept.data());
    nav->pushViewController(new ViewController, false);
    // Comparing pointers shows that the very same snapshot is reused, not an equal new one.
    EXPECT_EQ(QNAnimatedTransition::snapshot(chat), kept.data());
    nav->popViewControllerAnimated(false);

    // Another delegate: no snapshot, no touch block.
    NavigationControllerDelegate other;
    auto *second = new ThumbnailScreen;
    auto *otherNav = new NavigationController(second);
    Window otherWindow;
    // The same kind of animated push under an ordinary delegate: the snapshot and the touch block
    // depend on the shared delegate, not on the navigation controller.
    otherNav->setDelegate(&other);
    otherWindow.setRootViewController(otherNav);
    otherWindow.makeKeyAndVisible();
    otherNav->pushViewController(new ViewController, true);
    EXPECT_EQ(QNAnimatedTransition::snapshot(second), nullptr);
    EXPECT_TRUE(static_cast<View *>(otherNav->view())->isUserInteractionEnabled());
    clock.advance(1.0);
    otherNav->setDelegate(nullptr);
}

TEST(ZoomTransitionCopies, PicturesAreSharedAndOtherViewsDrawnOnceAndAMissingStartGrowsFromTheCorner)
{
    ImageView image(zoomTestPicture(Qt::green));
    // Size, scale and content mode are all set explicitly, so the checks below show that each is
    // carried over to the copy.
    image.resize(40, 30);
    image.setScale(2);
    image.setContentMode(ContentMode::AspectFill);
    std::unique_ptr<QWidget> copy(QNTranslationScaleTransitionAnimator::newAnimationViewFromView(&image));
    auto *imageCopy = qobject_cast<ImageView *>(copy.get());
    ASSERT_TRUE(imageCopy);
    // Equal cache keys mean that both QImages refer to the same pixel data.
    EXPECT_EQ(imageCopy->image().cacheKey(), image.image().cacheKey()) << "the copy shares the picture";
    EXPECT_EQ(imageCopy->size(), QSize(40, 30));
    EXPECT_EQ(imageCopy->scale(), 2.0);
    EXPECT_EQ(imageCopy->contentMode(), ContentMode::AspectFill);

    View plain;
    plain.resize(30, 20);
    plain.setBackgroundColor(Qt::magenta);
    // A view that is not an image view is rendered into a picture, so the caller gets an ImageView
    // here too and owns it.
    std::unique_ptr<QWidget> drawn(QNTranslationScaleTransitionAnimator::newAnimationViewFromView(&plain));
    ASSERT_TRUE(qobject_cast<ImageView *>(drawn.get()));
    EXPECT_EQ(qobject_cast<ImageView *>(drawn.get())->image().pixelColor(5, 5), QColor(Qt::magenta));
    EXPECT_EQ(QNTranslationScaleTransitionAnimator::newAnimationViewFromView(nullptr), nullptr);

    // No view, or one outside any superview: the container's corner.
    QWidget container;
    EXPECT_EQ(QNTranslationScaleTransitionAnimator::centerPointForView(nullptr, &container), QPointF(0, 0));
    EXPECT_EQ(QNTranslationScaleTransitionAnimator::centerPointForView(&plain, &container), QPointF(0, 0));
    auto *inside = new View(&container);
    inside->setFrame(QRectF(10, 20, 30, 40));
    // The centre in container coordinates: (10 + 30 / 2, 20 + 40 / 2) = (25, 40).
    EXPECT_EQ(QNTranslationScaleTransitionAnimator::centerPointForView(inside, &container), QPointF(25, 40));
}
