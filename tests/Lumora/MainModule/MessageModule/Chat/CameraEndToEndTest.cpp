// The chat's camera end to end with the in-process server, signed in: from the more panel the
// camera screen films the pattern; a tap sends a photo, a held press a short video; both reach
// the server, which stores the video as an MP4 of H.264, and show in their bubbles with their
// pictures.
#include "ServerChatFixture.h"

#include "KVChatListController.h"
#include "KVMessageDBHelper.h"
#include "QNMessageOfPictureBaseCell.h"
#include "QNMessageOfVideoCell.h"
#include "QNMoreMenuView.h"
#include "QNSendMessageManager.h"
#include "QNShortVideoController.h"

#include <DemoSeed.h>
#include <TestVideo.h>
#include <platform/DisplayLink.h>
#include <platform/VideoFrames.h>
#include <platform/ui/CaptureVideoPreviewView.h>
#include <platform/ui/ImageView.h>

#include <QDirIterator>
#include <QFileInfo>

using testsupport::waitUntil;

namespace {

class CameraEndToEnd : public ServerChatTest {
protected:
    // The camera films on the clock: a frame's worth at a time, with room for the encoder.
    bool until(const std::function<bool()> &condition, double step = 0.034)
    {
        return ServerChatTest::until(condition, step, 60000);
    }
    // The camera opened from the more panel, once it shows the pattern.
    QNShortVideoController *openCamera()
    {
        chat->didClickMoreMenuFunctionItem(QNMoreMenuItem::createByType(2, QStringLiteral("拍摄"), {}, {}));
        QPointer<QNShortVideoController> camera;
        EXPECT_TRUE(until([&] {
            camera = qobject_cast<QNShortVideoController *>(chat->presentedViewController());
            return camera && camera->previewLayer() && camera->previewLayer()->framesShown() > 0;
        }));
        return camera;
    }
    // Own rows of the conversation of a type, top first.
    QList<KVMessageItemPtr> ownRows(KVMessageType type) const
    {
        QList<KVMessageItemPtr> out;
        for (const KVMessageItemPtr &m : chat->messageArray())
            if (m->isMyMsg && m->msgType == type)
                out << m;
        return out;
    }
    static bool looksFilmed(const QImage &image)
    {
        if (image.isNull())
            return false;
        const QColor c = image.pixelColor(image.width() / 2, image.height() / 2);
        return c.red() + c.green() + c.blue() > 60;
    }
};

} // namespace

TEST_F(CameraEndToEnd, APhotoAndAShortVideoFromTheChatsCameraAreSentStoredAndShown)
{
    openFromList();

    // A tap: the photo, confirmed, goes as a picture message.
    QPointer<QNShortVideoController> camera = openCamera();
    ASSERT_TRUE(camera);
    testsupport::tap(camera->shortVideoView()->controlView());
    ASSERT_TRUE(until([&] { return camera->currentCaptureItem() && camera->shortVideoView()->isConfirmMode(); }));
    const QSize photoSize = camera->currentCaptureItem()->captureImage.size();
    testsupport::tap(camera->shortVideoView()->confirmBtn());
    ASSERT_TRUE(until([&] { return !chat->presentedViewController() && ownRows(KVMessageTypePicture).size() == 1; }));
    const KVMessageItemPtr picture = ownRows(KVMessageTypePicture).first();
    EXPECT_EQ(QSize(picture->width, picture->height), photoSize);
    ASSERT_TRUE(until([&] { return row(picture->guid)->status == KVMessageStatusSuccess; }));
    const auto pictureOnServer = service.messageWithGuid(picture->guid);
    ASSERT_TRUE(pictureOnServer);
    const QString pictureFile = serverFileOf(pictureOnServer->content.value(QStringLiteral("url")).toString());
    ASSERT_FALSE(pictureFile.isEmpty());
    EXPECT_EQ(QImage(pictureFile).size(), photoSize);

    // A held press of a second and a half: the short video.
    camera = openCamera();
    ASSERT_TRUE(camera);
    testsupport::press(camera->shortVideoView()->controlView());
    ASSERT_TRUE(until([&] { return camera->displayLinkIfMade() && !camera->displayLinkIfMade()->isPaused(); }));
    // A second and a half of camera frames, each handed to the writer before the next comes,
    // as in real time (the clock racing ahead would have the camera drop what the encoder has no
    // room for).
    auto *coordinator = camera->captureCoordinator().get();
    for (int i = 0; i < 45; ++i) {
        const qint64 before = coordinator->videoDataOutput()->deliveredCount();
        clock.advanceMs(34);
        ASSERT_TRUE(waitUntil([&] { return coordinator->videoDataOutput()->deliveredCount() > before; }));
        coordinator->videoDataOutputQueue().sync([] {});
        coordinator->audioDataOutputQueue().sync([] {});
    }
    EXPECT_GE(camera->currentRecordFrameCount(), 90);
    testsupport::release(camera->shortVideoView()->controlView());
    ASSERT_TRUE(until([&] { return camera->currentCaptureItem() && camera->shortVideoView()->isConfirmMode(); }));
    const QNCaptureMediaItemPtr clip = camera->currentCaptureItem();
    ASSERT_EQ(clip->type, 1);
    EXPECT_GE(clip->duration, 1);
    // The video track spans the recording, not only its sound.
    const auto track = platform::movieTrackInfo(clip->filePath.toLocalFile());
    EXPECT_GE(double(track.durationValue) / track.timescale, 1.0);
    EXPECT_GT(track.videoFrameCount, 10);
    testsupport::tap(camera->shortVideoView()->confirmBtn());
    ASSERT_TRUE(until([&] { return !chat->presentedViewController() && ownRows(KVMessageTypeShortVideo).size() == 1; }));
    const KVMessageItemPtr video = ownRows(KVMessageTypeShortVideo).first();
    EXPECT_EQ(video->filepath(), clip->filePath.toLocalFile());
    EXPECT_EQ(QSizeF(video->width, video->height), clip->resolution);
    ASSERT_TRUE(until([&] { return row(video->guid)->status == KVMessageStatusSuccess; }));
    const auto videoOnServer = service.messageWithGuid(video->guid);
    ASSERT_TRUE(videoOnServer);
    const QString videoFile = serverFileOf(videoOnServer->content.value(QStringLiteral("url")).toString());
    ASSERT_FALSE(videoFile.isEmpty());
    // What the server keeps is the MP4 as filmed: H.264, Constrained Baseline, square.
    const QStringList probe = testsupport::probeTestVideo(videoFile).split(QLatin1Char('|'));
    ASSERT_EQ(probe.size(), 4) << probe.join('|').toStdString();
    EXPECT_TRUE(probe.at(0).contains(QStringLiteral("mp4")));
    EXPECT_EQ(probe.at(1), QStringLiteral("h264"));
    EXPECT_EQ(probe.at(2), QStringLiteral("Constrained Baseline"));
    const QSize side = platform::movieTrackInfo(clip->filePath.toLocalFile()).naturalSize;
    EXPECT_EQ(probe.at(3), QStringLiteral("%1x%2").arg(side.width()).arg(side.height()));
    EXPECT_EQ(QFileInfo(videoFile).size(), qint64(clip->fileSize));
    // The length the camera measured goes with the message, stored and sent.
    EXPECT_EQ(video->duration, clip->duration);
    EXPECT_EQ(KVMessageDBHelper::selectMessageWithGuid(video->guid)->duration, clip->duration);
    EXPECT_EQ(videoOnServer->content.value(QStringLiteral("duration")).toString().toDouble(), clip->duration);

    // Both bubbles show their pictures: the photo and the video's still.
    settle();
    chat->messageTableView()->scrollToRowAtIndexPath(platform::IndexPath{0, int(rowOf(video->guid))},
                                                     platform::TableView::ScrollPosition::Bottom, false);
    settle();
    auto *videoCell = qobject_cast<QNMessageOfVideoCell *>(cellOf(video->guid));
    ASSERT_TRUE(videoCell);
    QString why;
    const QImage still = platform::videoFrameAtTime(video->filepath(), QNMessageOfVideoCell::kFrameTime, true, &why);
    EXPECT_TRUE(looksFilmed(still)) << why.toStdString() << " " << QFileInfo(video->filepath()).size();
    EXPECT_TRUE(until([&] { return looksFilmed(videoCell->videoImageView()->image()); }));
    auto *pictureCell = qobject_cast<QNMessageOfPictureBaseCell *>(cellOf(picture->guid));
    ASSERT_TRUE(pictureCell);
    EXPECT_TRUE(until([&] { return looksFilmed(pictureCell->messageOfImageCellImageView()->image()); }));
    testsupport::screenshot(window.get(), QStringLiteral("camera-chat-sent"));
}
