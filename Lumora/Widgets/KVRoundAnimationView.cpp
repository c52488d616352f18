/*
 * Paints a full ring and an arc turning over it, both described by small layer records. The
 * presence of these records is the running state: startAnimation() creates them, stopAnimation()
 * clears them, and without them applyConfigure() and paintEvent() draw nothing. Starting, resizing
 * and configuration updates all pass through applyConfigure(), which recomputes the records from
 * the configuration and the view's height. The angle comes from a repeating animation stored under
 * a key on the view.
 */
#include "KVRoundAnimationView.h"

#include <platform/ui/RepeatingAnimation.h>

#include <QPainter>
#include <QPainterPath>

#include <numbers>

using platform::RepeatingAnimation;

std::shared_ptr<KVRoundAnimationViewConfigure> KVRoundAnimationViewConfigure::defaultConfigure()
{
    return std::make_shared<KVRoundAnimationViewConfigure>();
}

KVRoundAnimationView::KVRoundAnimationView(QWidget *parent) : View(parent) {}

KVRoundAnimationView::~KVRoundAnimationView() = default;

KVRoundAnimationViewConfigure &KVRoundAnimationView::configure()
{
    if (!m_configure)
        m_configure = KVRoundAnimationViewConfigure::defaultConfigure();
    return *m_configure;
}

void KVRoundAnimationView::updateWithConfigure(const std::function<void(KVRoundAnimationViewConfigure &)> &block)
{
    KVRoundAnimationViewConfigure &c = configure();
    if (block)
        block(c);
    // Keeps the width difference in applyConfigure() from going negative, which would push the arc
    // outside the ring. An arc of 8 on a ring of 5 becomes 5.
    if (c.inLineWidth > c.outLineWidth)
        c.inLineWidth = c.outLineWidth;
    applyConfigure();
}

KVRoundAnimationView::MaskedLayer KVRoundAnimationView::maskFor(double lineWidth, double inset, double start,
                                                                 double end, const QColor &color) const
{
    MaskedLayer layer;
    layer.color = color;
    layer.lineWidth = lineWidth;
    // This is the radius of the stroke's centre line, so half the line width lies outside it.
    // Height 40 and width 5 give 17.5, with the outer edge at 20. The view's width plays no part.
    layer.radius = (height() - lineWidth - inset) / 2;
    layer.strokeStart = start;
    layer.strokeEnd = end;
    return layer;
}

void KVRoundAnimationView::applyConfigure()
{
    if (!m_backgroundLayer || !m_animationLayer)
        return;
    const KVRoundAnimationViewConfigure &c = configure();
    const double diff = c.outLineWidth - c.inLineWidth;
    // With height 40, ring 6 and arc 2, diff is 4 and the ring covers radii 14 to 20. Insets 0, 4
    // and 8 put the arc's centre line at 19, 17 and 15, so it covers 18 to 20, 16 to 18 or 14 to
    // 16.
    const double inset = c.position == 1 ? diff : c.position == 2 ? 2 * diff : 0;
    m_backgroundLayer = maskFor(c.outLineWidth, 0, 0, 1, c.outBackgroundColor);
    m_animationLayer = maskFor(c.inLineWidth, inset, c.strokeStart, c.strokeEnd, c.inBackgroundColor);
    // The turn is replaced just when its duration differs, so a resize or a new colour does not
    // make the arc jump.
    if (RepeatingAnimation *turn = rotationAnimation(); turn && turn->duration() != c.duration) {
        // A new duration starts the turn again at its new speed (paused stays paused).
        const bool paused = turn->isPaused();
        auto *next = RepeatingAnimation::rotation(c.duration);
        RepeatingAnimation::add(this, QLatin1String(kRotationKey), next);
        if (paused)
            next->pause();
    }
    update();
}

void KVRoundAnimationView::startAnimation()
{
    // Empty records are enough to pass the guard in applyConfigure(), which then fills them.
    m_backgroundLayer = MaskedLayer{};
    m_animationLayer = MaskedLayer{};
    m_isPause = false;
    // The old turn goes first, so applyConfigure() finds none to restart.
    RepeatingAnimation::remove(this, QLatin1String(kRotationKey));
    applyConfigure();
    RepeatingAnimation::add(this, QLatin1String(kRotationKey), RepeatingAnimation::rotation(configure().duration));
    update();
}

void KVRoundAnimationView::stopAnimation()
{
    m_backgroundLayer.reset();
    m_animationLayer.reset();
    RepeatingAnimation::remove(this, QLatin1String(kRotationKey));
    update();
}

void KVRoundAnimationView::pauseAnimation()
{
    if (m_isPause)
        return;
    m_isPause = true;
    if (RepeatingAnimation *turn = rotationAnimation())
        turn->pause();
}

void KVRoundAnimationView::resumeAnimation()
{
    if (!m_isPause)
        return;
    m_isPause = false;
    if (RepeatingAnimation *turn = rotationAnimation())
        turn->resume();
}

RepeatingAnimation *KVRoundAnimationView::rotationAnimation() const
{
    return RepeatingAnimation::forKey(this, QLatin1String(kRotationKey));
}

double KVRoundAnimationView::rotationAngle() const
{
    const RepeatingAnimation *turn = rotationAnimation();
    return turn ? turn->value() : 0.0;
}

void KVRoundAnimationView::resizeEvent(QResizeEvent *event)
{
    View::resizeEvent(event);
    // The radii derive from the height, so they are stale after a resize.
    applyConfigure();
}

void KVRoundAnimationView::paintEvent(QPaintEvent *event)
{
    View::paintEvent(event);
    if (!m_backgroundLayer || !m_animationLayer)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF centre(width() / 2.0, height() / 2.0);
    auto stroke = [&](const MaskedLayer &layer) {
        // A view too small for its line gives a negative radius, for example (4 - 5) / 2 = -0.5,
        // and is not drawn.
        if (layer.radius <= 0 || layer.lineWidth <= 0 || layer.strokeEnd <= layer.strokeStart || !layer.color.isValid())
            return;
        const QRectF circle(centre.x() - layer.radius, centre.y() - layer.radius, 2 * layer.radius, 2 * layer.radius);
        QPainterPath arc;
        // From three o'clock, clockwise on screen (negative angles in Qt's terms).
        arc.arcMoveTo(circle, -360.0 * layer.strokeStart);
        // The sweep is the length of the arc, with its end capped at a full circle: 0 to 0.2 gives
        // -72 degrees.
        arc.arcTo(circle, -360.0 * layer.strokeStart, -360.0 * (qMin(layer.strokeEnd, 1.0) - layer.strokeStart));
        p.setPen(QPen(layer.color, layer.lineWidth, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        p.drawPath(arc);
    };
    stroke(*m_backgroundLayer);
    p.save();
    // Moving the origin to the centre and back makes the arc turn about the middle of the view
    // instead of its top left corner.
    p.translate(centre);
    p.rotate(rotationAngle() * 180.0 / std::numbers::pi);
    p.translate(-centre);
    stroke(*m_animationLayer);
    p.restore();
}
