#pragma once

#include <platform/PlatformExport.h>

#include "../Cancelable.h"
#include "GestureRecognizer.h"
#include "View.h"

#include <QHash>
#include <QPointer>

namespace platform PLATFORM_EXPORT {

class RefreshFooter;
class RefreshHeader;
class ScrollView;

// What a scroll view reports while it moves. All optional.
class ScrollViewDelegate {
public:
    virtual ~ScrollViewDelegate() = default;
    virtual void scrollViewDidScroll(ScrollView *) {}
    virtual void scrollViewWillBeginDragging(ScrollView *) {}
    // The target offset may be changed to choose where deceleration ends.
    virtual void scrollViewWillEndDragging(ScrollView *, QPointF /*velocity*/, QPointF * /*targetContentOffset*/) {}
    virtual void scrollViewDidEndDragging(ScrollView *, bool /*willDecelerate*/) {}
    virtual void scrollViewWillBeginDecelerating(ScrollView *) {}
    virtual void scrollViewDidEndDecelerating(ScrollView *) {}
    virtual void scrollViewDidEndScrollingAnimation(ScrollView *) {}
    // Zooming: the view that is scaled (none: the scroll view does not zoom), and its moments.
    virtual QWidget *viewForZoomingInScrollView(ScrollView *) { return nullptr; }
    virtual void scrollViewWillBeginZooming(ScrollView *, QWidget * /*view*/) {}
    virtual void scrollViewDidZoom(ScrollView *) {}
    virtual void scrollViewDidEndZooming(ScrollView *, QWidget * /*view*/, double /*scale*/) {}
};

// A view that shows a part of a larger content. Content subviews live in content coordinates
// (setContentGeometry); the content offset is the content point at the view's top left.
// Dragging, deceleration and bouncing run on the platform clock.
class ScrollView : public View, public GestureRecognizerDelegate {
    Q_OBJECT
public:
    explicit ScrollView(QWidget *parent = nullptr);
    ~ScrollView() override;

    // How far a wheel event moves the content, in points: a touchpad's own distance, else 40
    // points a notch of the mouse wheel. The content moves against it.
    static QPointF wheelDistance(const QWheelEvent &event);

    ScrollViewDelegate *scrollDelegate() const { return m_scrollDelegate; }
    void setScrollDelegate(ScrollViewDelegate *delegate) { m_scrollDelegate = delegate; }

    QSizeF contentSize() const { return m_contentSize; }
    void setContentSize(const QSizeF &size);
    QPointF contentOffset() const { return m_offset; }
    // Set during a drag (without animation), the drag goes on from the new offset.
    void setContentOffset(const QPointF &offset);
    void setContentOffset(const QPointF &offset, bool animated);
    EdgeInsets contentInset() const { return m_inset; }
    void setContentInset(const EdgeInsets &inset);

    bool isScrollEnabled() const { return m_scrollEnabled; }
    void setScrollEnabled(bool enabled);
    bool bounces() const { return m_bounces; }
    void setBounces(bool bounces) { m_bounces = bounces; }
    bool alwaysBounceVertical() const { return m_alwaysBounceVertical; }
    void setAlwaysBounceVertical(bool value) { m_alwaysBounceVertical = value; }
    bool alwaysBounceHorizontal() const { return m_alwaysBounceHorizontal; }
    void setAlwaysBounceHorizontal(bool value) { m_alwaysBounceHorizontal = value; }
    // With paging on, a drag comes to rest on a whole multiple of the view's size: the next
    // page on a flick, else the nearest one.
    bool isPagingEnabled() const { return m_pagingEnabled; }
    void setPagingEnabled(bool enabled) { m_pagingEnabled = enabled; }
    bool scrollsToTop() const { return m_scrollsToTop; }
    void setScrollsToTop(bool value) { m_scrollsToTop = value; }
    // A row that scrolls only sideways: a mouse wheel's turn (which has no sideways part) moves
    // it sideways, as a desktop's horizontal lists do. A touchpad's strokes keep their own way.
    void setWheelScrollsSideways(bool value) { m_wheelScrollsSideways = value; }

    bool isTracking() const { return m_tracking; }
    bool isDragging() const { return m_dragging; }
    bool isDecelerating() const { return m_decelerating; }

    // The smallest and largest offsets the content rests at.
    QPointF minimumContentOffset() const;
    QPointF maximumContentOffset() const;

    PanGestureRecognizer *panGestureRecognizer() const { return m_pan; }

    // Zooming scales the delegate's zooming view (a subview placed with setContentGeometry):
    // its content rectangle becomes its unscaled size times the zoom, at the content's origin,
    // and the content size follows. A pinch (Ctrl + wheel, or a touchpad's pinch, on the
    // desktop) zooms around the pointer within the limits.
    double minimumZoomScale() const { return m_minimumZoom; }
    void setMinimumZoomScale(double scale) { m_minimumZoom = scale; }
    double maximumZoomScale() const { return m_maximumZoom; }
    void setMaximumZoomScale(double scale) { m_maximumZoom = scale; }
    double zoomScale() const { return m_zoom; }
    // Clamped to the limits; around the view's centre.
    void setZoomScale(double scale, bool animated = false);
    // Zooms so that the rectangle (unscaled coordinates of the zooming view) fills the view as
    // far as the limits allow, centred on it.
    void zoomToRect(const QRectF &rect, bool animated);
    bool isZooming() const { return m_zooming; }
    // The zoom step of one wheel notch with Ctrl held.
    static constexpr double kWheelZoomFactor = 1.25;

    // The widget that holds the content subviews.
    QWidget *contentView() const { return m_contentView; }
    // Places a subview of contentView() at a rectangle in content coordinates.
    void setContentGeometry(QWidget *subview, const QRectF &rect);
    QRectF contentGeometry(QWidget *subview) const { return m_frames.value(subview); }
    // Stops tracking a subview's content rectangle (it stays where it is).
    void forgetContentGeometry(QWidget *subview) { m_frames.remove(subview); }
    // The part of the content that is on screen.
    QRectF visibleContentRect() const;

    // The pull-to-refresh header and load-more footer, owned by the scroll view; setting
    // another (or none) deletes the one before.
    RefreshHeader *refreshHeader() const;
    void setRefreshHeader(RefreshHeader *header);
    RefreshFooter *refreshFooter() const;
    void setRefreshFooter(RefreshFooter *footer);

    // The scroll view is the delegate of its own pan gesture.
    bool gestureRecognizerShouldBegin(GestureRecognizer *gesture) override;

signals:
    // After the offset changed, before the delegate hears of it.
    void contentOffsetDidChange();
    void contentSizeDidChange();
    // The finger lifts after a drag, before where the content comes to rest is decided.
    void willEndDragging();

protected:
    // Called whenever the offset changes, before the delegate hears of it.
    virtual void contentOffsetChanged() {}
    void layoutSubviews() override;
    void wheelEvent(QWheelEvent *event) override;
    bool event(QEvent *event) override;

private:
    void handlePan(GestureRecognizer *g);
    void applyOffset(const QPointF &offset);
    void placeContentView();
    void startDeceleration(QPointF velocity);
    QPointF pagedTarget(QPointF velocity) const;
    void stopMotion();
    QWidget *zoomingView() const;
    void contentSubviewDestroyed(QObject *subview);
    // Applies a zoom keeping the content point under `anchor` (view coordinates) in place.
    void applyZoom(double scale, QPointF anchor);
    void pinchBy(double factor, QPointF anchor);
    bool canScrollHorizontally() const;
    bool canScrollVertically() const;
    QPointF clampToBounds(const QPointF &p) const;
    QPointF rubberBand(const QPointF &p) const;

    ScrollViewDelegate *m_scrollDelegate = nullptr;
    QWidget *m_contentView;
    QHash<QWidget *, QRectF> m_frames;
    QPointF m_contentOrigin; // content coordinates of contentView's top left
    QSizeF m_contentSize;
    QPointF m_offset;
    EdgeInsets m_inset;
    bool m_scrollEnabled = true;
    bool m_wheelScrollsSideways = false;
    bool m_bounces = true;
    bool m_alwaysBounceVertical = false;
    bool m_alwaysBounceHorizontal = false;
    bool m_scrollsToTop = true;
    bool m_pagingEnabled = false;
    bool m_tracking = false;
    bool m_dragging = false;
    bool m_decelerating = false;
    QPointF m_dragStartOffset;
    PanGestureRecognizer *m_pan;
    Cancelable m_motion;
    double m_minimumZoom = 1;
    double m_maximumZoom = 1;
    double m_zoom = 1;
    bool m_zooming = false;
    QPointer<QWidget> m_refreshHeader;
    QPointer<QWidget> m_refreshFooter;
};

} // namespace platform
