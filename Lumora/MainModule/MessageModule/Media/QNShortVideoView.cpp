/*
 * Builds the controls over the camera picture and turns touches, pinches and control-wheel turns
 * into calls on the delegate. Button presses pass through send() as action codes, and both zoom
 * paths, a pinch and a drag from the record button, meet in reportZoom(). The zoom state is three
 * numbers: the scale when the gesture began, the current scale and the last one reported.
 * Positions all come from layoutSubviews(), so the confirm animation just changes a spread value
 * and lays out again. Animation callbacks hold a guarded pointer to the view and do nothing once
 * it is gone.
 */
#include "QNShortVideoView.h"

#include "KVLocalizedHelper.h"

#include <platform/Bundle.h>
#include <platform/Device.h>
#include <platform/ui/Animation.h>
#include <platform/ui/Button.h>
#include <platform/ui/ImageView.h>
#include <platform/ui/Label.h>

#include <QGraphicsDropShadowEffect>
#include <QNativeGestureEvent>
#include <QWheelEvent>

#include <cmath>

using platform::Animation;
using platform::Bundle;
using platform::GestureRecognizer;

namespace {
// Bounds of the zoom factor sent to the delegate; reportZoom() clamps to them.
constexpr double kMinScale = 1.0;
constexpr double kMaxScale = 8.0;
constexpr QSizeF kRecordButton{74, 74};

// An empty name leaves that state without an image. The switch button is made this way because its
// icon is a separate child view, which can be turned while the button stays put.
platform::Button *imageButton(QWidget *parent, const QString &normal, const QString &pressed)
{
    auto *button = new platform::Button(platform::Button::Type::Custom, parent);
    if (!normal.isEmpty())
        button->setImage(Bundle::main().imageNamed(normal));
    if (!pressed.isEmpty())
        button->setImage(Bundle::main().imageNamed(pressed), platform::ControlState::Highlighted);
    return button;
}

double statusBarHeight() { return platform::Device::current().screen().statusBarHeight; }
} // namespace

QNShortVideoView::QNShortVideoView(QWidget *parent) : View(parent)
{
    // The gesture area lies under every other control.
    m_gestureArea = new platform::View(this);
    auto *tap = new platform::TapGestureRecognizer([this](GestureRecognizer *g) { tapHandle(g); });
    platform::addGestureRecognizer(m_gestureArea, tap);
    // Pinches come as the desktop gives them: a trackpad's zoom gesture or a control-wheel.
    m_gestureArea->installEventFilter(this);

    m_swapBtn = imageButton(this, {}, {});
    m_swapBtn->addAction(platform::ControlEvent::TouchUpInside, [this](platform::Control *) { swapAction(); });
    m_cameraView = new platform::ImageView(Bundle::main().imageNamed(QStringLiteral("btn_camera")), m_swapBtn);
    // The icon lies on top of its button, so it has to let presses through to it.
    m_cameraView->setAttribute(Qt::WA_TransparentForMouseEvents);

    m_controlView = new QNSwitchProgressView(this);
    m_controlView->setDelegate(this);

    m_revokeBtn = imageButton(this, QStringLiteral("btn_withdraw"), QStringLiteral("btn_withdraw_pressed"));
    m_revokeBtn->addAction(platform::ControlEvent::TouchUpInside, [this](platform::Control *) { revokeAction(); });
    // Retake and confirm stay hidden until showConfirmView(true).
    m_revokeBtn->hide();
    m_confirmBtn = imageButton(this, QStringLiteral("btn_confirm"), QStringLiteral("btn_confirm_pressed"));
    m_confirmBtn->addAction(platform::ControlEvent::TouchUpInside, [this](platform::Control *) { confirmAction(); });
    m_confirmBtn->hide();
    m_backBtn = imageButton(this, QStringLiteral("btn_white_downArrow"), QStringLiteral("btn_white_downArrow_pressed"));
    m_backBtn->addAction(platform::ControlEvent::TouchUpInside, [this](platform::Control *) { backAction(); });

    m_tipLabel = new platform::Label(this);
    m_tipLabel->setTextColor(Qt::white);
    QFont font = m_tipLabel->font();
    font.setPixelSize(14);
    m_tipLabel->setFont(font);
    m_tipLabel->setTextAlignment(platform::TextAlignment::Center);
    auto *shadow = new QGraphicsDropShadowEffect(m_tipLabel);
    shadow->setBlurRadius(5);
    shadow->setColor(Qt::black);
    shadow->setOffset(0, 0);
    m_tipLabel->setGraphicsEffect(shadow);
    // Sets the tip's text and runs a layout that touches all the controls made above, so it has to
    // come after them.
    setOnlyTakePhoto(false);
    m_controlView->raise();
}

void QNShortVideoView::setOnlyTakePhoto(bool only)
{
    m_onlyTakePhoto = only;
    m_tipLabel->setText(kvLocalized(only ? QStringLiteral("轻触拍照") : QStringLiteral("轻触拍照，按住摄像")));
    // The tip is sized to its text and the gesture area ends at the tip, so a new text needs a new
    // layout.
    layoutSubviews();
}

void QNShortVideoView::layoutSubviews()
{
    View::layoutSubviews();
    const double w = width(), h = height(), status = statusBarHeight();
    m_swapBtn->setGeometry(QRectF(w - 5 - 44, status, 44, 44).toRect());
    const QSizeF icon = m_cameraView->image().isNull() ? QSizeF(28, 22) : QSizeF(m_cameraView->image().size());
    // Centred at the view's trailing edge - 30 and at status-bar height / 2 + 29.
    const QPointF iconCentre(w - 30 - m_swapBtn->x(), status * 0.5 + 29 - m_swapBtn->y());
    // The centre is in the button's own coordinates: with a width of 375 and a status bar of 20
    // the button starts at (326, 20) and the icon is centred at (19, 19) inside it.
    m_cameraView->setGeometry(QRectF(iconCentre - QPointF(icon.width() / 2, icon.height() / 2), icon).toRect());
    const QRectF record(QPointF((w - kRecordButton.width()) / 2, h - 50 - kRecordButton.height()), kRecordButton);
    m_controlView->setGeometry(record.toRect());
    // The centre lies 18 to the left of a quarter of the width: at 375 wide, x is 55.75 and the
    // centre 75.75.
    m_backBtn->setGeometry(QRectF(w / 2 * 0.5 - 18 - 20, record.center().y() - 20, 40, 40).toRect());
    for (platform::Button *button : {m_revokeBtn.data(), m_confirmBtn.data()}) {
        const QImage image = button->imageForState(platform::ControlState::Normal);
        const QSizeF size = image.isNull() ? QSizeF(70, 70) : QSizeF(image.size());
        const double sideX = button == m_revokeBtn ? 40 : w - 40 - size.width();
        const double centredX = record.center().x() - size.width() / 2;
        // Runs from the record button's centre (spread 0) to the side (spread 1). For 70-wide
        // images in a 375-wide view both start at 152.5; at 0.5 retake is at 96.25 and confirm at
        // 208.75, and they end at 40 and 265.
        const double x = centredX + (sideX - centredX) * m_confirmSpread;
        button->setGeometry(QRectF(x, record.center().y() - size.height() / 2, size.width(), size.height()).toRect());
    }
    const QSizeF tip = m_tipLabel->sizeThatFits(QSizeF(w, 100));
    m_tipLabel->setGeometry(QRectF((w - tip.width()) / 2, record.top() - 25 - tip.height(), tip.width(), tip.height()).toRect());
    // Focus taps and pinches count above the tip and not beside the record button. The lower bound
    // of 0 keeps the height from going negative when the view is too short for the controls.
    m_gestureArea->setGeometry(QRectF(0, 0, w, std::max(0.0, m_tipLabel->geometry().top() * 1.0)).toRect());
}

void QNShortVideoView::send(qint64 action)
{
    if (m_delegate)
        m_delegate->shortVideoView(this, action);
}

void QNShortVideoView::swapAction() { send(1); }
void QNShortVideoView::revokeAction() { send(5); }
void QNShortVideoView::confirmAction() { send(6); }
void QNShortVideoView::backAction() { send(0); }

void QNShortVideoView::setCurrentProgress(double progress) { m_controlView->setCurrentProgress(progress); }

// Takes an absolute factor, not a step. The current scale is stored clamped, so pinching past 8
// builds up no excess for the next gesture to undo, and a factor equal to the last one reported is
// not sent again.
void QNShortVideoView::reportZoom(double factor)
{
    factor = std::clamp(factor, kMinScale, kMaxScale);
    m_effectiveScale = factor;
    if (factor == m_preScaleNum)
        return;
    if (m_delegate)
        m_delegate->zoomLens(this, factor);
    m_preScaleNum = factor;
}

void QNShortVideoView::switchProgressView(QNSwitchProgressView *, GestureRecognizer *gesture)
{
    if (dynamic_cast<platform::TapGestureRecognizer *>(gesture)) {
        send(2);
        m_backBtn->hide();
        return;
    }
    // Taps were handled above, so photo-only mode still takes photos and drops just the hold.
    if (m_onlyTakePhoto)
        return;
    switch (gesture->state()) {
    case GestureRecognizer::State::Began:
        m_backBtn->hide();
        send(3);
        break;
    case GestureRecognizer::State::Changed: {
        // Dragging the held finger above the button's top edge zooms: the whole way to the view's
        // top adds 4.
        const double y = gesture->locationInView(this).y();
        const double t = m_controlView->geometry().top();
        // With the button's top at 540 and the finger at 270, half the way up adds 2, so a gesture
        // begun at scale 1 reports 3. Below the top edge nothing is reported and the last zoom
        // stays. The test for t > 0 also keeps the division from dividing by zero.
        if (y - t <= 0 && t > 0)
            reportZoom(std::fabs((y - t) / t * 4) + m_beginGestureScale);
        break;
    }
    case GestureRecognizer::State::Ended:
    // An interrupted hold ends the recording just as a lifted finger does.
    case GestureRecognizer::State::Cancelled:
        send(4);
        // The switch and record controls stay hidden until showConfirmView(false) brings them
        // back, along with the close button hidden at the start.
        m_swapBtn->hide();
        m_controlView->hide();
        m_controlView->setCurrentProgress(0);
        // The next gesture counts from 1 again; this reset makes no zoomLens call.
        m_preScaleNum = m_beginGestureScale = m_effectiveScale = 1.0;
        break;
    default:
        break;
    }
}

// Fixes the scale that the coming gesture builds on, so zoom carries on from where the last one
// left it. The argument is unused, which lets pinchHandle() pass null.
bool QNShortVideoView::gestureRecognizerShouldBegin(GestureRecognizer *)
{
    m_beginGestureScale = m_effectiveScale;
    return true;
}

void QNShortVideoView::pinchHandle(GestureRecognizer::State state, double scale)
{
    if (state == GestureRecognizer::State::Began)
        gestureRecognizerShouldBegin(nullptr);
    // The scale is measured from the pinch's start, so it multiplies the starting scale;
    // multiplying the current one would compound with each event. Starting at 1.5, a pinch of 2
    // gives 3.
    if (state == GestureRecognizer::State::Began || state == GestureRecognizer::State::Changed)
        reportZoom(m_beginGestureScale * scale);
}

bool QNShortVideoView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_gestureArea) {
        if (event->type() == QEvent::NativeGesture) {
            auto *gesture = static_cast<QNativeGestureEvent *>(event);
            if (gesture->gestureType() == Qt::BeginNativeGesture) {
                m_pinching = true;
                m_pinchScale = 1.0;
                pinchHandle(GestureRecognizer::State::Began, 1.0);
            } else if (gesture->gestureType() == Qt::ZoomNativeGesture && m_pinching) {
                // Each event carries a relative change, so they multiply up: two events of 0.1
                // give 1.21. Zoom events without a begin before them are ignored.
                m_pinchScale *= 1.0 + gesture->value();
                pinchHandle(GestureRecognizer::State::Changed, m_pinchScale);
            } else if (gesture->gestureType() == Qt::EndNativeGesture) {
                m_pinching = false;
                pinchHandle(GestureRecognizer::State::Ended, m_pinchScale);
            }
            // Native gestures over this area end here, including the kinds not used above.
            return true;
        }
        if (event->type() == QEvent::Wheel && static_cast<QWheelEvent *>(event)->modifiers().testFlag(Qt::ControlModifier)) {
            // Each control-wheel notch is a short pinch of its own.
            const double steps = static_cast<QWheelEvent *>(event)->angleDelta().y() / 120.0;
            pinchHandle(GestureRecognizer::State::Began, 1.0);
            // A notch is 120 units of angle delta. Since the Began call takes the current zoom as
            // its start, notches compound: two up from 1 give 1.25, then 1.5625, and one down
            // divides by 1.25.
            pinchHandle(GestureRecognizer::State::Changed, std::pow(1.25, steps));
            pinchHandle(GestureRecognizer::State::Ended, std::pow(1.25, steps));
            return true;
        }
    }
    return View::eventFilter(watched, event);
}

// The gesture area starts at this view's origin, so the point can be passed unchanged to
// showFocusImageAtPoint(). The tap itself draws no square.
void QNShortVideoView::tapHandle(GestureRecognizer *gesture)
{
    if (m_delegate)
        m_delegate->focusAtPoint(this, gesture->locationInView(m_gestureArea));
}

// Made on first use, transparent to the mouse so that it doesn't catch later taps. It needs an
// explicit show() because a child added to a visible widget starts hidden.
platform::ImageView *QNShortVideoView::focusImageView()
{
    if (!m_focusImageView) {
        m_focusImageView = new platform::ImageView(Bundle::main().imageNamed(QStringLiteral("视频焦点")), this);
        m_focusImageView->setGeometry(0, 0, 65, 65);
        m_focusImageView->setAlpha(0);
        m_focusImageView->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_focusImageView->show();
        m_focusImageView->raise();
    }
    return m_focusImageView;
}

void QNShortVideoView::showFocusImageAtPoint(QPointF point)
{
    // One square at a time: calls are dropped until the flag clears, after 0.5 s of shrinking and
    // 0.5 s of rest.
    if (m_isShowFocus)
        return;
    m_isShowFocus = true;
    auto *square = focusImageView();
    // Half of the 65-wide square, which centres it on the point.
    square->move((point - QPointF(32.5, 32.5)).toPoint());
    square->setScale(1.25);
    square->setAlpha(1);
    QPointer<QNShortVideoView> self(this);
    m_focusAnimation = Animation::animate(
        0.5, [self](double t) {
            if (self && self->m_focusImageView)
                self->m_focusImageView->setScale(1.25 - 0.25 * t);
        },
        [self](bool) {
            if (!self)
                return;
            self->m_focusAnimation = platform::mainQueue().after(0.5, [self] {
                if (!self)
                    return;
                self->m_focusImageView->setAlpha(0);
                self->m_isShowFocus = false;
            });
        });
}

void QNShortVideoView::showConfirmView(bool show)
{
    m_confirmMode = show;
    // A spread still running would go on writing m_confirmSpread after the reset below.
    m_spreadAnimation.cancel();
    if (show) {
        m_tipLabel->hide();
        m_revokeBtn->show();
        m_confirmBtn->show();
        m_swapBtn->hide();
        m_controlView->hide();
        QPointer<QNShortVideoView> self(this);
        m_spreadAnimation = Animation::animate(0.3, [self](double t) {
            if (!self)
                return;
            self->m_confirmSpread = t;
            self->layoutSubviews();
        });
        return;
    }
    m_revokeBtn->hide();
    m_confirmBtn->hide();
    m_swapBtn->show();
    m_backBtn->show();
    m_controlView->show();
    // Puts both buttons back at the centre, so the next confirmation spreads from there.
    m_confirmSpread = 0;
    tipLabelAnimation();
    layoutSubviews();
}

// Also 0 while a parent of the label is hidden, whatever alpha the label has.
double QNShortVideoView::tipAlpha() const { return m_tipLabel->isVisible() ? m_tipLabel->alpha() : 0; }

void QNShortVideoView::tipLabelAnimation()
{
    m_tipLabel->show();
    // m_tipAnimation holds whichever step of the chain is pending, so one cancel stops it at any
    // stage and the sequence starts over.
    m_tipAnimation.cancel();
    QPointer<QNShortVideoView> self(this);
    // After 0.5 s it comes up over 0.3 s; a second later it fades over 1 s.
    m_tipAnimation = platform::mainQueue().after(0.5, [self] {
        if (!self)
            return;
        // Starting from the present alpha avoids a jump when the tip is restarted halfway through
        // a fade: from 0.4 it passes 0.7 at the middle of the rise.
        const double from = self->m_tipLabel->alpha();
        self->m_tipAnimation = Animation::animate(
            0.3, [self, from](double t) { if (self) self->m_tipLabel->setAlpha(from + (1 - from) * t); },
            [self](bool finished) {
                // A rise that was cut short schedules no fade.
                if (!self || !finished)
                    return;
                self->m_tipAnimation = platform::mainQueue().after(1.0, [self] {
                    if (!self)
                        return;
                    self->m_tipAnimation = Animation::animate(1.0, [self](double t) {
                        if (self)
                            self->m_tipLabel->setAlpha(1 - t);
                    });
                });
            });
    });
}

// Positive angles turn clockwise: 2 is upside down, 3 a quarter turn clockwise, 4 a quarter turn
// back. The angle runs straight from the present one to the target, so going from 3 to 4 passes
// through upright.
void QNShortVideoView::cameraImageRotateToOrientation(qint64 orientation)
{
    double radians = 0;
    switch (orientation) {
    case 2: radians = M_PI; break;
    case 3: radians = M_PI / 2; break;
    case 4: radians = -M_PI / 2; break;
    default: radians = 0; break;
    }
    const double from = m_cameraRotation;
    QPointer<QNShortVideoView> self(this);
    const QImage icon = Bundle::main().imageNamed(QStringLiteral("btn_camera"));
    m_rotateAnimation.cancel();
    m_rotateAnimation = Animation::animate(0.2, [self, from, radians, icon](double t) {
        if (!self)
            return;
        // The angle is stored at each step, so a turn that replaces this one starts where the icon
        // stands. Each frame turns the original icon, not the last frame, so smoothing losses
        // don't add up.
        self->m_cameraRotation = from + (radians - from) * t;
        if (!icon.isNull())
            self->m_cameraView->setImage(icon.transformed(QTransform().rotateRadians(self->m_cameraRotation), Qt::SmoothTransformation));
    });
}
