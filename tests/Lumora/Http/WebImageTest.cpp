#include "HttpTestFixture.h"
#include "TestCertificates.h"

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
#include <QSslKey>

namespace {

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

QColor colourOf(const QImage &image) { return image.isNull() ? QColor() : QColor(image.pixel(1, 1)); }

QImage placeholder()
{
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(Qt::gray);
    return image;
}

struct Loaded {
    int calls = 0;
    QImage image;
    KVRequestError error;
    KVImageCacheType type = KVImageCacheType::None;
    bool onMain = true;
};

class WebImageTest : public HttpTest {
protected:
    void TearDown() override
    {
        KVImageCache::sharedImageCache().clearMemory();
        KVImageCache::sharedImageCache().waitForDiskQueue();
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

    int requestsFor(const QUrl &u) { return int(server.requestsFor(u.path()).size()); }
};

} // namespace

TEST_F(WebImageTest, ADownloadedPictureIsShownAndKeptInBothCachesUnderItsAddress)
{
    const QUrl address = picture("a.png", Qt::red);
    platform::ImageView view;
    auto loaded = std::make_shared<Loaded>();
    kv_setImageWithURL(&view, address, placeholder(), {}, recorder(loaded));
    EXPECT_EQ(colourOf(view.image()), QColor(Qt::gray)); // the placeholder first
    ASSERT_TRUE(testsupport::waitUntil([&] { return loaded->calls == 1; }, 15000));
    EXPECT_TRUE(loaded->onMain);
    EXPECT_TRUE(loaded->error.isNull());
    EXPECT_EQ(loaded->type, KVImageCacheType::None);
    EXPECT_EQ(colourOf(view.image()), QColor(Qt::red));
    EXPECT_EQ(kv_imageURL(&view), address);

    KVImageCache &cache = KVImageCache::sharedImageCache();
    const QString key = KVImageCache::cacheKeyForURL(address);
    EXPECT_EQ(colourOf(cache.imageFromMemoryCacheForKey(key)), QColor(Qt::red));
    cache.waitForDiskQueue();
    ASSERT_TRUE(cache.diskImageDataExistsWithKey(key));
    const QString path = cache.cachePathForKey(key);
    EXPECT_TRUE(path.startsWith(platform::Paths::caches()));
    const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                        QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    EXPECT_EQ(QFile::permissions(path) & others, 0);
    EXPECT_EQ(readFile(path), png(Qt::red)); // the bytes as downloaded

    // The store's messages find the address's variants in the disk cache.
    KVWebImageManager::installStoreHooks();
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
    EXPECT_EQ(message.sdCacheURL().toString(), QNMessageUtility::resizeImageSizeWithImageUrl(base, 2));
}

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
        bool immediate;
        KVImageCacheType type;
    };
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
        EXPECT_EQ(again->calls == 1, c.immediate);
        ASSERT_TRUE(testsupport::waitUntil([&] { return again->calls == 1; }));
        EXPECT_EQ(again->type, c.type);
        EXPECT_EQ(colourOf(view.image()), QColor(Qt::green));
    }
    EXPECT_EQ(requestsFor(address), 1);
}

TEST_F(WebImageTest, AReusedViewNeverShowsTheEarlierAddressesPicture)
{
    const QUrl slow = picture("slow.png", Qt::red);
    const QUrl fast = picture("fast.png", Qt::blue);
    lumora::ServerHttp::Fault hold;
    hold.holdAfter = 0;
    server.setFault(slow.path(), hold);

    platform::ImageView cell;
    auto first = std::make_shared<Loaded>();
    kv_setImageWithURL(&cell, slow, placeholder(), {}, recorder(first));
    ASSERT_TRUE(testsupport::waitUntil([&] { return server.heldCount() == 1; }, 15000));

    // The cell is reused for another row before the first picture came.
    auto second = std::make_shared<Loaded>();
    kv_setImageWithURL(&cell, fast, placeholder(), {}, recorder(second));
    EXPECT_EQ(colourOf(cell.image()), QColor(Qt::gray));
    ASSERT_TRUE(testsupport::waitUntil([&] { return second->calls == 1; }, 15000));
    EXPECT_EQ(colourOf(cell.image()), QColor(Qt::blue));

    // Another view still waits for the slow address; when it comes, only that view shows it.
    platform::ImageView other;
    auto third = std::make_shared<Loaded>();
    kv_setImageWithURL(&other, slow, placeholder(), KVWebImageOption::RetryFailed, recorder(third));
    ASSERT_TRUE(testsupport::waitUntil([&] { return requestsFor(slow) == 2; }, 15000));
    ASSERT_TRUE(testsupport::waitUntil([&] {
        server.releaseHeld();
        return third->calls == 1;
    }, 15000));
    testsupport::drainEvents();
    EXPECT_EQ(colourOf(other.image()), QColor(Qt::red));
    EXPECT_EQ(colourOf(cell.image()), QColor(Qt::blue));
    EXPECT_EQ(first->calls, 0);

    // Cancelling keeps what the view shows and calls nothing.
    auto dropped = std::make_shared<Loaded>();
    kv_setImageWithURL(&cell, picture("c.png", Qt::yellow), placeholder(), {}, recorder(dropped));
    kv_cancelCurrentImageLoad(&cell);
    testsupport::drainEvents();
    KVImageCache::sharedImageCache().waitForDiskQueue();
    testsupport::drainEvents();
    EXPECT_EQ(dropped->calls, 0);
    EXPECT_EQ(colourOf(cell.image()), QColor(Qt::gray));
}

TEST_F(WebImageTest, AFailedLoadKeepsThePlaceholderAndIsNotRetriedUnlessAsked)
{
    const QString notes = serve("notes.txt", "just text").toString();
    struct Case {
        const char *name;
        QString address;
        KVRequestError::Code code;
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
        const int before = int(server.requestLog().size());
        platform::ImageView view;
        auto loaded = std::make_shared<Loaded>();
        kv_setImageWithURL(&view, QUrl(c.address), placeholder(), {}, recorder(loaded));
        ASSERT_TRUE(testsupport::waitUntil([&] { return loaded->calls == 1; }, 15000));
        EXPECT_TRUE(loaded->image.isNull());
        EXPECT_EQ(loaded->error.code, c.code);
        EXPECT_EQ(colourOf(view.image()), QColor(Qt::gray));
        EXPECT_EQ(server.requestLog().size(), before + (c.reachesServer ? 1 : 0));
        EXPECT_TRUE(KVWebImageManager::sharedManager().isFailedURL(QUrl(c.address)));

        // Asked again, the failed address is not fetched; with RetryFailed it is.
        auto again = std::make_shared<Loaded>();
        kv_setImageWithURL(&view, QUrl(c.address), placeholder(), {}, recorder(again));
        EXPECT_EQ(again->calls, 1);
        EXPECT_EQ(server.requestLog().size(), before + (c.reachesServer ? 1 : 0));
        auto retried = std::make_shared<Loaded>();
        kv_setImageWithURL(&view, QUrl(c.address), placeholder(), KVWebImageOption::RetryFailed, recorder(retried));
        ASSERT_TRUE(testsupport::waitUntil([&] { return retried->calls == 1; }, 15000));
        EXPECT_EQ(server.requestLog().size(), before + (c.reachesServer ? 2 : 0));
    }

    // With DelayPlaceholder the view stays empty until the load has failed.
    platform::ImageView view;
    view.setImage(QImage(2, 2, QImage::Format_ARGB32));
    auto delayed = std::make_shared<Loaded>();
    kv_setImageWithURL(&view, QUrl(url("/files/also-missing.png")), placeholder(), KVWebImageOption::DelayPlaceholder,
                       recorder(delayed));
    EXPECT_TRUE(view.image().isNull());
    ASSERT_TRUE(testsupport::waitUntil([&] { return delayed->calls == 1; }, 15000));
    EXPECT_EQ(colourOf(view.image()), QColor(Qt::gray));
}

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
    KVImageCache::sharedImageCache().waitForDiskQueue();
    EXPECT_FALSE(KVImageCache::sharedImageCache().diskImageDataExistsWithKey(
        KVImageCache::cacheKeyForURL(QUrl::fromLocalFile(path))));
}

TEST_F(WebImageTest, ViewsWaitingForOneAddressShareOneDownload)
{
    const QUrl address = picture("shared.png", Qt::magenta);
    lumora::ServerHttp::Fault hold;
    hold.holdAfter = 0;
    server.setFault(address.path(), hold);
    platform::ImageView a, b;
    auto la = std::make_shared<Loaded>(), lb = std::make_shared<Loaded>();
    kv_setImageWithURL(&a, address, {}, {}, recorder(la));
    kv_setImageWithURL(&b, address, {}, KVWebImageOption::LowPriority, recorder(lb));
    ASSERT_TRUE(testsupport::waitUntil([&] { return server.heldCount() == 1; }, 15000));
    server.releaseHeld();
    ASSERT_TRUE(testsupport::waitUntil([&] { return la->calls == 1 && lb->calls == 1; }, 15000));
    EXPECT_EQ(requestsFor(address), 1);
    EXPECT_EQ(colourOf(a.image()), QColor(Qt::magenta));
    EXPECT_EQ(colourOf(b.image()), QColor(Qt::magenta));
}

TEST_F(WebImageTest, TheDiskCacheDropsOldFilesFirst)
{
    KVImageCache cache(testsupport::testHome() + "/own-cache");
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
    cache.deleteOldFiles(7 * 24 * 3600, 4, [&] { done = true; });
    ASSERT_TRUE(testsupport::waitUntil([&] { return done; }));
    EXPECT_FALSE(cache.diskImageDataExistsWithKey("old"));   // too old
    EXPECT_FALSE(cache.diskImageDataExistsWithKey("newer")); // the older of what is left, over the size
    EXPECT_TRUE(cache.diskImageDataExistsWithKey("newest"));
}
