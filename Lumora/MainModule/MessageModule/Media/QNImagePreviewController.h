#pragma once

#include "QNZoomingPreviewController.h"

#include <QSize>

// The user default that makes picture pages fetch the full-size picture at once; no screen
// writes it, so it reads NO unless set.
inline const QString QNuserDefaultsKeyOfReviewPicAutoLoadOriginState =
    QStringLiteral("QNuserDefaultsKeyOfReviewPicAutoLoadOriginState");

// The browser page of a still picture: the picture in a zooming view, a bottom menu shown for
// 5 s each time the page appears, the full-size button ("查看原图" with the size) while a reduced
// picture is on screen, saving and sharing, and closing on a single tap (unless the page is
// turning). Loads its asset as soon as it is given one. Main thread.
class QNImagePreviewController : public QNZoomingPreviewController {
    Q_OBJECT
public:
    QNImagePreviewController(const KVChatLinks &links, std::shared_ptr<QNAsset> asset, QObject *parent = nullptr);

    bool autoLoadOriginPic() const { return m_autoLoadOriginPic; }

    bool shouldAutorotate() const override { return true; }
    platform::InterfaceOrientationMask supportedInterfaceOrientations() const override
    {
        return platform::InterfaceOrientationMask::AllButUpsideDown;
    }

    // KVImageDisplayMenuViewDelegate
    void playMenuDidClickDownloadBtn() override;

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidLayoutSubviews() override;
    void assetLoadingDidEnd(const std::shared_ptr<QNAsset> &shown) override;

private:
    void showDownloadButtonIfReduced();

    bool m_autoLoadOriginPic = false;
    QSize m_lastSize;
};
