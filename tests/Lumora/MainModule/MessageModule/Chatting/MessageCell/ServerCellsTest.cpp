// Cells against the in-process server's HTTP side: picture, animated-picture, poster and
// thumbnail variants, a missing file offering "点击加载", and the static map with the
// configured key or a refused one.
#include "MessageCellFixture.h"

#include "KVAppSettings.h"
#include "KVImageCache.h"
#include "KVWebImageManager.h"
#include "QNMessageOfFileCell.h"
#include "QNMessageOfGifImageCell.h"
#include "QNMessageOfImageCell.h"
#include "QNMessageOfMapCell.h"
#include "QNMessageOfVideoCell.h"
#include "QNMessageUtility.h"

#include <ServerHttp.h>
#include <ServerMethods.h>
#include <StaticMapService.h>
#include <TestServer.h>
#include <TestVideo.h>
#include <platform/ui/ActivityIndicatorView.h>
#include <platform/ui/AnimatedImage.h>
#include <platform/ui/AnimatedImageView.h>
#include <platform/ui/ImageView.h>
#include <platform/ui/Label.h>

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QUrlQuery>

using testsupport::waitUntil;

namespace {
// Binds picture, animated, video, file and map cells to messages whose addresses lead to a server
// the fixture starts, and checks both what the cell shows and which paths the server was asked
// for. SetUp writes the server's settings before a test runs, tests put their files up through
// store(), and waitUntil polls because the pictures arrive some time after the bind. The request
// counts matter as much as the pictures: they show which sized variant was fetched, and how often.
QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return data;
}

// One flat colour is enough, since the tests look only at the size of the picture that comes back.
QImage serverPhoto(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(QColor(40, 120, 200));
    return image;
}

// Stored names are a hash and the extension, as uploads get them.
QString storedName(const QString &seed, const QString &ext)
{
    // The name depends on the seed and extension alone, so a test can build the address of a file
    // before it is stored.
    return QString::fromLatin1(QCryptographicHash::hash(seed.toUtf8(), QCryptographicHash::Md5).toHex()) + '.' + ext;
}
} // namespace

class ServerCellsTest : public MessageCellTest {
protected:
    void SetUp() override
    {
        MessageCellTest::SetUp();
        // The settings come from the started server, so a failed start ends SetUp here, and
        // googletest then skips the test body.
        ASSERT_TRUE(server.isStarted());
        writeAppSettingsFile(server.appSettings());
    }
    void TearDown() override
    {
        writeAppSettingsFile(std::nullopt);
        // The cache is one shared object, so pictures left in its memory would still be there for
        // the next test. Waiting for the disk queue comes before the base class takes its own part
        // down.
        KVImageCache::sharedImageCache().clearMemory();
        KVImageCache::sharedImageCache().waitForDiskQueue();
        MessageCellTest::TearDown();
    }
    QString store(const QString &seed, const QString &ext, const QByteArray &data)
    {
        const QString name = storedName(seed, ext);
        // googletest allows ASSERT only in functions returning void, so a refused file is recorded
        // as a failure and the name is returned all the same.
        EXPECT_TRUE(server->addServerFile(name, data, kUid));
        return name;
    }
    // Matches one exact path, so a file and its sized variants are counted apart.
    int requestsFor(const QString &path) { return int(server->httpLog().requestsFor(path).size()); }

    testsupport::TestServer server;
    // Members are built in the order they are declared, so this one has to stay below the server
    // it is made from.
    lumora::ServerMethods methods{server.server()};
};

TEST_F(ServerCellsTest, PicturesComeAsTheirSizedVariantAndAMissingOneCanBeTappedAgain)
{
    // Only the name is made here and nothing is stored, so the first load has to fail.
    const QString name = storedName("later", "jpg");
    auto m = message(KVMessageTypePicture, false);
    m->width = 1200;
    m->height = 900;
    m->filename = QStringLiteral("p.jpg");
    m->fileurl = server->fileUrl(name);
    QNMessageOfImageCell cell;
    bind(cell, m, 1);
    // Not on the server yet: the spinner, then "点击加载".
    EXPECT_TRUE(cell.loadIndicatorView()->isAnimating());
    // The label may not exist until the load fails, hence the null check first. isVisibleTo()
    // tells whether it would show inside the cell, which works although the cell itself is not on
    // screen yet.
    ASSERT_TRUE(waitUntil([&] { return cell.loadFailLabel() && cell.loadFailLabel()->isVisibleTo(&cell); }, 15000));
    EXPECT_FALSE(cell.loadIndicatorView()->isAnimating());
    EXPECT_TRUE(cell.msgImageView()->image().isNull());

    // Uploaded meanwhile: a tap on the label loads the quality-1 variant.
    store("later", "jpg", encoded(serverPhoto(1200, 900), "JPEG"));
    cell.show();
    testsupport::drainEvents();
    testsupport::tap(cell.loadFailLabel());
    // Checked without waiting: the label hides at the tap, not when the picture arrives.
    EXPECT_FALSE(cell.loadFailLabel()->isVisibleTo(&cell));
    ASSERT_TRUE(waitUntil([&] { return !cell.msgImageView()->image().isNull(); }, 15000));
    const QImage shown = cell.msgImageView()->image();
    // 1200 x 900 fitted into 960 x 960 is scaled by 960 / 1200 = 0.8, which gives 960 x 720.
    EXPECT_EQ(shown.size(), QSize(960, 720));
    // One request failed before the upload and one came from the tap, both for the same variant.
    EXPECT_EQ(requestsFor("/files/" + name + "_960x960_40.jpg"), 2);
    // The message keeps only a weak reference, so lock() finds the thumbnail as long as something
    // else still holds it.
    ASSERT_TRUE(m->thumbnailForCell.lock());
    EXPECT_FALSE(cell.loadFailLabel()->isVisibleTo(&cell));
}

TEST_F(ServerCellsTest, LargeAnimatedPicturesPlayTheirSmallVariant)
{
    QList<QImage> frames;
    for (int i = 0; i < 3; ++i) {
        QImage f(480, 480, QImage::Format_ARGB32);
        // Hues 0, 100 and 200 keep the three frames distinct.
        f.fill(QColor::fromHsv(i * 100, 200, 220));
        frames << f;
    }
    const QString name = store("moving", "gif", platform::AnimatedImage::animatedImageWithFrames(frames, {0.1}, 0)->gifData());
    auto m = message(KVMessageTypePicture, false);
    m->filename = QStringLiteral("moving.gif");
    m->content = QNMessageUtility::imageJsonDataSizeWithWight(480, 480);
    m->fileurl = server->fileUrl(name);
    // The size is what the message states, 2 * 1048576 = 2097152 bytes, and is not measured from
    // the stored file.
    m->filesize = 2 * 1048576;
    QNMessageOfGifImageCell cell;
    bind(cell, m, 1);
    ASSERT_TRUE(waitUntil([&] { return cell.msgImageView()->animatedImage() != nullptr; }, 15000));
    EXPECT_EQ(cell.msgImageView()->animatedImage()->frameCount(), 3);
    EXPECT_EQ(cell.msgImageView()->animatedImage()->posterImage().size(), QSize(240, 240));
    EXPECT_EQ(requestsFor("/files/" + name + "_240x240.gif"), 1);
    // No request for the plain name means that the full 480 x 480 file was never fetched.
    EXPECT_EQ(requestsFor("/files/" + name), 0);
}

TEST_F(ServerCellsTest, VideosWithoutAFileShowTheirPosterAndPictureFilesTheirThumbnail)
{
    const QString path = QDir(testsupport::testHome()).filePath(QStringLiteral("clip.mp4"));
    ASSERT_TRUE(testsupport::writeTestVideo(path, QSize(160, 120), 4, 10, 0,
                                            [](int i) { return testsupport::testVideoFrame(QSize(160, 120), i); }));
    QFile clip(path);
    ASSERT_TRUE(clip.open(QIODevice::ReadOnly));
    const QString name = store("clip", "mp4", clip.readAll());
    auto video = message(KVMessageTypeShortVideo, false);
    video->width = 160;
    video->height = 120;
    // The clip lies on disk too, but the test gives the message only its address, so the poster
    // has to come from the server.
    video->fileurl = server->fileUrl(name);
    QNMessageOfVideoCell cell;
    bind(cell, video, 1);
    ASSERT_TRUE(waitUntil([&] { return !cell.videoImageView()->image().isNull(); }, 15000));
    // Width and height come back as strings, in that order, and serve both as the expected picture
    // size and as part of the poster's address.
    const QStringList size = QNMessageUtility::calculateCellVideoSizeWithMessage(video);
    EXPECT_EQ(cell.videoImageView()->image().size(), QSize(size[0].toInt(), size[1].toInt()));
    EXPECT_EQ(requestsFor(QStringLiteral("/files/%1_%2x%3.jpg").arg(name, size[0], size[1])), 1);

    const QString picture = store("doc-picture", "png", encoded(serverPhoto(300, 200), "PNG"));
    auto file = message(KVMessageTypeFile, false);
    file->filename = QStringLiteral("截图.png");
    file->fileurl = server->fileUrl(picture);
    QNMessageOfFileCell fileCell;
    bind(fileCell, file, 1);
    // 300 x 200 already fits into 960 x 960, so the variant keeps its size instead of being
    // enlarged.
    ASSERT_TRUE(waitUntil([&] { return fileCell.typeImageView()->image().size() == QSize(300, 200); }, 15000));
    EXPECT_EQ(requestsFor("/files/" + picture + "_960x960_40.png"), 1);
    EXPECT_TRUE(fileCell.statusLabel()->text().isEmpty());
}

TEST_F(ServerCellsTest, TheMapComesWithTheConfiguredKeyAndNotWithAWrongOne)
{
    const QImage placeholder = picture("icon_message_cell_map");
    auto m = message(KVMessageTypeLocation, true);
    m->content = QStringLiteral("天安门");
    m->longitude = 116.404;
    m->latitude = 39.915;
    {
        // The inner scope destroys this cell before the settings change, so it cannot take part in
        // the second half.
        QNMessageOfMapCell cell;
        bind(cell, m, 1);
        EXPECT_TRUE(samePicture(cell.contentImageView()->image(), placeholder));
        ASSERT_TRUE(waitUntil([&] { return !samePicture(cell.contentImageView()->image(), placeholder); }, 15000));
        EXPECT_EQ(methods.staticMap().servedCount(), 1);
        // The street map of the place, drawn at the size asked for.
        EXPECT_EQ(cell.contentImageView()->image().size(), QSize(669, 240));
    }
    QJsonObject settings = server.appSettings();
    // Replaces the whole "keys" object in a copy of the settings; the other entries, the hosts
    // among them, stay as the server gave them.
    settings.insert("keys", QJsonObject{{"mapAccessKey", "not-the-key"}});
    writeAppSettingsFile(settings);
    // Another place gives another address, so the map loaded above cannot stand in for this one.
    m->latitude = 39.9;
    QNMessageOfMapCell cell;
    bind(cell, m, 1);
    const QString asked = QNMessageOfMapCell::mapImageURL(m->longitude, m->latitude).toString(QUrl::FullyEncoded);
    EXPECT_TRUE(asked.contains("ak=not-the-key"));
    // The placeholder looks the same before and after a refusal, so the test waits for the image
    // manager to list the address as failed.
    ASSERT_TRUE(waitUntil([&] { return KVWebImageManager::sharedManager().isFailedURL(QUrl(asked)); }, 15000));
    EXPECT_TRUE(samePicture(cell.contentImageView()->image(), placeholder));
    // Still the one map from the first half: a refused request does not count as served.
    EXPECT_EQ(methods.staticMap().servedCount(), 1);
}
