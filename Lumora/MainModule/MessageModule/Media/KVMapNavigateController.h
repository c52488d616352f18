#pragma once

#include "KVChatLinks.h"
#include <LocationManager.h>
#include <MapView.h>

#include <platform/ui/Button.h>
#include <platform/ui/Label.h>
#include <platform/ui/View.h>
#include <platform/ui/ViewController.h>

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>

namespace platform {
class Button;
class Label;
class PopupAlertController;
class View;
} // namespace platform

// The map service's bd09 coordinate in gcj02 (the national offset other map apps take):
// writes the gcj02 latitude and longitude.
void bd09ToGcj02(double bd09Latitude, double bd09Longitude, double *gcj02Latitude, double *gcj02Longitude);

// A location shared in a chat: a map centred on the place with a pin, a white panel with the
// place name (the screen's title) and address, a button that centres the map on the user, and
// a route button that offers the platform's maps app and the outside map apps the desktop can
// open (Baidu, Amap, Tencent: a handler registered for their scheme) and hands the destination
// to the chosen one. Baidu gets the bd09 coordinate, the
// others gcj02. The place name goes into the apps' addresses percent-encoded once as a query
// value, so a name holding "&", "=", "?", "#", "+", "|" or "%" arrives whole. Main thread.
class KVMapNavigateController : public platform::ViewController,
                                public maps::MapViewDelegate,
                                public maps::LocationManagerDelegate {
    Q_OBJECT
public:
    explicit KVMapNavigateController(const KVChatLinks &links, QObject *parent = nullptr);
    ~KVMapNavigateController() override;

    double latitude() const { return m_latitude; }
    double longitude() const { return m_longitude; }
    void setBd09Coordinate(double latitude, double longitude);
    QString address() const { return m_address; }
    void setAddress(const QString &address) { m_address = address; }

    maps::MapView *mapView() const { return m_mapView; }
    maps::LocationManager *locationManager();
    maps::UserLocation userLocation() const { return m_userLocation; }
    platform::Button *locateButton();
    platform::Button *routeButton() const { return m_routeButton; }
    platform::View *panelView() const { return m_panel; }
    platform::Label *nameLabel() const { return m_nameLabel; }
    platform::Label *addressLabel() const { return m_addressLabel; }
    bool isUserLocate() const { return m_isUserLocate; }

    void setupViews();
    void startLocate();
    void navigateHandle();
    // The route choices: "苹果地图", then those of the apps the desktop can open, in a fixed order.
    QStringList checkHasOwnApp() const;
    // Hands the route to the choice of that title (index 0: the platform's maps app).
    void chooseRoute(int index, const QString &title);
    // The addresses handed to the outside apps for a place (bd09 for Baidu; gcj02 for the rest).
    static QUrl baiduURL(const QString &name, double bd09Latitude, double bd09Longitude);
    static QUrl amapURL(const QString &name, double gcj02Latitude, double gcj02Longitude);
    static QUrl tencentURL(const QString &name, double gcj02Latitude, double gcj02Longitude);

    maps::MapAnnotationView *viewForAnnotation(maps::MapView *, const maps::PointAnnotationPtr &) override;
    void didUpdateLocation(maps::LocationManager *, const maps::LocationResult &) override;
    void didUpdateHeading(maps::LocationManager *, double degrees) override;
    void didFailWithError(maps::LocationManager *, int) override {}

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidLayoutSubviews() override;

private:
    const KVChatLinks m_links;
    double m_latitude = 0;
    double m_longitude = 0;
    QString m_address;
    QPointer<maps::MapView> m_mapView;
    std::unique_ptr<maps::LocationManager> m_locationManager;
    maps::UserLocation m_userLocation;
    QPointer<platform::Button> m_locateButton;
    QPointer<platform::Button> m_routeButton;
    QPointer<platform::View> m_panel;
    QPointer<platform::Label> m_nameLabel;
    QPointer<platform::Label> m_addressLabel;
    bool m_isUserLocate = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
