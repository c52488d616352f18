#include "QNMessageOfImageCell.h"

#include "KVChatCache.h"
#include "KVImageViewWebCache.h"
#include "QNMessageCellSupport.h"
#include "QNMessageUtility.h"

#include <platform/ui/ActivityIndicatorView.h>
#include <platform/ui/ImageView.h>
#include <platform/ui/Label.h>

#include <QPointer>

QNMessageOfImageCell::QNMessageOfImageCell(Style style, const QString &reuseIdentifier, QWidget *parent)
    : QNMessageOfPictureBaseCell(style, reuseIdentifier, parent)
{
    auto *picture = new platform::ImageView;
    picture->setBackgroundColor(Qt::white);
    setPictureView(picture);
}

double QNMessageOfImageCell::pictureWidth() const
{
    return QNMessageUtility::calculateCellVideoSizeWithMessage(message()).value(0).toFloat();
}

void QNMessageOfImageCell::loadImageViewContent()
{
    const KVMessageItemPtr item = message();
    if (!item)
        return;
    platform::ImageView *picture = msgImageView();
    const QImage cached = KVChatCache::shared().imageCacheWithMessage(item);
    if (!cached.isNull()) {
        kv_cancelCurrentImageLoad(picture);
        picture->setImage(cached);
        keepThumbnail(cached);
        return;
    }
    const QUrl url = item->sdCacheURL();
    // The spinner turns only while a download can run: without a web address the load fails
    // at once.
    makeLoadIndicator();
    if (qnmessagecell::isWebImageURL(url)) {
        loadIndicatorView()->startAnimating();
        loadIndicatorView()->show();
    }
    QPointer<QNMessageOfImageCell> weak(this);
    qnmessagecell::loadWebImage(
        picture, url, QImage(),
        [weak](const QImage &image) {
            if (!weak)
                return;
            weak->loadIndicatorView()->stopAnimating();
            if (image.isNull())
                weak->makeLoadFailLabel()->show();
            else
                weak->keepThumbnail(image);
        },
        KVWebImageOption::RetryFailed | KVWebImageOption::LowPriority | KVWebImageOption::QueryDiskDataSync);
}
