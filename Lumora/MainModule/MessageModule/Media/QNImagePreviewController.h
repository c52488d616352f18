#pragma once

#include "KVImageDisplayMenuView.h"
#include "QNPreviewController.h"
#include "QNZoomingScrollView.h"

#include <QPointer>

class KVSafeTimer;
class KVTimer;

// The user default that makes picture pages fetch the full-size picture at once; no screen
// writes it, so it reads NO unless set.
inline const QString QNuserDefaultsKeyOfReviewPicAutoLoadOriginState =
    QStringLiteral("QNuserDefaultsKeyOfReviewPicAutoLoadOriginState");

// The browser page of a still picture: the picture in a zooming view, a bottom menu shown for
// 5 s each time the page appears, the full-size button ("查看原图" with the size) while a reduced
// picture is on screen, saving and sharing, and closing on a single tap (unless the page is
// turning). Loads its asset as soon as it is given one. Main thread.
class QNImagePreviewController : public QNPreviewController,
                                 public QNZoomingScrollViewDelegate,
                                 public KVImageDisplayMenuViewDelegate {
    Q_OBJECT
public:
    explicit QNImagePreviewController(std::shared_ptr<QNAsset> asset, QObject *parent = nullptr);
    ~QNImagePreviewController() override;

    // A different asset is kept and starts loading.
    void setAsset(std::shared_ptr<QNAsset> asset) override;
    void loadAssetUnderlyingAssetIfNeeded();
    QWidget *assetPreviewView() const override;

    void showMenuControl();
    void hideMenuControl();

    QNZoomingScrollView *zoomScrollView() const { return m_zoomScrollView; }
    KVImageDisplayMenuView *menuControl() const { return m_menuControl; }
    bool autoLoadOriginPic() const { return m_autoLoadOriginPic; }

    bool shouldAutorotate() const override { return true; }
    platform::InterfaceOrientationMask supportedInterfaceOrientations() const override
    {
        return platform::InterfaceOrientationMask::AllButUpsideDown;
    }

    static constexpr double kMenuSeconds = 5.0;

    // QNZoomingScrollViewDelegate
    void zoomScrollViewDidSingleTaped(QNZoomingScrollView *) override;
    void zoomScrollViewDidLongPressed(QNZoomingScrollView *) override;
    // KVImageDisplayMenuViewDelegate
    void playMenuDidClickDownloadBtn() override;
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
    void showDownloadButtonIfReduced();

    QPointer<QNZoomingScrollView> m_zoomScrollView;
    QPointer<KVImageDisplayMenuView> m_menuControl;
    bool m_autoLoadOriginPic = false;
    std::unique_ptr<KVSafeTimer> m_playControlTimer;
    QSize m_lastSize;
};
