/*
 * Runs what the browser's pages have in common: idle countdown, touch watching, orientation, share
 * sheet and saving to the album. viewDidLoad registers the orientation observer and the touch
 * hook, which the destructor removes. Appearing starts the countdown and disables the screen's
 * idle timer; disappearing or running out undoes both through finisheIdleHandle. Callbacks that
 * may come late hold a QPointer to the page and do nothing once it is gone.
 */
#include "QNPreviewController.h"

#include "InterfaceOrientationsConfig.h"
#include "KVLocalizedHelper.h"
#include "KVLog.h"
#include "KVPhotoPickerHelper.h"
#include "KVProgressHUD.h"
#include "KVSafeTimer.h"
#include "QNShareSheetView.h"

#include <platform/Application.h>
#include <platform/DispatchQueue.h>
#include <platform/Device.h>
#include <platform/StatusBarOrientation.h>
#include <platform/ui/Window.h>

#include <QBuffer>
#include <QFile>

namespace {
QString previewText(const KVChatLinks &links, const char *key)
{
    // The Chinese text itself is the lookup key, read as UTF-8.
    return links.strings.localizedStringForKey(QString::fromUtf8(key));
}

QByteArray previewPngData(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}
} // namespace

QNPreviewController::QNPreviewController(const KVChatLinks &links, std::shared_ptr<QNAsset> asset, QObject *parent)
    : platform::ViewController(parent), m_links(links)
{
    // Through the accessor, so that a page's own setter runs.
    setAsset(std::move(asset));
}

QNPreviewController::~QNPreviewController()
{
    // A pending unlock, the observer and the touch hook all point back at this page, so they are
    // withdrawn before its members go. A sheet still on screen is closed with it.
    m_popGestureUnlock.cancel();
    if (m_orientationObserver)
        m_links.center.removeObserver(m_orientationObserver);
    if (m_touchHook)
        platform::TouchHook::remove(m_touchHook);
    if (m_shareSheetView)
        m_shareSheetView->hide();
}

void QNPreviewController::viewDidLoad()
{
    platform::ViewController::viewDidLoad();
    // Starts as the preferred orientation, so the first viewWillAppear turns the interface there
    // if it differs. Later values come from adjustOrientationBeforeDisappearTo.
    m_lastOrientation = preferredInterfaceOrientationForPresentation();
    setAdditionalSafeAreaInsets(safeAreaInsets());
    QPointer<QNPreviewController> self(this);
    m_orientationObserver = m_links.center.addObserver(
        platform::ApplicationWillChangeStatusBarOrientationNotification,
        [self](const platform::Notification &) {
            if (self)
                self->handleWillChangeStatusBarOrientationNoti();
        },
        this);
    // A touch anywhere on the page (the deepest view that took it lies inside the page's view).
    m_touchHook = platform::TouchHook::add([self](QWidget *touched, platform::TouchPhase phase) {
        // Only the start of a touch counts, so one long drag restarts the countdown once. The view
        // is read only if loaded, so a touch elsewhere does not make this page load its own.
        if (!self || phase != platform::TouchPhase::Began || !touched || !self->isViewLoaded())
            return;
        QWidget *view = self->viewIfLoaded();
        // isAncestorOf is false for the widget itself, hence the separate comparison.
        if (touched == view || view->isAncestorOf(touched))
            self->touchesBegan();
    });
}

void QNPreviewController::viewWillAppear(bool animated)
{
    platform::ViewController::viewWillAppear(animated);
    if (platform::statusBarOrientation() != m_lastOrientation)
        changeInterfaceOrientationTo(m_lastOrientation);
}

void QNPreviewController::viewDidAppear(bool animated)
{
    platform::ViewController::viewDidAppear(animated);
    startIdleCountdown();
    m_links.application.setIdleTimerDisabled(true);
}

void QNPreviewController::viewWillDisappear(bool animated)
{
    platform::ViewController::viewWillDisappear(animated);
    finisheIdleHandle();
}

void QNPreviewController::startIdleCountdown()
{
    // The old timer goes before the new one is made, so at most one countdown runs.
    m_idleTimer.reset();
    m_idleTimer = KVSafeTimer::kv_scheduledTimerWithTimeInterval(kIdleSeconds, this, &QNPreviewController::idleTimerFired,
                                                                 QVariant(), false);
}

void QNPreviewController::idleTimerFired(KVTimer &) { finisheIdleHandle(); }

void QNPreviewController::finisheIdleHandle()
{
    // Reached both when the countdown runs out and when the page disappears; a second run finds no
    // timer and only clears the flag again.
    m_idleTimer.reset();
    m_links.application.setIdleTimerDisabled(false);
}

void QNPreviewController::touchesBegan()
{
    // A new countdown; the screen's idle flag is left as it is (a touch after the countdown ran
    // out does not keep the screen awake again).
    startIdleCountdown();
}

void QNPreviewController::handleWillChangeStatusBarOrientationNoti()
{
    // A second turn within the lock starts it afresh: with turns at 0 s and 0.2 s the lock ends at
    // 0.5 s, not at 0.3 s.
    m_popGestureUnlock.cancel();
    m_disablePopGesture = true;
    QPointer<QNPreviewController> self(this);
    m_popGestureUnlock = platform::mainQueue().after(kRotationLockSeconds, [self] {
        if (self)
            self->delayEnabelPopGesture();
    });
}

void QNPreviewController::delayEnabelPopGesture() { m_disablePopGesture = false; }

void QNPreviewController::showShareSheetHandle()
{
    const std::shared_ptr<QNAsset> shown = asset();
    // One sheet at a time: a request while one is remembered does nothing, as does one without an
    // asset.
    if (!shown || m_shareSheetView)
        return;
    QNShareSheetView *sheet = QNShareSheetView::shareViewWithShareItems(configTopActionList(shown),
                                                                        configBottomActionList(shown),
                                                                        QStringLiteral("分享"));
    m_shareSheetView = sheet;
    sheet->setTranslucentEnable(false);
    QPointer<QNPreviewController> self(this);
    // Forgetting the sheet when it disappears is what lets showShareSheetHandle open another.
    sheet->setDidShareSheetViewDisappearBlock([self] {
        if (self)
            self->m_shareSheetView = nullptr;
    });
    sheet->show();
    if (!sheet->isShowing()) {
        // No window to show it on: nothing is on screen to remember.
        m_shareSheetView = nullptr;
        sheet->deleteLater();
    }
}

void QNPreviewController::hideShareSheetHandle()
{
    if (!m_shareSheetView)
        return;
    // The member is cleared before hide, so the page already counts as having no sheet while the
    // closing runs; the local pointer keeps the sheet reachable for the call.
    QPointer<QNShareSheetView> sheet = m_shareSheetView;
    m_shareSheetView = nullptr;
    sheet->hide();
}

QList<QNShareSheetItemPtr> QNPreviewController::configTopActionList(const std::shared_ptr<QNAsset> &) { return {}; }

QList<QNShareSheetItemPtr> QNPreviewController::configBottomActionList(const std::shared_ptr<QNAsset> &)
{
    QPointer<QNPreviewController> self(this);
    return {QNShareSheetItem::itemWithTitle(previewText(m_links, "保存到\n手机"), QStringLiteral("btn_share_save"),
                                            QStringLiteral("btn_share_save_pressed"), [self] {
                                                if (self)
                                                    self->saveToAlbumHandle();
                                            })};
}

void QNPreviewController::saveToAlbumHandle()
{
    // A video is saved from its file on disk, a picture as bytes. The asset is held by a shared
    // pointer for the whole method, so a page given another asset meanwhile does not change what
    // is saved.
    const std::shared_ptr<QNAsset> shown = asset();
    if (!shown)
        return;
    QPointer<QNPreviewController> self(this);
    QWidget *page = view();
    if (shown->type == QNAssetTypeVideo) {
        const QString path = shown->localFilePath();
        if (path.isEmpty()) {
            kv_showMessage(page, previewText(m_links, "请等待加载完成"), 1.2);
            return;
        }
        // An unfinished download fails in the album (the file is missing or not yet a movie).
        KVPhotoPickerHelper::writeVideoAtPathToSavedPhotosAlbum(path, [self](const QString &, const QString &error) {
            if (!self)
                return;
            if (error.isEmpty()) {
                kv_showSuccess(self->view(), previewText(self->links(), "保存成功"), 1.2);
            } else {
                KVLogError(QStringLiteral("A video was not saved: %1").arg(error));
                kv_showError(self->view(), previewText(self->links(), "保存失败"), 1.2);
            }
        });
        return;
    }
    // A picture still loading is refused, so that a partial or reduced one is not saved in place
    // of the one on its way.
    if (shown->loadingInProgress()) {
        kv_showMessage(page, previewText(m_links, "请等待加载完成"), 1.2);
        return;
    }
    // The bytes as received first, so that an animated picture stays animated.
    QByteArray bytes = shown->imageData;
    // Sources are tried in order: received bytes, then the local file, then the decoded picture
    // written anew as PNG. The last keeps a single frame, so it serves only when the first two
    // give nothing.
    if (bytes.isEmpty()) {
        QFile file(shown->localFilePath());
        if (!shown->localFilePath().isEmpty() && file.open(QIODevice::ReadOnly))
            bytes = file.readAll();
    }
    if (bytes.isEmpty() && !shown->underlyingImage.isNull())
        bytes = previewPngData(shown->underlyingImage);
    KVPhotoPickerHelper::writeImageDataToSavedPhotosAlbum(bytes, [self](const QString &, const QString &error) {
        if (!self)
            return;
        if (error.isEmpty()) {
            kv_showSuccess(self->view(), previewText(self->links(), "保存成功"), 0.8);
        } else {
            KVLogError(QStringLiteral("A picture was not saved: %1").arg(error));
            kv_showError(self->view(), previewText(self->links(), "保存失败"), 0.8);
        }
    });
}

void QNPreviewController::adjustOrientationBeforeDisappearTo(platform::ViewController *controller)
{
    // Recorded before the turn below changes it; viewWillAppear compares against this value to put
    // the page back as it was left.
    m_lastOrientation = platform::statusBarOrientation();
    if (controller)
        changeInterfaceOrientationTo(controller->preferredInterfaceOrientationForPresentation());
}

double QNPreviewController::bottomMenuOffset()
{
    if (platform::Device::current().userInterfaceIdiom() != platform::UserInterfaceIdiom::Phone)
        return -6;
    platform::Window *key = platform::Window::keyWindow();
    // There may be no key window yet, so the application's main window stands in. With neither,
    // the offset is -6, as on a phone without a bottom inset.
    if (!key)
        key = platform::Window::appDelegateWindow();
    return key && key->safeAreaInsets().bottom > 0 ? -40 : -6;
}
