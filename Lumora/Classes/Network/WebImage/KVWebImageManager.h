#pragma once

#include "KVWebImageOptions.h"

#include <QSet>
#include <QSize>
#include <QString>
#include <QUrl>

#include <memory>

class KVImageCache;
class KVWebImageDownloader;

// A load in progress; cancelling it means its completion is never called.
class KVWebImageOperation {
public:
    void cancel();
    bool isCancelled() const;

private:
    friend class KVWebImageManager;
    struct State;
    std::shared_ptr<State> m_state;
};

// Loads pictures by address through the shared cache and downloader: memory, then disk, then
// the network; what is downloaded is kept in both caches under the address. An address whose
// load failed (other than by a time-out or a broken connection) is not tried again unless
// RetryFailed is given. Main thread.
class KVWebImageManager {
public:
    static KVWebImageManager &sharedManager();
    KVWebImageManager(KVImageCache &cache, KVWebImageDownloader &downloader);

    // The completion runs on the main thread: at once for a picture in memory (or on disk with
    // QueryDiskDataSync), later otherwise; with RefreshCached it may run twice (cached, then
    // downloaded). With a bound (device pixels) the picture handed on and kept in memory is only
    // as large as it takes to cover the bound (see KVImageCache); the whole file is kept on disk.
    KVWebImageOperation loadImageWithURL(const QUrl &url, KVWebImageOptions options, KVWebImageCompletion completed,
                                         const QSize &bound = {});

    bool isFailedURL(const QUrl &url) const;
    void removeFailedURL(const QUrl &url);
    KVImageCache &imageCache() { return m_cache; }
    KVWebImageDownloader &imageDownloader() { return m_downloader; }

    // Lets the store's messages ask whether the disk cache holds an address.
    static void installStoreHooks();

private:
    KVImageCache &m_cache;
    KVWebImageDownloader &m_downloader;
    QSet<QString> m_failedURLs;
};
