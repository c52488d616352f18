/*
 * Scrolls and zooms by moving one child widget, which holds the content subviews, behind the
 * view's own bounds. Drags, wheel turns, pinches and calls from code each work out a new offset
 * and hand it to applyOffset, which stores it, moves the content widget and then notifies the
 * subclass hook, the signal and the delegate. Timed motion shares the single handle m_motion, so a
 * new move first stops the one before. Subview rectangles are kept in content coordinates in
 * m_frames and turned into widget positions through m_contentOrigin. Delegate and signal handlers
 * may delete the view, hence the QPointer checks after such calls.
 */
#include "ScrollView.h"

#include "../Clock.h"
#include "../DispatchQueue.h"
#include "Animation.h"
#include "RefreshControl.h"

#include <QPointer>
#include <QNativeGestureEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <memory>

namespace platform {

namespace {
constexpr double kDecelerationRate = 0.998; // per millisecond, as the phone's normal rate
// Also the speed at which a lift counts as a flick when paging.
constexpr double kMinimumVelocity = 10.0;   // points per second below which motion stops
// Shared by the bounce back, the animated offset change and the animated zoom.
constexpr double kBounceDuration = 0.3;
} // namespace

ScrollView::ScrollView(QWidget *parent)
    : View(parent), m_contentView(new QWidget(this)), m_pan(new PanGestureRecognizer)
{
    m_contentView->setAttribute(Qt::WA_NoSystemBackground);
    // It draws nothing itself and its subviews keep their places when it grows or shrinks (the
    // content size follows each reload): only the part a resize uncovers is drawn again.
    m_contentView->setAttribute(Qt::WA_StaticContents);
    setAttribute(Qt::WA_NoSystemBackground);
    // Content outside the bounds stays hidden.
    m_contentView->lower();
    m_pan->setDelegate(this);
    m_pan->addTarget([this](GestureRecognizer *g) { handlePan(g); });
    addGestureRecognizer(this, m_pan);
}

// Deleting the subviews fires their destroyed signal, which leads to contentSubviewDestroyed and
// so to m_frames. Left to the base class, that would happen after m_frames is gone.
ScrollView::~ScrollView()
{
    m_motion.cancel();
    // The content goes first, while the table of content rectangles still exists.
    delete m_contentView;
}

void ScrollView::setContentSize(const QSizeF &size)
{
    if (m_contentSize == size)
        return;
    m_contentSize = size;
    // Placed before the signal, so that listeners find the content widget already at its new size.
    placeContentView();
    emit contentSizeDidChange();
}

void ScrollView::setContentOffset(const QPointF &offset) { setContentOffset(offset, false); }

// The offset is taken as given, not clamped, so a caller can place the content beyond its ends.
void ScrollView::setContentOffset(const QPointF &offset, bool animated)
{
    stopMotion();
    if (!animated) {
        if (m_dragging) {
            // The finger goes on from the new place: the content under it was moved (rows put
            // above it, say), and the next move must not take it back.
            QPointF t = m_pan->translationInView(this);
            // handlePan drops the same axes; a part kept here would not cancel out there and would
            // shift the content.
            if (!canScrollHorizontally())
                t.setX(0);
            if (!canScrollVertically())
                t.setY(0);
            // handlePan computes start minus translation, so adding the translation here makes
            // that come out at the new offset. With the finger 30 up (t.y = -30) and a new offset
            // of 330, the start becomes 300; at t.y = -40 the next move gives 340.
            m_dragStartOffset = offset + t;
        }
        applyOffset(offset);
        return;
    }
    const QPointF from = m_offset;
    QPointer<ScrollView> self(this);
    m_motion = Animation::animate(
        kBounceDuration,
        [self, from, offset](double t) {
            if (self)
                self->applyOffset(from + (offset - from) * t);
        },
        [self](bool) {
            if (self && self->m_scrollDelegate)
                self->m_scrollDelegate->scrollViewDidEndScrollingAnimation(self);
        });
}

// Only the resting limits change; the current offset stays until something next moves or clamps
// it.
void ScrollView::setContentInset(const EdgeInsets &inset)
{
    m_inset = inset;
}

// This stops the user's input only: setContentOffset still moves a disabled view.
void ScrollView::setScrollEnabled(bool enabled)
{
    m_scrollEnabled = enabled;
    m_pan->setEnabled(enabled);
}

// Insets widen the range: a top inset of 50 gives a minimum of -50, where the content's top rests
// 50 points below the view's top.
QPointF ScrollView::minimumContentOffset() const { return QPointF(-m_inset.left, -m_inset.top); }

// The maximum never falls below the minimum, which clampToBounds relies on. In a view 600 high
// with no top inset and a bottom inset of 20, content of 1000 gives 420, while content of 300
// would give -280 and is raised to 0, so short content rests at its top.
QPointF ScrollView::maximumContentOffset() const
{
    const QPointF min = minimumContentOffset();
    return QPointF(qMax(min.x(), m_contentSize.width() + m_inset.right - width()),
                   qMax(min.y(), m_contentSize.height() + m_inset.bottom - height()));
}

// The always-bounce flag opens the axis even when the range is empty; the content can then be
// pulled but comes back to the same place.
bool ScrollView::canScrollHorizontally() const
{
    return m_alwaysBounceHorizontal || maximumContentOffset().x() > minimumContentOffset().x();
}

bool ScrollView::canScrollVertically() const
{
    return m_alwaysBounceVertical || maximumContentOffset().y() > minimumContentOffset().y();
}

QPointF ScrollView::clampToBounds(const QPointF &p) const
{
    const QPointF min = minimumContentOffset(), max = maximumContentOffset();
    return QPointF(qBound(min.x(), p.x(), max.x()), qBound(min.y(), p.y(), max.y()));
}

// With a maximum of 400, a wanted offset of 460 gives 430, or 400 when bouncing is off.
QPointF ScrollView::rubberBand(const QPointF &p) const
{
    const QPointF clamped = clampToBounds(p);
    if (!m_bounces)
        return clamped;
    // Beyond the ends the content follows the finger at half speed.
    return clamped + (p - clamped) * 0.5;
}

void ScrollView::setContentGeometry(QWidget *subview, const QRectF &rect)
{
    if (!subview)
        return;
    if (subview->parentWidget() != m_contentView) {
        // Qt hides a widget when its parent changes, so it has to be shown again.
        subview->setParent(m_contentView);
        subview->show();
    }
    // One connection per subview, however often it is placed, forgotten and placed again (a
    // reused cell).
    connect(subview, &QObject::destroyed, this, &ScrollView::contentSubviewDestroyed, Qt::UniqueConnection);
    // Recorded before any placing, because placeContentView reads the rectangles from this table.
    m_frames.insert(subview, rect);
    const QPointF origin = m_contentOrigin;
    // A rectangle that starts left of or above the content widget would be cut off, so the origin
    // has to move, and with it every tracked subview. With the origin at 0 and a new top of -60,
    // the origin becomes -60 and a subview at content y 0 moves to y 60 inside the widget.
    if (rect.left() < origin.x() || rect.top() < origin.y()) {
        placeContentView();
        return;
    }
    setFrameOf(subview, rect.translated(-origin));
    if (rect.right() - origin.x() > m_contentView->width() || rect.bottom() - origin.y() > m_contentView->height())
        placeContentView();
}

// An entry left behind would make placeContentView call setFrameOf on a dead pointer.
void ScrollView::contentSubviewDestroyed(QObject *subview)
{
    // Only the address is used: the widget part is gone by now.
    m_frames.remove(static_cast<QWidget *>(subview));
}

QRectF ScrollView::visibleContentRect() const { return QRectF(m_offset, QSizeF(size())); }

// Qt clips children to their parent, so the content widget must cover the content size and also
// each tracked rectangle that reaches beyond it, such as one at a negative position.
void ScrollView::placeContentView()
{
    QRectF bounds(QPointF(0, 0), m_contentSize);
    for (auto it = m_frames.cbegin(); it != m_frames.cend(); ++it)
        bounds = bounds.united(it.value());
    const QPointF origin(qMin(0.0, bounds.left()), qMin(0.0, bounds.top()));
    const QSizeF size(qMax(1.0, bounds.right() - origin.x()), qMax(1.0, bounds.bottom() - origin.y()));
    // Subview positions are relative to the origin, so they need work only when it moves;
    // scrolling leaves them alone.
    if (origin != m_contentOrigin) {
        m_contentOrigin = origin;
        for (auto it = m_frames.cbegin(); it != m_frames.cend(); ++it)
            setFrameOf(it.key(), it.value().translated(-origin));
    }
    // With an origin of -60 and an offset of 100 the widget sits at y -160; a subview at content y
    // 0 is 60 down inside it and so appears at -100.
    setFrameOf(m_contentView, QRectF(origin - m_offset, size));
}

// Every change of m_offset passes through here. An unchanged offset notifies nobody. The view may
// be gone on return, so callers that go on must check for that.
void ScrollView::applyOffset(const QPointF &offset)
{
    if (offset == m_offset)
        return;
    m_offset = offset;
    // The widget moves to whole pixels while m_offset keeps its fraction, so small steps add up
    // instead of being rounded away.
    m_contentView->move(QPointF(m_contentOrigin - m_offset).toPoint());
    QPointer<ScrollView> self(this);
    contentOffsetChanged();
    if (!self)
        return;
    emit contentOffsetDidChange();
    if (self && m_scrollDelegate)
        m_scrollDelegate->scrollViewDidScroll(this);
}

void ScrollView::layoutSubviews() { placeContentView(); }

// The cast holds because setRefreshHeader is the one place that fills the pointer. It reads null
// once the header has been deleted elsewhere.
RefreshHeader *ScrollView::refreshHeader() const { return static_cast<RefreshHeader *>(m_refreshHeader.data()); }

RefreshFooter *ScrollView::refreshFooter() const { return static_cast<RefreshFooter *>(m_refreshFooter.data()); }

void ScrollView::setRefreshHeader(RefreshHeader *header)
{
    // Without this check, setting the current header again would delete the very object being set.
    if (m_refreshHeader == header)
        return;
    delete m_refreshHeader.data();
    m_refreshHeader = header;
    if (header)
        header->attachTo(this);
}

void ScrollView::setRefreshFooter(RefreshFooter *footer)
{
    if (m_refreshFooter == footer)
        return;
    delete m_refreshFooter.data();
    m_refreshFooter = footer;
    if (footer)
        footer->attachTo(this);
}

// The longer axis of the first movement decides, with a tie going to vertical. A translation of
// (12, 5) begins only if the view can scroll sideways.
bool ScrollView::gestureRecognizerShouldBegin(GestureRecognizer *gesture)
{
    if (gesture != m_pan)
        return true;
    if (!m_scrollEnabled)
        return false;
    const QPointF t = m_pan->translationInView(this);
    return std::abs(t.y()) >= std::abs(t.x()) ? canScrollVertically() : canScrollHorizontally();
}

void ScrollView::handlePan(GestureRecognizer *g)
{
    QPointer<ScrollView> self(this);
    switch (g->state()) {
    case GestureRecognizer::State::Began:
        // Stopped before the start offset is read, so that no timed step moves the content away
        // from under the finger.
        stopMotion();
        m_tracking = true;
        m_dragging = true;
        m_dragStartOffset = m_offset;
        if (m_scrollDelegate)
            m_scrollDelegate->scrollViewWillBeginDragging(this);
        // The distance already covered when the gesture is recognized is applied at once.
        [[fallthrough]];
    case GestureRecognizer::State::Changed: {
        if (!self)
            return;
        QPointF t = m_pan->translationInView(this);
        if (!canScrollHorizontally())
            t.setX(0);
        if (!canScrollVertically())
            t.setY(0);
        // Computed from the start of the drag, not from the last offset, so the rubber band's
        // halving does not pile up: pulling 40 and then 60 past the top from 0 shows -20 and then
        // -30.
        applyOffset(rubberBand(m_dragStartOffset - t));
        return;
    }
    case GestureRecognizer::State::Ended:
    case GestureRecognizer::State::Cancelled: {
        emit willEndDragging();
        if (!self)
            return;
        // Negated because the offset grows as the finger moves up or left.
        QPointF velocity = -m_pan->velocityInView(this);
        if (!canScrollHorizontally())
            velocity.setX(0);
        if (!canScrollVertically())
            velocity.setY(0);
        // A cancelled drag has no flick, but content beyond its ends still goes back.
        if (g->state() == GestureRecognizer::State::Cancelled)
            velocity = {};
        m_tracking = false;
        m_dragging = false;
        // Where free deceleration would come to rest.
        const double travel = 1.0 / (1000.0 * std::log(1.0 / kDecelerationRate));
        // The factor is about 0.4995, so a lift at 1000 points per second would travel some 500
        // points before the clamp.
        const QPointF natural = clampToBounds(m_offset + velocity * travel);
        QPointF target = natural;
        if (m_pagingEnabled)
            target = pagedTarget(velocity);
        // The delegate gets the velocity in points per millisecond and a target already filled in.
        // A target it changes is used as it stands, without a clamp.
        if (m_scrollDelegate)
            m_scrollDelegate->scrollViewWillEndDragging(this, velocity / 1000.0, &target);
        if (!self)
            return;
        const bool outOfBounds = clampToBounds(m_offset) != m_offset;
        const bool moving = std::hypot(velocity.x(), velocity.y()) > kMinimumVelocity;
        const bool toPage = m_pagingEnabled && target != m_offset;
        // Content beyond an end, a fast lift, a target moved by the delegate or a page to reach
        // each call for more motion. Otherwise the delegate hears false and no deceleration calls
        // follow.
        const bool willDecelerate = outOfBounds || moving || target != natural || toPage;
        if (m_scrollDelegate)
            m_scrollDelegate->scrollViewDidEndDragging(this, willDecelerate);
        if (!self || !willDecelerate)
            return;
        if (m_scrollDelegate)
            m_scrollDelegate->scrollViewWillBeginDecelerating(this);
        if (!self)
            return;
        // Free deceleration can only end where the speed runs out, so a chosen target is reached
        // by a timed animation instead.
        if (target != natural || toPage) {
            const QPointF from = m_offset;
            m_decelerating = true;
            m_motion = Animation::animate(
                0.35, [self, from, target](double t) { if (self) self->applyOffset(from + (target - from) * t); },
                [self](bool) {
                    if (!self)
                        return;
                    self->m_decelerating = false;
                    if (self->m_scrollDelegate)
                        self->m_scrollDelegate->scrollViewDidEndDecelerating(self);
                },
                Animation::Curve::EaseOut);
            return;
        }
        // A slow lift gets here only beyond an end; with zero velocity the first tick goes
        // straight to the bounce back.
        startDeceleration(moving ? velocity : QPointF());
        return;
    }
    default:
        return;
    }
}

QPointF ScrollView::pagedTarget(QPointF velocity) const
{
    // The page the drag started on, one on when the lift is a flick, else the nearest page.
    auto axis = [](double offset, double start, double speed, double page, double lo, double hi) {
        // A view without size has no pages, and the divisions below would fail.
        if (page <= 0)
            return offset;
        const double startPage = std::round(start / page);
        // With pages of 300, a drag from 300 to 420 rests at page 1 when lifted slowly (1.4 rounds
        // to 1) and at page 2 on a forward flick. If it was pulled back to 250 first, the forward
        // flick gives floor(0.83) + 1 = 1. The min and max keep a flick within one page of the
        // start.
        double target = std::round(offset / page);
        if (speed > kMinimumVelocity)
            target = std::min(startPage + 1, std::floor(offset / page) + 1);
        else if (speed < -kMinimumVelocity)
            target = std::max(startPage - 1, std::ceil(offset / page) - 1);
        // A last page that is cut short ends at the content's end: page 3 of 300 with a maximum of
        // 750 gives 750. std::clamp requires lo <= hi, which the calls below ensure.
        return std::clamp(target * page, lo, hi);
    };
    const QPointF lo = minimumContentOffset(), hi = maximumContentOffset();
    return QPointF(axis(m_offset.x(), m_dragStartOffset.x(), velocity.x(), width(), lo.x(), std::max(lo.x(), hi.x())),
                   axis(m_offset.y(), m_dragStartOffset.y(), velocity.y(), height(), lo.y(), std::max(lo.y(), hi.y())));
}

// Runs the free motion after a lift in ticks, then bounces back if the content ended beyond its
// limits. Each path that runs to its end goes through finish, which clears the flag before telling
// the delegate.
void ScrollView::startDeceleration(QPointF velocity)
{
    m_decelerating = true;
    QPointer<ScrollView> self(this);
    auto finish = [self] {
        if (!self)
            return;
        self->m_motion.cancel();
        self->m_decelerating = false;
        if (self->m_scrollDelegate)
            self->m_scrollDelegate->scrollViewDidEndDecelerating(self);
    };
    auto bounceBack = [self, finish] {
        if (!self)
            return;
        const QPointF from = self->m_offset, to = self->clampToBounds(from);
        if (from == to) {
            finish();
            return;
        }
        self->m_motion = Animation::animate(
            kBounceDuration, [self, from, to](double t) { if (self) self->applyOffset(from + (to - from) * t); },
            [finish](bool) { finish(); }, Animation::Curve::EaseOut);
    };
    if (Animation::effectiveDuration(1.0) <= 0) {
        // Motion without animations: straight to where it would come to rest.
        const double travel = 1.0 / (1000.0 * std::log(1.0 / kDecelerationRate));
        applyOffset(clampToBounds(m_offset + velocity * travel));
        finish();
        return;
    }
    struct Motion {
        QPointF velocity;
        qint64 lastMs;
    };
    // Held by a shared pointer because the state must change from tick to tick, and a lambda's
    // captured copies are const.
    auto motion = std::make_shared<Motion>(Motion{velocity, Clock::nowMs()});
    m_motion = mainQueue().every(Animation::frameInterval(), [self, motion, bounceBack] {
        if (!self || !self->m_decelerating)
            return;
        const qint64 now = Clock::nowMs();
        // Measured time, not the nominal interval, so a late tick covers a longer step and the
        // path stays the same.
        const double dt = double(now - motion->lastMs);
        motion->lastMs = now;
        const double decay = std::pow(kDecelerationRate, dt);
        const QPointF v0 = motion->velocity;
        // Over 16 ms the decay is about 0.9685, so 1000 points per second falls to about 968 and
        // the step is about 15.7 points, against 16 at constant speed.
        motion->velocity = v0 * decay;
        // Distance covered over dt with an exponentially falling speed.
        const QPointF step = v0 / 1000.0 * ((decay - 1.0) / std::log(kDecelerationRate));
        QPointF next = self->m_offset + step;
        const QPointF clamped = self->clampToBounds(next);
        const bool slow = std::hypot(motion->velocity.x(), motion->velocity.y()) < kMinimumVelocity;
        // Without bouncing the content is held at the end. The edge test below then no longer
        // fires, and the ticks go on until the speed runs out, which lets the other axis finish
        // its motion.
        if (clamped != next && !self->m_bounces)
            next = clamped;
        self->applyOffset(next);
        if (!self)
            return;
        if (clamped != next || slow) {
            // Cancelled first because bounceBack stores its animation in the same handle; the
            // other order would kill the bounce.
            self->m_motion.cancel();
            bounceBack();
        }
    });
}

void ScrollView::stopMotion()
{
    m_motion.cancel();
    m_decelerating = false;
}

// A view that was never placed counts as none, since applyZoom takes its size from m_frames.
QWidget *ScrollView::zoomingView() const
{
    if (!m_scrollDelegate)
        return nullptr;
    QWidget *view = m_scrollDelegate->viewForZoomingInScrollView(const_cast<ScrollView *>(this));
    return view && m_frames.contains(view) ? view : nullptr;
}

void ScrollView::applyZoom(double scale, QPointF anchor)
{
    QWidget *view = zoomingView();
    if (!view || scale <= 0 || !std::isfinite(scale))
        return;
    const double old = m_zoom > 0 ? m_zoom : 1;
    const QRectF frame = m_frames.value(view);
    // The stored size already includes the current zoom: 400 x 200 at zoom 2 has a base of 200 x
    // 100, and zoom 3 makes it 600 x 300. The zoom and the rectangle must therefore change
    // together.
    const QSizeF base = frame.size() / old;
    // With an offset of 100 and an anchor at 50, the anchor is over content point 150. Going from
    // zoom 1 to 2 moves that point to 300, so the new offset is 250.
    const QPointF anchorContent = m_offset + anchor;
    m_zoom = scale;
    const QSizeF scaled = base * scale;
    setContentGeometry(view, QRectF(QPointF(0, 0), scaled));
    setContentSize(scaled);
    // The content point under the anchor stays there.
    const QPointF next = anchorContent * (scale / old) - anchor;
    // The clamp needs the content size set above. Near an end it wins over keeping the anchor in
    // place.
    applyOffset(clampToBounds(next));
    if (m_scrollDelegate)
        m_scrollDelegate->scrollViewDidZoom(this);
}

void ScrollView::setZoomScale(double scale, bool animated)
{
    QWidget *view = zoomingView();
    if (!view)
        return;
    // If the maximum is set below the minimum, the minimum wins, as qBound needs ordered limits.
    const double target = qBound(m_minimumZoom, scale, qMax(m_minimumZoom, m_maximumZoom));
    const QPointF centre(width() / 2.0, height() / 2.0);
    if (!animated) {
        stopMotion();
        applyZoom(target, centre);
        return;
    }
    // The unscaled point now at the centre stays at the centre.
    const QPointF centreUnscaled = (m_offset + centre) / (m_zoom > 0 ? m_zoom : 1);
    // The part of the unscaled content that fills the view at the target zoom, from which
    // zoomToRect works out the same zoom: a width of 400 at zoom 2 shows 200, and 400 / 200 is 2
    // again.
    const QSizeF shown = QSizeF(width(), height()) / target;
    zoomToRect(QRectF(centreUnscaled - QPointF(shown.width(), shown.height()) / 2, shown), true);
}

void ScrollView::zoomToRect(const QRectF &rect, bool animated)
{
    QWidget *view = zoomingView();
    if (!view || rect.width() <= 0 || rect.height() <= 0 || width() <= 0 || height() <= 0)
        return;
    stopMotion();
    // The smaller ratio lets the whole rectangle fit: 100 x 200 in a view of 400 x 600 gives 4 and
    // 3, so the zoom is 3 if the limits allow it.
    const double target =
        qBound(m_minimumZoom, qMin(width() / rect.width(), height() / rect.height()), qMax(m_minimumZoom, m_maximumZoom));
    const double fromZoom = m_zoom;
    const QPointF fromOffset = m_offset;
    const QSizeF base = m_frames.value(view).size() / (m_zoom > 0 ? m_zoom : 1);
    // Where the rectangle's centre comes to rest, within the zoomed content.
    auto offsetFor = [this, base, rect](double zoom) {
        const QSizeF content = base * zoom;
        const QPointF wanted = rect.center() * zoom - QPointF(width() / 2.0, height() / 2.0);
        return QPointF(qBound(0.0, wanted.x(), qMax(0.0, content.width() - width())),
                       qBound(0.0, wanted.y(), qMax(0.0, content.height() - height())));
    };
    // Worked out once for the final zoom. Content smaller than the view gets 0, and the insets
    // play no part.
    const QPointF toOffset = offsetFor(target);
    if (m_scrollDelegate)
        m_scrollDelegate->scrollViewWillBeginZooming(this, view);
    m_zooming = true;
    QPointer<ScrollView> self(this);
    auto step = [self, fromZoom, target, fromOffset, toOffset](double t) {
        if (!self)
            return;
        const double zoom = fromZoom + (target - fromZoom) * t;
        self->applyZoom(zoom, QPointF(0, 0));
        // Replaces the offset applyZoom has just set, so the content moves evenly to its goal
        // instead of staying fixed at the top left corner.
        self->applyOffset(fromOffset + (toOffset - fromOffset) * t);
    };
    auto finish = [self, target](bool) {
        if (!self)
            return;
        // Cleared first, so that isZooming() is already false when the delegate is called.
        self->m_zooming = false;
        if (self->m_scrollDelegate)
            self->m_scrollDelegate->scrollViewDidEndZooming(self, self->zoomingView(), target);
    };
    if (!animated) {
        step(1);
        finish(true);
        return;
    }
    m_motion = Animation::animate(kBounceDuration, step, finish);
}

// Each wheel notch or touchpad event is a complete zoom to the delegate, with its own begin and
// end calls, and m_zooming stays false.
void ScrollView::pinchBy(double factor, QPointF anchor)
{
    QWidget *view = zoomingView();
    if (!view || factor <= 0)
        return;
    stopMotion();
    if (m_scrollDelegate)
        m_scrollDelegate->scrollViewWillBeginZooming(this, view);
    const double target = qBound(m_minimumZoom, m_zoom * factor, qMax(m_minimumZoom, m_maximumZoom));
    applyZoom(target, anchor);
    if (m_scrollDelegate)
        m_scrollDelegate->scrollViewDidEndZooming(this, view, m_zoom);
}

bool ScrollView::event(QEvent *event)
{
    if (event->type() == QEvent::NativeGesture) {
        auto *gesture = static_cast<QNativeGestureEvent *>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture && zoomingView()) {
            // The gesture reports a relative change: a value of 0.1 zooms by a factor of 1.1.
            pinchBy(1.0 + gesture->value(), mapFromGlobal(gesture->globalPosition()));
            event->accept();
            return true;
        }
    }
    return View::event(event);
}

QPointF ScrollView::wheelDistance(const QWheelEvent &event)
{
    if (!event.pixelDelta().isNull())
        return QPointF(event.pixelDelta());
    // Qt counts 120 units to a notch, so a finer wheel that reports 30 moves 10 points.
    return QPointF(event.angleDelta()) / 120.0 * 40.0;
}

void ScrollView::wheelEvent(QWheelEvent *event)
{
    if ((event->modifiers() & Qt::ControlModifier) && zoomingView()) {
        // The desktop's pinch: each notch zooms in or out by a step, around the pointer.
        const double notches = event->angleDelta().y() / 120.0;
        // The power makes turns in and out cancel: one notch in is 1.25 and one out is 0.8.
        if (notches != 0)
            pinchBy(std::pow(kWheelZoomFactor, notches), event->position());
        event->accept();
        return;
    }
    if (!m_scrollEnabled) {
        // An ignored event is passed on by Qt to the parent widget, which can scroll instead.
        event->ignore();
        return;
    }
    QPointF delta = wheelDistance(*event);
    // Turned sideways only when the wheel gave no sideways part and the view cannot move
    // vertically, so a view that scrolls both ways keeps its vertical wheel.
    if (event->pixelDelta().isNull() && m_wheelScrollsSideways && delta.x() == 0 && !canScrollVertically())
        delta = QPointF(delta.y(), 0);
    stopMotion();
    QPointF next = m_offset - delta;
    if (!canScrollHorizontally())
        next.setX(m_offset.x());
    if (!canScrollVertically())
        next.setY(m_offset.y());
    // The wheel stops hard at the ends: there is no lift after it that would start a bounce back.
    applyOffset(clampToBounds(next));
    event->accept();
}

} // namespace platform
