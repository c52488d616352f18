// The base of the media browser's pages: the idle countdown that keeps the screen awake, the
// rotation lock, the orientation put back, the share sheet, and saving to the photo album
// (the bytes that reach the library and the desktop's pictures folder, the messages, refusals).
#include "KVApp.h"
#include "TestSupport.h"
#include "TestVideo.h"

#include "KVLocalizedHelper.h"
#include "KVNavigationController.h"
#include "KVPhotoPickerHelper.h"
#include "QNPreviewController.h"
#include "QNShareSheetView.h"
#include "QStringPrinter.h"

#include <platform/Application.h>
#include <platform/Clock.h>
#include <platform/MediaAuthorization.h>
#include <platform/Paths.h>
#include <platform/StatusBarOrientation.h>
#include <platform/ui/Button.h>
#include <platform/ui/Label.h>
#include <platform/ui/ProgressHUD.h>
#include <platform/ui/Window.h>

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>

using platform::InterfaceOrientation;

namespace {

// Puts a navigation controller in a shown 375 by 812 window, sets photo access to granted and
// drives time by hand. The tests push a QNPreviewController with push(), act on it, and read the
// outcome from the window's visible messages, the album listing or application-wide state such as
// the idle timer and the orientation. That state outlives a test, so it is put back around each
// one.
class PreviewPage : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The expected texts in the tests are Chinese, so the language must be fixed before a page
        // is built.
        KVLocalizedHelper::shared().changeBundle(QStringLiteral("zh-Hans"));
        platform::Application::shared().setIdleTimerDisabled(false);
        window = std::make_unique<platform::Window>();
        root = new platform::ViewController;
        nav = new KVNavigationController(root);
        window->setRootViewController(nav);
        platform::Window::setAppDelegateWindow(window.get());
        window->setFrame(QRectF(0, 0, 375, 812));
        window->makeKeyAndVisible();
        platform::MediaAuthorization::reset();
        // Reset first, then grant: saving depends on this status, and the picture test later sets
        // it to Denied to see a refusal.
        platform::MediaAuthorization::setAuthorizationStatus(platform::MediaType::Photos,
                                                             platform::AuthorizationStatus::Authorized);
    }
    // The delegate window pointer is cleared before the window is destroyed, so nothing can reach
    // a dead window through it. The orientation and the idle timer are set back because the next
    // test reads them.
    void TearDown() override
    {
        platform::setStatusBarOrientation(InterfaceOrientation::Portrait);
        platform::MediaAuthorization::reset();
        platform::Window::setAppDelegateWindow(nullptr);
        window.reset();
        platform::Application::shared().setIdleTimerDisabled(false);
    }

    // Pushes without animation and then runs the queued events, so the page has appeared when the
    // caller looks. The returned pointer is not the caller's to delete.
    QNPreviewController *push(std::shared_ptr<QNAsset> asset)
    {
        auto *page = new QNPreviewController(KVApp::shared().chatLinks(), std::move(asset));
        nav->pushViewController(page, false);
        testsupport::drainEvents();
        return page;
    }
    // Joins title and detail text of every visible overlay without a separator. A hidden overlay
    // is skipped, so an empty list means that the user sees no message.
    QStringList toasts() const
    {
        QStringList texts;
        for (platform::ProgressHUD *hud : window->findChildren<platform::ProgressHUD *>())
            if (hud->isVisible())
                texts << hud->label()->text() + hud->detailsLabel()->text();
        return texts;
    }
    // Saves through the page and waits for the album's answer (a message in the page).
    QStringList save(QNPreviewController *page)
    {
        // The answer arrives later, hence the wait. A message still showing from an earlier save
        // would end the wait at once, which is why tests move the clock past it or leave the page
        // before saving again.
        page->saveToAlbumHandle();
        EXPECT_TRUE(testsupport::waitUntil([&] { return !toasts().isEmpty(); }));
        return toasts();
    }
    // A file that cannot be opened reads as empty, the same as an empty file, so callers check the
    // path or compare with non-empty bytes.
    static QByteArray bytesOf(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static QString writeFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = QDir(testsupport::testHome()).filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    // Differing sizes give differing bytes, which lets a test tell two saved pictures apart by
    // content.
    static QByteArray jpegBytes(const QSize &size)
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(QColor(30, 120, 200));
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPEG");
        return bytes;
    }
    // The identifiers double as file paths here: addedFile() hands one on and bytesOf() opens it.
    static QStringList albumFiles()
    {
        QStringList files;
        for (const auto &asset : KVPhotoPickerHelper::fetchAllAssets())
            files << asset.localIdentifier;
        return files;
    }
    // The one file the album gained since `before` (empty unless exactly one).
    static QString addedFile(const QStringList &before)
    {
        QStringList added;
        for (const QString &f : albumFiles())
            if (!before.contains(f))
                added << f;
        // Two new files give the same empty answer as none, so one check for emptiness in the
        // caller also catches a double save.
        return added.size() == 1 ? added.first() : QString();
    }
    // Carries a type and nothing to save; tests of saving fill in bytes, a path or an image
    // themselves.
    static std::shared_ptr<QNAsset> picture()
    {
        auto asset = std::make_shared<QNAsset>();
        asset->type = QNAssetTypePicture;
        return asset;
    }

    testsupport::ManualClock clock;
    std::unique_ptr<platform::Window> window;
    platform::ViewController *root = nullptr;
    KVNavigationController *nav = nullptr;
};

// The limit counts from the last touch: with a tap at 200 s the 300 seconds end at 500 s, so 299 s
// after the tap the screen is still held awake and one second more releases it.
TEST_F(PreviewPage, ScreenStaysAwakeUntilFiveMinutesPassWithoutATouch)
{
    auto &app = platform::Application::shared();
    QNPreviewController *page = push(picture());
    EXPECT_TRUE(app.isIdleTimerDisabled());
    EXPECT_TRUE(page->hasIdleCountdown());

    // A touch at 200 s starts the count again: still awake at 499 s, asleep at 500 s.
    clock.advance(200);
    testsupport::tap(page->view(), QPointF(10, 300));
    clock.advance(299);
    EXPECT_TRUE(app.isIdleTimerDisabled());
    clock.advance(1);
    EXPECT_FALSE(app.isIdleTimerDisabled());
    EXPECT_FALSE(page->hasIdleCountdown());

    // A touch after the countdown ran out counts again but leaves the screen free to dim.
    testsupport::tap(page->view(), QPointF(10, 300));
    EXPECT_TRUE(page->hasIdleCountdown());
    EXPECT_FALSE(app.isIdleTimerDisabled());

    // Showing the page again keeps it awake; leaving it lets the screen dim at once.
    nav->popViewControllerAnimated(false);
    QNPreviewController *again = push(picture());
    EXPECT_TRUE(app.isIdleTimerDisabled());
    nav->popViewControllerAnimated(false);
    testsupport::drainEvents();
    EXPECT_FALSE(app.isIdleTimerDisabled());
    // The second page matters just for its effect on the idle timer; after the pop its pointer is
    // not followed.
    Q_UNUSED(again);
}

TEST_F(PreviewPage, TurningLocksTheClosingTapUntilAFractionOfASecondAfterTheLastTurn)
{
    QNPreviewController *page = push(picture());
    EXPECT_FALSE(page->disablePopGesture());
    // Turns at 0 s and 0.2 s: locked until 0.5 s.
    platform::setStatusBarOrientation(InterfaceOrientation::LandscapeLeft);
    EXPECT_TRUE(page->disablePopGesture());
    clock.advance(0.2);
    platform::setStatusBarOrientation(InterfaceOrientation::Portrait);
    // Now at 0.49 s. A lock counted from the first turn would have ended at 0.3 s, so this shows
    // that the second turn restarts it; 0.51 s is then past the end. Both checks keep 0.01 s away
    // from the limit.
    clock.advance(0.29);
    EXPECT_TRUE(page->disablePopGesture());
    clock.advance(0.02);
    EXPECT_FALSE(page->disablePopGesture());
}

TEST_F(PreviewPage, APageShownAgainTurnsBackToTheOrientationItWasOpenedIn)
{
    QNPreviewController *page = push(picture());
    // Covers the page without removing it from the stack, so the later pop makes the same page
    // appear again.
    auto *above = new platform::ViewController;
    nav->pushViewController(above, false);
    testsupport::drainEvents();
    platform::setStatusBarOrientation(InterfaceOrientation::LandscapeRight);
    nav->popViewControllerAnimated(false);
    testsupport::drainEvents();
    EXPECT_EQ(platform::statusBarOrientation(), InterfaceOrientation::Portrait);
    EXPECT_EQ(page->lastOrientation(), InterfaceOrientation::Portrait);

    // Leaving for another screen records where the interface stood.
    platform::setStatusBarOrientation(InterfaceOrientation::LandscapeLeft);
    // The page has to note LandscapeLeft before it turns the interface back to Portrait; the other
    // way round it would record Portrait.
    page->adjustOrientationBeforeDisappearTo(root);
    EXPECT_EQ(page->lastOrientation(), InterfaceOrientation::LandscapeLeft);
    EXPECT_EQ(platform::statusBarOrientation(), InterfaceOrientation::Portrait);
}

TEST_F(PreviewPage, OneShareSheetAtATimeAndANewOneAfterItCloses)
{
    QNPreviewController *page = push(picture());
    page->showShareSheetHandle();
    // A QPointer turns null when its object is destroyed, so the check after the tap proves that
    // the sheet is deleted and not just forgotten by the page.
    QPointer<QNShareSheetView> sheet = page->shareSheetView();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->title(), QStringLiteral("分享"));
    ASSERT_EQ(sheet->itemButtons().size(), 1);
    EXPECT_EQ(sheet->titleLabelOfItem(sheet->itemButtons().first())->text(), QStringLiteral("保存到\n手机"));
    EXPECT_FALSE(sheet->translucentEnable());

    page->showShareSheetHandle();
    EXPECT_EQ(page->shareSheetView(), sheet.data());
    EXPECT_EQ(window->findChildren<QNShareSheetView *>().size(), 1);

    // Closed by a tap on the darkened background, then a new one.
    testsupport::tap(sheet, QPointF(20, 40));
    testsupport::drainEvents();
    EXPECT_FALSE(page->shareSheetView());
    EXPECT_FALSE(sheet);
    page->showShareSheetHandle();
    ASSERT_TRUE(page->shareSheetView());
    // The second way to close: through the page's own method instead of a tap.
    page->hideShareSheetHandle();
    testsupport::drainEvents();
    EXPECT_FALSE(page->shareSheetView());
    EXPECT_TRUE(window->findChildren<QNShareSheetView *>().isEmpty());

    // A page without an asset offers nothing to share or save.
    QNPreviewController *empty = push(nullptr);
    empty->showShareSheetHandle();
    EXPECT_FALSE(empty->shareSheetView());
    EXPECT_EQ(empty->assetPreviewView(), nullptr);
}

TEST_F(PreviewPage, PicturesSaveTheirBytesAsReceivedElseTheFileElseAPng)
{
    const QByteArray gif("GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\x00\x00\x00\x00\x00"
                         "!\xf9\x04\x01\x00\x00\x00\x00,\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02D\x01\x00;",
                         43);
    const QByteArray jpeg = jpegBytes(QSize(40, 30));
    const QString file = writeFile(QStringLiteral("local.jpg"), jpeg);
    // ARGB32 on both sides of the comparison below: PNG keeps the pixels exactly, but the reader
    // may pick another format, and images of different formats do not compare equal.
    QImage decoded(24, 16, QImage::Format_ARGB32);
    decoded.fill(QColor(200, 40, 40));

    // Each row leaves the lower-ranked sources filled in: the first has bytes, a file and an
    // image, the second a file and an image, the third an image alone. What lands in the album
    // thus shows the order of preference.
    struct Row {
        const char *what;
        QByteArray imageData;
        QString localPath;
        QImage image;
        std::function<void(const QByteArray &saved)> check;
    } rows[] = {
        {"animated bytes kept", gif, file, decoded, [&](const QByteArray &saved) { EXPECT_EQ(saved, gif); }},
        {"local file", {}, file, decoded, [&](const QByteArray &saved) { EXPECT_EQ(saved, jpeg); }},
        {"decoded picture as PNG", {}, {}, decoded,
         [&](const QByteArray &saved) {
             EXPECT_TRUE(saved.startsWith("\x89PNG"));
             EXPECT_EQ(QImage::fromData(saved).convertToFormat(QImage::Format_ARGB32), decoded);
         }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        auto asset = picture();
        asset->imageData = row.imageData;
        asset->setLocalFilePath(row.localPath);
        asset->underlyingImage = row.image;
        QNPreviewController *page = push(asset);
        // Listed after the page is up and before the save, so the difference is the save's own
        // work.
        const QStringList before = albumFiles();
        EXPECT_EQ(save(page), QStringList{QStringLiteral("保存成功")});
        const QString added = addedFile(before);
        ASSERT_FALSE(added.isEmpty());
        row.check(bytesOf(added));
        // Lets this row's message run out before the next row waits for its own.
        clock.advance(1.0);
        nav->popViewControllerAnimated(false);
        testsupport::drainEvents();
    }

    // Refused by the user: a failure, and nothing in the album; the message goes after 0.8 s.
    platform::MediaAuthorization::setAuthorizationStatus(platform::MediaType::Photos, platform::AuthorizationStatus::Denied);
    auto asset = picture();
    asset->imageData = jpeg;
    QNPreviewController *page = push(asset);
    const int before = albumFiles().size();
    EXPECT_EQ(save(page), QStringList{QStringLiteral("保存失败")});
    EXPECT_EQ(albumFiles().size(), before);
    clock.advance(1.0);
    testsupport::drainEvents();
    EXPECT_TRUE(toasts().isEmpty());
}

TEST_F(PreviewPage, VideosSaveOnlyOnceTheirFileIsThere)
{
    // No local path at all: wait for the load, nothing tried.
    auto asset = std::make_shared<QNAsset>();
    asset->type = QNAssetTypeVideo;
    QNPreviewController *page = push(asset);
    const QStringList before = albumFiles();
    page->saveToAlbumHandle();
    EXPECT_EQ(toasts(), QStringList{QStringLiteral("请等待加载完成")});
    clock.advance(1.3);
    testsupport::drainEvents();
    EXPECT_TRUE(toasts().isEmpty());

    // A path whose download has not finished fails; a finished clip saves whole.
    const QString clip = QDir(testsupport::testHome()).filePath(QStringLiteral("clip.mp4"));
    // The page shares this asset, so it sees the path without being opened again; no file exists
    // there yet.
    asset->setLocalFilePath(clip);
    EXPECT_EQ(save(page), QStringList{QStringLiteral("保存失败")});
    clock.advance(1.3);
    testsupport::drainEvents();
    QString error;
    QDir().mkpath(testsupport::testHome());
    ASSERT_TRUE(testsupport::writeTestVideo(clip, QSize(64, 48), 6, 10, 0,
                                            [](int i) { return testsupport::testVideoFrame(QSize(64, 48), i); }, &error))
        << error.toStdString();
    EXPECT_EQ(save(page), QStringList{QStringLiteral("保存成功")});
    // The list dates from before both failed tries. Had either left a file, there would be two new
    // ones and the answer would be empty.
    const QString added = addedFile(before);
    ASSERT_FALSE(added.isEmpty());
    EXPECT_EQ(bytesOf(added), bytesOf(clip));
}

TEST_F(PreviewPage, TheSheetsSaveItemSavesThroughThePage)
{
    auto asset = picture();
    asset->imageData = jpegBytes(QSize(20, 20));
    QNPreviewController *page = push(asset);
    page->showShareSheetHandle();
    ASSERT_TRUE(page->shareSheetView());
    const int before = albumFiles().size();
    // Goes through the sheet's button instead of calling the page, and expects the sheet to close
    // by itself.
    testsupport::tap(page->shareSheetView()->itemButtons().first());
    EXPECT_TRUE(testsupport::waitUntil([&] { return !toasts().isEmpty(); }));
    EXPECT_EQ(toasts(), QStringList{QStringLiteral("保存成功")});
    EXPECT_EQ(albumFiles().size(), before + 1);
    EXPECT_FALSE(page->shareSheetView());
}

} // namespace

TEST_F(PreviewPage, SavedPicturesLandInTheDesktopsPicturesFolderTooAndNeverOverAFile)
{
    // A desktop of the test's own: its user-dirs.dirs names the pictures folder, as xdg-user-dir
    // reads it.
    QTemporaryDir desktop;
    ASSERT_TRUE(desktop.isValid());
    const QString config = desktop.filePath(QStringLiteral("config"));
    ASSERT_TRUE(QDir().mkpath(config));
    const auto pointPicturesAt = [&](const QString &folder) {
        QFile dirs(config + QStringLiteral("/user-dirs.dirs"));
        ASSERT_TRUE(dirs.open(QIODevice::WriteOnly | QIODevice::Truncate));
        dirs.write("# written by the test\nXDG_PICTURES_DIR=\"" + folder.toUtf8() + "\"\n");
    };
    const QString pictures = desktop.filePath(QStringLiteral("Bilder"));
    pointPicturesAt(pictures);
    // An unset variable and an empty one read alike through qgetenv, so whether it was set is kept
    // apart for the restore.
    const bool hadConfig = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    const std::optional<QString> testsPictures = platform::Paths::desktopPictures();
    qputenv("XDG_CONFIG_HOME", config.toUtf8());
    // Without the test-wide override the folder is looked up in the file written above.
    platform::Paths::setDesktopPictures(std::nullopt);
    // Runs on early returns from a failed ASSERT too, since the environment is shared by the whole
    // process. Declared after desktop, it runs before that folder is removed.
    const auto restore = qScopeGuard([&] {
        if (hadConfig)
            qputenv("XDG_CONFIG_HOME", oldConfig);
        else
            qunsetenv("XDG_CONFIG_HOME");
        platform::Paths::setDesktopPictures(testsPictures);
    });
    // Stops here unless the lookup leads to the temporary folder; otherwise the saves would write
    // elsewhere.
    ASSERT_EQ(platform::Paths::desktopPictures(), pictures);

    // A file of the user's own already has the name the first save takes (the moment's).
    const QDir saved(pictures + QStringLiteral("/Lumora"));
    ASSERT_TRUE(QDir().mkpath(saved.path()));
    const QString usersOwn = saved.filePath(QStringLiteral("IMG_%1.jpeg").arg(platform::Clock::nowMs()));
    {
        QFile f(usersOwn);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("the user's own");
    }

    // Two pictures saved at the same moment, so under the same name: two files beside it.
    const QList<QByteArray> bytes{jpegBytes(QSize(40, 30)), jpegBytes(QSize(30, 40))};
    const QStringList albumBefore = albumFiles();
    for (const QByteArray &picked : bytes) {
        auto asset = picture();
        asset->imageData = picked;
        QNPreviewController *page = push(asset);
        EXPECT_EQ(save(page), QStringList{QStringLiteral("保存成功")});
        // No clock step here: it would change the name that the second save takes.
        nav->popViewControllerAnimated(false);
        testsupport::drainEvents();
    }
    EXPECT_EQ(bytesOf(usersOwn), QByteArray("the user's own"));
    QList<QByteArray> onDesktop;
    for (const QFileInfo &f : saved.entryInfoList(QDir::Files))
        if (f.absoluteFilePath() != QFileInfo(usersOwn).absoluteFilePath())
            onDesktop << bytesOf(f.absoluteFilePath());
    EXPECT_EQ(onDesktop.size(), 2);
    EXPECT_TRUE(onDesktop.contains(bytes[0]) && onDesktop.contains(bytes[1]));
    // The app's own gallery shows both too.
    QList<QByteArray> inAlbum;
    for (const QString &f : albumFiles())
        if (!albumBefore.contains(f))
            inAlbum << bytesOf(f);
    EXPECT_EQ(inAlbum.size(), 2);
    EXPECT_TRUE(inAlbum.contains(bytes[0]) && inAlbum.contains(bytes[1]));

    // A pictures folder that cannot be made (a file stands in its way): the failure is said, and
    // nothing is kept in the gallery either.
    const QString blocker = desktop.filePath(QStringLiteral("blocker"));
    {
        QFile f(blocker);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // No folder can be made below a regular file, so creating this path fails.
    pointPicturesAt(blocker + QStringLiteral("/Pictures"));
    auto asset = picture();
    asset->imageData = bytes[0];
    QNPreviewController *page = push(asset);
    const QStringList albumNow = albumFiles();
    EXPECT_EQ(save(page), QStringList{QStringLiteral("保存失败")});
    EXPECT_EQ(albumFiles(), albumNow);
}
