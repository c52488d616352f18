/*
 * Replaces the platform slider's track and thumb rectangles with its own.
 */
#include "QNSlider.h"

QNSlider::QNSlider(QWidget *parent) : Slider(parent) {}

void QNSlider::setSliderHeight(double height)
{
    m_sliderHeight = height;
    update();
}

// Uses the widget's own width and the top edge; the bounds passed in play no part.
QRectF QNSlider::trackRectForBounds(const QRectF &) const { return QRectF(0, 0, width(), m_sliderHeight); }

QRectF QNSlider::thumbRectForBounds(const QRectF &bounds, const QRectF &trackRect, double value) const
{
    const QRectF widened(trackRect.x() - 2, trackRect.y(), trackRect.width() + 4, trackRect.height());
    return Slider::thumbRectForBounds(bounds, widened, value).adjusted(10, 10, -10, -10);
}
