/*
 * Shows a still picture that may come in a reduced size first, and offers or fetches the full one.
 * Each appearance resets the zooming view, asks for the load and settles the download button if
 * nothing is loading; otherwise assetLoadingDidEnd settles it later. Both paths compare image
 * cache keys to tell whether the full picture is the one in use.
 */
#include "QNImagePreviewController.h"

#include "QNBrowserContainerController.h"

#include <platform/UserDefaults.h>

QNImagePreviewController::QNImagePreviewController(const KVChatLinks &links, std::shared_ptr<QNAsset> asset,
                                                   QObject *parent)
    : QNZoomingPreviewController(links, std::move(asset), parent)
{
}

void QNImagePreviewController::viewDidLoad()
{
    QNZoomingPreviewController::viewDidLoad();
    // Read once per loaded view, so a later change of the setting does not reach this page.
    m_autoLoadOriginPic = links().defaults.boolForKey(QNuserDefaultsKeyOfReviewPicAutoLoadOriginState);
    zoomScrollView()->setAsset(asset());
}

void QNImagePreviewController::viewDidLayoutSubviews()
{
    QNZoomingPreviewController::viewDidLayoutSubviews();
    // A new size (the interface turned): the share sheet goes.
    const QSize size = view()->size();
    // The first layout has no valid earlier size and so leaves the sheet alone.
    if (m_lastSize.isValid() && m_lastSize != size)
        hideShareSheetHandle();
    m_lastSize = size;
}

void QNImagePreviewController::viewWillAppear(bool animated)
{
    QNZoomingPreviewController::viewWillAppear(animated);
    const std::shared_ptr<QNAsset> shown = asset();
    if (zoomScrollView())
        zoomScrollView()->prepareForReuse();
    showMenuControl();
    menuControl()->updateDownloadBtnDisplay(false, shown ? shown->fileSize.toLongLong() : 0);
    loadAssetUnderlyingAssetIfNeeded();
    // When nothing is loading, no end of a load will follow to settle the button, so it is done
    // here.
    if (!showLoadingState())
        showDownloadButtonIfReduced();
}

void QNImagePreviewController::showDownloadButtonIfReduced()
{
    const std::shared_ptr<QNAsset> shown = asset();
    if (!shown || !menuControl() || shown->loadingInProgress() || shown->underlyingImage.isNull())
        return;
    // Copies of a QImage share one cache key, so equal keys mean the full picture is already in
    // use.
    if (shown->originImage.isNull() || shown->underlyingImage.cacheKey() != shown->originImage.cacheKey())
        menuControl()->updateDownloadBtnDisplay(true, shown->fileSize.toLongLong());
}

void QNImagePreviewController::assetLoadingDidEnd(const std::shared_ptr<QNAsset> &shown)
{
    if (shown->underlyingImage.isNull() || !zoomScrollView())
        return;
    zoomScrollView()->updateDisplayImageIfNeed();
    KVImageDisplayMenuView *menu = menuControl();
    if (!menu)
        return;
    menu->updateSaveBtnDisplay(true);
    if (!shown->originImage.isNull() && shown->underlyingImage.cacheKey() == shown->originImage.cacheKey()) {
        menu->updateDownloadBtnDisplay(false, shown->fileSize.toLongLong());
    } else if (m_autoLoadOriginPic) {
        // In a browser, once per asset: a failed fetch ends the load again and would ask anew.
        auto *browser = qobject_cast<QNBrowserContainerController *>(browserContainerCtl());
        if (!browser || browser->claimAutomaticOriginFetch(shown.get()))
            playMenuDidClickDownloadBtn();
    } else {
        menu->updateDownloadBtnDisplay(true, shown->fileSize.toLongLong());
    }
}

void QNImagePreviewController::playMenuDidClickDownloadBtn()
{
    const std::shared_ptr<QNAsset> shown = asset();
    if (!shown)
        return;
    // An automatic fetch also comes through here and runs without the indicator.
    if (!m_autoLoadOriginPic && zoomScrollView())
        zoomScrollView()->showLoadingIndicator();
    shown->performDownloadUnderlyingOriginImageAndNotifyIfNeed();
    // Hidden once the fetch is asked for; if the load ends without the full picture,
    // assetLoadingDidEnd can bring the button back.
    if (menuControl())
        menuControl()->updateDownloadBtnDisplay(false, shown->fileSize.toLongLong());
}
