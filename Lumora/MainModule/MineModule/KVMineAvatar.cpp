/*
 * Shows avatars through the web image loader with one common placeholder, and puts pictures
 * already at hand into the image cache under the key of their address.
 */
#include "KVMineAvatar.h"

#include "KVImageCache.h"
#include "KVImageViewWebCache.h"

#include <platform/Bundle.h>
#include <platform/ui/ImageView.h>

QImage kv_avatarPlaceholder()
{
    // Looked up on the first call only; later calls share the same image.
    static const QImage image = platform::Bundle::main().imageNamed(QStringLiteral("icon_common_avatar_boy"));
    return image;
}

void kv_setAvatarWithURL(platform::ImageView *view, const QString &url, std::function<void()> loaded)
{
    if (!view)
        return;
    kv_setImageWithURL(view, QUrl(url), kv_avatarPlaceholder(), KVWebImageOption::RetryFailed,
                       [loaded = std::move(loaded)](const QImage &image, const KVRequestError &, KVImageCacheType, const QUrl &) {
                           // A null image means there is no picture to announce, so loaded is
                           // skipped.
                           if (loaded && !image.isNull())
                               loaded();
                       });
}

void kv_storeAvatar(const QString &url, const QImage &image, const QByteArray &data)
{
    if (url.isEmpty() || image.isNull())
        return;
    KVImageCache::sharedImageCache().storeImage(image, data, KVImageCache::cacheKeyForURL(QUrl(url)), true);
}
