#pragma once

#include "KVImageDisplayMenuView.h"
#include "QNPreviewController.h"
#include "QNZoomingScrollView.h"

#include <QPointer>

class KVSafeTimer;
class KVTimer;

// The browser page of an animated picture: it plays in the zooming view, the menu (save and
// more; the picture always comes whole, so no full-size button) shows for 5 s each time the
// page is about to be shown, a single tap closes the browser unless the page is turning, and a
// long press or more opens the share sheet (saving keeps the picture's bytes). Loads its asset
// as soon as it is given one, so a neighbour is ready before it is shown. Main thread.
class QNGifPreviewController : public QNPreviewController,
                               public QNZoomingScrollViewDelegate,
                               public KVImageDisplayMenuViewDelegate {
    Q_OBJECT
public:
    explicit QNGifPreviewController(std::shared_ptr<QNAsset> asset, QObject *parent = nullptr);
    ~QNGifPreviewController() override;

    void setAsset(std::shared_ptr<QNAsset> asset) override;
    void loadAssetUnderlyingAssetIfNeeded();
    QWidget *assetPreviewView() const override;
    void showMenuControl();
    void hideMenuControl();

    QNZoomingScrollView *zoomScrollView() const { return m_zoomScrollView; }
    KVImageDisplayMenuView *menuControl() const { return m_menuControl; }

    static constexpr double kMenuSeconds = 5.0;

    void zoomScrollViewDidSingleTaped(QNZoomingScrollView *) override;
    void zoomScrollViewDidLongPressed(QNZoomingScrollView *) override;
    void playMenuDidClickSaveBtn() override;
    void playMenuDidClickMoreBtn() override;
    void playMenuDidClickListBtn() override;

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidLayoutSubviews() override;

private:
    void handleQNAssetLoadingDidEndNotification(quintptr address);
    void menuTimerFired(KVTimer &);

    QPointer<QNZoomingScrollView> m_zoomScrollView;
    QPointer<KVImageDisplayMenuView> m_menuControl;
    std::unique_ptr<KVSafeTimer> m_playControlTimer;
};
