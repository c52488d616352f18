// The chat's gallery end to end with the in-process server, signed in: pictures and a video
// ticked in the picker reached from the more panel go through the photo-library step before
// their upload, and what the server keeps is checked file by file.
#include "ServerChatFixture.h"

#include "KVFileManagerHelper.h"
#include "KVMessageDBHelper.h"
#include "KVPhotoPickerHelper.h"
#include "KVPhotoPickerPicListCell.h"
#include "KVPhotoPickerPicListVC.h"
#include "QNMoreMenuView.h"
#include "QNSendMessageManager.h"

#include <TestVideo.h>
#include <platform/MovieWriter.h>
#include <platform/ui/Button.h>
#include <platform/ui/CollectionView.h>
#include <platform/ui/NavigationController.h>

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QRandomGenerator>

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A picture of coloured noise (it compresses badly, as a photo does), saved in the format.
void writeNoise(const QString &path, QSize size, const char *format, int quality = -1)
{
    QImage image(size, QImage::Format_RGB32);
    QRandomGenerator random(quint32(size.width()));
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            line[x] = random.generate() | 0xFF000000u;
    }
    ASSERT_TRUE(image.save(path, format, quality));
}

class GalleryEndToEnd : public ServerChatTest {
protected:
    bool until(const std::function<bool()> &condition) { return ServerChatTest::until(condition, 0.05, 120000); }

    // The gallery opened from the more panel, its tiles drawn.
    KVPhotoPickerPicListVC *openGallery()
    {
        chat->didClickMoreMenuFunctionItem(QNMoreMenuItem::createByType(0, QStringLiteral("图片"), {}, {}));
        testsupport::drainEvents();
        auto *nav = qobject_cast<platform::NavigationController *>(chat->presentedViewController());
        EXPECT_TRUE(nav);
        auto *picker = nav ? qobject_cast<KVPhotoPickerPicListVC *>(nav->viewControllers().value(0)) : nullptr;
        EXPECT_TRUE(picker);
        EXPECT_TRUE(picker && testsupport::waitUntil([&] {
            return picker->isViewLoaded() && picker->collectionView()->isVisible() && picker->isLoaded();
        }));
        return picker;
    }
    // Ticks the library files in order, with "Original" as asked, and sends them; answers the
    // messages the chat shows for them, in order.
    QList<KVMessageItemPtr> send(const QStringList &files, bool original)
    {
        const QStringList before = guids();
        KVPhotoPickerPicListVC *picker = openGallery();
        if (!picker)
            return {};
        for (const QString &file : files) {
            KVPhotoPickerPicListCell *cell = picker->cellForAsset(QFileInfo(library + file).absoluteFilePath());
            EXPECT_TRUE(cell) << file.toStdString();
            if (cell)
                testsupport::tap(cell->tickView());
        }
        if (original)
            testsupport::tap(picker->originalButton());
        testsupport::tap(picker->sendButton());
        EXPECT_TRUE(until([&] { return !chat->presentedViewController() && guids().size() == before.size() + files.size(); }));
        QList<KVMessageItemPtr> sent;
        for (const QString &guid : guids())
            if (!before.contains(guid))
                sent << row(guid);
        return sent;
    }
    QString sentFile(const KVMessageItemPtr &m)
    {
        const auto onServer = service.messageWithGuid(m->guid);
        EXPECT_TRUE(onServer);
        return onServer ? serverFileOf(onServer->content.value(QStringLiteral("url")).toString()) : QString();
    }

    const QString library = KVPhotoPickerHelper::photoLibraryFolder() + QLatin1Char('/');
};

} // namespace

TEST_F(GalleryEndToEnd, PicturesAreSentAsCompressedJpegUnlessOriginalAndVideosExportedAt960x540)
{
    QDir().mkpath(library);
    // A PNG of about 3 MB, a large JPEG, a JPEG under 150 KB, and a 1280 x 720 clip of 3 s.
    writeNoise(library + QStringLiteral("screen.png"), {1000, 1000}, "PNG");
    writeNoise(library + QStringLiteral("photo.jpg"), {1600, 1200}, "JPEG", 95);
    writeNoise(library + QStringLiteral("small.jpg"), {160, 120}, "JPEG", 95);
    writeNoise(library + QStringLiteral("kept.png"), {900, 900}, "PNG");
    QString error;
    ASSERT_TRUE(testsupport::writeTestVideo(library + QStringLiteral("clip.mp4"), QSize(1280, 720), 30, 10, 0,
                                            [](int i) { return testsupport::testVideoFrame(QSize(1280, 720), i); }, &error))
        << error.toStdString();
    ASSERT_GT(QFileInfo(library + QStringLiteral("screen.png")).size(), 2500000);
    ASSERT_GT(QFileInfo(library + QStringLiteral("photo.jpg")).size(), 153600);
    ASSERT_LT(QFileInfo(library + QStringLiteral("small.jpg")).size(), 153600);
    openFromList();

    QList<KVMessageItemPtr> sent = send({QStringLiteral("screen.png"), QStringLiteral("photo.jpg"),
                                         QStringLiteral("small.jpg"), QStringLiteral("clip.mp4")},
                                        false);
    // While they wait their turn, the pictures show as the library has them.
    settle(0);
    testsupport::screenshot(window.get(), QStringLiteral("gallery-chat-sending"));
    sent += send({QStringLiteral("kept.png")}, true);
    ASSERT_EQ(sent.size(), 5);
    for (const KVMessageItemPtr &m : sent) {
        SCOPED_TRACE(m->filename.toStdString());
        // Handed over with the library reference alone: nothing of the library file is sent as it is.
        EXPECT_FALSE(m->localIdentifier.isEmpty());
        EXPECT_TRUE(until([&] { return row(m->guid)->status == KVMessageStatusSuccess; }));
    }
    settle();
    testsupport::screenshot(window.get(), QStringLiteral("gallery-chat-sent"));

    struct Case {
        QString library;  // the file picked
        bool original;
        QByteArray magic; // how the server's file begins
        qint64 maxBytes;  // its size at most
        bool thumbnail;   // a thumbnail kept beside the prepared picture
    };
    const qint64 smallSize = QFileInfo(library + QStringLiteral("small.jpg")).size();
    const QList<Case> cases = {
        {QStringLiteral("screen.png"), false, "\xFF\xD8", 150 * 1024, true},
        {QStringLiteral("photo.jpg"), false, "\xFF\xD8", 150 * 1024, true},
        {QStringLiteral("small.jpg"), false, "\xFF\xD8", qint64(smallSize / 1024 * 0.8) * 1024, false},
        {QStringLiteral("kept.png"), true, "\x89PNG", QFileInfo(library + QStringLiteral("kept.png")).size(), true},
    };
    for (int i = 0; i < cases.size(); ++i) {
        const Case &c = cases.at(i);
        SCOPED_TRACE(c.library.toStdString());
        const KVMessageItemPtr m = sent.at(i < 3 ? i : 4);
        EXPECT_EQ(m->msgType, KVMessageTypePicture);
        EXPECT_EQ(m->isOriginal, c.original);
        const QString file = sentFile(m);
        ASSERT_FALSE(file.isEmpty());
        const QByteArray bytes = readAll(file);
        EXPECT_TRUE(bytes.startsWith(c.magic));
        EXPECT_LE(bytes.size(), c.maxBytes);
        // The prepared file is what the message now names, with its size.
        EXPECT_EQ(readAll(m->filepath()), bytes);
        EXPECT_EQ(m->filesize, bytes.size());
        EXPECT_EQ(KVMessageDBHelper::selectMessageWithGuid(m->guid)->filesize, bytes.size());
        if (c.original) {
            EXPECT_EQ(bytes, readAll(library + c.library));
        }
        // Compressed, the picture keeps its shape.
        const QSize source = QImageReader(library + c.library).size();
        const QSize shown = QImageReader(file).size();
        EXPECT_NEAR(double(shown.width()) / shown.height(), double(source.width()) / source.height(), 0.02);
        const QString thumbnail = KVFileManagerHelper::thumbnailDirectoryPathOfCurrentUser() + QLatin1Char('/') + m->filename;
        EXPECT_EQ(QFileInfo::exists(thumbnail), c.thumbnail);
        if (c.thumbnail) {
            EXPECT_LE(QFileInfo(thumbnail).size(), 150 * 1024);
            EXPECT_TRUE(readAll(thumbnail).startsWith("\xFF\xD8"));
        }
    }

    // The video: encoded again at 960 x 540 as MPEG-4 with its index first, in the user's
    // video folder, then uploaded.
    const KVMessageItemPtr video = sent.at(3);
    EXPECT_EQ(video->msgType, KVMessageTypeShortVideo);
    EXPECT_EQ(video->filepath(), KVFileManagerHelper::videoDirectoryPathOfCurrentUser() + QStringLiteral("/clip.mp4"));
    const QString videoFile = sentFile(video);
    ASSERT_FALSE(videoFile.isEmpty());
    const QStringList probe = testsupport::probeTestVideo(videoFile).split(QLatin1Char('|'));
    ASSERT_EQ(probe.size(), 4) << probe.join('|').toStdString();
    EXPECT_TRUE(probe.at(0).contains(QStringLiteral("mp4")));
    EXPECT_EQ(probe.at(1), QStringLiteral("h264"));
    EXPECT_EQ(probe.at(3), QStringLiteral("960x540"));
    const QByteArray movie = readAll(videoFile);
    EXPECT_LT(movie.indexOf("moov"), movie.indexOf("mdat"));
    EXPECT_EQ(movie, readAll(video->filepath()));
    EXPECT_EQ(video->filesize, movie.size());
    EXPECT_NEAR(double(platform::movieTrackInfo(videoFile).durationValue) / platform::movieTrackInfo(videoFile).timescale,
                3.0, 0.15);
    const auto videoOnServer = service.messageWithGuid(video->guid);
    ASSERT_TRUE(videoOnServer);
    EXPECT_EQ(videoOnServer->content.value(QStringLiteral("size")).toString(), QString::number(movie.size()));
}

TEST_F(GalleryEndToEnd, AVideoThatCannotBeExportedFailsVisiblyAndNothingReachesTheServer)
{
    QDir().mkpath(library);
    QString error;
    ASSERT_TRUE(testsupport::writeTestVideo(library + QStringLiteral("broken.mp4"), QSize(64, 48), 30, 10, 0,
                                            [](int i) { return testsupport::testVideoFrame(QSize(64, 48), i); }, &error))
        << error.toStdString();
    openFromList();
    KVPhotoPickerPicListVC *picker = openGallery();
    ASSERT_TRUE(picker);
    KVPhotoPickerPicListCell *cell = picker->cellForAsset(QFileInfo(library + QStringLiteral("broken.mp4")).absoluteFilePath());
    ASSERT_TRUE(cell);
    testsupport::tap(cell->tickView());
    ASSERT_TRUE(until([&] { return picker->sendButton()->isEnabled(); }));
    // The library file is damaged between the pick and its export.
    {
        QFile f(library + QStringLiteral("broken.mp4"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray(20000, 'x'));
    }
    const int uploadsBefore = int(QDir(server->config().filesFolder).entryList(QDir::Files).size());
    testsupport::tap(picker->sendButton());
    ASSERT_TRUE(until([&] { return !chat->presentedViewController() && !guids().isEmpty(); }));
    const QString guid = guids().last();
    ASSERT_TRUE(until([&] { return row(guid)->status == KVMessageStatusFail; }));
    EXPECT_EQ(KVMessageDBHelper::selectMessageWithGuid(guid)->status, KVMessageStatusFail);
    EXPECT_FALSE(service.messageWithGuid(guid));
    EXPECT_EQ(int(QDir(server->config().filesFolder).entryList(QDir::Files).size()), uploadsBefore);
    // Nothing half-written is left where the export went.
    EXPECT_FALSE(QFileInfo::exists(KVFileManagerHelper::videoDirectoryPathOfCurrentUser() + QStringLiteral("/broken.mp4")));
    settle();
    auto *failed = cellOf(guid);
    ASSERT_TRUE(failed);
    EXPECT_TRUE(failed->messageResendBtn()->isVisibleTo(failed));
    testsupport::screenshot(window.get(), QStringLiteral("gallery-chat-export-failed"));
}
