// Picture, animated-picture and video bubbles: sizes, the upload shade on the clock, the video's
// ring and pie, and where their stills come from.
#include "MessageCellFixture.h"

#include "KVFileManagerHelper.h"
#include "KVImageCache.h"
#include "KVRoundAnimationView.h"
#include "QNMessageOfGifImageCell.h"
#include "QNMessageOfImageCell.h"
#include "QNMessageOfVideoCell.h"
#include "QNMessageUtility.h"
#include "SBPieChartView.h"

#include <TestVideo.h>
#include <platform/ui/ActivityIndicatorView.h>
#include <platform/ui/Button.h>
#include <platform/ui/AnimatedImage.h>
#include <platform/ui/AnimatedImageView.h>
#include <platform/ui/ImageView.h>
#include <platform/ui/Label.h>

#include <QDir>
#include <QFile>

using testsupport::ManualClock;

namespace {
KVMessageItemPtr sized(KVMessageItemPtr m, qint32 w, qint32 h)
{
    m->width = w;
    m->height = h;
    m->content = QNMessageUtility::imageJsonDataSizeWithWight(w, h);
    return m;
}
} // namespace

TEST_F(MessageCellTest, PicturesAreTheBubbleAtTheirSize)
{
    for (const qint64 chatType : {1, 2}) {
        for (const bool own : {true, false}) {
            SCOPED_TRACE(QStringLiteral("chat %1 own %2").arg(chatType).arg(own).toStdString());
            QNMessageOfImageCell cell;
            auto m = sized(message(KVMessageTypePicture, own), 640, 480);
            m->filename = QStringLiteral("p.jpg");
            bind(cell, m, chatType);
            const QStringList size = QNMessageUtility::calculateCellVideoSizeWithMessage(m);
            const QRectF picture = platform::frameOf(cell.msgImageView());
            EXPECT_NEAR(picture.width(), size[0].toDouble(), 1);
            EXPECT_NEAR(picture.height(), size[1].toDouble(), 1);
            EXPECT_EQ(picture.top(), 2);
            EXPECT_EQ(picture.left(), own ? 2 : 8);
            EXPECT_EQ(cell.messageBackgroudView()->frame().top(), !own && chatType == 2 ? 26 : 8);
        }
    }
    // Animated pictures take their width from the size in their content.
    QNMessageOfGifImageCell gif;
    auto m = sized(message(KVMessageTypePicture, true), 120, 360);
    m->filename = QStringLiteral("x.gif");
    bind(gif, m, 1);
    const QStringList size = QNMessageUtility::calculateCellImageSizeWithSizeContent(m->content);
    EXPECT_NEAR(gif.messageBackgroudView()->width(), size[0].toDouble() + 10, 1);
}

TEST_F(MessageCellTest, TheUploadShadeCountsUpOnTheClockAndNeverBack)
{
    ManualClock clock;
    QNMessageOfImageCell cell;
    auto m = sized(message(KVMessageTypePicture, true), 400, 400);
    m->status = KVMessageStatusSending;
    bind(cell, m, 1);
    // Sending, not the upload in hand: 0% over a full shade, "发送中" beside the bubble.
    ASSERT_TRUE(cell.progressShadowView() && cell.progressLabel() && cell.sendStatusLabel());
    EXPECT_EQ(cell.progressLabel()->text(), QStringLiteral("0%"));
    EXPECT_TRUE(shown(cell.progressLabel(), &cell));
    EXPECT_EQ(cell.sendStatusLabel()->text(), QStringLiteral("发送中"));
    const double pictureHeight = cell.msgImageView()->height();
    EXPECT_NEAR(cell.progressShadowView()->height(), pictureHeight, 1);

    struct Step {
        double report;
        bool animated;
        double seconds;
        int shown;
        int target;
    };
    const Step steps[] = {
        {0.30, true, 0.016 * 40, 30, 30},  // climbs one percent a tick, stops at the target
        {0.20, true, 0.5, 30, 30},         // below what is shown: ignored
        {0.50, true, 0.016 * 5, 35, 50},   // on its way
        {0.40, true, 0.016 * 30, 40, 40},  // a lower target above the count still counts
        {0.0, true, 0.5, 40, 0},           // 0 passes: the target drops, the count stays
        {0.0, false, 0, 0, 0},             // not animated: 0% and the full shade
        {1.5, false, 0, 150, 0},           // above 1: above 100 %, no shade left
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(QStringLiteral("report %1 animated %2").arg(s.report).arg(s.animated).toStdString());
        cell.setProgress(s.report, s.animated);
        clock.advance(s.seconds);
        EXPECT_EQ(cell.currentPercentCount(), s.shown);
        if (s.animated) {
            EXPECT_EQ(cell.setToPercentCount(), s.target);
        }
        EXPECT_EQ(cell.progressLabel()->text(), QStringLiteral("%1%").arg(s.shown));
        EXPECT_NEAR(cell.progressShadowView()->height(), pictureHeight * qMax(0.0, (100 - s.shown) / 100.0), 1);
    }

    // Sent: shade, percentage, status and timer go in the same binding.
    cell.setProgress(0.6, true);
    m->status = KVMessageStatusSuccess;
    bind(cell, m, 1);
    EXPECT_FALSE(cell.progressShadowView());
    EXPECT_FALSE(cell.progressLabel());
    EXPECT_FALSE(cell.sendStatusLabel());
    EXPECT_FALSE(cell.hasShadowAnimationTimer());
    EXPECT_EQ(cell.currentPercentCount(), 0);
}

TEST_F(MessageCellTest, TheUploadShadeLiesOverThePercentageWhichShowsDimmedThroughIt)
{
    const auto check = [&](auto &cell, const char *filename) {
        SCOPED_TRACE(filename);
        auto m = sized(message(KVMessageTypePicture, true), 400, 400);
        m->filename = QString::fromLatin1(filename);
        m->status = KVMessageStatusSending;
        bind(cell, m, 1);
        cell.setProgress(0.0, false);
        ASSERT_TRUE(cell.progressShadowView() && cell.progressLabel());
        ASSERT_EQ(cell.progressLabel()->text(), QStringLiteral("0%"));
        // The white figures under the half-black shade are no lighter than mid grey.
        QWidget *picture = cell.msgImageView();
        const QImage drawn = picture->grab().toImage();
        const qreal ratio = drawn.devicePixelRatio();
        const QRect label = cell.progressLabel()->geometry();
        int lightest = 0;
        for (int y = label.top(); y <= label.bottom(); ++y)
            for (int x = label.left(); x <= label.right(); ++x)
                lightest = std::max(lightest, qGray(drawn.pixel(int(x * ratio), int(y * ratio))));
        EXPECT_LE(lightest, 140) << "the percentage drawn above the shade";
    };
    QNMessageOfImageCell picture;
    check(picture, "p.jpg");
    QNMessageOfGifImageCell gif;
    check(gif, "x.gif");
}

TEST_F(MessageCellTest, QueuedAndAlreadyUploadedPictures)
{
    for (const bool gif : {false, true}) {
        SCOPED_TRACE(gif);
        std::unique_ptr<QNMessageOfPictureBaseCell> cell(gif ? static_cast<QNMessageOfPictureBaseCell *>(new QNMessageOfGifImageCell)
                                                             : new QNMessageOfImageCell);
        auto m = sized(message(KVMessageTypePicture, true), 300, 300);
        m->filename = gif ? QStringLiteral("a.gif") : QStringLiteral("a.png");
        m->status = KVMessageStatusQueued;
        // The send lines write "(null)" for a file not uploaded yet.
        m->fileurl = QStringLiteral("(null)");
        bind(*cell, m, 1);
        // Queued and not uploading: a full shade, no percentage, the looked-up "排队".
        ASSERT_TRUE(cell->progressShadowView());
        EXPECT_FALSE(shown(cell->progressLabel(), cell.get()));
        EXPECT_NEAR(cell->progressShadowView()->height(), cell->messageOfImageCellImageView()->height(), 1);
        EXPECT_EQ(cell->sendStatusLabel()->text(), QStringLiteral("排队"));
        const QRectF bubble = cell->messageBackgroudView()->frame();
        EXPECT_TRUE(nearRect(cell->sendStatusLabel()->frame(), QRectF(bubble.right() - 4, bubble.bottom() - 18, 40, 15)));

        // Reuse mid-animation stops the timer and clears the shade; the next one starts at 0.
        cell->setProgress(0.5, true);
        EXPECT_TRUE(cell->hasShadowAnimationTimer());
        cell->prepareForReuse();
        EXPECT_FALSE(cell->hasShadowAnimationTimer());
        EXPECT_FALSE(cell->progressShadowView());
        EXPECT_EQ(cell->currentPercentCount(), 0);

        // On the server already, still sending: 99% with the top 1% shaded.
        m->status = KVMessageStatusSending;
        m->fileurl = QStringLiteral("http://127.0.0.1:9/f/a.png");
        bind(*cell, m, 1);
        EXPECT_EQ(cell->progressLabel()->text(), QStringLiteral("99%"));
        EXPECT_NEAR(cell->progressShadowView()->height(), cell->messageOfImageCellImageView()->height() * 0.01, 1);
    }
}

TEST_F(MessageCellTest, CachedPicturesShowAtOnceWithoutASpinner)
{
    QNMessageOfImageCell cell;
    auto m = sized(message(KVMessageTypePicture, false), 200, 100);
    QImage kept(20, 10, QImage::Format_RGB32);
    kept.fill(Qt::darkGreen);
    KVChatCache::shared().msgImageCache().setObject(kept, m->guid);
    bind(cell, m, 1);
    EXPECT_EQ(cell.msgImageView()->image(), kept);
    EXPECT_FALSE(cell.loadIndicatorView() && cell.loadIndicatorView()->isAnimating());
    ASSERT_TRUE(m->thumbnailForCell.lock());
    EXPECT_EQ(*m->thumbnailForCell.lock(), kept);

    // Not cached and no web address: the load fails at once and offers "点击加载".
    auto missing = sized(message(KVMessageTypePicture, false), 200, 100);
    missing->fileurl = QStringLiteral("file:///etc/passwd");
    bind(cell, missing, 1);
    ASSERT_TRUE(cell.loadFailLabel());
    EXPECT_TRUE(shown(cell.loadFailLabel(), &cell));
    EXPECT_EQ(cell.loadFailLabel()->text(), QStringLiteral("点击加载"));
    EXPECT_FALSE(cell.loadIndicatorView()->isAnimating());
}

TEST_F(MessageCellTest, PicturesOnThisDeviceShowAtOnceFromTheirFile)
{
    // A photo just sent from the library: its file is on the device, not in any app folder or
    // cache, and it has no web address yet.
    const QString path = QDir(testsupport::testHome()).filePath(QStringLiteral("library-photo.png"));
    QImage photo(1600, 1200, QImage::Format_RGB32);
    photo.fill(QColor(200, 60, 40));
    ASSERT_TRUE(photo.save(path, "PNG"));

    QNMessageOfImageCell cell;
    auto m = sized(message(KVMessageTypePicture, true), 1600, 1200);
    m->filename = QStringLiteral("library-photo.png");
    m->setFilepath(path);
    m->status = KVMessageStatusSending;
    bind(cell, m, 1);
    const QImage drawn = cell.msgImageView()->image();
    ASSERT_FALSE(drawn.isNull());
    EXPECT_EQ(drawn.pixelColor(drawn.width() / 2, drawn.height() / 2), QColor(200, 60, 40));
    // Decoded for the bubble, not at the photo's full size, and the picture's shape kept.
    const QSizeF bubble = cell.msgImageView()->frame().size();
    EXPECT_LE(drawn.width(), 2 * bubble.width() + 1);
    EXPECT_NEAR(double(drawn.width()) / drawn.height(), 4.0 / 3.0, 0.02);
    EXPECT_FALSE(cell.loadIndicatorView() && cell.loadIndicatorView()->isAnimating());
    EXPECT_FALSE(shown(cell.loadFailLabel(), &cell));
    ASSERT_TRUE(m->thumbnailForCell.lock());

    // Bound again after the file is gone, the picture comes from the display cache.
    ASSERT_TRUE(QFile::remove(path));
    cell.prepareForReuse();
    bind(cell, m, 1);
    EXPECT_EQ(cell.msgImageView()->image(), drawn);

    // A file that is not a picture falls through to the download, which has no address: "点击加载".
    auto broken = sized(message(KVMessageTypePicture, true), 300, 200);
    const QString junk = QDir(testsupport::testHome()).filePath(QStringLiteral("not-a-picture.jpg"));
    QFile file(junk);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a picture");
    file.close();
    broken->setFilepath(junk);
    bind(cell, broken, 1);
    EXPECT_TRUE(cell.msgImageView()->image().isNull());
    EXPECT_TRUE(shown(cell.loadFailLabel(), &cell));
}

TEST_F(MessageCellTest, AnimatedPicturesPlayFromTheirLocalFile)
{
    ManualClock clock;
    QList<QImage> frames;
    for (const QColor &c : {QColor(Qt::red), QColor(Qt::green), QColor(Qt::blue)}) {
        QImage f(24, 24, QImage::Format_ARGB32);
        f.fill(c);
        frames << f;
    }
    const auto animated = platform::AnimatedImage::animatedImageWithFrames(frames, {0.1}, 0);
    const QString path = QDir(testsupport::testHome()).filePath(QStringLiteral("moving.gif"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(animated->gifData());
    file.close();

    QNMessageOfGifImageCell cell;
    auto m = sized(message(KVMessageTypePicture, true), 24, 24);
    m->filename = QStringLiteral("MOVING.GIF");
    m->setFilepath(path);
    bind(cell, m, 1);
    ASSERT_TRUE(cell.msgImageView()->animatedImage());
    EXPECT_EQ(cell.msgImageView()->animatedImage()->frameCount(), 3);
    EXPECT_FALSE(cell.loadIndicatorView() && cell.loadIndicatorView()->isAnimating());
    ASSERT_TRUE(m->thumbnailForCell.lock());

    // Bytes that are not a GIF: no animation, and nothing else either.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a gif");
    file.close();
    cell.prepareForReuse();
    bind(cell, m, 1);
    EXPECT_FALSE(cell.msgImageView()->animatedImage());

    // Large files are fetched as their small variant; smaller ones as they are.
    m->fileurl = QStringLiteral("http://files.example/f/big.gif");
    m->filesize = QNMessageOfGifImageCell::kLargeFileBytes;
    EXPECT_EQ(QNMessageOfGifImageCell::downloadURL(m).toString(), "http://files.example/f/big.gif_240x240.gif");
    m->filesize = QNMessageOfGifImageCell::kLargeFileBytes - 1;
    EXPECT_EQ(QNMessageOfGifImageCell::downloadURL(m).toString(), "http://files.example/f/big.gif");
}

TEST_F(MessageCellTest, VideoRingPieAndPlayIcon)
{
    QNMessageOfVideoCell cell;
    auto m = sized(message(KVMessageTypeShortVideo, true), 320, 240);
    m->status = KVMessageStatusQueued;
    bind(cell, m, 1);
    // Queued: the ring turns, no play icon, "排队", and the base's cancel button.
    ASSERT_TRUE(cell.roundAnimationView());
    EXPECT_FALSE(cell.indicatorView());
    EXPECT_FALSE(shown(cell.playImageView(), &cell));
    EXPECT_EQ(cell.sendStatusLabel()->text(), QStringLiteral("排队"));
    EXPECT_TRUE(shown(static_cast<QWidget *>(cell.messageCancelBtn()), &cell));
    EXPECT_FALSE(cell.activityIndicatorView()->isAnimating());
    // Reports while queued draw nothing.
    cell.setProgress(0.3, true);
    EXPECT_FALSE(cell.indicatorView());

    m->status = KVMessageStatusSending;
    bind(cell, m, 1);
    EXPECT_EQ(cell.sendStatusLabel()->text(), QStringLiteral("发送中"));
    EXPECT_FALSE(shown(static_cast<QWidget *>(cell.messageCancelBtn()), &cell));
    const struct {
        double report;
        double pie;
    } reports[] = {{0.3, 0.3}, {0.2, 0.3}, {0.95, 0.9}, {1.0, 0.9}};
    for (const auto &r : reports) {
        SCOPED_TRACE(r.report);
        cell.setProgress(r.report, true);
        ASSERT_TRUE(cell.indicatorView());
        EXPECT_DOUBLE_EQ(cell.indicatorView()->downloadBytes(), r.pie);
        // Over the ring, centred on the still.
        EXPECT_EQ(cell.indicatorView()->frame().center(), cell.roundAnimationView()->frame().center());
    }
    // Rebound while sending with progress: the pie alone, at the stored progress.
    bind(cell, m, 1);
    EXPECT_FALSE(cell.roundAnimationView());
    EXPECT_DOUBLE_EQ(cell.indicatorView()->downloadBytes(), 1.0);

    m->status = KVMessageStatusSuccess;
    bind(cell, m, 1);
    EXPECT_FALSE(cell.indicatorView());
    EXPECT_FALSE(cell.roundAnimationView());
    EXPECT_FALSE(cell.sendStatusLabel());
    EXPECT_TRUE(shown(cell.playImageView(), &cell));
    const QRectF bubble = cell.messageBackgroudView()->frame();
    const QStringList size = QNMessageUtility::calculateCellVideoSizeWithMessage(m);
    EXPECT_EQ(bubble.width(), size[0].toInt() + 10);
    EXPECT_EQ(bubble.height(), size[1].toInt() - 12);
    EXPECT_EQ(QNMessageOfVideoCell::posterURL(m, 200, 150), QUrl());
    m->fileurl = QStringLiteral("http://files.example/f/v.mp4");
    EXPECT_EQ(QNMessageOfVideoCell::posterURL(m, 200, 150).toString(), "http://files.example/f/v.mp4_200x150.jpg");
}

TEST_F(MessageCellTest, VideoStillsComeFromTheCachedPictureThenTheFileKeptByGuid)
{
    const QString path = QDir(testsupport::testHome()).filePath(QStringLiteral("clip.mp4"));
    QString error;
    ASSERT_TRUE(testsupport::writeTestVideo(path, QSize(64, 48), 6, 10, 90, [](int i) { return testsupport::testVideoFrame(QSize(64, 48), i); }, &error))
        << qPrintable(error);

    QNMessageOfVideoCell cell;
    auto m = sized(message(KVMessageTypeShortVideo, false), 48, 64);
    m->filename = QStringLiteral("clip.mp4");
    m->setFilepath(path);
    bind(cell, m, 1);
    const QImage frame = cell.videoImageView()->image();
    ASSERT_FALSE(frame.isNull());
    // Turned upright as the track asks: the 64 × 48 frames stand 48 wide.
    EXPECT_EQ(frame.size(), QSize(48, 64));
    ASSERT_TRUE(m->thumbnailForCell.lock());

    // Bound again the frame is not decoded again (the file no longer holds a video).
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("gone");
    file.close();
    cell.prepareForReuse();
    bind(cell, m, 1);
    EXPECT_EQ(cell.videoImageView()->image(), frame);

    // A cached picture of the same name, ".PNG" for ".mp4", comes first.
    QImage cached(30, 20, QImage::Format_RGB32);
    cached.fill(Qt::magenta);
    const QString folder = KVFileManagerHelper::imageDirectoryPathOfCurrentUser();
    ASSERT_TRUE(cached.save(QDir(folder).filePath(QStringLiteral("clip.PNG")), "PNG"));
    bind(cell, m, 1);
    EXPECT_EQ(cell.videoImageView()->image().convertToFormat(QImage::Format_RGB32), cached);
}
