/*
 * Turns library assets into small pictures with their sizes and video lengths, working on a queue
 * and delivering on the main one. request answers from m_cache if it can; otherwise the caller
 * joins m_waiting, and the first one for a key starts a job that runs make and hops back to store
 * the entry and serve the waiters. The cache and the waiting list have no lock, so they may be
 * touched on the main thread only. listAssets and importFiles use the same queue but not the
 * cache.
 */
#include "KVPhotoPickerThumbnails.h"

#include <platform/DispatchQueue.h>
#include <platform/ImageFiles.h>
#include <platform/VideoFrames.h>


#include <atomic>

KVPhotoPickerThumbnails &KVPhotoPickerThumbnails::shared()
{
    static auto *instance = new KVPhotoPickerThumbnails; // lives for the process, as the queue's tasks may
    return *instance;
}

KVPhotoPickerThumbnails::KVPhotoPickerThumbnails()
    : m_queue(new platform::ConcurrentQueue(QStringLiteral("KVPhotoPicker.thumbnails"), 2))
{
    // Costs are in kilobytes: about 600 thumbnails of 240 x 240.
    m_cache.setMaxCost(140 * 1024);
}

// Size and time are part of the key, so a file rewritten in place gets a new entry while the old
// one ages out.
QString KVPhotoPickerThumbnails::keyOf(const KVPhotoAsset &asset)
{
    return QStringLiteral("%1|%2|%3").arg(asset.localIdentifier).arg(asset.filesize).arg(asset.modifiedMs);
}

KVPhotoPickerThumbnails::Entry KVPhotoPickerThumbnails::make(const KVPhotoAsset &asset)
{
    Entry entry;
    if (asset.mediaType == KVPhotoAsset::MediaType::Video) {
        const QImage frame = platform::videoFrameAtTime(asset.localIdentifier, 0, true);
        entry.duration = platform::mediaDurationSeconds(asset.localIdentifier);
        entry.pixelSize = QSizeF(frame.size());
        entry.thumbnail = frame;
        // Expanding makes the box the lower bound: a 1920 x 1080 frame becomes about 427 x 240.
        // pixelSize was taken before this and keeps the frame's own size.
        if (frame.width() > kThumbnailPixels || frame.height() > kThumbnailPixels)
            entry.thumbnail = frame.scaled(kThumbnailPixels, kThumbnailPixels, Qt::KeepAspectRatioByExpanding,
                                           Qt::SmoothTransformation);
        return entry;
    }
    QSize full;
    entry.thumbnail = platform::readImageFile(asset.localIdentifier, QSize(kThumbnailPixels, kThumbnailPixels), &full);
    entry.pixelSize = QSizeF(full);
    return entry;
}

// A lookup also marks the entry as recently used, which delays its eviction. The returned pointer
// keeps the entry alive even after the cache drops it.
std::shared_ptr<const KVPhotoPickerThumbnails::Entry> KVPhotoPickerThumbnails::cached(const KVPhotoAsset &asset) const
{
    if (const auto *hit = m_cache.object(keyOf(asset)))
        return *hit;
    return nullptr;
}

platform::Cancelable KVPhotoPickerThumbnails::request(const KVPhotoAsset &asset, Completion done)
{
    platform::Cancelable token(std::make_shared<std::atomic<bool>>(false));
    const QString key = keyOf(asset);
    if (auto hit = cached(asset)) {
        // A hit goes through the queue too, so done runs after the caller has received its token
        // and can still be cancelled.
        platform::mainQueue().async([token, hit, done = std::move(done)] {
            if (!token.isCancelled() && done)
                done(*hit);
        });
        return token;
    }
    // A key already present means a job is under way, so this caller only joins it. The lookup
    // must precede operator[], which creates the key.
    auto it = m_waiting.find(key);
    const bool started = it != m_waiting.end();
    m_waiting[key].append(Waiter{token, std::move(done)});
    if (started)
        return token;
    m_queue->async([this, key, asset] {
        auto entry = std::make_shared<const Entry>(make(asset));
        // One hop to the main thread, which owns the cache and the waiting list.
        platform::mainQueue().async([this, key, entry] {
            ++m_made;
            // A 240 x 240 picture at 4 bytes a pixel costs 225, so about 637 fit. The minimum of 1
            // makes null thumbnails count as well.
            const qint64 cost = qMax<qint64>(1, entry->thumbnail.sizeInBytes() / 1024);
            m_cache.insert(key, new std::shared_ptr<const Entry>(entry), cost);
            // Taken out before the callbacks run, so a callback may call request again without
            // changing the list being walked.
            const QList<Waiter> waiters = m_waiting.take(key);
            for (const Waiter &w : waiters)
                if (!w.token.isCancelled() && w.done)
                    w.done(*entry);
        });
    });
    return token;
}

void KVPhotoPickerThumbnails::listAssets(std::function<void(const QList<KVPhotoAsset> &assets)> done)
{
    // mutable allows done to be moved on into the second task instead of copied.
    m_queue->async([done = std::move(done)]() mutable {
        const QList<KVPhotoAsset> assets = KVPhotoPickerHelper::fetchAllAssets();
        platform::mainQueue().async([assets, done = std::move(done)] {
            if (done)
                done(assets);
        });
    });
}

void KVPhotoPickerThumbnails::importFiles(const QStringList &paths, std::function<void(const QStringList &imported)> done)
{
    m_queue->async([paths, done = std::move(done)]() mutable {
        const QStringList imported = KVPhotoPickerHelper::importIntoLibrary(paths);
        platform::mainQueue().async([imported, done = std::move(done)] {
            if (done)
                done(imported);
        });
    });
}

// Jobs under way are not stopped: they still serve their waiters and put their entries into the
// emptied cache.
void KVPhotoPickerThumbnails::removeAll() { m_cache.clear(); }
