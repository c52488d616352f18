#pragma once

#include <platform/Cancelable.h>
#include <platform/ui/View.h>

#include <QFont>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>

#include <limits>

namespace platform {
class Label;
}

// A self-sizing count badge: a filled rounded outline with an optional border and a centred
// label. It places itself against a reference rectangle of its superview by one of nine
// alignments whenever its text or placement settings change (once laid out), and a change of
// outline animates over animationDuration. Touches pass through it. Main thread.
class YLBadge : public platform::View {
    Q_OBJECT
public:
    static constexpr double kMinimumSide = 14;

    explicit YLBadge(QWidget *parent = nullptr); // 10 x 10 at the origin
    ~YLBadge() override;

    QString text() const { return m_text; }
    // An all-digit text longer than maxDigit shows as "99+" (for the default maxDigit 2); any
    // other text as it is. Then the badge is placed.
    void setText(const QString &text);
    QColor textColor() const { return m_textColor; }
    void setTextColor(const QColor &color);
    QFont font() const { return m_font; }
    void setFont(const QFont &font);
    // The fill colour of the outline (the view's own background stays clear).
    QColor backgroundColor() const { return m_fillColor; }
    void setBackgroundColor(const QColor &color);
    QColor borderColor() const { return m_borderColor; }
    void setBorderColor(const QColor &color);
    double borderWidth() const { return m_borderWidth; }
    void setBorderWidth(double width);
    // -1: half the height.
    double cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(double radius);
    // 0: top left 8 left of the rectangle's right edge and 3 above its top (offset ignored);
    // 1-8: centred on a corner or edge midpoint (top left, top centre, top right, centre left,
    // centre right, bottom left, bottom centre, bottom right), moved by the offset.
    qint64 alignment() const { return m_alignment; }
    void setAlignment(qint64 alignment);
    QPointF offset() const { return m_offset; }
    void setOffset(const QPointF &offset);
    // In the superview; empty means the superview's bounds.
    QRectF relativeRect() const { return m_relativeRect; }
    void setRelativeRect(const QRectF &rect);
    double maxDigit() const { return m_maxDigit; }
    void setMaxDigit(double digits) { m_maxDigit = digits; }
    double maxWidth() const { return m_maxWidth; }
    void setMaxWidth(double width);
    double animationDuration() const { return m_animationDuration; }
    void setAnimationDuration(double seconds) { m_animationDuration = seconds; }
    bool needAjustFrame() const { return m_needAjustFrame; }
    void setNeedAjustFrame(bool need) { m_needAjustFrame = need; }

    platform::Label *label() const { return m_label; }
    // The outline drawn now (moving while it animates), and the one it is heading for.
    QPainterPath currentOutline() const;
    QRectF outlineRect() const { return m_targetRect; }
    double outlineRadius() const { return m_targetRadius; }

    // Sizes and places the badge now (when needAjustFrame is set).
    void adjustFrame();

protected:
    void layoutSubviews() override;
    void paintEvent(QPaintEvent *event) override;

private:
    void redrawOutline();

    QString m_text;
    QColor m_textColor;
    QFont m_font;
    QColor m_fillColor;
    QColor m_borderColor;
    double m_borderWidth = 0;
    double m_cornerRadius = -1;
    qint64 m_alignment = 0;
    QPointF m_offset;
    QRectF m_relativeRect;
    double m_maxDigit = 2;
    double m_maxWidth = std::numeric_limits<double>::max();
    double m_animationDuration = 0.2;
    bool m_needAjustFrame = false;
    bool m_adjusting = false;
    platform::Label *m_label;
    QRectF m_shownRect;
    double m_shownRadius = 0;
    QRectF m_targetRect;
    double m_targetRadius = 0;
    platform::Cancelable m_outlineAnimation;
};

// Badges on bar items (UIBarItem(YLBadge)). An item's badge is made on first use: on the item's
// icon view beside its first picture (over the picture when that clips to its bounds, inside
// it otherwise); an item without a picture keeps a badge that is in no view. Main thread.
YLBadge *yl_badge(QObject *barItem);
void yl_showBadge(QObject *barItem);                       // current text; none: a dot
void yl_showBadgeNumber(QObject *barItem, quint64 number);
void yl_showBadgeText(QObject *barItem, const QString &text);
void yl_clearBadge(QObject *barItem);                      // no text, hidden
