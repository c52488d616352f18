/*
 * Draws a row of steps and maps the pointer to the nearest one. The paint code and the mouse
 * handlers share the same margin, so xForStep and stepForX stay inverse to each other. Press, move
 * and release all end in moveTo, which drops repeats of the current step. The public style fields
 * are read when needed and schedule no repaint when changed.
 */
#include "StepSlider.h"

#include "Style.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace platform {

StepSlider::StepSlider(QWidget *parent) : Control(parent), labelFont(systemFont(16)) {}

void StepSlider::setMaxCount(qint64 count)
{
    // At least two steps keep m_maxCount - 1 above zero, since xForStep divides by it. An index of
    // 3 becomes 1 when the count shrinks to 2.
    m_maxCount = std::max<qint64>(2, count);
    m_index = std::clamp<qint64>(m_index, 0, m_maxCount - 1);
    update();
}

void StepSlider::setIndex(qint64 index)
{
    m_index = std::clamp<qint64>(index, 0, m_maxCount - 1);
    update();
}

void StepSlider::setLabels(const QStringList &labels)
{
    m_labels = labels;
    update();
}

double StepSlider::edgeMargin() const
{
    // Room at each end for the knob and for half of the widest label, so no label is cut.
    const QFontMetricsF fm(labelFont);
    double widest = 0;
    for (const QString &label : m_labels)
        widest = std::max(widest, fm.horizontalAdvance(label));
    // A radius of 8 without labels gives 10; a widest label of 30 gives 17.
    return std::max(std::max(sliderCircleRadius, 1.0), widest / 2) + 2;
}

double StepSlider::xForStep(qint64 step) const
{
    const double margin = edgeMargin();
    const double span = width() - 2 * margin;
    // At width 320 with a margin of 10, four steps lie at 10, 110, 210 and 310.
    return margin + span * double(step) / double(m_maxCount - 1);
}

qint64 StepSlider::stepForX(double x) const
{
    const double margin = edgeMargin();
    // The floor of 1 avoids dividing by zero or a negative span in a very narrow view.
    const double span = std::max(1.0, width() - 2 * margin);
    // With the same sizes, x 170 gives 1.6 and so step 2; positions beyond the ends clamp to the
    // first or last step.
    return std::clamp<qint64>(qint64(std::lround((x - margin) / span * double(m_maxCount - 1))), 0, m_maxCount - 1);
}

double StepSlider::trackY() const
{
    // The labels take the other half of the height from the track.
    const double labelRoom = QFontMetricsF(labelFont).height() + labelOffset;
    // At height 60 with 30 of label room, the track lies at 45 for labels above and at 15 for
    // labels below.
    return labelOrientation == LabelOrientation::Up ? (height() + labelRoom) / 2 : (height() - labelRoom) / 2;
}

void StepSlider::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double y = trackY();
    p.fillRect(QRectF(xForStep(0), y - trackHeight / 2, xForStep(m_maxCount - 1) - xForStep(0), trackHeight), trackColor);
    p.setPen(Qt::NoPen);
    p.setFont(labelFont);
    const QFontMetricsF fm(labelFont);
    for (qint64 i = 0; i < m_maxCount; ++i) {
        const double x = xForStep(i);
        p.setBrush(i <= m_index ? tintColor : trackColor);
        p.drawEllipse(QPointF(x, y), trackCircleRadius, trackCircleRadius);
        // value() gives an empty string past the end of the list, so there may be fewer labels
        // than steps.
        const QString label = m_labels.value(i);
        if (label.isEmpty())
            continue;
        const double w = fm.horizontalAdvance(label);
        // drawText places the baseline, so descent or ascent is added to keep the gap measured
        // from the knob's edge.
        const double ly = labelOrientation == LabelOrientation::Up ? y - sliderCircleRadius - labelOffset - fm.descent()
                                                                   : y + sliderCircleRadius + labelOffset + fm.ascent();
        p.setPen(labelColor);
        p.drawText(QPointF(x - w / 2, ly), label);
        p.setPen(Qt::NoPen);
    }
    const QRectF knob(xForStep(m_index) - sliderCircleRadius, y - sliderCircleRadius, 2 * sliderCircleRadius, 2 * sliderCircleRadius);
    if (!sliderCircleImage.isNull()) {
        p.drawImage(knob, sliderCircleImage);
    } else {
        p.setBrush(sliderCircleColor);
        p.drawEllipse(knob);
    }
}

void StepSlider::moveTo(double x, bool send)
{
    const qint64 step = stepForX(x);
    if (step == m_index)
        return;
    // Stored before the send, so a handler that reads index() gets the new step.
    m_index = step;
    update();
    if (send)
        sendActionsForControlEvents(ControlEvent::ValueChanged);
}

void StepSlider::mousePressEvent(QMouseEvent *e)
{
    if (!isEnabled())
        return;
    moveTo(e->position().x(), true);
}

void StepSlider::mouseMoveEvent(QMouseEvent *e)
{
    if (isEnabled() && (e->buttons() & Qt::LeftButton))
        moveTo(e->position().x(), true);
}

void StepSlider::mouseReleaseEvent(QMouseEvent *e)
{
    if (isEnabled())
        moveTo(e->position().x(), true);
}

} // namespace platform
