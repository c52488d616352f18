#pragma once

#include "KVChatLinks.h"
#include "QNAsset.h"

#include <QObject>

#include <memory>

class QNPreviewController;

// The browser's page for an asset, by the asset's type: a picture page, an animated-picture
// page, a video page, or for any other kind the empty base page. Main thread.
class QNPreviewControllerFactory {
public:
    // A new page owned by the caller (or by the parent when one is given).
    static QNPreviewController *previewControllerWithAsset(const KVChatLinks &links, std::shared_ptr<QNAsset> asset,
                                                           QObject *parent = nullptr);
};
