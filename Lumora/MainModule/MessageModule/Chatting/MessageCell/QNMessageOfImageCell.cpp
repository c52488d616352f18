#include "QNMessageOfImageCell.h"

#include "KVChatCache.h"
#include "KVFileManagerHelper.h"
#include "KVImageViewWebCache.h"
#include "KVPhotoPickerHelper.h"
#include "QNMessageCellSupport.h"
#include "QNMessageUtility.h"
#include "QNSendMessageManager.h"

#include <platform/ImageFiles.h>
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
    // A picture whose file is on this device (one just sent, not uploaded yet) shows at once;
    // kept in the display cache so the next binding does not decode it again.
    const QString path = item->filepath();
    if (!path.isEmpty() && KVFileManagerHelper::existsItemAtPath(path)) {
        const QStringList size = QNMessageUtility::calculateCellVideoSizeWithMessage(item);
        // A library photo can be far larger than the bubble: decoded at no more than twice its size.
        const QSizeF shown(size.value(0).toDouble(), size.value(1).toDouble());
        const QImage local = platform::readImageFile(path, (shown * 2).toSize());
        if (!local.isNull()) {
            kv_cancelCurrentImageLoad(picture);
            picture->setImage(local);
            keepThumbnail(local);
            if (!item->guid.isEmpty())
                KVChatCache::shared().msgImageCache().setObject(local, item->guid, qMax<qsizetype>(1, local.sizeInBytes()));
            return;
        }
    }
    // A library picture waiting to be prepared for sending has neither a file of its own nor an
    // address yet: the library shows it meanwhile.
    m_libraryRequest.cancel();
    if (QNSendMessageManager::messageHasNoUrl(*item) && !item->localIdentifier.isEmpty()) {
        kv_cancelCurrentImageLoad(picture);
        const QStringList size = QNMessageUtility::calculateCellVideoSizeWithMessage(item);
        const QSizeF shown(size.value(0).toDouble(), size.value(1).toDouble());
        QPointer<QNMessageOfImageCell> weak(this);
        m_libraryRequest = KVPhotoPickerHelper::requestImage(item->localIdentifier, shown * 2, [weak, item](const QImage &image) {
            if (!weak || weak->message() != item || image.isNull())
                return;
            weak->msgImageView()->setImage(image);
            weak->keepThumbnail(image);
        });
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
