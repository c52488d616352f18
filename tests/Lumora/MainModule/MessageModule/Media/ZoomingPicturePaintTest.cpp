// The zooming page's picture drawn small: from a reduced copy made once per picture and halving
// step, the pixels where the picture's own would be.
#include "TestSupport.h"

#include "QNGestureDetectingView.h"
#include "QNZoomingScrollView.h"

#include <gtest/gtest.h>

#include <QPainter>

namespace {

// Four quarters of four colours, so that a copy drawn wrong way round or shifted shows.
QImage quarteredPicture(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    QPainter p(&image);
    p.fillRect(0, 0, w / 2, h / 2, Qt::red);
    p.fillRect(w / 2, 0, w - w / 2, h / 2, Qt::green);
    p.fillRect(0, h / 2, w / 2, h - h / 2, Qt::blue);
    p.fillRect(w / 2, h / 2, w - w / 2, h - h / 2, Qt::yellow);
    return image;
}

std::shared_ptr<QNAsset> paintTestAsset(const QImage &image)
{
    auto asset = std::make_shared<QNAsset>();
    asset->type = QNAssetTypePicture;
    asset->underlyingImage = image;
    asset->originImage = image;
    asset->originResolution = image.size();
    return asset;
}

} // namespace

TEST(ZoomingPicturePaint, APictureDrawnSmallComesFromOneReducedCopyPerStepAndShowsTheSamePixels)
{
    testsupport::ManualClock clock;
    QNZoomingScrollView zoom;
    zoom.resize(375, 667);
    zoom.show();
    // Twelve million pixels, under the size that the page downscales in the background.
    const QImage picture = quarteredPicture(4000, 3000);
    auto asset = paintTestAsset(picture);
    auto *view = qobject_cast<QNGestureDetectingImageView *>(zoom.assetImageView());
    ASSERT_TRUE(view);
    // Counted from before the picture is first painted (showing it paints it).
    quint64 reducedCopies = 0;
    QObject::connect(view, &QNGestureDetectingImageView::reducedCopyMade, [&reducedCopies] { ++reducedCopies; });
    quint64 before = reducedCopies;
    zoom.setAsset(asset);
    testsupport::drainEvents();
    ASSERT_EQ(zoom.assetImageView(), view);
    ASSERT_EQ(view->image().cacheKey(), picture.cacheKey());

    // The zoom, the halving steps the drawn size allows, and the copies each set of repaints makes.
    ASSERT_EQ(view->devicePixelRatioF(), 1.0);
    const struct {
        double zoom;
        int step;
        int copies;
    } rows[] = {
        {zoom.minimumZoomScale(), 3, 1},       // fitted: 375 points wide, from a copy 500 wide
        {zoom.minimumZoomScale() * 1.2, 3, 0}, // a little closer: the same copy
        {0.25, 2, 1},
        {0.5, 1, 1},
        {1.0, 0, 0}, // at its own size: drawn from the picture itself
        {zoom.minimumZoomScale(), 3, 1},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.zoom);
        zoom.setZoomScale(row.zoom);
        EXPECT_EQ(view->reductionStep(), row.step);
        QImage shot;
        for (int i = 0; i < 4; ++i)
            shot = zoom.grab().toImage();
        EXPECT_EQ(reducedCopies - before, quint64(row.copies));
        before = reducedCopies;
        // Each quarter where the picture puts it.
        const QRectF frame = zoom.contentGeometry(view).translated(-zoom.contentOffset());
        const struct {
            double x, y;
            QColor color;
        } quarters[] = {{0.25, 0.25, Qt::red}, {0.75, 0.25, Qt::green}, {0.25, 0.75, Qt::blue}, {0.75, 0.75, Qt::yellow}};
        for (const auto &q : quarters) {
            const QPointF at(frame.left() + frame.width() * q.x, frame.top() + frame.height() * q.y);
            if (!QRectF(zoom.rect()).contains(at))
                continue;
            EXPECT_EQ(shot.pixelColor((at * shot.devicePixelRatio()).toPoint()), q.color) << at.x() << "," << at.y();
        }
    }
    // The picture itself is never changed or copied for drawing.
    EXPECT_EQ(view->image().cacheKey(), picture.cacheKey());
    EXPECT_EQ(asset->underlyingImage.cacheKey(), picture.cacheKey());

    // Another picture: a copy of its own, once.
    const QImage other = quarteredPicture(3000, 4000);
    view->setImage(other);
    zoom.setZoomScale(zoom.minimumZoomScale());
    before = reducedCopies;
    zoom.grab();
    zoom.grab();
    EXPECT_EQ(reducedCopies - before, 1u);
}
