/*
 * Joins an asset's loading to the zooming view and the menu of a picture page. Setting an asset
 * starts its load; the end of the load arrives as a notification and is passed to the subclass
 * through assetLoadingDidEnd. The subclass can call showLoadingState to bring the save button and
 * the ring in line with the asset. The views are made late, the zooming view in viewDidLoad and
 * the menu when first shown, so the methods that use them check for null.
 */
#include "QNZoomingPreviewController.h"

#include "KVSafeTimer.h"

#include <platform/ui/NavigationController.h>
#include <platform/ui/View.h>

// The base gets a null asset so that setAsset below sees a change; given the real one, it would
// return early and start no load.
QNZoomingPreviewController::QNZoomingPreviewController(const KVChatLinks &links, std::shared_ptr<QNAsset> asset,
                                                       QObject *parent)
    : QNPreviewController(links, nullptr, parent)
{
    // Here rather than in the base's constructor, where this class's setter does not run yet.
    setAsset(std::move(asset));
}

// The views belong to the page's widget and may still exist here, so they must forget this
// delegate first.
QNZoomingPreviewController::~QNZoomingPreviewController()
{
    m_playControlTimer.reset();
    if (m_zoomScrollView)
        m_zoomScrollView->setGestureDetectingDelegate(nullptr);
    if (m_menuControl)
        m_menuControl->setDelegate(nullptr);
}

void QNZoomingPreviewController::setAsset(std::shared_ptr<QNAsset> asset)
{
    if (asset == this->asset())
        return;
    // Stored before loading, because the load method reads asset() again.
    QNPreviewController::setAsset(std::move(asset));
    loadAssetUnderlyingAssetIfNeeded();
}

void QNZoomingPreviewController::loadAssetUnderlyingAssetIfNeeded()
{
    const std::shared_ptr<QNAsset> shown = asset();
    if (shown && !shown->hasUnderlyingAsset())
        shown->loadUnderlyingAssetAndNotify();
}

QWidget *QNZoomingPreviewController::assetPreviewView() const
{
    return m_zoomScrollView ? m_zoomScrollView->assetImageView() : nullptr;
}

void QNZoomingPreviewController::viewDidLoad()
{
    QNPreviewController::viewDidLoad();
    QPointer<QNZoomingPreviewController> self(this);
    links().center.addObserver(
        QNAssetLoadingDidEndNotification,
        [self](const platform::Notification &n) {
            if (!self)
                return;
            const std::shared_ptr<QNAsset> shown = self->asset();
            // The notification carries the asset's address as a number, which is only compared.
            // The load of an asset this page has since replaced is therefore ignored, and the
            // local shared pointer keeps the asset alive during the call.
            if (shown && n.object.value<quintptr>() == quintptr(shown.get()))
                self->assetLoadingDidEnd(shown);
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

void QNZoomingPreviewController::viewDidLayoutSubviews()
{
    QNPreviewController::viewDidLayoutSubviews();
    if (m_zoomScrollView)
        m_zoomScrollView->setGeometry(additionalSafeAreaInsets().inset(QRectF(view()->rect())).toRect());
    if (m_menuControl)
        m_menuControl->setFrame(menuFrame());
}

// The page's view must be loaded. On a page 844 high, an offset of 0 puts the 50-point menu at y =
// 794, and a negative offset moves it up.
QRectF QNZoomingPreviewController::menuFrame() const
{
    const QWidget *page = viewIfLoaded();
    return QRectF(0, page->height() + bottomMenuOffset() - 50, page->width(), 50);
}

// Without an asset this counts as not loading: the indicator is hidden and the save button gets
// true.
bool QNZoomingPreviewController::showLoadingState()
{
    const std::shared_ptr<QNAsset> shown = asset();
    const bool loading = shown && shown->loadingInProgress();
    if (m_menuControl)
        m_menuControl->updateSaveBtnDisplay(!loading);
    if (m_zoomScrollView) {
        if (loading)
            m_zoomScrollView->showLoadingIndicator();
        else
            m_zoomScrollView->hideLoadingIndicator();
    }
    return loading;
}

void QNZoomingPreviewController::showMenuControl()
{
    if (!m_menuControl) {
        auto *menu = new KVImageDisplayMenuView(view());
        menu->setBackgroundColor(Qt::transparent);
        menu->setDelegate(this);
        m_menuControl = menu;
        menu->setFrame(menuFrame());
    }
    // Dropping the running timer restarts the full interval; otherwise an earlier timer would hide
    // the menu too soon after a repeated call.
    m_playControlTimer.reset();
    m_menuControl->raise();
    m_menuControl->show();
    m_playControlTimer = KVSafeTimer::kv_scheduledTimerWithTimeInterval(
        kMenuSeconds, this, &QNZoomingPreviewController::menuTimerFired, QVariant(), false);
}

void QNZoomingPreviewController::menuTimerFired(KVTimer &) { hideMenuControl(); }

void QNZoomingPreviewController::hideMenuControl()
{
    m_playControlTimer.reset();
    if (m_menuControl)
        m_menuControl->hide();
}

void QNZoomingPreviewController::zoomScrollViewDidSingleTaped(QNZoomingScrollView *)
{
    if (disablePopGesture())
        return;
    if (platform::NavigationController *nav = navigationController())
        nav->popViewControllerAnimated(true);
    else
        dismissViewControllerAnimated(true);
}

void QNZoomingPreviewController::zoomScrollViewDidLongPressed(QNZoomingScrollView *)
{
    const std::shared_ptr<QNAsset> shown = asset();
    if (shown && !shown->loadingInProgress())
        showShareSheetHandle();
}

void QNZoomingPreviewController::playMenuDidClickSaveBtn() { saveToAlbumHandle(); }

void QNZoomingPreviewController::playMenuDidClickMoreBtn() { showShareSheetHandle(); }

void QNZoomingPreviewController::playMenuDidClickListBtn() {}
