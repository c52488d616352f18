#include "QNImagePreviewController.h"

#include "KVSafeTimer.h"
#include "QNBrowserContainerController.h"

#include <platform/UserDefaults.h>
#include <platform/ui/NavigationController.h>
#include <platform/ui/View.h>

QNImagePreviewController::QNImagePreviewController(std::shared_ptr<QNAsset> asset, QObject *parent)
    : QNPreviewController(nullptr, parent)
{
    setAsset(std::move(asset));
}

QNImagePreviewController::~QNImagePreviewController()
{
    m_playControlTimer.reset();
    if (m_zoomScrollView)
        m_zoomScrollView->setGestureDetectingDelegate(nullptr);
    if (m_menuControl)
        m_menuControl->setDelegate(nullptr);
}

void QNImagePreviewController::setAsset(std::shared_ptr<QNAsset> asset)
{
    if (asset == this->asset())
        return;
    QNPreviewController::setAsset(std::move(asset));
    loadAssetUnderlyingAssetIfNeeded();
}

void QNImagePreviewController::loadAssetUnderlyingAssetIfNeeded()
{
    const std::shared_ptr<QNAsset> shown = asset();
    if (shown && !shown->hasUnderlyingAsset())
        shown->loadUnderlyingAssetAndNotify();
}

QWidget *QNImagePreviewController::assetPreviewView() const
{
    return m_zoomScrollView ? m_zoomScrollView->assetImageView() : nullptr;
}

void QNImagePreviewController::viewDidLoad()
{
    QNPreviewController::viewDidLoad();
    QPointer<QNImagePreviewController> self(this);
    platform::NotificationCenter::defaultCenter().addObserver(
        QNAssetLoadingDidEndNotification,
        [self](const platform::Notification &n) {
            if (self)
                self->handleQNAssetLoadingDidEndNotification(n.object.value<quintptr>());
        },
        this);
    QWidget *page = view();
    if (auto *plain = qobject_cast<platform::View *>(page))
        plain->setBackgroundColor(Qt::black);
    auto *zoom = new QNZoomingScrollView(page);
    zoom->setGestureDetectingDelegate(this);
    m_zoomScrollView = zoom;
    zoom->setGeometry(safeAreaInsets().inset(QRectF(page->rect())).toRect());
    m_autoLoadOriginPic = platform::UserDefaults::standard().boolForKey(QNuserDefaultsKeyOfReviewPicAutoLoadOriginState);
    zoom->setAsset(asset());
}

void QNImagePreviewController::viewDidLayoutSubviews()
{
    QNPreviewController::viewDidLayoutSubviews();
    QWidget *page = view();
    if (m_zoomScrollView)
        m_zoomScrollView->setGeometry(additionalSafeAreaInsets().inset(QRectF(page->rect())).toRect());
    if (m_menuControl) {
        const double bottom = page->height() + bottomMenuOffset();
        m_menuControl->setFrame(QRectF(0, bottom - 50, page->width(), 50));
    }
    // A new size (the interface turned): the share sheet goes.
    if (m_lastSize.isValid() && m_lastSize != page->size())
        hideShareSheetHandle();
    m_lastSize = page->size();
}

void QNImagePreviewController::viewWillAppear(bool animated)
{
    QNPreviewController::viewWillAppear(animated);
    const std::shared_ptr<QNAsset> shown = asset();
    if (m_zoomScrollView)
        m_zoomScrollView->prepareForReuse();
    showMenuControl();
    m_menuControl->updateDownloadBtnDisplay(false, shown ? shown->fileSize.toLongLong() : 0);
    loadAssetUnderlyingAssetIfNeeded();
    if (shown && shown->loadingInProgress()) {
        m_menuControl->updateSaveBtnDisplay(false);
        m_zoomScrollView->showLoadingIndicator();
    } else {
        m_menuControl->updateSaveBtnDisplay(true);
        m_zoomScrollView->hideLoadingIndicator();
        showDownloadButtonIfReduced();
    }
}

void QNImagePreviewController::showDownloadButtonIfReduced()
{
    const std::shared_ptr<QNAsset> shown = asset();
    if (!shown || !m_menuControl || shown->loadingInProgress() || shown->underlyingImage.isNull())
        return;
    if (shown->originImage.isNull() || shown->underlyingImage.cacheKey() != shown->originImage.cacheKey())
        m_menuControl->updateDownloadBtnDisplay(true, shown->fileSize.toLongLong());
}

void QNImagePreviewController::showMenuControl()
{
    QWidget *page = view();
    if (!m_menuControl) {
        auto *menu = new KVImageDisplayMenuView(page);
        menu->setBackgroundColor(Qt::transparent);
        menu->setDelegate(this);
        m_menuControl = menu;
        const double bottom = page->height() + bottomMenuOffset();
        menu->setFrame(QRectF(0, bottom - 50, page->width(), 50));
    }
    m_playControlTimer.reset();
    m_menuControl->raise();
    m_menuControl->show();
    m_playControlTimer = KVSafeTimer::kv_scheduledTimerWithTimeInterval(kMenuSeconds, this,
                                                                        &QNImagePreviewController::menuTimerFired, QVariant(), false);
}

void QNImagePreviewController::menuTimerFired(KVTimer &) { hideMenuControl(); }

void QNImagePreviewController::hideMenuControl()
{
    m_playControlTimer.reset();
    if (m_menuControl)
        m_menuControl->hide();
}

void QNImagePreviewController::handleQNAssetLoadingDidEndNotification(quintptr address)
{
    const std::shared_ptr<QNAsset> shown = asset();
    if (!shown || address != quintptr(shown.get()) || shown->underlyingImage.isNull() || !m_zoomScrollView)
        return;
    m_zoomScrollView->updateDisplayImageIfNeed();
    if (!m_menuControl)
        return;
    m_menuControl->updateSaveBtnDisplay(true);
    if (!shown->originImage.isNull() && shown->underlyingImage.cacheKey() == shown->originImage.cacheKey()) {
        m_menuControl->updateDownloadBtnDisplay(false, shown->fileSize.toLongLong());
    } else if (m_autoLoadOriginPic) {
        // In a browser, once per asset: a failed fetch ends the load again and would ask anew.
        auto *browser = qobject_cast<QNBrowserContainerController *>(browserContainerCtl());
        if (!browser || browser->claimAutomaticOriginFetch(shown.get()))
            playMenuDidClickDownloadBtn();
    } else {
        m_menuControl->updateDownloadBtnDisplay(true, shown->fileSize.toLongLong());
    }
}

void QNImagePreviewController::playMenuDidClickDownloadBtn()
{
    const std::shared_ptr<QNAsset> shown = asset();
    if (!shown)
        return;
    if (!m_autoLoadOriginPic && m_zoomScrollView)
        m_zoomScrollView->showLoadingIndicator();
    shown->performDownloadUnderlyingOriginImageAndNotifyIfNeed();
    if (m_menuControl)
        m_menuControl->updateDownloadBtnDisplay(false, shown->fileSize.toLongLong());
}

void QNImagePreviewController::playMenuDidClickSaveBtn() { saveToAlbumHandle(); }

void QNImagePreviewController::playMenuDidClickMoreBtn() { showShareSheetHandle(); }

void QNImagePreviewController::playMenuDidClickListBtn() {}

void QNImagePreviewController::zoomScrollViewDidSingleTaped(QNZoomingScrollView *)
{
    if (disablePopGesture())
        return;
    if (platform::NavigationController *nav = navigationController())
        nav->popViewControllerAnimated(true);
    else
        dismissViewControllerAnimated(true);
}

void QNImagePreviewController::zoomScrollViewDidLongPressed(QNZoomingScrollView *)
{
    const std::shared_ptr<QNAsset> shown = asset();
    if (shown && !shown->loadingInProgress())
        showShareSheetHandle();
}
