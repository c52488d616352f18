#pragma once

#include "KVImageDisplayMenuView.h"
#include "QNPreviewController.h"
#include "QNZoomingScrollView.h"

#include <QPointer>

class KVSafeTimer;
class KVTimer;

// What the browser's picture pages share: the asset in a zooming view on black, loaded as soon
// as the page is given it (so a neighbour is ready before it is shown); the bottom menu (save and
// more) shown for 5 s at a time; a single tap that closes the browser unless the page is
// turning; a long press that opens the share sheet once the asset has loaded. A page decides
// what it shows when it appears and what a finished load changes (assetLoadingDidEnd).
// Main thread: every operation, callback and notification handler here.
class QNZoomingPreviewController : public QNPreviewController,
                                   public QNZoomingScrollViewDelegate,
                                   public KVImageDisplayMenuViewDelegate {
    Q_OBJECT
public:
    ~QNZoomingPreviewController() override;

    // A different asset is kept and starts loading.
    void setAsset(std::shared_ptr<QNAsset> asset) override;
    void loadAssetUnderlyingAssetIfNeeded();
    QWidget *assetPreviewView() const override;

    // Shows the menu (made on first use) above the picture and hides it 5 s later.
    void showMenuControl();
    void hideMenuControl();

    QNZoomingScrollView *zoomScrollView() const { return m_zoomScrollView; }
    KVImageDisplayMenuView *menuControl() const { return m_menuControl; }

    static constexpr double kMenuSeconds = 5.0;

    // QNZoomingScrollViewDelegate
    void zoomScrollViewDidSingleTaped(QNZoomingScrollView *) override;
    void zoomScrollViewDidLongPressed(QNZoomingScrollView *) override;
    // KVImageDisplayMenuViewDelegate
    void playMenuDidClickSaveBtn() override;
    void playMenuDidClickMoreBtn() override;
    void playMenuDidClickListBtn() override;

protected:
    // Starts loading the asset (through setAsset, so the page's own setter runs).
    QNZoomingPreviewController(const KVChatLinks &links, std::shared_ptr<QNAsset> asset, QObject *parent);

    // Makes the zooming view and starts listening for the asset's load.
    void viewDidLoad() override;
    // The zooming view inside the page's safe area; the menu at the bottom.
    void viewDidLayoutSubviews() override;

    // The page's asset finished loading (the notification named it).
    virtual void assetLoadingDidEnd(const std::shared_ptr<QNAsset> &shown) = 0;
    // The save button and the loading indicator as the asset's load stands; true while it is
    // still loading.
    bool showLoadingState();

private:
    QRectF menuFrame() const;
    void menuTimerFired(KVTimer &);

    QPointer<QNZoomingScrollView> m_zoomScrollView;
    QPointer<KVImageDisplayMenuView> m_menuControl;
    std::unique_ptr<KVSafeTimer> m_playControlTimer;
};
