/*
 * Shows one place on a map under a pin, with a panel giving its name and address, and hands
 * driving directions to a maps app. The place is stored as bd09 and read once while the views are
 * built, so the coordinate, title and address must be set before the view loads. Location fixes
 * and headings feed one shared user position, which both the map and the route's starting point
 * use. A tap on the route button opens a sheet of the available apps, and the chosen row decides
 * which coordinates and address are sent.
 */
#include "KVMapNavigateController.h"

#include "InterfaceOrientationsConfig.h"
#include "KVCallGeometry.h"

#include <MapsApp.h>

#include <platform/Application.h>
#include <platform/Bundle.h>
#include <platform/ui/AlertActions.h>
#include <platform/ui/BarItems.h>
#include <platform/ui/Button.h>
#include <platform/ui/Label.h>
#include <platform/ui/NavigationController.h>
#include <platform/ui/PopupAlertController.h>
#include <platform/ui/Style.h>
#include <platform/ui/View.h>

#include <cmath>

using namespace platform;

// Either output may be null when the caller wants only the other one.
void bd09ToGcj02(double bd09Latitude, double bd09Longitude, double *gcj02Latitude, double *gcj02Longitude)
{
    const maps::MapCoordinate gcj02 = maps::bd09ToGcj02({bd09Latitude, bd09Longitude});
    if (gcj02Longitude)
        *gcj02Longitude = gcj02.longitude;
    if (gcj02Latitude)
        *gcj02Latitude = gcj02.latitude;
}

namespace {

// Used both to ask for a reusable pin and to create one; if the two ids differed, no pin would be
// found for reuse.
const QString kNavigatePinId = QStringLiteral("nameMark");

// A literal part of an app's address: what may stand in a URL's query stays, everything else
// (the Chinese words, braces, the bar) is escaped.
QByteArray navigateLiteral(const QString &text) { return QUrl::toPercentEncoding(text, "!$&'()*+,-./:;=?@_~"); }

// The place name as one query value: everything but the unreserved characters escaped, once.
QByteArray navigateName(const QString &name) { return QUrl::toPercentEncoding(name); }

// Fixed notation with a dot in every locale and no exponent, so 39.9 becomes "39.900000" and a
// value near zero stays readable as a plain decimal.
QByteArray navigateNumber(double value) { return QByteArray::number(value, 'f', 6); }

// Takes text whose parts are already escaped, so it must not be escaped again. Strict mode turns
// malformed input into an invalid URL, which chooseRoute then does not open.
QUrl navigateURL(const QByteArray &encoded) { return QUrl::fromEncoded(encoded, QUrl::StrictMode); }

} // namespace

// Expects the bd09 pair unconverted, since the address declares coord_type=bd09. For the name
// "A&B" at 39.9, 116.4 the destination reads name:A%26B%7Clatlng:39.900000,116.400000: the name's
// own ampersand is escaped and cannot end the parameter, while the literal ones still separate
// parameters.
QUrl KVMapNavigateController::baiduURL(const QString &name, double lat, double lng)
{
    return navigateURL(navigateLiteral(QStringLiteral("baidumap://map/direction?origin={{我的位置}}&destination=name:"))
                       + navigateName(name) + navigateLiteral(QStringLiteral("|latlng:")) + navigateNumber(lat) + ','
                       + navigateNumber(lng) + "&mode=driving&coord_type=bd09");
}

// Writes the coordinates as given, in separate dlat and dlon parameters; the caller converts them
// to gcj02 first.
QUrl KVMapNavigateController::amapURL(const QString &name, double lat, double lng)
{
    return navigateURL(
        navigateLiteral(QStringLiteral("iosamap://path?sourceApplication=applicationName&sid=BGVIS1&sname=我的位置&did=BGVIS2&dlat="))
        + navigateNumber(lat) + "&dlon=" + navigateNumber(lng) + "&dname=" + navigateName(name) + "&dev=0&m=0&t=0");
}

// Takes gcj02 like amapURL, but puts the pair into one parameter, latitude first. The comma
// between the numbers is a separator and stays unescaped.
QUrl KVMapNavigateController::tencentURL(const QString &name, double lat, double lng)
{
    return navigateURL(navigateLiteral(QStringLiteral("qqmap://map/routeplan?from=我的位置&type=drive&tocoord="))
                       + navigateNumber(lat) + ',' + navigateNumber(lng) + "&to=" + navigateName(name)
                       + "&coord_type=2&policy=0");
}

KVMapNavigateController::KVMapNavigateController(const KVChatLinks &links, QObject *parent)
    : ViewController(parent), m_links(links)
{
    setHidesBottomBarWhenPushed(true);
    // The map takes horizontal drags: no back swipe on this screen.
    setInteractivePopDisabled(true);
}

// Detaches this object from both services, so that neither calls back into a controller that is
// being destroyed. The members are tested directly because locationManager() would create a
// manager just to detach it.
KVMapNavigateController::~KVMapNavigateController()
{
    if (m_mapView)
        m_mapView->setDelegate(nullptr);
    if (m_locationManager)
        m_locationManager->setDelegate(nullptr);
}

// Only stores the pair. A call after the view has loaded leaves the pin where it is but does
// change the destination that chooseRoute sends.
void KVMapNavigateController::setBd09Coordinate(double latitude, double longitude)
{
    m_latitude = latitude;
    m_longitude = longitude;
}

// Created on first use and kept. The delegate is set here, but viewWillDisappear clears it on the
// same object, so viewWillAppear has to set it again.
maps::LocationManager *KVMapNavigateController::locationManager()
{
    if (!m_locationManager) {
        m_locationManager = std::make_unique<maps::LocationManager>();
        m_locationManager->setDesiredAccuracy(maps::LocationManager::kAccuracyBestForNavigation);
        m_locationManager->setCoordinateType(0);
        m_locationManager->setLocationTimeout(5);
        m_locationManager->setReGeocodeTimeout(5);
        m_locationManager->setDelegate(this);
        m_locationManager->setPausesLocationUpdatesAutomatically(false);
        m_locationManager->setAllowsBackgroundLocationUpdates(false);
    }
    return m_locationManager.get();
}

// Created without a parent; setupViews places it in the view, and later calls return the same
// button.
platform::Button *KVMapNavigateController::locateButton()
{
    if (!m_locateButton) {
        m_locateButton = new Button(Button::Type::Custom);
        m_locateButton->setBackgroundImage(Bundle::main().imageNamed(QStringLiteral("icon_chat_map_locate_normal")));
        m_locateButton->addAction(ControlEvent::TouchUpInside, [this](Control *) { startLocate(); });
    }
    return m_locateButton;
}

void KVMapNavigateController::viewDidLoad()
{
    // The bar shows a fixed word, while the place's own name is read from title() for the panel
    // and the routes.
    navigationItem()->setTitle(QStringLiteral("位置"));
    setupViews();
    locationManager()->startUpdatingLocation();
    locationManager()->startUpdatingHeading();
    m_mapView->setShowsUserLocation(true);
    // Repeated after setupViews because the region set there for a place also determines the
    // scale; this later call settles the zoom.
    m_mapView->setZoomLevel(16.5);
}

// Builds the map in every case, but the pin and the panel only for a place that has been set.
// Without them there is no route button, and the layout gives the map the whole safe area.
void KVMapNavigateController::setupViews()
{
    view()->setAutoFillBackground(true);
    m_mapView = new maps::MapView(view());
    m_mapView->setUserTrackingMode(1);
    m_mapView->setShowsUserLocation(true);
    m_mapView->setDelegate(this);
    m_mapView->setRotateEnabled(false);
    m_mapView->setOverlookEnabled(false);
    m_mapView->setZoomLevel(16.5);
    locateButton()->setParent(view());
    // Qt hides a widget when its parent changes, so it has to be shown explicitly.
    locateButton()->show();
    // Both values at zero mean that no place was set. One zero is still a place: latitude 0 with
    // longitude 10 gets its pin and panel.
    if (m_latitude != 0 || m_longitude != 0) {
        const maps::MapCoordinate place{m_latitude, m_longitude};
        m_mapView->setCenterCoordinate(place, false);
        m_mapView->setRegion(place, 0.0045, 0.0045, false);
        auto pin = std::make_shared<maps::PointAnnotation>();
        pin->coordinate = place;
        m_mapView->addAnnotation(pin);

        m_panel = new View(view());
        m_panel->setBackgroundColor(Qt::white);
        // Custom, so that the picture shows in its own colours rather than tinted.
        m_routeButton = new Button(Button::Type::Custom, m_panel);
        m_routeButton->setImage(Bundle::main().imageNamed(QStringLiteral("icon_map_route_normal")));
        m_routeButton->addAction(ControlEvent::TouchUpInside, [this](Control *) { navigateHandle(); });
        m_nameLabel = new Label(m_panel);
        m_nameLabel->setTextColor(Qt::black);
        m_nameLabel->setFont(systemFont(20));
        // The fallback is display text only; chooseRoute reads title() itself, so an unnamed place
        // is sent with an empty name.
        m_nameLabel->setText(title().isEmpty() ? QStringLiteral("[位置]") : title());
        m_addressLabel = new Label(m_panel);
        m_addressLabel->setTextColor(QColor(136, 136, 136));
        m_addressLabel->setFont(systemFont(12));
        m_addressLabel->setNumberOfLines(0);
        m_addressLabel->setText(m_address);
    }
    // The map and the panel are siblings of this button, and the panel was added after it, so it
    // is lifted above them.
    locateButton()->raise();
    // Gives the new views their first frames at once instead of waiting for the next layout pass.
    viewDidLayoutSubviews();
}

// Recomputes every frame from the current bounds and insets, so it can run any number of times. It
// does nothing until setupViews has created the map.
void KVMapNavigateController::viewDidLayoutSubviews()
{
    if (!m_mapView)
        return;
    const EdgeInsets safe = safeAreaInsets();
    const QRectF bounds(QPointF(0, 0), QSizeF(view()->size()));
    QRectF map(bounds.left() + safe.left, bounds.top() + safe.top, bounds.width() - safe.left - safe.right,
               bounds.height() - safe.top - safe.bottom);
    // The panel reaches the very bottom of the view, beyond the safe area, and is 34 points taller
    // with a home indicator (124 against 90). The map then ends at the panel's top, which replaces
    // the bottom inset subtracted above.
    if (m_panel) {
        const double h = callgeometry::hasHomeIndicator() ? 124 : 90;
        const QRectF panel(0, bounds.bottom() - h, bounds.width(), h);
        m_panel->setFrame(panel);
        map.setBottom(panel.top());
        m_routeButton->setFrame(QRectF(panel.width() - 10 - 42, 20, 42, 51));
        // Labels stop 5 points short of the route button. At a width of 390 the button starts at
        // 338, labelRight is 333 and each label is 311 wide.
        const double labelRight = panel.width() - 10 - 42 - 5;
        m_nameLabel->setFrame(QRectF(22, 26, labelRight - 22, 20));
        m_addressLabel->setFrame(QRectF(22, 54, labelRight - 22, 13));
    }
    m_mapView->setFrame(map);
    // Anchored to the map's corner rather than the view's, 14 points in from both edges, so it
    // rises with the map when the panel is present.
    locateButton()->setFrame(QRectF(map.right() - 14 - 49, map.bottom() - 14 - 49, 49, 49));
}

// Restores what viewWillDisappear took away: both delegates and the location updates. Returning to
// this screen therefore brings a new fix.
void KVMapNavigateController::viewWillAppear(bool)
{
    if (m_mapView) {
        m_mapView->viewWillAppear();
        m_mapView->setDelegate(this);
    }
    locationManager()->setDelegate(this);
    locationManager()->startUpdatingLocation();
}

void KVMapNavigateController::viewWillDisappear(bool)
{
    if (m_mapView) {
        m_mapView->viewWillDisappear();
        m_mapView->setDelegate(nullptr);
    }
    // Tests the member so that leaving the screen never creates a manager. The delegate goes
    // first, so nothing reported while stopping reaches this object.
    if (m_locationManager) {
        m_locationManager->setDelegate(nullptr);
        m_locationManager->stopUpdatingLocation();
    }
}

// didUpdateLocation ends updates after each fix, so a new one needs a restart. The flag is set
// before starting, so that the coming fix also moves the map to the user.
void KVMapNavigateController::startLocate()
{
    m_isUserLocate = true;
    locationManager()->stopUpdatingLocation();
    locationManager()->stopUpdatingHeading();
    locationManager()->startUpdatingLocation();
    locationManager()->startUpdatingHeading();
}

void KVMapNavigateController::didUpdateLocation(maps::LocationManager *manager, const maps::LocationResult &result)
{
    // One fix per start.
    manager->stopUpdatingLocation();
    // Stored before the map is checked, because chooseRoute needs the fix for the starting point
    // even if there is no map to draw on.
    m_userLocation.location = result.coordinate;
    if (!m_mapView)
        return;
    m_mapView->updateLocationData(m_userLocation);
    // Until the locate button has been tapped, a fix only updates the user's mark and the map
    // stays on the place.
    if (m_isUserLocate)
        m_mapView->setCenterCoordinate(result.coordinate, true);
}

void KVMapNavigateController::didUpdateHeading(maps::LocationManager *, double degrees)
{
    // Changes only the heading; the last location stays in the shared position, so turning the
    // device does not lose the fix.
    m_userLocation.heading = degrees;
    if (m_mapView)
        m_mapView->updateLocationData(m_userLocation);
}

maps::MapAnnotationView *KVMapNavigateController::viewForAnnotation(maps::MapView *map, const maps::PointAnnotationPtr &annotation)
{
    maps::MapAnnotationView *pin = map->dequeueReusableAnnotationViewWithIdentifier(kNavigatePinId);
    if (!pin)
        pin = new maps::MapAnnotationView(annotation, kNavigatePinId);
    // Done for reused pins as well, since a dequeued one may still belong to an earlier
    // annotation.
    pin->setAnnotation(annotation);
    pin->setImage(Bundle::main().imageNamed(QStringLiteral("icon_location_search_location")));
    pin->setEnabled(false);
    return pin;
}

// The first entry is offered unconditionally and must stay first, as chooseRoute recognises it by
// index 0. The others appear only if their scheme can be opened, so their positions vary: with
// Tencent alone installed, it is at index 1.
QStringList KVMapNavigateController::checkHasOwnApp() const
{
    QStringList choices{QStringLiteral("苹果地图")};
    const std::pair<const char *, const char *> apps[] = {
        {"baidumap://map/", "百度地图"}, {"iosamap://", "高德地图"}, {"qqmap://map/", "腾讯地图"}};
    for (const auto &[scheme, title] : apps) {
        if (m_links.application.canOpenURL(QUrl(QString::fromLatin1(scheme))))
            choices << QString::fromUtf8(title);
    }
    return choices;
}

void KVMapNavigateController::navigateHandle()
{
    auto *header = new View;
    header->setBackgroundColor(Qt::white);
    auto *message = new Label(QStringLiteral("使用以下方式找到路线"), header);
    message->setFont(systemFont(13));
    message->setTextColor(QColor(136, 136, 136));
    message->setTextAlignment(TextAlignment::Center);
    message->setObjectName(QStringLiteral("routeSheetMessage"));
    const double w = callgeometry::screenSize().width();
    header->resize(int(w), 50);
    message->setFrame(QRectF(0, 0, w, 50));
    auto *sheet = new PopupAlertController(header, PopupAlertController::Style::ActionSheet,
                                           PopupAlertController::Transition::SlideUp);
    sheet->setCornerRadius(12);
    setKv_automaticallySetModalPresentationStyle(sheet, false);
    sheet->setModalPresentationStyle(ModalPresentationStyle::Custom);
    // The actions run later, when the screen or the sheet may already be gone; guarded pointers
    // turn to null then, and the matching step is skipped.
    QPointer<KVMapNavigateController> self(this);
    QPointer<PopupAlertController> weakSheet(sheet);
    const QStringList choices = checkHasOwnApp();
    for (int i = 0; i < choices.size(); ++i) {
        const QString title = choices.at(i);
        // The index and title are captured by value, so each action keeps its own row after the
        // loop and the list have ended.
        sheet->addAction(new AlertAction(title, AlertAction::Style::Default, [self, weakSheet, i, title](AlertAction *) {
            if (weakSheet)
                weakSheet->dismissViewControllerAnimated(true);
            if (self)
                self->chooseRoute(i, title);
        }));
    }
    sheet->addAction(new AlertAction(QStringLiteral("取消"), AlertAction::Style::Cancel, [weakSheet](AlertAction *) {
        if (weakSheet)
            weakSheet->dismissViewControllerAnimated(true);
    }));
    presentViewController(sheet, true);
}

// Index 0 goes through MapsApp, and every other row is matched by title because its index depends
// on the installed apps. The titles here must equal those in checkHasOwnApp exactly.
void KVMapNavigateController::chooseRoute(int index, const QString &title)
{
    // The parameter hides the method of the same name, hence the explicit this: it holds the app's
    // title, while this->title() is the place's name.
    const QString name = this->title();
    double gLat = 0, gLng = 0;
    bd09ToGcj02(m_latitude, m_longitude, &gLat, &gLng);
    if (index == 0) {
        // The current location carries the last fix, if any, for a maps app that cannot find
        // the user itself (a web map).
        maps::MapItem here = maps::MapItem::forCurrentLocation();
        // The fix is converted like the destination, so both ends of the route are in gcj02.
        // Without a fix the plain current-location item is used.
        if (m_userLocation.location) {
            double hLat = 0, hLng = 0;
            bd09ToGcj02(m_userLocation.location->latitude, m_userLocation.location->longitude, &hLat, &hLng);
            here = maps::MapItem::forCurrentLocation({hLat, hLng});
        }
        const QList<maps::MapItem> items{here, maps::MapItem{false, {gLat, gLng}, name}};
        maps::MapsApp::openMapsWithItems(items, {{maps::MapLaunchOptionsDirectionsModeKey, maps::MapLaunchOptionsDirectionsModeDriving},
                                                 {maps::MapLaunchOptionsShowsTrafficKey, true}});
        return;
    }
    // Starts out invalid and stays so for an unmatched title, in which case nothing is opened.
    // Baidu gets the stored bd09 pair, the other two the converted one.
    QUrl url;
    if (title == QStringLiteral("百度地图"))
        url = baiduURL(name, m_latitude, m_longitude);
    else if (title == QStringLiteral("高德地图"))
        url = amapURL(name, gLat, gLng);
    else if (title == QStringLiteral("腾讯地图"))
        url = tencentURL(name, gLat, gLng);
    if (url.isValid())
        m_links.application.openURL(url);
}
