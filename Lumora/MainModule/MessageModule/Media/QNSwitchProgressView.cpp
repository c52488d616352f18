/*
 * Shows a value as an arc around a round button and turns gestures on it into delegate calls and
 * scale changes. setCurrentProgress() stores the value and asks for a repaint; paintEvent() draws
 * the arc from what was stored. Both gesture handlers call the delegate first, and the long press
 * then animates the two scales. Corner radii and arc follow the width, so the outline is a circle
 * only while the view is square.
 */
#include "QNSwitchProgressView.h"

#include "KVHexString.h"
#include "Theme.h"

#include <platform/ui/Animation.h>
#include <platform/ui/GestureRecognizer.h>

#include <QPainter>

using platform::GestureRecognizer;

QNSwitchProgressView::QNSwitchProgressView(QWidget *parent) : View(parent)
{
    setBackgroundColor(colorWithHexString(QStringLiteral("#d9d4d1")));
    m_topView = new platform::View(this);
    m_topView->setBackgroundColor(Qt::white);
    m_longPress = new platform::LongPressGestureRecognizer([this](GestureRecognizer *g) { longPress(g); });
    m_tap = new platform::TapGestureRecognizer([this](GestureRecognizer *g) { tapAction(g); });
    platform::addGestureRecognizer(this, m_longPress);
    platform::addGestureRecognizer(this, m_tap);
}

void QNSwitchProgressView::layoutSubviews()
{
    View::layoutSubviews();
    // At 80 by 80 the outer radius is 40, and the inner disc is 60 by 60 at (10, 10) with radius
    // 30.
    setCornerRadius(width() / 2.0);
    // 20 points narrower and lower than the button, centred.
    const QSizeF inner(std::max(0, width() - 20), std::max(0, height() - 20));
    m_topView->setGeometry(QRectF(QPointF((width() - inner.width()) / 2, (height() - inner.height()) / 2), inner).toRect());
    m_topView->setCornerRadius(inner.width() / 2.0);
    update();
}

void QNSwitchProgressView::paintEvent(QPaintEvent *event)
{
    View::paintEvent(event);
    if (m_strokeEnd <= 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(buttonNormalBackgroundColor(), kRingWidth);
    pen.setCapStyle(Qt::FlatCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // Half the pen lies outside the path, so the radius gives up that half: at width 80 it is
    // 38.25 and the ring's outer edge lands on 40. Arc angles count sixteenths of a degree, so
    // 0.25 spans -1440.
    const double radius = (width() - kRingWidth) / 2.0;
    const QRectF circle(width() / 2.0 - radius, height() / 2.0 - radius, 2 * radius, 2 * radius);
    // From the top, clockwise (Qt's angles run counter-clockwise from three o'clock).
    painter.drawArc(circle, 90 * 16, -int(std::lround(m_strokeEnd * 360 * 16)));
}

void QNSwitchProgressView::setCurrentProgress(double progress)
{
    // Kept unclamped for progress(): 1.2 reads back as 1.2 while the ring stops at 1.
    m_progress = progress;
    m_strokeEnd = std::clamp(progress, 0.0, 1.0);
    update();
}

void QNSwitchProgressView::tapAction(GestureRecognizer *gesture)
{
    if (m_delegate)
        m_delegate->switchProgressView(this, gesture);
}

void QNSwitchProgressView::longPress(GestureRecognizer *gesture)
{
    if (m_delegate)
        m_delegate->switchProgressView(this, gesture);
    switch (gesture->state()) {
    case GestureRecognizer::State::Began:
        animateScales(1.62, 0.48);
        break;
    case GestureRecognizer::State::Ended:
    case GestureRecognizer::State::Cancelled:
        animateScales(1.0, 1.0);
        break;
    default:
        break;
    }
}

void QNSwitchProgressView::animateScales(double button, double inner)
{
    // The old run stops and the new one starts from the scales now reached, so a release while the
    // button stands at 1.3 shrinks it from there without a jump.
    m_scaleAnimation.cancel();
    const double fromButton = scale(), fromInner = m_topView->scale();
    QPointer<QNSwitchProgressView> self(this);
    m_scaleAnimation = platform::Animation::animate(0.3, [self, fromButton, fromInner, button, inner](double t) {
        if (!self)
            return;
        self->setScale(fromButton + (button - fromButton) * t);
        self->m_topView->setScale(fromInner + (inner - fromInner) * t);
    });
}
