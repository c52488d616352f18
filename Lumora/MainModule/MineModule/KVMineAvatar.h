#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <functional>

namespace platform {
class ImageView;
}

// Avatars of the app's screens, shown by address through the app's image loader. Main thread.

// The picture shown while an avatar loads or when there is none: "icon_common_avatar_boy".
QImage kv_avatarPlaceholder();
// Shows the placeholder, then the picture of the address (an address that failed before is
// tried again); loaded runs once the view shows the picture (main thread).
void kv_setAvatarWithURL(platform::ImageView *view, const QString &url, std::function<void()> loaded = {});
// Keeps a picture the app already has (an avatar it has just uploaded) under its address, in
// the image cache's memory and on its disk, so it shows without being downloaded again.
void kv_storeAvatar(const QString &url, const QImage &image, const QByteArray &data);
