/*
 * Drives the chat's compose layers through text, replies, gallery, camera, file picker, location
 * and the recent-photo tip, and checks the messages that come out. A test opens the fixture's
 * screen, acts on it or on a picker it brings up, then reads the screen's recorded list of sent
 * messages, where position counts as well as content. Many tests finish by looking the same
 * messages up in the database. Time stands still unless a test moves the manual clock, while
 * worker results arrive through waits that let events run. The file panel's answers, the app
 * settings and the location source are shared by the whole process, so a test that changes them
 * also puts them back.
 */
#include "ChatLayersFixture.h"

#include "KVAppSettings.h"
#include "KVFileManagerHelper.h"
#include "KVLocationSearchController.h"
#include "KVMessageDBHelper.h"
#include "KVPhotoPickerHelper.h"
#include "KVPhotoPickerPicListCell.h"
#include "KVPhotoPickerPicListVC.h"
#include "KVPhotoPickerPreviewVC.h"
#include "QNShortVideoController.h"
#include "QNMessageInputView.h"
#include "QNMessageUtility.h"
#include "QNReplayMessageLabel.h"
#include "TestServer.h"
#include "Theme.h"

#include <LocationManager.h>
#include <ServerMethods.h>

#include <platform/ui/FileOpenPanel.h>
#include <platform/ui/ImagePickerController.h>
#include <platform/ui/ProgressHUD.h>
#include <platform/ui/Button.h>
#include <platform/ui/CaptureVideoPreviewView.h>
#include <platform/ui/Label.h>
#include <platform/ui/NavigationBar.h>
#include <platform/ui/NavigationController.h>
#include <platform/ui/TextView.h>

#include <TestVideo.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

namespace {

// Makes the missing parent folders and fills the file with exactly size bytes, so that a test can
// sit right on a size limit. The size is narrowed to int and must fit one. A failed ASSERT leaves
// this helper but not the calling test, which goes on with the failure recorded.
void writeFile(const QString &path, qint64 size)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(int(size), 'x'));
}

// A 400 x 300 picture of one colour put in the photo library; answers when the library says it
// was taken (0 when it could not be put there).
qint64 savedLibraryPicture(const QString &file, const QColor &colour)
{
    const QString library = KVPhotoPickerHelper::photoLibraryFolder();
    QDir().mkpath(library);
    QImage image(400, 300, QImage::Format_RGB32);
    image.fill(colour);
    if (!image.save(library + QLatin1Char('/') + file))
        return 0;
    // Takes the first image the library lists, so the time belongs to this picture as long as the
    // library holds no other image. On an empty list value(0) gives a default-built asset instead
    // of reading out of bounds.
    return KVPhotoPickerHelper::fetchAssets(KVPhotoAsset::MediaType::Image).value(0).creationMs;
}

} // namespace

// Adds to the fixture the closing check shared by the tests that send something. It is called
// after the last send, because it walks the whole recorded list.
class ComposeTest : public ChatLayersTest {
protected:
    // Every handed-over message is stored queued in this conversation, handed over for chat type 1.
    void expectStoredQueued()
    {
        for (const KVMessageItemPtr &m : screen->sent) {
            // Names the message's guid in a failure, since the same checks run for several
            // messages.
            SCOPED_TRACE(m->guid.toStdString());
            // Reads the row back from the database by guid, so the checks below are on what was
            // stored and not on the object the recorder kept.
            const auto stored = KVMessageDBHelper::selectMessageWithGuid(m->guid);
            // Must be an ASSERT: the lines below dereference stored. It ends this helper only, and
            // the test itself carries on.
            ASSERT_TRUE(stored);
            EXPECT_EQ(stored->status, KVMessageStatusQueued);
            EXPECT_EQ(stored->chatId, kChat);
            EXPECT_TRUE(stored->isMyMsg);
        }
        // The recorder keeps each chat type as text; "1" is openScreen's default chatType, so a
        // test that opens another type cannot use this helper as it is.
        for (const QString &t : screen->sentChatTypes) {
            EXPECT_EQ(t, QStringLiteral("1"));
        }
    }
};

// Sends three inputs in turn: empty, blanks, then a reply. The recorded count goes 0, 1, 2, which
// shows that empty text stops early while blanks are not trimmed away.
TEST_F(ComposeTest, TextIsSentWithTheReplyPartFirstAndTheInputCleared)
{
    openScreen();
    auto *input = screen->messageInputView();
    screen->sendNormalMessage(platform::AttributedString(), false);
    EXPECT_TRUE(screen->sent.isEmpty()) << "empty text sends nothing";

    screen->sendNormalMessage(platform::AttributedString(QStringLiteral("   ")), false);
    ASSERT_EQ(screen->sent.size(), 1) << "blank-only text is sent";

    // The fixture's message() would give a running msgid, so a fixed one is set here to be looked
    // for in the reply part.
    auto quoted = message(0);
    quoted->fromId = 77;
    quoted->msgid = 4242;
    quoted->content = QStringLiteral("原来的话");
    input->replyMessageLabel()->setMessage(quoted);
    input->configComposeApplyMessageState(true, screen->inputTextViewConstraintHeight());
    // The kept height is raised by hand to 53 + 34 = 87, so that the 53 expected after sending
    // proves the reply's share was taken off again.
    screen->setInputTextViewConstraintHeight(screen->inputTextViewConstraintHeight() + 34);
    input->inputTextView()->setText(QStringLiteral("好的 OK"));
    screen->didSendTextAction(input->inputTextView()->attributedText());
    ASSERT_EQ(screen->sent.size(), 2);
    const QString content = screen->sent.last()->content;
    // The reply travels inside the text itself: a JSON object, the separator, then what the user
    // typed. The first part must therefore parse as JSON on its own.
    const QStringList parts = content.split(QStringLiteral(".^|"));
    ASSERT_GE(parts.size(), 2);
    const QJsonObject reply = QJsonDocument::fromJson(parts.first().toUtf8()).object();
    // QJsonValue::toString() gives an empty string for a number, so these checks also hold the id,
    // uid, time and type to being written as JSON strings.
    EXPECT_EQ(reply.value("type").toString(), "9");
    EXPECT_EQ(reply.value("uid").toString(), "77");
    EXPECT_EQ(reply.value("id").toString(), "4242");
    EXPECT_EQ(reply.value("time").toString(), QString::number(quoted->msgTime));
    // Compared with what the quote label shows, not with the quoted message's raw content.
    EXPECT_EQ(reply.value("msg").toString(), input->replyMessageLabel()->contentS());
    EXPECT_TRUE(content.endsWith(QStringLiteral("好的 OK")));
    EXPECT_FALSE(input->isReplyMessageState());
    EXPECT_DOUBLE_EQ(screen->inputTextViewConstraintHeight(), 53);
    EXPECT_TRUE(input->inputTextView()->text().isEmpty());
    EXPECT_EQ(screen->sent.last()->msgType, KVMessageTypeText);
    expectStoredQueued();
}

// Follows the two heights that have to agree, the bar's laid-out frame and the layer's kept
// height, through entering and leaving the reply state.
TEST_F(ComposeTest, TheReplyStateMakesRoomForTheQuoteInTheBarAndGivesItBack)
{
    openScreen();
    QNMessageInputView *input = screen->messageInputView();
    const QRectF resting = input->frame();
    ASSERT_DOUBLE_EQ(resting.height(), 53);
    // The bar's own least height rises by the quote's 34 before the layer's kept height does.
    input->configComposeApplyMessageState(true, screen->inputTextViewConstraintHeight());
    testsupport::drainEvents();
    // Only the top edge moves, up by 34, while the bottom stays where it was: the height goes from
    // 53 to 87.
    EXPECT_EQ(input->frame(), resting.adjusted(0, -34, 0, 0));
    screen->setInputTextViewConstraintHeight(screen->inputTextViewConstraintHeight() + 34);
    // Forces the layout now, because the label's height is read on the next line.
    input->layoutIfNeeded();
    EXPECT_DOUBLE_EQ(input->replyMessageLabel()->height(), 28);
    // The delete key on the empty input ends the reply: the bar is as it was.
    ASSERT_TRUE(input->inputTextView()->becomeFirstResponder());
    // The key is sent to the text view's focus proxy, the widget that takes keyboard input for it.
    // The input has to be first responder and empty for this key to end the reply.
    QTest::keyClick(input->inputTextView()->focusProxy(), Qt::Key_Backspace);
    testsupport::drainEvents();
    EXPECT_FALSE(input->isReplyMessageState());
    EXPECT_DOUBLE_EQ(input->frame().height(), 53);
    // Both heights fall from 87 to 53. Were one left behind, the bar would keep an empty strip or
    // the next reply would start from a wrong height.
    EXPECT_DOUBLE_EQ(screen->inputTextViewConstraintHeight(), 53);
}

TEST_F(ComposeTest, GalleryItemsBecomePicturesFilesAndVideosInOrder)
{
    openScreen();
    // Builds an item whose library reference equals its path, with a fractional size so that the
    // rounding of the message's size can be seen.
    auto item = [](const QString &name, qint64 size, qint64 type) {
        KVPhotoItem i;
        i.filename = name;
        i.filepath = QStringLiteral("/library/") + name;
        i.localIdentifier = i.filepath;
        i.filesize = size;
        i.type = type;
        i.imageSize = QSizeF(1080.7, 720.2);
        return i;
    };
    // The sizes sit on both sides of the picture limit: 8388608 bytes stays a picture, and 8388609
    // becomes a file. The video of 500000000 bytes is still a short video, so that limit does not
    // apply to it.
    screen->photoPickerFinishSelectPhotosWithoutOperation(
        {item("a.jpg", 8388608, 0), item("b.jpg", 8388609, 0), item("c.mp4", 500000000, 3), item("d.png", 10, 0)}, true);
    ASSERT_EQ(screen->sent.size(), 4);
    const QList<KVMessageType> types{KVMessageTypePicture, KVMessageTypeFile, KVMessageTypeShortVideo, KVMessageTypePicture};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const KVMessageItemPtr m = screen->sent.at(i);
        EXPECT_EQ(m->msgType, types.at(i));
        EXPECT_TRUE(m->isOriginal);
        // The fraction is cut off, not rounded: 1080.7 becomes 1080, where rounding would give
        // 1081.
        EXPECT_EQ(m->width, 1080);
        EXPECT_EQ(m->height, 720);
        // The library reference alone: the send lines prepare the file from the library.
        EXPECT_EQ(m->localIdentifier, QStringLiteral("/library/") + m->filename);
        EXPECT_TRUE(m->filepath().isEmpty());
    }
    EXPECT_EQ(screen->sent.at(0)->filename, "a.jpg");
    // Made within one millisecond, each still has an id of its own.
    QSet<QString> ids;
    // A set drops duplicates, so it reaches four entries only if the four guids differ.
    for (const KVMessageItemPtr &m : screen->sent)
        ids.insert(m->guid);
    EXPECT_EQ(ids.size(), 4);
    // An item the library does not know goes as its file stands.
    KVPhotoItem loose = item("f.png", 10, 0);
    // Without a library reference the message has to carry the path, the reverse of the four items
    // above, which carry the reference and an empty path.
    loose.localIdentifier.clear();
    screen->photoPickerFinishSelectPhotosWithoutOperation({loose}, false);
    EXPECT_EQ(screen->sent.last()->filepath(), QStringLiteral("/library/f.png"));
    // The type asked for wins over the item's own: the same type 3 went out as a short video
    // above.
    screen->didSendPhotoList({item("e.mp4", 5, 3)}, KVMessageTypeFile, false);
    EXPECT_EQ(screen->sent.last()->msgType, KVMessageTypeFile) << "a video asked for as a file";

    // An edited picture has a path of its own and comes in by a separate callback. Its size is cut
    // down in the same way, 300.9 to 300.
    KVEditPhotoItem edited;
    edited.editName = QStringLiteral("edit.jpg");
    edited.editPath = QStringLiteral("/edits/edit.jpg");
    edited.editSize = 1234;
    edited.editWidth = 300.9;
    edited.editHeight = 200.1;
    screen->photoPickerFinishEditPhoto(edited);
    EXPECT_EQ(screen->sent.last()->msgType, KVMessageTypePicture);
    EXPECT_EQ(screen->sent.last()->filename, "edit.jpg");
    EXPECT_EQ(screen->sent.last()->width, 300);
    expectStoredQueued();
}

// Goes the whole way from the panel's item through the real picker to the sent messages, with real
// files in the library, so sizes and dimensions are those read from the files.
TEST_F(ComposeTest, GalleryFromTheMorePanelHandsOverTheTickedItemsInOrder)
{
    openScreen();
    const QString library = KVPhotoPickerHelper::photoLibraryFolder();
    QDir().mkpath(library);
    QImage small(120, 80, QImage::Format_RGB32);
    small.fill(Qt::magenta);
    ASSERT_TRUE(small.save(library + QStringLiteral("/small.png")));
    // An uncompressed picture above 8 MiB goes as a file.
    QImage big(1800, 1800, QImage::Format_RGB32);
    // Even at three bytes a pixel, 1800 x 1800 comes to 9720000 bytes, above the limit of 8388608.
    // The ASSERT on the file's size guards this should the format's writer change.
    big.fill(Qt::darkBlue);
    ASSERT_TRUE(big.save(library + QStringLiteral("/big.bmp")));
    ASSERT_GT(QFileInfo(library + QStringLiteral("/big.bmp")).size(), 8388608);
    QString error;
    // The clip has to last longer than the picker's least video duration of 2, checked below; its
    // cell shows it as 0:03.
    ASSERT_TRUE(testsupport::writeTestVideo(library + QStringLiteral("/clip.mp4"), QSize(64, 48), 30, 10, 0,
                                            [](int i) { return testsupport::testVideoFrame(QSize(64, 48), i); }, &error))
        << error.toStdString();

    screen->didClickMoreMenuFunctionItem(QNMoreMenuItem::createByType(0, QStringLiteral("图片"), {}, {}));
    testsupport::drainEvents();
    // The picker is presented inside a navigation controller of its own, so it is found as that
    // controller's first screen.
    auto *nav = qobject_cast<platform::NavigationController *>(screen->navigationController()->presentedViewController());
    ASSERT_TRUE(nav);
    auto *picker = qobject_cast<KVPhotoPickerPicListVC *>(nav->viewControllers().value(0));
    ASSERT_TRUE(picker);
    // The library is listed asynchronously; reading the assets or looking for cells before
    // isLoaded() would find nothing yet.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return picker->isViewLoaded() && picker->collectionView()->isVisible() && picker->isLoaded(); }));
    const KVPhotoPickerConfig config = picker->config();
    EXPECT_EQ(config.type, 2);
    EXPECT_EQ(config.maxNum, 22);
    EXPECT_EQ(config.videoMaxNum, 9);
    EXPECT_EQ(config.videoMinDuration, 2);
    EXPECT_EQ(config.videoMaxDuration, 7200);
    ASSERT_EQ(picker->assets().size(), 3);

    // The order of ticking, and so the expected order of sending. It differs from the order in
    // which the files were written above.
    const QStringList order{library + QStringLiteral("/big.bmp"), library + QStringLiteral("/clip.mp4"),
                            library + QStringLiteral("/small.png")};
    for (const QString &path : order) {
        // Cells are looked up by absolute path, the same string that later turns up as the
        // message's localIdentifier.
        KVPhotoPickerPicListCell *cell = picker->cellForAsset(QFileInfo(path).absoluteFilePath());
        ASSERT_TRUE(cell) << path.toStdString();
        testsupport::tap(cell->tickView());
    }
    // Thumbnails and the clip's duration arrive later than the cells, so the screenshot waits for
    // them all.
    ASSERT_TRUE(testsupport::waitUntil([&] {
        for (const QString &path : order)
            if (picker->cellForAsset(QFileInfo(path).absoluteFilePath())->thumbnailView()->image().isNull())
                return false;
        return picker->cellForAsset(QFileInfo(order[1]).absoluteFilePath())->durationText() == QStringLiteral("0:03");
    }));
    shot(QStringLiteral("chat_layers_gallery"));
    // Has to be tapped before sending: it is what makes isOriginal true on the three messages.
    testsupport::tap(picker->originalButton());
    testsupport::tap(picker->sendButton());
    testsupport::drainEvents();
    ASSERT_EQ(screen->sent.size(), 3);
    const QList<KVMessageType> types{KVMessageTypeFile, KVMessageTypeShortVideo, KVMessageTypePicture};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const KVMessageItemPtr m = screen->sent.at(i);
        EXPECT_EQ(m->msgType, types.at(i));
        EXPECT_EQ(m->localIdentifier, QFileInfo(order.at(i)).absoluteFilePath());
        EXPECT_TRUE(m->filepath().isEmpty());
        EXPECT_EQ(m->filename, QFileInfo(order.at(i)).fileName());
        EXPECT_EQ(m->filesize, QFileInfo(order.at(i)).size());
        EXPECT_TRUE(m->isOriginal);
    }
    // The video's size is that of its frames, 64 x 48, read from the file, as nothing in the test
    // hands it over.
    EXPECT_EQ(screen->sent.at(1)->width, 64);
    EXPECT_EQ(screen->sent.at(1)->height, 48);
    EXPECT_EQ(screen->sent.at(2)->width, 120);
    expectStoredQueued();
}

// Hands captures straight to the screen, without the camera. A photo exists only in memory and has
// to be written to a file first, while a video already has one.
TEST_F(ComposeTest, CameraPhotosAreSavedAndVideosKeepTheirFile)
{
    openScreen();
    // The type is left at its default, which is handled as a photo; the clip below sets type 1.
    auto photo = std::make_shared<QNCaptureMediaItem>();
    QImage image(640, 480, QImage::Format_RGB32);
    image.fill(QColor(30, 120, 200));
    photo->captureImage = image;
    screen->sendMessage(photo);
    ASSERT_EQ(screen->sent.size(), 1);
    const KVMessageItemPtr p = screen->sent.first();
    EXPECT_EQ(p->msgType, KVMessageTypePicture);
    EXPECT_TRUE(p->filename.endsWith(QStringLiteral(".JPG")));
    EXPECT_TRUE(QFileInfo(p->filepath()).isFile());
    // The size is that of the encoded file on disk, not of the pixels in memory.
    EXPECT_EQ(p->filesize, QFileInfo(p->filepath()).size());
    EXPECT_EQ(p->width, 640);
    EXPECT_EQ(p->height, 480);

    const QString video = testsupport::testHome() + QStringLiteral("/capture/movie_01.mp4");
    writeFile(video, 4096);
    auto clip = std::make_shared<QNCaptureMediaItem>();
    clip->type = 1;
    clip->filePath = QUrl::fromLocalFile(video);
    clip->fileSize = 4096;
    // Fractions are cut off here too: 540.5 x 960.9 becomes 540 x 960.
    clip->resolution = QSizeF(540.5, 960.9);
    clip->duration = 7;
    screen->sendMessage(clip);
    ASSERT_EQ(screen->sent.size(), 2);
    const KVMessageItemPtr v = screen->sent.last();
    EXPECT_EQ(v->msgType, KVMessageTypeShortVideo);
    EXPECT_EQ(v->filename, "movie_01.mp4");
    // The message points at the recorded file itself, not at a copy, so that file must stay in
    // place until it has been sent.
    EXPECT_EQ(v->filepath(), video);
    EXPECT_EQ(v->filesize, 4096);
    EXPECT_EQ(v->width, 540);
    EXPECT_EQ(v->height, 960);
    EXPECT_EQ(v->duration, 7); // as the camera measured it
    // The duration is checked in the database as well, because expectStoredQueued does not look at
    // it.
    EXPECT_EQ(KVMessageDBHelper::selectMessageWithGuid(v->guid)->duration, 7);

    // A null capture cannot be saved: nothing is made.
    auto broken = std::make_shared<QNCaptureMediaItem>();
    screen->sendMessage(broken);
    EXPECT_EQ(screen->sent.size(), 2);
    expectStoredQueued();
}

TEST_F(ComposeTest, CameraFromTheMorePanelHandsOverItsCapture)
{
    openScreen();
    screen->didClickMoreMenuFunctionItem(QNMoreMenuItem::createByType(2, QStringLiteral("拍摄"), {}, {}));
    // The camera screen films the pattern on the clock; a tap takes a photo, the confirm button
    // hands it over.
    const auto until = [&](const std::function<bool()> &condition) {
        // Each check moves the clock by 34 ms. The manual clock does not run by itself, so a plain
        // wait would see no new camera frame and run out.
        return testsupport::waitUntil([&] {
            clock->advanceMs(34);
            return condition();
        });
    };
    // The camera screen goes away once it has handed over its capture; a QPointer turns null when
    // that happens instead of dangling.
    QPointer<QNShortVideoController> camera;
    ASSERT_TRUE(until([&] {
        camera = qobject_cast<QNShortVideoController *>(screen->presentedViewController());
        // The screen being presented is not enough: a frame has to have been shown before the tap,
        // so that there is something to capture.
        return camera && camera->previewLayer() && camera->previewLayer()->framesShown() > 0;
    }));
    EXPECT_FALSE(camera->onlyTakePhoto);
    testsupport::tap(camera->shortVideoView()->controlView());
    ASSERT_TRUE(until([&] { return camera->currentCaptureItem() && camera->shortVideoView()->isConfirmMode(); }));
    // Keeps the image before confirming, since the camera may be gone when the sizes are compared.
    const QImage photo = camera->currentCaptureItem()->captureImage;
    EXPECT_TRUE(screen->sent.isEmpty());
    testsupport::tap(camera->shortVideoView()->confirmBtn());
    // Waits for both ends of the handover, the message sent and the camera dismissed, because they
    // need not come in the same step.
    EXPECT_TRUE(until([&] { return screen->sent.size() == 1 && !screen->presentedViewController(); }));
    ASSERT_EQ(screen->sent.size(), 1);
    EXPECT_EQ(screen->sent.first()->msgType, KVMessageTypePicture);
    EXPECT_EQ(screen->sent.first()->width, photo.width());
    EXPECT_EQ(screen->sent.first()->height, photo.height());
    // A type the panel does not know does nothing.
    screen->didClickMoreMenuFunctionItem(QNMoreMenuItem::createByType(4, QStringLiteral("?"), {}, {}));
    testsupport::drainEvents();
    EXPECT_EQ(screen->sent.size(), 1);
}

TEST_F(ComposeTest, FilesAreOfferedOnePerFolderAndSentInTheChosenOrder)
{
    openScreen();
    const QString folder = KVFileManagerHelper::fileDirectoryPathOfCurrentUser();
    ASSERT_FALSE(folder.isEmpty());
    writeFile(folder + QStringLiteral("/f1/报告.pdf"), 100);
    writeFile(folder + QStringLiteral("/f2/table.xlsx"), 2000);
    // A folder without a file must not give an entry: three folders, two offers.
    QDir().mkpath(folder + QStringLiteral("/empty"));
    QList<KVFilePickerDataItem> offered = screen->dataListWithFilePickerCtl(nullptr);
    // Sorted so that the test does not depend on the order in which folders are listed. QString
    // compares code units, so the Latin name comes before the Chinese one.
    std::sort(offered.begin(), offered.end(), [](const auto &a, const auto &b) { return a.fileName < b.fileName; });
    ASSERT_EQ(offered.size(), 2);
    EXPECT_EQ(offered.at(0).fileName, "table.xlsx");
    EXPECT_EQ(offered.at(0).filesize, 2000);
    EXPECT_EQ(offered.at(1).filePath, folder + QStringLiteral("/f1/报告.pdf"));

    QList<KVFilePickerDataItem> chosen;
    for (int i = 0; i < 4; ++i) {
        KVFilePickerDataItem item;
        item.fileName = QStringLiteral("file%1.txt").arg(i);
        // These paths are not created on disk. The messages still carry the sizes 10 to 13, so
        // name and size come from the chosen items and not from the files.
        item.filePath = folder + QStringLiteral("/x%1/").arg(i) + item.fileName;
        item.filesize = 10 + i;
        chosen << item;
    }
    screen->filePickerDidChooseList(nullptr, chosen);
    ASSERT_EQ(screen->sent.size(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(screen->sent.at(i)->msgType, KVMessageTypeFile);
        EXPECT_EQ(screen->sent.at(i)->filename, chosen.at(i).fileName);
        EXPECT_EQ(screen->sent.at(i)->filesize, 10 + i);
    }
    expectStoredQueued();
}

TEST_F(ComposeTest, FilePickerTicksUpToItsLimitAndSendsInTickOrder)
{
    openScreen();
    const QString folder = KVFileManagerHelper::fileDirectoryPathOfCurrentUser();
    for (int i = 0; i < 12; ++i)
        writeFile(folder + QStringLiteral("/d%1/doc%1.txt").arg(i, 2, 10, QLatin1Char('0')), 10);
    screen->didClickMoreTypeFile();
    testsupport::drainEvents();
    auto *nav = qobject_cast<platform::NavigationController *>(screen->navigationController()->presentedViewController());
    ASSERT_TRUE(nav);
    auto *picker = qobject_cast<KVFilePickerController *>(nav->viewControllers().value(0));
    ASSERT_TRUE(picker);
    // The view has to be loaded before the list of files is read.
    picker->loadViewIfNeeded();
    ASSERT_EQ(picker->dataList().size(), 12);
    EXPECT_EQ(picker->config().maxCount, 10);
    // Eleven ticks, from index 11 down to 1: indexes 11 to 2 fill the ten places and index 1 is
    // the one refused.
    for (int i = 11; i >= 1; --i)
        picker->toggleItemAtIndex(i);
    EXPECT_EQ(picker->chosenList().size(), 10) << "the eleventh tick is refused";
    // The picker goes once it has sent.
    const QString firstTicked = picker->dataList().at(11).fileName;
    picker->send();
    testsupport::drainEvents();
    ASSERT_EQ(screen->sent.size(), 10);
    // The last row of the list was ticked first and is sent first, so the order is that of ticking
    // and not that of the list.
    EXPECT_EQ(screen->sent.first()->filename, firstTicked);
}

TEST_F(ComposeTest, ADocumentPickedInThePickerFollowsTheTickedFilesIntoTheChat)
{
    openScreen();
    const QString folder = KVFileManagerHelper::fileDirectoryPathOfCurrentUser();
    for (int i = 0; i < 3; ++i)
        writeFile(folder + QStringLiteral("/r%1/received%1.txt").arg(i), 20 + i);
    const QString outside = testsupport::testHome() + QStringLiteral("/desk/季度计划.pdf");
    writeFile(outside, 777);
    // The answers form one queue for the whole process; a leftover from another test would be
    // taken in place of this one.
    platform::FileOpenPanel::clearAnswers();
    platform::FileOpenPanel::enqueueAnswer({outside});
    screen->didClickMoreTypeFile();
    testsupport::drainEvents();
    auto *nav = qobject_cast<platform::NavigationController *>(screen->navigationController()->presentedViewController());
    ASSERT_TRUE(nav);
    auto *picker = qobject_cast<KVFilePickerController *>(nav->viewControllers().value(0));
    ASSERT_TRUE(picker);
    picker->loadViewIfNeeded();
    ASSERT_EQ(picker->dataList().size(), 3);
    // Index 2 is ticked before index 0, so the expected order is row 2, row 0, then the document.
    picker->toggleItemAtIndex(2);
    picker->toggleItemAtIndex(0);
    const QString first = picker->dataList().at(2).fileName;
    // Picking a document also finishes the picker: the two ticked files go along without a call to
    // send().
    picker->pickDocument();
    ASSERT_TRUE(testsupport::waitUntil([&] { return screen->sent.size() == 3; }));
    EXPECT_EQ(screen->sent.at(0)->filename, first);
    const KVMessageItemPtr document = screen->sent.at(2);
    EXPECT_EQ(document->msgType, KVMessageTypeFile);
    EXPECT_EQ(document->filename, QStringLiteral("季度计划.pdf"));
    EXPECT_EQ(document->filesize, 777);
    // The document was picked from outside the user's folder, yet the message's path lies inside
    // it. It has been copied in, and the copy has the full 777 bytes.
    EXPECT_TRUE(document->filepath().startsWith(folder + QLatin1Char('/'))) << qPrintable(document->filepath());
    EXPECT_EQ(QFileInfo(document->filepath()).size(), 777);
    expectStoredQueued();
    EXPECT_TRUE(testsupport::waitUntil([&] { return !screen->navigationController()->presentedViewController(); }));
    platform::FileOpenPanel::clearAnswers();
}

// The installation's upload limit reaches the picker: a document over it is refused before it is
// read, with its reason on the picker; one within it goes.
TEST_F(ComposeTest, TheSettingsUploadLimitRefusesALargerDocument)
{
    const QString settings = KVAppSettings::settingsPath();
    QDir().mkpath(QFileInfo(settings).absolutePath());
    {
        // The inner block closes the file, and so writes it out, before reload() reads it.
        QFile f(settings);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QJsonDocument(QJsonObject{{QStringLiteral("uploads"), QJsonObject{{QStringLiteral("maxBytes"), 500}}}}).toJson());
    }
    KVAppSettings::shared().reload();
    EXPECT_EQ(KVAppSettings::shared().maxUploadBytes(), 500);
    openScreen();
    const QString big = testsupport::testHome() + QStringLiteral("/desk/big.pdf");
    const QString small = testsupport::testHome() + QStringLiteral("/desk/small.pdf");
    // One byte over the limit against exactly on it: 501 is refused and 500 is accepted.
    writeFile(big, 501);
    writeFile(small, 500);
    platform::FileOpenPanel::clearAnswers();
    // Answers are used up in order, one for each pickDocument(): the large file for the first
    // call, the small one for the second.
    platform::FileOpenPanel::enqueueAnswer({big});
    platform::FileOpenPanel::enqueueAnswer({small});
    screen->didClickMoreTypeFile();
    testsupport::drainEvents();
    auto *nav = qobject_cast<platform::NavigationController *>(screen->navigationController()->presentedViewController());
    ASSERT_TRUE(nav);
    auto *picker = qobject_cast<KVFilePickerController *>(nav->viewControllers().value(0));
    ASSERT_TRUE(picker);
    picker->loadViewIfNeeded();
    picker->pickDocument();
    ASSERT_TRUE(testsupport::waitUntil([&] {
        platform::ProgressHUD *hud = platform::ProgressHUD::HUDForView(picker->view());
        return hud && hud->detailsLabel()->text() == QStringLiteral("文件过大，无法发送");
    }));
    EXPECT_TRUE(screen->sent.isEmpty());
    // A refusal leaves the picker open and usable, so the same one is asked again.
    picker->pickDocument();
    ASSERT_TRUE(testsupport::waitUntil([&] { return screen->sent.size() == 1; }));
    EXPECT_EQ(screen->sent.first()->filesize, 500);
    platform::FileOpenPanel::clearAnswers();
    // The settings object outlives the test. Without removing the file and reloading, the limit of
    // 500 bytes would carry over into later tests.
    QFile::remove(settings);
    KVAppSettings::shared().reload();
    EXPECT_EQ(KVAppSettings::shared().maxUploadBytes(), 100 * 1024 * 1024) << "the server's default without a setting";
}

TEST_F(ComposeTest, APlacePickedNearTheLocatedPositionBecomesALocationMessage)
{
    // The picker's places come from the server's map service around a scripted position.
    testsupport::TestServer server;
    // The server has to be up before its settings are written and reloaded, and the settings have
    // to be loaded before the search screen asks for places.
    ASSERT_TRUE(server.isStarted());
    lumora::ServerMethods methods(server.server());
    ASSERT_TRUE(server.writeAppSettings(KVAppSettings::settingsPath()));
    KVAppSettings::shared().reload();
    auto source = std::make_shared<maps::ScriptedLocationSource>();
    // Set before the search screen opens, so that the position it asks for is the one answered
    // below.
    maps::setSharedLocationSource(source);
    openScreen();
    screen->didClickMoreTypeLocation();
    clock->advance(1);
    testsupport::drainEvents();
    auto *search = qobject_cast<KVLocationSearchController *>(navigation->topViewController());
    ASSERT_TRUE(search);
    // Confirming before a position has been answered must neither send nor close the screen.
    search->navRightClick();
    EXPECT_TRUE(screen->sent.isEmpty()) << "no place yet: the screen stays";
    EXPECT_EQ(navigation->topViewController(), search);

    maps::LocationResult here;
    here.coordinate = maps::MapCoordinate{39.915, 116.404};
    source->answer(here);
    // Two places are needed because the second one is chosen. A result that merely kept the first
    // would then fail the comparison.
    ASSERT_TRUE(testsupport::waitUntil([&] { return search->roundPois().size() >= 2; }));
    search->didSelectRowAtIndexPath(search->addressTable(), platform::IndexPath{0, 1});
    // A copy, taken before the tap that closes the search screen.
    const maps::MapPoi place = search->roundPois().at(1);
    testsupport::tap(search->doneButton());
    ASSERT_EQ(screen->sent.size(), 1);
    EXPECT_EQ(navigation->topViewController(), screen);
    const KVMessageItemPtr m = screen->sent.first();
    EXPECT_EQ(m->msgType, KVMessageTypeLocation);
    EXPECT_EQ(m->content, place.name);
    EXPECT_EQ(m->filename, place.address);
    EXPECT_DOUBLE_EQ(m->latitude, place.pt.latitude);
    EXPECT_DOUBLE_EQ(m->longitude, place.pt.longitude);
    EXPECT_EQ(m->contentParamer.value("content").toString(), place.name);
    EXPECT_EQ(m->contentParamer.value("filename").toString(), place.address);
    // The parameters hold the coordinates as text with up to 15 significant digits: 39.915 would
    // be written as "39.915". The message's own fields stay doubles.
    EXPECT_EQ(m->contentParamer.value("latitude").toString(), QString::number(place.pt.latitude, 'g', 15));
    EXPECT_EQ(m->contentParamer.value("longitude").toString(), QString::number(place.pt.longitude, 'g', 15));
    expectStoredQueued();
    // Takes the scripted source out of the process-wide slot, so that later tests do not get it.
    maps::setSharedLocationSource(nullptr);
}

TEST_F(ComposeTest, RecentPhotoTipOffersOnlyAFreshPicture)
{
    openScreen();
    const QString library = KVPhotoPickerHelper::photoLibraryFolder();
    const qint64 created = savedLibraryPicture(QStringLiteral("IMG_0001.png"), QColor(240, 160, 40));
    ASSERT_GT(created, 0);
    // The library is listed and the picture read on a worker: the tip comes a moment later.
    const auto tipShown = [this](int boundMs) {
        // Shown means fully opaque. When the tip is expected to stay away, the wait runs for its
        // whole bound, hence the shorter 1000 there.
        return testsupport::waitUntil([this] { return screen->sendImageForecastBackground()->alpha() == 1; }, boundMs);
    };

    // A picture from a minute ago is offered.
    clock->advanceMs(created - clock->nowMs() + 60 * 1000);
    // The library's time comes from the saved file and the clock is a manual one, so the clock has
    // been moved by their difference plus 60000 ms. It now stands one minute after the picture was
    // taken, whatever it read before.
    testsupport::tap(screen->messageInputView()->moreBtn());
    ASSERT_TRUE(tipShown(3000));
    EXPECT_EQ(screen->topAsset(), QFileInfo(library + QStringLiteral("/IMG_0001.png")).absoluteFilePath());
    const QImage offered = screen->sendImageForecastImageView()->image();
    ASSERT_FALSE(offered.isNull());
    // The pixel in the middle has the colour the picture was filled with, which tells it from any
    // placeholder.
    EXPECT_EQ(offered.pixelColor(offered.width() / 2, offered.height() / 2), QColor(240, 160, 40));
    shot(QStringLiteral("chat_layers_photo_tip"));
    // Tapping the tip does not send at once: it opens the preview, and sending happens from there.
    testsupport::tap(screen->sendImageForecastBackground());
    testsupport::drainEvents();
    auto *preview = qobject_cast<KVPhotoPickerPreviewVC *>(navigation->topViewController());
    ASSERT_TRUE(preview);
    preview->send();
    testsupport::drainEvents();
    ASSERT_EQ(screen->sent.size(), 1);
    EXPECT_EQ(screen->sent.first()->msgType, KVMessageTypePicture);
    EXPECT_EQ(screen->sent.first()->width, 400);
    expectStoredQueued();

    // Opening the panel returns before the library is read (no event has been handled since),
    // and a panel closed again before the answer arrives shows nothing when it does.
    screen->resetInputView();
    // Emptied first, because the tip above has already filled it; an asset seen later can then
    // only come from a new read.
    screen->setTopAsset({});
    screen->readPhotoFromSystemPhotoGroupWithHidden(false);
    EXPECT_TRUE(screen->topAsset().isEmpty()) << "the library was listed on the main thread";
    // Closes the panel while the read is still on its way. Its late answer must neither show the
    // tip nor fill topAsset, and both are checked.
    screen->readPhotoFromSystemPhotoGroupWithHidden(true);
    EXPECT_FALSE(tipShown(1000));
    EXPECT_TRUE(screen->topAsset().isEmpty());

    // Half an hour after it was taken it is no longer offered.
    clock->advanceMs(created - clock->nowMs() + 1800 * 1000);
    // The clock now reads exactly 1800000 ms after the picture was taken, so the limit itself
    // already counts as too old.
    testsupport::tap(screen->messageInputView()->moreBtn());
    EXPECT_FALSE(tipShown(1000));
    EXPECT_TRUE(screen->topAsset().isEmpty());
}

TEST_F(ComposeTest, ThePhotoTipIsReadWholeInEachLanguage)
{
    const qint64 created = savedLibraryPicture(QStringLiteral("IMG_0002.png"), QColor(40, 160, 240));
    ASSERT_GT(created, 0);
    for (const char *language : {"zh-Hans", "en", "th"}) {
        SCOPED_TRACE(language);
        // The language is switched before the screen is opened, so that its views are built with
        // the new texts.
        KVLocalizedHelper::shared().changeBundle(QString::fromLatin1(language));
        openScreen();
        // Moves by the difference to one minute after the picture, so a later pass does not add
        // another minute and the picture stays fresh in all three languages.
        clock->advanceMs(created - clock->nowMs() + 60 * 1000);
        testsupport::tap(screen->messageInputView()->moreBtn());
        ASSERT_TRUE(testsupport::waitUntil([this] { return screen->sendImageForecastBackground()->alpha() == 1; }, 3000));
        // The tip's words, in the small card over the input bar, shrink to fit its two lines.
        const QStringList cut = testsupport::cutTexts(screen->sendImageForecastBackground());
        // The texts that were cut off are printed with the failure, beside the language named by
        // the trace.
        EXPECT_TRUE(cut.isEmpty()) << cut.join('\n').toStdString();
        shot(QStringLiteral("chat_layers_photo_tip_%1").arg(QString::fromLatin1(language)));
    }
    KVLocalizedHelper::shared().changeBundle(QStringLiteral("zh-Hans"));
}
