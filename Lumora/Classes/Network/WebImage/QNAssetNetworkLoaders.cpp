/*
 * Connects assets to the picture cache, the picture downloader and the file network by filling a
 * table of functions for QNAsset. Cache lookups run on a small queue of their own and post their
 * answers to the main queue. Downloads return a closure that stops them, and report failure as a
 * message, with an empty string for success.
 */
#include "QNAssetNetworkLoaders.h"

#include "KVImageCache.h"
#include "KVNetwork.h"
#include "KVWebImageDownloader.h"
#include "QNAsset.h"

#include <platform/DispatchQueue.h>

#include <QFile>

namespace {

// The cache is read off the main thread; the disk side may take a while on a busy machine.
platform::ConcurrentQueue &assetCacheQueue()
{
    // Created on first use and not deleted, so lookups still running at exit do not lose their
    // queue.
    static auto *queue = new platform::ConcurrentQueue(QStringLiteral("com.lumora.asset.cache"), 2);
    return *queue;
}

void queryAssetImageCache(const QString &key, std::function<void(const QImage &, const QByteArray &)> answer)
{
    assetCacheQueue().async([key, answer = std::move(answer)] {
        KVImageCache &cache = KVImageCache::sharedImageCache();
        QImage image = cache.imageFromMemoryCacheForKey(key);
        // Disk is asked only when memory has nothing.
        if (image.isNull())
            image = cache.imageFromDiskCacheForKey(key);
        // The bytes come from the cache's file even when the picture was found in memory. If that
        // file cannot be opened, the answer is a picture with empty data, so a receiver must not
        // take empty data for a miss.
        QByteArray data;
        if (!image.isNull()) {
            QFile file(cache.cachePathForKey(key));
            if (file.open(QIODevice::ReadOnly))
                data = file.readAll();
        }
        platform::mainQueue().async([answer, image, data] { answer(image, data); });
    });
}

QNAssetLoaders::Cancel downloadAssetImage(const QUrl &url, QNAssetLoaders::Progress progress,
                                          std::function<void(const QImage &, const QByteArray &, const QString &)> done)
{
    KVWebImageDownloader &downloader = KVWebImageDownloader::sharedDownloader();
    const KVWebImageDownloader::Token token = downloader.downloadImageWithURL(
        url, KVWebImageOption::RetryFailed,
        [url, done = std::move(done)](const QImage &image, const QByteArray &data, const KVRequestError &error) {
            // Handed to the cache before the asset is told; a failed download brings a null
            // picture and stores nothing.
            if (!image.isNull())
                KVImageCache::sharedImageCache().storeImage(image, data, KVImageCache::cacheKeyForURL(url), true);
            done(image, data, error.isNull() ? QString() : error.message);
        },
        [progress](qint64 received, qint64 expected) {
            // Only an answer that states its size has a fraction.
            if (expected > 0 && progress)
                progress(double(float(received) / float(expected)));
        });
    // Withdraws this request alone: another one waiting for the same address keeps the download
    // going.
    return [token] { KVWebImageDownloader::sharedDownloader().cancel(token); };
}

QNAssetLoaders::Cancel downloadAssetFile(const QUrl &url, const QString &savePath, QNAssetLoaders::Progress progress,
                                         std::function<void(bool, const QString &)> done)
{
    auto request = KVNetwork::reqForDownloadWithUrl(
        url.toString(QUrl::FullyEncoded), savePath,
        [progress](const KVProgress &p) {
            // Reported on the network's thread; the asset posts on the main thread.
            if (p.totalUnitCount > 0 && progress) {
                // Worked out here because p is a reference that belongs to this call, while the
                // block runs later on another thread.
                const double fraction = p.fractionCompleted();
                platform::mainQueue().async([progress, fraction] { progress(fraction); });
            }
        },
        [done = std::move(done)](bool success, const QByteArray &, const KVRequestError &error) {
            done(success, success ? QString() : error.message);
        });
    return [request] { request->stop(); };
}

} // namespace

void installQNAssetNetworkLoaders()
{
    QNAssetLoaders loaders;
    loaders.queryImageCache = queryAssetImageCache;
    // The same lookup as queryAssetImageCache(), without reading the file's bytes. The key is made
    // on the calling thread, before the work is queued.
    loaders.cachedImage = [](const QUrl &url, std::function<void(const QImage &)> answer) {
        assetCacheQueue().async([key = KVImageCache::cacheKeyForURL(url), answer = std::move(answer)] {
            KVImageCache &cache = KVImageCache::sharedImageCache();
            QImage image = cache.imageFromMemoryCacheForKey(key);
            if (image.isNull())
                image = cache.imageFromDiskCacheForKey(key);
            platform::mainQueue().async([answer, image] { answer(image); });
        });
    };
    loaders.downloadImage = downloadAssetImage;
    loaders.downloadFile = downloadAssetFile;
    QNAsset::setLoaders(std::move(loaders));
}
