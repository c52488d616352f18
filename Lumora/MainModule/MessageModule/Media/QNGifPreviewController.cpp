#include "QNGifPreviewController.h"

#include "KVSafeTimer.h"

#include <platform/ui/NavigationController.h>
#include <platform/ui/View.h>

QNGifPreviewController::QNGifPreviewController(std::shared_ptr<QNAsset> asset, QObject *parent)
    : QNPreviewController(nullptr, parent)
{
    setAsset(std::move(asset));
}

QNGifPreviewController::~QNGifPreviewController()
{
    m_playControlTimer.reset();
    if (m_zoomScrollView)
        m_zoomScrollView->setGestureDetectingDelegate(nullptr);
    if (m_menuControl)
        m_menuControl->setDelegate(nullptr);
}

void QNGifPreviewController::setAsset(std::shared_ptr<QNAsset> asset)
{
    if (asset == this->asset())
        return;
    QNPreviewController::setAsset(std::move(asset));
    loadAssetUnderlyingAssetIfNeeded();
}

void QNGifPreviewController::loadAssetUnderlyingAssetIfNeeded()
{
    const std::shared_ptr<QNAsset> shown = asset();
    if (shown && !shown->hasUnderlyingAsset())
        shown->loadUnderlyingAssetAndNotify();
}

QWidget *QNGifPreviewController::assetPreviewView() const
{
    return m_zoomScrollView ? m_zoomScrollView->assetImageView() : nullptr;
}

void QNGifPreviewController::viewDidLoad()
{
    QNPreviewController::viewDidLoad();
    QPointer<QNGifPreviewController> self(this);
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
    zoom->setGeometry(safeAreaInsets().inset(QRectF(page->rect())).toRect());
    m_zoomScrollView = zoom;
}

void QNGifPreviewController::viewDidLayoutSubviews()
{
    QNPreviewController::viewDidLayoutSubviews();
    QWidget *page = view();
    if (m_zoomScrollView)
        m_zoomScrollView->setGeometry(additionalSafeAreaInsets().inset(QRectF(page->rect())).toRect());
    if (m_menuControl)
        m_menuControl->setFrame(QRectF(0, page->height() + bottomMenuOffset() - 50, page->width(), 50));
}

void QNGifPreviewController::viewWillAppear(bool animated)
{
    QNPreviewController::viewWillAppear(animated);
    const std::shared_ptr<QNAsset> shown = asset();
    m_zoomScrollView->setAsset(shown);
    loadAssetUnderlyingAssetIfNeeded();
    showMenuControl();
    if (shown && shown->loadingInProgress()) {
        m_menuControl->updateSaveBtnDisplay(false);
        m_zoomScrollView->showLoadingIndicator();
    } else {
        m_menuControl->updateSaveBtnDisplay(true);
        m_zoomScrollView->hideLoadingIndicator();
    }
}

void QNGifPreviewController::showMenuControl()
{
    QWidget *page = view();
    if (!m_menuControl) {
        auto *menu = new KVImageDisplayMenuView(page);
        menu->setBackgroundColor(Qt::transparent);
        menu->setDelegate(this);
        menu->setFrame(QRectF(0, page->height() + bottomMenuOffset() - 50, page->width(), 50));
        m_menuControl = menu;
    }
    m_playControlTimer.reset();
    m_menuControl->raise();
    m_menuControl->show();
    m_playControlTimer = KVSafeTimer::kv_scheduledTimerWithTimeInterval(kMenuSeconds, this,
                                                                        &QNGifPreviewController::menuTimerFired, QVariant(), false);
}

void QNGifPreviewController::menuTimerFired(KVTimer &) { hideMenuControl(); }

void QNGifPreviewController::hideMenuControl()
{
    m_playControlTimer.reset();
    if (m_menuControl)
        m_menuControl->hide();
}

void QNGifPreviewController::handleQNAssetLoadingDidEndNotification(quintptr address)
{
    const std::shared_ptr<QNAsset> shown = asset();
    if (!shown || address != quintptr(shown.get()) || !shown->hasUnderlyingAsset())
        return;
    if (m_zoomScrollView)
        m_zoomScrollView->updateDisplayImageIfNeed();
    if (m_menuControl)
        m_menuControl->updateSaveBtnDisplay(true);
}

void QNGifPreviewController::zoomScrollViewDidSingleTaped(QNZoomingScrollView *)
{
    if (disablePopGesture())
        return;
    if (platform::NavigationController *nav = navigationController())
        nav->popViewControllerAnimated(true);
    else
        dismissViewControllerAnimated(true);
}

void QNGifPreviewController::zoomScrollViewDidLongPressed(QNZoomingScrollView *)
{
    const std::shared_ptr<QNAsset> shown = asset();
    if (shown && !shown->loadingInProgress())
        showShareSheetHandle();
}

void QNGifPreviewController::playMenuDidClickSaveBtn() { saveToAlbumHandle(); }

void QNGifPreviewController::playMenuDidClickMoreBtn() { showShareSheetHandle(); }

void QNGifPreviewController::playMenuDidClickListBtn() {}
