/*
 * Draws a ring whose state lives in a few members: the setters and the timer only change them and
 * ask for a repaint, and paintEvent turns them into arcs.
 */
#include "QNRingProgressView.h"

#include <platform/DispatchQueue.h>

#include <QPainter>
#include <QPointer>

QNRingProgressView::QNRingProgressView(QWidget *parent) : platform::View(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QNRingProgressView::~QNRingProgressView() { m_spin.cancel(); }

void QNRingProgressView::setProgress(double progress)
{
    m_progress = qBound(0.0, progress, 1.0);
    update();
}

void QNRingProgressView::startSpinProgressBackgroundLayer()
{
    if (m_spinning)
        return;
    m_spinning = true;
    QPointer<QNRingProgressView> self(this);
    m_spin = platform::mainQueue().every(1.0 / 30, [self] {
        if (!self)
            return;
        // 12 degrees at 30 ticks a second is one full turn per second, and the wrap keeps the
        // angle under 360.
        self->m_angle = std::fmod(self->m_angle + 12, 360);
        self->update();
    });
}

void QNRingProgressView::stopSpinProgressBackgroundLayer()
{
    m_spinning = false;
    m_spin.cancel();
    update();
}

void QNRingProgressView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF ring(width() / 2.0 - radius, height() / 2.0 - radius, radius * 2, radius * 2);
    QColor track = strokeColor;
    track.setAlphaF(0.3);
    p.setPen(QPen(track, lineWidth));
    p.drawEllipse(ring);
    p.setPen(QPen(strokeColor, lineWidth, Qt::SolidLine, Qt::RoundCap));
    // Qt counts sixteenths of a degree, counter-clockwise from three o'clock: 90 * 16 is the top,
    // and progress 0.25 spans -1440, a clockwise quarter.
    if (m_progress > 0)
        p.drawArc(ring, 90 * 16, int(-m_progress * 360 * 16));
    else if (m_spinning)
        p.drawArc(ring, int(-m_angle * 16), 60 * 16);
}
