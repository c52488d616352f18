#pragma once

#include <platform/ui/AnimatedImageView.h>
#include <platform/ui/GestureRecognizer.h>
#include <platform/ui/ImageView.h>
#include <platform/ui/View.h>

class QNGestureDetectingView;

// What a plain gesture view reports; each optional. The recognizer gives the location.
class QNGestureDetectingViewDelegate {
public:
    virtual ~QNGestureDetectingViewDelegate() = default;
    virtual void singleTapDetected(QNGestureDetectingView *, platform::GestureRecognizer *) {}
    virtual void doubleTapDetected(QNGestureDetectingView *, platform::GestureRecognizer *) {}
    virtual void longPressDetected(QNGestureDetectingView *, platform::GestureRecognizer *) {}
};

// What a picture (or animated-picture) gesture view reports; each optional.
class QNGestureDetectingImageViewDelegate {
public:
    virtual ~QNGestureDetectingImageViewDelegate() = default;
    virtual void singleTapDetected(platform::ImageView *, platform::GestureRecognizer *) {}
    virtual void doubleTapDetected(platform::ImageView *, platform::GestureRecognizer *) {}
    virtual void longPressDetected(platform::ImageView *, platform::GestureRecognizer *) {}
};

// Installs on a view the three recognizers of the gesture views: a single tap that waits for
// the double tap to fail (so it is reported only once the double-tap time has passed), a
// double tap, and a long press reported at its start, each move and its end.
void QNInstallGestureDetecting(QWidget *view, std::function<void(int taps, platform::GestureRecognizer *)> tapped,
                               std::function<void(platform::GestureRecognizer *)> longPressed);

// A plain view that reports taps, double taps and long presses to its delegate (not owned; the
// owner clears it). The zooming page's background and the video page's gesture surface.
// Main thread.
class QNGestureDetectingView : public platform::View {
    Q_OBJECT
public:
    explicit QNGestureDetectingView(QWidget *parent = nullptr);
    QNGestureDetectingViewDelegate *gestureDetectingDelegate() const { return m_delegate; }
    void setGestureDetectingDelegate(QNGestureDetectingViewDelegate *delegate) { m_delegate = delegate; }

private:
    QNGestureDetectingViewDelegate *m_delegate = nullptr;
};

// The picture of the zooming page, reporting its gestures. Main thread.
class QNGestureDetectingImageView : public platform::ImageView {
    Q_OBJECT
public:
    explicit QNGestureDetectingImageView(QWidget *parent = nullptr);
    explicit QNGestureDetectingImageView(const QImage &image, QWidget *parent = nullptr);
    QNGestureDetectingImageViewDelegate *gestureDetectingDelegate() const { return m_delegate; }
    void setGestureDetectingDelegate(QNGestureDetectingImageViewDelegate *delegate) { m_delegate = delegate; }

private:
    void commonConfig();
    QNGestureDetectingImageViewDelegate *m_delegate = nullptr;
};

// The animated picture of the zooming page, reporting its gestures. Main thread.
class QNGestureDetectingGifView : public platform::AnimatedImageView {
    Q_OBJECT
public:
    explicit QNGestureDetectingGifView(QWidget *parent = nullptr);
    QNGestureDetectingImageViewDelegate *gestureDetectingDelegate() const { return m_delegate; }
    void setGestureDetectingDelegate(QNGestureDetectingImageViewDelegate *delegate) { m_delegate = delegate; }

private:
    QNGestureDetectingImageViewDelegate *m_delegate = nullptr;
};
