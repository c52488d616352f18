#pragma once

#include <LocationManager.h>
#include <MapSearch.h>

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

// What the place picker's model asks of the map service, the location service and the map.
// Each search starts one request and answers its sequence number; the answer is handed back to
// the model with that number (nearbyAnswered / searchAnswered). Main thread.
struct KVLocationPickerLinks {
    // Reverse geocoding of a coordinate: the places round it.
    std::function<quint64(const maps::ReverseGeoCodeOption &)> reverseGeoCode;
    // A keyword search of places in a city.
    std::function<quint64(const maps::CitySearchOption &)> searchInCity;
    // One location of the phone, with its address. The answer comes once, on the main thread:
    // the result, or the error (maps::LocationErrorCode) and no result.
    using LocateAnswer = std::function<void(const std::optional<maps::LocationResult> &result, std::optional<int> error)>;
    std::function<void(LocateAnswer answer)> locate;
    // Whether locating is allowed now.
    std::function<maps::AuthorizationStatus()> authorizationStatus;
    // The map's centre now.
    std::function<maps::MapCoordinate()> mapCentre;
};

// The place picker's state and rules, without a widget: the places round the map's centre and
// the one selected (the first when a list arrives), the keyword search and the place selected
// among its results, which answers still count, what done hands back and what to tell the user;
// the location request (where the map goes with its answer, what a failure or a refusal tells
// the user, when to locate again) and which moves of the map look for places round the new
// centre. The screen draws it and forwards taps, map moves and the services' answers.
//
// Each reverse geocoding and each keyword search carries a sequence number: only the answer to
// the latest reverse geocoding fills the nearby list, and only the answer to the latest search,
// while in search mode and for the text still in the bar, fills the found places; late answers
// change nothing. Main thread: every call and every signal.
class KVLocationPickerModel : public QObject {
    Q_OBJECT
public:
    // Found places asked per keyword search.
    static constexpr int kSearchPageSize = 20;

    enum class Prompt {
        NoPlace,          // done with no place to hand back
        LocationFailed,   // locating failed for a reason other than permission
        LocationDenied,   // locating is not allowed: the way to the settings is offered
    };

    explicit KVLocationPickerModel(KVLocationPickerLinks links, QObject *parent = nullptr);

    // ---- Nearby places ----
    QList<maps::MapPoi> nearbyPlaces() const { return m_nearby; }
    std::optional<qint64> selectedRow() const { return m_selectedRow; }
    // Asks for the places round the coordinate (the map's centre).
    void searchNearby(const maps::MapCoordinate &centre);
    // The answer to reverse geocoding `request`; only the latest one's counts.
    void nearbyAnswered(quint64 request, const maps::ReverseGeoCodeResult &result, int error);
    quint64 nearbySequence() const { return m_nearbySeq; }

    // ---- Keyword search ----
    bool searching() const { return m_searching; }
    void setSearching(bool searching) { m_searching = searching; }
    QList<maps::MapPoi> foundPlaces() const { return m_found; }
    std::optional<qint64> foundSelectedRow() const { return m_foundSelectedRow; }
    // The bar's text changed: the found selection goes; a text searches, an empty one clears
    // the found places (and a search still under way no longer answers).
    void searchTextChanged(const QString &text);
    // Searches the key in the located city (Beijing before a location came). Nothing for "".
    void searchWithKey(const QString &key);
    // The answer to search `request`; `textInBar` is the search bar's text now.
    void searchAnswered(quint64 request, const maps::PoiResult &result, const QString &textInBar);
    // Leaves no found places and no search under way.
    void clearSearch();
    quint64 searchSequence() const { return m_searchSeq; }
    QString searchKeyInFlight() const { return m_searchKeyInFlight; }

    // ---- Selection and done ----
    // A tapped row of the list shown (found places in search mode, else nearby ones): answers the
    // place to centre the map on, none for a row out of range.
    std::optional<maps::MapPoi> selectRow(qint64 row);
    // The nearby place selected (the first when none was): where the map goes back on leaving
    // search mode; none when the list is empty.
    std::optional<maps::MapPoi> selectedNearbyPlace() const;
    // Done: placeChosen with the place selected in the list shown (the first when none was), or
    // prompted(NoPlace) outside search mode with no place; nothing in search mode with no place.
    void done();

    // ---- Location ----
    std::optional<maps::LocationResult> userLocation() const { return m_userLocation; }
    void setUserLocation(const maps::LocationResult &location) { m_userLocation = location; }
    // Locates the phone once (on opening, on the relocation button, when permission comes):
    // locatingStarted, then with the answer locateAnswered, the places round the phone (or,
    // failing, round the map's centre) with centreMoved there, and locatingSucceeded or the
    // failure's prompt. A failure keeps the location had before. Several under way each answer.
    void requestLocation();
    // The permission to locate changed: anything but a refusal locates again.
    void authorizationChanged(maps::AuthorizationStatus status);
    // Locating failed with `code` (maps::LocationErrorCode) while authorisation was `status`:
    // prompted follows unless the failure says nothing the user can act on.
    void locationFailed(int code, maps::AuthorizationStatus status);

    // ---- Map moves ----
    // The map's region changed for `reason` (maps::MapView's RegionChangeReason) to `centre`:
    // a move by the user's hand (a drag's end, a double tap) asks for the places round the new
    // centre and puts the pin there (centreMoved); the map's own moves (the screen centring it,
    // an event) change nothing. Every such move asks: only the latest answer fills the list.
    void mapMoved(int reason, const maps::MapCoordinate &centre);

signals:
    // The nearby list was replaced by the places of a new answer, the first selected.
    void nearbyChanged();
    // The found places were replaced by a search's answer.
    void foundChanged();
    // An answer had no places: the list shown is empty (the nearby or the found one).
    void nothingFound();
    void placeChosen(const maps::MapPoi &place);
    void prompted(KVLocationPickerModel::Prompt prompt);
    // Locating began: the screen shows that it is locating.
    void locatingStarted();
    // The location request answered: at the phone's position (shown on the map), or failed
    // (none). Either way the map zooms to the scale of the places.
    void locateAnswered(const std::optional<maps::MapCoordinate> &position);
    // The map goes to the coordinate with the pin (the list is being filled round it).
    void centreMoved(const maps::MapCoordinate &centre);
    // The phone was located: the screen stops showing that it is locating.
    void locatingSucceeded();

private:
    // The places round the coordinate, with the map and its pin taken there.
    void lookRound(const maps::MapCoordinate &centre);
    void locateDone(const std::optional<maps::LocationResult> &result, std::optional<int> error);

    KVLocationPickerLinks m_links;
    QList<maps::MapPoi> m_nearby;
    std::optional<qint64> m_selectedRow;
    QList<maps::MapPoi> m_found;
    std::optional<qint64> m_foundSelectedRow;
    bool m_searching = false;
    std::optional<maps::LocationResult> m_userLocation;
    quint64 m_nearbySeq = 0;
    quint64 m_searchSeq = 0;
    QString m_searchKeyInFlight; // the text of the latest search
};
