#pragma once

#include <platform/PlatformExport.h>

#include "Control.h"

#include <QImage>

namespace platform PLATFORM_EXPORT {

// A control that picks a value from a range by moving a thumb along a track. The part left of
// the thumb is drawn in the minimum track colour, the rest in the maximum track colour.
// Subclasses reshape it through trackRectForBounds and thumbRectForBounds; as on the phone the
// track is centred vertically in the bounds, so only its x, width and height count.
// Dragging the thumb sends ValueChanged (on every move while continuous, else on release).
// Main thread.
class Slider : public Control {
    Q_OBJECT
public:
    static constexpr double kThumbSide = 31; // the platform thumb's rectangle
    static constexpr double kTrackHeight = 2;

    explicit Slider(QWidget *parent = nullptr);

    double value() const { return m_value; }
    // Clamped to the range. Sends no event, as on the phone.
    void setValue(double value, bool animated = false);
    double minimumValue() const { return m_min; }
    void setMinimumValue(double value);
    double maximumValue() const { return m_max; }
    void setMaximumValue(double value);
    bool isContinuous() const { return m_continuous; }
    void setContinuous(bool continuous) { m_continuous = continuous; }

    QColor minimumTrackTintColor() const { return m_minTrack; }
    void setMinimumTrackTintColor(const QColor &color);
    QColor maximumTrackTintColor() const { return m_maxTrack; }
    void setMaximumTrackTintColor(const QColor &color);
    QColor thumbTintColor() const { return m_thumbTint; }
    void setThumbTintColor(const QColor &color);
    // A picture instead of the round thumb (drawn centred in the thumb rectangle).
    QImage thumbImage() const { return m_thumbImage; }
    void setThumbImage(const QImage &image);

    // The track's rectangle in the bounds: the full width, kTrackHeight high.
    virtual QRectF trackRectForBounds(const QRectF &bounds) const;
    // The thumb's rectangle for a value: a kThumbSide square that travels the track's width,
    // centred vertically in the bounds.
    virtual QRectF thumbRectForBounds(const QRectF &bounds, const QRectF &trackRect, double value) const;

    // Where the track and the thumb are drawn now (the rectangles above, track centred).
    QRectF drawnTrackRect() const;
    QRectF drawnThumbRect() const;

    QSizeF sizeThatFits(const QSizeF &size) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    double valueForX(double x) const;

    double m_value = 0;
    double m_min = 0;
    double m_max = 1;
    bool m_continuous = true;
    QColor m_minTrack;
    QColor m_maxTrack;
    QColor m_thumbTint;
    QImage m_thumbImage;
    bool m_dragging = false;
    double m_grabOffset = 0; // touch x minus the thumb centre when the drag began
    bool m_changedWhileDragging = false;
};

} // namespace platform
