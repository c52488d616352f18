#pragma once

#include "MapCoordinate.h"

#include <QImage>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <platform/ui/View.h>

#include <memory>
#include <optional>

namespace platform {
class PanGestureRecognizer;
class TapGestureRecognizer;
} // namespace platform

namespace maps {

// A marked place on the map.
struct PointAnnotation {
    MapCoordinate coordinate;
    QString title;
    QString subtitle;
};
using PointAnnotationPtr = std::shared_ptr<PointAnnotation>;

// The view that marks an annotation: its picture stands on the place (the bottom centre of the
// picture on the coordinate). Reused through the map's queue under its identifier. It never
// takes touches; `enabled` only tells whether it could be selected. Main thread.
class MapAnnotationView : public QWidget {
    Q_OBJECT
public:
    MapAnnotationView(PointAnnotationPtr annotation, const QString &reuseIdentifier);

    PointAnnotationPtr annotation() const { return m_annotation; }
    void setAnnotation(PointAnnotationPtr annotation) { m_annotation = std::move(annotation); }
    QString reuseIdentifier() const { return m_reuseIdentifier; }
    QImage image() const { return m_image; }
    void setImage(const QImage &image); // sizes the view to the picture (in points)
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled) { m_enabled = enabled; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    PointAnnotationPtr m_annotation;
    QString m_reuseIdentifier;
    QImage m_image;
    bool m_enabled = true;
};

class MapView;

// What the map tells its owner, on the main thread, always after the call or touch that caused it.
class MapViewDelegate {
public:
    virtual ~MapViewDelegate() = default;
    // The view of an annotation; null: the map's own (a red dot).
    virtual MapAnnotationView *viewForAnnotation(MapView *, const PointAnnotationPtr &) { return nullptr; }
    // The shown region changed: reason 0 when a touch ended (a drag, a double tap), 2 when a
    // call (centre, zoom, region) moved it.
    virtual void regionDidChangeAnimated(MapView *, bool animated, int reason)
    {
        Q_UNUSED(animated);
        Q_UNUSED(reason);
    }
};

// Where the user is and which way the phone points, as the map draws them.
struct UserLocation {
    std::optional<MapCoordinate> location;
    std::optional<double> heading; // degrees from north, clockwise
};

// An interactive street map over MapCanvas: a finger drags it, a double tap zooms in one level
// around the tapped point; calls centre it, zoom it or fit a region. It shows point
// annotations through views of the delegate's making (reused by identifier) and, when asked,
// the user's position with a heading wedge. Main thread only.
class MapView : public platform::View {
    Q_OBJECT
public:
    enum RegionChangeReason { ReasonGesture = 0, ReasonEvent = 1, ReasonAPI = 2 };

    explicit MapView(QWidget *parent = nullptr);
    ~MapView() override;

    MapViewDelegate *delegate() const { return m_delegate; }
    void setDelegate(MapViewDelegate *delegate) { m_delegate = delegate; }

    MapCoordinate centerCoordinate() const { return m_center; }
    void setCenterCoordinate(const MapCoordinate &center, bool animated);
    double zoomLevel() const { return m_zoom; }
    void setZoomLevel(double zoom);
    // Centres on the place at the zoom that shows at least the span (degrees) within the view.
    void setRegion(const MapCoordinate &center, double latitudeDelta, double longitudeDelta, bool animated);
    // The place under a point of the view, and back.
    MapCoordinate coordinateForPoint(const QPointF &point) const;
    QPointF pointForCoordinate(const MapCoordinate &coordinate) const;

    int userTrackingMode() const { return m_trackingMode; }
    void setUserTrackingMode(int mode) { m_trackingMode = mode; }
    bool showsUserLocation() const { return m_showsUser; }
    void setShowsUserLocation(bool shows);
    bool isRotateEnabled() const { return m_rotateEnabled; }
    void setRotateEnabled(bool enabled) { m_rotateEnabled = enabled; }
    bool isOverlookEnabled() const { return m_overlookEnabled; }
    void setOverlookEnabled(bool enabled) { m_overlookEnabled = enabled; }
    // The user's position and heading to draw (kept; a missing part keeps the last one).
    void updateLocationData(const UserLocation &location);
    UserLocation userLocation() const { return m_user; }

    QList<PointAnnotationPtr> annotations() const { return m_annotations; }
    void addAnnotation(const PointAnnotationPtr &annotation);
    void removeAnnotations(const QList<PointAnnotationPtr> &annotations);
    void removeAllAnnotations() { removeAnnotations(m_annotations); }
    // The view shown for an annotation now (null when it has none or is not on the map).
    MapAnnotationView *viewForAnnotation(const PointAnnotationPtr &annotation) const;
    // An unused view kept under the identifier, or null.
    MapAnnotationView *dequeueReusableAnnotationViewWithIdentifier(const QString &identifier);

    // The owner forwards its screen's appearance: a map that is not on screen draws nothing.
    void viewWillAppear();
    void viewWillDisappear();
    bool isAppeared() const { return m_appeared; }

    // Frames drawn so far (tests, the benchmark).
    qint64 framesDrawn() const { return m_frames; }

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;

private:
    void panned(platform::PanGestureRecognizer *pan);
    void doubleTapped(platform::TapGestureRecognizer *tap);
    void moveTo(const MapCoordinate &center, double zoom);
    void reportRegionChange(bool animated, int reason);
    void layoutAnnotationViews();

    MapViewDelegate *m_delegate = nullptr;
    MapCoordinate m_center{39.915, 116.404};
    double m_zoom = 12;
    int m_trackingMode = 0;
    bool m_showsUser = false;
    bool m_rotateEnabled = true;
    bool m_overlookEnabled = true;
    bool m_appeared = true;
    UserLocation m_user;
    QList<PointAnnotationPtr> m_annotations;
    QMap<PointAnnotation *, QPointer<MapAnnotationView>> m_views;
    QMultiMap<QString, QPointer<MapAnnotationView>> m_reusable;
    QPointF m_panStartPixel;
    qint64 m_frames = 0;
    // The map drawn whole at the current centre, zoom and size, kept for parts painted again
    // while it stands still (rows changing in a list over it): those are copied, not drawn.
    // Dropped by every move and resize.
    QImage m_still;
    quint64 m_motion = 0; // bumps with each move, so a finished animation knows it is stale
};

} // namespace maps
