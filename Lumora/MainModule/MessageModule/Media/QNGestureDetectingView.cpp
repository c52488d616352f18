#include "QNGestureDetectingView.h"

using platform::GestureRecognizer;

void QNInstallGestureDetecting(QWidget *view, std::function<void(int taps, GestureRecognizer *)> tapped,
                               std::function<void(GestureRecognizer *)> longPressed)
{
    auto *doubleTap = new platform::TapGestureRecognizer([tapped](GestureRecognizer *g) { tapped(2, g); }, 2);
    auto *singleTap = new platform::TapGestureRecognizer([tapped](GestureRecognizer *g) { tapped(1, g); }, 1);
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
