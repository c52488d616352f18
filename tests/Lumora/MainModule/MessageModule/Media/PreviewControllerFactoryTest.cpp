// The browser's factory of pages: the page class picked by the asset's type, holding that asset.
#include "KVApp.h"
#include "TestSupport.h"

#include "QNGifPreviewController.h"
#include "QNImagePreviewController.h"
#include "QNPreviewControllerFactory.h"
#include "QNVideoPreviewController.h"

#include <gtest/gtest.h>

#include <memory>

// A table runs known and unknown asset types through the factory: the three known types get their
// own page class, while QNAssetTypeNone, 7 and -1 fall back to the plain base page. Names come
// from the meta-objects, so a subclass handed out where the base is expected fails.
TEST(PreviewControllerFactory, PicksThePageByTheAssetsTypeAndHandsItTheAsset)
{
    const struct {
        qint64 type;
        const char *className;
    } cases[] = {
        {QNAssetTypePicture, QNImagePreviewController::staticMetaObject.className()},
        {QNAssetTypeAnimatedPicture, QNGifPreviewController::staticMetaObject.className()},
        {QNAssetTypeVideo, QNVideoPreviewController::staticMetaObject.className()},
        {QNAssetTypeNone, QNPreviewController::staticMetaObject.className()},
        {7, QNPreviewController::staticMetaObject.className()},
        {-1, QNPreviewController::staticMetaObject.className()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        auto asset = std::make_shared<QNAsset>();
        asset->type = c.type;
        // The factory returns a raw pointer that the caller must delete; the unique_ptr does so at
        // the end of each round.
        std::unique_ptr<QNPreviewController> page(
            QNPreviewControllerFactory::previewControllerWithAsset(KVApp::shared().chatLinks(), asset));
        ASSERT_TRUE(page);
        EXPECT_STREQ(page->metaObject()->className(), c.className);
        // Compares pointers: the page holds this very asset, not a copy of it.
        EXPECT_EQ(page->asset(), asset);
    }
    // No asset at all: the empty base page, and no asset on it.
    std::unique_ptr<QNPreviewController> empty(
        QNPreviewControllerFactory::previewControllerWithAsset(KVApp::shared().chatLinks(), nullptr));
    ASSERT_TRUE(empty);
    EXPECT_STREQ(empty->metaObject()->className(), QNPreviewController::staticMetaObject.className());
    EXPECT_EQ(empty->asset(), nullptr);
    testsupport::drainEvents();
}
