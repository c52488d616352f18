/*
 * Draws a flat bar whose filled part moves toward the value set last. setProgress stores the
 * target at once, then either jumps the drawn value to it or lets an animation move it; paintEvent
 * reads only the drawn value.
 */
#include "ProgressView.h"

#include "Animation.h"

#include <QPainter>

namespace platform {

ProgressView::ProgressView(QWidget *parent) : View(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

// The animation's callback holds a bare this, so it must stop before the view goes.
ProgressView::~ProgressView() { m_animation.cancel(); }

void ProgressView::setProgress(double progress, bool animated)
{
    progress = qBound(0.0, progress, 1.0);
    m_animation.cancel();
    m_progress = progress;
    if (!animated || Animation::effectiveDuration(kAnimationDuration) <= 0) {
        m_displayed = progress;
        update();
        return;
    }
    // Starting from what is drawn avoids a jump when one change interrupts another: from 0.2 to
    // 0.6, t = 0.5 draws 0.4.
    const double from = m_displayed;
    m_animation = Animation::animate(kAnimationDuration, [this, from, progress](double t) {
        m_displayed = from + (progress - from) * t;
        update();
    });
}

void ProgressView::setProgressTintColor(const QColor &color)
{
    m_progressTint = color;
    update();
}

void ProgressView::setTrackTintColor(const QColor &color)
{
    m_trackTint = color;
    update();
}

QSizeF ProgressView::sizeThatFits(const QSizeF &size) const { return QSizeF(size.width(), 2); }

void ProgressView::paintEvent(QPaintEvent *event)
{
    View::paintEvent(event);
    QPainter p(this);
    if (m_trackTint.isValid() && m_trackTint.alpha() > 0)
        p.fillRect(rect(), m_trackTint);
    const double filled = width() * m_displayed;
    if (filled > 0 && m_progressTint.isValid())
        p.fillRect(QRectF(0, 0, filled, height()), m_progressTint);
}

} // namespace platform
