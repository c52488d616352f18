/*
 * Draws and places a count badge, and attaches one to bar items on demand. Text and placement
 * setters funnel into adjustFrame, which does nothing until the first layoutSubviews switches it
 * on. It sizes the widget at once, then has redrawOutline animate the painted outline from its
 * shown state to the new target. The yl_ functions look up or create an item's badge through
 * yl_badge, which remembers it in a dynamic property of the item.
 */
#include "YLBadge.h"

#include <platform/ui/Animation.h>
#include <platform/ui/BarItems.h>
#include <platform/ui/ImageView.h>
#include <platform/ui/Label.h>
#include <platform/ui/Style.h>

#include <QFontMetricsF>
#include <QPainter>
#include <QPointer>
#include <QRegularExpression>
#include <QVariant>

#include <cmath>

using namespace platform;

namespace {
// Side margin as a fraction of the font size: at size 10 each side gets 3.75, so 7.5 is added to
// the text's width.
constexpr double kTextMarginFactor = 0.375;

// An integer scan over the whole text: leading white space, an optional sign, digits, and
// nothing after them.
bool readsAsInteger(const QString &text)
{
    static const QRegularExpression integer(QStringLiteral("^\\s*[+-]?[0-9]+$"));
    return integer.match(text).hasMatch();
}

// QFont reports a pixel size of -1 when the font was set in points, hence the fallback.
double fontSize(const QFont &font) { return font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF(); }

QPainterPath roundedPath(const QRectF &rect, double radius)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}
} // namespace

YLBadge::YLBadge(QWidget *parent)
    : View(parent), m_textColor(Qt::white), m_font(systemFont(10)), m_fillColor(SystemColor::red()),
      m_borderColor(Qt::white), m_label(new Label(this))
{
    setUserInteractionEnabled(false);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_label->setTextAlignment(TextAlignment::Center);
    m_label->setFont(m_font);
    m_label->setTextColor(m_textColor);
    setFrame(QRectF(0, 0, 10, 10));
    m_label->setFrame(QRectF(rect()));
    // Shown and target outlines start equal, so the first paint is a still 10 x 10 circle of
    // radius 5 with nothing to animate.
    m_targetRect = m_shownRect = QRectF(rect());
    m_targetRadius = m_shownRadius = height() / 2.0;
}

YLBadge::~YLBadge() { m_outlineAnimation.cancel(); }

void YLBadge::setText(const QString &text)
{
    QString shown = text;
    // The test counts characters, not value: with maxDigit 2, "100" becomes 10^2 - 1 = 99 plus a
    // sign, "99+". That result no longer reads as an integer, so passing it in again leaves it
    // unchanged.
    if (text.size() > m_maxDigit && readsAsInteger(text))
        shown = QStringLiteral("%1+").arg(qint64(std::pow(10.0, m_maxDigit) - 1));
    m_text = shown;
    m_label->setText(shown);
    adjustFrame();
}

void YLBadge::setTextColor(const QColor &color)
{
    m_textColor = color;
    m_label->setTextColor(color);
}

void YLBadge::setFont(const QFont &font)
{
    m_font = font;
    m_label->setFont(font);
}

void YLBadge::setBackgroundColor(const QColor &color)
{
    m_fillColor = color;
    update();
}

void YLBadge::setBorderColor(const QColor &color)
{
    m_borderColor = color;
    update();
}

void YLBadge::setBorderWidth(double width)
{
    m_borderWidth = width;
    update();
}

void YLBadge::setCornerRadius(double radius)
{
    m_cornerRadius = radius;
    redrawOutline();
}

void YLBadge::setAlignment(qint64 alignment)
{
    m_alignment = alignment;
    adjustFrame();
}

void YLBadge::setOffset(const QPointF &offset)
{
    m_offset = offset;
    adjustFrame();
}

void YLBadge::setRelativeRect(const QRectF &rect)
{
    m_relativeRect = rect;
    adjustFrame();
}

void YLBadge::setMaxWidth(double width)
{
    m_maxWidth = width;
    adjustFrame();
}

void YLBadge::layoutSubviews()
{
    // Ignores a layout pass caused by adjustFrame's own resizing, which would otherwise recurse.
    if (m_adjusting)
        return;
    // Settings made before the first layout are only stored; from here on they take effect at
    // once. Each layout sets the flag again, so clearing it by hand lasts only until the next one.
    m_needAjustFrame = true;
    adjustFrame();
}

void YLBadge::adjustFrame()
{
    if (!m_needAjustFrame || m_adjusting)
        return;
    m_adjusting = true;
    // Without text the current size is kept: 10 x 10 for a fresh badge, or whatever the last text
    // needed.
    double w = width(), h = height();
    if (!m_text.isEmpty()) {
        // A fixed 14 x 14 minimum: a badge widened for "99+" narrows again for a shorter text.
        const QFontMetricsF metrics(m_font);
        const double measured = metrics.horizontalAdvance(m_text) + 2 * kTextMarginFactor * fontSize(m_font);
        h = qMax(kMinimumSide, std::ceil(metrics.height()));
        // The cap is applied last, so a maxWidth below 14 wins over the minimum. An advance of 12
        // at font size 10 gives 19.5, rounded to 20 below.
        w = qMin(qMax(kMinimumSide, measured), m_maxWidth);
    }
    QRectF r = m_relativeRect;
    if (r.isEmpty())
        r = parentWidget() ? QRectF(QPointF(0, 0), QSizeF(parentWidget()->size())) : QRectF();
    QPointF origin = frame().topLeft();
    const double dx = m_offset.x(), dy = m_offset.y();
    // For a 40 x 40 rectangle at the origin and a 20 x 14 badge without offset, alignment 0 gives
    // (32, -3) and alignment 3 gives (30, -7). An unknown value keeps the present position.
    switch (m_alignment) {
    case 0: origin = {r.right() - 8, r.top() - 3}; break;
    case 1: origin = {r.left() - w / 2 + dx, r.top() - h / 2 + dy}; break;
    case 2: origin = {r.center().x() - w / 2 + dx, r.top() - h / 2 + dy}; break;
    case 3: origin = {r.right() - w / 2 + dx, r.top() - h / 2 + dy}; break;
    case 4: origin = {r.left() - w / 2 + dx, r.center().y() - h / 2 + dy}; break;
    case 5: origin = {r.right() - w / 2 + dx, r.center().y() - h / 2 + dy}; break;
    case 6: origin = {r.left() - w / 2 + dx, r.bottom() - h / 2 + dy}; break;
    case 7: origin = {r.center().x() - w / 2 + dx, r.bottom() - h / 2 + dy}; break;
    case 8: origin = {r.right() - w / 2 + dx, r.bottom() - h / 2 + dy}; break;
    default: break;
    }
    setGeometry(QRect(qRound(origin.x()), qRound(origin.y()), qRound(w), qRound(h)));
    m_label->setFrame(QRectF(0, 0, width(), height()));
    // Released before the outline is redrawn, which reads the final width and height.
    m_adjusting = false;
    redrawOutline();
}

void YLBadge::redrawOutline()
{
    const QRectF target(0, 0, width(), height());
    // A radius of -1 is a marker, matched with a tolerance because it is a double; it makes the
    // ends fully round at whatever height the badge has.
    const double radius = std::abs(m_cornerRadius - (-1)) < 0.001 ? target.height() / 2 : m_cornerRadius;
    // Compared with the target, not the shown outline, so a repeated request lets a running
    // animation go on instead of restarting it.
    if (target == m_targetRect && radius == m_targetRadius)
        return;
    // Starting from what is on screen lets a change in mid-animation continue without a jump:
    // halfway from width 10 to 20, a new target sets off from 15.
    const QRectF fromRect = m_shownRect;
    const double fromRadius = m_shownRadius;
    m_targetRect = target;
    m_targetRadius = radius;
    m_outlineAnimation.cancel();
    QPointer<YLBadge> self(this);
    m_outlineAnimation = Animation::animate(
        m_animationDuration,
        [self, fromRect, fromRadius, target, radius](double t) {
            if (!self)
                return;
            self->m_shownRect = QRectF(fromRect.x() + (target.x() - fromRect.x()) * t,
                                       fromRect.y() + (target.y() - fromRect.y()) * t,
                                       fromRect.width() + (target.width() - fromRect.width()) * t,
                                       fromRect.height() + (target.height() - fromRect.height()) * t);
            self->m_shownRadius = fromRadius + (radius - fromRadius) * t;
            self->update();
        },
        {}, Animation::Curve::Linear);
}

QPainterPath YLBadge::currentOutline() const { return roundedPath(m_shownRect, m_shownRadius); }

void YLBadge::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath path = currentOutline();
    if (m_fillColor.isValid())
        p.fillPath(path, m_fillColor);
    if (m_borderWidth > 0 && m_borderColor.isValid())
        p.strokePath(path, QPen(m_borderColor, m_borderWidth));
}

// ---- Bar items ----

namespace {
const char kBadgeKey[] = "yl_badge";

// The view a bar item shows itself in: the platform item's icon view.
QWidget *itemIconView(QObject *item)
{
    if (auto *button = qobject_cast<BarButtonItem *>(item))
        return button->iconView();
    if (auto *tab = qobject_cast<TabBarItem *>(item))
        return tab->iconView();
    return nullptr;
}
} // namespace

YLBadge *yl_badge(QObject *barItem)
{
    if (!barItem)
        return nullptr;
    // The weak pointer turns null when the badge is deleted, for instance along with its parent
    // view, and a new one is then made.
    const QPointer<QObject> known = barItem->property(kBadgeKey).value<QPointer<QObject>>();
    if (auto *badge = qobject_cast<YLBadge *>(known.data()))
        return badge;
    auto *badge = new YLBadge;
    badge->hide();
    QWidget *itemView = itemIconView(barItem);
    ImageView *icon = nullptr;
    if (itemView) {
        for (QWidget *child : itemView->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
            // Each miss resets icon to null, so it is non-null after the loop only if a direct
            // child is an image view.
            if ((icon = qobject_cast<ImageView *>(child)))
                break;
        }
    }
    // A clipping picture would cut off a badge overhanging its edge, so the badge becomes the
    // picture's sibling, placed against the frame the picture has now. Otherwise it is a child of
    // the picture and uses its bounds.
    if (icon && icon->clipsToBounds()) {
        badge->setParent(itemView);
        badge->setRelativeRect(frameOf(icon));
    } else if (icon) {
        badge->setParent(icon);
    } else {
        // In no view: the item keeps it alive.
        QObject::connect(barItem, &QObject::destroyed, badge, [badge] { delete badge; });
    }
    badge->hide();
    barItem->setProperty(kBadgeKey, QVariant::fromValue(QPointer<QObject>(badge)));
    return badge;
}

void yl_showBadge(QObject *barItem)
{
    if (YLBadge *badge = yl_badge(barItem)) {
        // Setting the same text again repeats the sizing and placement against the superview's
        // present size.
        badge->setText(badge->text());
        badge->show();
        badge->raise();
    }
}

void yl_showBadgeNumber(QObject *barItem, quint64 number) { yl_showBadgeText(barItem, QString::number(number)); }

void yl_showBadgeText(QObject *barItem, const QString &text)
{
    if (YLBadge *badge = yl_badge(barItem)) {
        badge->setText(text);
        badge->show();
        badge->raise();
    }
}

void yl_clearBadge(QObject *barItem)
{
    // An item that has no badge yet gets a hidden one here; a null item is ignored.
    if (YLBadge *badge = yl_badge(barItem)) {
        badge->setText(QString());
        badge->hide();
    }
}
