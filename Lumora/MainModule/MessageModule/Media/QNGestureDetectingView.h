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

// The picture of the zooming page, reporting its gestures. A picture drawn at half its size or
// less is drawn from a reduced copy (its size halved as often as the drawn size allows), made
// once and kept while the picture and that step stay: the page repaints the picture on every
// frame of a swipe, a zoom or the loading ring, and sampling a twelve-million-pixel picture
// down to the screen each time costs many times more than drawing the copy. Main thread.
class QNGestureDetectingImageView : public platform::ImageView {
    Q_OBJECT
public:
    explicit QNGestureDetectingImageView(QWidget *parent = nullptr);
    explicit QNGestureDetectingImageView(const QImage &image, QWidget *parent = nullptr);
    QNGestureDetectingImageViewDelegate *gestureDetectingDelegate() const { return m_delegate; }
    void setGestureDetectingDelegate(QNGestureDetectingImageViewDelegate *delegate) { m_delegate = delegate; }

    // How many times the picture is halved for its drawn size now (0: drawn from itself).
    int reductionStep() const;

signals:
    // A reduced copy was made for drawing (main thread, while painting).
    void reducedCopyMade();

protected:
    QImage displayedImage() const override;

private:
    void commonConfig();
    QNGestureDetectingImageViewDelegate *m_delegate = nullptr;
    mutable QImage m_reduced;
    mutable qint64 m_reducedSource = 0; // cache key of the picture the copy was made from
    mutable int m_reducedStep = 0;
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
