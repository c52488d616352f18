#include "QNBubbleAnimationView.h"

#include <platform/ui/Style.h>

#include <QPainter>

#include <cmath>
#include <numbers>

namespace {

constexpr double kPi = std::numbers::pi;

// An arc as the phone draws it with its clockwise flag set in a y-down system: from angle a to
// angle b (radians, a point at angle t lies at centre + r (cos t, sin t)), always towards
// growing angles. The path runs a line to the arc's start first when it is elsewhere.
void addClockwiseArc(QPainterPath &path, const QPointF &c, double r, double a, double b)
{
    double sweep = b - a;
    while (sweep < 0)
        sweep += 2 * kPi;
    while (sweep > 2 * kPi)
        sweep -= 2 * kPi;
    // Qt counts degrees counter-clockwise on screen, so both angle and sweep change sign.
    path.arcTo(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r), -a * 180 / kPi, -sweep * 180 / kPi);
}

QPointF onCircle(const QPointF &c, double r, double angle)
{
    return c + r * QPointF(std::cos(angle), std::sin(angle));
}

double distanceBetween(const QPointF &a, const QPointF &b) { return std::hypot(b.x() - a.x(), b.y() - a.y()); }

} // namespace

QNBubbleAnimationView::QNBubbleAnimationView(const QRectF &frame, QWidget *parent)
    : platform::View(parent), m_borderColor(platform::SystemColor::red())
{
    setFrame(frame);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void QNBubbleAnimationView::setOringinCenter(const QPointF &center)
{
    m_oringinCenter = center;
    m_currentMovingPoint = center;
    // Distance, radii and neck start afresh with the origin, so a new drag never shows the end
    // of the last one.
    followPoint(center);
    update();
}

void QNBubbleAnimationView::setCurrentMovingPoint(const QPointF &point)
{
    m_currentMovingPoint = point;
    followPoint(point);
    if (m_currentDistance > m_maxDistance)
        m_currentState = StateBroken;
    update();
}

void QNBubbleAnimationView::setRadius(double radius)
{
    m_radius = radius;
    m_maxDistance = 8 * radius;
    followPoint(m_currentMovingPoint);
    update();
}

void QNBubbleAnimationView::followPoint(const QPointF &point)
{
    const double d = distanceBetween(m_oringinCenter, point);
    m_currentDistance = d;
    // The circle left behind shrinks faster than the dragged one; within the break distance
    // both stay positive.
    m_fromRadius = m_radius - 0.09 * d;
    m_toRadius = m_radius - 0.05 * d;
    m_viscosity = m_maxDistance > 0 ? 1 - d / m_maxDistance : 0;
}

void QNBubbleAnimationView::setBadgeNumber(qint32 number)
{
    m_badgeNumber = number;
    update();
}

void QNBubbleAnimationView::setBorderColor(const QColor &color)
{
    m_borderColor = color;
    update();
}

void QNBubbleAnimationView::clearViewState()
{
    m_currentState = StateLinked;
    update();
}

bool QNBubbleAnimationView::isBroken() const
{
    return m_currentDistance > m_maxDistance || m_currentState == StateBroken;
}

QPainterPath QNBubbleAnimationView::bezierPathWithFromPoint(const QPointF &from, const QPointF &to, double r1,
                                                            double r2, double scale)
{
    QPainterPath path;
    const double d = distanceBetween(from, to);
    if (d <= std::abs(r1 - r2)) {
        // One circle holds the other (equal centres included): the larger alone.
        const QPointF c = r1 >= r2 ? from : to;
        const double r = std::max(r1, r2);
        path.moveTo(onCircle(c, r, 0));
        addClockwiseArc(path, c, r, 0, 2 * kPi);
        path.closeSubpath();
        return path;
    }
    const double dx = to.x() - from.x();
    const double dy = to.y() - from.y();
    const double slope = std::atan(dy / dx);
    const double theta = dx < 0 ? slope + kPi : slope;        // from A towards B
    const double thetaBack = dx < 0 ? slope : slope + kPi;    // from B towards A
    const double alpha = std::acos(std::abs(r1 - r2) / d);
    const double beta = r1 < r2 ? kPi - alpha : alpha;
    const double gamma = r1 < r2 ? alpha : kPi - alpha;

    const QPointF p0 = onCircle(from, r1, theta + beta);
    path.moveTo(p0);
    addClockwiseArc(path, from, r1, theta + beta, theta - beta);
    if (d > r1 + r2) {
        // Apart: a neck of two curves bulging towards the line between the centres.
        const QPointF mid = (from + to) / 2;
        const double m = (r1 + r2) / 2;
        const QPointF c2 = mid + m * scale * QPointF(std::sin(theta), -std::cos(theta));
        const QPointF c1 = mid + m * scale * QPointF(std::sin(thetaBack), -std::cos(thetaBack));
        const QPointF p1 = onCircle(to, r2, thetaBack + gamma);
        path.quadTo(c2, p1);
        addClockwiseArc(path, to, r2, thetaBack + gamma, thetaBack - gamma);
        path.quadTo(c1, p0);
    } else {
        addClockwiseArc(path, to, r2, thetaBack + gamma, thetaBack - gamma);
    }
    path.closeSubpath();
    return path;
}

void QNBubbleAnimationView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor color = m_borderColor;
    if (isBroken()) {
        const double r = m_radius;
        const QPointF c = m_currentMovingPoint;
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(c, r + 1, r + 1);
        const bool many = m_badgeNumber > 99;
        const QString text = many ? QStringLiteral("99+") : QString::number(m_badgeNumber);
        const double size = many ? 10 : (r >= 9 ? 12 : 10);
        const double dy = r < 9 ? 1 : (many ? 2 : 0);
        p.setPen(Qt::white);
        p.setFont(platform::boldSystemFont(size));
        p.drawText(QRectF(c.x() - r, c.y() - r + dy, 2 * r, 2 * r), Qt::AlignCenter, text);
        return;
    }
    const QPainterPath path =
        bezierPathWithFromPoint(m_oringinCenter, m_currentMovingPoint, m_fromRadius, m_toRadius, m_viscosity);
    p.setPen(QPen(color, 1));
    p.setBrush(color);
    p.drawPath(path);
}
