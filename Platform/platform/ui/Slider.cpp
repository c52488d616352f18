/*
 * Draws a horizontal slider and turns drags of its thumb into values. Painting, the press test and
 * the conversion from x to value all get their geometry from the two overridable rectangle
 * functions, so a subclass that reshapes the slider changes what is drawn and how it drags
 * together. A press on the thumb starts a drag, moves update the value, and the release ends it.
 * The setters only store, clamp and repaint; events go out from the mouse handlers alone.
 */
#include "Slider.h"

#include "Style.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

namespace platform {

namespace {
// A thumb smaller than a finger is still grabbed from this far around its centre.
constexpr double kMinimumHitSide = 44;
} // namespace

Slider::Slider(QWidget *parent) : Control(parent) {}

void Slider::setValue(double value, bool)
{
    // qBound needs an ordered range; the two limit setters keep m_min at or below m_max.
    value = qBound(m_min, value, m_max);
    if (value == m_value)
        return;
    m_value = value;
    update();
}

void Slider::setMinimumValue(double value)
{
    // The newest limit wins: with a range of 0 to 1, a minimum of 5 gives the range 5 to 5 and
    // moves the value to 5, without an event.
    m_min = value;
    if (m_max < m_min)
        m_max = m_min;
    m_value = qBound(m_min, m_value, m_max);
    update();
}

void Slider::setMaximumValue(double value)
{
    m_max = value;
    if (m_min > m_max)
        m_min = m_max;
    m_value = qBound(m_min, m_value, m_max);
    update();
}

void Slider::setMinimumTrackTintColor(const QColor &color)
{
    m_minTrack = color;
    update();
}

void Slider::setMaximumTrackTintColor(const QColor &color)
{
    m_maxTrack = color;
    update();
}

void Slider::setThumbTintColor(const QColor &color)
{
    m_thumbTint = color;
    update();
}

void Slider::setThumbImage(const QImage &image)
{
    m_thumbImage = image;
    update();
}

QRectF Slider::trackRectForBounds(const QRectF &bounds) const
{
    return QRectF(bounds.x(), bounds.center().y() - kTrackHeight / 2, bounds.width(), kTrackHeight);
}

QRectF Slider::thumbRectForBounds(const QRectF &bounds, const QRectF &trackRect, double value) const
{
    const double span = m_max - m_min;
    // An empty range would divide by zero, so the thumb then rests at the left end.
    const double fraction = span > 0 ? (qBound(m_min, value, m_max) - m_min) / span : 0.0;
    // The travel is one thumb width shorter than the track, so the thumb stays inside it: on a
    // track 131 wide, a fraction of 0.5 puts the left edge at 50 and the centre at 65.5.
    const double x = trackRect.x() + (trackRect.width() - kThumbSide) * fraction;
    return QRectF(x, bounds.center().y() - kThumbSide / 2, kThumbSide, kThumbSide);
}

QRectF Slider::drawnTrackRect() const
{
    const QRectF bounds(rect());
    const QRectF track = trackRectForBounds(bounds);
    return QRectF(track.x(), bounds.center().y() - track.height() / 2, track.width(), track.height());
}

QRectF Slider::drawnThumbRect() const
{
    const QRectF bounds(rect());
    return thumbRectForBounds(bounds, trackRectForBounds(bounds), m_value);
}

QSizeF Slider::sizeThatFits(const QSizeF &size) const
{
    return QSizeF(size.width() < QWIDGETSIZE_MAX ? size.width() : 118, kThumbSide);
}

double Slider::valueForX(double x) const
{
    const QRectF bounds(rect());
    const QRectF track = trackRectForBounds(bounds);
    // Measures the thumb centre at both limits and interpolates between them. In bounds 131 wide
    // the centres are 15.5 and 115.5, so x 65.5 in a range of 0 to 10 gives 5.
    const double c0 = thumbRectForBounds(bounds, track, m_min).center().x();
    const double c1 = thumbRectForBounds(bounds, track, m_max).center().x();
    // With no room to travel, as at a width of 31 or less with the default rectangles, the minimum
    // is the answer.
    if (c1 <= c0)
        return m_min;
    const double fraction = qBound(0.0, (x - c0) / (c1 - c0), 1.0);
    return m_min + (m_max - m_min) * fraction;
}

void Slider::paintEvent(QPaintEvent *event)
{
    View::paintEvent(event);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track = drawnTrackRect();
    const QRectF thumb = drawnThumbRect();
    const double radius = track.height() / 2;
    // Bounding the seam to the track keeps both clip widths from going negative.
    const double split = qBound(track.left(), thumb.center().x(), track.right());
    const QColor minColor = m_minTrack.isValid() ? m_minTrack : SystemColor::tint();
    const QColor maxColor = m_maxTrack.isValid() ? m_maxTrack : QColor(0x78, 0x78, 0x80, 0x33);
    QPainterPath whole;
    whole.addRoundedRect(track, radius, radius);
    p.save();
    p.setClipRect(QRectF(track.left(), track.top(), split - track.left(), track.height()));
    p.fillPath(whole, minColor);
    p.restore();
    p.save();
    p.setClipRect(QRectF(split, track.top(), track.right() - split, track.height()));
    p.fillPath(whole, maxColor);
    p.restore();

    if (!m_thumbImage.isNull()) {
        // Pixels become logical units: 62 pixels at a ratio of 2 are drawn 31 wide.
        const QSizeF s = QSizeF(m_thumbImage.size()) / m_thumbImage.devicePixelRatio();
        p.drawImage(QRectF(thumb.center() - QPointF(s.width() / 2, s.height() / 2), s), m_thumbImage);
        return;
    }
    if (thumb.isEmpty())
        return;
    // The round thumb with a soft shadow under it.
    const QRectF knob = thumb.adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 30));
    p.drawEllipse(knob.translated(0, qMin(1.5, knob.height() * 0.08)));
    p.setBrush(m_thumbTint.isValid() ? m_thumbTint : QColor(Qt::white));
    p.setPen(QPen(QColor(0, 0, 0, 25), 0.5));
    p.drawEllipse(knob);
}

void Slider::mousePressEvent(QMouseEvent *event)
{
    if (!isEnabled() || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const QRectF thumb = drawnThumbRect();
    // The default thumb of 31 gains 6.5 on each side; one larger than 44 gains nothing.
    const double dx = qMax(0.0, (kMinimumHitSide - thumb.width()) / 2);
    const double dy = qMax(0.0, (kMinimumHitSide - thumb.height()) / 2);
    if (!thumb.adjusted(-dx, -dy, dx, dy).contains(event->position())) {
        event->ignore();
        return;
    }
    m_dragging = true;
    m_changedWhileDragging = false;
    // Subtracted on each move, so the thumb does not jump to centre itself under the pointer.
    m_grabOffset = event->position().x() - thumb.center().x();
    Control::mousePressEvent(event);
}

void Slider::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragging)
        return;
    const double value = valueForX(event->position().x() - m_grabOffset);
    if (value != m_value) {
        m_value = value;
        m_changedWhileDragging = true;
        update();
        if (m_continuous) {
            // A handler may delete the slider, so members may be touched after the send only while
            // self is set.
            QPointer<Slider> self(this);
            sendActionsForControlEvents(ControlEvent::ValueChanged);
            if (!self)
                return;
        }
    }
}

void Slider::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_dragging)
        return;
    // Cleared before handlers run, so a move delivered from inside one no longer drags.
    m_dragging = false;
    QPointer<Slider> self(this);
    // The flag records that some move changed the value, so a thumb dragged away and back still
    // sends.
    if (!m_continuous && m_changedWhileDragging)
        sendActionsForControlEvents(ControlEvent::ValueChanged);
    if (self)
        Control::mouseReleaseEvent(event);
}

} // namespace platform
