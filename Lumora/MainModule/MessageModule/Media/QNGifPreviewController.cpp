/*
 * Hands the asset to the zooming view before each appearance, starts its load and shows the menu,
 * then refreshes the picture and the save button once the load has brought data.
 */
#include "QNGifPreviewController.h"

QNGifPreviewController::QNGifPreviewController(const KVChatLinks &links, std::shared_ptr<QNAsset> asset, QObject *parent)
    : QNZoomingPreviewController(links, std::move(asset), parent)
{
}

void QNGifPreviewController::viewWillAppear(bool animated)
{
    QNZoomingPreviewController::viewWillAppear(animated);
    zoomScrollView()->setAsset(asset());
    loadAssetUnderlyingAssetIfNeeded();
    showMenuControl();
    showLoadingState();
}

void QNGifPreviewController::assetLoadingDidEnd(const std::shared_ptr<QNAsset> &shown)
{
    // A load that ended without data changes nothing here.
    if (!shown->hasUnderlyingAsset())
        return;
    if (zoomScrollView())
        zoomScrollView()->updateDisplayImageIfNeed();
    if (menuControl())
        menuControl()->updateSaveBtnDisplay(true);
}
