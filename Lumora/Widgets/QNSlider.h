#pragma once

#include <platform/ui/Slider.h>

// A slider with a thin track of settable height and a small thumb: the track is the full width
// and sliderHeight high; the thumb is the platform's, computed over a track 2 wider on each side,
// then shrunk by 10 on every side. Main thread.
class QNSlider : public platform::Slider {
    Q_OBJECT
public:
    explicit QNSlider(QWidget *parent = nullptr);

    double sliderHeight() const { return m_sliderHeight; }
    void setSliderHeight(double height);

    QRectF trackRectForBounds(const QRectF &bounds) const override;
    QRectF thumbRectForBounds(const QRectF &bounds, const QRectF &trackRect, double value) const override;

private:
    double m_sliderHeight = 2;
};
