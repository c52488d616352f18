/*
 * Lets the user pick a place on a map and hands its name, address and coordinates to a callback.
 * The screen owns the views and the map services, while a picker model holds the state: the screen
 * gives it links for starting requests and passes service answers, map moves and taps into it, and
 * the model's signals reload the list, move the pin or show prompts. One table shows either nearby
 * or found places, depending on search mode. Map, handle and list move together through three
 * shared offsets, which dragging, tapping and searching all change between a collapsed and an
 * expanded layout.
 */
#include "KVLocationSearchController.h"

#include "CommonStyle.h"
#include "KVAppSettings.h"
#include "KVColorImage.h"
#include "KVHexString.h"
#include "KVKeyboardManager.h"
#include "KVProgressHUD.h"
#include "KVSearchBarView.h"
#include "KVSystemSettings.h"
#include "Theme.h"

#include <platform/Application.h>
#include <platform/Bundle.h>
#include <platform/Device.h>
#include <platform/ui/AlertActions.h>
#include <platform/ui/Animation.h>
#include <platform/ui/AttributedString.h>
#include <platform/ui/Button.h>
#include <platform/ui/ImageView.h>
#include <platform/ui/Label.h>
#include <platform/ui/NavigationController.h>
#include <platform/ui/PopupAlertController.h>
#include <platform/ui/ProgressHUD.h>
#include <platform/ui/SectionViewKeeping.h>
#include <platform/ui/Style.h>
#include <platform/ui/View.h>

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

using namespace platform;

namespace {

// The table registers its cell class under this id and dequeues by it, so both calls have to use
// the same constant.
const QString kLocationCellId = QStringLiteral("KVLocationSearchCell");
const QString kLocationPinId = QStringLiteral("nameMark");
constexpr double kLocationZoom = 16.5;
// The list's section header: its search entry.
constexpr double kListHeaderHeight = 55;

QImage locationImage(const QString &name) { return Bundle::main().imageNamed(name); }

// A footer of no height: the list ends at its last row (a view made without a parent would
// otherwise keep a widget's default height and leave that much blank space to scroll to).
View *emptyListFooter()
{
    auto *footer = new View;
    footer->resize(int(Device::current().screen().size.width()), 0);
    return footer;
}

// The shade under the status bar: black at 0.8 at the top to clear at the bottom; no touches.
class KVLocationTopShade : public View {
public:
    explicit KVLocationTopShade(QWidget *parent) : View(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        QLinearGradient gradient(0, 0, 0, height());
        gradient.setColorAt(0, QColor(0, 0, 0, int(0.8 * 255)));
        gradient.setColorAt(1, QColor(0, 0, 0, 0));
        painter.fillRect(rect(), gradient);
    }
};

// The text with its first occurrence of the key in the main colour.
AttributedString locationHighlighted(const QString &text, const QString &key)
{
    AttributedString out;
    // An empty key would be found at 0 and give an empty coloured run, so it counts as not found
    // and the text comes back plain. With the text "Old Town Hall" and the key "Town", the match
    // is at 4 and the pieces are "Old ", the coloured "Town" and " Hall". Case counts, so "town"
    // leaves that text plain.
    const qsizetype at = key.isEmpty() ? -1 : text.indexOf(key, 0, Qt::CaseSensitive);
    if (at < 0)
        return AttributedString(text);
    TextAttributes keyAttributes;
    keyAttributes.foregroundColor = mainColor();
    out.append(text.left(at));
    out.append(text.mid(at, key.size()), keyAttributes);
    out.append(text.mid(at + key.size()));
    return out;
}

} // namespace

// ---- Cell ----------------------------------------------------------------------------------

KVLocationSearchCell::KVLocationSearchCell(Style style, const QString &reuseIdentifier, QWidget *parent)
    : TableViewCell(style, reuseIdentifier, parent)
{
    commonInit();
}

void KVLocationSearchCell::commonInit()
{
    m_nameLabel = new Label(contentView());
    m_nameLabel->setFont(systemFont(16));
    m_nameLabel->setTextColor(textBlackColor());
    m_subNameLabel = new Label(contentView());
    m_subNameLabel->setFont(systemFont(13));
    m_subNameLabel->setTextColor(textLightGrayColor());
    m_subNameLabel->setNumberOfLines(0);
    m_statusView = new ImageView(locationImage(QStringLiteral("icon_common_select_status")), contentView());
    m_statusView->resize(15, 11);
}

// Nearby rows keep 60 free on the right. The tick is 15 wide and ends 16 from the edge, so it
// starts 31 from the edge and the text stops well before it.
void KVLocationSearchCell::configList(const maps::MapPoi &place, bool isSelected)
{
    m_rightInset = 60;
    // Label widths are clamped to zero or more, so -1 matches none of them and forces the name to
    // be measured again. Without this a reused cell would keep the height of its former name.
    m_nameHeightWidth = -1;
    m_nameLabel->setText(place.name);
    m_subNameLabel->setText(place.address);
    m_statusView->setVisible(isSelected);
    setNeedsLayout();
}

// Search rows let the text run to the plain 16 margin and colour the key in the name and in the
// address, each on its own. An empty key gives the same texts without colour.
void KVLocationSearchCell::configList(const maps::MapPoi &place, const QString &searchKey, bool isSelected)
{
    m_rightInset = 16;
    m_nameHeightWidth = -1;
    m_nameLabel->setAttributedText(locationHighlighted(place.name, searchKey));
    m_subNameLabel->setAttributedText(locationHighlighted(place.address, searchKey));
    m_statusView->setVisible(isSelected);
    setNeedsLayout();
}

// The height adds up the same margins that layoutSubviews uses: 10 above, 2 between the labels and
// 10 below. With a name 20 high and an address of one short line raised to the minimum of 14, the
// row is 56. Change a margin here and it has to change in layoutSubviews too, or the address is
// cut off or spread out.
QSizeF KVLocationSearchCell::sizeThatFits(const QSizeF &size) const
{
    const double labelWidth = qMax(0.0, size.width() - 16 - m_rightInset);
    const double name = nameHeight(labelWidth);
    const double address = qMax(14.0, m_subNameLabel->sizeThatFits({labelWidth, 1e6}).height());
    return QSizeF(size.width(), std::ceil(10 + name + 2 + address + 10));
}

double KVLocationSearchCell::nameHeight(double labelWidth) const
{
    // The table measures a row and then lays it out at the same width: the name is set once.
    if (labelWidth != m_nameHeightWidth) {
        m_nameHeight = m_nameLabel->sizeThatFits({labelWidth, 1e6}).height();
        m_nameHeightWidth = labelWidth;
    }
    return m_nameHeight;
}

void KVLocationSearchCell::layoutSubviews()
{
    TableViewCell::layoutSubviews();
    const double w = contentView()->width();
    const double labelWidth = qMax(0.0, w - 16 - m_rightInset);
    const double name = nameHeight(labelWidth);
    m_nameLabel->setFrame(QRectF(16, 10, labelWidth, name));
    // The address takes what the row has left. In a row of 56 with a name of 20 that is 56 - 10 -
    // 20 - 2 - 10 = 14, the same value sizeThatFits reserved. The minimum also keeps the frame
    // from going negative while the cell has no proper height yet.
    const double address = qMax(14.0, contentView()->height() - 10 - name - 2 - 10);
    m_subNameLabel->setFrame(QRectF(16, 10 + name + 2, labelWidth, address));
    m_statusView->setFrame(QRectF(w - 16 - 15, (contentView()->height() - 11) / 2.0, 15, 11));
}

// ---- Screen --------------------------------------------------------------------------------

KVLocationSearchController::KVLocationSearchController(const KVChatLinks &chatLinks, QObject *parent)
    : ViewController(parent), m_links(chatLinks)
{
    setHidesBottomBarWhenPushed(true);
    // No navigation bar and no back swipe: the screen draws its own cancel and done buttons
    // over the map, and a swipe would fight the map's drags.
    setPrefersNavigationBarHidden(true);
    setInteractivePopDisabled(true);
    KVLocationPickerLinks links;
    // The model reaches the services through these links only. A request link starts the request
    // and returns its number; the delegate methods later pass the number being answered back to
    // the model, so that an answer can be matched with its request.
    links.reverseGeoCode = [this](const maps::ReverseGeoCodeOption &option) {
        if (!m_search) {
            // The first location may end before the geocoder exists (it is made after the views).
            m_search = std::make_unique<maps::GeoCodeSearch>(serviceConfig());
            m_search->setDelegate(this);
        }
        m_search->reverseGeoCode(option);
        return m_search->lastRequest();
    };
    links.searchInCity = [this](const maps::CitySearchOption &option) {
        poiSearch()->poiSearchInCity(option);
        return poiSearch()->lastRequest();
    };
    // The answer callback is moved into the completion, since the request ends later than this
    // call. The completion's middle argument is dropped, because the model's answer takes the
    // result and the error only.
    links.locate = [this](KVLocationPickerLinks::LocateAnswer answer) {
        locationManager()->requestLocationWithReGeocode(
            true, true,
            [answer = std::move(answer)](const std::optional<maps::LocationResult> &result, int,
                                         std::optional<int> error) { answer(result, error); });
    };
    links.authorizationStatus = [this] { return locationManager()->authorizationStatus(); };
    // The model can ask for the centre before viewDidLoad has made the map; it then gets a default
    // coordinate instead of a null access.
    links.mapCentre = [this] { return m_mapView ? m_mapView->centerCoordinate() : maps::MapCoordinate{}; };
    m_model = new KVLocationPickerModel(std::move(links), this);
    connectModel();
}

void KVLocationSearchController::connectModel()
{
    // The model's signals may fire before the views exist, as viewDidLoad asks for the location
    // first. The handlers that touch the map, the table or the done button therefore go through
    // null checks.
    connect(m_model, &KVLocationPickerModel::nearbyChanged, this, [this] {
        // Places again: done works again outside search mode, as a list with a place can be sent.
        if (!m_model->searching())
            setDoneEnabled(true);
        reloadMyTable();
    });
    connect(m_model, &KVLocationPickerModel::foundChanged, this, [this] { reloadMyTable(); });
    connect(m_model, &KVLocationPickerModel::nothingFound, this, [this] { displayNoDataView(); });
    connect(m_model, &KVLocationPickerModel::placeChosen, this, [this](const maps::MapPoi &place) {
        // The callback is copied before it runs, so it stays whole even if the receiver replaces
        // the member during the call. It gets the place before the screen is popped.
        const ChooseMapPointBlock block = chooseMapPointBlock;
        if (block)
            block(place.name, place.address, place.pt.latitude, place.pt.longitude);
        if (NavigationController *nav = navigationController())
            nav->popViewControllerAnimated(true);
    });
    connect(m_model, &KVLocationPickerModel::prompted, this, [this](KVLocationPickerModel::Prompt prompt) {
        showPrompt(prompt);
    });
    connect(m_model, &KVLocationPickerModel::locatingStarted, this, [this] {
        kv_showActivityMessage(view(), QStringLiteral("定位中.."));
        if (ProgressHUD *hud = ProgressHUD::HUDForView(view()))
            hud->raise();
    });
    connect(m_model, &KVLocationPickerModel::locateAnswered, this,
            [this](const std::optional<maps::MapCoordinate> &position) {
                if (!m_mapView)
                    return;
                if (position) {
                    m_mapView->setShowsUserLocation(true);
                    m_mapView->updateLocationData(maps::UserLocation{*position, std::nullopt});
                }
                // The zoom is set for a failed answer too; only the user's dot depends on having a
                // position.
                m_mapView->setZoomLevel(kLocationZoom);
            });
    connect(m_model, &KVLocationPickerModel::centreMoved, this,
            [this](const maps::MapCoordinate &centre) { updateCenterCoordinate(centre); });
    connect(m_model, &KVLocationPickerModel::locatingSucceeded, this, [this] { kv_hideHUD(view()); });
}

void KVLocationSearchController::showPrompt(KVLocationPickerModel::Prompt prompt)
{
    switch (prompt) {
    case KVLocationPickerModel::Prompt::NoPlace:
        kv_showError(view(), QStringLiteral("抱歉，无法检测到您的位置"), 0.8);
        return;
    case KVLocationPickerModel::Prompt::LocationFailed:
        kv_showError(view(), QStringLiteral("获取位置失败"), 1.0);
        return;
    case KVLocationPickerModel::Prompt::LocationDenied:
        showPermissionAlert();
        return;
    }
}

KVLocationSearchController::~KVLocationSearchController()
{
    // The services hold this screen as their delegate, so each one that was created is detached
    // before the members go away. The checks matter because the map exists only after viewDidLoad
    // and the services are made on first use.
    if (m_mapView)
        m_mapView->setDelegate(nullptr);
    if (m_locationManager)
        m_locationManager->setDelegate(nullptr);
    if (m_poiSearch)
        m_poiSearch->setDelegate(nullptr);
    if (m_search)
        m_search->setDelegate(nullptr);
}

// Works out the resting positions from the screen width w and the status bar height s. For w = 360
// and s = 24 the list top is 24 + 128 + 40 = 192 when expanded and 24 + 44 + 380 = 448 when
// collapsed. The map is 458 high, 10 more than the collapsed list top, so it shows behind the
// header's rounded corners. The handle rests at 152 + 256 * 1.2 = 459.2, where the list covers it.
KVLocationSearchController::Geometry KVLocationSearchController::geometryFor(double w, double s)
{
    Geometry g;
    g.topOriginY = s + std::ceil(w * 128 / 360) + 40;
    g.bottomOriginY = s + 44 + std::ceil(w * 380 / 360);
    g.mapViewHeight = g.bottomOriginY + 10;
    g.hideMenuY = g.topOriginY - 40 + (g.bottomOriginY - g.topOriginY) * 1.2;
    return g;
}

// Host and key are read from the settings at each call, so a service is built with the values that
// hold when it is first needed.
maps::MapServiceConfig KVLocationSearchController::serviceConfig() const
{
    return maps::MapServiceConfig{m_links.settings.mapHost(), m_links.settings.mapAccessKey()};
}

// Creates the manager on first use and returns the same one afterwards. Callers that must not
// create one, such as viewWillDisappear and the destructor, test the member instead of calling
// this.
maps::LocationManager *KVLocationSearchController::locationManager()
{
    if (!m_locationManager) {
        m_locationManager = std::make_unique<maps::LocationManager>();
        m_locationManager->setDesiredAccuracy(maps::LocationManager::kAccuracyBest);
        m_locationManager->setCoordinateType(0);
        m_locationManager->setLocationTimeout(5);
        m_locationManager->setReGeocodeTimeout(5);
        m_locationManager->setDelegate(this);
        // The address of a position comes from the map service's reverse geocoding.
        auto lookup = std::make_shared<maps::GeoCodeSearch>(serviceConfig());
        // The lookup has a geocoder of its own and takes its answers by callback, so they do not
        // arrive in onGetReverseGeoCodeResult among the answers for nearby places. The closure
        // shares ownership of it, which keeps it alive for as long as the manager holds the
        // closure. An error becomes an empty address, so the caller still gets an answer.
        m_locationManager->setAddressLookup(
            [lookup](const maps::MapCoordinate &c, std::function<void(std::optional<maps::LocationAddress>)> answer) {
                lookup->reverseGeoCode(maps::ReverseGeoCodeOption{c, 0},
                                       [answer](const maps::ReverseGeoCodeResult &result, int error) {
                                           if (error == maps::SearchNoError)
                                               answer(result.addressDetail);
                                           else
                                               answer(std::nullopt);
                                       });
            });
    }
    return m_locationManager.get();
}

maps::PoiSearch *KVLocationSearchController::poiSearch()
{
    if (!m_poiSearch) {
        m_poiSearch = std::make_unique<maps::PoiSearch>(serviceConfig());
        m_poiSearch->setDelegate(this);
    }
    return m_poiSearch.get();
}

// The order counts: the geometry must be stored before setupViews places anything by it, and the
// table must exist before the pan recognizer is attached to it.
void KVLocationSearchController::viewDidLoad()
{
    view()->setAutoFillBackground(true);
    QPalette palette = view()->palette();
    palette.setColor(QPalette::Window, Qt::white);
    view()->setPalette(palette);
    setTitle(QStringLiteral("位置"));
    const ScreenMetrics screen = Device::current().screen();
    const Geometry g = geometryFor(screen.size.width(), screen.statusBarHeight);
    m_topOriginY = g.topOriginY;
    m_bottomOriginY = g.bottomOriginY;
    m_mapViewHeight = g.mapViewHeight;
    m_hideMenuY = g.hideMenuY;
    // This runs before any view is built, so an answer or a prompt may come while the map, table
    // and buttons are still null.
    requestLocation();
    setupViews();
    createNavBtn();
    if (!m_search)
        m_search = std::make_unique<maps::GeoCodeSearch>(serviceConfig());
    // Set in both cases: the reverseGeoCode link may have made the geocoder already, or it was
    // made just now without a delegate.
    m_search->setDelegate(this);
    m_topOrBottom = 0;
    m_pan = new PanGestureRecognizer([this](GestureRecognizer *g) { handlePan(static_cast<PanGestureRecognizer *>(g)); });
    m_pan->setDelegate(m_addressTable);
    addGestureRecognizer(m_addressTable, m_pan);
    // The overlay of the first request shows above the views made after it.
    if (ProgressHUD *hud = ProgressHUD::HUDForView(view()))
        hud->raise();
}

// Views made later lie above earlier siblings. The handle comes before the list so that the list
// covers it when collapsed, and the relocation button comes last to stay above both.
void KVLocationSearchController::setupViews()
{
    const double w = Device::current().screen().size.width();
    const double h = Device::current().screen().size.height();
    m_mapView = new maps::MapView(view());
    m_mapView->setUserTrackingMode(1);
    m_mapView->setShowsUserLocation(true);
    m_mapView->setRotateEnabled(false);
    m_mapView->setOverlookEnabled(false);
    m_mapView->setDelegate(this);

    m_hideMenuView = new View(view());
    m_hideMenuView->setBackgroundColor(Qt::white);
    m_hideMenuImage = new ImageView(locationImage(QStringLiteral("icon_location_search_menu_hide")), m_hideMenuView);
    m_hideMenuImage->setFrame(QRectF(w / 2 - 24, 16, 48, 24));
    addGestureRecognizer(m_hideMenuImage, new TapGestureRecognizer([this](GestureRecognizer *g) {
                             if (g->state() == GestureRecognizer::State::Ended)
                                 tapHideView();
                         }));

    m_addressTable = new KVMapGestureTableView(TableView::Style::Plain, view());
    m_addressTable->setBackgroundColor(Qt::transparent);
    setListFooter(emptyListFooter(), ListFooter::Empty);
    m_addressTable->setSeparatorColor(tableViewSeparatorColor());
    m_addressTable->setSeparatorInset(EdgeInsets{0, 16, 0, 0});
    m_addressTable->setEstimatedRowHeight(50);
    m_addressTable->setRowHeight(TableView::AutomaticDimension);
    m_addressTable->registerClass([] { return new KVLocationSearchCell; }, kLocationCellId);
    m_addressTable->setDataSource(this);
    m_addressTable->setDelegate(this);
    m_addressTable->setScrollDelegate(this);
    // The list is clear so that the map shows round its header's rounded corners; under the
    // header its rows stand on white, also where a short list ends above the map's bottom.
    m_listBackdrop = new View(m_addressTable);
    m_listBackdrop->setBackgroundColor(Qt::white);
    m_listBackdrop->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_listBackdrop->lower();

    // Custom, so that the picture shows in its own colours rather than tinted.
    m_relocationBtn = new Button(Button::Type::Custom, view());
    m_relocationBtn->setImage(locationImage(QStringLiteral("icon_chat_map_locate_normal")));
    m_relocationBtn->addAction(ControlEvent::TouchUpInside, [this](Control *) { requestLocation(); });

    // The screen starts collapsed, in agreement with the 0 that viewDidLoad puts in m_topOrBottom.
    // The three offsets have to be set before applyFrames, which places every panel view from
    // them.
    m_listTop = m_bottomOriginY;
    m_mapTop = 0;
    m_handleTop = m_hideMenuY;
    m_mapView->setFrame(QRectF(0, 0, w, m_mapViewHeight));
    m_hideMenuView->setFrame(QRectF(0, m_hideMenuY, w, 50));
    // The mask is cut from the view's current size, so the frame has to be set first. applyFrames
    // later moves the handle but keeps its size, and the mask stays right.
    addRoundLayerForView(m_hideMenuView);
    m_addressTable->setFrame(QRectF(0, m_bottomOriginY, w, h - m_topOriginY));
    applyFrames();
}

void KVLocationSearchController::createNavBtn()
{
    const double w = Device::current().screen().size.width();
    const double s = Device::current().screen().statusBarHeight;
    m_topShade = new KVLocationTopShade(view());
    m_topShade->setFrame(QRectF(0, 0, w, s + 30));

    m_cancelButton = new Button(Button::Type::System, view());
    m_cancelButton->setTitle(QStringLiteral("取消"));
    m_cancelButton->setTitleColor(Qt::white);
    m_cancelButton->setBackgroundImage(kv_imageWithColor(Qt::transparent), ControlState::Normal);
    m_cancelButton->setBackgroundImage(kv_imageWithColor(Qt::transparent), ControlState::Highlighted);
    m_cancelButton->titleLabel()->setFont(systemFont(17));
    m_cancelButton->setCornerRadius(5);
    m_cancelButton->setClipsToBounds(true);
    m_cancelButton->setBorderColor(Qt::transparent);
    m_cancelButton->setFrame(QRectF(10, s + 7, 60, 30));
    m_cancelButton->addAction(ControlEvent::TouchUpInside, [this](Control *) { navLeftClick(); });

    m_doneButton = new Button(Button::Type::Custom, view());
    m_doneButton->setTitle(QStringLiteral("确定"));
    m_doneButton->setTitleColor(Qt::white);
    m_doneButton->setBackgroundImage(kv_imageWithColor(buttonNormalBackgroundColor()), ControlState::Normal);
    m_doneButton->setBackgroundImage(kv_imageWithColor(buttonHighlightedBackgroundColor()), ControlState::Highlighted);
    m_doneButton->titleLabel()->setFont(systemFont(16));
    m_doneButton->setCornerRadius(5);
    m_doneButton->setClipsToBounds(true);
    m_doneButton->setBorderColor(Qt::transparent);
    m_doneButton->setFrame(QRectF(w - 16 - 60, s + 7, 60, 30));
    m_doneButton->addAction(ControlEvent::TouchUpInside, [this](Control *) { navRightClick(); });
}

// Undone by viewWillDisappear: the keyboard manager is off, delegates are attached and updates run
// only while the screen shows. The POI search is not created here; if it exists, it gets back the
// delegate that was taken from it.
void KVLocationSearchController::viewWillAppear(bool)
{
    m_links.keyboardManager.setEnable(false);
    if (m_mapView) {
        m_mapView->viewWillAppear();
        m_mapView->setDelegate(this);
    }
    locationManager()->setDelegate(this);
    // Continuous updates run while the screen shows; its position comes from the one-shot request.
    locationManager()->startUpdatingLocation();
    if (m_poiSearch)
        m_poiSearch->setDelegate(this);
}

void KVLocationSearchController::viewWillDisappear(bool)
{
    m_links.keyboardManager.setEnable(true);
    if (m_mapView) {
        m_mapView->viewWillDisappear();
        m_mapView->setDelegate(nullptr);
    }
    // Tests the member rather than calling locationManager(), which would create a manager just to
    // stop it.
    if (m_locationManager) {
        m_locationManager->setDelegate(nullptr);
        m_locationManager->stopUpdatingLocation();
    }
    if (m_poiSearch)
        m_poiSearch->setDelegate(nullptr);
}

// Rounds the two top corners by 10 and leaves the bottom ones square. Anything that is not a View
// is left as it is. The path belongs to the size at the time of the call, so a view that is
// resized needs another call.
void KVLocationSearchController::addRoundLayerForView(QWidget *view)
{
    if (auto *v = qobject_cast<View *>(view)) {
        QPainterPath path;
        const QRectF r(QPointF(0, 0), QSizeF(view->size()));
        const double radius = 10;
        path.moveTo(r.left(), r.bottom());
        path.lineTo(r.left(), r.top() + radius);
        // Qt counts angles anticlockwise from the right, so 180 with a sweep of -90 runs clockwise
        // from the left edge to the top. The second arc goes from 90 to 0, from the top to the
        // right edge.
        path.arcTo(QRectF(r.left(), r.top(), 2 * radius, 2 * radius), 180, -90);
        path.lineTo(r.right() - radius, r.top());
        path.arcTo(QRectF(r.right() - 2 * radius, r.top(), 2 * radius, 2 * radius), 90, -90);
        path.lineTo(r.right(), r.bottom());
        path.closeSubpath();
        v->setMaskPath(path);
    }
}

// ---- Location road -------------------------------------------------------------------------

void KVLocationSearchController::requestLocation() { m_model->requestLocation(); }

void KVLocationSearchController::showPermissionAlert()
{
    PopupAlertController *alert = factoryCommonAlertCtl(
        QStringLiteral("无法获取你的位置信息。请到手机系统的[设置]->[隐私]->[定位服务]中打开定位服务，并允许本应用使用定位服务。"));
    // Works only once the alert has made its buttons; before that there may be no button for the
    // action, and the check then skips the styling. Hence the calls come last, after
    // loadViewIfNeeded.
    const auto style = [alert](AlertAction *action) {
        if (Button *button = alert->buttonForAction(action)) {
            button->setTitleColor(colorWithHexString(QStringLiteral("5B6A91")));
            button->titleLabel()->setFont(boldSystemFont(16));
        }
    };
    // The handlers keep a QPointer, which turns null when the alert is destroyed, so a late call
    // does not touch a dead object.
    QPointer<PopupAlertController> weakAlert(alert);
    auto *cancel = new AlertAction(QStringLiteral("取消"), AlertAction::Style::Default, [weakAlert](AlertAction *) {
        if (weakAlert)
            weakAlert->dismissViewControllerAnimated(true);
    });
    // The application lives for the process: the alert may outlive this screen.
    platform::Application &app = m_links.application;
    auto *settings = new AlertAction(QStringLiteral("去设置"), AlertAction::Style::Default, [weakAlert, &app](AlertAction *) {
        if (weakAlert)
            weakAlert->dismissViewControllerAnimated(true);
        if (app.canOpenURL(appSettingsURL()))
            app.openURL(appSettingsURL());
    });
    alert->addAction(cancel);
    alert->addAction(settings);
    presentViewController(alert, true);
    // The buttons exist once the alert's view is loaded.
    alert->loadViewIfNeeded();
    style(cancel);
    style(settings);
}

void KVLocationSearchController::didChangeAuthorizationStatus(maps::LocationManager *, maps::AuthorizationStatus status)
{
    m_model->authorizationChanged(status);
}

void KVLocationSearchController::searchPoiByCenterCoordinate(const maps::MapCoordinate &coordinate)
{
    m_model->searchNearby(coordinate);
}

void KVLocationSearchController::updateCenterCoordinate(const maps::MapCoordinate &coordinate)
{
    if (!m_mapView)
        return;
    m_mapView->setCenterCoordinate(coordinate, true);
    // Old pins go before the new one is added, which keeps a single pin on the map however often
    // the centre changes.
    m_mapView->removeAllAnnotations();
    auto pin = std::make_shared<maps::PointAnnotation>();
    pin->coordinate = coordinate;
    m_mapView->addAnnotation(pin);
}

void KVLocationSearchController::onGetReverseGeoCodeResult(maps::GeoCodeSearch *search,
                                                           const maps::ReverseGeoCodeResult &result, int error)
{
    // The request number goes along with the answer, as a newer request may have been started
    // since this one was sent.
    m_model->nearbyAnswered(search->answeringRequest(), result, error);
}

// updateCenterCoordinate also moves the region, not just the user's finger. The reason is
// therefore passed on together with the new centre, and the model decides what a move means.
void KVLocationSearchController::regionDidChangeAnimated(maps::MapView *, bool, int reason)
{
    if (m_mapView)
        m_model->mapMoved(reason, m_mapView->centerCoordinate());
}

maps::MapAnnotationView *KVLocationSearchController::viewForAnnotation(maps::MapView *map,
                                                                       const maps::PointAnnotationPtr &annotation)
{
    maps::MapAnnotationView *pin = map->dequeueReusableAnnotationViewWithIdentifier(kLocationPinId);
    if (pin) {
        // A reused view still carries the annotation it had before, so it has to be given the new
        // one. Its image and disabled state were set when it was made and stay.
        pin->setAnnotation(annotation);
        return pin;
    }
    pin = new maps::MapAnnotationView(annotation, kLocationPinId);
    pin->setImage(locationImage(QStringLiteral("icon_location_search_location")));
    pin->setEnabled(false);
    return pin;
}

// ---- List ----------------------------------------------------------------------------------

void KVLocationSearchController::reloadMyTable()
{
    if (!m_addressTable)
        return;
    // The footer must be judged by the list that numberOfRowsInSection will report. With rows it
    // has no height; without rows it is a white area 200 high with no text, so a list that is
    // merely empty does not claim that there are no results.
    const bool hasRows = m_model->searching() ? !m_model->foundPlaces().isEmpty() : !m_model->nearbyPlaces().isEmpty();
    // A footer of the kind already shown stays: a new one would lay the old rows out again
    // just before the reload lays out the new ones.
    const ListFooter kind = hasRows ? ListFooter::Empty : ListFooter::Blank;
    if (!hasListFooter(kind)) {
        View *footer = emptyListFooter();
        if (!hasRows) {
            footer->setBackgroundColor(Qt::white);
            footer->resize(int(Device::current().screen().size.width()), 200);
        }
        setListFooter(footer, kind);
    }
    m_addressTable->reloadData();
}

// The remembered kind alone is not enough: the footer must still exist and still be the one the
// table shows. Every footer change has to go through setListFooter, or this record no longer fits
// the table.
bool KVLocationSearchController::hasListFooter(ListFooter kind) const
{
    return m_footerKind == kind && m_footer && m_addressTable->tableFooterView() == m_footer;
}

void KVLocationSearchController::setListFooter(QWidget *footer, ListFooter kind)
{
    m_addressTable->setTableFooterView(footer);
    m_footer = footer;
    m_footerKind = kind;
}

// Turns done off and shows the footer with the label. The next reloadMyTable replaces that footer,
// since its kind is neither of the two used there, so a caller that needs both has to call this
// one last.
void KVLocationSearchController::displayNoDataView()
{
    setDoneEnabled(false);
    if (!m_addressTable)
        return;
    if (hasListFooter(ListFooter::NoResult)) {
        m_addressTable->reloadData();
        return;
    }
    const double w = Device::current().screen().size.width();
    auto *footer = new View;
    footer->setBackgroundColor(Qt::white);
    footer->resize(int(w), 200);
    auto *label = new Label(QStringLiteral("无结果"), footer);
    label->setFont(boldSystemFont(18));
    label->setTextColor(textLightGrayColor());
    label->setTextAlignment(TextAlignment::Center);
    label->setFrame(QRectF(w / 2 - 100, 40, 200, 24));
    label->setObjectName(QStringLiteral("noResultLabel"));
    setListFooter(footer, ListFooter::NoResult);
    m_addressTable->reloadData();
}

// The model may report before createNavBtn has run. The request is then dropped and the button
// appears in its initial state.
void KVLocationSearchController::setDoneEnabled(bool enabled)
{
    if (m_doneButton)
        m_doneButton->setEnabled(enabled);
}

// Reads the mode at each call, as cellForRowAtIndexPath does. A change of mode or of the places
// therefore needs a reload, or the table's row count no longer fits the list behind it.
qint64 KVLocationSearchController::numberOfRowsInSection(TableView *, qint64)
{
    return m_model->searching() ? m_model->foundPlaces().size() : m_model->nearbyPlaces().size();
}

// Takes a row from the list of the current mode. The size check covers a row asked for after the
// list became shorter: the table still gets a cell, but nothing is read past the end.
TableViewCell *KVLocationSearchController::cellForRowAtIndexPath(TableView *table, const IndexPath &ip)
{
    auto *cell = static_cast<KVLocationSearchCell *>(table->dequeueReusableCellWithIdentifier(kLocationCellId, ip));
    if (m_model->searching()) {
        const QList<maps::MapPoi> found = m_model->foundPlaces();
        if (ip.row < found.size())
            cell->configList(found.at(ip.row), m_searchBar ? m_searchBar->text() : QString(),
                             m_model->foundSelectedRow() == ip.row);
    } else {
        const QList<maps::MapPoi> nearby = m_model->nearbyPlaces();
        if (ip.row < nearby.size())
            cell->configList(nearby.at(ip.row), m_model->selectedRow() == ip.row);
    }
    return cell;
}

double KVLocationSearchController::heightForRowAtIndexPath(TableView *, const IndexPath &)
{
    return TableView::AutomaticDimension;
}

double KVLocationSearchController::estimatedHeightForRowAtIndexPath(TableView *, const IndexPath &) { return 50; }

double KVLocationSearchController::heightForHeaderInSection(TableView *, qint64) { return kListHeaderHeight; }

QWidget *KVLocationSearchController::viewForHeaderInSection(TableView *, qint64) { return headerView(); }

void KVLocationSearchController::didSelectRowAtIndexPath(TableView *table, const IndexPath &ip)
{
    table->deselectRowAtIndexPath(ip, true);
    // The model may refuse the row, and then pin, list and button stay as they are. Otherwise the
    // reload moves the tick, and in search mode done comes back on, after typing or focusing the
    // bar had turned it off.
    const std::optional<maps::MapPoi> place = m_model->selectRow(ip.row);
    if (!place)
        return;
    updateCenterCoordinate(place->pt);
    reloadMyTable();
    if (m_model->searching())
        setDoneEnabled(true);
}

// ---- Done and cancel -----------------------------------------------------------------------

void KVLocationSearchController::navRightClick() { m_model->done(); }

// Leaves without calling chooseMapPointBlock, so the opener hears nothing of a cancelled choice.
void KVLocationSearchController::navLeftClick()
{
    if (NavigationController *nav = navigationController())
        nav->popViewControllerAnimated(true);
}

// ---- Panel ---------------------------------------------------------------------------------

platform::View *KVLocationSearchController::headerView()
{
    // Built once and then returned as it is, which keeps the typed text and the focus across
    // reloads. The search button and the bar's background share the header: the background covers
    // the button in search mode and is hidden otherwise.
    if (m_headerView)
        return m_headerView;
    const double w = Device::current().screen().size.width();
    m_headerView = new View;
    // The table hands it out again after each reload; the screen keeps it.
    m_headerView->setProperty(kDelegateKeepsSectionView, true);
    m_headerView->setBackgroundColor(Qt::white);
    m_headerView->resize(int(w), int(kListHeaderHeight));
    addRoundLayerForView(m_headerView);

    m_searchButton = new Button(Button::Type::Custom, m_headerView);
    m_searchButton->setFrame(QRectF(16, 16, w - 32, 36));
    m_searchButton->setBackgroundColor(colorWithHexString(QStringLiteral("#EDEDED")));
    m_searchButton->setTitle(QStringLiteral("搜索地点"));
    m_searchButton->setTitleEdgeInsets(EdgeInsets{0, 5, 0, 5});
    m_searchButton->setTitleColor(textPlaceholderColor(), ControlState::Normal);
    m_searchButton->setTitleColor(textPlaceholderColor(), ControlState::Highlighted);
    m_searchButton->titleLabel()->setFont(systemFont(16));
    m_searchButton->setImage(locationImage(QStringLiteral("icon_common_search")), ControlState::Normal);
    m_searchButton->setImage(locationImage(QStringLiteral("icon_common_search")), ControlState::Highlighted);
    m_searchButton->setCornerRadius(4);
    m_searchButton->setClipsToBounds(true);
    m_searchButton->setBorderWidth(0.5);
    m_searchButton->setBorderColor(Qt::transparent);
    m_searchButton->addAction(ControlEvent::TouchUpInside, [this](Control *) { clickSearchBtn(); });

    m_searchBgView = new View(m_headerView);
    m_searchBgView->setFrame(QRectF(0, 0, w, 55));
    m_searchBgView->setBackgroundColor(Qt::white);
    // It covers the search button: edits of the bar do not draw the button under it again.
    m_searchBgView->setOpaque(true);
    m_searchBgView->setVisible(m_model->searching());

    m_searchBar = new KVSearchBarView(m_searchBgView);
    m_searchBar->setFrame(QRectF(0, 16, w - 52, 36));
    m_searchBar->setBarBackgroundColor(colorWithHexString(QStringLiteral("#EDEDED")));
    m_searchBar->setBarCornerRadius(4);
    // The bar's callbacks hold a QPointer to the screen and check it, so one that arrives after
    // the screen is gone does nothing.
    QPointer<KVLocationSearchController> self(this);
    m_searchBar->textDidBeginEditingBlock = [self](const QString &) {
        if (!self)
            return;
        // Focusing the bar disables done until a found row is picked or the search ends. Calling
        // clickSearchBtn also expands the panel when the user taps a bar that is already showing.
        self->setDoneEnabled(false);
        self->clickSearchBtn();
    };
    m_searchBar->textDidEndEditingBlock = [](const QString &) {};
    m_searchBar->textDidChangedBlock = [self](const QString &text) {
        if (!self)
            return;
        // Any typed text makes an earlier choice out of date, so done goes off before the model
        // hears of the change. For an emptied bar the table is reloaded here, after the model has
        // taken the change in.
        if (!text.isEmpty())
            self->setDoneEnabled(false);
        self->m_model->searchTextChanged(text);
        if (text.isEmpty())
            self->reloadMyTable();
    };

    m_searchCancelButton = new Button(Button::Type::System, m_searchBgView);
    m_searchCancelButton->setFrame(QRectF(w - 62, 16, 62, 36));
    m_searchCancelButton->setTitle(QStringLiteral("取消"));
    m_searchCancelButton->titleLabel()->setFont(systemFont(17));
    m_searchCancelButton->setTitleColor(colorWithHexString(QStringLiteral("#5B6A91")), ControlState::Normal);
    m_searchCancelButton->addAction(ControlEvent::TouchUpInside, [this](Control *) { clickCancelSearchBtn(); });
    return m_headerView;
}

// Sets the offsets of one of the two resting layouts. With list tops of 192 and 448, expanding
// gives a list at 192, a map at -(448 - 192) / 2 = -128 and a handle at 152. The handle is 50
// high, so its lower 10 lie behind the list's rounded corners. Collapsed, the map is back at 0.
void KVLocationSearchController::applyLayout(bool expanded)
{
    if (expanded) {
        m_listTop = m_topOriginY;
        m_mapTop = -(m_bottomOriginY - m_topOriginY) / 2;
        m_handleTop = m_topOriginY - 40;
    } else {
        m_listTop = m_bottomOriginY;
        m_mapTop = 0;
        m_handleTop = m_hideMenuY;
    }
    applyFrames();
}

// The one place that turns the three offsets into frames; whoever changes an offset calls this
// next. The table's height does not change: it fits the expanded position, so in the collapsed
// layout its lower end hangs below the screen. The relocation button follows the handle, 65 above
// it.
void KVLocationSearchController::applyFrames()
{
    const double w = Device::current().screen().size.width();
    const double h = Device::current().screen().size.height();
    if (m_addressTable)
        m_addressTable->setFrame(QRectF(0, m_listTop, w, h - m_topOriginY));
    if (m_listBackdrop)
        m_listBackdrop->setFrame(QRectF(0, kListHeaderHeight, w, std::max(0.0, h - m_topOriginY - kListHeaderHeight)));
    if (m_mapView)
        m_mapView->setFrame(QRectF(0, m_mapTop, w, m_mapViewHeight));
    if (m_hideMenuView)
        m_hideMenuView->setFrame(QRectF(0, m_handleTop, w, 50));
    if (m_relocationBtn)
        m_relocationBtn->setFrame(QRectF(w - 63, m_handleTop - 65, 49, 49));
}

void KVLocationSearchController::animateLayout(bool expanded)
{
    // A running animation writes the same three offsets, so it is stopped before the start values
    // are read. The new one then starts from wherever the panel is at that moment.
    m_layoutAnimation.cancel();
    const double fromList = m_listTop, fromMap = m_mapTop, fromHandle = m_handleTop;
    // Applied first only to learn the end values; the steps then run from the saved start values.
    // From 448 to 192, a step with t = 0.5 puts the list at 320.
    applyLayout(expanded);
    const double toList = m_listTop, toMap = m_mapTop, toHandle = m_handleTop;
    // The steps hold a weak pointer to a token owned by the screen. Once the screen is destroyed
    // the lock fails, and they return before touching any member.
    std::weak_ptr<bool> alive = m_alive;
    m_layoutAnimation = Animation::animate(
        0.3,
        [this, alive, fromList, fromMap, fromHandle, toList, toMap, toHandle](double t) {
            if (!alive.lock())
                return;
            m_listTop = fromList + (toList - fromList) * t;
            m_mapTop = fromMap + (toMap - fromMap) * t;
            m_handleTop = fromHandle + (toHandle - fromHandle) * t;
            applyFrames();
        },
        [this, alive, expanded](bool) {
            if (!alive.lock())
                return;
            // Sets the exact end values again. scrollViewDidScroll compares the list top with the
            // resting positions by equality, and an interpolated value could miss them by a
            // rounding error.
            applyLayout(expanded);
            if (expanded)
                afterExpanding();
            else
                afterCollapsing();
        });
}

void KVLocationSearchController::afterExpanding()
{
    // A drag that was released between the two resting positions left scrolling off, so it is
    // turned on again when the panel has settled.
    if (m_addressTable)
        m_addressTable->setScrollEnabled(true);
    reloadMyTable();
}

void KVLocationSearchController::afterCollapsing()
{
    // Collapsing with an empty bar also ends the search, while a typed key keeps search mode and
    // its results. False is passed because the panel is already down and needs no second
    // animation.
    if (m_searchBar && m_searchBar->text().isEmpty())
        hideSearchViewWithUpdateFrame(false);
    if (m_addressTable)
        m_addressTable->setScrollEnabled(true);
    reloadMyTable();
}

// Moves the panel with the finger while the list is scrolled to its top; at any other offset the
// pan is left to the list. On release the panel settles at one of its two resting positions.
void KVLocationSearchController::handlePan(PanGestureRecognizer *pan)
{
    // Until the first pan, scrollViewDidScroll keeps the list at its top; this flag lifts that
    // hold.
    m_alsoPanGesture = true;
    using State = GestureRecognizer::State;
    if (pan->state() == State::Began && m_searchBar)
        m_searchBar->inputViewResignFirstResponder();
    const double dy = pan->translationInView(view()).y();
    if (!m_addressTable || m_addressTable->contentOffset().y() != 0)
        return;
    const double y = m_listTop;
    // A move past either end snaps to that layout instead of overshooting. With the ends at 192
    // and 448, a list at 200 dragged by -20 would reach 180 and is put at 192, with scrolling on
    // again.
    if (y + dy <= m_topOriginY) {
        applyLayout(true);
        m_addressTable->setScrollEnabled(true);
    } else if (y + dy >= m_bottomOriginY) {
        applyLayout(false);
        m_addressTable->setScrollEnabled(true);
    } else {
        // The factors fit the distances in applyLayout: while the list travels 256, the map
        // travels 128 and the handle 307.2, so all three arrive together. Change one of them and
        // the geometry has to change too, or views jump at the ends. Scrolling is off here so that
        // the finger moves the panel and not the rows.
        m_listTop += dy;
        m_mapTop += dy * 0.5;
        m_handleTop += dy * 1.2;
        applyFrames();
        m_addressTable->setScrollEnabled(false);
    }
    // The translation is set back to zero, so the next event brings only the movement since this
    // one. Otherwise the whole distance would be added again at each event.
    pan->setTranslation(QPointF(0, 0), view());
    if (pan->state() != State::Ended && pan->state() != State::Cancelled)
        return;
    // The panel changes sides only when released more than this far from where it rested, 30 on a
    // screen 360 wide. Expanded at 192, a release at 230 is beyond 222 and collapses it, while 215
    // springs back. Collapsed at 448, it has to be above 418 to expand. m_topOrBottom is 1 for
    // expanded and 0 for collapsed.
    const double t = Device::current().screen().size.width() * 30 / 360;
    if (m_topOrBottom == 1) {
        if (m_listTop > m_topOriginY + t) {
            m_topOrBottom = 0;
            animateLayout(false);
        } else {
            animateLayout(true);
        }
    } else {
        if (m_listTop < m_bottomOriginY - t) {
            m_topOrBottom = 1;
            animateLayout(true);
        } else {
            animateLayout(false);
        }
    }
}

void KVLocationSearchController::scrollViewDidScroll(ScrollView *scrollView)
{
    if (scrollView != m_addressTable)
        return;
    const double offset = scrollView->contentOffset().y();
    const double top = m_listTop;
    // Rows may scroll only with the panel expanded. The list is held at its top when pulled below
    // it, before the first pan, while the panel is between its ends, and when collapsed.
    const bool hold = offset < 0 || !m_alsoPanGesture || (top > m_topOriginY && top < m_bottomOriginY)
                      || (top == m_topOriginY && offset < 0) || (top == m_bottomOriginY && offset > 0);
    // Setting the offset can bring another scroll notice. Doing it only when the offset is not
    // already zero ends that circle after one round.
    if (hold && scrollView->contentOffset() != QPointF(0, 0))
        scrollView->setContentOffset(QPointF(0, 0));
}

void KVLocationSearchController::tapHideView()
{
    // Only the keyboard goes away at this point; whether the search ends as well is decided in
    // afterCollapsing by the text in the bar.
    if (m_searchBar)
        m_searchBar->inputViewResignFirstResponder();
    m_topOrBottom = 0;
    animateLayout(false);
}

// ---- Search --------------------------------------------------------------------------------

void KVLocationSearchController::clickSearchBtn()
{
    // The mode changes first, since the reload at the end of the animation picks its list by it.
    m_model->setSearching(true);
    // Focusing the bar calls this method again through the bar's begin-editing callback. The
    // background is shown before the focus is given, so the second call skips this block and the
    // two do not call each other without end. isHidden tells whether this view itself was hidden,
    // whatever the state of its parents.
    if (m_searchBgView && m_searchBgView->isHidden()) {
        m_searchBgView->show();
        if (m_searchBar)
            m_searchBar->inputViewBecomeFirstResponder();
    }
    m_topOrBottom = 1;
    animateLayout(true);
}

void KVLocationSearchController::clickCancelSearchBtn() { hideSearchViewWithUpdateFrame(true); }

// Leaves search mode and returns to the nearby places. With true the panel is also animated down
// and the search is cleared when it arrives; with false, for a panel already down, it is cleared
// at once.
void KVLocationSearchController::hideSearchViewWithUpdateFrame(bool updateFrame)
{
    // Has to come before the reloads below, which would otherwise still show the found places.
    m_model->setSearching(false);
    setDoneEnabled(true);
    if (m_searchBar)
        m_searchBar->inputViewResignFirstResponder();
    if (m_searchBgView)
        m_searchBgView->hide();
    // Picking a found place moved the pin, so it goes back to the nearby place that is selected,
    // if there is one.
    if (const std::optional<maps::MapPoi> place = m_model->selectedNearbyPlace())
        updateCenterCoordinate(place->pt);
    const auto clearSearch = [this] {
        if (m_searchBar)
            m_searchBar->setText(QString());
        m_model->clearSearch();
    };
    if (updateFrame) {
        m_topOrBottom = 0;
        // Runs its own animation instead of animateLayout, because that one ends in
        // afterCollapsing, which would call this method a second time once the bar is empty.
        m_layoutAnimation.cancel();
        const double fromList = m_listTop, fromMap = m_mapTop, fromHandle = m_handleTop;
        applyLayout(false);
        const double toList = m_listTop, toMap = m_mapTop, toHandle = m_handleTop;
        std::weak_ptr<bool> alive = m_alive;
        m_layoutAnimation = Animation::animate(
            0.3,
            [this, alive, fromList, fromMap, fromHandle, toList, toMap, toHandle](double t) {
                if (!alive.lock())
                    return;
                m_listTop = fromList + (toList - fromList) * t;
                m_mapTop = fromMap + (toMap - fromMap) * t;
                m_handleTop = fromHandle + (toHandle - fromHandle) * t;
                applyFrames();
            },
            [this, alive, clearSearch](bool) {
                if (!alive.lock())
                    return;
                applyLayout(false);
                // The text and the found places are cleared only now, after the end layout is set
                // and before the table is reloaded.
                clearSearch();
                if (m_addressTable)
                    m_addressTable->setScrollEnabled(true);
                reloadMyTable();
                // Comes after the reload, which would otherwise put the blank footer in place of
                // the one with the label.
                if (m_model->nearbyPlaces().isEmpty())
                    displayNoDataView();
            });
        return;
    }
    clearSearch();
    if (m_model->nearbyPlaces().isEmpty())
        displayNoDataView();
}

void KVLocationSearchController::searchTipsWithKey(const QString &key) { m_model->searchWithKey(key); }

void KVLocationSearchController::onGetPoiResult(maps::PoiSearch *search, const maps::PoiResult &result, int)
{
    // The bar's present text goes along with the request number, as the user may have typed on
    // since the request was sent. If the header has not been built yet, the text is empty.
    m_model->searchAnswered(search->answeringRequest(), result, m_searchBar ? m_searchBar->text() : QString());
}
