/*
 * Takes a load through its stages: address check, list of failed addresses, cache query, download.
 * The handle given to the caller and the callbacks of the stages share one state, so a cancel is
 * seen at the next stage, and results go out through a single closure that tests it. Failures that
 * look lasting are remembered by cache key, and a later successful download clears them.
 */
#include "KVWebImageManager.h"

#include "KVImageCache.h"
#include "KVMessageItem.h"
#include "KVWebImageDownloader.h"

#include <platform/DispatchQueue.h>

// Copies of the handle share this state. A token of 0 means no download to withdraw, as the
// downloader counts from 1.
struct KVWebImageOperation::State {
    bool cancelled = false;
    KVWebImageDownloader *downloader = nullptr;
    KVWebImageDownloader::Token token = 0;
};

void KVWebImageOperation::cancel()
{
    // A handle that was not returned by a load has no state and counts as cancelled.
    if (!m_state || m_state->cancelled)
        return;
    m_state->cancelled = true;
    // While the cache is still being asked there is no token yet; the flag alone then ends the
    // load when the query answers.
    if (m_state->downloader && m_state->token)
        m_state->downloader->cancel(m_state->token);
    m_state->token = 0;
}

bool KVWebImageOperation::isCancelled() const { return !m_state || m_state->cancelled; }

KVWebImageManager::KVWebImageManager(KVImageCache &cache, KVWebImageDownloader &downloader)
    : m_cache(cache), m_downloader(downloader)
{
}

void KVWebImageManager::installStoreHooks()
{
    KVMessageItem::setImageDiskCacheQuery([](const QString &url) {
        return KVImageCache::sharedImageCache().diskImageDataExistsWithKey(KVImageCache::cacheKeyForURL(QUrl(url)));
    });
}

bool KVWebImageManager::isFailedURL(const QUrl &url) const
{
    return m_failedURLs.contains(KVImageCache::cacheKeyForURL(url));
}

void KVWebImageManager::removeFailedURL(const QUrl &url) { m_failedURLs.remove(KVImageCache::cacheKeyForURL(url)); }

KVWebImageOperation KVWebImageManager::loadImageWithURL(const QUrl &url, KVWebImageOptions options,
                                                        KVWebImageCompletion completed, const QSize &bound)
{
    KVWebImageOperation operation;
    operation.m_state = std::make_shared<KVWebImageOperation::State>();
    const auto state = operation.m_state;
    // The closure holds the state itself, so dropping the handle does not cancel the load.
    auto finish = [state, completed, url](const QImage &image, const KVRequestError &error, KVImageCacheType type) {
        if (!state->cancelled && completed)
            completed(image, error, type, url);
    };
    const QString key = KVImageCache::cacheKeyForURL(url);
    // This refusal and the next one call the completion before the handle is returned.
    if (url.isEmpty() || !url.isValid()) {
        finish({}, KVRequestError::make(KVRequestError::BadRequest, QStringLiteral("no address")), KVImageCacheType::None);
        return operation;
    }
    if (!options.testFlag(KVWebImageOption::RetryFailed) && m_failedURLs.contains(key)) {
        finish({}, KVRequestError::make(KVRequestError::BadRequest, QStringLiteral("this address failed before")),
               KVImageCacheType::None);
        return operation;
    }
    auto download = [this, state, key, url, options, finish, bound](bool hadCachedImage) {
        if (state->cancelled)
            return;
        if (options.testFlag(KVWebImageOption::FromCacheOnly)) {
            // With RefreshCached as well, the cached picture has been handed on already, so there
            // is nothing left to report.
            if (!hadCachedImage)
                finish({}, KVRequestError::make(KVRequestError::BadRequest, QStringLiteral("not in the cache")),
                       KVImageCacheType::None);
            return;
        }
        state->downloader = &m_downloader;
        state->token = m_downloader.downloadImageWithURL(
            url, options,
            [this, state, key, url, finish, bound](const QImage &image, const QByteArray &data, const KVRequestError &error) {
                // The download is over, and a later cancel() has nothing to withdraw from the
                // downloader.
                state->token = 0;
                if (!error.isNull()) {
                    // These three say little about the address itself, so it may be tried again: a
                    // time-out leaves no mark, while a reply that is not a picture puts the key on
                    // the list.
                    const bool passing = error.code == KVRequestError::Cancelled || error.code == KVRequestError::TimedOut ||
                                         error.code == KVRequestError::Transport;
                    if (!passing)
                        m_failedURLs.insert(key);
                    finish({}, error, KVImageCacheType::None);
                    return;
                }
                m_failedURLs.remove(key);
                // Files of the device stay where they are; downloads are kept on disk too.
                const QImage shown = KVImageCache::imageCoveringBound(image, bound);
                // The cache gets the full picture, the original bytes and the bound; the caller
                // gets the reduced one.
                m_cache.storeImage(image, data, key, !url.isLocalFile(), {}, bound);
                finish(shown, {}, KVImageCacheType::None);
            });
    };
    const bool syncDisk = options.testFlag(KVWebImageOption::QueryDiskDataSync);
    m_cache.queryImageForKey(key, syncDisk, [state, options, finish, download](const QImage &image, KVImageCacheType type) {
        if (state->cancelled)
            return;
        if (!image.isNull()) {
            finish(image, {}, type);
            // The completion just called may have cancelled the load; the download closure tests
            // for that first.
            if (options.testFlag(KVWebImageOption::RefreshCached))
                download(true);
            return;
        }
        download(false);
    }, bound);
    return operation;
}
