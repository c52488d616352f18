/*
 * Shows an asset's picture in a scroll view that zooms it, and reports taps to a delegate.
 * setAsset and the preview notification both lead to updateDisplayImageIfNeed, which picks the
 * best image at hand; displayImage then sets the content size before the zoom limits that depend
 * on it. A very large picture is shown as a smaller copy scaled on a background queue, and once
 * zoomed in and at rest, a sharp crop of the original is laid over the visible part. The asset is
 * held weakly, so code that runs later looks it up again.
 */
#include "QNZoomingScrollView.h"

#include "QNRingProgressView.h"

#include <platform/DispatchQueue.h>
#include <platform/ui/AnimatedImage.h>

#include <QSet>

#include <atomic>
#include <cmath>

namespace {

// Made on first use and never deleted, so it is not torn down under a running downscale when the
// program exits.
platform::ConcurrentQueue &zoomingDownscaleQueue()
{
    static auto *queue = new platform::ConcurrentQueue(QStringLiteral("com.lumora.zooming.downscale"), 1);
    return *queue;
}

// Computed in floating point, since 50000 x 50000 pixels would overflow an int.
double zoomingPixels(const QSizeF &size) { return size.width() * size.height(); }

} // namespace

QNZoomingScrollView::QNZoomingScrollView(QWidget *parent) : platform::ScrollView(parent)
{
    setUserInteractionEnabled(true);
    setBackgroundColor(Qt::black);
    setScrollDelegate(this);
    m_tapView = new QNGestureDetectingView;
    m_tapView->setObjectName(QStringLiteral("zoomingTapView"));
    m_tapView->setBackgroundColor(Qt::black);
    m_tapView->setGestureDetectingDelegate(this);
    placeTapView();
    makePictureView(false);

    m_loadingIndicator = new QNRingProgressView(this);
    m_loadingIndicator->setObjectName(QStringLiteral("zoomingLoadingIndicator"));
    m_loadingIndicator->setFrame(QRectF(140, 30, 40, 40));
    m_loadingIndicator->hide();

    // Handlers match the asset by address. A freed asset's address can be used again by another
    // one, so the weak pointer must also still be alive.
    QPointer<QNZoomingScrollView> self(this);
    platform::NotificationCenter::defaultCenter().addObserver(
        QNAssetPreviewDidLoadNotification,
        [self](const platform::Notification &n) {
            if (self && self->m_assetAddress && n.object.value<quintptr>() == self->m_assetAddress && !self->m_asset.expired())
                self->updateDisplayImageIfNeed();
        },
        this);
    m_progressObserver = platform::NotificationCenter::defaultCenter().addObserver(
        QNAssetLoadingPregressNotification,
        [self](const platform::Notification &n) {
            const QVariantMap info = n.object.toMap();
            const quintptr address = info.value(kLoadingAssetKey).value<quintptr>();
            const double fraction = info.value(kAssetLoadedProgressKey).toDouble();
            // The indicator is touched on the main thread only. The asset is checked there, not
            // before the hop, because the view may have been given another one in between.
            platform::runOnMain([self, address, fraction] {
                if (self && self->m_assetAddress && address == self->m_assetAddress && !self->m_asset.expired())
                    self->m_loadingIndicator->setProgress(fraction);
            });
        },
        this);
}

QNZoomingScrollView::~QNZoomingScrollView()
{
    m_pendingCrop.cancel();
    platform::NotificationCenter::defaultCenter().removeObserver(m_progressObserver);
    // The view is its own scroll delegate; left set, the base destructor could call into the part
    // already destroyed.
    setScrollDelegate(nullptr);
}

// Asks the asset and not the class of the picture view, because a view made for an animation is
// kept when a still picture follows.
bool QNZoomingScrollView::isAnimated() const
{
    const auto shown = asset();
    return shown && shown->type == QNAssetTypeAnimatedPicture;
}

// The old view is deleted later, so that a gesture handler of its own still on the stack can
// finish. The new one has no size until displayImage gives it a picture.
void QNZoomingScrollView::makePictureView(bool animated)
{
    if (m_assetImageView)
        m_assetImageView->deleteLater();
    platform::ImageView *view = nullptr;
    if (animated) {
        auto *gif = new QNGestureDetectingGifView;
        gif->setGestureDetectingDelegate(this);
        view = gif;
    } else {
        auto *image = new QNGestureDetectingImageView;
        image->setGestureDetectingDelegate(this);
        view = image;
    }
    view->setObjectName(QStringLiteral("zoomingPicture"));
    view->setContentMode(platform::ContentMode::ScaleToFill);
    view->setBackgroundColor(Qt::black);
    m_assetImageView = view;
    setContentGeometry(view, QRectF(width() / 2.0, height() / 2.0, 0, 0));
}

void QNZoomingScrollView::setAsset(const std::shared_ptr<QNAsset> &asset)
{
    const std::shared_ptr<QNAsset> old = m_asset.lock();
    // Only taking the asset away cancels its load; changing to another asset lets the old load run
    // on.
    if (!asset && old)
        old->cancelAnyLoading();
    m_asset = asset;
    m_assetAddress = quintptr(asset.get());
    if (!asset)
        return;
    if (asset->type == QNAssetTypeAnimatedPicture && !qobject_cast<QNGestureDetectingGifView *>(m_assetImageView.data()))
        makePictureView(true);
    // Must come before the loading check: displayImage hides the indicator, so one shown earlier
    // would vanish at once.
    updateDisplayImageIfNeed();
    if (asset->loadingInProgress())
        showLoadingIndicator();
}

void QNZoomingScrollView::updateDisplayImageIfNeed()
{
    const std::shared_ptr<QNAsset> shown = asset();
    if (!shown)
        return;
    if (shown->underlyingImage.isNull()) {
        // A large local picture's screen-sized preview, while its whole picture is decoded.
        displayImage(shown->previewImage.isNull() ? shown->displayPlaceholderImage() : shown->previewImage);
        return;
    }
    const QImage &image = shown->underlyingImage;
    // Long pictures (type 1) are shown whole whatever their pixel count; for the others a very
    // large image goes through the smaller copy.
    if (zoomingPixels(image.size()) < kVeryLargePixels || shown->resolutionType() == 1) {
        displayImage(image);
        return;
    }
    if (!shown->compressedImage.isNull()) {
        displayImage(shown->compressedImage);
        return;
    }
    compressSourceImage(shown, image);
    // The placeholder is used only when nothing is on screen, so a preview already shown stays
    // until the copy is ready.
    if (m_assetImageView && m_assetImageView->image().isNull())
        displayImage(shown->displayPlaceholderImage());
}

// The longer side becomes kDisplayCopySide and the other keeps the proportion: a 12000 x 6000
// picture gets a copy half as high as it is wide. The work holds the image but only a weak
// reference to the asset, which may be freed meanwhile.
void QNZoomingScrollView::compressSourceImage(const std::shared_ptr<QNAsset> &asset, const QImage &image)
{
    // One copy per asset: a downscale already on its way is not started again.
    static QSet<quintptr> running;
    const quintptr address = quintptr(asset.get());
    if (running.contains(address))
        return;
    running.insert(address);
    emit downscaleStarted();
    const QSizeF size = image.size();
    const QSize target = size.width() >= size.height()
        ? QSize(int(kDisplayCopySide), int(size.height() * kDisplayCopySide / size.width()))
        : QSize(int(size.width() * kDisplayCopySide / size.height()), int(kDisplayCopySide));
    std::weak_ptr<QNAsset> weakAsset = asset;
    QPointer<QNZoomingScrollView> self(this);
    zoomingDownscaleQueue().async([image, target, weakAsset, self, address] {
        QImage copy = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // If scaling fails, the full image stands in as the copy, so the asset is not sent for
        // downscaling again and again.
        if (copy.isNull())
            copy = image;
        platform::mainQueue().async([copy, weakAsset, self, address] {
            // Removed before the owner is checked; otherwise a freed asset would leave its address
            // behind and block a later asset placed there.
            running.remove(address);
            const std::shared_ptr<QNAsset> owner = weakAsset.lock();
            if (!owner)
                return;
            owner->compressedImage = copy;
            // The copy is stored with its asset in any case, but drawn only if this view still
            // shows that asset.
            if (self && self->asset() == owner)
                self->displayImage(copy);
        });
    });
}

// Picture and content sizes are set in unscaled units, so displayImage brings the zoom back to 1
// before it changes them.
void QNZoomingScrollView::resetZoomScal()
{
    setMaximumZoomScale(1);
    setMinimumZoomScale(1);
    setZoomScale(minimumZoomScale());
}

void QNZoomingScrollView::displayImage(const QImage &image)
{
    if (!m_assetImageView)
        return;
    const bool animated = isAnimated();
    // A null image leaves the old picture in place and only refits its zoom.
    if (image.isNull()) {
        hideLoadingIndicator();
    } else if (!animated && image.cacheKey() == m_assetImageView->image().cacheKey()) {
        hideLoadingIndicator();
        setMaxMinZoomScalesForCurrentBounds(false);
        setNeedsLayout();
        return;
    } else {
        resetZoomScal();
        setContentSize(QSizeF(0, 0));
        hideLoadingIndicator();
        const std::shared_ptr<QNAsset> shown = asset();
        auto *gif = qobject_cast<platform::AnimatedImageView *>(m_assetImageView.data());
        if (animated && gif && shown && !shown->imageData.isEmpty()) {
            gif->setImage(shown->displayPlaceholderImage());
            gif->setAnimatedImage(platform::AnimatedImage::animatedImageWithGIFData(shown->imageData));
            gif->startAnimating();
        } else {
            // A leftover animation must go, because pictureImageSize prefers its first frame and
            // would measure the old picture.
            if (gif)
                gif->setAnimatedImage(nullptr);
            m_assetImageView->setImage(image);
        }
        m_assetImageView->show();
        calculateAndSetContentsize();
    }
    setMaxMinZoomScalesForCurrentBounds();
    setNeedsLayout();
}

// For an animation the first frame counts, since the view's plain image is only the placeholder
// and may differ in size.
QSizeF QNZoomingScrollView::pictureImageSize() const
{
    if (!m_assetImageView)
        return {};
    if (auto *gif = qobject_cast<platform::AnimatedImageView *>(m_assetImageView.data()); gif && gif->animatedImage())
        return gif->animatedImage()->imageAtIndex(0).size();
    return m_assetImageView->image().size();
}

void QNZoomingScrollView::calculateAndSetContentsize()
{
    const QSizeF size = pictureImageSize();
    setContentGeometry(m_assetImageView, QRectF(QPointF(0, 0), size));
    setContentSize(size);
    const std::shared_ptr<QNAsset> shown = asset();
    // A long picture's content is as wide as the page: 1000 x 10000 on a page 400 wide gives 400 x
    // 4000, which agrees with its minimum zoom of 0.4.
    if (shown && shown->resolutionType() == 1 && !isAnimated() && size.width() > 0)
        setContentSize(QSizeF(width(), size.height() * width() / size.width()));
}

// On a 400 x 800 page, a 3000 x 2000 picture gets a minimum of 0.133 (the width fits) and a
// maximum of 7.5. A 200 x 100 picture opens at 1, and as 1 / m is only 0.5, its maximum becomes 1
// + 3 = 4. A long 1000 x 10000 one gets 0.4, so it fills the width, and 12.5. Nothing changes
// while the picture or the view is empty, which also avoids dividing by zero.
void QNZoomingScrollView::setMaxMinZoomScalesForCurrentBounds(bool toMinimum)
{
    const QSizeF image = pictureImageSize();
    if (!m_assetImageView || image.isEmpty() || width() <= 0 || height() <= 0)
        return;
    // Remembered so that layoutSubviews refits only after a change of size; otherwise every layout
    // would throw away the user's zoom.
    m_limitsSize = size();
    const double xs = width() / image.width();
    const double ys = height() / image.height();
    const double m = qMin(xs, ys);
    const std::shared_ptr<QNAsset> shown = asset();
    double minimum;
    if (shown && shown->resolutionType() == 1)
        minimum = xs <= 1 ? xs : 1; // a long picture narrower than the page opens at 1
    else
        minimum = xs >= 1 && ys >= 1 ? 1 : m;
    const double maximum = 1 / m > minimum ? 1 / m : minimum + 3;
    // The limits apply to the picture at its own size.
    const double current = zoomScale();
    // The limits are first widened around the current scale and then set, so the minimum is at no
    // step above the maximum.
    setMinimumZoomScale(qMin(minimum, current));
    setMaximumZoomScale(qMax(maximum, current));
    setMinimumZoomScale(minimum);
    setMaximumZoomScale(maximum);
    setZoomScale(toMinimum ? minimum : qBound(minimum, current, maximum));
    centrePicture();
}

// An axis on which the picture is smaller than the view is centred, and the other starts at 0. A
// picture 400 x 267 on a 400 x 800 page lands at y = 266.
void QNZoomingScrollView::centrePicture()
{
    if (!m_assetImageView)
        return;
    const QRectF frame = contentGeometry(m_assetImageView);
    const double x = frame.width() < width() ? std::floor(float((width() - frame.width()) / 2)) : 0;
    const double y = frame.height() < height() ? std::floor(float((height() - frame.height()) / 2)) : 0;
    if (frame.topLeft() != QPointF(x, y))
        setContentGeometry(m_assetImageView, QRectF(QPointF(x, y), frame.size()));
}

void QNZoomingScrollView::layoutSubviews()
{
    platform::ScrollView::layoutSubviews();
    // New bounds (the page laid out, the interface turned): the limits follow and the picture
    // is fitted again.
    if (size() != m_limitsSize && !pictureImageSize().isEmpty())
        setMaxMinZoomScalesForCurrentBounds();
    // Placed after the refit, which can change the scale and with it the visible part.
    placeTapView();
    centrePicture();
    if (m_loadingIndicator)
        m_loadingIndicator->setFrame(QRectF(width() / 2.0 - 20, height() / 2.0 - 20, 40, 40));
}

void QNZoomingScrollView::showLoadingIndicator()
{
    m_loadingIndicator->show();
    m_loadingIndicator->raise();
    m_loadingIndicator->startSpinProgressBackgroundLayer();
}

void QNZoomingScrollView::hideLoadingIndicator()
{
    m_loadingIndicator->hide();
    // Reset so that the next load does not open with the progress of the last one.
    m_loadingIndicator->setProgress(0);
    m_loadingIndicator->stopSpinProgressBackgroundLayer();
    m_loadingIndicator->lower();
}

// The asset and picture stay; only zoom, position and crop are put back.
void QNZoomingScrollView::prepareForReuse()
{
    setZoomScale(minimumZoomScale());
    setContentOffset(QPointF(0, 0));
    centrePicture();
    if (m_cropedImageView && !m_cropedImageView->isHidden()) {
        m_cropedImageView->hide();
        m_cropedImageView->lower();
    }
}

QWidget *QNZoomingScrollView::viewForZoomingInScrollView(platform::ScrollView *) { return m_assetImageView; }

void QNZoomingScrollView::scrollViewWillBeginZooming(platform::ScrollView *, QWidget *)
{
    setScrollEnabled(true);
    // The crop was cut for the old scale and would no longer fit the picture beneath it.
    if (m_cropedImageView) {
        m_cropedImageView->hide();
        m_cropedImageView->lower();
    }
}

void QNZoomingScrollView::scrollViewDidZoom(platform::ScrollView *)
{
    centrePicture();
    placeTapView();
}

void QNZoomingScrollView::placeTapView()
{
    // Behind the picture, over what is on screen, wherever the content has moved.
    setContentGeometry(m_tapView, visibleContentRect());
    m_tapView->lower();
}

void QNZoomingScrollView::scrollViewDidScroll(platform::ScrollView *)
{
    placeTapView();
    // Each scroll restarts the wait, so the costly crop is cut only after kCropDelay without
    // movement.
    m_pendingCrop.cancel();
    QPointer<QNZoomingScrollView> self(this);
    m_pendingCrop = platform::mainQueue().after(kCropDelay, [self] {
        if (self)
            self->displayImageCropedIfNeeded();
    });
}

void QNZoomingScrollView::displayImageCropedIfNeeded()
{
    const std::shared_ptr<QNAsset> shown = asset();
    if (!shown || shown->originImage.isNull() || zoomingPixels(shown->originImage.size()) <= kVeryLargePixels)
        return;
    // At the minimum zoom, or with content smaller than the view, the crop would add nothing.
    if (qFuzzyCompare(zoomScale(), minimumZoomScale()) || contentSize().width() < width() ||
        contentSize().height() < height())
        return;
    // Original pixels per content point. An original 12000 wide over content 1200 wide gives 10,
    // so a 400 x 800 page at offset (100, 50) needs the 4000 x 8000 pixels from (1000, 500),
    // provided neither side exceeds kMaxCropSide.
    const double e = shown->originImage.width() / contentSize().width();
    const QRectF visible(contentOffset() * e, QSizeF(width() * e, height() * e));
    if (visible.width() > kMaxCropSide || visible.height() > kMaxCropSide)
        return;
    const QImage crop = shown->originImage.copy(visible.toAlignedRect());
    if (crop.isNull())
        return;
    if (!m_cropedImageView) {
        auto *view = new platform::ImageView(shown->underlyingImage);
        view->setObjectName(QStringLiteral("zoomingCrop"));
        view->setContentMode(platform::ContentMode::ScaleToFill);
        view->hide();
        m_cropedImageView = view;
    }
    // Placed in content coordinates, so the crop moves along with the picture while scrolling.
    setContentGeometry(m_cropedImageView, QRectF(contentOffset(), QSizeF(width(), height())));
    m_cropedImageView->setImage(crop);
    if (m_cropedImageView->isHidden()) {
        m_cropedImageView->show();
        m_cropedImageView->raise();
    }
}

// p is in the picture's unscaled coordinates. From a scale that is neither the minimum nor the
// initial one, the tap zooms back out; otherwise it zooms in around p.
void QNZoomingScrollView::handleDoubleTap(QPointF p)
{
    if (m_delegate)
        m_delegate->zoomScrollViewDidDoubleTaped(this);
    const double zoom = zoomScale();
    if (!qFuzzyCompare(zoom, minimumZoomScale()) && !qFuzzyCompare(zoom, initialZoomScaleWithMinScale())) {
        setZoomScale(minimumZoomScale(), true);
        return;
    }
    const QSizeF image = pictureImageSize();
    if (image.isEmpty())
        return;
    const double W = width(), H = height();
    double s;
    // Fills the width first, then the height, and otherwise goes halfway between the limits; a gap
    // of up to one point counts as filled. A 3000 x 2000 picture at 0.133 on a 400 x 800 page
    // already fills the width, so s = 800 / 2000 = 0.4, and the 1000 x 2000 area around p is
    // shown.
    if (image.width() * zoom - W < -1)
        s = W / image.width();
    else if (image.height() * zoom - H < -1)
        s = H / image.height();
    else
        s = (maximumZoomScale() + minimumZoomScale()) / 2;
    const QSizeF shown(W / s, H / s);
    zoomToRect(QRectF(p - QPointF(shown.width() / 2, shown.height() / 2), shown), true);
}

// The background and the picture report through separate delegate interfaces; both end in the same
// delegate calls, so a tap beside the picture counts like one on it.
void QNZoomingScrollView::singleTapDetected(QNGestureDetectingView *, platform::GestureRecognizer *)
{
    if (m_delegate)
        m_delegate->zoomScrollViewDidSingleTaped(this);
}

void QNZoomingScrollView::doubleTapDetected(QNGestureDetectingView *, platform::GestureRecognizer *g)
{
    // The background's point in the picture's own (unscaled) coordinates.
    const QPointF inView = g->locationInView(this);
    const QPointF origin = m_assetImageView ? contentGeometry(m_assetImageView).topLeft() : QPointF();
    // With the picture at y = 266, no scroll offset and a zoom of 0.1333, a tap at (200, 400)
    // becomes (200, 134) / 0.1333, about (1500, 1005). Beside the picture the result lies outside
    // its bounds.
    handleDoubleTap((contentOffset() + inView - origin) / zoomScale());
}

void QNZoomingScrollView::longPressDetected(QNGestureDetectingView *, platform::GestureRecognizer *)
{
    if (m_delegate)
        m_delegate->zoomScrollViewDidLongPressed(this);
}

void QNZoomingScrollView::singleTapDetected(platform::ImageView *, platform::GestureRecognizer *)
{
    if (m_delegate)
        m_delegate->zoomScrollViewDidSingleTaped(this);
}

void QNZoomingScrollView::doubleTapDetected(platform::ImageView *view, platform::GestureRecognizer *g)
{
    handleDoubleTap(g->locationInView(view) / zoomScale());
}

void QNZoomingScrollView::longPressDetected(platform::ImageView *, platform::GestureRecognizer *)
{
    if (m_delegate)
        m_delegate->zoomScrollViewDidLongPressed(this);
}
