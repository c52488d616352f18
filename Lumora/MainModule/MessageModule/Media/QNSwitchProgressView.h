#pragma once

#include <platform/ui/View.h>

#include <platform/Cancelable.h>

#include <QPointer>

namespace platform {
class GestureRecognizer;
class LongPressGestureRecognizer;
class TapGestureRecognizer;
}
class QNSwitchProgressView;

// Told of every gesture of the record button (main thread).
class QNSwitchProgressViewDelegate {
public:
    virtual ~QNSwitchProgressViewDelegate() = default;
    virtual void switchProgressView(QNSwitchProgressView *view, platform::GestureRecognizer *gestureRecognizer) = 0;
};

// The camera's record button: a grey disc with a white inner disc and a progress ring that fills
// clockwise from the top. A tap and a long press go to the delegate; a press swells the button
// and shrinks the inner disc over 0.3 s, its end brings both back. Main thread.
class QNSwitchProgressView : public platform::View {
    Q_OBJECT
public:
    explicit QNSwitchProgressView(QWidget *parent = nullptr);

    // Sets the ring's end at once (a running ring animation is dropped); no layout pass.
    void setCurrentProgress(double progress);
    double progress() const { return m_progress; }
    double strokeEnd() const { return m_strokeEnd; }

    QNSwitchProgressViewDelegate *delegate() const { return m_delegate; }
    void setDelegate(QNSwitchProgressViewDelegate *delegate) { m_delegate = delegate; }

    platform::View *topView() const { return m_topView; }
    platform::TapGestureRecognizer *tapGesture() const { return m_tap; }
    platform::LongPressGestureRecognizer *longPressGesture() const { return m_longPress; }

    // The gesture handlers.
    void longPress(platform::GestureRecognizer *gesture);
    void tapAction(platform::GestureRecognizer *gesture);

    static constexpr double kRingWidth = 3.5;

protected:
    void layoutSubviews() override;
    void paintEvent(QPaintEvent *event) override;

private:
    void animateScales(double button, double inner);

    QPointer<platform::View> m_topView;
    platform::TapGestureRecognizer *m_tap = nullptr;
    platform::LongPressGestureRecognizer *m_longPress = nullptr;
    QNSwitchProgressViewDelegate *m_delegate = nullptr;
    double m_progress = 0;
    double m_strokeEnd = 0;
    platform::Cancelable m_scaleAnimation;
};
