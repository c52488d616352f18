#pragma once

#include <platform/ui/View.h>

#include <QColor>
#include <QPainterPath>
#include <QPointF>

// The drawing of one drag of an unread bubble, as large as the window it is put into: while the
// finger stays within the break distance (8 × radius) a sticky shape ties the dragged circle to
// the badge's place; once it has gone further, a loose circle with the count follows the finger.
// Coordinates are the window's. Takes no touches. Main thread.
class QNBubbleAnimationView : public platform::View {
    Q_OBJECT
public:
    enum State : qint64 { StateIdle = 0, StateLinked = 1, StateBroken = 2 };

    explicit QNBubbleAnimationView(const QRectF &frame, QWidget *parent = nullptr);

    QPointF oringinCenter() const { return m_oringinCenter; }
    // The badge's centre; the moving point goes back onto it and the shape starts afresh there.
    void setOringinCenter(const QPointF &center);
    QPointF currentMovingPoint() const { return m_currentMovingPoint; }
    // The finger's place: distance, radii and neck follow; beyond the break distance the drag
    // stays broken until the next one begins.
    void setCurrentMovingPoint(const QPointF &point);
    double radius() const { return m_radius; }
    // Also sets the break distance to 8 × radius.
    void setRadius(double radius);
    double maxDistance() const { return m_maxDistance; }
    double currentDistance() const { return m_currentDistance; }
    double fromRadius() const { return m_fromRadius; }
    double toRadius() const { return m_toRadius; }
    double viscosity() const { return m_viscosity; }
    qint64 currentState() const { return m_currentState; }
    qint32 badgeNumber() const { return m_badgeNumber; }
    void setBadgeNumber(qint32 number);
    QColor borderColor() const { return m_borderColor; }
    void setBorderColor(const QColor &color);
    // A drag begins: linked.
    void clearViewState();
    // Whether the next paint draws the loose circle with the count.
    bool isBroken() const;

    // The closed outline of a circle around `from` joined to a circle around `to` by a neck
    // whose bulge follows `scale` (1 full, 0 straight). One circle when either lies inside the
    // other; the two arcs meet directly when the circles overlap.
    static QPainterPath bezierPathWithFromPoint(const QPointF &from, const QPointF &to, double fromRadius,
                                               double toRadius, double scale);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void followPoint(const QPointF &point);

    QPointF m_oringinCenter;
    QPointF m_currentMovingPoint;
    double m_radius = 0;
    double m_maxDistance = 0;
    double m_currentDistance = 0;
    double m_fromRadius = 0;
    double m_toRadius = 0;
    double m_viscosity = 1;
    qint64 m_currentState = StateIdle;
    qint32 m_badgeNumber = 0;
    QColor m_borderColor;
};
