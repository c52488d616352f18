// The gallery grid over the photo library stand-in, its preview and selection rules, and where
// captured pictures are stored.
#include "KVPhotoPickerHelper.h"
#include "KVPhotoPickerManager.h"
#include "KVPhotoPickerPicListCell.h"
#include "KVPhotoPickerPicListVC.h"
#include "KVPhotoPickerPreviewVC.h"
#include "KVPhotoPickerThumbnails.h"
#include "KVPhotoPreviewChooseController.h"

#include <TestSupport.h>
#include <TestVideo.h>

#include <platform/DispatchQueue.h>
#include <platform/MediaAuthorization.h>
#include <platform/Paths.h>
#include <platform/ui/FileOpenPanel.h>
#include <platform/ui/Label.h>
#include <platform/ui/NavigationBar.h>
#include <platform/ui/NavigationController.h>
#include <platform/ui/ProgressHUD.h>
#include <platform/ui/Window.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QSet>

#include <mutex>
#include <optional>

using namespace platform;

namespace {

// Stands in for the screen that opened the gallery. It counts the three ways the list can end and
// keeps the items handed over last, so a test can tell a send from a plain report. The counts run
// on when one test presents the gallery more than once: after a send and then a report, both stand
// at 1.
class Recorder : public KVPhotoPickerPicListVCDelegate {
public:
    // Leaves the original flag alone, so after a plain report it still holds what an earlier send
    // in the same test put there.
    void photoPickerFinishSelectPhotos(const QList<KVPhotoItem> &photos) override
    {
        picked = photos;
        ++reports;
    }
    // Where the list reports when the configuration sets isSendWithoutOperation, as the chat's
    // does; the account settings end in the plain report above.
    void photoPickerFinishSelectPhotosWithoutOperation(const QList<KVPhotoItem> &photos, bool isOriginal) override
    {
        picked = photos;
        original = isOriginal;
        ++sends;
    }
    void photoPickerDidCancel(KVPhotoPickerPicListVC *) override { ++cancels; }
    QList<KVPhotoItem> picked;
    bool original = false;
    int reports = 0;
    int sends = 0;
    int cancels = 0;
};

// The chat's gallery settings.
KVPhotoPickerConfig chatConfig()
{
    KVPhotoPickerConfig config;
    // Offers pictures and videos together. The grid test shows the other values: the default 0
    // lists pictures, 1 lists videos.
    config.type = 2;
    // Counts pictures and videos together, so nine videos leave room for 13 pictures.
    config.maxNum = 22;
    config.videoMaxNum = 9;
    // Both lengths are in seconds and inclusive: 2 and 7200 are accepted, 1.99 and 7200.5 refused.
    // The refusal text turns the upper one into minutes, 7200 / 60 = 120.
    config.videoMaxDuration = 7200;
    config.videoMinDuration = 2;
    config.isSendWithoutOperation = true;
    return config;
}

// Shows the gallery in a real window and works it through taps. The usual path is to write files
// into the library folder, call present(), tick tiles, tap send, wait for closed() and then read
// the recorder. Tests compare exact asset counts, so they need a library folder that starts empty.
// GoogleTest builds a new fixture for each test, but the panel answers, the folder provider and
// the media permissions are static and have to be reset by hand.
class PhotoPicker : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Queued answers are static: one left over from another test would be given to this test's
        // import.
        FileOpenPanel::clearAnswers();
        root = new ViewController;
        window.setRootViewController(root);
        window.makeKeyAndVisible();
        // QImage::save() creates no folders, so picture() would fail without this one.
        QDir().mkpath(KVPhotoPickerHelper::photoLibraryFolder());
    }
    void TearDown() override
    {
        // The provider set by the saved-data test captures a local variable by reference. It has
        // to go before other code asks for the folder, as that variable is dead once the test body
        // has returned.
        KVPhotoPickerHelper::setUserFolderProvider({});
        FileOpenPanel::clearAnswers();
    }
    // Writes a picture outside the library folder, so the grid does not list it. Such files serve
    // as import sources and as models given straight to a preview.
    QString file(const QString &name, QSize size)
    {
        QDir().mkpath(testsupport::testHome() + "/in");
        const QString path = testsupport::testHome() + "/in/" + name;
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        // The helpers use EXPECT, not ASSERT: a fatal assertion returns without a value, which
        // does not compile in a function that returns something.
        EXPECT_TRUE(image.save(path));
        return path;
    }
    // A picture of the library; its colour tells it apart in the preview.
    QString picture(const QString &name, QSize size, QColor colour = Qt::darkCyan)
    {
        const QString path = KVPhotoPickerHelper::photoLibraryFolder() + "/" + name;
        QImage image(size, QImage::Format_RGB32);
        image.fill(colour);
        EXPECT_TRUE(image.save(path));
        // An asset's identifier is its absolute path. The same form is needed here, as tests pass
        // this string to cellForAsset() and compare it with filepath and localIdentifier.
        return QFileInfo(path).absoluteFilePath();
    }
    // The length is frames / fps: 25 frames at 10 make 2.5 s. A low rate gives a long video
    // cheaply, as 125 frames at 1 make 125 s.
    QString video(const QString &name, int frames, int fps)
    {
        const QString path = KVPhotoPickerHelper::photoLibraryFolder() + "/" + name;
        QString error;
        EXPECT_TRUE(testsupport::writeTestVideo(path, QSize(64, 48), frames, fps, 0,
                                                [](int i) { return testsupport::testVideoFrame(QSize(64, 48), i); }, &error))
            << error.toStdString();
        return QFileInfo(path).absoluteFilePath();
    }
    // Opens a new list on the root controller and returns when its assets are loaded. A list
    // presented before must be closed first, since list and nav are overwritten here.
    KVPhotoPickerPicListVC *present(const KVPhotoPickerConfig &config)
    {
        list = new KVPhotoPickerPicListVC;
        list->setConfig(config);
        list->setDelegate(&recorder);
        nav = new NavigationController(list);
        root->presentViewController(nav, false);
        // The order of the conditions matters: the collection view is asked for once the view
        // exists. Thumbnails and video lengths may still be on their way when this wait ends, so
        // tests that need them wait again.
        EXPECT_TRUE(testsupport::waitUntil(
            [&] { return list->isViewLoaded() && list->collectionView()->isVisible() && list->isLoaded(); }));
        // Runs what loading has left in the event queue, so that tiles can be looked up right
        // after present().
        testsupport::drainEvents();
        return list;
    }
    // Needs present() first. A path without a tile is recorded as a failure naming the path, and
    // null is returned, so the test goes on and a caller that may meet null has to check.
    KVPhotoPickerPicListCell *cell(const QString &path)
    {
        KVPhotoPickerPicListCell *c = list->cellForAsset(path);
        EXPECT_TRUE(c) << path.toStdString();
        return c;
    }
    // Taps the tick as a user would, so a second call on a picked tile unpicks it. A refused pick
    // leaves its reason for message().
    void tick(const QString &path)
    {
        if (KVPhotoPickerPicListCell *c = cell(path))
            testsupport::tap(c->tickView());
    }
    // The numbers on the ticks, in the order of the paths given.
    QList<qint64> numbers(const QStringList &paths)
    {
        QList<qint64> out;
        // An unpicked tile gives 0, so -1 keeps a path without a tile apart from one that is
        // merely not picked.
        for (const QString &p : paths)
            out.append(cell(p) ? cell(p)->selectedNumber() : -1);
        return out;
    }
    // Reads the refusal shown over the list, or an empty string when there is none, which lets a
    // test compare an accepted pick with an empty text. A refusal in the preview hangs on the
    // preview's own view and is not found here.
    QString message()
    {
        ProgressHUD *hud = ProgressHUD::HUDForView(list->view());
        return hud ? hud->label()->text() : QString();
    }
    // Closing may take a few turns of the event loop, so tests poll this through waitUntil()
    // instead of checking it once.
    bool closed() { return !root->presentedViewController(); }

    Window window;
    ViewController *root = nullptr;
    // Null until present() sets it, as is nav. Once closed() holds, the tests leave both alone
    // until the next present().
    KVPhotoPickerPicListVC *list = nullptr;
    NavigationController *nav = nullptr;
    Recorder recorder;
};

TEST_F(PhotoPicker, GridShowsTheLibraryWithThumbnailsMadeOnceAndVideoLengths)
{
    // The tall picture is what tests the tile size: its 900 pixels exceed the limit of 720 checked
    // below, while 640 x 480 would pass even if decoded whole.
    const QString a = picture("a.png", QSize(640, 480)), b = picture("b.jpg", QSize(300, 900));
    const QString clip = video("clip.mp4", 30, 10); // 3 s
    QFile notes(KVPhotoPickerHelper::photoLibraryFolder() + "/notes.txt");
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("not a picture");
    notes.close();

    present(chatConfig());
    ASSERT_EQ(list->assets().size(), 3); // the text file is no asset
    EXPECT_FALSE(list->emptyView()->isVisible());
    // Tiles are filled after the list has loaded, so the test polls until both pictures and the
    // video's length have arrived.
    ASSERT_TRUE(testsupport::waitUntil([&] {
        return !cell(a)->thumbnailView()->image().isNull() && !cell(b)->thumbnailView()->image().isNull() &&
               !cell(clip)->durationText().isEmpty();
    }));
    // Decoded at tile size, not the whole picture.
    EXPECT_LE(qMax(cell(b)->thumbnailView()->image().width(), cell(b)->thumbnailView()->image().height()), 720);
    EXPECT_EQ(cell(clip)->durationText(), QStringLiteral("0:03"));
    EXPECT_FALSE(cell(clip)->thumbnailView()->image().isNull());
    EXPECT_EQ(cell(a)->durationText(), QString());
    EXPECT_EQ(list->sendButton()->currentTitle(), QStringLiteral("发送"));
    EXPECT_FALSE(list->sendButton()->isEnabled());
    testsupport::screenshot(&window, "photo-picker-grid");

    // Opened again, the tiles come from the cache at once; nothing is decoded twice.
    const qint64 made = KVPhotoPickerThumbnails::shared().madeCount();
    // The tiles go away with this list; the thumbnails live in a shared object and outlast it.
    list->cancel();
    ASSERT_TRUE(testsupport::waitUntil([&] { return closed(); }));
    present(chatConfig());
    // Checked without a wait, unlike the first time: the cached thumbnail must be there when
    // present() returns.
    EXPECT_FALSE(cell(a)->thumbnailView()->image().isNull());
    EXPECT_EQ(cell(clip)->durationText(), QStringLiteral("0:03"));
    testsupport::drainEvents();
    // The counter belongs to the shared thumbnails and may already include other tests' work, so
    // its change is compared and not its value. Draining first gives a late second decoding the
    // chance to show up.
    EXPECT_EQ(KVPhotoPickerThumbnails::shared().madeCount(), made);

    // The account screens' type 0 offers pictures only; an empty library says so.
    list->cancel();
    ASSERT_TRUE(testsupport::waitUntil([&] { return closed(); }));
    KVPhotoPickerConfig pictures;
    present(pictures);
    // The two pictures remain; clip.mp4 is still in the folder but is left out by the type.
    EXPECT_EQ(list->assets().size(), 2);
    EXPECT_FALSE(list->originalButton()->isVisible());
    list->cancel();
    ASSERT_TRUE(testsupport::waitUntil([&] { return closed(); }));
    KVPhotoPickerConfig videos;
    videos.type = 1;
    // Removing the one video is enough to empty this grid, because a.png and b.jpg, though still
    // in the folder, are not offered for type 1.
    QFile::remove(clip);
    present(videos);
    EXPECT_TRUE(list->assets().isEmpty());
    EXPECT_TRUE(list->emptyView()->isVisible());
}

// Follows the numbering through picks and an unpick, then checks that the handed-over list has the
// same order as the numbers and not that of the files.
TEST_F(PhotoPicker, TicksNumberInTheOrderChosenAndSendHandsThemOverInThatOrder)
{
    QStringList paths;
    // Widths run from 40 to 43, so a picture can be recognised by its size after it has been
    // handed over.
    for (int i = 0; i < 4; ++i)
        paths << picture(QStringLiteral("p%1.png").arg(i), QSize(40 + i, 30));
    present(chatConfig());
    tick(paths[2]);
    tick(paths[0]);
    tick(paths[3]);
    // Read by path, not by time: p2 was ticked first, p0 second and p3 third, while p1 is not
    // picked and shows 0.
    EXPECT_EQ(numbers(paths), QList<qint64>({2, 0, 1, 3}));
    EXPECT_EQ(list->sendButton()->currentTitle(), QStringLiteral("发送(3)"));
    EXPECT_TRUE(list->sendButton()->isEnabled());
    testsupport::screenshot(&window, "photo-picker-ticks");
    // Unticking the first renumbers the later ones.
    tick(paths[2]);
    // p2 was number 1. With it gone p0 moves from 2 to 1 and p3 from 3 to 2; a pick made now gets
    // 3, the next free number.
    EXPECT_EQ(numbers(paths), QList<qint64>({1, 0, 0, 2}));
    tick(paths[1]);
    EXPECT_EQ(numbers(paths), QList<qint64>({1, 3, 0, 2}));

    testsupport::tap(list->sendButton());
    ASSERT_TRUE(testsupport::waitUntil([&] { return closed(); }));
    EXPECT_EQ(recorder.sends, 1);
    EXPECT_EQ(recorder.reports, 0);
    EXPECT_FALSE(recorder.original);
    ASSERT_EQ(recorder.picked.size(), 3);
    // The numbers {1, 3, 0, 2} read in rising order: p0, p3, p1.
    const QStringList expected{paths[0], paths[3], paths[1]};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(recorder.picked[i].filepath, expected[i]);
        EXPECT_EQ(recorder.picked[i].localIdentifier, expected[i]);
        EXPECT_EQ(recorder.picked[i].filename, QFileInfo(expected[i]).fileName());
        EXPECT_EQ(recorder.picked[i].filesize, QFileInfo(expected[i]).size());
        EXPECT_EQ(recorder.picked[i].type, 0);
    }
    // The second item is p3.png, made 40 + 3 pixels wide.
    EXPECT_EQ(recorder.picked[1].imageSize, QSizeF(43, 30));
}

// Sends once with the chat's settings and once with an account screen's. The recorder is shared by
// both rounds, which is why the number of sends must still be 1 after the second.
TEST_F(PhotoPicker, TheOriginalFlagAndTheAccountScreensReport)
{
    const QString a = picture("a.png", QSize(20, 20)), b = picture("b.png", QSize(30, 20));
    present(chatConfig());
    EXPECT_TRUE(list->originalButton()->isVisible());
    tick(a);
    testsupport::tap(list->originalButton());
    EXPECT_TRUE(list->originalButton()->isSelected());
    testsupport::tap(list->sendButton());
    ASSERT_TRUE(testsupport::waitUntil([&] { return closed(); }));
    EXPECT_EQ(recorder.sends, 1);
    EXPECT_TRUE(recorder.original);

    // The account screens' setting: the button's own title, and the plain report.
    KVPhotoPickerConfig account;
    // With the default type the refusal speaks of pictures alone, whereas the chat's mixed gallery
    // names pictures or videos.
    account.maxNum = 1;
    account.btnTitle = QStringLiteral("确定");
    present(account);
    tick(b);
    EXPECT_EQ(list->sendButton()->currentTitle(), QStringLiteral("确定(1)"));
    // One is the most: the other tile is veiled and refused.
    EXPECT_TRUE(cell(a)->isDimmed());
    EXPECT_FALSE(cell(b)->isDimmed());
    tick(a);
    EXPECT_EQ(message(), QStringLiteral("最多只能选择1张照片"));
    // The refused tap changed nothing: b keeps its number and a stays at 0.
    EXPECT_EQ(numbers({a, b}), QList<qint64>({0, 1}));
    testsupport::tap(list->sendButton());
    ASSERT_TRUE(testsupport::waitUntil([&] { return closed(); }));
    EXPECT_EQ(recorder.reports, 1);
    EXPECT_EQ(recorder.sends, 1);
    ASSERT_EQ(recorder.picked.size(), 1);
    EXPECT_EQ(recorder.picked[0].filepath, b);
}

TEST_F(PhotoPicker, TheChatsLimitsRefuseWithAReason)
{
    // 22 items in all.
    QStringList paths;
    // One picture more than the chat's maximum of 22. The numbers are padded to two digits, giving
    // p00.png to p22.png.
    for (int i = 0; i < 23; ++i)
        paths << picture(QStringLiteral("p%1.png").arg(i, 2, 10, QLatin1Char('0')), QSize(16, 16));
    present(chatConfig());
    for (int i = 0; i < 22; ++i)
        tick(paths[i]);
    // Asks the manager as well as the tiles, since the manager holds the selection behind the
    // numbers and the button's count.
    EXPECT_EQ(list->manager()->selectedList().size(), 22);
    EXPECT_TRUE(cell(paths[22])->isDimmed());
    tick(paths[22]);
    EXPECT_EQ(message(), QStringLiteral("最多只能选择22个照片或视频"));
    EXPECT_EQ(cell(paths[22])->selectedNumber(), 0);
    EXPECT_EQ(list->sendButton()->currentTitle(), QStringLiteral("发送(22)"));
    // Unticking one lifts the veil.
    tick(paths[5]);
    EXPECT_FALSE(cell(paths[22])->isDimmed());
    tick(paths[22]);
    // After p05 was unticked 21 items remained, so the tile refused before is accepted as number
    // 22.
    EXPECT_EQ(cell(paths[22])->selectedNumber(), 22);
}

// Lowers the chat's limits to one video of at most 120 s, so that short test videos can reach each
// refusal.
TEST_F(PhotoPicker, VideoCountAndLengthLimits)
{
    const QString brief = video("brief.mp4", 10, 10);    // 1 s
    const QString fine = video("fine.mp4", 25, 10);      // 2.5 s
    const QString second = video("second.mp4", 30, 10);  // 3 s
    const QString lengthy = video("lengthy.mp4", 125, 1); // 125 s
    const QString photo = picture("photo.png", QSize(20, 20)), other = picture("other.png", QSize(20, 20));
    KVPhotoPickerConfig config = chatConfig();
    // Limits videos alone; the total stays at 22, so a picture can still be picked after the one
    // video.
    config.videoMaxNum = 1;
    config.videoMaxDuration = 120;
    present(config);
    // The length limits can be judged once the lengths are known. The longest clip shows 125 s as
    // 2:05.
    ASSERT_TRUE(testsupport::waitUntil([&] { return cell(lengthy)->durationText() == QStringLiteral("2:05"); }));
    // The order of the cases counts: fine.mp4 has to be picked before second.mp4, which has an
    // allowed length and is refused solely because the one place is taken. The picture comes last
    // to show that the video limit does not touch it.
    struct Case {
        QString path;
        QString refusal; // empty: picked
    } cases[] = {
        {brief, QStringLiteral("不能选择短于2秒的视频")},
        {lengthy, QStringLiteral("不能选择超过2分钟的视频")},
        {fine, QString()},
        {second, QStringLiteral("最多只能选择1个视频")},
        {photo, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        // Removes the text of the previous refusal; otherwise message() would find it again when
        // the next item is accepted, where an empty text is expected.
        ProgressHUD::hideHUDForView(list->view(), false);
        tick(c.path);
        EXPECT_EQ(message(), c.refusal);
        // A refused tile must keep the number 0, and an accepted one must have a number above it.
        EXPECT_EQ(cell(c.path)->selectedNumber() > 0, c.refusal.isEmpty());
    }
    // With the one video picked, the other videos are veiled, pictures are not.
    EXPECT_TRUE(cell(second)->isDimmed());
    EXPECT_FALSE(cell(other)->isDimmed());
    testsupport::tap(list->sendButton());
    ASSERT_TRUE(testsupport::waitUntil([&] { return closed(); }));
    ASSERT_EQ(recorder.picked.size(), 2);
    // Type 3 marks a video and 0 a picture. The video comes first because it was picked first.
    EXPECT_EQ(recorder.picked[0].type, 3);
    EXPECT_EQ(recorder.picked[0].filepath, fine);
    // The length is read from the encoded file and need not be exact; the tolerance is one and a
    // half frames at 10 frames a second.
    EXPECT_NEAR(recorder.picked[0].videoDuration, 2.5, 0.15);
    EXPECT_EQ(recorder.picked[0].imageSize, QSizeF(64, 48));
    EXPECT_EQ(recorder.picked[1].type, 0);
}

// Drives the manager directly, without a gallery on screen, so lengths that would be hard to
// produce as files can be tried. A length of -1 must be reported as unreadable, although it is
// also below the minimum of 2.
TEST_F(PhotoPicker, SelectionRulesAtTheirBoundaries)
{
    struct Case {
        const char *what;
        double duration;
        KVPhotoPickerManager::SelectResult result;
    } cases[] = {
        {"just under the least length", 1.99, KVPhotoPickerManager::SelectResult::VideoTooShort},
        {"the least length", 2, KVPhotoPickerManager::SelectResult::Selected},
        {"the longest length", 7200, KVPhotoPickerManager::SelectResult::Selected},
        {"just over the longest", 7200.5, KVPhotoPickerManager::SelectResult::VideoTooLong},
        {"a length that could not be read", -1, KVPhotoPickerManager::SelectResult::VideoUnreadable},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A new manager for each case keeps earlier picks from counting towards the limits.
        KVPhotoPickerManager manager(chatConfig());
        KVPhotoItem item;
        item.type = 3;
        item.localIdentifier = QStringLiteral("/v.mp4");
        item.videoDuration = c.duration;
        EXPECT_EQ(manager.trySelect(item), c.result);
    }
    KVPhotoPickerManager manager(chatConfig());
    // 7200 s is given in minutes: 7200 / 60 = 120.
    EXPECT_EQ(manager.messageFor(KVPhotoPickerManager::SelectResult::VideoTooLong), QStringLiteral("不能选择超过120分钟的视频"));
    // Nine videos, then pictures up to 22 items in all.
    for (int i = 0; i < 10; ++i) {
        KVPhotoItem item;
        item.type = 3;
        item.videoDuration = 10;
        item.localIdentifier = QStringLiteral("/v%1.mp4").arg(i);
        // Indexes 0 to 8 fill the nine places and the tenth video is refused. It must not take up
        // one of the 22 places, or the count of pictures below would not come out.
        EXPECT_EQ(manager.trySelect(item), i < 9 ? KVPhotoPickerManager::SelectResult::Selected
                                                 : KVPhotoPickerManager::SelectResult::TooManyVideos)
            << i;
    }
    for (int i = 0; i < 14; ++i) {
        KVPhotoItem photo;
        photo.localIdentifier = QStringLiteral("/p%1.png").arg(i);
        // Nine videos leave 22 - 9 = 13 places, so the pictures with indexes 0 to 12 fit and the
        // last one is refused for the total.
        EXPECT_EQ(manager.trySelect(photo), i < 13 ? KVPhotoPickerManager::SelectResult::Selected
                                                   : KVPhotoPickerManager::SelectResult::TooMany)
            << i;
    }
    EXPECT_EQ(manager.selectedList().size(), 22);
    EXPECT_EQ(manager.selectedVideoCount(), 9);
    // A maximum of none picks nothing.
    KVPhotoPickerConfig none;
    none.maxNum = 0;
    KVPhotoPickerManager empty(none);
    // The limit is tested before an item is added; otherwise a maximum of 0 would let the first
    // one in.
    EXPECT_EQ(empty.trySelect(KVPhotoItem{}), KVPhotoPickerManager::SelectResult::TooMany);
}

// Goes from a tile into the preview, swipes through the library, picks there and returns to the
// grid, then opens the preview of the picked items and sends. Grid and preview must agree on the
// selection throughout.
TEST_F(PhotoPicker, PreviewFromATileSwipesPicksAndSends)
{
    // The colours tell the pictures apart on screen, so the test does not depend on the order in
    // which the library lists them.
    const QString red = picture("r.png", QSize(60, 40), Qt::red), blue = picture("b.png", QSize(50, 50), Qt::blue);
    const QString clip = video("clip.mp4", 30, 10);
    present(chatConfig());
    const QList<KVPhotoAsset> assets = list->assets();
    ASSERT_EQ(assets.size(), 3);
    // Judges the preview by what is drawn, not by its index alone: the video by its length and 64
    // x 48 frame, a picture by the colour of one pixel. The fatal assertion inside leaves this
    // lambda, not the test.
    auto expectShows = [&](KVPhotoPickerPreviewVC *preview, const QString &path) {
        SCOPED_TRACE(path.toStdString());
        const QImage shown = preview->photoView()->image();
        ASSERT_FALSE(shown.isNull());
        if (path == clip) {
            EXPECT_EQ(preview->durationLabel()->text(), QStringLiteral("0:03"));
            EXPECT_EQ(shown.size(), QSize(64, 48));
            return;
        }
        EXPECT_FALSE(preview->durationLabel()->isVisible());
        EXPECT_EQ(shown.pixelColor(5, 5), QColor(path == red ? Qt::red : Qt::blue));
    };

    // A tap on the first tile, away from its tick, opens the preview there.
    KVPhotoPickerPicListCell *tile = cell(assets[0].localIdentifier);
    testsupport::tap(tile, QPointF(10, tile->height() - 10));
    ASSERT_TRUE(testsupport::waitUntil([&] { return qobject_cast<KVPhotoPickerPreviewVC *>(nav->topViewController()); }));
    auto *preview = qobject_cast<KVPhotoPickerPreviewVC *>(nav->topViewController());
    ASSERT_TRUE(testsupport::waitUntil([&] { return preview->isViewLoaded() && preview->photoView()->isVisible(); }));
    EXPECT_EQ(preview->currentModelIndex(), 0);
    EXPECT_EQ(preview->title(), QStringLiteral("1/3"));
    expectShows(preview, assets[0].localIdentifier);

    // Swiping left shows the next ones, and stops at the last; swiping right goes back.
    const QPointF c = preview->photoView()->rect().center();
    // Drags across the centre by dx: for -160 the pointer goes from 80 to the right of the centre
    // to 80 to the left, which is a swipe to the left.
    auto swipe = [&](double dx) { testsupport::drag(preview->photoView(), c - QPointF(dx / 2, 0), c + QPointF(dx / 2, 0)); };
    for (int i = 1; i < 3; ++i) {
        swipe(-160);
        EXPECT_EQ(preview->currentModelIndex(), i);
        expectShows(preview, assets[i].localIdentifier);
    }
    swipe(-160);
    // There is no wrapping round: at the last item a further swipe changes nothing.
    EXPECT_EQ(preview->currentModelIndex(), 2);
    // A short move is no swipe.
    swipe(30);
    // The move went to the right, so had it counted as a swipe the index would have dropped to 1.
    EXPECT_EQ(preview->currentModelIndex(), 2);
    // Starts at the last item, so going backwards reaches the red picture wherever the library has
    // placed it.
    while (preview->modelArray().at(preview->currentModelIndex()).filepath != red)
        swipe(160);

    // The tick picks the shown item.
    testsupport::tap(preview->selectButton());
    // The button shows the item's number in the selection, as the tick of its tile does.
    EXPECT_EQ(preview->selectButton()->currentTitle(), QStringLiteral("1"));
    EXPECT_EQ(preview->sendButton()->currentTitle(), QStringLiteral("发送(1)"));

    // Back in the grid the tick shows the pick made in the preview.
    nav->popViewControllerAnimated(false);
    testsupport::drainEvents();
    EXPECT_EQ(numbers({red, blue}), QList<qint64>({1, 0}));
    EXPECT_EQ(list->sendButton()->currentTitle(), QStringLiteral("发送(1)"));

    // The preview of the picked items sends them and closes the list.
    testsupport::tap(list->previewButton());
    ASSERT_TRUE(testsupport::waitUntil([&] { return qobject_cast<KVPhotoPickerPreviewVC *>(nav->topViewController()); }));
    // A second preview, opened by the list's button; the earlier one was popped, so the pointer
    // has to be fetched anew.
    preview = qobject_cast<KVPhotoPickerPreviewVC *>(nav->topViewController());
    ASSERT_TRUE(testsupport::waitUntil([&] { return preview->isViewLoaded() && preview->sendButton()->isVisible(); }));
    // This preview holds the picked items instead of the library, so the red picture comes up
    // without a swipe.
    expectShows(preview, red);
    testsupport::screenshot(&window, "photo-picker-preview");
    testsupport::tap(preview->sendButton());
    ASSERT_TRUE(testsupport::waitUntil([&] { return closed(); }));
    EXPECT_EQ(recorder.sends, 1);
    ASSERT_EQ(recorder.picked.size(), 1);
    EXPECT_EQ(recorder.picked[0].filepath, red);
}

// Nothing is ticked in either round. Send then takes the item on screen, but it goes through the
// same limits as a tick: the short video is refused and the preview stays, the picture is sent and
// the gallery closes.
TEST_F(PhotoPicker, PreviewSendWithNothingPickedSendsTheShownItemWithinTheLimits)
{
    const QString brief = video("brief.mp4", 10, 10); // 1 s: too short for the chat
    const QString photo = picture("p.png", QSize(30, 30));
    present(chatConfig());
    for (const QString &path : {brief, photo}) {
        SCOPED_TRACE(path.toStdString());
        // The tile is looked up again in each round, after the list has come back from the
        // preview.
        KVPhotoPickerPicListCell *tile = cell(path);
        testsupport::tap(tile, QPointF(10, tile->height() - 10));
        ASSERT_TRUE(testsupport::waitUntil([&] { return qobject_cast<KVPhotoPickerPreviewVC *>(nav->topViewController()); }));
        auto *preview = qobject_cast<KVPhotoPickerPreviewVC *>(nav->topViewController());
        ASSERT_TRUE(testsupport::waitUntil([&] { return preview->isViewLoaded() && preview->sendButton()->isVisible(); }));
        testsupport::tap(preview->sendButton());
        if (path == brief) {
            // The refusal hangs on the preview's view, so message(), which looks at the list's,
            // cannot be used.
            ProgressHUD *hud = ProgressHUD::HUDForView(preview->view());
            ASSERT_TRUE(hud);
            EXPECT_EQ(hud->label()->text(), QStringLiteral("不能选择短于2秒的视频"));
            EXPECT_EQ(nav->topViewController(), preview);
            // A refusal does not close the preview, so the test goes back itself and lets the next
            // round start from the grid.
            nav->popViewControllerAnimated(false);
            testsupport::drainEvents();
        }
    }
    ASSERT_TRUE(testsupport::waitUntil([&] { return closed(); }));
    ASSERT_EQ(recorder.picked.size(), 1);
    EXPECT_EQ(recorder.picked[0].filepath, photo);
}

TEST_F(PhotoPicker, ImportCopiesPicturesFromElsewhereIntoTheLibrary)
{
    const QString own = picture("a.png", QSize(20, 20));
    // Has the name of the library's own picture but another size, so it shows whether the copy
    // replaced that picture or was stored beside it.
    const QString outside = file("a.png", QSize(33, 22));
    QFile notes(testsupport::testHome() + "/in/notes.txt");
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("not a picture");
    notes.close();
    // One answer holding both files, queued before the tap because the open panel takes its answer
    // from here instead of from a user.
    FileOpenPanel::enqueueAnswer({outside, notes.fileName()});
    present(chatConfig());
    ASSERT_EQ(list->assets().size(), 1);
    ASSERT_EQ(nav->navigationBar()->leftItemViews().size(), 1);
    testsupport::tap(nav->navigationBar()->leftItemViews().first());
    ASSERT_TRUE(testsupport::waitUntil([&] { return list->assets().size() == 2; }));
    // The name was taken: the copy is numbered; the text file stays out; the originals stay.
    const QString copy = QFileInfo(KVPhotoPickerHelper::photoLibraryFolder() + "/a_2.png").absoluteFilePath();
    ASSERT_TRUE(QFile::exists(copy));
    EXPECT_FALSE(QFile::exists(KVPhotoPickerHelper::photoLibraryFolder() + "/notes.txt"));
    EXPECT_TRUE(QFile::exists(outside));
    // The picture that had the name first still has its 20 x 20 pixels, so it was not overwritten.
    EXPECT_EQ(QImage(own).size(), QSize(20, 20));
    tick(copy);
    testsupport::tap(list->sendButton());
    ASSERT_TRUE(testsupport::waitUntil([&] { return closed(); }));
    ASSERT_EQ(recorder.picked.size(), 1);
    EXPECT_EQ(recorder.picked[0].filepath, copy);
    EXPECT_EQ(recorder.picked[0].imageSize, QSizeF(33, 22));
}

// A picked item is there on purpose: cancelling must drop the selection, so neither of the two
// reporting callbacks may run.
TEST_F(PhotoPicker, CancelClosesAndReportsNothingPicked)
{
    const QString a = picture("a.png", QSize(20, 20));
    present(chatConfig());
    tick(a);
    ASSERT_EQ(nav->navigationBar()->rightItemViews().size(), 1);
    testsupport::tap(nav->navigationBar()->rightItemViews().first());
    ASSERT_TRUE(testsupport::waitUntil([&] { return closed(); }));
    EXPECT_EQ(recorder.cancels, 1);
    EXPECT_EQ(recorder.sends + recorder.reports, 0);
    EXPECT_TRUE(recorder.picked.isEmpty());
}

// Covers the separate preview of pictures already chosen. It reports the index to delete through a
// callback and then leaves the navigation stack by itself.
TEST_F(PhotoPicker, PreviewDeleteReportsTheIndex)
{
    QList<KVPhotoItem> models;
    for (int i = 0; i < 3; ++i) {
        KVPhotoItem item;
        // The widths are 10, 11 and 12, so the 12 x 10 picture expected below proves that index 2
        // is shown.
        item.filepath = file(QStringLiteral("p%1.png").arg(i), QSize(10 + i, 10));
        models.append(item);
    }
    auto *preview = new KVPhotoPreviewChooseController;
    preview->setModelArray(models);
    preview->setCurrentModelIndex(2);
    std::optional<qint64> deleted;
    preview->didPreviewChooseCtlDeleteBlock = [&](qint64 index) { deleted = index; };
    // Hides the fixture's nav. It gets a plain controller at the bottom, so one controller remains
    // once the preview has removed itself.
    auto *nav = new NavigationController(new ViewController);
    window.setRootViewController(nav);
    nav->pushViewController(preview, false);
    ASSERT_TRUE(testsupport::waitUntil([&] { return preview->isViewLoaded() && preview->photoView(); }));
    EXPECT_EQ(preview->photoView()->image().size(), QSize(12, 10));
    testsupport::tap(preview->deleteButton());
    // Checked straight after the tap, so the callback has to run during the tap; leaving the stack
    // may take longer and is waited for.
    ASSERT_TRUE(deleted.has_value());
    EXPECT_EQ(*deleted, 2);
    EXPECT_TRUE(testsupport::waitUntil([&] { return nav->viewControllers().size() == 1; }));
}

// A made name is 12 lowercase hex digits, a dot and what follows the last dot of the given name.
// Without a dot the whole name becomes the extension, so "noext" gives ".noext"; an empty name
// leaves just the dot. A slash does not end the search: "dir.d/x" gives ".d/x".
TEST_F(PhotoPicker, HashNamesAreNewEachTimeAndKeepTheExtension)
{
    struct Case {
        QString name;
        QString suffix;
    } cases[] = {{"test", ".test"}, {"IMG_1.JPG", ".JPG"}, {"noext", ".noext"}, {"dir.d/x", ".d/x"}, {"a.b.png", ".png"}, {"", "."}};
    // Shared by the cases, so a made name must differ from those of the other names too, not just
    // from the other two made from the same one.
    QSet<QString> seen;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        for (int i = 0; i < 3; ++i) {
            const QString made = KVPhotoPickerHelper::createHashName(c.name);
            EXPECT_TRUE(QRegularExpression("^[0-9a-f]{12}\\.").match(made).hasMatch()) << made.toStdString();
            EXPECT_TRUE(made.endsWith(c.suffix)) << made.toStdString();
            EXPECT_FALSE(seen.contains(made));
            seen.insert(made);
        }
    }
}

// Of a given name the last path component counts, so a path that climbs out or is absolute still
// ends up in the user's folder. Names that leave no file name, such as "..", "." or an empty one,
// are refused with an empty path.
TEST_F(PhotoPicker, SavedDataStaysInTheUsersFolderOwnerOnly)
{
    // The test does not create this folder itself, so saving has to.
    const QString folder = testsupport::testHome() + "/user-7/images";
    KVPhotoPickerHelper::setUserFolderProvider([&] { return folder; });
    struct Case {
        QString name;
        QString expected; // empty: refused
    } cases[] = {{"abc.png", folder + "/abc.png"},
                 {"../../escape.png", folder + "/escape.png"},
                 {"/etc/passwd", folder + "/passwd"},
                 {"..", ""},
                 {".", ""},
                 {"", ""}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const QString path = KVPhotoPickerHelper::saveImageData("bytes", c.name);
        EXPECT_EQ(path, c.expected);
        if (path.isEmpty())
            continue;
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), QByteArray("bytes"));
        // Keeps the read and write bits of the group and of others; none may be set.
        EXPECT_EQ(f.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
                  QFile::Permissions());
    }
    // Where "../../escape.png" would have landed if it had been followed from user-7/images: two
    // levels up, in the test's home folder.
    EXPECT_FALSE(QFile::exists(testsupport::testHome() + "/escape.png"));
}

} // namespace

// A phone camera stores a photo taken upright sideways, with a tag that turns it: every size the
// gallery hands on (and the chat sends as the picture's width and height) is the upright one.
TEST_F(PhotoPicker, ASidewaysCameraPhotoIsSizedAndShownUpright)
{
    const QString path = KVPhotoPickerHelper::photoLibraryFolder() + "/camera.jpg";
    QImage stored(400, 300, QImage::Format_RGB32);
    stored.fill(Qt::darkYellow);
    // Orientation 6 is a quarter turn in EXIF, so pixels stored as 400 x 300 are to be seen as 300
    // x 400. The listing, the thumbnail, the model and the sent item are each checked, since one
    // that ignores the tag would swap width and height.
    ASSERT_TRUE(testsupport::writeJpegWithOrientation(path, stored, 6));
    const QString absolute = QFileInfo(path).absoluteFilePath();

    const QList<KVPhotoAsset> assets = KVPhotoPickerHelper::fetchAllAssets();
    ASSERT_EQ(assets.size(), 1);
    EXPECT_EQ(assets[0].pixelSize, QSizeF(300, 400));
    const KVPhotoPickerThumbnails::Entry entry = KVPhotoPickerThumbnails::make(assets[0]);
    EXPECT_EQ(entry.pixelSize, QSizeF(300, 400));
    // The picture must be turned as well as its numbers: an upright thumbnail is taller than wide.
    EXPECT_LT(entry.thumbnail.width(), entry.thumbnail.height());
    const std::optional<KVPhotoItem> item = KVPhotoPickerHelper::photoModelWithAsset(absolute);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->imageSize, QSizeF(300, 400));

    present(chatConfig());
    tick(absolute);
    testsupport::tap(list->sendButton());
    ASSERT_TRUE(testsupport::waitUntil([&] { return closed(); }));
    ASSERT_EQ(recorder.picked.size(), 1);
    EXPECT_EQ(recorder.picked[0].imageSize, QSizeF(300, 400));
}

// Saving to the album: the bytes kept as given (an animated picture stays animated), videos copied
// whole, and every refusal answered with a reason and nothing written.
TEST_F(PhotoPicker, AlbumSavesKeepTheBytesAndRefuseWithAReason)
{
    struct Answer {
        QString identifier;
        QString error;
        // Tells an answer that has not come from one whose strings are empty.
        bool came = false;
    };
    auto saveImage = [](const QByteArray &data) {
        // Shared with the callback, so an answer that comes after the wait has given up still
        // finds its target alive.
        auto answer = std::make_shared<Answer>();
        KVPhotoPickerHelper::writeImageDataToSavedPhotosAlbum(data, [answer](const QString &id, const QString &error) {
            *answer = {id, error, true};
        });
        EXPECT_TRUE(testsupport::waitUntil([&] { return answer->came; }));
        return *answer;
    };
    auto saveVideo = [](const QString &path) {
        auto answer = std::make_shared<Answer>();
        KVPhotoPickerHelper::writeVideoAtPathToSavedPhotosAlbum(path, [answer](const QString &id, const QString &error) {
            *answer = {id, error, true};
        });
        EXPECT_TRUE(testsupport::waitUntil([&] { return answer->came; }));
        return *answer;
    };
    auto bytesOf = [](const QString &path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    // Permissions are static and outlive a test, so they are set here and put back at the end.
    MediaAuthorization::reset();
    MediaAuthorization::setAuthorizationStatus(MediaType::Photos, AuthorizationStatus::Authorized);
    // A 1 x 1 GIF (Qt writes none).
    const QByteArray gif("GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\x00\x00\x00\x00\x00"
                         "!\xf9\x04\x01\x00\x00\x00\x00,\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02D\x01\x00;",
                         43);
    // The library's size before the saves. It may grow by two, for the GIF and the clip, which
    // shows that the refused saves added nothing.
    const int before = KVPhotoPickerHelper::fetchAllAssets().size();

    // A picture: same bytes, a GIF stays a GIF.
    Answer saved = saveImage(gif);
    ASSERT_FALSE(saved.identifier.isEmpty()) << saved.error.toStdString();
    EXPECT_TRUE(saved.identifier.endsWith(".gif"));
    EXPECT_EQ(bytesOf(saved.identifier), gif);
    // Bytes that are no picture.
    Answer refused = saveImage("just some text");
    EXPECT_TRUE(refused.identifier.isEmpty());
    EXPECT_FALSE(refused.error.isEmpty());

    // A video, copied whole; a missing file and a text file with a movie's suffix are refused.
    const QString clip = testsupport::testHome() + "/in/clip.mp4";
    QDir().mkpath(testsupport::testHome() + "/in");
    QString error;
    ASSERT_TRUE(testsupport::writeTestVideo(clip, QSize(64, 48), 6, 10, 0,
                                            [](int i) { return testsupport::testVideoFrame(QSize(64, 48), i); }, &error))
        << error.toStdString();
    Answer movie = saveVideo(clip);
    ASSERT_FALSE(movie.identifier.isEmpty()) << movie.error.toStdString();
    // The same bytes, so the video was copied and not encoded again. The path returned as
    // identifier is that of the copy in the library.
    EXPECT_EQ(bytesOf(movie.identifier), bytesOf(clip));
    EXPECT_FALSE(saveVideo(testsupport::testHome() + "/in/gone.mp4").error.isEmpty());
    QFile fake(testsupport::testHome() + "/in/fake.mp4");
    ASSERT_TRUE(fake.open(QIODevice::WriteOnly));
    fake.write("not a movie at all");
    fake.close();
    EXPECT_FALSE(saveVideo(fake.fileName()).error.isEmpty());
    EXPECT_EQ(KVPhotoPickerHelper::fetchAllAssets().size(), before + 2);

    // Permission: refused outright, and asked once when not determined (the user refuses).
    MediaAuthorization::setAuthorizationStatus(MediaType::Photos, AuthorizationStatus::Denied);
    EXPECT_FALSE(saveImage(gif).error.isEmpty());
    MediaAuthorization::setAuthorizationStatus(MediaType::Photos, AuthorizationStatus::NotDetermined);
    MediaAuthorization::setGrantsWhenAsked(MediaType::Photos, false);
    // The counter may already have moved, so the test looks at its increase: saving while
    // undetermined must ask exactly once.
    const int asked = MediaAuthorization::timesAsked(MediaType::Photos);
    EXPECT_FALSE(saveVideo(clip).error.isEmpty());
    EXPECT_EQ(MediaAuthorization::timesAsked(MediaType::Photos), asked + 1);
    // The user's refusal is kept as the new status.
    EXPECT_EQ(MediaAuthorization::authorizationStatusForMediaType(MediaType::Photos), AuthorizationStatus::Denied);
    EXPECT_EQ(KVPhotoPickerHelper::fetchAllAssets().size(), before + 2);
    MediaAuthorization::reset();
}

// The callbacks of both requests run off the main thread, so their answers are passed over under a
// lock. The video is exported to a target file and the picture's bytes are read from the library;
// both give a reason when the asset cannot be used.
TEST_F(PhotoPicker, AssetsArePreparedForSendingOffTheMainThreadAndSayWhyWhenTheyCannotBe)
{
    struct Answer {
        std::mutex mutex;
        bool came = false;
        // Starts as true, so the later check for false proves that the callback ran and did so on
        // another thread.
        bool onMain = true;
        std::optional<QByteArray> data;
        QString error;
    };
    auto exportVideo = [](const QString &id, const QString &target) {
        auto answer = std::make_shared<Answer>();
        KVPhotoPickerHelper::exportVideoAsset(id, KVPhotoPickerHelper::exportPreset960x540(), target,
                                              [answer](const QString &error) {
                                                  // The results and the flag are set under one lock.
                                                  // Whoever sees the flag under that lock also sees
                                                  // the rest, so the test may read the answer without
                                                  // locking after the wait.
                                                  std::lock_guard lock(answer->mutex);
                                                  answer->onMain = isMainThread();
                                                  answer->error = error;
                                                  answer->came = true;
                                              });
        // Exporting encodes a whole video, hence the explicit time limit; reading picture data
        // below does with the default.
        EXPECT_TRUE(testsupport::waitUntil([&] { std::lock_guard lock(answer->mutex); return answer->came; }, 60000));
        return answer;
    };
    const QString clip = video("clip.mp4", 30, 10);
    const QString target = testsupport::testHome() + "/out/clip.mp4";
    QDir().mkpath(testsupport::testHome() + "/out");
    {
        // A file left at the target from before is replaced.
        QFile old(target);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("an earlier try");
    }
    auto done = exportVideo(clip, target);
    EXPECT_TRUE(done->error.isEmpty()) << done->error.toStdString();
    EXPECT_FALSE(done->onMain);
    const QStringList probe = testsupport::probeTestVideo(target).split('|');
    // Checked before fields are taken by index: number 1 is the codec, number 3 the size.
    ASSERT_EQ(probe.size(), 4);
    EXPECT_EQ(probe.at(1), QStringLiteral("h264"));
    EXPECT_EQ(probe.at(3), QStringLiteral("64x48")); // small: not enlarged
    // A missing asset and a damaged one: no file, the reason.
    auto missing = exportVideo(KVPhotoPickerHelper::photoLibraryFolder() + "/gone.mp4", testsupport::testHome() + "/out/gone.mp4");
    EXPECT_TRUE(missing->error.contains("gone.mp4")) << missing->error.toStdString();
    const QString damaged = KVPhotoPickerHelper::photoLibraryFolder() + "/damaged.mp4";
    {
        QFile f(damaged);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Has a movie's suffix but no movie inside, so the failure comes from reading the content
        // and not from a file that is not there.
        f.write(QByteArray(5000, 'x'));
    }
    auto broken = exportVideo(damaged, testsupport::testHome() + "/out/damaged.mp4");
    EXPECT_FALSE(broken->error.isEmpty());
    // A failed export must leave nothing at the target that could be taken for a finished video.
    EXPECT_FALSE(QFileInfo::exists(testsupport::testHome() + "/out/damaged.mp4"));

    // Picture data: the library's bytes, or the reason.
    auto readPicture = [](const QString &id) {
        auto answer = std::make_shared<Answer>();
        KVPhotoItem model;
        // The identifier alone is enough to find the picture; the model's other members keep their
        // defaults.
        model.localIdentifier = id;
        KVPhotoPickerHelper::getImageDataWithModel(model, [answer](std::optional<QByteArray> data, const QString &error) {
            std::lock_guard lock(answer->mutex);
            answer->onMain = isMainThread();
            answer->data = std::move(data);
            answer->error = error;
            answer->came = true;
        });
        EXPECT_TRUE(testsupport::waitUntil([&] { std::lock_guard lock(answer->mutex); return answer->came; }));
        return answer;
    };
    const QString png = picture("p.png", QSize(40, 30));
    auto read = readPicture(png);
    // Fatal, because the bytes are dereferenced below.
    ASSERT_TRUE(read->data);
    QFile f(png);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(*read->data, f.readAll());
    EXPECT_FALSE(read->onMain);
    auto gone = readPicture(KVPhotoPickerHelper::photoLibraryFolder() + "/gone.png");
    // A failure gives no data at all, not an empty array, which could pass for an empty file.
    EXPECT_FALSE(gone->data);
    EXPECT_TRUE(gone->error.contains("gone.png"));
    // Waits for the background work, so that none is still running when the fixture is torn down.
    KVPhotoPickerHelper::waitForAssetRequests();
}
