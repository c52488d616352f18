#pragma once

#include "QNSwitchProgressView.h"

#include <platform/Cancelable.h>
#include <platform/ui/GestureRecognizer.h>
#include <platform/ui/View.h>

#include <QPointer>

namespace platform {
class Button;
class ImageView;
class Label;
}
class QNShortVideoView;

// What the camera controls ask of the camera screen (main thread). The optional ones do nothing
// by default.
class QNShortVideoViewDelegate {
public:
    virtual ~QNShortVideoViewDelegate() = default;
    // 0 close, 1 switch cameras, 2 photo, 3 start recording, 4 stop recording, 5 retake, 6 confirm.
    virtual void shortVideoView(QNShortVideoView *view, qint64 action) = 0;
    virtual void zoomLens(QNShortVideoView * /*view*/, double /*factor*/) {}
    virtual void focusAtPoint(QNShortVideoView * /*view*/, QPointF /*point*/) {}
};

// The controls over the live camera picture: the record button (tap: photo; hold: record, with the
// ring; drag the held finger up: zoom), close, switch, retake and confirm buttons, the tip, the
// focus square, and zoom by pinching. Turns every gesture into an action code, a zoom factor or a
// focus point for its delegate; touches no camera. Animations run on the platform clock. Main
// thread.
class QNShortVideoView : public platform::View, public QNSwitchProgressViewDelegate, public platform::GestureRecognizerDelegate {
    Q_OBJECT
public:
    explicit QNShortVideoView(QWidget *parent = nullptr);

    QNShortVideoViewDelegate *delegate() const { return m_delegate; }
    void setDelegate(QNShortVideoViewDelegate *delegate) { m_delegate = delegate; }

    bool onlyTakePhoto() const { return m_onlyTakePhoto; }
    void setOnlyTakePhoto(bool only);
    void setCurrentProgress(double progress);
    // YES: retake and confirm slide apart from the record button's place; NO: the capture controls.
    void showConfirmView(bool show);
    void showFocusImageAtPoint(QPointF point);
    void tipLabelAnimation();
    // Device orientation 1 to 4; anything else turns the icon back.
    void cameraImageRotateToOrientation(qint64 orientation);

    // Handlers.
    void swapAction();
    void revokeAction();
    void confirmAction();
    void backAction();
    void tapHandle(platform::GestureRecognizer *gesture);
    // A pinch: its state and its scale since it began.
    void pinchHandle(platform::GestureRecognizer::State state, double scale);
    void switchProgressView(QNSwitchProgressView *view, platform::GestureRecognizer *gestureRecognizer) override;
    bool gestureRecognizerShouldBegin(platform::GestureRecognizer *gesture) override;

    platform::Button *swapBtn() const { return m_swapBtn; }
    platform::ImageView *cameraView() const { return m_cameraView; }
    platform::Button *backBtn() const { return m_backBtn; }
    platform::Label *tipLabel() const { return m_tipLabel; }
    QNSwitchProgressView *controlView() const { return m_controlView; }
    platform::Button *revokeBtn() const { return m_revokeBtn; }
    platform::Button *confirmBtn() const { return m_confirmBtn; }
    platform::View *gestureArea() const { return m_gestureArea; }
    platform::ImageView *focusImageViewIfMade() const { return m_focusImageView; }
    double cameraRotation() const { return m_cameraRotation; }
    double preScaleNum() const { return m_preScaleNum; }
    double beginGestureScale() const { return m_beginGestureScale; }
    double effectiveScale() const { return m_effectiveScale; }
    bool isShowFocus() const { return m_isShowFocus; }
    bool isConfirmMode() const { return m_confirmMode; }
    double tipAlpha() const;

protected:
    void layoutSubviews() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    platform::ImageView *focusImageView();
    void send(qint64 action);
    void reportZoom(double factor);

    QNShortVideoViewDelegate *m_delegate = nullptr;
    QPointer<platform::Button> m_swapBtn;
    QPointer<platform::ImageView> m_cameraView;
    QPointer<platform::Button> m_backBtn;
    QPointer<platform::Label> m_tipLabel;
    QPointer<QNSwitchProgressView> m_controlView;
    QPointer<platform::Button> m_revokeBtn;
    QPointer<platform::Button> m_confirmBtn;
    QPointer<platform::View> m_gestureArea;
    QPointer<platform::ImageView> m_focusImageView;
    double m_preScaleNum = 1.0;
    double m_beginGestureScale = 1.0;
    double m_effectiveScale = 1.0;
    bool m_isShowFocus = false;
    bool m_onlyTakePhoto = false;
    bool m_confirmMode = false;
    double m_confirmSpread = 0; // 0 centred on the record button, 1 at the sides
    double m_cameraRotation = 0;
    bool m_pinching = false;
    double m_pinchScale = 1.0;
    platform::Cancelable m_tipAnimation, m_focusAnimation, m_spreadAnimation, m_rotateAnimation;
};
