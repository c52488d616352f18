#include "View.h"

#include "GestureRecognizer.h"

#include <cmath>
#include <utility>

#include <QCoreApplication>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QApplication>
#include <QPointer>
#include <QMouseEvent>
#include <QGraphicsEffect>
#include <QPainter>
#include <QPainterPath>

namespace platform {

namespace {
// What a view and its subviews draw, scaled about the view's centre and faded.
class ScaleFadeEffect : public QGraphicsEffect {
public:
    using QGraphicsEffect::QGraphicsEffect;
    void set(double scale, double alpha)
    {
        m_scale = scale;
        m_alpha = alpha;
        updateBoundingRect();
        update();
    }
    QRectF boundingRectFor(const QRectF &rect) const override
    {
        const QPointF c = rect.center();
        const double f = qMax(1.0, m_scale);
        return QRectF(c.x() - rect.width() * f / 2, c.y() - rect.height() * f / 2, rect.width() * f, rect.height() * f);
    }

protected:
    void draw(QPainter *painter) override
    {
        QPoint offset;
        const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
        if (pixmap.isNull())
            return;
        const QRectF box = sourceBoundingRect(Qt::LogicalCoordinates);
        painter->save();
        painter->setOpacity(painter->opacity() * m_alpha);
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->translate(box.center());
        painter->scale(m_scale, m_scale);
        painter->translate(-box.center());
        painter->drawPixmap(offset, pixmap);
        painter->restore();
    }

private:
    double m_scale = 1.0;
    double m_alpha = 1.0;
};

// Gives a touch that lands on a view passing touches through itself to what lies under it: the
// press goes to the view the window finds with every such view set aside, and the moves and
// the release of that touch follow it there.
class PassThroughRouter : public QObject {
public:
    static PassThroughRouter &shared()
    {
        static PassThroughRouter *router = new PassThroughRouter;
        return *router;
    }

    bool eventFilter(QObject *obj, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease &&
            type != QEvent::MouseButtonDblClick)
            return false;
        if (!obj->isWidgetType() || m_forwarding)
            return false;
        auto *widget = static_cast<QWidget *>(obj);
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) {
            if (View *outside = outsideTouchArea(widget, mouse->globalPosition())) {
                m_from = widget;
                m_target = beneath(outside, mouse->globalPosition(), true);
                if (!m_target)
                    return true;
            } else {
                auto *view = qobject_cast<View *>(widget);
                if (!view || !view->passesTouchesThroughSelf())
                    return false;
                // A child under the finger that ignored the press passed it up: it is still its touch.
                if (QWidget *child = view->childAt(mouse->position().toPoint()); child && child != view)
                    return false;
                m_from = widget;
                m_target = beneath(widget, mouse->globalPosition());
                if (!m_target)
                    return true;
            }
        }
        if (!m_from || widget != m_from || !m_target)
            return false;
        QWidget *target = m_target;
        QMouseEvent forwarded(type, target->mapFromGlobal(mouse->globalPosition()), mouse->scenePosition(),
                              mouse->globalPosition(), mouse->button(), mouse->buttons(), mouse->modifiers(),
                              mouse->pointingDevice());
        forwarded.setTimestamp(mouse->timestamp());
        m_forwarding = true;
        QCoreApplication::sendEvent(target, &forwarded);
        m_forwarding = false;
        if (type == QEvent::MouseButtonRelease) {
            m_from = nullptr;
            m_target = nullptr;
        }
        return true;
    }

private:
    // The view the window finds at the point with every pass-through view that has nothing
    // of its own there set aside.
    // With `asideFrom`, `from` and its subviews are set aside whatever they are.
    static QWidget *beneath(QWidget *from, const QPointF &global, bool asideFrom = false)
    {
        QWidget *top = from->window();
        QList<QWidget *> aside;
        QWidget *found = from;
        while (found) {
            auto *view = qobject_cast<View *>(found);
            const bool setAside = asideFrom && found == from && found != top;
            if (!setAside &&
                (!view || !view->passesTouchesThroughSelf() || found->testAttribute(Qt::WA_TransparentForMouseEvents)))
                break;
            found->setAttribute(Qt::WA_TransparentForMouseEvents, true);
            aside.append(found);
            found = top->childAt(top->mapFromGlobal(global.toPoint()));
            if (!found)
                found = top == from ? nullptr : top;
        }
        for (QWidget *w : aside)
            w->setAttribute(Qt::WA_TransparentForMouseEvents, false);
        return found;
    }

    // The outermost view at or above the widget whose touch area leaves the point out.
    static View *outsideTouchArea(QWidget *widget, const QPointF &global)
    {
        View *outside = nullptr;
        for (QWidget *w = widget; w && !w->isWindow(); w = w->parentWidget()) {
            auto *view = qobject_cast<View *>(w);
            if (view && view->touchArea() && !view->touchArea()->contains(view->mapFromGlobal(global)))
                outside = view;
        }
        return outside;
    }

    QPointer<QWidget> m_from;
    QPointer<QWidget> m_target;
    bool m_forwarding = false;
};

void installPassThroughRouter()
{
    static const bool installed = [] {
        // The gestures' filter exists first, so this one, installed after it, sees a touch
        // before it does, and the gestures see the touch where it is handed.
        delete new TapGestureRecognizer;
        qApp->installEventFilter(&PassThroughRouter::shared());
        return true;
    }();
    Q_UNUSED(installed);
}
} // namespace

namespace {
const QEvent::Type kLayoutEvent = QEvent::Type(QEvent::registerEventType());

QRect toRect(const QRectF &r)
{
    // Widgets have whole-pixel geometry. A hairline (one pixel of a denser screen, half a
    // point) keeps one pixel rather than rounding away to nothing.
    // Such a line takes the pixel it starts in, so one along an edge stays inside its parent.
    const auto span = [](double from, double to) -> std::pair<int, int> {
        const int start = qRound(from), end = qRound(to);
        if (end == start && to > from)
            return {int(std::floor(from)), 1};
        return {start, end - start};
    };
    const auto [x, w] = span(r.x(), r.right());
    const auto [y, h] = span(r.y(), r.bottom());
    return QRect(x, y, w, h);
}
} // namespace

View::View(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_NoSystemBackground, true);
}

void View::setBackgroundColor(const QColor &color)
{
    if (m_backgroundColor == color)
        return;
    m_backgroundColor = color;
    applyOpaque();
    update();
}

QRegion View::opaqueRegion() const { return testAttribute(Qt::WA_OpaquePaintEvent) ? QRegion(rect()) : QRegion(); }

void View::setCornerRadius(double radius)
{
    m_cornerRadius = qMax(0.0, radius);
    applyOpaque();
    update();
}

void View::setOpaque(bool opaque)
{
    m_opaque = opaque;
    applyOpaque();
}

void View::applyOpaque()
{
    // Only a background that covers the whole square at full alpha hides what lies under the view.
    const bool covers = m_opaque && m_backgroundColor.isValid() && m_backgroundColor.alpha() == 255 && m_cornerRadius <= 0 &&
                        m_alpha >= 1.0;
    if (testAttribute(Qt::WA_OpaquePaintEvent) != covers)
        setAttribute(Qt::WA_OpaquePaintEvent, covers);
}

void View::setRoundsTopCornersOnly(bool topOnly)
{
    m_topCornersOnly = topOnly;
    update();
}

void View::setClipsToBounds(bool clips)
{
    m_clipsToBounds = clips;
    update();
}

QPainterPath View::boundsPath() const
{
    QPainterPath path;
    if (m_cornerRadius <= 0) {
        path.addRect(QRectF(rect()));
        return path;
    }
    if (m_topCornersOnly) {
        path.addRoundedRect(QRectF(rect()).adjusted(0, 0, 0, m_cornerRadius), m_cornerRadius, m_cornerRadius);
        QPainterPath clip;
        clip.addRect(QRectF(rect()));
        return path.intersected(clip);
    }
    path.addRoundedRect(QRectF(rect()), m_cornerRadius, m_cornerRadius);
    return path;
}

void View::setAlpha(double alpha)
{
    alpha = qBound(0.0, alpha, 1.0);
    if (qFuzzyCompare(alpha, m_alpha))
        return;
    m_alpha = alpha;
    applyOpaque();
    updateEffect();
}

void View::setScale(double scale)
{
    if (scale <= 0 || qFuzzyCompare(scale, m_scale))
        return;
    m_scale = scale;
    updateEffect();
}

void View::updateEffect()
{
    const bool scaled = !qFuzzyCompare(m_scale, 1.0);
    if (m_alpha >= 1.0 && !scaled) {
        setGraphicsEffect(nullptr);
        return;
    }
    if (!scaled) {
        auto *effect = qobject_cast<QGraphicsOpacityEffect *>(graphicsEffect());
        if (!effect) {
            effect = new QGraphicsOpacityEffect(this);
            setGraphicsEffect(effect);
        }
        effect->setOpacity(m_alpha);
        return;
    }
    auto *effect = dynamic_cast<ScaleFadeEffect *>(graphicsEffect());
    if (!effect) {
        effect = new ScaleFadeEffect(this);
        setGraphicsEffect(effect);
    }
    effect->set(m_scale, m_alpha);
}

void View::setPassesTouchesThroughSelf(bool passes)
{
    m_passThrough = passes;
    installPassThroughRouter();
}

void View::setTouchArea(const std::optional<QRectF> &area)
{
    m_touchArea = area;
    installPassThroughRouter();
}

void View::setUserInteractionEnabled(bool enabled)
{
    m_userInteraction = enabled;
    setAttribute(Qt::WA_TransparentForMouseEvents, !enabled);
    for (QWidget *child : findChildren<QWidget *>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents, !enabled);
}

void View::setFrame(const QRectF &frame) { setGeometry(toRect(frame)); }

void View::setNeedsLayout()
{
    m_layoutPending = true;
    if (m_layoutEventQueued)
        return;
    m_layoutEventQueued = true;
    QCoreApplication::postEvent(this, new QEvent(kLayoutEvent));
}

void View::layoutIfNeeded()
{
    // A hidden widget gets its resize event only when shown; laying out here keeps frames
    // readable before that.
    if (m_layoutPending || size() != m_lastLayoutSize)
        runLayout();
}

void View::setMaskPath(const std::optional<QPainterPath> &path)
{
    m_maskPath = path;
    if (!path) {
        clearMask();
        return;
    }
    setMask(QRegion(path->toFillPolygon().toPolygon(), Qt::WindingFill));
}

QSizeF View::sizeThatFits(const QSizeF &) const { return QSizeF(size()); }

void View::sizeToFit()
{
    const QSizeF s = sizeThatFits(QSizeF(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    resize(qCeil(s.width()), qCeil(s.height()));
}

void View::runLayout()
{
    m_layoutPending = false;
    m_lastLayoutSize = size();
    layoutSubviews();
}

void View::paintEvent(QPaintEvent *event)
{
    const bool background = m_backgroundColor.isValid() && m_backgroundColor.alpha() > 0;
    if (!background && m_borderWidth <= 0)
        return;
    QPainter p(this);
    if (background) {
        if (m_cornerRadius <= 0) {
            // Rectangle by rectangle of the part drawn: each lies inside the clip and is filled
            // at once, where one fill under a clip of several rectangles goes span by span (a
            // tall one in slices handed to the painting threads).
            for (const QRect &r : event->region())
                p.fillRect(r & rect(), m_backgroundColor);
        } else {
            p.setRenderHint(QPainter::Antialiasing);
            p.fillPath(boundsPath(), m_backgroundColor);
        }
    }
    drawBorder(p);
}

void View::setBorderWidth(double width)
{
    m_borderWidth = width;
    update();
}

void View::setBorderColor(const QColor &color)
{
    m_borderColor = color;
    update();
}

void View::drawBorder(QPainter &p) const
{
    if (m_borderWidth <= 0 || !m_borderColor.isValid() || m_borderColor.alpha() == 0)
        return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(m_borderColor, m_borderWidth));
    const double half = m_borderWidth / 2;
    const QRectF r = QRectF(rect()).adjusted(half, half, -half, -half);
    const double radius = qMax(0.0, m_cornerRadius - half);
    if (radius > 0)
        p.drawRoundedRect(r, radius, radius);
    else
        p.drawRect(r);
    p.restore();
}

void View::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    runLayout();
}

bool View::event(QEvent *event)
{
    if (event->type() == kLayoutEvent) {
        m_layoutEventQueued = false;
        if (m_layoutPending)
            runLayout();
        return true;
    }
    if (event->type() == QEvent::ChildAdded && !m_userInteraction) {
        if (auto *w = qobject_cast<QWidget *>(static_cast<QChildEvent *>(event)->child()))
            w->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    }
    return QWidget::event(event);
}

QRectF frameOf(const QWidget *widget) { return widget ? QRectF(widget->geometry()) : QRectF(); }

void setFrameOf(QWidget *widget, const QRectF &frame)
{
    if (widget)
        widget->setGeometry(toRect(frame));
}

QRectF convertRect(const QWidget *from, const QRectF &rect, const QWidget *to)
{
    if (!from)
        return rect;
    const QWidget *target = to ? to : from->window();
    return rect.translated(QPointF(from->mapToGlobal(QPoint(0, 0)) - target->mapToGlobal(QPoint(0, 0))));
}

} // namespace platform
