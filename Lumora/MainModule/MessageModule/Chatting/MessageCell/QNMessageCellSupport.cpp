/*
 * Small helpers shared by the message cells, none of which keeps state between calls. Picture
 * loading accepts only web addresses and sends everything else down a local path that shows the
 * placeholder, so callers need not check an address first.
 */
#include "QNMessageCellSupport.h"

#include "KVImageViewWebCache.h"

#include <platform/Application.h>
#include <platform/Bundle.h>
#include <platform/Device.h>
#include <platform/ui/ImageView.h>

namespace qnmessagecell {

double screenWidth() { return platform::Device::current().screen().size.width(); }

double bubbleTopInset(bool isMyMessage, qint64 chatType) { return !isMyMessage && chatType == 2 ? 26 : 8; }

QImage imageNamed(const QString &name) { return platform::Bundle::main().imageNamed(name); }

bool isWebImageURL(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        && !url.host().isEmpty();
}

void loadWebImage(platform::ImageView *view, const QUrl &url, const QImage &placeholder,
                  const std::function<void(const QImage &image)> &completed, KVWebImageOptions options)
{
    if (!view)
        return;
    // An earlier load for this view may still be running, so it is cancelled before the
    // placeholder goes in; otherwise its late picture could cover the placeholder. On this path
    // the completion runs before the function returns, so whatever it uses must already exist when
    // a caller gets here.
    if (!isWebImageURL(url)) {
        kv_cancelCurrentImageLoad(view);
        view->setImage(placeholder);
        if (completed)
            completed(QImage());
        return;
    }
    kv_setImageWithURL(view, url, placeholder, options,
                       [completed](const QImage &image, const KVRequestError &, KVImageCacheType, const QUrl &) {
                           if (completed)
                               completed(image);
                       });
}

void openPhoneLink(const QString &number)
{
    QString digits = number;
    digits.remove(QLatin1Char(' '));
    platform::Application::shared().openURL(platform::Application::phoneURL(QStringLiteral("tel"), digits));
}

} // namespace qnmessagecell
