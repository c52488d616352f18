#pragma once

#include "KVWebImageOptions.h"

#include <QImage>
#include <QSizeF>
#include <QUrl>

namespace platform {
class ImageView;
}

// Picture views that load an address through the shared image manager. Main thread.

// Shows the placeholder at once (after a failed load instead, with DelayPlaceholder) and then
// the picture of the address, from the caches without a download when they hold it. A view
// shows only the picture of the last address it was given: a new call, or
// kv_cancelCurrentImageLoad, drops what an earlier one was loading. A failed load leaves the
// placeholder. The completion (main thread) is called once unless the load was dropped.
// A view drawn at a known size may give it (`drawnSize`, points): the picture is then decoded
// and kept only as large as the view's pixels at that size need (see KVWebImageManager).
void kv_setImageWithURL(platform::ImageView *view, const QUrl &url, const QImage &placeholder = {},
                        KVWebImageOptions options = {}, KVWebImageCompletion completed = {},
                        const QSizeF &drawnSize = {});
void kv_cancelCurrentImageLoad(platform::ImageView *view);
// The address the view was last given.
QUrl kv_imageURL(const platform::ImageView *view);
