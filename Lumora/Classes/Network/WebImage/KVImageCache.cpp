/*
 * Pictures live at two levels under one text key: decoded in a memory map behind a mutex, and
 * encoded in a folder of files. A lookup tries memory, then reads and decodes the file and puts
 * the result back in memory; a store fills memory before it returns and queues the file write.
 * Write and delete jobs get their folder or path by value, worked out on the calling thread, and
 * run in the order they were queued on one serial queue. The mutex is not held during disk work.
 */
#include "KVImageCache.h"

#include "KVHash.h"
#include "KVLog.h"

#include <platform/Clock.h>
#include <platform/ImageFiles.h>
#include <platform/Paths.h>

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

namespace {
constexpr qint64 kMaxAgeSeconds = 7 * 24 * 3600;
constexpr qint64 kMaxDiskBytes = 256LL * 1024 * 1024;
// Between a key and the bound of a picture decoded for it: a fully encoded address holds no
// space, so no address's own key looks like a bound's.
constexpr char kBoundMark[] = " @";

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
} // namespace

std::unique_ptr<KVImageCache> KVImageCache::makeProcessCache()
{
    auto cache = std::make_unique<KVImageCache>();
    // This only queues the clean-up, so the cache is returned without waiting for it, and
    // asynchronous reads queued later run after it.
    cache->deleteOldFiles(kMaxAgeSeconds, kMaxDiskBytes);
    return cache;
}

KVImageCache::KVImageCache(const QString &diskFolder, qsizetype memoryBytes)
    : m_folder(diskFolder), m_memory(memoryBytes), m_io(QStringLiteral("com.lumora.imagecache.io"))
{
}

KVImageCache::~KVImageCache() = default;

// With no folder given, the path is worked out anew on each call, so it follows the current caches
// folder.
QString KVImageCache::diskCacheFolder() const
{
    return m_folder.isEmpty() ? platform::Paths::caches() + QStringLiteral("/com.lumora.imagecache") : m_folder;
}

QString KVImageCache::cacheKeyForURL(const QUrl &url) { return url.toString(QUrl::FullyEncoded); }

QString KVImageCache::cachePathForKey(const QString &key) const
{
    // The file is named by the hash alone: nothing of the address becomes part of a path.
    return diskCacheFolder() + QLatin1Char('/') + kv_hash(key);
}

QImage KVImageCache::decode(const QByteArray &data, const QSize &bound)
{
    if (data.isEmpty())
        return {};
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    return platform::readImage(&buffer, bound);
}

QString KVImageCache::memoryKeyForKey(const QString &key, const QSize &bound)
{
    return bound.isEmpty() ? key
                           : key + QLatin1String(kBoundMark) + QStringLiteral("%1x%2").arg(bound.width()).arg(bound.height());
}

// Pictures are only ever made smaller here. A 4000x2000 picture with a 200x200 bound gives 400x200
// and is scaled down; a 150x100 one would have to grow to 300x200, so it comes back unchanged.
QImage KVImageCache::imageCoveringBound(const QImage &image, const QSize &bound)
{
    if (image.isNull() || bound.isEmpty())
        return image;
    // The rule the file reader follows when it decodes for a bound.
    const QSize covering = image.size().scaled(bound, Qt::KeepAspectRatioByExpanding);
    if (covering.width() >= image.width() || covering.height() >= image.height())
        return image;
    return image.scaled(covering, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

void KVImageCache::keepInMemory(const QString &key, const QImage &image)
{
    if (image.isNull() || key.isEmpty())
        return;
    std::lock_guard lock(m_memoryMutex);
    // QCache owns the new QImage and deletes it on eviction, replacement or removal. The cost is
    // the decoded size in bytes, at least 1, to match the byte limit given to the constructor.
    m_memory.insert(key, new QImage(image), qMax<qsizetype>(1, image.sizeInBytes()));
}

QImage KVImageCache::imageFromMemoryCacheForKey(const QString &key, const QSize &bound) const
{
    // The lock covers the copy in the return as well: the pointer belongs to the cache, and an
    // insert on another thread could evict and delete the picture. Copying a QImage shares its
    // pixels, so this is cheap.
    std::lock_guard lock(m_memoryMutex);
    const QImage *image = m_memory.object(memoryKeyForKey(key, bound));
    if (!image && !bound.isEmpty())
        image = m_memory.object(key); // the whole picture, already paid for
    return image ? *image : QImage();
}

QImage KVImageCache::imageFromDiskCacheForKey(const QString &key, const QSize &bound)
{
    if (key.isEmpty())
        return {};
    // A missing or unreadable file gives empty bytes, which decode to a null picture; keepInMemory
    // ignores null, so a miss is not remembered and the next call tries the disk again.
    const QImage image = decode(readAll(cachePathForKey(key)), bound);
    keepInMemory(memoryKeyForKey(key, bound), image);
    return image;
}

bool KVImageCache::diskImageDataExistsWithKey(const QString &key) const
{
    // Looks only at the file system, so a store whose write is still queued is not seen yet.
    return !key.isEmpty() && QFileInfo(cachePathForKey(key)).isFile();
}

void KVImageCache::storeImage(const QImage &image, const QByteArray &data, const QString &key, bool toDisk,
                              std::function<void(bool)> completion, const QSize &bound)
{
    // Only the memory copy is scaled; the job below captures the original picture, so the disk can
    // later serve a larger bound.
    keepInMemory(memoryKeyForKey(key, bound), imageCoveringBound(image, bound));
    if (!toDisk || key.isEmpty() || (image.isNull() && data.isEmpty())) {
        if (completion)
            platform::mainQueue().async([completion] { completion(true); });
        return;
    }
    const QString folder = diskCacheFolder();
    const QString path = cachePathForKey(key);
    m_io.async([image, data, folder, path, completion] {
        QByteArray bytes = data;
        if (bytes.isEmpty()) {
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "PNG");
        }
        bool written = platform::Paths::ensureFolder(folder);
        if (written) {
            // Written beside and renamed into place, so a reader never sees half a file.
            QSaveFile file(path);
            // The order matters: commit runs only after all bytes were accepted. Otherwise the
            // QSaveFile is destroyed uncommitted and an earlier file at this path stays as it was.
            written = file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
            written = written && platform::Paths::restrictFile(path);
        }
        if (!written)
            KVLogError(QStringLiteral("image cache: could not write %1").arg(QFileInfo(path).fileName()));
        if (completion)
            platform::mainQueue().async([completion, written] { completion(written); });
    });
}

void KVImageCache::queryImageForKey(const QString &key, bool syncDisk,
                                    std::function<void(const QImage &, KVImageCacheType)> done, const QSize &bound)
{
    const QImage inMemory = imageFromMemoryCacheForKey(key, bound);
    if (!inMemory.isNull()) {
        done(inMemory, KVImageCacheType::Memory);
        return;
    }
    // An empty key is answered at once, on the calling thread, even when syncDisk is false.
    if (key.isEmpty()) {
        done({}, KVImageCacheType::None);
        return;
    }
    if (syncDisk) {
        const QImage image = imageFromDiskCacheForKey(key, bound);
        done(image, image.isNull() ? KVImageCacheType::None : KVImageCacheType::Disk);
        return;
    }
    // The job reads through this object, unlike the write and delete jobs, so the cache must still
    // exist when it runs. File reading and decoding both happen on the queue; only the answer goes
    // to the main thread.
    m_io.async([this, key, bound, done] {
        const QImage image = imageFromDiskCacheForKey(key, bound);
        platform::mainQueue().async(
            [done, image] { done(image, image.isNull() ? KVImageCacheType::None : KVImageCacheType::Disk); });
    });
}

void KVImageCache::removeImageForKey(const QString &key, std::function<void()> completion)
{
    {
        std::lock_guard lock(m_memoryMutex);
        m_memory.remove(key);
        const QString sized = key + QLatin1String(kBoundMark);
        // keys() returns a separate list, so entries can be removed while looping. For key K, the
        // prefix "K @" matches "K @200x100" but not a longer address that merely starts with K.
        const QList<QString> keys = m_memory.keys();
        for (const QString &k : keys) {
            if (k.startsWith(sized))
                m_memory.remove(k);
        }
    }
    const QString path = cachePathForKey(key);
    // Being queued, the removal comes after any write of the same key queued earlier, so that
    // write cannot bring the file back.
    m_io.async([path, completion] {
        QFile::remove(path);
        if (completion)
            platform::mainQueue().async(completion);
    });
}

void KVImageCache::clearMemory()
{
    std::lock_guard lock(m_memoryMutex);
    m_memory.clear();
}

void KVImageCache::clearDisk(std::function<void()> completion)
{
    const QString folder = diskCacheFolder();
    m_io.async([folder, completion] {
        QDir(folder).removeRecursively();
        if (completion)
            platform::mainQueue().async(completion);
    });
}

// Works in two passes: age first, then total size over the files that are left. Age is counted
// from the last modification, so reading a file does not extend its life.
void KVImageCache::deleteOldFiles(double maxAgeSeconds, qint64 maxBytes, std::function<void()> completion)
{
    const QString folder = diskCacheFolder();
    m_io.async([folder, maxAgeSeconds, maxBytes, completion] {
        const qint64 nowMs = platform::Clock::nowMs();
        QFileInfoList files = QDir(folder).entryInfoList(QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden);
        QFileInfoList kept;
        qint64 total = 0;
        for (const QFileInfo &f : files) {
            if (nowMs - f.lastModified().toMSecsSinceEpoch() > qint64(maxAgeSeconds * 1000)) {
                QFile::remove(f.absoluteFilePath());
                continue;
            }
            kept.append(f);
            total += f.size();
        }
        // Oldest first, so the loop below drops files from the front until the total fits. With
        // ten files of 30 MiB and a limit of 256 MiB, the total goes 300, 270, 240 and the eight
        // newest stay.
        std::sort(kept.begin(), kept.end(),
                  [](const QFileInfo &a, const QFileInfo &b) { return a.lastModified() < b.lastModified(); });
        for (const QFileInfo &f : kept) {
            if (total <= maxBytes)
                break;
            QFile::remove(f.absoluteFilePath());
            total -= f.size();
        }
        if (completion)
            platform::mainQueue().async(completion);
    });
}

void KVImageCache::waitForDiskQueue()
{
    // The queue is serial, so an empty job finishes only after those queued before it. Completions
    // they posted to the main queue may still be waiting.
    m_io.sync([] {});
}
