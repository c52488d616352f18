// The zooming page and the picture pages of the media browser, headless on the manual clock:
// zoom limits and double taps over several picture sizes, the one background downscale of a very
// large picture, the delayed crop, the picture menu, the full-size button and auto-load, and the
// animated-picture page.
#include "KVApp.h"
#include "TestSupport.h"

#include "KVImageDisplayMenuView.h"
#include "KVLocalizedHelper.h"
#include "KVNavigationController.h"
#include "QNGifPreviewController.h"
#include "QNImagePreviewController.h"
#include "QNRingProgressView.h"
#include "QNZoomingScrollView.h"
#include "QStringPrinter.h"

#include <platform/Device.h>
#include <platform/NotificationCenter.h>
#include <platform/ui/AnimatedImage.h>
#include <platform/StatusBarOrientation.h>
#include <platform/UserDefaults.h>
#include <platform/ui/Button.h>
#include <platform/ui/Label.h>
#include <platform/ui/Window.h>

#include <gtest/gtest.h>

#include <QBuffer>
#include <QPainter>

#include <cmath>

namespace {

QImage zoomingPicture(int w, int h, const QColor &c = QColor(90, 160, 60))
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(c);
    return image;
}

// An asset that is already whole: the shown image and the original are the same picture and the
// resolution is known, so a page can display it without asking the loaders.
std::shared_ptr<QNAsset> loadedPicture(int w, int h)
{
    auto asset = std::make_shared<QNAsset>();
    asset->type = QNAssetTypePicture;
    asset->underlyingImage = zoomingPicture(w, h);
    asset->originImage = asset->underlyingImage;
    asset->originResolution = QSizeF(w, h);
    return asset;
}

// Scripted loaders: what the assets ask of the web side, answered when the test says.
struct ScriptedAssetLoaders {
    // Installs loaders that record each request and keep its callback instead of answering.
    // Entries are appended in request order, so downloads[i], downloadAnswers[i] and progresses[i]
    // belong to the same download. The lambdas capture this, so the object must stay in place
    // while they are installed.
    ScriptedAssetLoaders()
    {
        QNAssetLoaders loaders;
        loaders.queryImageCache = [this](const QString &key, std::function<void(const QImage &, const QByteArray &)> answer) {
            queried << key;
            cacheAnswers << answer;
        };
        loaders.downloadImage = [this](const QUrl &url, QNAssetLoaders::Progress progress,
                                       std::function<void(const QImage &, const QByteArray &, const QString &)> done) {
            downloads << url.toString();
            downloadAnswers << done;
            progresses << progress;
            // Cancelling does nothing here, so a recorded callback can still be called after a
            // cancel.
            return QNAssetLoaders::Cancel([] {});
        };
        QNAsset::setLoaders(loaders);
    }
    // Replaces the loaders with empty ones, because the installed lambdas point into this object.
    ~ScriptedAssetLoaders() { QNAsset::setLoaders({}); }
    QStringList queried;
    QList<std::function<void(const QImage &, const QByteArray &)>> cacheAnswers;
    QStringList downloads;
    QList<std::function<void(const QImage &, const QByteArray &, const QString &)>> downloadAnswers;
    QList<QNAssetLoaders::Progress> progresses;
};

// One zooming page of 375 x 667 on its own, without a controller. The scales expected in its tests
// all follow from that size.
class ZoomingPage : public ::testing::Test {
protected:
    void SetUp() override
    {
        KVLocalizedHelper::shared().changeBundle(QStringLiteral("zh-Hans"));
        zoom = std::make_unique<QNZoomingScrollView>();
        // Connected before any asset is set, so the count includes the very first downscale.
        QObject::connect(zoom.get(), &QNZoomingScrollView::downscaleStarted, [this] { ++downscales; });
        zoom->resize(375, 667);
        zoom->show();
    }
    // Keeps its own reference to the asset until the next call, then runs the queued events so
    // that the picture is in place when the test goes on.
    void show(const std::shared_ptr<QNAsset> &asset)
    {
        held = asset;
        zoom->setAsset(asset);
        testsupport::drainEvents();
    }
    // One second is enough for a double tap's zoom to end, so the scale read afterwards is the
    // final one.
    void settle() { clock.advance(1.0); testsupport::drainEvents(); }
    // The picture's rectangle in content coordinates, with the zoom and the centring already
    // applied.
    QRectF pictureFrame() const { return zoom->contentGeometry(zoom->assetImageView()); }

    testsupport::ManualClock clock;
    std::unique_ptr<QNZoomingScrollView> zoom;
    std::shared_ptr<QNAsset> held;
    quint64 downscales = 0; // the page's background downscales started
};

TEST_F(ZoomingPage, PicturesOpenFittedWithLimitsThatFollowTheirSize)
{
    const double screen = platform::Device::current().screen().size.height();
    ASSERT_GT(3000, screen); // the long pictures below are long on this screen
    // The smallest zoom fits the picture but does not enlarge it. 750 x 1000 gives min(375 / 750,
    // 667 / 1000) = 0.5; 200 x 300 would give 1.875 and is held at 1. A long picture is fitted by
    // its width alone: 750 x 3000 opens at 0.5, not at 667 / 3000 = 0.22, which would leave a thin
    // strip.
    const struct {
        int w, h;
        double min, max;
    } rows[] = {
        {750, 1000, 0.5, 2},
        {200, 300, 1, 4},
        {750, 1334, 0.5, 2},
        {750, 3000, 0.5, 3000.0 / 667},          // long: fitted to the width
        {2000, 10000, 375.0 / 2000, 10000.0 / 667}, // long and very large: no downscale
        {300, 3000, 1, 3000.0 / 667 + 0},          // long and narrower than the page: opens at 1
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(testing::Message() << row.w << "x" << row.h);
        // Taken anew for each row, so a downscale is blamed on the picture that started it.
        const quint64 compressions = downscales;
        show(loadedPicture(row.w, row.h));
        EXPECT_NEAR(zoom->minimumZoomScale(), row.min, 1e-9);
        if (row.w == 300) {
            // The limit is the inverse of the scale that would fit the whole picture: min(1.25,
            // 0.222) is 0.222, which gives about 4.5.
            EXPECT_NEAR(zoom->maximumZoomScale(), 1 / qMin(375.0 / 300, 667.0 / 3000), 1e-9);
        }
        else {
            EXPECT_NEAR(zoom->maximumZoomScale(), row.max, 1e-9);
        }
        EXPECT_NEAR(zoom->zoomScale(), row.min, 1e-9);
        // The view still holds the full-size picture, also for 2000 x 10000, whose 20,000,000
        // pixels are more than those of the picture that is downscaled in a later test.
        EXPECT_EQ(zoom->assetImageView()->image().size(), QSize(row.w, row.h));
        // Shown at the zoom, centred where it is smaller than the page.
        const QRectF frame = pictureFrame();
        EXPECT_NEAR(frame.width(), row.w * row.min, 1e-6);
        EXPECT_NEAR(frame.height(), row.h * row.min, 1e-6);
        // Margins are rounded down to whole units. 200 x 300 at zoom 1 leaves (375 - 200) / 2 =
        // 87.5, so x is 87; vertically 183.5 becomes 183.
        if (frame.width() < 375) {
            EXPECT_EQ(frame.x(), std::floor((375 - frame.width()) / 2));
        }
        if (frame.height() < 667) {
            EXPECT_EQ(frame.y(), std::floor((667 - frame.height()) / 2));
        }
        EXPECT_EQ(downscales, compressions);
    }
}

TEST_F(ZoomingPage, DoubleTapZoomsToFitThenBackAndASingleTapWaitsForTheSecondTap)
{
    // Notes which gestures the page reports and in what order, so a double tap that also counted
    // as a single one would show up as an extra entry.
    struct Recorder : QNZoomingScrollViewDelegate {
        QStringList seen;
        void zoomScrollViewDidSingleTaped(QNZoomingScrollView *) override { seen << "single"; }
        void zoomScrollViewDidDoubleTaped(QNZoomingScrollView *) override { seen << "double"; }
        void zoomScrollViewDidLongPressed(QNZoomingScrollView *) override { seen << "long"; }
    } recorder;
    zoom->setGestureDetectingDelegate(&recorder);
    // The first two rows zoom until the side that left a margin fills the page: 375 / 200 = 1.875
    // and 667 / 1000 = 0.667. The third has no margin to fill at its smallest zoom, so it goes to
    // the mean of its limits, (2 + 0.5) / 2 = 1.25.
    const struct {
        int w, h;
        double first; // the zoom of the first double tap
    } rows[] = {
        {200, 300, 375.0 / 200},      // narrower than the page: its width fills it
        {750, 1000, 667.0 / 1000},    // fitted by width: its height fills the page
        {750, 1334, (2 + 0.5) / 2.0}, // fills the page: half-way between the limits
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(testing::Message() << row.w << "x" << row.h);
        recorder.seen.clear();
        show(loadedPicture(row.w, row.h));
        const double min = zoom->minimumZoomScale();
        QWidget *picture = zoom->assetImageView();
        const QPointF middle(picture->width() / 2.0, picture->height() / 2.0);
        // The clock stands still between the two taps, so they fall within the double-tap time.
        testsupport::tap(picture, middle);
        testsupport::tap(picture, middle);
        settle();
        EXPECT_NEAR(zoom->zoomScale(), row.first, 1e-9);
        // Checked after a whole second, when a single tap that was still waiting would have been
        // reported as well.
        EXPECT_EQ(recorder.seen, QStringList{"double"});
        // Zoomed around the tapped point: the picture's middle stays in the page's middle
        // where the content allows.
        const QPointF centre = (zoom->contentOffset() + QPointF(187.5, 333.5) - pictureFrame().topLeft()) / zoom->zoomScale();
        EXPECT_NEAR(centre.x(), row.w / 2.0, 1.0);
        EXPECT_NEAR(centre.y(), row.h / 2.0, 1.0);
        // The second double tap goes back.
        const QPointF onScreen = zoom->assetImageView()->mapFrom(zoom.get(), QPoint(187, 333));
        testsupport::tap(zoom->assetImageView(), onScreen);
        testsupport::tap(zoom->assetImageView(), onScreen);
        settle();
        EXPECT_NEAR(zoom->zoomScale(), min, 1e-9);
    }
    // One tap is reported once the time for a second has gone by, not before.
    recorder.seen.clear();
    testsupport::tap(zoom->tapView(), QPointF(5, 5));
    // Half the interval leaves the tap undecided; the next step brings the total to one and a half
    // intervals, when no second tap can join it.
    clock.advance(platform::TapGestureRecognizer::kTapInterval / 2);
    testsupport::drainEvents();
    EXPECT_TRUE(recorder.seen.isEmpty());
    clock.advance(platform::TapGestureRecognizer::kTapInterval);
    testsupport::drainEvents();
    EXPECT_EQ(recorder.seen, QStringList{"single"});
    // The recorder lives on this test's stack while the page belongs to the fixture and outlives
    // it, so the pointer is taken back here.
    zoom->setGestureDetectingDelegate(nullptr);
}

TEST_F(ZoomingPage, AVeryLargePictureIsShownFromOneBackgroundCopyAndCroppedAfterMovementStops)
{
    auto asset = loadedPicture(4400, 4000); // 17,600,000 pixels
    const quint64 before = downscales;
    show(asset);
    // Further requests while the first downscale is under way must not start another one.
    zoom->updateDisplayImageIfNeed();
    zoom->updateDisplayImageIfNeed();
    // The copy is made in the background, in real time, so advancing the manual clock would not
    // bring it; the drain then lets the page take it over.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !asset->compressedImage.isNull(); }));
    testsupport::drainEvents();
    EXPECT_EQ(downscales, before + 1);
    // The longer side is brought to 3000 and the other follows: 4000 x 3000 / 4400 = 2727.
    EXPECT_EQ(asset->compressedImage.size(), QSize(3000, 2727));
    EXPECT_EQ(zoom->assetImageView()->image().cacheKey(), asset->compressedImage.cacheKey());
    // Shown again (a page coming back): the kept copy, no new downscale.
    zoom->setAsset(nullptr);
    show(asset);
    EXPECT_EQ(zoom->assetImageView()->image().cacheKey(), asset->compressedImage.cacheKey());
    EXPECT_EQ(downscales, before + 1);

    // Zoomed in and moved: no crop until half a second after the last movement.
    zoom->setZoomScale(zoom->maximumZoomScale());
    zoom->setContentOffset(QPointF(500, 400));
    clock.advance(0.3);
    // A second movement at 0.3 s starts the wait again. The check 0.45 s later is 0.75 s after the
    // first movement, so a delay counted from that one would already have produced a crop. Another
    // 0.06 s makes 0.51 s since the last movement.
    zoom->setContentOffset(QPointF(520, 410));
    clock.advance(0.45);
    testsupport::drainEvents();
    // The crop view may not have been created yet, so both no view and a hidden one count as no
    // crop.
    EXPECT_TRUE(!zoom->cropedImageView() || zoom->cropedImageView()->isHidden());
    clock.advance(0.06);
    testsupport::drainEvents();
    ASSERT_TRUE(zoom->cropedImageView());
    EXPECT_FALSE(zoom->cropedImageView()->isHidden());
    // Pixels of the original picture per unit of content. The crop is measured in the 4400 wide
    // original, not in the 3000 wide copy, which is what makes it sharper than the picture
    // beneath. The visible rectangle is multiplied by this and rounded outwards to whole pixels.
    const double e = 4400.0 / zoom->contentSize().width();
    EXPECT_EQ(zoom->cropedImageView()->image().size(),
              QRectF(QPointF(520, 410) * e, QSizeF(375 * e, 667 * e)).toAlignedRect().size());
    // The crop lies exactly over the visible part of the content, so it covers the page from the
    // current scroll position.
    EXPECT_EQ(zoom->contentGeometry(zoom->cropedImageView()), QRectF(QPointF(520, 410), QSizeF(375, 667)));
    // A new zoom hides it; back at the minimum nothing is cropped.
    zoom->setZoomScale(zoom->minimumZoomScale(), false);
    zoom->zoomToRect(QRectF(0, 0, 4400, 4000), false);
    EXPECT_TRUE(zoom->cropedImageView()->isHidden());
    zoom->setContentOffset(QPointF(0, 0));
    // Longer than the half-second delay, so a crop that was due would have appeared by now.
    clock.advance(0.6);
    testsupport::drainEvents();
    EXPECT_TRUE(zoom->cropedImageView()->isHidden());
}

TEST_F(ZoomingPage, TheRingShowsOnlyItsOwnAssetsProgressClamped)
{
    // No image is set, so the page has nothing to show and the ring can be tested by itself.
    auto asset = std::make_shared<QNAsset>();
    asset->type = QNAssetTypePicture;
    show(asset);
    zoom->showLoadingIndicator();
    // The notification names its asset by address, which is how a page tells its own progress from
    // that of its neighbours. The checks follow without draining events, so the ring has to be
    // updated before post() returns.
    auto post = [](const std::shared_ptr<QNAsset> &a, double f) {
        platform::NotificationCenter::defaultCenter().post(
            QNAssetLoadingPregressNotification,
            QVariantMap{{kAssetLoadedProgressKey, f}, {kLoadingAssetKey, QVariant::fromValue(quintptr(a.get()))}});
    };
    auto other = std::make_shared<QNAsset>();
    post(other, 0.7);
    EXPECT_EQ(zoom->loadingIndicator()->progress(), 0);
    post(asset, 0.4);
    EXPECT_DOUBLE_EQ(zoom->loadingIndicator()->progress(), 0.4);
    // A fraction above 1 is cut to a full ring.
    post(asset, 1.3);
    EXPECT_DOUBLE_EQ(zoom->loadingIndicator()->progress(), 1.0);
    EXPECT_TRUE(zoom->loadingIndicator()->isVisible());
    zoom->hideLoadingIndicator();
    EXPECT_FALSE(zoom->loadingIndicator()->isVisible());
    // Hiding also resets the ring, so the next load does not begin with old progress.
    EXPECT_EQ(zoom->loadingIndicator()->progress(), 0);
}

TEST(PictureMenu, TheFullSizeButtonCarriesTheSizeAndTapsReachOnlyADelegate)
{
    KVLocalizedHelper::shared().changeBundle(QStringLiteral("zh-Hans"));
    KVImageDisplayMenuView menu;
    menu.resize(375, 50);
    menu.show();
    EXPECT_TRUE(menu.downloadBtn()->isHidden());
    // No list button has been made at this point, so code using listBtn() has to expect null.
    EXPECT_EQ(menu.listBtn(), nullptr);
    // Sizes of zero or less are left out of the text. The others step by 1024: 2048 / 1024 = 2.00
    // and 1572864 / 1024 / 1024 = 1.50. Bytes are shown without decimals.
    const struct {
        qint64 size;
        const char *text;
    } rows[] = {{0, "查看原图"}, {-5, "查看原图"}, {500, "查看原图(500B)"}, {2048, "查看原图(2.00KB)"}, {1572864, "查看原图(1.50M)"}};
    for (const auto &row : rows) {
        menu.updateDownloadBtnDisplay(true, row.size);
        EXPECT_FALSE(menu.downloadBtn()->isHidden());
        EXPECT_EQ(menu.downloadLabel()->text(), QString::fromUtf8(row.text));
        // The button follows the width of its text plus 32 of padding, so it has to be resized
        // whenever the size in the text changes.
        EXPECT_NEAR(menu.downloadBtn()->width(), menu.downloadLabel()->width() + 32, 1);
    }
    menu.updateDownloadBtnDisplay(false, 100);
    EXPECT_TRUE(menu.downloadBtn()->isHidden());
    menu.updateSaveBtnDisplay(false);
    EXPECT_TRUE(menu.saveBtn()->isHidden());
    menu.updateSaveBtnDisplay(true);
    EXPECT_FALSE(menu.saveBtn()->isHidden());
    // Buttons are placed from the right edge: the first spans 315 to 365, which leaves 10 free,
    // and the save button spans 265 to 315, directly beside it.
    EXPECT_EQ(menu.moreBtn()->frame(), QRectF(375 - 60, 0, 50, 50));
    EXPECT_EQ(menu.saveBtn()->frame(), QRectF(375 - 110, 0, 50, 50));

    struct Recorder : KVImageDisplayMenuViewDelegate {
        QStringList seen;
        void playMenuDidClickSaveBtn() override { seen << "save"; }
        void playMenuDidClickListBtn() override { seen << "list"; }
        void playMenuDidClickMoreBtn() override { seen << "more"; }
        void playMenuDidClickDownloadBtn() override { seen << "download"; }
    } recorder;
    // The button was hidden further up and has to be visible again to be tapped.
    menu.updateDownloadBtnDisplay(true, 1);
    menu.setDelegate(&recorder);
    testsupport::tap(menu.saveBtn());
    testsupport::tap(menu.moreBtn());
    testsupport::tap(menu.downloadBtn());
    EXPECT_EQ(recorder.seen, (QStringList{"save", "more", "download"}));
    menu.setDelegate(nullptr);
    // Without a delegate the tap is dropped, so the list still holds the three earlier entries.
    testsupport::tap(menu.saveBtn());
    EXPECT_EQ(recorder.seen.size(), 3);
}

// Pages inside a navigation controller in a real window, with scripted loading. The window is
// released in TearDown(), while the clock and the loaders still exist.
class PicturePages : public ::testing::Test {
protected:
    void SetUp() override
    {
        KVLocalizedHelper::shared().changeBundle(QStringLiteral("zh-Hans"));
        window = std::make_unique<platform::Window>();
        root = new platform::ViewController;
        nav = new KVNavigationController(root);
        window->setRootViewController(nav);
        // Registered globally, so TearDown() has to take it back before the window is destroyed.
        platform::Window::setAppDelegateWindow(window.get());
        window->setFrame(QRectF(0, 0, 375, 812));
        window->makeKeyAndVisible();
    }
    void TearDown() override
    {
        // The auto-load setting and the orientation are shared by the whole process; a value left
        // behind would change how the pages of later tests behave.
        platform::UserDefaults::standard().remove(QNuserDefaultsKeyOfReviewPicAutoLoadOriginState);
        platform::setStatusBarOrientation(platform::InterfaceOrientation::Portrait);
        platform::Window::setAppDelegateWindow(nullptr);
        window.reset();
    }
    // Pushed without animation, so the page has appeared by the time this returns. The navigation
    // controller holds the page, so the pointer should not be used once the page has been popped.
    template <typename Page>
    Page *push(const std::shared_ptr<QNAsset> &asset)
    {
        auto *page = new Page(KVApp::shared().chatLinks(), asset);
        nav->pushViewController(page, false);
        testsupport::drainEvents();
        return page;
    }
    // Covers the current page with an empty one and uncovers it again, so the page goes through a
    // second appearance while keeping its asset and state.
    void showAgain()
    {
        nav->pushViewController(new platform::ViewController, false);
        testsupport::drainEvents();
        nav->popViewControllerAnimated(false);
        testsupport::drainEvents();
    }
    // The resolution is known before anything is loaded, so a page can choose between the
    // thumbnail and the full picture. The size is kept as text; 1572864 bytes appear on the button
    // as 1.50M.
    static std::shared_ptr<QNAsset> webPicture(const QSizeF &size)
    {
        auto asset = QNAsset::assetWithURL(QUrl("https://pictures.example/p.jpg"));
        asset->originResolution = size;
        asset->fileSize = QStringLiteral("1572864");
        return asset;
    }

    testsupport::ManualClock clock;
    ScriptedAssetLoaders loaders;
    std::unique_ptr<platform::Window> window;
    platform::ViewController *root = nullptr;
    KVNavigationController *nav = nullptr;
};

TEST_F(PicturePages, TheMenuShowsForFiveSecondsEachTimeThePageAppears)
{
    auto *page = push<QNImagePreviewController>(loadedPicture(300, 200));
    ASSERT_TRUE(page->menuControl());
    EXPECT_TRUE(page->menuControl()->isVisible());
    // 40 above the bottom with a home indicator.
    EXPECT_EQ(page->menuControl()->frame().bottom(), page->view()->height() - 40);
    clock.advance(4.9);
    EXPECT_TRUE(page->menuControl()->isVisible());
    // Done at 4.9 s: if zooming restarted the five seconds, the menu would still be visible at 5.1
    // s below.
    page->zoomScrollView()->setZoomScale(page->zoomScrollView()->maximumZoomScale()); // zooming does not bring it back
    clock.advance(0.2);
    EXPECT_FALSE(page->menuControl()->isVisible());
    showAgain();
    EXPECT_TRUE(page->menuControl()->isVisible());
    clock.advance(5.1);
    EXPECT_FALSE(page->menuControl()->isVisible());
}

TEST_F(PicturePages, AReducedPictureOffersItsFullSizeWhichLoadsOnATap)
{
    auto asset = webPicture(QSizeF(3000, 2000)); // large: the thumbnail first
    auto *page = push<QNImagePreviewController>(asset);
    EXPECT_TRUE(page->menuControl()->saveBtn()->isHidden());
    EXPECT_TRUE(page->zoomScrollView()->loadingIndicator()->isVisible());
    ASSERT_EQ(loaders.cacheAnswers.size(), 1);
    // The first miss makes the asset ask the cache a second time, which is why a second answer
    // exists on the next line. The second miss starts the download.
    loaders.cacheAnswers[0](QImage(), {});
    loaders.cacheAnswers[1](QImage(), {});
    // The reduced picture is requested by a size suffix on the address. 3000 x 2000 fitted into
    // 960 x 960 is 960 x 640, the size answered below.
    ASSERT_EQ(loaders.downloads, QStringList{"https://pictures.example/p.jpg_960x960.jpg"});
    loaders.downloadAnswers[0](zoomingPicture(960, 640), "thumb", {});
    testsupport::drainEvents();
    // Saving becomes possible with the reduced picture; it does not wait for the full size.
    EXPECT_FALSE(page->menuControl()->saveBtn()->isHidden());
    EXPECT_FALSE(page->menuControl()->downloadBtn()->isHidden());
    EXPECT_EQ(page->menuControl()->downloadLabel()->text(), QStringLiteral("查看原图(1.50M)"));
    EXPECT_EQ(page->zoomScrollView()->assetImageView()->image().size(), QSize(960, 640));

    testsupport::tap(page->menuControl()->downloadBtn());
    EXPECT_TRUE(page->menuControl()->downloadBtn()->isHidden());
    EXPECT_TRUE(page->zoomScrollView()->loadingIndicator()->isVisible());
    ASSERT_EQ(loaders.downloads.size(), 2);
    // The full size is the plain address without the suffix.
    EXPECT_EQ(loaders.downloads[1], QStringLiteral("https://pictures.example/p.jpg"));
    loaders.downloadAnswers[1](zoomingPicture(3000, 2000), "full", {});
    testsupport::drainEvents();
    EXPECT_TRUE(page->menuControl()->downloadBtn()->isHidden());
    EXPECT_FALSE(page->zoomScrollView()->loadingIndicator()->isVisible());
    EXPECT_EQ(page->zoomScrollView()->assetImageView()->image().size(), QSize(3000, 2000));
    // Now whole: shown again, no full-size button.
    showAgain();
    EXPECT_TRUE(page->menuControl()->downloadBtn()->isHidden());
}

TEST_F(PicturePages, WithAutoLoadTheFullSizeFollowsTheThumbnailWithoutButtonOrRing)
{
    // Set before the page is created, so that the page finds the setting from its start.
    platform::UserDefaults::standard().setValue(QNuserDefaultsKeyOfReviewPicAutoLoadOriginState, true);
    auto asset = webPicture(QSizeF(3000, 2000));
    auto *page = push<QNImagePreviewController>(asset);
    EXPECT_TRUE(page->autoLoadOriginPic());
    loaders.cacheAnswers[0](QImage(), {});
    loaders.cacheAnswers[1](QImage(), {});
    // The thumbnail's arrival is enough to start the second download; nothing is tapped.
    loaders.downloadAnswers[0](zoomingPicture(960, 640), "thumb", {});
    testsupport::drainEvents();
    ASSERT_EQ(loaders.downloads.size(), 2);
    EXPECT_EQ(loaders.downloads[1], QStringLiteral("https://pictures.example/p.jpg"));
    EXPECT_TRUE(page->menuControl()->downloadBtn()->isHidden());
    // The full-size download has not been answered yet, so the ring stays hidden while that load
    // is still running.
    EXPECT_FALSE(page->zoomScrollView()->loadingIndicator()->isVisible());
}

TEST_F(PicturePages, ASingleTapClosesExceptJustAfterATurnAndALongPressWaitsForTheLoad)
{
    auto *page = push<QNImagePreviewController>(webPicture(QSizeF(300, 200)));
    QPointer<QNImagePreviewController> alive(page);
    // Loading: a long press opens nothing.
    ASSERT_TRUE(page->asset()->loadingInProgress());
    // Calls the delegate method directly, which tests the page's own decision without the time a
    // real press takes.
    page->zoomScrollViewDidLongPressed(page->zoomScrollView());
    EXPECT_FALSE(page->shareSheetView());
    // A cache hit on the first question ends the load, and the same long press now opens the
    // sheet.
    loaders.cacheAnswers[0](zoomingPicture(300, 200), "cached");
    testsupport::drainEvents();
    page->zoomScrollViewDidLongPressed(page->zoomScrollView());
    EXPECT_TRUE(page->shareSheetView());
    page->hideShareSheetHandle();

    // A single tap reported 0.2 s after a turn is ignored; one after the lock has gone closes.
    platform::setStatusBarOrientation(platform::InterfaceOrientation::LandscapeLeft);
    clock.advance(0.2);
    page->zoomScrollViewDidSingleTaped(page->zoomScrollView());
    testsupport::drainEvents();
    EXPECT_EQ(nav->topViewController(), page);
    clock.advance(0.11);
    // Through the gesture: reported once the double-tap time has passed.
    testsupport::tap(page->zoomScrollView()->tapView(), QPointF(5, 5));
    // First the wait for a second tap runs out and the page starts to close, then a further second
    // lets the closing transition end.
    clock.advance(platform::TapGestureRecognizer::kTapInterval + 0.01);
    clock.advance(1);
    testsupport::drainEvents();
    EXPECT_EQ(nav->topViewController(), root);
}

TEST_F(PicturePages, AnAnimatedPicturePageLoadsWhenGivenItsAssetAndPlaysIt)
{
    // The capital extension still gives an animated picture, so the type does not depend on the
    // case of the address.
    auto asset = QNAsset::assetWithURL(QUrl("https://pictures.example/spin.GIF"));
    ASSERT_EQ(asset->type, QNAssetTypeAnimatedPicture);
    // Built directly instead of through push(), so the requests can be counted before the page is
    // shown.
    auto *page = new QNGifPreviewController(KVApp::shared().chatLinks(), asset);
    // Made for a neighbour: loading before it is shown, once however often it is given.
    EXPECT_EQ(loaders.queried.size(), 1);
    // Giving the same asset again must not ask the cache twice; showing the page afterwards does
    // not either.
    page->setAsset(asset);
    EXPECT_EQ(loaders.queried.size(), 1);
    nav->pushViewController(page, false);
    testsupport::drainEvents();
    EXPECT_EQ(loaders.queried.size(), 1);
    EXPECT_TRUE(page->menuControl()->saveBtn()->isHidden());

    // Three frames of our own, as the server sends them.
    QList<QImage> frames{zoomingPicture(40, 30, Qt::red), zoomingPicture(40, 30, Qt::green), zoomingPicture(40, 30, Qt::blue)};
    const QByteArray gif = platform::AnimatedImage::animatedImageWithFrames(frames, {0.1, 0.1, 0.1}, 0)->gifData();
    // One miss leads straight to the plain address: there is no reduced version in between, unlike
    // with the large still picture.
    loaders.cacheAnswers[0](QImage(), {});
    ASSERT_EQ(loaders.downloads, QStringList{"https://pictures.example/spin.GIF"});
    loaders.downloadAnswers[0](frames[0], gif, {});
    testsupport::drainEvents();
    EXPECT_FALSE(page->menuControl()->saveBtn()->isHidden());
    auto *view = qobject_cast<platform::AnimatedImageView *>(page->assetPreviewView());
    ASSERT_TRUE(view);
    ASSERT_TRUE(view->animatedImage());
    EXPECT_EQ(view->animatedImage()->frameCount(), 3);
    // The picture is smaller than the page and is shown at its own 40 x 30, not enlarged.
    EXPECT_EQ(page->zoomScrollView()->contentGeometry(view).size(), QSizeF(40, 30));
    const int first = view->currentFrameIndex();
    // Frames last 0.1 s, so 0.15 s falls inside the second one.
    clock.advance(0.15);
    testsupport::drainEvents();
    EXPECT_NE(view->currentFrameIndex(), first);

    // Menu: 5 s, back when the page is shown again.
    clock.advance(5);
    EXPECT_FALSE(page->menuControl()->isVisible());
    showAgain();
    EXPECT_TRUE(page->menuControl()->isVisible());
    // Shown again while loaded: save at once, no ring.
    EXPECT_FALSE(page->menuControl()->saveBtn()->isHidden());
    EXPECT_FALSE(page->zoomScrollView()->loadingIndicator()->isVisible());
}

} // namespace

namespace {

// Pictures of the pages as the user sees them (saved when LUMORA_SCREENSHOTS names a folder):
// each is checked for what must be on it.
TEST_F(PicturePages, ScreenshotsOfAPictureWithItsMenuZoomedAnAnimatedPictureAndTheShareSheet)
{
    // A picture of our own with a clear centre mark, loaded from memory.
    QImage photo(1200, 900, QImage::Format_RGB32);
    photo.fill(QColor(0x1e, 0x6e, 0x8c));
    {
        // The inner scope ends the painter before the image is handed to an asset.
        QPainter p(&photo);
        p.fillRect(QRect(0, 450, 1200, 450), QColor(0x66, 0xdc, 0x79));
        // The mark spans 560 to 640 and 410 to 490, so its centre is (600, 450), exactly the
        // middle of the 1200 x 900 picture.
        p.fillRect(QRect(560, 410, 80, 80), Qt::white);
    }
    // As the browser shows it: no navigation bar.
    nav->setNavigationBarHidden(true, false);
    auto *page = push<QNImagePreviewController>(QNAsset::assetWithImage(photo));
    testsupport::drainEvents();
    QImage shot = testsupport::screenshot(window->rootViewController()->view()->window(), "picture-page-menu");
    ASSERT_FALSE(shot.isNull());
    // The picture fills the width; the menu's save button sits over it near the bottom.
    const QRect save = page->menuControl()->saveBtn()->geometry().translated(page->menuControl()->pos());
    EXPECT_FALSE(page->menuControl()->saveBtn()->isHidden());
    EXPECT_TRUE(save.bottom() < page->view()->height());

    // Zoomed in on the centre mark by a double tap: the white mark fills the page's middle.
    QWidget *picture = page->zoomScrollView()->assetImageView();
    testsupport::tap(picture, QPointF(picture->width() / 2.0, picture->height() / 2.0));
    testsupport::tap(picture, QPointF(picture->width() / 2.0, picture->height() / 2.0));
    clock.advance(1);
    testsupport::drainEvents();
    EXPECT_GT(page->zoomScrollView()->zoomScale(), page->zoomScrollView()->minimumZoomScale());
    shot = testsupport::screenshot(page->view(), "picture-page-zoomed");
    const QPoint middle = page->zoomScrollView()->geometry().center();
    // The middle is in logical units while the screenshot has device pixels, hence the factor.
    // White there shows that the zoom kept the tapped point in the middle.
    EXPECT_EQ(QColor(shot.pixel(middle * shot.devicePixelRatio())), QColor(Qt::white));

    // The share sheet over the page.
    page->showShareSheetHandle();
    ASSERT_TRUE(page->shareSheetView());
    shot = testsupport::screenshot(window->rootViewController()->view()->window(), "share-sheet");
    EXPECT_FALSE(shot.isNull());
    page->hideShareSheetHandle();

    // An animated picture playing.
    QList<QImage> frames;
    for (int i = 0; i < 6; ++i) {
        QImage f(200, 200, QImage::Format_RGB32);
        f.fill(QColor(0x1e, 0x6e, 0x8c));
        QPainter p(&f);
        p.setBrush(Qt::white);
        // The dot moves one radian per frame on a circle of radius 60 around the centre, so
        // neighbouring frames differ visibly.
        p.drawEllipse(QPointF(100 + 60 * std::cos(i), 100 + 60 * std::sin(i)), 20, 20);
        frames << f;
    }
    auto gifAsset = QNAsset::assetWithURL(QUrl("https://pictures.example/s.gif"));
    auto *gifPage = push<QNGifPreviewController>(gifAsset);
    // The most recent question belongs to the page just pushed. Answering it with data is a cache
    // hit, so no download is needed.
    loaders.cacheAnswers.last()(frames[0], platform::AnimatedImage::animatedImageWithFrames(frames, {0.1, 0.1, 0.1, 0.1, 0.1, 0.1}, 0)->gifData());
    testsupport::drainEvents();
    // At 0.1 s a frame this is inside the third one, so the screenshot is taken in the middle of
    // playing.
    clock.advance(0.25);
    testsupport::drainEvents();
    shot = testsupport::screenshot(gifPage->view(), "animated-picture-page");
    EXPECT_FALSE(shot.isNull());
    EXPECT_TRUE(qobject_cast<platform::AnimatedImageView *>(gifPage->assetPreviewView())->isAnimating());
}

} // namespace

