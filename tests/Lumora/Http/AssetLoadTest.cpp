// The media browser's assets against the in-process server: each source (memory, local file,
// cache, full-size and thumbnail downloads, video downloads), what reached the server, one end
// notification per load, a cache that answers after the deadline, unloading, and addresses and
// names from outside that must not become paths.
#include "HttpTestFixture.h"

#include "FileVariantService.h"

#include "KVFileManagerHelper.h"
#include "KVImageCache.h"
#include "KVMessageItem.h"
#include "QNAsset.h"
#include "QNAssetNetworkLoaders.h"
#include "QNMessageUtility.h"

#include <TestVideo.h>
#include <platform/Device.h>
#include <platform/NotificationCenter.h>

#include <QBuffer>
#include <QCryptographicHash>

#include <cmath>
#include <limits>

namespace {

QByteArray encoded(const QSize &size, const char *format, const QColor &color = QColor(40, 140, 220))
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// Counts the end notifications and the progress of one asset, and on which thread they came.
struct AssetEvents {
    explicit AssetEvents(const std::shared_ptr<QNAsset> &asset) : address(quintptr(asset.get()))
    {
        auto &center = platform::NotificationCenter::defaultCenter();
        end = center.addObserver(QNAssetLoadingDidEndNotification, [this](const platform::Notification &n) {
            if (n.object.value<quintptr>() == address) {
                ++ends;
                onMain = onMain && platform::isMainThread();
            }
        });
        progress = center.addObserver(QNAssetLoadingPregressNotification, [this](const platform::Notification &n) {
            const QVariantMap info = n.object.toMap();
            if (info.value(kLoadingAssetKey).value<quintptr>() == address) {
                fractions << info.value(kAssetLoadedProgressKey).toDouble();
                onMain = onMain && platform::isMainThread();
            }
        });
    }
    ~AssetEvents()
    {
        platform::NotificationCenter::defaultCenter().removeObserver(end);
        platform::NotificationCenter::defaultCenter().removeObserver(progress);
    }
    quintptr address;
    platform::ObserverToken end = 0;
    platform::ObserverToken progress = 0;
    int ends = 0;
    QList<double> fractions;
    bool onMain = true;
};

class AssetLoad : public HttpTest {
protected:
    void SetUp() override
    {
        HttpTest::SetUp();
        installQNAssetNetworkLoaders();
    }
    void TearDown() override
    {
        KVImageCache::sharedImageCache().clearMemory();
        KVImageCache::sharedImageCache().clearDisk();
        KVImageCache::sharedImageCache().waitForDiskQueue();
        QNAsset::setLoaders({});
        HttpTest::TearDown();
    }

    // A file on the server under a stored name (hash and extension, as uploads get).
    QString serve(const QString &seed, const QString &extension, const QByteArray &bytes)
    {
        const QString name = QCryptographicHash::hash(seed.toUtf8(), QCryptographicHash::Md5).toHex() + "." + extension;
        return url(putFile(name, bytes));
    }
    KVMessageItemPtr message(KVMessageType type, const QString &fileurl, const QSize &size = {})
    {
        auto m = std::make_shared<KVMessageItem>();
        m->msgType = type;
        m->fileurl = fileurl;
        m->filename = QStringLiteral("picture.jpg");
        m->filesize = 1234;
        m->msgid = 77;
        if (size.isValid())
            m->content = QNMessageUtility::imageJsonDataSizeWithWight(size.width(), size.height());
        return m;
    }
    // The server's sized variants of stored pictures (the thumbnails).
    lumora::FileVariantService variants{testServer.server()};

    int requests(const QString &address) { return int(httpLog.requestsFor(QUrl(address).path()).size()); }
    // Loads and waits for the end notification.
    void load(const std::shared_ptr<QNAsset> &asset, AssetEvents &events)
    {
        const int before = events.ends;
        asset->loadUnderlyingAssetAndNotify();
        ASSERT_TRUE(testsupport::waitUntil([&] { return events.ends > before; }, 15000));
        testsupport::drainEvents();
    }
};

TEST_F(AssetLoad, PicturesComeFromTheBestSourceAndOnlyWhatIsMissingReachesTheServer)
{
    const QByteArray small = encoded(QSize(400, 300), "JPEG");
    const QByteArray large = encoded(QSize(2000, 1000), "JPEG");
    const QString smallURL = serve("small", "jpg", small);
    const QString largeURL = serve("large", "jpg", large);
    const QString unsizedURL = serve("unsized", "jpg", large);

    struct Row {
        const char *what;
        QString address;
        QSize size; // from the message's content; invalid for none
        QString fetched; // the one address the server is asked for
        bool original;   // whether the content is the full-size picture
        QSize shown;     // the content's size
        QSizeF resolution;
    } rows[] = {
        {"known moderate size: whole", smallURL, QSize(400, 300), smallURL, true, QSize(400, 300), QSizeF(400, 300)},
        {"large: thumbnail first", largeURL, QSize(2000, 1000), QNAsset::thumbnailURLString(largeURL), false,
         QSize(960, 480), QSizeF(2000, 1000)},
        {"no size: thumbnail, whose size is taken", unsizedURL, QSize(), QNAsset::thumbnailURLString(unsizedURL), false,
         QSize(960, 480), QSizeF(960, 480)},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        auto asset = QNAsset::assetWithMessage(message(KVMessageTypePicture, row.address, row.size));
        AssetEvents events(asset);
        const int before = int(httpLog.requests().size());
        load(asset, events);
        EXPECT_EQ(events.ends, 1);
        EXPECT_TRUE(events.onMain);
        EXPECT_FALSE(asset->loadingInProgress());
        EXPECT_EQ(requests(row.fetched), 1);
        EXPECT_EQ(int(httpLog.requests().size()), before + 1);
        EXPECT_EQ(asset->underlyingImage.size(), row.shown);
        EXPECT_EQ(asset->originImage.isNull(), !row.original);
        EXPECT_EQ(asset->originResolution, row.resolution);
        EXPECT_FALSE(asset->imageData.isEmpty());
        // Loaded: a second load only ends, with nothing asked of the server.
        load(asset, events);
        EXPECT_EQ(events.ends, 2);
        EXPECT_EQ(int(httpLog.requests().size()), before + 1);
    }

    // The full-size picture on demand, once; then it is the content and the original.
    auto large2 = QNAsset::assetWithMessage(message(KVMessageTypePicture, largeURL, QSize(2000, 1000)));
    AssetEvents events(large2);
    load(large2, events);
    ASSERT_TRUE(large2->originImage.isNull());
    large2->performDownloadUnderlyingOriginImageAndNotifyIfNeed();
    EXPECT_TRUE(large2->loadingInProgress());
    large2->performDownloadUnderlyingOriginImageAndNotifyIfNeed();
    ASSERT_TRUE(testsupport::waitUntil([&] { return events.ends == 2; }, 15000));
    EXPECT_EQ(large2->originImage.size(), QSize(2000, 1000));
    EXPECT_EQ(large2->underlyingImage.size(), QSize(2000, 1000));
    EXPECT_EQ(large2->imageData, large);
    EXPECT_EQ(requests(largeURL), 1);
    large2->performDownloadUnderlyingOriginImageAndNotifyIfNeed();
    testsupport::drainEvents();
    EXPECT_FALSE(large2->loadingInProgress());
    EXPECT_EQ(requests(largeURL), 1);

    // Now cached (memory and disk) under its address: a new asset takes it without the server.
    KVImageCache::sharedImageCache().waitForDiskQueue();
    KVImageCache::sharedImageCache().clearMemory();
    auto cached = QNAsset::assetWithMessage(message(KVMessageTypePicture, largeURL, QSize(2000, 1000)));
    AssetEvents cachedEvents(cached);
    const int before = int(httpLog.requests().size());
    load(cached, cachedEvents);
    EXPECT_EQ(cachedEvents.ends, 1);
    EXPECT_EQ(int(httpLog.requests().size()), before);
    EXPECT_EQ(cached->originImage.size(), QSize(2000, 1000));
    EXPECT_EQ(cached->imageData, large);
}

TEST_F(AssetLoad, LocalFilesAndMemoryLoadWithoutTheServer)
{
    const QByteArray jpeg = encoded(QSize(64, 48), "JPEG");
    const QString local = QDir(testsupport::testHome()).filePath("local.jpg");
    QFile f(local);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(jpeg);
    f.close();
    const int before = int(httpLog.requests().size());

    auto fromFile = QNAsset::assetWithMessage(message(KVMessageTypePicture, url("/files/never.jpg")));
    fromFile->setLocalFilePath(local);
    AssetEvents fileEvents(fromFile);
    load(fromFile, fileEvents);
    EXPECT_EQ(fromFile->originImage.size(), QSize(64, 48));
    EXPECT_EQ(fromFile->imageData, jpeg);
    EXPECT_EQ(fromFile->originResolution, QSizeF(64, 48));

    QImage red(10, 20, QImage::Format_ARGB32);
    red.fill(Qt::red);
    auto inMemory = QNAsset::assetWithImage(red);
    AssetEvents memoryEvents(inMemory);
    load(inMemory, memoryEvents);
    EXPECT_EQ(inMemory->underlyingImage, red);
    EXPECT_EQ(inMemory->originResolution, QSizeF(10, 20));

    // A directory where the file should be counts as no file: the address is used.
    auto dirAsset = QNAsset::assetWithMessage(message(KVMessageTypePicture, QString()));
    dirAsset->setLocalFilePath(testsupport::testHome());
    AssetEvents dirEvents(dirAsset);
    load(dirAsset, dirEvents);
    EXPECT_FALSE(dirAsset->hasUnderlyingAsset());
    EXPECT_EQ(dirEvents.ends, 1);

    EXPECT_EQ(int(httpLog.requests().size()), before);

    // Unloading drops the content only: the full-size picture and its bytes stay and bring it
    // back at once.
    fromFile->unloadUnderlyingAsset();
    EXPECT_FALSE(fromFile->hasUnderlyingAsset());
    EXPECT_FALSE(fromFile->loadingInProgress());
    EXPECT_EQ(fromFile->originImage.size(), QSize(64, 48));
    EXPECT_EQ(fromFile->imageData, jpeg);
    inMemory->unloadUnderlyingAsset();
    EXPECT_FALSE(inMemory->hasUnderlyingAsset());
    load(inMemory, memoryEvents);
    EXPECT_EQ(inMemory->underlyingImage, red);
    load(fromFile, fileEvents);
    EXPECT_EQ(fromFile->underlyingImage.size(), QSize(64, 48));

    // Released, as the browser does with far pages: what can be read again goes, a picture
    // given in memory stays ...
    fromFile->releaseContent();
    EXPECT_FALSE(fromFile->hasUnderlyingAsset());
    EXPECT_TRUE(fromFile->originImage.isNull());
    EXPECT_TRUE(fromFile->imageData.isEmpty());
    inMemory->releaseContent();
    EXPECT_EQ(inMemory->underlyingImage, red);
    // ... and it loads again from where it came.
    load(fromFile, fileEvents);
    EXPECT_EQ(fromFile->imageData, jpeg);
}

TEST_F(AssetLoad, ALargeLocalPictureShowsAScreenSizedPreviewBeforeItsWholePicture)
{
    const QString path = QDir(testsupport::testHome()).filePath("large.jpg");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(encoded(QSize(4000, 3000), "JPEG"));
    f.close();
    auto asset = QNAsset::assetWithMessage(message(KVMessageTypePicture, QString()));
    asset->setLocalFilePath(path);
    QStringList order;
    QSize previewSize;
    const quintptr address = quintptr(asset.get());
    auto &center = platform::NotificationCenter::defaultCenter();
    const auto previewToken = center.addObserver(QNAssetPreviewDidLoadNotification, [&](const platform::Notification &n) {
        if (n.object.value<quintptr>() == address) {
            order << "preview";
            previewSize = asset->previewImage.size();
        }
    });
    const auto endToken = center.addObserver(QNAssetLoadingDidEndNotification, [&](const platform::Notification &n) {
        if (n.object.value<quintptr>() == address)
            order << "end";
    });
    asset->loadUnderlyingAssetAndNotify();
    ASSERT_TRUE(testsupport::waitUntil([&] { return order.contains("end"); }, 15000));
    center.removeObserver(previewToken);
    center.removeObserver(endToken);
    EXPECT_EQ(order, (QStringList{"preview", "end"}));
    // About the size that fits the screen's pixels (a JPEG decodes at eighths, so a little
    // larger), keeping the picture's shape.
    const platform::ScreenMetrics screen = platform::Device::current().screen();
    const QSize fitted = QSize(4000, 3000).scaled((screen.size * screen.scale).toSize(), Qt::KeepAspectRatio);
    EXPECT_GE(previewSize.width(), fitted.width());
    EXPECT_LT(previewSize.width(), 2 * fitted.width());
    EXPECT_NEAR(double(previewSize.width()) / previewSize.height(), 4.0 / 3.0, 0.01);
    EXPECT_EQ(asset->underlyingImage.size(), QSize(4000, 3000));
    EXPECT_EQ(asset->originImage.size(), QSize(4000, 3000));
}

TEST_F(AssetLoad, VideosDownloadIntoTheUsersVideoFolderWithProgressOnTheMainThread)
{
    const QString clip = QDir(testsupport::testHome()).filePath("source.mp4");
    QString error;
    ASSERT_TRUE(testsupport::writeTestVideo(clip, QSize(64, 48), 30, 10, 0,
                                            [](int i) { return testsupport::testVideoFrame(QSize(64, 48), i); }, &error))
        << error.toStdString();
    QFile source(clip);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray bytes = source.readAll();
    const QString address = serve("clip", "mp4", bytes);

    auto video = QNAsset::assetWithMessage(message(KVMessageTypeShortVideo, address + "?t=1"));
    const QString expected = KVFileManagerHelper::videoDirectoryPathOfCurrentUser() + "/" + QUrl(address).fileName();
    EXPECT_EQ(video->localFilePath(), expected);
    AssetEvents events(video);
    load(video, events);
    EXPECT_EQ(events.ends, 1);
    EXPECT_EQ(video->underlyingVideoURL, QUrl::fromLocalFile(expected));
    EXPECT_EQ(HttpTest::readFile(expected), bytes);
    EXPECT_TRUE(events.onMain);
    ASSERT_FALSE(events.fractions.isEmpty());
    for (double f : events.fractions) {
        EXPECT_TRUE(f > 0 && f <= 1) << f;
    }
    EXPECT_DOUBLE_EQ(events.fractions.last(), 1.0);
    EXPECT_EQ(requests(address), 1);

    // The file is there now: a new asset plays it without the server, and its placeholder is
    // a frame of it.
    auto again = QNAsset::assetWithMessage(message(KVMessageTypeShortVideo, address));
    again->fileName.clear();
    AssetEvents againEvents(again);
    load(again, againEvents);
    EXPECT_EQ(again->underlyingVideoURL, QUrl::fromLocalFile(expected));
    EXPECT_EQ(requests(address), 1);
    EXPECT_EQ(again->displayPlaceholderImage().size(), QSize(64, 48));
    QUrl played;
    again->getVideoURL([&](const QUrl &u) { played = u; });
    EXPECT_EQ(played, QUrl::fromLocalFile(expected));

    // A failed download ends with nothing.
    auto missing = QNAsset::assetWithMessage(message(KVMessageTypeShortVideo, url("/files/0123456789abcdef0123456789abcdef.mp4")));
    AssetEvents missingEvents(missing);
    load(missing, missingEvents);
    EXPECT_FALSE(missing->hasUnderlyingAsset());
    EXPECT_FALSE(QFileInfo::exists(missing->localFilePath()));
}

TEST_F(AssetLoad, AddressesAndNamesFromOutsideNeverBecomePathsOrRequests)
{
    const int before = int(httpLog.requests().size());
    const struct {
        const char *fileurl;
        bool keepsAddress;
        const char *name; // the local name, empty for none
    } rows[] = {
        {"assets-library://asset/asset.JPG?id=1", false, ""},
        {"file:///etc/passwd", false, ""},
        {"ftp://example.com/a.jpg", false, ""},
        {"javascript:alert(1)", false, ""},
        {"https://", false, ""},
        {"https://127.0.0.1:1/files/%2E%2E", true, ""},
        {"https://127.0.0.1:1/files/", true, ""},
        {"https://127.0.0.1:1/a/b/..%2F..%2Fescape.mp4", true, "escape.mp4"},
        {"https://127.0.0.1:1/v/clip.mp4?n=/../../x", true, "clip.mp4"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.fileurl);
        auto video = QNAsset::assetWithMessage(message(KVMessageTypeShortVideo, QString::fromUtf8(row.fileurl)));
        EXPECT_EQ(!video->assetURL.isEmpty(), row.keepsAddress);
        const QString local = video->localFilePath();
        if (*row.name) {
            EXPECT_EQ(local, KVFileManagerHelper::videoDirectoryPathOfCurrentUser() + "/" + row.name);
            continue; // would download from a port nobody answers; the name is what counts here
        }
        EXPECT_TRUE(local.isEmpty()) << local.toStdString();
        AssetEvents events(video);
        load(video, events);
        EXPECT_EQ(events.ends, 1);
        EXPECT_FALSE(video->hasUnderlyingAsset());
    }
    EXPECT_EQ(int(httpLog.requests().size()), before);
}

TEST(AssetResolution, LongLargeAndNoSizeAgainstTheScreensHeight)
{
    const double h = platform::Device::current().screen().size.height();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        QSizeF size;
        qint64 type;
    } rows[] = {
        {{100, 300}, 0},          {{100, h + 10}, 1}, {{h + 10, 100}, 1}, {{100, h - 10}, 0},
        {{1500, 1000}, 2},        {{1000, 1000}, 0},  {{0, 0}, 0},        {{-1500, -1000}, 0},
        {{nan, 1000}, 0},         {{inf, 1000}, 0},   {{1500, 0}, 0},
    };
    for (const auto &row : rows) {
        QNAsset asset;
        asset.originResolution = row.size;
        EXPECT_EQ(asset.resolutionType(), row.type) << row.size.width() << "x" << row.size.height();
    }
}

// The cache answers through scripted loaders here, so the test decides when it answers.
class AssetCacheDeadline : public ::testing::Test {
protected:
    void SetUp() override
    {
        QNAssetLoaders loaders;
        loaders.queryImageCache = [this](const QString &key, std::function<void(const QImage &, const QByteArray &)> answer) {
            queried << key;
            cacheAnswers << answer;
        };
        loaders.downloadImage = [this](const QUrl &url, QNAssetLoaders::Progress,
                                       std::function<void(const QImage &, const QByteArray &, const QString &)> done) {
            downloads << url.toString();
            downloadAnswers << done;
            return [this] { ++cancelled; };
        };
        QNAsset::setLoaders(loaders);
    }
    void TearDown() override { QNAsset::setLoaders({}); }

    static QImage picture(int w, int h, const QColor &c)
    {
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(c);
        return image;
    }

    testsupport::ManualClock clock;
    QStringList queried;
    QList<std::function<void(const QImage &, const QByteArray &)>> cacheAnswers;
    QStringList downloads;
    QList<std::function<void(const QImage &, const QByteArray &, const QString &)>> downloadAnswers;
    int cancelled = 0;
};

TEST_F(AssetCacheDeadline, ACacheAnswerAfterTheDeadlineStillFillsTheAsset)
{
    // While the download it gave way to runs: the cache's picture ends the load, once, and the
    // download's answer is no longer taken.
    {
        auto asset = QNAsset::assetWithURL(QUrl("https://pictures.example/a.jpg"));
        asset->originResolution = QSizeF(400, 300);
        AssetEvents events(asset);
        asset->loadUnderlyingAssetAndNotify();
        ASSERT_EQ(queried, QStringList{"https://pictures.example/a.jpg"});
        clock.advance(QNAsset::kCacheDecisionSeconds - 0.01);
        EXPECT_TRUE(downloads.isEmpty());
        clock.advance(0.02);
        ASSERT_EQ(downloads, QStringList{"https://pictures.example/a.jpg"});

        cacheAnswers.first()(picture(400, 300, Qt::red), "cached");
        EXPECT_EQ(QColor(asset->underlyingImage.pixel(0, 0)), QColor(Qt::red));
        EXPECT_EQ(asset->originImage.size(), QSize(400, 300));
        EXPECT_EQ(asset->imageData, QByteArray("cached"));
        EXPECT_FALSE(asset->loadingInProgress());
        testsupport::drainEvents();
        EXPECT_EQ(events.ends, 1);
        downloadAnswers.first()(picture(400, 300, Qt::blue), "downloaded", {});
        testsupport::drainEvents();
        EXPECT_EQ(events.ends, 1);
        EXPECT_EQ(asset->imageData, QByteArray("cached"));
    }

    // After the download failed: the late picture fills the asset, and the pages are told.
    queried.clear();
    cacheAnswers.clear();
    downloads.clear();
    downloadAnswers.clear();
    {
        auto asset = QNAsset::assetWithURL(QUrl("https://pictures.example/b.jpg"));
        asset->originResolution = QSizeF(400, 300);
        AssetEvents events(asset);
        asset->loadUnderlyingAssetAndNotify();
        clock.advance(QNAsset::kCacheDecisionSeconds);
        ASSERT_EQ(downloadAnswers.size(), 1);
        downloadAnswers.first()(QImage(), {}, "unreachable");
        testsupport::drainEvents();
        ASSERT_EQ(events.ends, 1);
        EXPECT_FALSE(asset->hasUnderlyingAsset());
        // A late miss brings nothing.
        cacheAnswers.first()(QImage(), {});
        testsupport::drainEvents();
        EXPECT_EQ(events.ends, 1);
        cacheAnswers.first()(picture(400, 300, Qt::red), "cached");
        testsupport::drainEvents();
        EXPECT_EQ(events.ends, 2);
        EXPECT_FALSE(asset->loadingInProgress());
        EXPECT_EQ(asset->originImage.size(), QSize(400, 300));
        EXPECT_EQ(asset->imageData, QByteArray("cached"));
    }

    // A large picture shown from its thumbnail: the full-size picture the cache finds late
    // takes its place; a late thumbnail never replaces it.
    queried.clear();
    cacheAnswers.clear();
    downloads.clear();
    downloadAnswers.clear();
    {
        auto asset = QNAsset::assetWithURL(QUrl("https://pictures.example/c.jpg"));
        asset->originResolution = QSizeF(3000, 2000);
        AssetEvents events(asset);
        asset->loadUnderlyingAssetAndNotify();
        clock.advance(QNAsset::kCacheDecisionSeconds);
        ASSERT_EQ(cacheAnswers.size(), 2); // the full size, then the thumbnail
        clock.advance(QNAsset::kCacheDecisionSeconds);
        ASSERT_EQ(downloads, QStringList{"https://pictures.example/c.jpg_960x960.jpg"});
        downloadAnswers.first()(picture(960, 640, Qt::blue), "thumb", {});
        testsupport::drainEvents();
        ASSERT_EQ(events.ends, 1);
        ASSERT_TRUE(asset->originImage.isNull());
        cacheAnswers[0](picture(3000, 2000, Qt::red), "full");
        testsupport::drainEvents();
        EXPECT_EQ(events.ends, 2);
        EXPECT_EQ(asset->underlyingImage.size(), QSize(3000, 2000));
        EXPECT_EQ(asset->originImage.size(), QSize(3000, 2000));
        cacheAnswers[1](picture(960, 640, Qt::green), "late thumb");
        testsupport::drainEvents();
        EXPECT_EQ(events.ends, 2);
        EXPECT_EQ(asset->underlyingImage.size(), QSize(3000, 2000));
        EXPECT_EQ(asset->imageData, QByteArray("full"));
    }

    // Not for a load that was released, nor for one superseded by a newer load.
    queried.clear();
    cacheAnswers.clear();
    downloads.clear();
    downloadAnswers.clear();
    {
        auto asset = QNAsset::assetWithURL(QUrl("https://pictures.example/d.jpg"));
        asset->originResolution = QSizeF(400, 300);
        AssetEvents events(asset);
        asset->loadUnderlyingAssetAndNotify();
        clock.advance(QNAsset::kCacheDecisionSeconds);
        asset->releaseContent();
        cacheAnswers[0](picture(400, 300, Qt::red), "released");
        testsupport::drainEvents();
        EXPECT_FALSE(asset->hasUnderlyingAsset());
        EXPECT_EQ(events.ends, 0);
        asset->loadUnderlyingAssetAndNotify();
        ASSERT_EQ(cacheAnswers.size(), 2);
        clock.advance(QNAsset::kCacheDecisionSeconds);
        asset->unloadUnderlyingAsset();
        asset->loadUnderlyingAssetAndNotify(); // a third load; the second's answers are old
        cacheAnswers[1](picture(400, 300, Qt::red), "superseded");
        testsupport::drainEvents();
        EXPECT_FALSE(asset->hasUnderlyingAsset());
        EXPECT_EQ(events.ends, 0);
        ASSERT_EQ(cacheAnswers.size(), 3);
        cacheAnswers[2](picture(400, 300, Qt::blue), "third");
        testsupport::drainEvents();
        EXPECT_EQ(events.ends, 1);
        EXPECT_EQ(asset->imageData, QByteArray("third"));
    }
}

TEST_F(AssetCacheDeadline, ATimelyMissTriesTheThumbnailThenDownloadsIt)
{
    auto asset = QNAsset::assetWithURL(QUrl("https://pictures.example/big.png"));
    asset->originResolution = QSizeF(3000, 2000);
    AssetEvents events(asset);
    asset->loadUnderlyingAssetAndNotify();
    asset->loadUnderlyingAssetAndNotify(); // one load at a time
    ASSERT_EQ(cacheAnswers.size(), 1);
    cacheAnswers[0](QImage(), {});
    ASSERT_EQ(queried, (QStringList{"https://pictures.example/big.png", "https://pictures.example/big.png_960x960.png"}));
    // The thumbnail's cache deadline passes too: its download starts, flagged as no original.
    clock.advance(QNAsset::kCacheDecisionSeconds);
    ASSERT_EQ(downloads, QStringList{"https://pictures.example/big.png_960x960.png"});
    downloadAnswers[0](picture(960, 640, Qt::blue), "thumb", {});
    testsupport::drainEvents();
    EXPECT_EQ(events.ends, 1);
    EXPECT_TRUE(asset->originImage.isNull());
    EXPECT_EQ(asset->underlyingImage.size(), QSize(960, 640));
    EXPECT_EQ(asset->originResolution, QSizeF(3000, 2000));
}

TEST_F(AssetCacheDeadline, UnloadingCancellingAndReleasingALoadInFlight)
{
    enum class Step { Unload, Cancel, Release };
    const struct {
        const char *what;
        bool video;
        Step step;
        bool stopped;          // the download was told to stop
        bool loadingAfterStep; // loadingInProgress right after the step
        bool answerTaken;      // the download's answer fills the asset and ends the load
    } rows[] = {
        // Unloading stops nothing: the answer comes back into the asset.
        {"picture, unload", false, Step::Unload, false, false, true},
        {"video, unload", true, Step::Unload, false, false, true},
        // Cancelling leaves a picture download running, and the load with it; a video's stops.
        {"picture, cancel", false, Step::Cancel, false, true, true},
        {"video, cancel", true, Step::Cancel, true, false, false},
        // Releasing (the browser's far pages) stops a video's; a picture download runs on to
        // the cache, but its answer no longer fills the released page.
        {"picture, release", false, Step::Release, false, false, false},
        {"video, release", true, Step::Release, true, false, false},
    };
    int fileCancels = 0;
    QList<std::function<void(bool, const QString &)>> fileAnswers;
    QNAssetLoaders loaders = QNAsset::loaders();
    loaders.downloadFile = [&](const QUrl &, const QString &, QNAssetLoaders::Progress,
                               std::function<void(bool, const QString &)> done) {
        fileAnswers << done;
        return [&] { ++fileCancels; };
    };
    QNAsset::setLoaders(loaders);
    const QString clip = QDir(testsupport::testHome()).filePath("clip.mp4");
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        queried.clear();
        cacheAnswers.clear();
        downloads.clear();
        downloadAnswers.clear();
        fileAnswers.clear();
        cancelled = 0;
        fileCancels = 0;
        QFile::remove(clip);
        std::shared_ptr<QNAsset> asset;
        if (row.video) {
            asset = QNAsset::assetWithVideoURL(QUrl("https://videos.example/clip.mp4"));
            asset->setLocalFilePath(clip);
        } else {
            asset = QNAsset::assetWithURL(QUrl("https://pictures.example/c.jpg"));
            asset->originResolution = QSizeF(200, 100);
        }
        AssetEvents events(asset);
        asset->loadUnderlyingAssetAndNotify();
        if (!row.video) {
            cacheAnswers[0](QImage(), {});
            ASSERT_EQ(downloads.size(), 1);
        }
        ASSERT_EQ(fileAnswers.size(), row.video ? 1 : 0);
        switch (row.step) {
        case Step::Unload: asset->unloadUnderlyingAsset(); break;
        case Step::Cancel: asset->cancelAnyLoading(); break;
        case Step::Release: asset->releaseContent(); break;
        }
        EXPECT_EQ((row.video ? fileCancels : cancelled) == 1, row.stopped);
        EXPECT_EQ(asset->loadingInProgress(), row.loadingAfterStep);

        // The download answers anyway (a stop that came too late, or none).
        if (row.video) {
            QFile file(clip);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("video");
            file.close();
            fileAnswers[0](true, {});
        } else {
            downloadAnswers[0](picture(200, 100, Qt::blue), "late", {});
        }
        testsupport::drainEvents();
        EXPECT_EQ(events.ends, row.answerTaken ? 1 : 0);
        EXPECT_EQ(asset->hasUnderlyingAsset(), row.answerTaken);
        EXPECT_FALSE(asset->loadingInProgress());

        // A new load runs as usual.
        if (!row.answerTaken && !row.video) {
            asset->loadUnderlyingAssetAndNotify();
            ASSERT_EQ(cacheAnswers.size(), 2);
            cacheAnswers[1](picture(200, 100, Qt::red), "cached");
            testsupport::drainEvents();
            EXPECT_EQ(events.ends, 1);
            EXPECT_EQ(asset->imageData, QByteArray("cached"));
        }
    }
    QFile::remove(clip);
}

// A picture download marks the asset loading itself: unloaded while its cache was asked, the
// download that follows the cache's miss still shows as a load until it ends.
TEST_F(AssetCacheDeadline, APictureDownloadIsALoadEvenAfterAnUnloadDuringTheCacheQuery)
{
    auto asset = QNAsset::assetWithURL(QUrl("https://pictures.example/e.jpg"));
    asset->originResolution = QSizeF(200, 100);
    AssetEvents events(asset);
    asset->loadUnderlyingAssetAndNotify();
    asset->unloadUnderlyingAsset();
    EXPECT_FALSE(asset->loadingInProgress());
    ASSERT_EQ(cacheAnswers.size(), 1);
    cacheAnswers[0](QImage(), {});
    ASSERT_EQ(downloads.size(), 1);
    EXPECT_TRUE(asset->loadingInProgress());
    downloadAnswers[0](picture(200, 100, Qt::blue), "downloaded", {});
    testsupport::drainEvents();
    EXPECT_FALSE(asset->loadingInProgress());
    EXPECT_EQ(asset->imageData, QByteArray("downloaded"));
    EXPECT_EQ(events.ends, 1);
}

TEST_F(AssetCacheDeadline, AnAssetGoneBeforeItsAnswersDropsThem)
{
    auto asset = QNAsset::assetWithURL(QUrl("https://pictures.example/d.gif"));
    EXPECT_EQ(asset->type, QNAssetTypeAnimatedPicture);
    const quintptr address = quintptr(asset.get());
    int ends = 0;
    const auto token = platform::NotificationCenter::defaultCenter().addObserver(
        QNAssetLoadingDidEndNotification, [&](const platform::Notification &n) { ends += n.object.value<quintptr>() == address; });
    asset->loadUnderlyingAssetAndNotify();
    cacheAnswers[0](QImage(), {});
    // Animated pictures come whole even without a size.
    ASSERT_EQ(downloads, QStringList{"https://pictures.example/d.gif"});
    asset.reset();
    // The download runs on (its picture is for the cache); only its answer finds no asset.
    EXPECT_EQ(cancelled, 0);
    downloadAnswers[0](picture(10, 10, Qt::blue), "gif", {});
    testsupport::drainEvents();
    EXPECT_EQ(ends, 0);
    platform::NotificationCenter::defaultCenter().removeObserver(token);
}

} // namespace
