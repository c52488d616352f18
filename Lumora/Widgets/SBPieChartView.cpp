/*
 * Paints a progress pie by layering filled sectors, where each later fill covers the earlier ones.
 */
#include "SBPieChartView.h"

#include <QPainter>
#include <QPainterPath>

SBPieChartView::SBPieChartView(QWidget *parent) : View(parent) { setBackgroundColor(Qt::transparent); }

void SBPieChartView::updateDownloadedBytes(double fraction)
{
    m_downloadBytes = fraction;
    update();
}

void SBPieChartView::paintEvent(QPaintEvent *event)
{
    View::paintEvent(event);
    QPainter p(this);
    drawRect(&p, QRectF(rect()));
}

void SBPieChartView::drawRect(QPainter *p, const QRectF &rect) const
{
    p->setRenderHint(QPainter::Antialiasing);
    const QPointF centre = rect.center();
    // A sector of inset m and fraction f: from twelve o'clock, clockwise, closed at the centre.
    auto sector = [&](double inset, double fraction, const QColor &color) {
        // An inset of half the shorter side or more leaves no radius, and the sector is skipped.
        const double radius = qMin(rect.width(), rect.height()) / 2 - inset;
        if (radius <= 0 || fraction <= 0)
            return;
        const QRectF circle(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
        QPainterPath path;
        path.moveTo(centre);
        // Qt counts angles anticlockwise from three o'clock, so 90 is the top and a negative sweep
        // runs clockwise: 0.25 sweeps -90 degrees and ends at three o'clock. Fractions above 1
        // draw a full disc.
        path.arcTo(circle, 90, -360.0 * qMin(fraction, 1.0));
        path.closeSubpath();
        p->fillPath(path, color);
    };
    switch (m_type) {
    case 1:
        sector(0, 1, m_circleBackgroundColor);
        sector(0, m_downloadBytes, m_progressColor);
        // With a 60 × 60 rectangle and offset 3, the cover has radius 30 - 9 = 21 and leaves a
        // ring 9 wide.
        sector(3 * m_radiusOffset, 1, m_progressBackgroundColor);
        break;
    case 2:
        sector(m_radiusOffset, m_downloadBytes, m_progressColor);
        break;
    case 3:
        p->setPen(QPen(m_circleBackgroundColor, 1));
        p->setBrush(Qt::NoBrush);
        // Half a unit inwards keeps the 1-wide stroke inside the rectangle.
        p->drawEllipse(rect.adjusted(0.5, 0.5, -0.5, -0.5));
        sector(m_radiusOffset, 1, m_progressBackgroundColor);
        sector(m_radiusOffset, m_downloadBytes, m_progressColor);
        break;
    default:
        break;
    }
}
