// The media browser over its pager: what it loads ahead and in which order, turning pages by
// drags (and what it lets go of), deleting, the audio session around video pages, the zoom from
// the chat's picture and back, and the one automatic full-size fetch per asset.
#include "KVApp.h"
#include "FakeMediaPlayer.h"
#include "QStringPrinter.h"
#include "TestSupport.h"
#include "TestVideo.h"

#include "KVAudioPlayer.h"
#include "KVLocalizedHelper.h"
#include "KVNavigationController.h"
#include "QNBrowserContainerController.h"
#include "QNImagePreviewController.h"
#include "QNNavigationControllerDelegate.h"
#include "QNPreviewController.h"
#include "QNTranslationScaleTransitionAnimator.h"
#include "QNVideoPreviewController.h"

#include <platform/AudioSession.h>
#include <platform/UserDefaults.h>
#include <platform/ui/Animation.h>
#include <platform/ui/ImageView.h>
#include <platform/ui/Label.h>
#include <platform/ui/Window.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QPainter>
#include <QFile>
#include <QPointer>
#include <QRegularExpression>

using platform::AudioSession;
using testsupport::FakeMediaPlayer;
using testsupport::ManualClock;

namespace {

QImage browserTestPicture(int w, int h, const QColor &color)
{
    QImage image(w, h, QImage::Format_RGB32);
    // A newly constructed QImage has uninitialised pixels, so the fill is what gives the picture a
    // defined content.
    image.fill(color);
    return image;
}

// What the assets ask of the web side, kept in order and answered when the test says.
struct BrowserWebLoaders {
    // The loaders are set globally on QNAsset and capture this object, so it has to outlive every
    // load it may be asked for. The destructor puts empty loaders back. The tests declare it
    // before their assets and, when looping, build a new one for each round, so counts do not
    // carry over.
    BrowserWebLoaders()
    {
        QNAssetLoaders loaders;
        loaders.queryImageCache = [this](const QString &key, std::function<void(const QImage &, const QByteArray &)> answer) {
            queried << key;
            // The answer is only stored, so the asset stays waiting until answerAll() runs. That
            // lets a test see who asked before anything has loaded.
            cacheAnswers << answer;
        };
        loaders.downloadImage = [this](const QUrl &url, QNAssetLoaders::Progress,
                                       std::function<void(const QImage &, const QByteArray &, const QString &)> done) {
            downloads << url.toString();
            downloadAnswers << done;
            // Cancelling does nothing here: a download that an asset has given up stays in the
            // list, and answerAll() still calls its answer.
            return QNAssetLoaders::Cancel([] {});
        };
        QNAsset::setLoaders(loaders);
    }
    ~BrowserWebLoaders() { QNAsset::setLoaders({}); }

    // Every question answered until none is left: the cache never has the picture; downloads
    // bring a picture, except the full-size ones when told to fail them.
    void answerAll(bool failFullSize = false)
    {
        // An answer can lead to new questions, for example a missed cache lookup to a download, so
        // one pass is not enough. The bound of 50 rounds turns an endless chain of requests into a
        // test failure instead of a hang.
        for (int round = 0; round < 50; ++round) {
            bool answered = false;
            // The size is read again on each turn because an answer may append to the same list
            // while it runs. For the same reason the answer is copied out and the counter moved on
            // before the call.
            while (cacheUsed < cacheAnswers.size()) {
                const auto answer = cacheAnswers[cacheUsed++];
                answer(QImage(), QByteArray());
                answered = true;
            }
            while (downloadUsed < downloadAnswers.size()) {
                const QString url = downloads[downloadUsed];
                const auto done = downloadAnswers[downloadUsed++];
                if (failFullSize && !url.contains(QStringLiteral("_960x960")))
                    done(QImage(), QByteArray(), QStringLiteral("refused"));
                else
                    done(browserTestPicture(40, 30, Qt::darkCyan), QByteArrayLiteral("jpeg"), QString());
                answered = true;
            }
            testsupport::drainEvents();
            // Draining the events may have brought new questions, so the counters are compared
            // once more. Only a round that answered nothing and left nothing waiting ends the
            // loop.
            if (!answered && cacheUsed == cacheAnswers.size() && downloadUsed == downloadAnswers.size())
                return;
        }
        ADD_FAILURE() << "the loads never came to rest";
    }
    // The assets (by their number in the address) in the order they first asked the cache.
    QList<int> firstAsked() const
    {
        static const QRegularExpression number(QStringLiteral("/p(\\d+)\\.jpg"));
        QList<int> out;
        for (const QString &key : queried) {
            const int n = number.match(key).captured(1).toInt();
            // An asset can ask the cache more than once, and only its first question gives its
            // place: keys for 3, 2, 3, 4 yield 3, 2, 4.
            if (!out.contains(n))
                out << n;
        }
        return out;
    }

    // queried pairs with cacheAnswers and downloads with downloadAnswers, index by index. The
    // lists are never shortened; the two counters mark how far they have been answered, so a test
    // can still count every request at the end.
    QStringList queried;
    QList<std::function<void(const QImage &, const QByteArray &)>> cacheAnswers;
    qsizetype cacheUsed = 0;
    QStringList downloads;
    QList<std::function<void(const QImage &, const QByteArray &, const QString &)>> downloadAnswers;
    qsizetype downloadUsed = 0;
};

// The screen the browser opens from: a picture bubble 80 high.
class BubbleScreen : public platform::ViewController {
public:
    platform::ImageView *bubble = nullptr;

protected:
    void viewDidLoad() override
    {
        // The bubble is made when the view loads and is null before that. The view is its parent,
        // so the plain pointer is only good while the chat screen lives.
        bubble = new platform::ImageView(browserTestPicture(120, 80, Qt::red), view());
        bubble->setFrame(QRectF(20, 100, 120, 80));
    }
};

// Each test starts with the chat screen as the root of a navigation controller in a 375 by 667
// window. Animations are on but follow the manual clock, so a test has to advance the clock and
// drain events before it can expect a turn, a zoom or a closing to be over.
class BrowserContainer : public ::testing::Test {
protected:
    void SetUp() override
    {
        KVLocalizedHelper::shared().changeBundle(QStringLiteral("zh-Hans"));
        // Turns are sampled on the manual clock.
        platform::Animation::setAnimationsEnabled(true);
        window = std::make_unique<platform::Window>();
        chat = new BubbleScreen;
        nav = new KVNavigationController(chat);
        window->setRootViewController(nav);
        platform::Window::setAppDelegateWindow(window.get());
        window->setFrame(QRectF(0, 0, 375, 667));
        window->makeKeyAndVisible();
        testsupport::drainEvents();
    }
    void TearDown() override
    {
        // The player's current voice is shared by all tests, so an id set by one must not reach
        // the next.
        KVAudioPlayer::setAudioPlayerCurrentID(QString());
        // Building a browser sets the shared delegate on this navigation controller, so it is
        // taken off before the window goes.
        nav->setDelegate(nullptr);
        // The global pointer is cleared before the window it points to is destroyed.
        platform::Window::setAppDelegateWindow(nullptr);
        window.reset();
        testsupport::drainEvents();
    }

    // Web pictures p<first>.jpg ... of a moderate, known size: each loads whole.
    static QList<std::shared_ptr<QNAsset>> webPictures(int count, QSizeF size = QSizeF(400, 300))
    {
        QList<std::shared_ptr<QNAsset>> out;
        for (int i = 0; i < count; ++i) {
            // The number in the address is the asset's index, which firstAsked() reads back.
            auto asset = QNAsset::assetWithURL(QUrl(QStringLiteral("http://media.test/p%1.jpg").arg(i)));
            asset->originResolution = size;
            out << asset;
        }
        return out;
    }
    static std::shared_ptr<QNAsset> memoryPicture(const QColor &color)
    {
        return QNAsset::assetWithImage(browserTestPicture(300, 200, color));
    }
    std::shared_ptr<QNAsset> localVideo()
    {
        const QString path = QDir(testsupport::testHome()).filePath(QStringLiteral("browser-clip.mp4"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not decoded by the fake");
        file.close();
        auto asset = QNAsset::assetWithVideoURL(QUrl::fromLocalFile(path));
        asset->setLocalFilePath(path);
        return asset;
    }

    // The navigation controller takes over the browser, and popping it destroys it. The pointer
    // kept here is a QPointer, so it turns null by itself, and the tests read that as the browser
    // being closed.
    QNBrowserContainerController *open(const QList<std::shared_ptr<QNAsset>> &assets, quint64 index, bool muted = false,
                                       bool animated = false)
    {
        browser = new QNBrowserContainerController(KVApp::shared().chatLinks(), assets, index, muted);
        nav->pushViewController(browser, animated);
        testsupport::drainEvents();
        return browser;
    }
    QNPreviewController *shown() const { return browser ? browser->currentPreviewCtl() : nullptr; }
    // The position of the page shown among the assets given at the start.
    qsizetype shownOf(const QList<std::shared_ptr<QNAsset>> &assets) const
    {
        // Assets are compared by pointer, so the list passed in must hold the very objects the
        // browser was opened with. The result is -1 when no page is shown or its asset is not in
        // the list.
        return shown() ? assets.indexOf(shown()->asset()) : -1;
    }
    // A finger across the pager: leftwards turns to the next page.
    void swipe(double fromShare, double toShare, int steps = 12, double stepSeconds = 0.05)
    {
        QWidget *surface = browser->pageViewController()->view();
        const double w = surface->width(), y = surface->height() / 2;
        // With the default steps the finger takes 12 times 0.05 s, so 0.6 s. On a pager 375 wide
        // next() drags from about 319 to 56, well over half a page. The 2 s afterwards let the
        // turn come to rest before the test looks.
        testsupport::drag(surface, QPointF(w * fromShare, y), QPointF(w * toShare, y), steps, &clock, stepSeconds);
        clock.advance(2.0);
        testsupport::drainEvents();
    }
    void next() { swipe(0.85, 0.15); }
    void previous() { swipe(0.15, 0.85); }

    // Declared first and so destroyed last: the window and the screens never outlive the clock
    // that drives them.
    ManualClock clock;
    std::unique_ptr<platform::Window> window;
    BubbleScreen *chat = nullptr;
    platform::NavigationController *nav = nullptr;
    QPointer<QNBrowserContainerController> browser;
};

} // namespace

TEST_F(BrowserContainer, ThePageShownLoadsFirstThenItsNeighboursNearestFirstAndNothingBeyond)
{
    // The order goes by distance, the lower index first: from page 3 come 2 and 4, then 1 and 5.
    // At either end the missing side is skipped, so page 0 gives 0, 1, 2 and page 9 gives 9, 8, 7.
    const struct {
        quint64 index;
        QList<int> order;
    } rows[] = {
        {3, {3, 2, 4, 1, 5}},
        {0, {0, 1, 2}},
        {9, {9, 8, 7}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.index);
        BrowserWebLoaders web;
        const auto assets = webPictures(10);
        open(assets, row.index);
        // Before anything has loaded, only the page shown and the pager's two neighbours ask.
        EXPECT_EQ(web.firstAsked(), row.order.mid(0, row.index == 0 || row.index == 9 ? 2 : 3));
        web.answerAll();
        EXPECT_EQ(web.firstAsked(), row.order);
        for (int i = 0; i < assets.size(); ++i) {
            EXPECT_EQ(assets[i]->hasUnderlyingAsset(), row.order.contains(i)) << i;
        }
        // The browser is closed while the row's loaders still exist, and the next row starts from
        // the chat screen again.
        nav->popViewControllerAnimated(false);
        testsupport::drainEvents();
    }
}

TEST_F(BrowserContainer, DragsTurnThePagesAndWhatIsMoreThanTwoPagesAwayIsLetGoExceptAPictureGivenInMemory)
{
    BrowserWebLoaders web;
    auto assets = webPictures(5);
    assets << memoryPicture(Qt::yellow);
    // Asset 5 lies outside the two-page reach of page 0, so the browser would not load it yet.
    // Loading it by hand lets the loop check from the first turn on that it is never let go.
    assets[5]->loadUnderlyingAssetAndNotify();
    testsupport::drainEvents();
    ASSERT_TRUE(assets[5]->hasUnderlyingAsset());
    QObject operations;
    open(assets, 0);
    // These are set once the browser is open and its first pages are made, so they have to reach
    // existing pages as well as those created by later turns.
    browser->setFromType(4);
    browser->setChatType(2);
    browser->setChatId(77);
    browser->setOperateDelegate(&operations);
    web.answerAll();
    EXPECT_EQ(browser->currentIndex(), 0u);

    for (int expected = 1; expected <= 3; ++expected) {
        SCOPED_TRACE(expected);
        next();
        web.answerAll();
        EXPECT_EQ(browser->currentIndex(), quint64(expected));
        EXPECT_EQ(shownOf(assets), expected);
        EXPECT_FALSE(browser->transitionInProgress());
        for (int i = 0; i < 5; ++i) {
            // At page 2 all five web pictures are within reach. At page 3 picture 0 is three pages
            // away and must be let go, while picture 1 stays.
            EXPECT_EQ(assets[i]->hasUnderlyingAsset(), qAbs(i - expected) <= 2) << i;
        }
        EXPECT_TRUE(assets[5]->hasUnderlyingAsset()) << "a picture given in memory cannot be read again";
        // Pages made after the context was set carry it too.
        QNPreviewController *page = shown();
        ASSERT_TRUE(page);
        EXPECT_EQ(page->fromType(), 4);
        EXPECT_EQ(page->chatType(), 2);
        EXPECT_EQ(page->chatId(), 77);
        EXPECT_EQ(page->operateDelegate(), &operations);
        EXPECT_EQ(page->browserContainerCtl(), browser.data());
    }

    // A drag of a third of a page where the finger rests before it lifts goes back: nothing changes.
    {
        QWidget *surface = browser->pageViewController()->view();
        const double w = surface->width(), y = surface->height() / 2;
        // This is done by hand because swipe() lifts the finger while it is still moving. Here it
        // travels from 0.6 to 0.3 of the width in 0.3 s and then rests for 0.6 s, so no speed is
        // left at the release to carry the page over.
        testsupport::press(surface, QPointF(w * 0.6, y));
        for (int i = 1; i <= 6; ++i) {
            clock.advance(0.05);
            testsupport::moveTouch(surface, QPointF(w * (0.6 - 0.05 * i), y));
        }
        for (int i = 0; i < 6; ++i) {
            clock.advance(0.1);
            testsupport::moveTouch(surface, QPointF(w * 0.3, y));
        }
        testsupport::release(surface, QPointF(w * 0.3, y));
        clock.advance(2.0);
        testsupport::drainEvents();
    }
    EXPECT_EQ(browser->currentIndex(), 3u);
    // The abandoned drag was heading for page 4, so the pending index has to be back at 3 too.
    EXPECT_EQ(browser->lastPendingIndex(), 3u);
    EXPECT_EQ(shownOf(assets), 3);

    // Back to the first page: the assets let go of are loaded again as they come near.
    for (int expected = 2; expected >= 0; --expected) {
        previous();
        web.answerAll();
        EXPECT_EQ(browser->currentIndex(), quint64(expected));
    }
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(assets[i]->hasUnderlyingAsset(), i <= 2) << i;
    }
}

TEST_F(BrowserContainer, DeletingShowsThePageBeforeOrTheNewFirstAndDeletingTheOnlyOneClosesTheBrowser)
{
    const struct {
        int count;
        quint64 index;
        // The number refers to the list as it was before the deletion. In the third row asset 0 is
        // deleted and asset 1 becomes the new first page.
        int shownAfter; // among the assets given; -1: the browser closed
    } rows[] = {
        {3, 1, 0},
        {3, 2, 1},
        {3, 0, 1},
        {1, 0, -1},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(testing::Message() << row.count << " at " << row.index);
        QList<std::shared_ptr<QNAsset>> assets;
        const QColor colors[] = {Qt::red, Qt::green, Qt::blue};
        for (int i = 0; i < row.count; ++i)
            assets << memoryPicture(colors[i]);
        open(assets, row.index);
        ASSERT_EQ(shownOf(assets), qsizetype(row.index));
        browser->deleteCurrentPage();
        clock.advance(1.0);
        testsupport::drainEvents();
        if (row.shownAfter < 0) {
            EXPECT_EQ(nav->topViewController(), chat);
            EXPECT_TRUE(browser.isNull());
            continue;
        }
        EXPECT_EQ(shownOf(assets), row.shownAfter);
        // The browser's index counts in its shortened list: in the third row asset 1 is shown at
        // index 0. The test's own list keeps every asset, so the deleted one can still be looked
        // up.
        EXPECT_EQ(browser->currentIndex(), quint64(browser->assets().indexOf(assets[row.shownAfter])));
        EXPECT_EQ(browser->assetsDataSource().numberOfAssets(), quint64(row.count - 1));
        EXPECT_FALSE(browser->assets().contains(assets[qsizetype(row.index)]));
        nav->popViewControllerAnimated(false);
        testsupport::drainEvents();
    }
}

TEST_F(BrowserContainer, AVideoPageShownStopsTheVoiceAndPlaysBackAndOtherPagesGiveTheSessionBack)
{
    // Installed before the browser opens, so the video page gets the fake player; the file behind
    // localVideo() holds no real video.
    FakeMediaPlayer::Install fakes;
    AudioSession &session = AudioSession::sharedInstance();
    // The session is shared, and the later checks for a return to SoloAmbient only mean something
    // if it started there.
    ASSERT_EQ(session.category(), AudioSession::Category::SoloAmbient);
    // Only the id is set and no voice really plays; the id being cleared is the sign that the
    // video page stopped the player.
    KVAudioPlayer::setAudioPlayerCurrentID(QStringLiteral("voice-1"));
    const QList<std::shared_ptr<QNAsset>> assets{memoryPicture(Qt::red), localVideo(), memoryPicture(Qt::blue)};
    open(assets, 0, /*muted*/ true);
    // The pager readies the video page beside the picture: nothing changes yet.
    ASSERT_TRUE(qobject_cast<QNVideoPreviewController *>(browser->pageViewController()->pageAfter()));
    EXPECT_EQ(session.category(), AudioSession::Category::SoloAmbient);
    EXPECT_EQ(KVAudioPlayer::audioPlayerCurrentID(), QStringLiteral("voice-1"));

    next();
    auto *video = qobject_cast<QNVideoPreviewController *>(shown());
    ASSERT_TRUE(video);
    EXPECT_EQ(session.category(), AudioSession::Category::Playback);
    EXPECT_TRUE(session.isActive());
    EXPECT_TRUE(KVAudioPlayer::audioPlayerCurrentID().isNull());
    EXPECT_TRUE(video->muted());
    ASSERT_TRUE(video->player());
    EXPECT_TRUE(video->player()->isMuted());

    // The picture after it gives the earlier category back, telling other apps.
    next();
    ASSERT_EQ(shownOf(assets), 2);
    EXPECT_EQ(session.category(), AudioSession::Category::SoloAmbient);
    EXPECT_FALSE(session.isActive());
    EXPECT_TRUE(session.notifiedOthersOnDeactivation());

    // Back on the video, then the browser closes on it: the category before returns.
    previous();
    ASSERT_EQ(shownOf(assets), 1);
    EXPECT_EQ(session.category(), AudioSession::Category::Playback);
    nav->popViewControllerAnimated(false);
    clock.advance(1.0);
    testsupport::drainEvents();
    ASSERT_TRUE(browser.isNull());
    EXPECT_EQ(session.category(), AudioSession::Category::SoloAmbient);
}

TEST_F(BrowserContainer, OpensByZoomingOutOfTheBubbleAndClosesByShrinkingBackIntoIt)
{
    auto asset = memoryPicture(Qt::blue);
    // The asset carries the view it came from, which the opening starts at and the closing ends
    // on.
    asset->fromView = chat->bubble;
    // Built without open(), because the delegate is expected to be in place before the browser is
    // pushed.
    browser = new QNBrowserContainerController(KVApp::shared().chatLinks(), {asset}, 0);
    // The screen shown now answers zooms through the shared delegate from here on.
    EXPECT_EQ(nav->delegate(), QNNavigationControllerDelegate::defaultDelegate());
    EXPECT_TRUE(browser->prefersStatusBarHidden());
    EXPECT_TRUE(browser->prefersNavigationBarHidden());
    EXPECT_TRUE(browser->isInteractivePopDisabled());

    nav->pushViewController(browser, true);
    auto *page = qobject_cast<QNImagePreviewController *>(shown());
    ASSERT_TRUE(page);
    // Push and pop zoom between the bubble and the page's picture; other operations get none.
    const auto push = std::dynamic_pointer_cast<QNTranslationScaleTransitionAnimator>(
        browser->animationTransitionOperation(platform::NavigationOperation::Push, chat, browser));
    ASSERT_TRUE(push);
    EXPECT_TRUE(push->isEnterIn());
    EXPECT_EQ(push->startingView(), chat->bubble);
    EXPECT_EQ(push->endingView(), page->assetPreviewView());
    EXPECT_FALSE(browser->animationTransitionOperation(platform::NavigationOperation::None, chat, browser));

    // Halfway through the opening, a copy of the page's picture moves in the transition's container.
    const qint64 pictureKey = asset->underlyingImage.cacheKey();
    auto movingCopy = [&](qint64 key) -> platform::ImageView * {
        // Only direct children of the navigation view are searched. The page shows the same
        // picture deeper in the tree, and a full search would still find that one after the zoom
        // has ended.
        for (auto *view : nav->view()->findChildren<platform::ImageView *>(Qt::FindDirectChildrenOnly))
            if (view->isVisible() && view->image().cacheKey() == key)
                return view;
        return nullptr;
    };
    clock.advance(0.1);
    testsupport::drainEvents();
    testsupport::screenshot(window.get(), QStringLiteral("browser_opening_zoom_half"));
    clock.advance(0.1);
    testsupport::drainEvents();
    EXPECT_TRUE(movingCopy(pictureKey));
    clock.advance(1.0);
    testsupport::drainEvents();
    EXPECT_EQ(nav->topViewController(), browser.data());
    EXPECT_FALSE(movingCopy(pictureKey)) << "the copies go when the zoom ends";

    // Closing: a copy of the bubble's picture moves from the page's picture onto the bubble.
    const QPointF bubbleCentre =
        platform::convertRect(chat->bubble, QRectF(QPointF(0, 0), chat->bubble->size()), nav->view()).center();
    nav->popViewControllerAnimated(true);
    // A tiny step, so the copy exists but has hardly left its starting place.
    clock.advance(0.02);
    testsupport::drainEvents();
    QPointer<platform::ImageView> copy = movingCopy(chat->bubble->image().cacheKey());
    ASSERT_TRUE(copy);
    const double startY = copy->geometry().center().y();
    // The copy must start over 40 below the bubble's centre, which leaves room for the climb of
    // more than 20 checked next. The later bound of 10 above the centre allows a small overshoot.
    ASSERT_GT(startY, bubbleCentre.y() + 40) << "the page's picture lies lower than the bubble";
    clock.advance(0.2);
    testsupport::drainEvents();
    ASSERT_TRUE(copy);
    const double laterY = copy->geometry().center().y();
    EXPECT_LT(laterY, startY - 20);
    EXPECT_GT(laterY, bubbleCentre.y() - 10);
    clock.advance(1.0);
    testsupport::drainEvents();
    EXPECT_EQ(nav->topViewController(), chat);
    EXPECT_TRUE(browser.isNull());
    EXPECT_EQ(chat->bubble->alpha(), 1.0);
    EXPECT_TRUE(chat->bubble->isVisible());
}

TEST_F(BrowserContainer, WithTheFullSizeSettingEachLoadedPictureFetchesItsFullSizeOnceEvenWhenThatFails)
{
    for (const bool setting : {false, true}) {
        SCOPED_TRACE(setting);
        platform::UserDefaults::standard().setValue(QNuserDefaultsKeyOfReviewPicAutoLoadOriginState, setting);
        BrowserWebLoaders web;
        // Large pictures start with their thumbnails.
        const auto assets = webPictures(4, QSizeF(4000, 3000));
        open(assets, 0);
        EXPECT_EQ(browser->autoLoadOriginPic(), setting);
        // A refused full size leaves originImage null, the state in which a second try would be
        // easiest to trigger. The counts below show that none follows.
        web.answerAll(/*failFullSize*/ true);
        // Loaded: the page and its neighbours up to two away; each asks for its full size
        // once with the setting, never without.
        for (int i = 0; i < assets.size(); ++i) {
            const QString full = QStringLiteral("http://media.test/p%1.jpg").arg(i);
            const qsizetype expected = (setting && i <= 2) ? 1 : 0;
            // count() compares whole addresses, so thumbnail downloads do not add to it. With the
            // setting on, pictures 0 to 3 give 1, 1, 1, 0; with it off, all give 0.
            EXPECT_EQ(web.downloads.count(full), expected) << i;
            // The thumbnail alone counts as loaded, even though the full size was refused.
            EXPECT_EQ(assets[i]->hasUnderlyingAsset(), i <= 2) << i;
            EXPECT_TRUE(assets[i]->originImage.isNull()) << i;
        }
        nav->popViewControllerAnimated(false);
        testsupport::drainEvents();
    }
}

TEST_F(BrowserContainer, APictureShowsItsMenuZoomsAndSharesAndARealClipPlaysFullScreen)
{
    QImage photo(1600, 1200, QImage::Format_RGB32);
    photo.fill(QColor(0x3b, 0x7d, 0x48));
    {
        QPainter p(&photo);
        // The two coloured blocks meet at (800, 600), the middle of the photo and the point tapped
        // below, so the screenshot shows where the zoom is centred.
        p.fillRect(0, 0, 800, 600, QColor(0x7f, 0xc8, 0xf0));
        p.fillRect(800, 600, 800, 600, QColor(0xff, 0xc8, 0x4a));
    }
    const QString clipPath = QDir(testsupport::testHome()).filePath(QStringLiteral("browser-real-clip.mp4"));
    const QSize stored(320, 240);
    ASSERT_TRUE(testsupport::writeTestVideo(clipPath, stored, 40, 10, 0,
                                            [&](int i) { return testsupport::testVideoFrame(stored, i); }));
    auto clip = QNAsset::assetWithVideoURL(QUrl::fromLocalFile(clipPath));
    clip->setLocalFilePath(clipPath);
    open({QNAsset::assetWithImage(photo), clip}, 0);
    auto *page = qobject_cast<QNImagePreviewController *>(shown());
    ASSERT_TRUE(page);
    testsupport::drainEvents();
    EXPECT_TRUE(page->menuControl()->isVisible());
    // No page counter over the pages.
    static const QRegularExpression counter(QStringLiteral("^\\d+ ?/ ?\\d+$"));
    // The pattern has to match a label's whole text: "1/2" and "1 / 2" would fail the test, longer
    // texts that merely contain such numbers would not.
    for (const platform::Label *label : browser->view()->findChildren<platform::Label *>())
        EXPECT_FALSE(counter.match(label->text()).hasMatch()) << qPrintable(label->text());
    testsupport::screenshot(window.get(), QStringLiteral("browser_picture_menu"));

    // Zoomed to the picture's own size around its middle.
    QNZoomingScrollView *zoom = page->zoomScrollView();
    zoom->handleDoubleTap(QPointF(800, 600));
    clock.advance(1.0);
    testsupport::drainEvents();
    EXPECT_GT(zoom->zoomScale(), zoom->minimumZoomScale());
    testsupport::screenshot(window.get(), QStringLiteral("browser_picture_zoomed"));
    // Back to the smallest scale, so the drag in next() later meets a page that is not zoomed.
    zoom->setZoomScale(zoom->minimumZoomScale());

    page->showShareSheetHandle();
    clock.advance(1.0);
    testsupport::drainEvents();
    ASSERT_TRUE(page->shareSheetView());
    EXPECT_TRUE(page->shareSheetView()->isShowing());
    testsupport::screenshot(window.get(), QStringLiteral("browser_share_sheet"));
    page->hideShareSheetHandle();
    clock.advance(1.0);
    testsupport::drainEvents();

    // The clip plays in the media library's player: its frames reach the page.
    next();
    auto *video = qobject_cast<QNVideoPreviewController *>(shown());
    ASSERT_TRUE(video);
    // No fake is installed here, so the real player runs in its own time and the manual clock
    // cannot hurry it. The player may still be null at first, hence the check before each use.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            testsupport::drainEvents();
            return video->player() && video->player()->timeControlStatus() == platform::MediaPlayer::TimeControlStatus::Playing
                && video->player()->currentTime() > 0.3 && !video->player()->currentFrame().isNull();
        },
        30000));
    clock.advance(0.5);
    testsupport::drainEvents();
    EXPECT_EQ(video->player()->currentFrame().size(), stored);
    EXPECT_EQ(AudioSession::sharedInstance().category(), AudioSession::Category::Playback);
    const QImage shot = testsupport::screenshot(window.get(), QStringLiteral("browser_video_playing"));
    const QRectF playback = platform::convertRect(video->playbackView(), QRectF(QPointF(0, 0), video->playbackView()->size()),
                                                  window.get());
    // The frame's coloured background, not the black page.
    const QColor middle = shot.pixelColor((playback.center() * shot.devicePixelRatio()).toPoint());
    EXPECT_GT(middle.red() + middle.green() + middle.blue(), 60) << middle.name().toStdString();
    // Above the clip the page is the browser's black.
    EXPECT_EQ(shot.pixelColor(QPoint(shot.width() / 2, int(150 * shot.devicePixelRatio()))), QColor(Qt::black));
    nav->popViewControllerAnimated(false);
    testsupport::drainEvents();
}
