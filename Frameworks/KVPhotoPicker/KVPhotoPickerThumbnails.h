#pragma once

#include "KVPhotoPickerHelper.h"

#include <platform/Cancelable.h>

#include <QCache>
#include <QHash>
#include <QImage>
#include <QList>
#include <QSizeF>
#include <QString>

#include <functional>
#include <memory>

namespace platform {
class ConcurrentQueue;
}

// What the grid shows of an asset: a small picture and, for a video, its length and frame
// size. Made on a worker queue (pictures decoded scaled down, a video's first frame and length
// read through the media library), kept in a cache of the main thread keyed by the file's path,
// size and time, so scrolling back or opening the picker again decodes nothing twice.
class KVPhotoPickerThumbnails {
public:
    struct Entry {
        QImage thumbnail;        // null when the file cannot be read
        double duration = -1;    // seconds, videos only; negative when unknown
        QSizeF pixelSize;        // a picture's size, or a video frame's
    };
    using Completion = std::function<void(const Entry &entry)>;

    static KVPhotoPickerThumbnails &shared();

    // The entry when it is made already. Main thread.
    std::shared_ptr<const Entry> cached(const KVPhotoAsset &asset) const;
    // Makes the entry (once for any number of waiting callers) and calls done with it on the
    // main queue; straight away when cached. Cancelling drops this caller's delivery. Main thread.
    platform::Cancelable request(const KVPhotoAsset &asset, Completion done);
    // The library's assets, newest first, listed on the worker queue and handed to done on the
    // main queue. Main thread.
    void listAssets(std::function<void(const QList<KVPhotoAsset> &assets)> done);
    // Copies the files into the library on the worker queue (importIntoLibrary) and hands the
    // copies' paths to done on the main queue. Main thread.
    void importFiles(const QStringList &paths, std::function<void(const QStringList &imported)> done);
    // The entry made on the calling thread, without the cache (a video's length needed now).
    static Entry make(const KVPhotoAsset &asset);

    // Entries made since the process started: the cache at work can be seen from tests.
    qint64 madeCount() const { return m_made; }
    void removeAll();

    // Longest side of a thumbnail, in pixels.
    static constexpr int kThumbnailPixels = 240;

private:
    KVPhotoPickerThumbnails();
    static QString keyOf(const KVPhotoAsset &asset);

    struct Waiter {
        platform::Cancelable token;
        Completion done;
    };
    QCache<QString, std::shared_ptr<const Entry>> m_cache;
    QHash<QString, QList<Waiter>> m_waiting;
    platform::ConcurrentQueue *m_queue;
    qint64 m_made = 0;
};
