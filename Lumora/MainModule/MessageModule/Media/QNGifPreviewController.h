#pragma once

#include "QNZoomingPreviewController.h"

// The browser page of an animated picture: it plays in the zooming view, the menu (save and
// more; the picture always comes whole, so no full-size button) shows for 5 s each time the
// page is about to be shown, a single tap closes the browser unless the page is turning, and a
// long press or more opens the share sheet (saving keeps the picture's bytes). Loads its asset
// as soon as it is given one, so a neighbour is ready before it is shown. Main thread.
class QNGifPreviewController : public QNZoomingPreviewController {
    Q_OBJECT
public:
    QNGifPreviewController(const KVChatLinks &links, std::shared_ptr<QNAsset> asset, QObject *parent = nullptr);

protected:
    void viewWillAppear(bool animated) override;
    void assetLoadingDidEnd(const std::shared_ptr<QNAsset> &shown) override;
};
