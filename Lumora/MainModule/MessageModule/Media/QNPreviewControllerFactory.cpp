/*
 * Maps an asset's type to the page class that shows it. A type without a case of its own falls to
 * the default, so a new kind of page has to be added to the switch.
 */
#include "QNPreviewControllerFactory.h"

#include "QNGifPreviewController.h"
#include "QNImagePreviewController.h"
#include "QNVideoPreviewController.h"

QNPreviewController *QNPreviewControllerFactory::previewControllerWithAsset(const KVChatLinks &links,
                                                                            std::shared_ptr<QNAsset> asset, QObject *parent)
{
    // Read before the asset is moved into a page, since the move empties the pointer. A null asset
    // takes the default branch.
    const qint64 type = asset ? asset->type : qint64(QNAssetTypeNone);
    switch (type) {
    case QNAssetTypePicture:
        return new QNImagePreviewController(links, std::move(asset), parent);
    case QNAssetTypeAnimatedPicture:
        return new QNGifPreviewController(links, std::move(asset), parent);
    case QNAssetTypeVideo:
        return new QNVideoPreviewController(links, std::move(asset), parent);
    default:
        return new QNPreviewController(links, std::move(asset), parent);
    }
}
