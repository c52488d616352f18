/*
 * Gives three kinds of view the same tap, double tap and long press reports, and lets the still
 * picture be painted from a reduced copy. The constructors go through one installer, whose
 * callbacks look up the delegate when a gesture happens, so it can be set, changed or cleared at a
 * later time. For painting, displayedImage asks reductionStep how far the picture can be halved
 * and then reuses or remakes its copy.
 */
#include "QNGestureDetectingView.h"

#include <platform/ui/Image.h>

#include <atomic>

using platform::GestureRecognizer;

void QNInstallGestureDetecting(QWidget *view, std::function<void(int taps, GestureRecognizer *)> tapped,
                               std::function<void(GestureRecognizer *)> longPressed)
{
    auto *doubleTap = new platform::TapGestureRecognizer([tapped](GestureRecognizer *g) { tapped(2, g); }, 2);
    auto *singleTap = new platform::TapGestureRecognizer([tapped](GestureRecognizer *g) { tapped(1, g); }, 1);
    // Without this link the first tap of a double tap would be reported as a single tap too.
    singleTap->requireGestureRecognizerToFail(doubleTap);
    auto *longPress = new platform::LongPressGestureRecognizer([longPressed](GestureRecognizer *g) { longPressed(g); });
    platform::addGestureRecognizer(view, singleTap);
    platform::addGestureRecognizer(view, doubleTap);
    platform::addGestureRecognizer(view, longPress);
}

QNGestureDetectingView::QNGestureDetectingView(QWidget *parent) : platform::View(parent)
{
    setUserInteractionEnabled(true);
    QNInstallGestureDetecting(
        this,
        [this](int taps, GestureRecognizer *g) {
            if (!m_delegate)
                return;
            if (taps == 2)
                m_delegate->doubleTapDetected(this, g);
            else
                m_delegate->singleTapDetected(this, g);
        },
        [this](GestureRecognizer *g) {
            if (m_delegate)
                m_delegate->longPressDetected(this, g);
        });
}

QNGestureDetectingImageView::QNGestureDetectingImageView(QWidget *parent) : platform::ImageView(parent) { commonConfig(); }

QNGestureDetectingImageView::QNGestureDetectingImageView(const QImage &image, QWidget *parent)
    : platform::ImageView(image, parent)
{
    commonConfig();
}

// Must run once per view: a second call would add a second set of recognizers and report each
// gesture twice.
void QNGestureDetectingImageView::commonConfig()
{
    setUserInteractionEnabled(true);
    QNInstallGestureDetecting(
        this,
        [this](int taps, GestureRecognizer *g) {
            if (!m_delegate)
                return;
            if (taps == 2)
                m_delegate->doubleTapDetected(this, g);
            else
                m_delegate->singleTapDetected(this, g);
        },
        [this](GestureRecognizer *g) {
            if (m_delegate)
                m_delegate->longPressDetected(this, g);
        });
}

QNGestureDetectingGifView::QNGestureDetectingGifView(QWidget *parent) : platform::AnimatedImageView(parent)
{
    setUserInteractionEnabled(true);
    // The reports carry the view as a platform::ImageView, so one delegate can serve both still
    // and animated pictures.
    QNInstallGestureDetecting(
        this,
        [this](int taps, GestureRecognizer *g) {
            if (!m_delegate)
                return;
            if (taps == 2)
                m_delegate->doubleTapDetected(this, g);
            else
                m_delegate->singleTapDetected(this, g);
        },
        [this](GestureRecognizer *g) {
            if (m_delegate)
                m_delegate->longPressDetected(this, g);
        });
}

int QNGestureDetectingImageView::reductionStep() const
{
    // The base version is named explicitly: the override below calls this method, so a virtual
    // call would recurse without end.
    const QImage shown = platform::ImageView::displayedImage();
    if (shown.isNull() || isAnimating())
        return 0;
    // The picture's pixels on screen, at the screen's own pixel density.
    const QSizeF drawn = platform::placeImage(platform::imageSize(shown), QRectF(rect()), contentMode()).size() *
                         devicePixelRatioF();
    // Halves while both sides still cover the drawn size, so the copy is never enlarged. A 4000 x
    // 3000 picture drawn at 900 x 675 pixels passes at 2000 x 1500 and 1000 x 750 but not at 500 x
    // 375, giving step 2. The tests against 0 stop the loop when the drawn size is empty.
    int step = 0;
    while (step < 12 && (shown.width() >> (step + 1)) >= drawn.width() && (shown.height() >> (step + 1)) >= drawn.height()
           && (shown.width() >> (step + 1)) > 0 && (shown.height() >> (step + 1)) > 0)
        ++step;
    return step;
}

QImage QNGestureDetectingImageView::displayedImage() const
{
    const QImage shown = platform::ImageView::displayedImage();
    const int step = reductionStep();
    if (step == 0) {
        m_reduced = QImage(); // drawn from the picture itself now: the copy is let go
        return shown;
    }
    // A resize that stays within the same step keeps the copy; another picture or another step
    // remakes it.
    if (m_reducedSource != shown.cacheKey() || m_reducedStep != step || m_reduced.isNull()) {
        // At step 2 a picture 4000 pixels wide with ratio 2 becomes 1000 wide with ratio 0.5, and
        // both measure 2000 points.
        m_reduced = shown.scaled(shown.width() >> step, shown.height() >> step, Qt::IgnoreAspectRatio,
                                 Qt::SmoothTransformation);
        // Placed as the picture itself: the same size in points.
        m_reduced.setDevicePixelRatio(shown.devicePixelRatio() * m_reduced.width() / shown.width());
        // Noted before the signal goes out, so a receiver that causes another request finds the
        // copy valid.
        m_reducedSource = shown.cacheKey();
        m_reducedStep = step;
        // Painting asks for the picture through a const path; the signal changes nothing here.
        emit const_cast<QNGestureDetectingImageView *>(this)->reducedCopyMade();
    }
    return m_reduced;
}
