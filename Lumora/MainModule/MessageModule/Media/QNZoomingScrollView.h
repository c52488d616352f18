#pragma once

#include "QNAsset.h"
#include "QNGestureDetectingView.h"

#include <platform/Cancelable.h>
#include <platform/NotificationCenter.h>
#include <platform/ui/ScrollView.h>

#include <QPointer>

#include <memory>

class QNRingProgressView;
class QNZoomingScrollView;

// What the zooming page reports to its page; each optional.
class QNZoomingScrollViewDelegate {
public:
    virtual ~QNZoomingScrollViewDelegate() = default;
    virtual void zoomScrollViewDidSingleTaped(QNZoomingScrollView *) {}
    virtual void zoomScrollViewDidDoubleTaped(QNZoomingScrollView *) {}
    virtual void zoomScrollViewDidLongPressed(QNZoomingScrollView *) {}
};

// The picture of a browser page: fits it to the page, zooms by pinch and double tap, plays
// animated pictures, shows very large pictures (16,000,000 pixels and more, long ones aside)
// as a copy of at most 3000 on the longer side made once per asset in the background, overlays
// a sharp crop of the full-size picture 0.5 s after the last movement while zoomed in, and
// shows a ring with the asset's progress while it loads. Taps and long presses anywhere reach
// the delegate (not owned; the page clears it).
// Main thread; the downscale runs on a background queue and hands its result back here.
class QNZoomingScrollView : public platform::ScrollView,
                            public platform::ScrollViewDelegate,
                            public QNGestureDetectingViewDelegate,
                            public QNGestureDetectingImageViewDelegate {
    Q_OBJECT
public:
    explicit QNZoomingScrollView(QWidget *parent = nullptr);
    ~QNZoomingScrollView() override;

    QNZoomingScrollViewDelegate *gestureDetectingDelegate() const { return m_delegate; }
    void setGestureDetectingDelegate(QNZoomingScrollViewDelegate *delegate) { m_delegate = delegate; }

    std::shared_ptr<QNAsset> asset() const { return m_asset.lock(); }
    // Held weakly. Clearing it cancels the old asset's loading.
    void setAsset(const std::shared_ptr<QNAsset> &asset);
    // Zoom and offset back to the start, the crop hidden.
    void prepareForReuse();
    void updateDisplayImageIfNeed();
    void displayImage(const QImage &image);
    void showLoadingIndicator();
    void hideLoadingIndicator();
    void setMaxMinZoomScalesForCurrentBounds(bool toMinimum = true);

    platform::ImageView *assetImageView() const { return m_assetImageView; }
    platform::ImageView *cropedImageView() const { return m_cropedImageView; }
    QNGestureDetectingView *tapView() const { return m_tapView; }
    QNRingProgressView *loadingIndicator() const { return m_loadingIndicator; }
    // The minimum zoom is also the zoom a picture opens at.
    double initialZoomScaleWithMinScale() const { return minimumZoomScale(); }

    static constexpr double kVeryLargePixels = 16000000.0;
    static constexpr double kDisplayCopySide = 3000.0;
    static constexpr double kMaxCropSide = 4000.0;
    static constexpr double kCropDelay = 0.5;

    // The double tap at a point of the picture (unscaled picture coordinates).
    void handleDoubleTap(QPointF pointInPicture);

    // ScrollViewDelegate
    QWidget *viewForZoomingInScrollView(platform::ScrollView *) override;
    void scrollViewWillBeginZooming(platform::ScrollView *, QWidget *) override;
    void scrollViewDidZoom(platform::ScrollView *) override;
    void scrollViewDidScroll(platform::ScrollView *) override;
    // Gesture views
    void singleTapDetected(QNGestureDetectingView *, platform::GestureRecognizer *) override;
    void doubleTapDetected(QNGestureDetectingView *, platform::GestureRecognizer *) override;
    void longPressDetected(QNGestureDetectingView *, platform::GestureRecognizer *) override;
    void singleTapDetected(platform::ImageView *, platform::GestureRecognizer *) override;
    void doubleTapDetected(platform::ImageView *, platform::GestureRecognizer *) override;
    void longPressDetected(platform::ImageView *, platform::GestureRecognizer *) override;

protected:
    void layoutSubviews() override;

signals:
    // A background downscale of a very large picture started (one per asset). Main thread.
    void downscaleStarted();

private:
    void compressSourceImage(const std::shared_ptr<QNAsset> &asset, const QImage &image);
    void resetZoomScal();
    void calculateAndSetContentsize();
    void displayImageCropedIfNeeded();
    void centrePicture();
    void placeTapView();
    void makePictureView(bool animated);
    QSizeF pictureImageSize() const;
    bool isAnimated() const;

    QNGestureDetectingView *m_tapView = nullptr;
    QNRingProgressView *m_loadingIndicator = nullptr;
    std::weak_ptr<QNAsset> m_asset;
    quintptr m_assetAddress = 0;
    QNZoomingScrollViewDelegate *m_delegate = nullptr;
    QPointer<platform::ImageView> m_assetImageView;
    QPointer<platform::ImageView> m_cropedImageView;
    platform::Cancelable m_pendingCrop;
    QSize m_limitsSize; // the bounds the zoom limits were computed for
    platform::ObserverToken m_progressObserver = 0;
};
