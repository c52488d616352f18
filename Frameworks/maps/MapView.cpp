/*
 * Shows the map as a widget that can be dragged and zoomed, with marks and the user's position on
 * it. Calls and gestures work out a new centre and zoom and pass them to moveTo(), which limits
 * them, throws away the kept picture, moves the marks and asks for a repaint. reportRegionChange()
 * then tells the delegate from the main queue. A counter, m_motion, is raised by each new
 * movement, and a running animation stops when it no longer finds its own number there. Until
 * viewWillAppear() is called, painting shows a plain background.
 */
#include "MapView.h"

#include "MapCanvas.h"

#include <platform/DispatchQueue.h>
#include <platform/ui/Animation.h>
#include <platform/ui/GestureRecognizer.h>

#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace maps {

MapAnnotationView::MapAnnotationView(PointAnnotationPtr annotation, const QString &reuseIdentifier)
    : m_annotation(std::move(annotation)), m_reuseIdentifier(reuseIdentifier)
{
    // A mark never takes the finger from the map under it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Size of the built-in dot; setImage() replaces it with the image's own.
    resize(20, 20);
}

void MapAnnotationView::setImage(const QImage &image)
{
    m_image = image;
    // An image counts in device pixels and a widget in logical ones: 60 by 60 at ratio 3 gives a
    // widget of 20 by 20. A null image brings the dot back and leaves the size alone.
    if (!image.isNull())
        resize((QSizeF(image.size()) / image.devicePixelRatio()).toSize());
    update();
}

void MapAnnotationView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!m_image.isNull()) {
        painter.drawImage(rect(), m_image);
        return;
    }
    // The map's own mark: a red dot with a white ring.
    painter.setPen(QPen(Qt::white, 2));
    painter.setBrush(QColor(0xE5, 0x3B, 0x2F));
    // The ring is 2 wide and half of it lies outside the ellipse, so the inset keeps it from being
    // cut at the widget's edge.
    painter.drawEllipse(QRectF(rect()).adjusted(2, 2, -2, -2));
}

MapView::MapView(QWidget *parent) : platform::View(parent)
{
    // Qt no longer clears the background, so paintEvent() has to cover the whole area it is asked
    // for in each of its branches.
    setAttribute(Qt::WA_OpaquePaintEvent);
    auto *pan = new platform::PanGestureRecognizer(
        [this](platform::GestureRecognizer *g) { panned(static_cast<platform::PanGestureRecognizer *>(g)); });
    platform::addGestureRecognizer(this, pan);
    auto *doubleTap = new platform::TapGestureRecognizer(
        [this](platform::GestureRecognizer *g) { doubleTapped(static_cast<platform::TapGestureRecognizer *>(g)); }, 2);
    platform::addGestureRecognizer(this, doubleTap);
}

MapView::~MapView() = default;

void MapView::setCenterCoordinate(const MapCoordinate &center, bool animated)
{
    // This movement's number. Raising the counter also ends an animation still on its way.
    const quint64 motion = ++m_motion;
    const MapCoordinate from = m_center;
    const double duration = animated ? platform::Animation::effectiveDuration(0.3) : 0;
    // No animation was wanted, or its effective length is zero: the move happens at once, and the
    // delegate still hears the flag the caller passed.
    if (duration <= 0) {
        moveTo(center, m_zoom);
        reportRegionChange(animated, ReasonAPI);
        return;
    }
    // The view may be destroyed while the animation runs, so the callbacks check this pointer
    // first.
    QPointer<MapView> self(this);
    // The path is interpolated in world pixels, which makes it a straight, even slide on screen.
    // Both ends hold for the current zoom; the methods that change the zoom raise m_motion, so a
    // step never mixes two zooms.
    const QPointF a = MapProjection::worldPixel(from, m_zoom);
    const QPointF b = MapProjection::worldPixel(center, m_zoom);
    platform::Animation::animate(
        duration,
        [self, a, b, motion](double t) {
            if (self && self->m_motion == motion)
                self->moveTo(MapProjection::coordinate(a + (b - a) * t, self->m_zoom), self->m_zoom);
        },
        [self, center, motion](bool) {
            // An interrupted animation reports nothing; the movement that replaced it makes its
            // own report.
            if (!self || self->m_motion != motion)
                return;
            // Ends on the exact coordinate asked for, without the rounding of a trip through
            // pixels.
            self->moveTo(center, self->m_zoom);
            self->reportRegionChange(true, ReasonAPI);
        });
}

void MapView::setZoomLevel(double zoom)
{
    ++m_motion;
    moveTo(m_center, zoom);
    reportRegionChange(false, ReasonAPI);
}

void MapView::setRegion(const MapCoordinate &center, double latitudeDelta, double longitudeDelta, bool animated)
{
    ++m_motion;
    // The largest zoom at which the span still fits the view.
    const QSizeF viewSize = size().isEmpty() ? QSizeF(375, 400) : QSizeF(size());
    double zoom = MapCanvas::kMaxZoom;
    // Each step of 0.25 shrinks the span by a factor of about 1.19. A span four times too wide
    // needs two whole zooms, so eight steps. If nothing fits, the loop ends at the smallest zoom.
    for (; zoom > MapCanvas::kMinZoom; zoom -= 0.25) {
        // The north-west corner has the smaller x and y, as pixel rows grow southwards, so the
        // differences below come out positive.
        const QPointF nw = MapProjection::worldPixel(
            {center.latitude + latitudeDelta / 2, center.longitude - longitudeDelta / 2}, zoom);
        const QPointF se = MapProjection::worldPixel(
            {center.latitude - latitudeDelta / 2, center.longitude + longitudeDelta / 2}, zoom);
        if (se.x() - nw.x() <= viewSize.width() && se.y() - nw.y() <= viewSize.height())
            break;
    }
    moveTo(center, zoom);
    reportRegionChange(animated, ReasonAPI);
}

MapCoordinate MapView::coordinateForPoint(const QPointF &point) const
{
    const QPointF c = MapProjection::worldPixel(m_center, m_zoom);
    // The view's middle shows m_center, so a point's distance from the middle is its distance from
    // the centre in world pixels. pointForCoordinate() is the same sum turned round.
    return MapProjection::coordinate(c + point - QPointF(width() / 2.0, height() / 2.0), m_zoom);
}

QPointF MapView::pointForCoordinate(const MapCoordinate &coordinate) const
{
    const QPointF c = MapProjection::worldPixel(m_center, m_zoom);
    return MapProjection::worldPixel(coordinate, m_zoom) - c + QPointF(width() / 2.0, height() / 2.0);
}

void MapView::setShowsUserLocation(bool shows)
{
    m_showsUser = shows;
    update();
}

void MapView::updateLocationData(const UserLocation &location)
{
    // Only the parts that were delivered replace the old ones: a new heading without a position
    // keeps the last position.
    if (location.location)
        m_user.location = location.location;
    if (location.heading)
        m_user.heading = location.heading;
    update();
}

void MapView::addAnnotation(const PointAnnotationPtr &annotation)
{
    // Null and annotations already on the map are ignored, so each one has a single view.
    if (!annotation || m_annotations.contains(annotation))
        return;
    m_annotations.append(annotation);
    // The delegate may supply a view of its own, new or taken from the reuse queue; without one
    // the built-in mark is used.
    MapAnnotationView *view = m_delegate ? m_delegate->viewForAnnotation(this, annotation) : nullptr;
    if (!view)
        view = new MapAnnotationView(annotation, QString());
    // A reused view still carries the annotation it showed last, so it is set again here.
    view->setAnnotation(annotation);
    view->setParent(this);
    view->show();
    // Keyed by the bare pointer, which stays valid as long as m_annotations holds the annotation.
    // The two must be changed together.
    m_views.insert(annotation.get(), view);
    // A view taken from the queue is in use again.
    for (auto it = m_reusable.begin(); it != m_reusable.end();) {
        if (it.value() == view)
            it = m_reusable.erase(it);
        else
            ++it;
    }
    layoutAnnotationViews();
}

void MapView::removeAnnotations(const QList<PointAnnotationPtr> &annotations)
{
    const QList<PointAnnotationPtr> gone = annotations; // may be m_annotations itself
    for (const PointAnnotationPtr &annotation : gone) {
        if (!m_annotations.removeOne(annotation))
            continue;
        // Empty if the view was deleted elsewhere in the meantime.
        QPointer<MapAnnotationView> view = m_views.take(annotation.get());
        if (!view)
            continue;
        view->hide();
        // Without an identifier a view can never be asked for again, so it is deleted once control
        // is back in the event loop. Others stay behind as hidden children and wait for reuse.
        if (view->reuseIdentifier().isEmpty())
            view->deleteLater();
        else
            m_reusable.insert(view->reuseIdentifier(), view);
    }
}

MapAnnotationView *MapView::viewForAnnotation(const PointAnnotationPtr &annotation) const
{
    return annotation ? m_views.value(annotation.get()).data() : nullptr;
}

MapAnnotationView *MapView::dequeueReusableAnnotationViewWithIdentifier(const QString &identifier)
{
    // The view found stays in the queue until addAnnotation() takes it out, so asking twice before
    // adding gives the same view. Entries whose view was deleted are passed over.
    for (auto it = m_reusable.find(identifier); it != m_reusable.end() && it.key() == identifier; ++it) {
        if (it.value())
            return it.value();
    }
    return nullptr;
}

void MapView::viewWillAppear()
{
    m_appeared = true;
    update();
}

void MapView::viewWillDisappear() { m_appeared = false; }

void MapView::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    if (!m_appeared) {
        // The land colour that MapCanvas uses, so the change to the drawn map is not a flash.
        painter.fillRect(rect(), QColor(0xF2, 0xEF, 0xE9));
        return;
    }
    ++m_frames;
    const QRect part = event->rect().intersected(rect());
    if (part.isEmpty())
        return;
    if (part == rect()) {
        // A whole frame, as each step of a drag asks: drawn straight.
        MapCanvas::draw(painter, QRectF(part), m_center, m_zoom);
    } else {
        // A part of a map standing still (a list over it changed): copied from the map drawn
        // whole once, so rows coming and going do not draw the streets under them again.
        const qreal ratio = devicePixelRatioF();
        // Centre, zoom and size need no check here, because moveTo() and resizeEvent() empty the
        // picture when they change. The pixel ratio can change without either, for instance on
        // another screen.
        if (m_still.isNull() || m_still.devicePixelRatio() != ratio) {
            // Sized in device pixels: a view of 375 by 400 at ratio 2 needs 750 by 800. With the
            // ratio set on the image, the drawing can still use the view's own coordinates.
            m_still = QImage((QSizeF(size()) * ratio).toSize(), QImage::Format_RGB32);
            m_still.setDevicePixelRatio(ratio);
            QPainter still(&m_still);
            MapCanvas::draw(still, QRectF(rect()), m_center, m_zoom);
        }
        // Rectangle by rectangle of the part asked for: each copy is clipped to one rectangle
        // and blitted, where one copy under a clip of several goes span by span.
        for (const QRect &r : event->region()) {
            const QRect piece = r & rect();
            painter.setClipRect(piece);
            // The source rectangle counts in the image's pixels and the target in the view's: at
            // ratio 2, a piece at (10, 20) of 30 by 40 is read from (20, 40) as 60 by 80.
            painter.drawImage(QRectF(piece), m_still, QRectF(QPointF(piece.topLeft()) * ratio, QSizeF(piece.size()) * ratio));
        }
        // Lifted so that the position dot is not confined to the last rectangle copied.
        painter.setClipping(false);
    }
    if (!m_showsUser || !m_user.location)
        return;
    const QPointF p = pointForCoordinate(*m_user.location);
    // The dot and its wedge reach 28 points from the position: a part drawn elsewhere (rows
    // changing over the map) leaves them out.
    if (event->region().intersects(QRectF(p - QPointF(30, 30), QSizeF(60, 60)).toAlignedRect())) {
        painter.setRenderHint(QPainter::Antialiasing);
        if (m_user.heading) {
            // The wedge the phone points to.
            painter.save();
            painter.translate(p);
            // Positive angles turn clockwise on screen, as a compass heading does: 0 points up, 90
            // to the right.
            painter.rotate(*m_user.heading);
            QPainterPath wedge;
            wedge.moveTo(0, 0);
            // Arc angles run counterclockwise from the right, so 60 to 120 degrees is a wedge
            // centred on straight up, before the heading turns it.
            wedge.arcTo(QRectF(-28, -28, 56, 56), 60, 60);
            wedge.closeSubpath();
            painter.fillPath(wedge, QColor(0x2F, 0x80, 0xED, 90));
            painter.restore();
        }
        // Drawn after the wedge so that the dot covers its tip.
        painter.setPen(QPen(Qt::white, 3));
        painter.setBrush(QColor(0x2F, 0x80, 0xED));
        painter.drawEllipse(p, 8, 8);
    }
}

void MapView::resizeEvent(QResizeEvent *event)
{
    // The kept picture has the old size and would be copied from the wrong places.
    m_still = QImage();
    platform::View::resizeEvent(event);
    layoutAnnotationViews();
}

void MapView::panned(platform::PanGestureRecognizer *pan)
{
    using State = platform::GestureRecognizer::State;
    switch (pan->state()) {
    case State::Began:
        // The whole way from the press moves the map, the part before the drag was seen too.
        ++m_motion;
        // Each later step starts from this fixed pixel and takes the whole translation, so
        // rounding does not add up during a long drag.
        m_panStartPixel = MapProjection::worldPixel(m_center, m_zoom);
        [[fallthrough]];
    case State::Changed:
        // Subtracted because the map follows the finger: dragging 30 to the right moves the centre
        // 30 to the left.
        moveTo(MapProjection::coordinate(m_panStartPixel - pan->translationInView(this), m_zoom), m_zoom);
        break;
    case State::Ended:
    case State::Cancelled:
        // A cancelled drag stays where it got to. The delegate hears of a drag once, at its end,
        // and not for each step.
        moveTo(MapProjection::coordinate(m_panStartPixel - pan->translationInView(this), m_zoom), m_zoom);
        reportRegionChange(false, ReasonGesture);
        break;
    default:
        break;
    }
}

void MapView::doubleTapped(platform::TapGestureRecognizer *tap)
{
    if (tap->state() != platform::GestureRecognizer::State::Ended)
        return;
    ++m_motion;
    // The tapped place stays under the finger while the map zooms in one level.
    const QPointF at = tap->locationInView(this);
    const MapCoordinate under = coordinateForPoint(at);
    const double zoom = std::min(m_zoom + 1, MapCanvas::kMaxZoom);
    // The tapped place must keep its distance from the middle. In a view 400 wide, a tap at x =
    // 300 lies 100 right of the middle, so the new centre is the place's pixel at the new zoom
    // minus 100.
    const QPointF centre = MapProjection::worldPixel(under, zoom) - (at - QPointF(width() / 2.0, height() / 2.0));
    moveTo(MapProjection::coordinate(centre, zoom), zoom);
    reportRegionChange(false, ReasonGesture);
}

void MapView::moveTo(const MapCoordinate &center, double zoom)
{
    // Latitude stops at the edge of the projection, while longitude wraps around: dragging past
    // the date line to 190 gives -170.
    m_center = MapCoordinate{std::clamp(center.latitude, -MapProjection::kMaxLatitude, MapProjection::kMaxLatitude),
                             std::remainder(center.longitude, 360.0)};
    m_zoom = std::clamp(zoom, MapCanvas::kMinZoom, MapCanvas::kMaxZoom);
    // Must happen with each change of centre or zoom, or the next partial repaint would copy
    // streets from the old position.
    m_still = QImage();
    layoutAnnotationViews();
    update();
}

void MapView::reportRegionChange(bool animated, int reason)
{
    // After the call or touch that moved the map, as the map service's view reports.
    QPointer<MapView> self(this);
    platform::mainQueue().async([self, animated, reason] {
        // The view may be gone by the time this runs, and the delegate is read only now, so one
        // removed in between is not called.
        if (self && self->m_delegate)
            self->m_delegate->regionDidChangeAnimated(self, animated, reason);
    });
}

void MapView::layoutAnnotationViews()
{
    for (const PointAnnotationPtr &annotation : std::as_const(m_annotations)) {
        MapAnnotationView *view = m_views.value(annotation.get());
        if (!view)
            continue;
        const QPointF p = pointForCoordinate(annotation->coordinate);
        // The middle of the view's bottom edge stands on the place, as the tip of a pin would: a
        // 20 by 20 mark for the point (100, 100) goes to (90, 80).
        view->move(qRound(p.x() - view->width() / 2.0), qRound(p.y() - view->height()));
    }
}

} // namespace maps
