#pragma once

#include "KVContactItem.h"

#include <RTCEAGLVideoView.h>

#include <platform/Cancelable.h>
#include <platform/ui/Geometry.h>
#include <platform/ui/View.h>

#include <QPointer>

#include <functional>

namespace platform {
class GestureRecognizer;
class ImageView;
class PanGestureRecognizer;
class TapGestureRecognizer;
} // namespace platform

// Dragging and tapping of a floating picture: each pan step moves the view by the step (while
// it lies on the screen), keeps it inside the margins of the first window (animated in 0.25 s
// when a step carried it out), and on lifting settles it on the nearer side (the left one when
// exactly centred); a tap is not recognised during a drag. Only taps reach the owner. Main
// thread.
class AssistiveTouchBehaviour {
public:
    explicit AssistiveTouchBehaviour(QWidget *view);
    ~AssistiveTouchBehaviour();

    platform::EdgeInsets autoEdgeInset;
    bool isTapEnable = false;
    bool isPanEnable = false;
    std::function<void()> didTapAssistiveTouchViewCallback;
    platform::TapGestureRecognizer *tapGes() const { return m_tap; }
    platform::PanGestureRecognizer *panGes() const { return m_pan; }

    void setIsTapEnable(bool enable);
    void setIsPanEnable(bool enable);
    void didTapAssistiveTouchView();
    void didPanAssistiveTouchView(platform::GestureRecognizer *pan);
    void panGestureBegin();
    void panGestureChange();
    void panGestureEnd();

    static constexpr double kMoveDuration = 0.25;

private:
    QWidget *m_view;
    QPointer<platform::TapGestureRecognizer> m_tap;
    QPointer<platform::PanGestureRecognizer> m_pan;
    platform::Cancelable m_move;
};

// The own camera's picture: a plain view that floats when small.
class QNAssistiveTouchView : public platform::View {
    Q_OBJECT
public:
    explicit QNAssistiveTouchView(QWidget *parent = nullptr);
    AssistiveTouchBehaviour &touch() { return m_touch; }
    // What the camera's frames are drawn into: a render view filling this one (no touches).
    RTCEAGLVideoView *renderView();

protected:
    void layoutSubviews() override;

private:
    AssistiveTouchBehaviour m_touch;
    QPointer<RTCEAGLVideoView> m_render;
};

// The peer's video: the framework's render view, floating when small, with a cover of the
// peer's avatar under a dark frosted sheet that the owner shows or hides.
class QNRTCVideoAssistiveTouchView : public RTCEAGLVideoView {
    Q_OBJECT
public:
    explicit QNRTCVideoAssistiveTouchView(QWidget *parent = nullptr);
    AssistiveTouchBehaviour &touch() { return m_touch; }

    KVContactItemPtr chatUser;
    // Built on first access from the picture the image cache holds for the peer's avatar (no
    // download; a plain light colour without one); it keeps that picture for its life.
    platform::ImageView *blurImageView();
    platform::ImageView *existingBlurImageView() const { return m_cover; }

    void setBackgroundColor(const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    AssistiveTouchBehaviour m_touch;
    QPointer<platform::ImageView> m_cover;
    QColor m_background;
};
