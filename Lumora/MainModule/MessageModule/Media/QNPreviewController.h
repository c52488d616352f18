#pragma once

#include "KVChatLinks.h"
#include "QNAsset.h"
#include "QNShareSheetItem.h"

#include <platform/Cancelable.h>
#include <platform/NotificationCenter.h>
#include <platform/ui/TouchHook.h>
#include <platform/ui/ViewController.h>

#include <QList>
#include <QPointer>

#include <memory>

class KVSafeTimer;
class KVTimer;
#include "QNShareSheetView.h"

// The base of every page of the media browser: the asset it shows and the context the browser
// copies onto it, the share sheet (whose one function saves to the album), saving to the photo
// album with its messages, a five-minute idle countdown that keeps the screen awake, the
// orientation put back before the page shows, and a 0.3-second lock against a closing tap while
// the interface turns. An asset of no known kind gets this page itself: an empty page.
// Main thread: every operation, callback and notification handler here.
class QNPreviewController : public platform::ViewController {
    Q_OBJECT
public:
    QNPreviewController(const KVChatLinks &links, std::shared_ptr<QNAsset> asset, QObject *parent = nullptr);
    ~QNPreviewController() override;

    // What the page was made with.
    const KVChatLinks &links() const { return m_links; }

    // Every read of the asset goes through the accessor; a page may start loading in the setter.
    virtual std::shared_ptr<QNAsset> asset() const { return m_asset; }
    virtual void setAsset(std::shared_ptr<QNAsset> asset) { m_asset = std::move(asset); }

    // Context copied from the browser; not interpreted here.
    qint64 fromType() const { return m_fromType; }
    void setFromType(qint64 type) { m_fromType = type; }
    qint64 chatType() const { return m_chatType; }
    void setChatType(qint64 type) { m_chatType = type; }
    qint32 chatId() const { return m_chatId; }
    void setChatId(qint32 chatId) { m_chatId = chatId; }
    // The browser's operation delegate, handed down (weak).
    QObject *operateDelegate() const { return m_operateDelegate; }
    void setOperateDelegate(QObject *delegate) { m_operateDelegate = delegate; }
    // The browser that shows the page (weak).
    platform::ViewController *browserContainerCtl() const { return m_browser; }
    void setBrowserContainerCtl(platform::ViewController *browser) { m_browser = browser; }

    // While set, a page ignores the single tap that would close the browser.
    bool disablePopGesture() const { return m_disablePopGesture; }

    // The view that shows the asset: where the browser's zoom transition starts and ends. None here.
    virtual QWidget *assetPreviewView() const { return nullptr; }

    void showShareSheetHandle();
    void hideShareSheetHandle();
    void saveToAlbumHandle();
    // The sheet's upper row (none here) and lower row (save to the phone).
    virtual QList<QNShareSheetItemPtr> configTopActionList(const std::shared_ptr<QNAsset> &asset);
    virtual QList<QNShareSheetItemPtr> configBottomActionList(const std::shared_ptr<QNAsset> &asset);
    // Records the interface's orientation and turns the device to the controller's preferred one.
    void adjustOrientationBeforeDisappearTo(platform::ViewController *controller);

    // Drops the idle countdown and lets the screen dim again.
    void finisheIdleHandle();
    // A touch on the page: a new countdown of 300 seconds.
    void touchesBegan();

    QNShareSheetView *shareSheetView() const { return m_shareSheetView; }
    bool hasIdleCountdown() const { return m_idleTimer != nullptr; }
    platform::InterfaceOrientation lastOrientation() const { return m_lastOrientation; }

    // How far a page's bottom menu sits from the view's bottom: -40 on a phone with a home
    // indicator, else -6.
    static double bottomMenuOffset();

    static constexpr double kIdleSeconds = 300.0;
    static constexpr double kRotationLockSeconds = 0.3;

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    // The rotation lock.
    void handleWillChangeStatusBarOrientationNoti();
    void delayEnabelPopGesture();

private:
    void startIdleCountdown();
    void idleTimerFired(KVTimer &);

    const KVChatLinks m_links;
    std::shared_ptr<QNAsset> m_asset;
    qint64 m_fromType = 0;
    qint64 m_chatType = 0;
    qint32 m_chatId = 0;
    QPointer<QObject> m_operateDelegate;
    QPointer<platform::ViewController> m_browser;
    bool m_disablePopGesture = false;

    QPointer<QNShareSheetView> m_shareSheetView;
    std::unique_ptr<KVSafeTimer> m_idleTimer;
    platform::InterfaceOrientation m_lastOrientation = platform::InterfaceOrientation::Portrait;
    platform::Cancelable m_popGestureUnlock;
    platform::ObserverToken m_orientationObserver = 0;
    platform::TouchHook::Token m_touchHook = 0;
};
