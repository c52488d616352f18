#pragma once

#include <platform/PlatformExport.h>

#include "Geometry.h"

#include <QColor>
#include <QPainterPath>
#include <QWidget>

class QPainter;
#include <optional>

namespace platform PLATFORM_EXPORT {

// The base of the platform's views: a widget with a background colour, optional rounded
// corners and a layoutSubviews step that runs whenever its size changes or a layout is asked
// for. Subviews are placed with explicit geometry there, so tests can read frames back.
class View : public QWidget {
    Q_OBJECT
public:
    explicit View(QWidget *parent = nullptr);

    QColor backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const QColor &color);

    double cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(double radius);
    // Corners to round: all by default; sheets round only the top ones.
    void setRoundsTopCornersOnly(bool topOnly);
    bool roundsTopCornersOnly() const { return m_topCornersOnly; }
    // Whether what the view itself draws (pictures of its own included) is cut to its rounded
    // bounds, as a layer that masks to its bounds. Subviews are always cut to the rectangle.
    bool clipsToBounds() const { return m_clipsToBounds; }
    void setClipsToBounds(bool clips);
    // The view's outline: its rectangle with the rounded corners it draws.
    QPainterPath boundsPath() const;

    // A line along the outline, inside it, drawn over what the view itself draws (a layer's
    // border). A width of 0 or less draws none.
    double borderWidth() const { return m_borderWidth; }
    void setBorderWidth(double width);
    QColor borderColor() const { return m_borderColor; }
    void setBorderColor(const QColor &color);

    // Whether the view hides what lies under it, so that it is not drawn: it does while it is
    // marked opaque, its background colour is opaque and drawn to square corners (it then fills
    // its bounds before anything else) and its alpha is full. A view marked opaque must not leave a part of its
    // bounds to show what is under it some other way. Off by default.
    bool isOpaque() const { return m_opaque; }
    void setOpaque(bool opaque);
    // The part of the bounds (own coordinates) that the view's own paint covers with opaque
    // pixels: all of them while it hides what lies under it, else none unless a view knows
    // better. A view drawing under its subviews leaves out what they cover.
    virtual QRegion opaqueRegion() const;

    double alpha() const { return m_alpha; }
    // Opacity of the view and its subviews (0 to 1).
    void setAlpha(double alpha);

    // A scale about the view's centre, applied to what it and its subviews draw (a layer's
    // transform): 1 is none. The frame, the layout and the touch area keep the unscaled size;
    // animate it with the alpha for a zoom-and-fade.
    double scale() const { return m_scale; }
    void setScale(double scale);

    // Touches on the view itself (where no subview that takes touches lies) reach what lies
    // under it, while its subviews take theirs: a hit test that never answers the view itself.
    bool passesTouchesThroughSelf() const { return m_passThrough; }
    void setPassesTouchesThroughSelf(bool passes);

    // The part of the view (own coordinates) that takes touches: a touch outside it, on the view
    // or on a subview, reaches what lies under the view, while everything still draws. A view
    // whose subviews reach past the part it stands for draws them in a larger frame and keeps
    // its touches to that part with this. None: the whole view.
    std::optional<QRectF> touchArea() const { return m_touchArea; }
    void setTouchArea(const std::optional<QRectF> &area);

    // Whether touches reach this view and its subviews; when not, they reach what lies under.
    bool isUserInteractionEnabled() const { return m_userInteraction; }
    void setUserInteractionEnabled(bool enabled);

    QRectF frame() const { return QRectF(geometry()); }
    void setFrame(const QRectF &frame);

    // Asks for layoutSubviews on the next turn of the event loop.
    void setNeedsLayout();
    // Runs layoutSubviews now if one is pending.
    void layoutIfNeeded();

    // A mask, as a shape layer gives one: only what lies inside the path (view coordinates,
    // fixed: it does not follow the view's size) is drawn, the subviews' drawing included.
    // Touches outside it go to what lies below. None: no mask.
    std::optional<QPainterPath> maskPath() const { return m_maskPath; }
    void setMaskPath(const std::optional<QPainterPath> &path);

    // The size the view would like within the given size; the default is the current size.
    virtual QSizeF sizeThatFits(const QSizeF &size) const;
    void sizeToFit();

protected:
    virtual void layoutSubviews() {}
    // Draws the border; views that paint over their background call it again last.
    void drawBorder(QPainter &painter) const;

    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;

private:
    void runLayout();
    void applyOpaque();

    QColor m_backgroundColor;
    double m_cornerRadius = 0;
    double m_borderWidth = 0;
    QColor m_borderColor = Qt::black;
    bool m_topCornersOnly = false;
    bool m_clipsToBounds = false;
    bool m_opaque = false;
    double m_alpha = 1.0;
    double m_scale = 1.0;
    bool m_passThrough = false;
    void updateEffect();
    bool m_userInteraction = true;
    bool m_layoutPending = false;
    // A layout event is in the queue; a view laid out early (layoutIfNeeded) and marked again
    // before it arrives posts no second one.
    bool m_layoutEventQueued = false;
    QSize m_lastLayoutSize{-1, -1};
    std::optional<QPainterPath> m_maskPath;
    std::optional<QRectF> m_touchArea;
};

// Helpers on any widget.
QRectF frameOf(const QWidget *widget);
void setFrameOf(QWidget *widget, const QRectF &frame);
// The widget's rectangle in the coordinates of another widget (or of its window when null).
QRectF convertRect(const QWidget *from, const QRectF &rect, const QWidget *to);

} // namespace platform
