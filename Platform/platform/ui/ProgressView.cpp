#include "ProgressView.h"

#include "Animation.h"
#include "Style.h"

#include <QPainter>
#include <QPointer>

namespace platform {

ProgressView::ProgressView(QWidget *parent)
    : View(parent), m_tint(SystemColor::tint()), m_track(QColor(229, 229, 234))
{
    resize(150, int(kBarHeight));
}

ProgressView::~ProgressView() { m_animation.cancel(); }

void ProgressView::setProgress(float progress, bool animated)
{
    const float clamped = qBound(0.0f, progress, 1.0f);
    m_animation.cancel();
    m_animation = {};
    m_progress = clamped;
    if (!animated) {
        m_shown = clamped;
        update();
        return;
    }
    const double from = m_shown;
    QPointer<ProgressView> self(this);
    m_animation = Animation::animate(kAnimationDuration, [self, from, clamped](double t) {
        if (!self)
            return;
        self->m_shown = from + (clamped - from) * t;
        self->update();
    });
}

void ProgressView::setProgressTintColor(const QColor &color)
{
    m_tint = color;
    update();
}

void ProgressView::setTrackTintColor(const QColor &color)
{
    m_track = color;
    update();
}

QSizeF ProgressView::sizeThatFits(const QSizeF &size) const { return QSizeF(size.width(), kBarHeight); }

void ProgressView::paintEvent(QPaintEvent *event)
{
    View::paintEvent(event);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track(rect());
    const double radius = track.height() / 2;
    p.setPen(Qt::NoPen);
    p.setBrush(m_track);
    p.drawRoundedRect(track, radius, radius);
    if (m_shown <= 0)
        return;
    p.setBrush(m_tint);
    p.drawRoundedRect(QRectF(track.topLeft(), QSizeF(track.width() * m_shown, track.height())), radius, radius);
}

} // namespace platform
