/*
 * Tests loading pictures into views from an address, through the memory cache, the disk cache and
 * the network. Most tests serve a picture from the local server, start a load with
 * kv_setImageWithURL and wait until the recorder has counted one completion; then they compare the
 * view, the cache type and the server's request log. The caches and the manager are shared by the
 * whole process, so each test uses picture names of its own. Disk writes run on the cache's queue,
 * and waitForDiskQueue must come before a look at the files.
 */
#include "HttpTestFixture.h"
#include "TestCertificates.h"

#include "KVAppHooks.h"
#include "KVImageCache.h"
#include "KVImageViewWebCache.h"
#include "KVMessageItem.h"
#include "KVWebImageDownloader.h"
#include "KVWebImageManager.h"
#include "QNMessageUtility.h"

#include <platform/Paths.h>
#include <platform/ui/ImageView.h>

#include <QBuffer>
#include <QFileDevice>
#include <QPainter>
#include <QSslCertificate>
#include <QSslKey>

namespace {

// The same colour and size give the same bytes again, so a test can compare a cached file with a
// freshly encoded picture.
QByteArray png(const QColor &color, int side = 8)
{
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return data;
}

// The picture must be at least 2 by 2 pixels. A null one gives an invalid colour, which equals
// none of the expected ones, and alpha is dropped by the conversion.
QColor colourOf(const QImage &image) { return image.isNull() ? QColor() : QColor(image.pixel(1, 1)); }

// Gray is used for no served picture, so a gray view means that the placeholder is showing.
QImage placeholder()
{
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(Qt::gray);
    return image;
}

// What a completion reported. Tests hold it through a shared pointer that the recorder copies, so
// a completion arriving late still has somewhere to write.
struct Loaded {
    // Counted rather than flagged, so a second call for one load makes the waits for exactly 1
    // fail or shows in a later check.
    int calls = 0;
    QImage image;
    KVRequestError error;
    KVImageCacheType type = KVImageCacheType::None;
    bool onMain = true;
};

// Adds picture serving and completion recording to the HTTP fixture, and clears the shared state
// that its tests touch.
class WebImageTest : public HttpTest {
protected:
    void TearDown() override
    {
        // Pictures left in the shared memory cache could answer a load in a later test.
        KVImageCache::sharedImageCache().clearMemory();
        // Pending disk work has to end before the base class takes its environment down.
        KVImageCache::sharedImageCache().waitForDiskQueue();
        // Takes back the query that installStoreHooks gives to the messages.
        KVMessageItem::setImageDiskCacheQuery({});
        HttpTest::TearDown();
    }

    // Serves the bytes at /pic/<name>.
    QUrl serve(const QString &name, const QByteArray &body)
    {
        lumora::ServerHttp::Answer answer;
        answer.addHeader("Content-Type", "image/png");
        answer.body = body;
        server.setAnswer("/pic/" + name, answer);
        return QUrl(url("/pic/" + name));
    }
    QUrl picture(const QString &name, const QColor &color) { return serve(name, png(color)); }

    KVWebImageCompletion recorder(std::shared_ptr<Loaded> loaded)
    {
        return [loaded](const QImage &image, const KVRequestError &error, KVImageCacheType type, const QUrl &) {
            ++loaded->calls;
            loaded->image = image;
            loaded->error = error;
            loaded->type = type;
            loaded->onMain = loaded->onMain && platform::isMainThread();
        };
    }

    // Matches by path alone, so addresses that differ only in their query are counted together.
    int requestsFor(const QUrl &u) { return int(httpLog.requestsFor(u.path()).size()); }
};

} // namespace

// Follows one picture from the server to the view and into both caches, then lets a stored message
// find a resized variant on disk.
TEST_F(WebImageTest, ADownloadedPictureIsShownAndKeptInBothCachesUnderItsAddress)
{
    const QUrl address = picture("a.png", Qt::red);
    platform::ImageView view;
    auto loaded = std::make_shared<Loaded>();
    kv_setImageWithURL(&view, address, placeholder(), {}, recorder(loaded));
    // Checked before the event loop runs again, so the placeholder must be set within the call
    // itself.
    EXPECT_EQ(colourOf(view.image()), QColor(Qt::gray)); // the placeholder first
    ASSERT_TRUE(testsupport::waitUntil([&] { return loaded->calls == 1; }, 15000));
    EXPECT_TRUE(loaded->onMain);
    EXPECT_TRUE(loaded->error.isNull());
    // None means that neither cache had the picture and it came from the network.
    EXPECT_EQ(loaded->type, KVImageCacheType::None);
    EXPECT_EQ(colourOf(view.image()), QColor(Qt::red));
    EXPECT_EQ(kv_imageURL(&view), address);

    KVImageCache &cache = KVImageCache::sharedImageCache();
    const QString key = KVImageCache::cacheKeyForURL(address);
    EXPECT_EQ(colourOf(cache.imageFromMemoryCacheForKey(key)), QColor(Qt::red));
    // The completion does not wait for the file, which is written on the cache's queue.
    cache.waitForDiskQueue();
    ASSERT_TRUE(cache.diskImageDataExistsWithKey(key));
    const QString path = cache.cachePathForKey(key);
    EXPECT_TRUE(path.startsWith(platform::Paths::caches()));
    const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                        QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    // Nobody but the owner may have access: mode 0600 passes, 0644 does not.
    EXPECT_EQ(QFile::permissions(path) & others, 0);
    EXPECT_EQ(readFile(path), png(Qt::red)); // the bytes as downloaded

    // The store's messages find the address's variants in the disk cache.
    KVWebImageManager::installStoreHooks();
    // Drops ".png" from the address and adds "x.png", so /pic/a.png becomes /pic/ax.png. That base
    // picture is never served; only its variant is.
    const QString base = address.toString().chopped(QStringLiteral(".png").size()) + "x.png";
    KVMessageItem message;
    message.fileurl = base;
    serve("ax.png_960x960_90.png", png(Qt::blue));
    platform::ImageView variant;
    auto variantLoaded = std::make_shared<Loaded>();
    kv_setImageWithURL(&variant, QUrl(QNMessageUtility::resizeImageSizeWithImageUrl(base, 2)), {}, {},
                       recorder(variantLoaded));
    ASSERT_TRUE(testsupport::waitUntil([&] { return variantLoaded->calls == 1; }, 15000));
    cache.waitForDiskQueue();
    // The message knows just the base address, so it can name the variant only by finding it in
    // the disk cache.
    EXPECT_EQ(message.sdCacheURL().toString(), QNMessageUtility::resizeImageSizeWithImageUrl(base, 2));
}

// After one download, the same address is loaded from memory and from disk, and the request count
// must stay at one.
TEST_F(WebImageTest, ACachedPictureIsShownWithoutADownload)
{
    const QUrl address = picture("b.png", Qt::green);
    platform::ImageView first;
    auto loaded = std::make_shared<Loaded>();
    kv_setImageWithURL(&first, address, placeholder(), {}, recorder(loaded));
    ASSERT_TRUE(testsupport::waitUntil([&] { return loaded->calls == 1; }, 15000));
    KVImageCache::sharedImageCache().waitForDiskQueue();
    ASSERT_EQ(requestsFor(address), 1);

    struct Case {
        const char *name;
        bool clearMemory;
        KVWebImageOptions options;
        // Whether the completion has already run when kv_setImageWithURL returns.
        bool immediate;
        KVImageCacheType type;
    };
    // Both disk cases clear the memory for themselves, because the load before them may have put
    // the picture back there.
    const Case cases[] = {
        {"memory", false, {}, true, KVImageCacheType::Memory},
        {"disk, read at once", true, KVWebImageOption::QueryDiskDataSync, true, KVImageCacheType::Disk},
        {"disk, read on the cache's queue", true, {}, false, KVImageCacheType::Disk},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.clearMemory)
            KVImageCache::sharedImageCache().clearMemory();
        platform::ImageView view;
        auto again = std::make_shared<Loaded>();
        kv_setImageWithURL(&view, address, placeholder(), c.options, recorder(again));
        // No event is processed between the call and this check, so a count of 1 means the
        // completion ran inside the call.
        EXPECT_EQ(again->calls == 1, c.immediate);
        ASSERT_TRUE(testsupport::waitUntil([&] { return again->calls == 1; }));
        EXPECT_EQ(again->type, c.type);
        EXPECT_EQ(colourOf(view.image()), QColor(Qt::green));
    }
    EXPECT_EQ(requestsFor(address), 1);
}

// Reuses one view for a second address while the first is still loading, as a list does with its
// cells, and then cancels a load outright.
TEST_F(WebImageTest, AReusedViewNeverShowsTheEarlierAddressesPicture)
{
    const QUrl slow = picture("slow.png", Qt::red);
    const QUrl fast = picture("fast.png", Qt::blue);
    lumora::HttpFault hold;
    // With 0 the answer is held before its first body byte, so the picture cannot be finished
    // early.
    hold.holdAfter = 0;
    faults.setHttpFault(slow.path(), hold);

    platform::ImageView cell;
    auto first = std::make_shared<Loaded>();
    kv_setImageWithURL(&cell, slow, placeholder(), {}, recorder(first));
    // The first load must really be in flight, or replacing it would prove nothing.
    ASSERT_TRUE(testsupport::waitUntil([&] { return faults.heldBodyCount() == 1; }, 15000));

    // The cell is reused for another row before the first picture came.
    auto second = std::make_shared<Loaded>();
    kv_setImageWithURL(&cell, fast, placeholder(), {}, recorder(second));
    EXPECT_EQ(colourOf(cell.image()), QColor(Qt::gray));
    ASSERT_TRUE(testsupport::waitUntil([&] { return second->calls == 1; }, 15000));
    EXPECT_EQ(colourOf(cell.image()), QColor(Qt::blue));

    // Another view still waits for the slow address; when it comes, only that view shows it.
    platform::ImageView other;
    auto third = std::make_shared<Loaded>();
    // RetryFailed makes sure the address is fetched even if the abandoned load had marked it as
    // failed.
    kv_setImageWithURL(&other, slow, placeholder(), KVWebImageOption::RetryFailed, recorder(third));
    // A second request appears because the first download ended with the only view that wanted it,
    // leaving nothing to join.
    ASSERT_TRUE(testsupport::waitUntil([&] { return requestsFor(slow) == 2; }, 15000));
    // Releases on every round: the request can be logged before its body is held, and a single
    // release might come too early.
    ASSERT_TRUE(testsupport::waitUntil([&] {
        faults.releaseHeldBodies();
        return third->calls == 1;
    }, 15000));
    testsupport::drainEvents();
    EXPECT_EQ(colourOf(other.image()), QColor(Qt::red));
    EXPECT_EQ(colourOf(cell.image()), QColor(Qt::blue));
    // A replaced load never calls its completion, not even after its body was released.
    EXPECT_EQ(first->calls, 0);

    // Cancelling keeps what the view shows and calls nothing.
    auto dropped = std::make_shared<Loaded>();
    kv_setImageWithURL(&cell, picture("c.png", Qt::yellow), placeholder(), {}, recorder(dropped));
    kv_cancelCurrentImageLoad(&cell);
    // The first drain lets work already posted go on, the wait finishes the disk lookup, and the
    // second drain delivers what the lookup sent back to the main thread. A completion that
    // slipped past the cancel would show up here.
    testsupport::drainEvents();
    KVImageCache::sharedImageCache().waitForDiskQueue();
    testsupport::drainEvents();
    EXPECT_EQ(dropped->calls, 0);
    // The cancelled call had already replaced the blue picture with its placeholder, and that is
    // what stays.
    EXPECT_EQ(colourOf(cell.image()), QColor(Qt::gray));
}

// Runs each kind of failure three times: a first load, a plain repeat that must be answered from
// the list of failed addresses, and a repeat with RetryFailed.
TEST_F(WebImageTest, AFailedLoadKeepsThePlaceholderAndIsNotRetriedUnlessAsked)
{
    // Sent with the type image/png, so the load has to fail on the bytes and not on the header.
    const QString notes = serve("notes.txt", "just text").toString();
    struct Case {
        const char *name;
        QString address;
        KVRequestError::Code code;
        // False for schemes that are turned down before any request is made; their request count
        // must not move even with RetryFailed.
        bool reachesServer;
    };
    const QList<Case> cases = {
        {"missing", url("/files/missing.png"), KVRequestError::HTTPStatus, true},
        {"not a picture", notes, KVRequestError::BadResponse, true},
        {"ftp", "ftp://127.0.0.1/x.png", KVRequestError::BadRequest, false},
        {"data", "data:image/png;base64,AAAA", KVRequestError::BadRequest, false},
        {"javascript", "javascript:alert(1)", KVRequestError::BadRequest, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The log grows across the cases, so each one counts from its own starting point.
        const int before = int(httpLog.requests().size());
        platform::ImageView view;
        auto loaded = std::make_shared<Loaded>();
        kv_setImageWithURL(&view, QUrl(c.address), placeholder(), {}, recorder(loaded));
        ASSERT_TRUE(testsupport::waitUntil([&] { return loaded->calls == 1; }, 15000));
        EXPECT_TRUE(loaded->image.isNull());
        EXPECT_EQ(loaded->error.code, c.code);
        EXPECT_EQ(colourOf(view.image()), QColor(Qt::gray));
        EXPECT_EQ(httpLog.requests().size(), before + (c.reachesServer ? 1 : 0));
        EXPECT_TRUE(KVWebImageManager::sharedManager().isFailedURL(QUrl(c.address)));

        // Asked again, the failed address is not fetched; with RetryFailed it is.
        auto again = std::make_shared<Loaded>();
        kv_setImageWithURL(&view, QUrl(c.address), placeholder(), {}, recorder(again));
        // No waiting here: the repeat reports its failure before the call returns.
        EXPECT_EQ(again->calls, 1);
        EXPECT_EQ(httpLog.requests().size(), before + (c.reachesServer ? 1 : 0));
        auto retried = std::make_shared<Loaded>();
        kv_setImageWithURL(&view, QUrl(c.address), placeholder(), KVWebImageOption::RetryFailed, recorder(retried));
        ASSERT_TRUE(testsupport::waitUntil([&] { return retried->calls == 1; }, 15000));
        // Two in total for addresses that reach the server, the first load and this one; the plain
        // repeat added none.
        EXPECT_EQ(httpLog.requests().size(), before + (c.reachesServer ? 2 : 0));
    }

    // With DelayPlaceholder the view stays empty until the load has failed.
    platform::ImageView view;
    // Gives the view a picture first, so that finding it empty below shows the call cleared it.
    view.setImage(QImage(2, 2, QImage::Format_ARGB32));
    auto delayed = std::make_shared<Loaded>();
    kv_setImageWithURL(&view, QUrl(url("/files/also-missing.png")), placeholder(), KVWebImageOption::DelayPlaceholder,
                       recorder(delayed));
    EXPECT_TRUE(view.image().isNull());
    ASSERT_TRUE(testsupport::waitUntil([&] { return delayed->calls == 1; }, 15000));
    EXPECT_EQ(colourOf(view.image()), QColor(Qt::gray));
}

// Loads over HTTPS with a certificate whose issuer is not trusted, which must fail, and then a
// file from disk into the same view.
TEST_F(WebImageTest, CertificatesAreCheckedAndLocalFilesLoadByPath)
{
    ASSERT_TRUE(server.startTls(QSslCertificate(testcerts::serverCertificatePem(), QSsl::Pem),
                                QSslKey(testcerts::serverPrivateKeyPem(), QSsl::Rsa, QSsl::Pem)));
    serve("tls.png", png(Qt::red));
    platform::ImageView view;
    auto loaded = std::make_shared<Loaded>();
    kv_setImageWithURL(&view, QUrl(testServer->httpsBase() + "/pic/tls.png"), placeholder(), {}, recorder(loaded));
    ASSERT_TRUE(testsupport::waitUntil([&] { return loaded->calls == 1; }, 15000));
    EXPECT_EQ(loaded->error.code, KVRequestError::Transport); // signed by an authority nobody trusts
    EXPECT_EQ(colourOf(view.image()), QColor(Qt::gray));

    const QString path = testsupport::testHome() + "/local.png";
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(png(Qt::cyan));
    file.close();
    auto local = std::make_shared<Loaded>();
    kv_setImageWithURL(&view, QUrl::fromLocalFile(path), placeholder(), {}, recorder(local));
    ASSERT_TRUE(testsupport::waitUntil([&] { return local->calls == 1; }, 15000));
    EXPECT_EQ(colourOf(view.image()), QColor(Qt::cyan));
    // Lets a pending write finish, so the check below would see a copy. A local file is not stored
    // a second time in the disk cache.
    KVImageCache::sharedImageCache().waitForDiskQueue();
    EXPECT_FALSE(KVImageCache::sharedImageCache().diskImageDataExistsWithKey(
        KVImageCache::cacheKeyForURL(QUrl::fromLocalFile(path))));
}

// The views ask with different priorities, and the later one must still join the running download
// instead of starting its own.
TEST_F(WebImageTest, ViewsWaitingForOneAddressShareOneDownload)
{
    const QUrl address = picture("shared.png", Qt::magenta);
    lumora::HttpFault hold;
    // Keeps the download open, so both views are waiting before any byte of the picture arrives.
    hold.holdAfter = 0;
    faults.setHttpFault(address.path(), hold);
    platform::ImageView a, b;
    auto la = std::make_shared<Loaded>(), lb = std::make_shared<Loaded>();
    kv_setImageWithURL(&a, address, {}, {}, recorder(la));
    kv_setImageWithURL(&b, address, {}, KVWebImageOption::LowPriority, recorder(lb));
    ASSERT_TRUE(testsupport::waitUntil([&] { return faults.heldBodyCount() == 1; }, 15000));
    faults.releaseHeldBodies();
    ASSERT_TRUE(testsupport::waitUntil([&] { return la->calls == 1 && lb->calls == 1; }, 15000));
    EXPECT_EQ(requestsFor(address), 1);
    EXPECT_EQ(colourOf(a.image()), QColor(Qt::magenta));
    EXPECT_EQ(colourOf(b.image()), QColor(Qt::magenta));
}

// Works on a cache in its own folder, so the deletion cannot touch the shared one.
TEST_F(WebImageTest, TheDiskCacheDropsOldFilesFirst)
{
    KVImageCache cache(testsupport::testHome() + "/own-cache");
    // The image is null and only the bytes are given, which makes the file sizes exact: 4, 8 and 2
    // bytes.
    cache.storeImage({}, "aaaa", "old", true);
    cache.storeImage({}, "bbbbbbbb", "newer", true);
    cache.storeImage({}, "cc", "newest", true);
    cache.waitForDiskQueue();
    // A file's times change only through an open file.
    const auto age = [&](const QString &key, const QDateTime &when) {
        QFile file(cache.cachePathForKey(key));
        return file.open(QIODevice::ReadOnly) && file.setFileTime(when, QFileDevice::FileModificationTime);
    };
    ASSERT_TRUE(age("old", QDateTime::currentDateTime().addDays(-8)));
    ASSERT_TRUE(age("newer", QDateTime::currentDateTime().addSecs(-60)));
    bool done = false;
    // Limits of 7 days and 4 bytes. "old" is 8 days old and goes by age; 8 + 2 = 10 bytes are
    // left, over the limit, so the older "newer" goes and 2 bytes remain. Deleting the newest
    // first would leave 8, still too much.
    cache.deleteOldFiles(7 * 24 * 3600, 4, [&] { done = true; });
    ASSERT_TRUE(testsupport::waitUntil([&] { return done; }));
    EXPECT_FALSE(cache.diskImageDataExistsWithKey("old"));   // too old
    EXPECT_FALSE(cache.diskImageDataExistsWithKey("newer")); // the older of what is left, over the size
    EXPECT_TRUE(cache.diskImageDataExistsWithKey("newest"));
}

namespace {
// A photo-like picture: colour gradients under a few sharp shapes.
QImage detailedPicture(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    // Red rises from left to right and green from top to bottom, while blue switches between 128
    // and 255 in diagonal stripes 20 pixels wide. Such detail makes a poor resampling visible in
    // the comparison.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(255 * x / width, 255 * y / height, 128 + 127 * ((x + y) % 40 < 20)));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(width * 0.3, height * 0.2, width * 0.4, height * 0.5));
    p.setBrush(Qt::black);
    p.drawRect(QRectF(width * 0.45, height * 0.35, width * 0.1, height * 0.2));
    return image;
}

QByteArray pngOf(const QImage &image)
{
    // PNG loses nothing, so the decoded file can be compared pixel by pixel with the image that
    // went in.
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return data;
}

// An avatar's view: a round 44-point picture filling its square.
QImage drawnAvatar(const QImage &image)
{
    platform::ImageView view;
    view.setContentMode(platform::ContentMode::AspectFill);
    // Half of the 44-point side, which turns the square into a circle.
    view.setCornerRadius(22);
    view.setClipsToBounds(true);
    view.resize(44, 44);
    view.setImage(image);
    // One fixed format, so that two grabs can be compared channel by channel.
    return view.grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

// The largest and the mean difference of any colour channel between two pictures of one size.
std::pair<int, double> difference(const QImage &a, const QImage &b)
{
    // The second picture must be at least as large as the first, and the first must not be empty,
    // since its pixel count is the divisor. For 44 by 44 pixels the mean is taken over 7744
    // channel values.
    int largest = 0;
    qint64 sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            for (const int d : {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q), qAlpha(p) - qAlpha(q)}) {
                largest = std::max(largest, std::abs(d));
                sum += std::abs(d);
            }
        }
    return {largest, double(sum) / (a.width() * a.height() * 4)};
}
} // namespace

// Loads a 200 by 200 picture with a drawing size of 44 by 44 from each source in turn, then checks
// larger, unsized and differently shaped loads, and last the removal.
TEST_F(WebImageTest, APictureDrawnSmallIsDecodedAtItsDrawnSizeAndKeepsItsLook)
{
    const QImage whole = detailedPicture(200, 200);
    const QUrl address = serve("face.png", pngOf(whole));
    KVImageCache &cache = KVImageCache::sharedImageCache();
    const QString key = KVImageCache::cacheKeyForURL(address);
    const QSize avatarBound(44, 44);
    // The reference look: the view itself scales the whole picture down.
    const QImage lookOfWhole = drawnAvatar(whole);

    struct Case {
        const char *name;
        bool clearMemory;
        KVImageCacheType type;
    };
    // The order matters: the download fills both caches, the second case relies on the memory it
    // left, and the third clears that memory to force a disk read.
    const Case cases[] = {
        {"downloaded", false, KVImageCacheType::None},
        {"kept in memory", false, KVImageCacheType::Memory},
        {"read from disk", true, KVImageCacheType::Disk},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.clearMemory)
            cache.clearMemory();
        platform::ImageView view;
        auto loaded = std::make_shared<Loaded>();
        kv_setImageWithURL(&view, address, placeholder(), {}, recorder(loaded), QSizeF(44, 44));
        ASSERT_TRUE(testsupport::waitUntil([&] { return loaded->calls == 1; }, 15000));
        EXPECT_EQ(loaded->type, c.type);
        EXPECT_EQ(view.image().size(), avatarBound);
        EXPECT_EQ(loaded->image, view.image());
        // Drawn, it looks as the whole picture drawn at that size did: only the resampling
        // differs (a picture decoded a tenth too small already differs twice as much).
        EXPECT_LE(difference(drawnAvatar(view.image()), lookOfWhole).second, 3.5);
        // Memory holds the small picture under its bound, not the whole one.
        EXPECT_EQ(cache.imageFromMemoryCacheForKey(key, avatarBound), view.image());
        // Looked up without a bound, the key stands for the whole picture, which no load has asked
        // for so far.
        EXPECT_TRUE(cache.imageFromMemoryCacheForKey(key).isNull());
        // The file must be complete before the last case reads it.
        cache.waitForDiskQueue();
    }
    EXPECT_EQ(requestsFor(address), 1);
    EXPECT_EQ(readFile(cache.cachePathForKey(key)), pngOf(whole)) << "the disk keeps the file as downloaded";

    // A larger draw later gets a picture of its own size, never the small copy; a view without a
    // size gets the whole picture.
    platform::ImageView large, plain;
    auto largeLoaded = std::make_shared<Loaded>(), plainLoaded = std::make_shared<Loaded>();
    kv_setImageWithURL(&large, address, {}, {}, recorder(largeLoaded), QSizeF(120, 120));
    kv_setImageWithURL(&plain, address, {}, {}, recorder(plainLoaded));
    ASSERT_TRUE(testsupport::waitUntil([&] { return largeLoaded->calls == 1 && plainLoaded->calls == 1; }, 15000));
    // Memory has only the 44-pixel copy at this point, so the larger size is decoded from the file
    // on disk without another request.
    EXPECT_EQ(largeLoaded->type, KVImageCacheType::Disk);
    EXPECT_EQ(large.image().size(), QSize(120, 120));
    EXPECT_EQ(plain.image(), whole);
    // The larger loads sit beside the small copy under the same key and do not replace it.
    EXPECT_EQ(cache.imageFromMemoryCacheForKey(key, avatarBound).size(), avatarBound);

    // A wide picture covers the square, its aspect kept; one smaller than the bound stays whole.
    const struct {
        const char *name;
        QSize size;
        // The shorter side is brought to 44 and the other follows, cut to whole pixels: 200 * 44 /
        // 120 = 73.3 gives 73, and 300 * 44 / 90 = 146.7 gives 146. The 30-pixel picture is not
        // enlarged.
        QSize shown;
    } shapes[] = {
        {"wide", {200, 120}, {73, 44}},
        {"tall", {90, 300}, {44, 146}},
        {"small", {30, 30}, {30, 30}},
    };
    for (const auto &shape : shapes) {
        SCOPED_TRACE(shape.name);
        const QUrl other = serve(QString::fromLatin1(shape.name) + ".png",
                                 pngOf(detailedPicture(shape.size.width(), shape.size.height())));
        platform::ImageView view;
        auto loaded = std::make_shared<Loaded>();
        kv_setImageWithURL(&view, other, {}, {}, recorder(loaded), QSizeF(44, 44));
        ASSERT_TRUE(testsupport::waitUntil([&] { return loaded->calls == 1; }, 15000));
        EXPECT_EQ(view.image().size(), shape.shown);
        cache.waitForDiskQueue();
        // Forces the second load to decode from the file, which has to arrive at the same size as
        // the download did.
        cache.clearMemory();
        platform::ImageView fromDisk;
        auto again = std::make_shared<Loaded>();
        kv_setImageWithURL(&fromDisk, other, {}, {}, recorder(again), QSizeF(44, 44));
        ASSERT_TRUE(testsupport::waitUntil([&] { return again->calls == 1; }, 15000));
        EXPECT_EQ(again->type, KVImageCacheType::Disk);
        EXPECT_EQ(fromDisk.image().size(), shape.shown);
    }

    // Removing the address removes the pictures of every bound.
    bool removed = false;
    // Three entries are in memory under this key by now: bound 44, bound 120 and the whole
    // picture.
    cache.removeImageForKey(key, [&] { removed = true; });
    ASSERT_TRUE(testsupport::waitUntil([&] { return removed; }));
    EXPECT_TRUE(cache.imageFromMemoryCacheForKey(key, avatarBound).isNull());
    EXPECT_TRUE(cache.imageFromMemoryCacheForKey(key, QSize(120, 120)).isNull());
    EXPECT_TRUE(cache.imageFromMemoryCacheForKey(key).isNull());
}

// Counts threads by name before and after, to show that making a downloader costs no thread until
// something is fetched.
TEST_F(WebImageTest, ADownloaderStartsItsSessionThreadWithItsFirstDownload)
{
    const auto sessionThreads = [] {
        int n = 0;
        for (const QString &task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            // Linux gives each thread's name in comm, cut to 15 characters, hence the shortened
            // prefix below. A thread that ended since the listing fails to open and adds nothing.
            QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
            n += comm.open(QIODevice::ReadOnly) && comm.readAll().startsWith("com.corvan.netw");
        }
        return n;
    };
    // Downloaders used by earlier tests may still have their threads, so only the difference
    // counts.
    const int before = sessionThreads();
    // A new object, since the shared downloader may have started its session already.
    KVWebImageDownloader downloader;
    EXPECT_EQ(sessionThreads(), before) << "pictures the caches hold need no session";
    const QUrl address = picture("first.png", Qt::darkCyan);
    QImage got;
    downloader.downloadImageWithURL(address, {}, [&](const QImage &image, const QByteArray &, const KVRequestError &) { got = image; });
    ASSERT_TRUE(testsupport::waitUntil([&] { return !got.isNull(); }, 15000));
    EXPECT_EQ(colourOf(got), QColor(Qt::darkCyan));
    EXPECT_EQ(sessionThreads(), before + 1);
}

// Fetches pictures one after another and looks at the Cookie header each request carried, before
// and after the account ends.
TEST_F(WebImageTest, CookiesAPictureServerSetsGoBackToItByTheRulesAndEndWithTheAccount)
{
    // The first picture's answer sets a cookie for its path, one to go over HTTPS only and one
    // for another domain (refused).
    lumora::ServerHttp::Answer first;
    first.addHeader("Content-Type", "image/png");
    first.addHeader("Set-Cookie", "pictures=abc; Path=/pic");
    first.addHeader("Set-Cookie", "secure=s1; Secure; Path=/");
    first.addHeader("Set-Cookie", "elsewhere=x; Domain=example.org; Path=/");
    first.body = png(Qt::red);
    server.setAnswer("/pic/cookie-first.png", first);
    const QUrl firstAddress(url("/pic/cookie-first.png"));
    const QUrl samePath = picture("cookie-second.png", Qt::blue);
    lumora::ServerHttp::Answer other;
    other.addHeader("Content-Type", "image/png");
    other.body = png(Qt::green);
    server.setAnswer("/other/cookie-third.png", other);
    const QUrl otherPath(url("/other/cookie-third.png"));

    KVWebImageDownloader &downloader = KVWebImageDownloader::sharedDownloader();
    // Goes straight to the downloader, so a cached picture cannot stand in for a request, and
    // returns the cookie that the server saw.
    const auto fetch = [&](const QUrl &address) {
        QImage got;
        downloader.downloadImageWithURL(address, KVWebImageOption::RetryFailed,
                                        [&](const QImage &image, const QByteArray &, const KVRequestError &) { got = image; });
        EXPECT_TRUE(testsupport::waitUntil([&] { return !got.isNull(); }, 15000)) << address.toString().toStdString();
        const auto requests = httpLog.requestsFor(address.path());
        // An address can be fetched more than once, so the latest request counts. The marker keeps
        // a missing request apart from one sent without cookies, which gives an empty value.
        return requests.isEmpty() ? QByteArray("<no request>") : requests.last().headers.value("cookie");
    };
    EXPECT_EQ(fetch(firstAddress), QByteArray()) << "nothing set yet";
    EXPECT_EQ(fetch(samePath), QByteArray("pictures=abc")) << "kept and sent back; neither the secure one over HTTP nor another domain's";
    // The cookie was set for /pic, and this picture lies under /other.
    EXPECT_EQ(fetch(otherPath), QByteArray()) << "not outside its path";

    // The account ends: what the picture servers gave goes with it.
    KVForgetEndedAccount();
    // The request goes out without a cookie, but its answer sets the cookies anew, which is why
    // the next fetch carries one again.
    EXPECT_EQ(fetch(firstAddress), QByteArray());
    // ... and what they give from then on is kept again.
    EXPECT_EQ(fetch(samePath), QByteArray("pictures=abc"));
}
