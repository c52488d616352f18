#include "QNAsset.h"

#include "KVFileManagerHelper.h"
#include "QNMessageUtility.h"

#include <platform/DispatchQueue.h>
#include <platform/NotificationCenter.h>

QString QNAsset::localFilePath() const
{
    if (!m_localFilePath.isEmpty())
        return m_localFilePath;
    const QString url = assetURL.toString();
    if (url.isEmpty())
        return {};
    // The name comes from outside: only its last component may land in the folder.
    const QString name = KVFileManagerHelper::safeFileName(url.section(QLatin1Char('/'), -1));
    if (name.isEmpty())
        return {};
    const QString folder = type == QNAssetTypeVideo ? KVFileManagerHelper::videoDirectoryPathOfCurrentUser()
                                                    : KVFileManagerHelper::imageDirectoryPathOfCurrentUser();
    return folder + QLatin1Char('/') + name;
}

std::shared_ptr<QNAsset> QNAsset::assetWithMessage(const KVMessageItemPtr &message)
{
    auto asset = std::make_shared<QNAsset>();
    if (!message)
        return asset;
    asset->fileName = message->filename;
    asset->setLocalFilePath(message->filepath());
    asset->assetURL = QUrl(message->fileurl);
    asset->fileSize = QString::number(message->filesize);
    asset->msgid = message->msgid;
    switch (message->msgType) {
    case KVMessageTypePicture:
    case KVMessageTypeFile:
        asset->type = asset->assetURL.toString().toUpper().endsWith(QLatin1String("GIF")) ? QNAssetTypeAnimatedPicture
                                                                                          : QNAssetTypePicture;
        break;
    case KVMessageTypeShortVideo:
        asset->type = QNAssetTypeVideo;
        break;
    default:
        asset->type = QNAssetTypeNone;
        break;
    }
    if (const auto thumbnail = message->thumbnailForCell.lock())
        asset->placeholderImage = *thumbnail;
    if (!message->content.isEmpty()) {
        const QStringList size = QNMessageUtility::imageJsonDataParserSize(message->content);
        if (size.size() == 2)
            asset->originResolution = QSizeF(size.first().toFloat(), size.last().toFloat());
    }
    return asset;
}

void QNAsset::loadUnderlyingAssetAndNotify()
{
    if (m_loadingInProgress)
        return;
    m_loadingInProgress = true;
    if (underlyingImage.isNull() && type != QNAssetTypeVideo) {
        if (!originImage.isNull()) {
            underlyingImage = originImage;
        } else {
            const QString path = localFilePath();
            if (KVFileManagerHelper::existsItemAtPath(path))
                underlyingImage = KVFileManagerHelper::readFileAtPathAsImage(path);
        }
        if (!underlyingImage.isNull() && originResolution.isEmpty())
            originResolution = underlyingImage.size();
    }
    m_loadingInProgress = false;
    const auto address = quintptr(this);
    platform::mainQueue().async(
        [address] { platform::NotificationCenter::defaultCenter().post(QNAssetLoadingDidEndNotification, QVariant::fromValue(address)); });
}
