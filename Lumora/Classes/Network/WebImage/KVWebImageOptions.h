#pragma once

#include "KVRequestError.h"

#include <QFlags>
#include <QImage>
#include <QUrl>

#include <functional>

// How a picture is loaded from an address; bits as the app's screens pass them.
enum class KVWebImageOption : unsigned {
    RetryFailed = 1u << 0,         // try again an address whose load failed before
    LowPriority = 1u << 1,         // download after the other pictures
    RefreshCached = 1u << 3,       // download even when a cached picture exists (shown first)
    HighPriority = 1u << 7,        // download before the other pictures
    DelayPlaceholder = 1u << 8,    // show the placeholder only after a failed load
    AvoidAutoSetImage = 1u << 10,  // hand the picture to the completion instead of the view
    QueryMemoryDataSync = 1u << 13, // read the memory cache before returning (always done here)
    QueryDiskDataSync = 1u << 14,  // read the disk cache before returning
    FromCacheOnly = 1u << 15,      // never download
};
Q_DECLARE_FLAGS(KVWebImageOptions, KVWebImageOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(KVWebImageOptions)

// Where a picture came from.
enum class KVImageCacheType { None, Disk, Memory };

// The end of a load, on the main thread: the picture (null on failure), why it failed, where it
// came from and the address asked for.
using KVWebImageCompletion =
    std::function<void(const QImage &image, const KVRequestError &error, KVImageCacheType cacheType, const QUrl &url)>;
