/*
 * Holds a place picker's two lists, their selections and the user's location, and turns calls and
 * service answers into signals. Searches go out through the links, which return a number; an
 * answer counts only while its number is the latest. Hand moves of the map and location answers
 * both end in lookRound, which asks for nearby places and announces the centre. The search mode
 * flag decides which list selectRow and done work on.
 */
#include "KVLocationPickerModel.h"

#include <MapView.h>

#include <QPointer>

KVLocationPickerModel::KVLocationPickerModel(KVLocationPickerLinks links, QObject *parent)
    : QObject(parent), m_links(std::move(links))
{
}

// ---- Nearby places -------------------------------------------------------------------------

void KVLocationPickerModel::searchNearby(const maps::MapCoordinate &centre)
{
    maps::ReverseGeoCodeOption option;
    option.location = centre;
    // Replacing the number is what makes earlier requests stale. The link has to return before its
    // answer is handed in, or the answer would be compared with the previous number.
    m_nearbySeq = m_links.reverseGeoCode(option);
}

void KVLocationPickerModel::nearbyAnswered(quint64 request, const maps::ReverseGeoCodeResult &result, int error)
{
    // Only the latest centre's answer describes the map.
    if (request != m_nearbySeq || error != maps::SearchNoError)
        return;
    // The selected row is left as it was; selectedNearbyPlace checks it against the list's size
    // and so answers none here.
    if (result.poiList.isEmpty()) {
        m_nearby.clear();
        emit nothingFound();
        return;
    }
    // Row and list are both replaced before the signal, so receivers see a matching pair.
    m_selectedRow = 0;
    m_nearby = result.poiList;
    emit nearbyChanged();
}

// ---- Keyword search ------------------------------------------------------------------------

void KVLocationPickerModel::searchTextChanged(const QString &text)
{
    m_foundSelectedRow.reset();
    if (!text.isEmpty()) {
        searchWithKey(text);
        return;
    }
    m_found.clear();
    // A search still under way answers for a text no longer in the bar.
    m_searchKeyInFlight.clear();
}

void KVLocationPickerModel::searchWithKey(const QString &key)
{
    if (key.isEmpty())
        return;
    maps::CitySearchOption option;
    option.scope = 2;
    option.pageSize = kSearchPageSize;
    option.keyword = key;
    // Three cases: a location with an address gives its city, one without an address gives an
    // empty city, and no location at all gives the default.
    option.city = m_userLocation ? (m_userLocation->address ? m_userLocation->address->city : QString())
                                 : QStringLiteral("北京市");
    m_searchSeq = m_links.searchInCity(option);
    m_searchKeyInFlight = key;
}

void KVLocationPickerModel::searchAnswered(quint64 request, const maps::PoiResult &result, const QString &textInBar)
{
    // Only the latest search's answer, in search mode and for the text still in the bar.
    if (request != m_searchSeq || !m_searching || m_searchKeyInFlight.isEmpty() || textInBar != m_searchKeyInFlight)
        return;
    if (result.poiInfoList.isEmpty()) {
        m_found.clear();
        emit nothingFound();
        return;
    }
    m_found = result.poiInfoList;
    emit foundChanged();
}

void KVLocationPickerModel::clearSearch()
{
    // The sequence number stays; the emptied key alone makes searchAnswered drop a late answer.
    m_searchKeyInFlight.clear();
    m_found.clear();
}

// ---- Selection and done --------------------------------------------------------------------

std::optional<maps::MapPoi> KVLocationPickerModel::selectRow(qint64 row)
{
    if (m_searching) {
        // A row out of range leaves the earlier selection as it was.
        if (row < 0 || row >= m_found.size())
            return std::nullopt;
        m_foundSelectedRow = row;
        return m_found.at(row);
    }
    if (row < 0 || row >= m_nearby.size())
        return std::nullopt;
    m_selectedRow = row;
    return m_nearby.at(row);
}

std::optional<maps::MapPoi> KVLocationPickerModel::selectedNearbyPlace() const
{
    const qint64 row = m_selectedRow.value_or(0);
    // The row may be older than the list: row 3 with two places left answers none.
    if (row < m_nearby.size())
        return m_nearby.at(row);
    return std::nullopt;
}

void KVLocationPickerModel::done()
{
    if (m_searching) {
        const qint64 row = m_foundSelectedRow.value_or(0);
        if (row < m_found.size())
            emit placeChosen(m_found.at(row));
        return;
    }
    if (const std::optional<maps::MapPoi> place = selectedNearbyPlace()) {
        emit placeChosen(*place);
        return;
    }
    emit prompted(Prompt::NoPlace);
}

// ---- Location ------------------------------------------------------------------------------

void KVLocationPickerModel::requestLocation()
{
    emit locatingStarted();
    // The model goes with its screen; an answer after that reaches nobody.
    QPointer<KVLocationPickerModel> self(this);
    m_links.locate([self](const std::optional<maps::LocationResult> &result, std::optional<int> error) {
        if (self)
            self->locateDone(result, error);
    });
}

void KVLocationPickerModel::locateDone(const std::optional<maps::LocationResult> &result, std::optional<int> error)
{
    // An error outweighs a result that comes with it. An answer with neither also counts as a
    // failure and is reported as LocationErrorUnknown.
    if (!error && result) {
        m_userLocation = *result;
        emit locateAnswered(result->coordinate);
        lookRound(result->coordinate);
        emit locatingSucceeded();
        return;
    }
    // The list still follows the map.
    const maps::MapCoordinate centre = m_links.mapCentre();
    // The centre is read before this signal because its receivers may change the map; the search
    // then uses the point from the moment of failure.
    emit locateAnswered(std::nullopt);
    lookRound(centre);
    locationFailed(error.value_or(maps::LocationErrorUnknown), m_links.authorizationStatus());
}

void KVLocationPickerModel::authorizationChanged(maps::AuthorizationStatus status)
{
    if (status != maps::AuthorizationStatus::Denied)
        requestLocation();
}

void KVLocationPickerModel::locationFailed(int code, maps::AuthorizationStatus status)
{
    if (code == maps::LocationErrorLocFailed) {
        // Failed for want of permission: the way to the settings; otherwise the map stays quiet.
        if (status == maps::AuthorizationStatus::Denied)
            emit prompted(Prompt::LocationDenied);
        return;
    }
    // Every code other than LocationErrorLocFailed ends here, whatever the authorisation status.
    emit prompted(Prompt::LocationFailed);
}

// ---- Map moves -----------------------------------------------------------------------------

void KVLocationPickerModel::mapMoved(int reason, const maps::MapCoordinate &centre)
{
    // The map reports once per finished gesture; its own moves are the ones this model asked for.
    if (reason != maps::MapView::ReasonGesture)
        return;
    lookRound(centre);
}

void KVLocationPickerModel::lookRound(const maps::MapCoordinate &centre)
{
    // The request goes out first, so the nearby sequence number already belongs to this centre
    // when receivers of centreMoved run.
    searchNearby(centre);
    emit centreMoved(centre);
}
