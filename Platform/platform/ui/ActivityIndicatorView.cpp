/*
 * Draws a ring of fading spokes and moves the bright one along on a main-queue timer. The ticker's
 * callback advances m_step and asks for a repaint, and paintEvent() works out the opacity of each
 * spoke from that step. Stopping cancels the ticker but keeps the step, so the next start goes on
 * from there.
 */
#include "ActivityIndicatorView.h"

#include "../DispatchQueue.h"

#include <QPainter>
#include <QPointer>

namespace platform {

namespace {
constexpr int kSpokes = 12;
}

ActivityIndicatorView::ActivityIndicatorView(Style style, QWidget *parent)
    : View(parent), m_style(style), m_color(QColor(0x99, 0x99, 0x99))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    sizeToFit();
    setVisible(false);
}

ActivityIndicatorView::~ActivityIndicatorView() { m_ticker.cancel(); }

void ActivityIndicatorView::setStyle(Style style)
{
    m_style = style;
    sizeToFit();
    updateGeometry();
    update();
}

void ActivityIndicatorView::setColor(const QColor &color)
{
    m_color = color;
    update();
}

void ActivityIndicatorView::setHidesWhenStopped(bool hides)
{
    m_hidesWhenStopped = hides;
    // While animating the view stays visible; stopAnimating() applies the new setting later.
    if (!m_animating)
        setVisible(!hides);
}

void ActivityIndicatorView::startAnimating()
{
    setVisible(true);
    if (m_animating)
        return;
    m_animating = true;
    QPointer<ActivityIndicatorView> self(this);
    // One step every 1/12 second gives one full turn a second.
    m_ticker = mainQueue().every(1.0 / kSpokes, [self] {
        if (!self)
            return;
        self->m_step = (self->m_step + 1) % kSpokes;
        self->update();
    });
}

void ActivityIndicatorView::stopAnimating()
{
    m_ticker.cancel();
    m_animating = false;
    if (m_hidesWhenStopped)
        setVisible(false);
    update();
}

QSizeF ActivityIndicatorView::sizeThatFits(const QSizeF &) const
{
    return m_style == Style::Large ? QSizeF(37, 37) : QSizeF(20, 20);
}

QSize ActivityIndicatorView::sizeHint() const { return sizeThatFits({}).toSize(); }

void ActivityIndicatorView::paintEvent(QPaintEvent *event)
{
    View::paintEvent(event);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double side = qMin(width(), height());
    const double outer = side / 2.0;
    const double inner = outer * 0.45;
    const double thickness = qMax(2.0, side * 0.09);
    p.translate(width() / 2.0, height() / 2.0);
    for (int i = 0; i < kSpokes; ++i) {
        // The spoke at the current step is brightest; those behind it fade out.
        const int age = (m_step - i + kSpokes) % kSpokes;
        // With m_step 2, spoke 2 has age 0 and full alpha, spoke 1 has age 1 and 0.93 of it, and
        // spoke 3 has age 11 and 0.23. Adding kSpokes above keeps the remainder from going
        // negative.
        QColor c = m_color;
        c.setAlphaF(float(c.alphaF() * (1.0 - age * 0.07)));
        QPen pen(c, thickness, Qt::SolidLine, Qt::RoundCap);
        p.setPen(pen);
        p.save();
        p.rotate(i * 360.0 / kSpokes);
        // The outer end is drawn in by half the pen's width, so that the round cap stops at the
        // edge instead of being clipped.
        p.drawLine(QPointF(0, -inner), QPointF(0, -outer + thickness / 2));
        p.restore();
    }
}

} // namespace platform
