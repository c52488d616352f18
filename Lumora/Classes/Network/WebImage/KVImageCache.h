#pragma once

#include "KVWebImageOptions.h"

#include <platform/DispatchQueue.h>

#include <QByteArray>
#include <QCache>
#include <QImage>
#include <QSize>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <mutex>

// The pictures the app has loaded, by address: decoded in memory (bounded by bytes, dropped
// under pressure) and as their downloaded bytes on disk under Library/Caches (one file per
// address, named by the hash of the address; files 0600 in 0700 folders; a week's life).
// The memory side may be read from any thread; disk reads and writes run on the cache's own
// serial queue, and the answers of the asynchronous calls come back on the main thread.
// A caller that draws a picture small may give a bound (device pixels): the picture is then
// decoded, and kept in memory, only as large as it takes to cover the bound, under a memory key
// of that bound (a larger bound later never gets the smaller copy); the disk keeps the whole file.
class KVImageCache {
public:
    static KVImageCache &sharedImageCache();
    // The process's cache as its owner (KVNetworkProcessServices) makes it, in the app home's
    // folder: files older than a week go, then the oldest beyond 256 MiB.
    static std::unique_ptr<KVImageCache> makeProcessCache();
    // A cache of its own in the folder; an empty folder follows the app home's
    // Library/Caches/com.lumora.imagecache (the shared cache does).
    explicit KVImageCache(const QString &diskFolder = {}, qsizetype memoryBytes = 64 * 1024 * 1024);
    ~KVImageCache();

    // The key of an address: its full text.
    static QString cacheKeyForURL(const QUrl &url);

    // The memory key of a picture decoded for a bound; the key itself for no bound.
    static QString memoryKeyForKey(const QString &key, const QSize &bound);
    // The picture scaled down, keeping its aspect, just enough to cover the bound; unchanged when
    // it is no larger or there is no bound.
    static QImage imageCoveringBound(const QImage &image, const QSize &bound);

    // With a bound: the picture decoded for it, else the whole picture when memory holds that.
    QImage imageFromMemoryCacheForKey(const QString &key, const QSize &bound = {}) const;
    // Reads and decodes the file now (any thread); a picture found is kept in memory too.
    QImage imageFromDiskCacheForKey(const QString &key, const QSize &bound = {});
    // Whether the disk holds data under the key. Any thread.
    bool diskImageDataExistsWithKey(const QString &key) const;
    QString cachePathForKey(const QString &key) const;
    QString diskCacheFolder() const;

    // Keeps the picture in memory and, when toDisk, its data (the picture as PNG when data is
    // empty) on disk. The completion (main thread) gets whether the disk write succeeded, or
    // true when nothing was written.
    // With a bound, memory keeps the picture scaled for it.
    void storeImage(const QImage &image, const QByteArray &data, const QString &key, bool toDisk,
                    std::function<void(bool written)> completion = {}, const QSize &bound = {});
    // Memory first, then disk (on the cache's queue unless sync). The answer comes on the
    // main thread, or at once when found in memory or when sync.
    void queryImageForKey(const QString &key, bool syncDisk,
                          std::function<void(const QImage &image, KVImageCacheType cacheType)> done,
                          const QSize &bound = {});
    // Removes the picture of every bound too.
    void removeImageForKey(const QString &key, std::function<void()> completion = {});

    void clearMemory();
    void clearDisk(std::function<void()> completion = {});
    // Removes files older than maxAgeSeconds, then the oldest until the folder holds at most
    // maxBytes.
    void deleteOldFiles(double maxAgeSeconds, qint64 maxBytes, std::function<void()> completion = {});
    // Waits for the disk work queued so far (tests).
    void waitForDiskQueue();

    // A picture from its file's bytes (turned upright), decoded to cover the bound when one is
    // given; null for bytes that are not one.
    static QImage decode(const QByteArray &data, const QSize &bound = {});

private:
    void keepInMemory(const QString &key, const QImage &image);

    QString m_folder;
    mutable std::mutex m_memoryMutex;
    mutable QCache<QString, QImage> m_memory;
    platform::SerialQueue m_io;
};
