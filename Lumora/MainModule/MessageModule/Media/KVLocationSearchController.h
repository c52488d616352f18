#pragma once

#include "KVChatLinks.h"
#include "KVLocationPickerModel.h"
#include "KVSearchBarView.h"

#include <LocationManager.h>
#include <MapSearch.h>
#include <MapView.h>

#include <platform/Cancelable.h>
#include <platform/ui/GestureRecognizer.h>
#include <platform/ui/TableView.h>
#include <platform/ui/TableViewCell.h>
#include <platform/ui/Button.h>
#include <platform/ui/ImageView.h>
#include <platform/ui/Label.h>
#include <platform/ui/View.h>
#include <platform/ui/ViewController.h>

#include <QList>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace platform {
class Button;
class ImageView;
class Label;
class PanGestureRecognizer;
class View;
} // namespace platform

// A row of the place list: the name over the address, and the selection mark. Nearby rows keep
// 60 points free on the right for the mark, search rows 16; a reused row takes the layout of
// the form it is configured with. It sizes itself to its texts. Main thread.
class KVLocationSearchCell : public platform::TableViewCell {
    Q_OBJECT
public:
    explicit KVLocationSearchCell(Style style = Style::Subtitle,
                                  const QString &reuseIdentifier = QStringLiteral("KVLocationSearchCell"),
                                  QWidget *parent = nullptr);

    platform::Label *nameLabel() const { return m_nameLabel; }
    platform::Label *subNameLabel() const { return m_subNameLabel; }
    platform::ImageView *statusView() const { return m_statusView; }
    double rightInset() const { return m_rightInset; }

    void configList(const maps::MapPoi &place, bool isSelected);
    // The first occurrence of the key (case-sensitive) in the name and in the address is drawn
    // in the app's main colour.
    void configList(const maps::MapPoi &place, const QString &searchKey, bool isSelected);

    QSizeF sizeThatFits(const QSizeF &size) const override;

protected:
    void layoutSubviews() override;

private:
    void commonInit();
    double nameHeight(double labelWidth) const;

    platform::Label *m_nameLabel = nullptr;
    platform::Label *m_subNameLabel = nullptr;
    platform::ImageView *m_statusView = nullptr;
    double m_rightInset = 60;
    // The name's height at the width it was last measured for (-1: none since configured).
    mutable double m_nameHeightWidth = -1;
    mutable double m_nameHeight = 0;
};

// A table whose own scrolling runs alongside every other gesture on it (the panel's drag).
class KVMapGestureTableView : public platform::TableView {
    Q_OBJECT
public:
    using platform::TableView::TableView;
    bool shouldRecognizeSimultaneouslyWithGestureRecognizer(platform::GestureRecognizer *,
                                                            platform::GestureRecognizer *) override
    {
        return true;
    }
};

// The screen on which the user picks a place to send as a location: a map with a pin at its
// centre over a list of the places near that centre (the first selected), a panel the list
// drags between two positions, and a keyword search of places in the located city. Done hands
// the chosen place (name, address, latitude, longitude; bd09ll) to chooseMapPointBlock and
// pops the screen; cancel pops it. Its texts are fixed Chinese texts.
// The lists, the selection, which answers count, the location request, which map moves look
// round the new centre and what to tell the user are its KVLocationPickerModel's; the screen
// draws the model and forwards taps, map moves and the services' answers to it. Main thread.
class KVLocationSearchController : public platform::ViewController,
                                   public platform::TableViewDataSource,
                                   public platform::TableViewDelegate,
                                   public maps::MapViewDelegate,
                                   public maps::GeoCodeSearchDelegate,
                                   public maps::PoiSearchDelegate,
                                   public maps::LocationManagerDelegate {
    Q_OBJECT
public:
    explicit KVLocationSearchController(const KVChatLinks &links, QObject *parent = nullptr);
    ~KVLocationSearchController() override;

    using ChooseMapPointBlock =
        std::function<void(const QString &name, const QString &address, double latitude, double longitude)>;
    ChooseMapPointBlock chooseMapPointBlock;
    void setChooseMapPointBlock(ChooseMapPointBlock block) { chooseMapPointBlock = std::move(block); }

    // Views (after the view loaded).
    maps::MapView *mapView() const { return m_mapView; }
    platform::Button *doneButton() const { return m_doneButton; }
    platform::Button *cancelButton() const { return m_cancelButton; }
    platform::View *hideMenuView() const { return m_hideMenuView; }
    platform::ImageView *hideMenuImageView() const { return m_hideMenuImage; }
    platform::Button *relocationBtn() const { return m_relocationBtn; }
    KVMapGestureTableView *addressTable() const { return m_addressTable; }
    // White behind the list's rows, from under its header down: a short list does not let the
    // map show through beneath its last row.
    platform::View *listBackdrop() const { return m_listBackdrop; }
    platform::View *searchBgView() const { return m_searchBgView; }
    KVSearchBarView *searchBar() const { return m_searchBar; }
    platform::Button *searchButton() const { return m_searchButton; }
    platform::Button *searchCancelButton() const { return m_searchCancelButton; }
    platform::View *topShadeView() const { return m_topShade; }
    platform::View *headerView();
    platform::PanGestureRecognizer *panelPan() const { return m_pan; }

    // State: the model holds it; these read it in the list's terms.
    KVLocationPickerModel *model() const { return m_model; }
    QList<maps::MapPoi> tips() const { return m_model->foundPlaces(); }
    QList<maps::MapPoi> roundPois() const { return m_model->nearbyPlaces(); }
    std::optional<platform::IndexPath> selectedIndexPath() const { return rowPath(m_model->selectedRow()); }
    std::optional<platform::IndexPath> searchSelectedIndexPath() const { return rowPath(m_model->foundSelectedRow()); }
    std::optional<maps::LocationResult> userLocation() const { return m_model->userLocation(); }
    maps::LocationManager *locationManager();
    maps::PoiSearch *poiSearch();
    maps::GeoCodeSearch *search() const { return m_search.get(); }
    quint64 topOrBottom() const { return m_topOrBottom; }
    double topOriginY() const { return m_topOriginY; }
    double bottomOriginY() const { return m_bottomOriginY; }
    double mapViewHeight() const { return m_mapViewHeight; }
    double hideMenuY() const { return m_hideMenuY; }
    bool alsoPanGesture() const { return m_alsoPanGesture; }
    bool searchViewDisplayed() const { return m_model->searching(); }
    // The panel's current geometry (points, unrounded).
    double listTop() const { return m_listTop; }
    double mapTop() const { return m_mapTop; }
    double handleTop() const { return m_handleTop; }
    // The sequence numbers of the latest reverse geocoding and keyword search.
    quint64 reverseSequence() const { return m_model->nearbySequence(); }
    quint64 searchSequence() const { return m_model->searchSequence(); }

    // Operations.
    void requestLocation();
    void searchPoiByCenterCoordinate(const maps::MapCoordinate &coordinate);
    void updateCenterCoordinate(const maps::MapCoordinate &coordinate);
    void reloadMyTable();
    void displayNoDataView();
    static void addRoundLayerForView(QWidget *view);
    void navRightClick();
    void navLeftClick();
    void clickSearchBtn();
    void clickCancelSearchBtn();
    void hideSearchViewWithUpdateFrame(bool updateFrame);
    void searchTipsWithKey(const QString &key);
    void tapHideView();
    void handlePan(platform::PanGestureRecognizer *pan);

    // Table.
    qint64 numberOfRowsInSection(platform::TableView *, qint64) override;
    platform::TableViewCell *cellForRowAtIndexPath(platform::TableView *, const platform::IndexPath &) override;
    double heightForRowAtIndexPath(platform::TableView *, const platform::IndexPath &) override;
    double estimatedHeightForRowAtIndexPath(platform::TableView *, const platform::IndexPath &) override;
    double heightForHeaderInSection(platform::TableView *, qint64) override;
    QWidget *viewForHeaderInSection(platform::TableView *, qint64) override;
    void didSelectRowAtIndexPath(platform::TableView *, const platform::IndexPath &) override;
    void scrollViewDidScroll(platform::ScrollView *scrollView) override;

    // Map, searches, location (main thread).
    maps::MapAnnotationView *viewForAnnotation(maps::MapView *, const maps::PointAnnotationPtr &) override;
    void regionDidChangeAnimated(maps::MapView *, bool animated, int reason) override;
    void onGetReverseGeoCodeResult(maps::GeoCodeSearch *, const maps::ReverseGeoCodeResult &, int error) override;
    void onGetPoiResult(maps::PoiSearch *, const maps::PoiResult &, int error) override;
    void didChangeAuthorizationStatus(maps::LocationManager *, maps::AuthorizationStatus status) override;

    // The geometry of a screen of width W and status bar height S.
    struct Geometry {
        double topOriginY;
        double bottomOriginY;
        double mapViewHeight;
        double hideMenuY;
    };
    static Geometry geometryFor(double width, double statusBarHeight);

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

private:
    const KVChatLinks m_links;
    static std::optional<platform::IndexPath> rowPath(std::optional<qint64> row)
    {
        return row ? std::optional(platform::IndexPath{0, *row}) : std::nullopt;
    }
    void connectModel();
    void showPrompt(KVLocationPickerModel::Prompt prompt);
    void setupViews();
    void createNavBtn();
    void applyLayout(bool expanded);
    void applyFrames();
    void animateLayout(bool expanded);
    void afterExpanding();
    void afterCollapsing();
    void showPermissionAlert();
    maps::MapServiceConfig serviceConfig() const;
    void setDoneEnabled(bool enabled);
    // The list's footers: empty under rows, a blank white space, or the no-result text.
    enum class ListFooter { Empty, Blank, NoResult };
    bool hasListFooter(ListFooter kind) const;
    void setListFooter(QWidget *footer, ListFooter kind);

    KVLocationPickerModel *m_model = nullptr;
    QPointer<maps::MapView> m_mapView;
    std::unique_ptr<maps::GeoCodeSearch> m_search;
    QPointer<platform::Button> m_doneButton;
    QPointer<platform::Button> m_cancelButton;
    QPointer<platform::View> m_hideMenuView;
    QPointer<platform::ImageView> m_hideMenuImage;
    QPointer<platform::Button> m_relocationBtn;
    QPointer<KVMapGestureTableView> m_addressTable;
    QPointer<platform::View> m_listBackdrop;
    QPointer<platform::View> m_searchBgView;
    QPointer<KVSearchBarView> m_searchBar;
    QPointer<platform::Button> m_searchButton;
    QPointer<platform::Button> m_searchCancelButton;
    QPointer<platform::View> m_topShade;
    QPointer<platform::View> m_headerView;
    QPointer<QWidget> m_footer;
    ListFooter m_footerKind = ListFooter::Empty;
    QPointer<platform::PanGestureRecognizer> m_pan;
    std::unique_ptr<maps::LocationManager> m_locationManager;
    std::unique_ptr<maps::PoiSearch> m_poiSearch;
    quint64 m_topOrBottom = 0;
    double m_topOriginY = 0;
    double m_bottomOriginY = 0;
    bool m_alsoPanGesture = false;
    double m_mapViewHeight = 0;
    double m_hideMenuY = 0;
    double m_listTop = 0;
    double m_mapTop = 0;
    double m_handleTop = 0;
    platform::Cancelable m_layoutAnimation;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
