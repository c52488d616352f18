#include "KVMineAvatar.h"

#include <platform/Bundle.h>
#include <platform/ui/ImageView.h>

#include <QHash>

// Until the app's image downloader is here, avatars show the pictures this process stored and
// otherwise the placeholder.
namespace {
QHash<QString, QImage> &stored()
{
    static QHash<QString, QImage> pictures;
    return pictures;
}
} // namespace

QImage kv_avatarPlaceholder()
{
    static const QImage image = platform::Bundle::main().imageNamed(QStringLiteral("icon_common_avatar_boy"));
    return image;
}

void kv_setAvatarWithURL(platform::ImageView *view, const QString &url)
{
    if (!view)
        return;
    const QImage picture = url.isEmpty() ? QImage() : stored().value(url);
    view->setImage(picture.isNull() ? kv_avatarPlaceholder() : picture);
}

void kv_storeAvatar(const QString &url, const QImage &image, const QByteArray &)
{
    if (!url.isEmpty() && !image.isNull())
        stored().insert(url, image);
}
