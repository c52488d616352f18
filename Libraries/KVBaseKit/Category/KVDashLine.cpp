/*
 * Lays a child widget that lets mouse events through over a view and paints one dashed line across
 * it. The widget is sized and placed once, from the view's size at the call, so it does not follow
 * a later resize.
 */
#include "KVDashLine.h"

#include <QPainter>

namespace {
class DashLineLayer : public QWidget {
public:
    DashLineLayer(QWidget *parent, double thickness, int spacing, const QColor &color)
        : QWidget(parent), m_thickness(thickness), m_spacing(spacing), m_color(color)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

    double thickness() const { return m_thickness; }
    int spacing() const { return m_spacing; }
    QColor color() const { return m_color; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPen pen(m_color, m_thickness, Qt::CustomDashLine, Qt::FlatCap, Qt::RoundJoin);
        // Dash lengths in points; the painter counts them in pen widths.
        const double unit = m_thickness > 0 ? m_thickness : 1.0;
        // Thickness 2 and spacing 5 give 2.5 pen widths, which is 5 points again. The lower bound
        // keeps a spacing of 0 from making an empty pattern.
        const double dash = qMax(0.01, m_spacing / unit);
        pen.setDashPattern({dash, dash});
        p.setPen(pen);
        p.drawLine(QPointF(0, 0), QPointF(width(), height()));
    }

private:
    double m_thickness;
    int m_spacing;
    QColor m_color;
};
} // namespace

QWidget *kv_drawDashLine(QWidget *view, double thickness, double lineSpacing, const QColor &lineColor,
                         qint64 dashLineType)
{
    if (!view)
        return nullptr;
    auto *layer = new DashLineLayer(view, thickness, int(lineSpacing), lineColor);
    const QSize size = view->size();
    // A layer's position is its centre.
    const QPoint centre = dashLineType != 0 ? QPoint(size.width() / 2, 0) : QPoint(0, size.height() / 2);
    // In a 100 x 40 view the top left lands at (-50, 0) for type 0 and at (0, -20) otherwise.
    layer->setGeometry(QRect(centre - QPoint(size.width() / 2, size.height() / 2), size));
    // A child added to a view already on screen stays hidden until it is shown.
    layer->show();
    layer->raise();
    return layer;
}
