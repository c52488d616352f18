// The place picker's model alone, over links that record what was asked and number it as the
// map service does: the nearby list and its selection, the keyword search and the answers that
// no longer count, the place done hands back, the location request, the map's moves and the
// prompts.
#include "KVLocationPickerModel.h"

#include <MapView.h>

#include <gtest/gtest.h>

#include <QStringList>

#include <optional>

namespace {

maps::MapPoi place(const QString &name, double latitude = 39.9, double longitude = 116.4)
{
    maps::MapPoi p;
    p.name = name;
    p.address = name + QStringLiteral(" address");
    p.pt = maps::MapCoordinate{latitude, longitude};
    return p;
}

maps::ReverseGeoCodeResult nearby(const QList<maps::MapPoi> &places)
{
    maps::ReverseGeoCodeResult r;
    r.poiList = places;
    return r;
}

maps::PoiResult found(const QList<maps::MapPoi> &places)
{
    maps::PoiResult r;
    r.totalPoiNum = int(places.size());
    r.poiInfoList = places;
    return r;
}

QStringList names(const QList<maps::MapPoi> &places)
{
    QStringList out;
    for (const maps::MapPoi &p : places)
        out << p.name;
    return out;
}

// A model whose links number the requests from 1 (one counter, as each search object of the
// screen numbers its own) and keep what was asked; what the model emits is written down in order.
struct Picker {
    std::vector<maps::ReverseGeoCodeOption> geocodings;
    std::vector<maps::CitySearchOption> searches;
    quint64 nextGeocoding = 0;
    quint64 nextSearch = 0;
    // The location requests not answered yet, oldest first; what permission and map answer.
    std::vector<KVLocationPickerLinks::LocateAnswer> locating;
    maps::AuthorizationStatus permission = maps::AuthorizationStatus::AuthorizedWhenInUse;
    maps::MapCoordinate mapCentre{22.54, 114.06};
    QStringList events;
    std::unique_ptr<KVLocationPickerModel> model;

    Picker()
    {
        KVLocationPickerLinks links;
        links.reverseGeoCode = [this](const maps::ReverseGeoCodeOption &o) {
            geocodings.push_back(o);
            return ++nextGeocoding;
        };
        links.searchInCity = [this](const maps::CitySearchOption &o) {
            searches.push_back(o);
            return ++nextSearch;
        };
        links.locate = [this](KVLocationPickerLinks::LocateAnswer answer) { locating.push_back(std::move(answer)); };
        links.authorizationStatus = [this] { return permission; };
        links.mapCentre = [this] { return mapCentre; };
        model = std::make_unique<KVLocationPickerModel>(std::move(links));
        QObject::connect(model.get(), &KVLocationPickerModel::nearbyChanged, [this] { events << "nearby"; });
        QObject::connect(model.get(), &KVLocationPickerModel::foundChanged, [this] { events << "found"; });
        QObject::connect(model.get(), &KVLocationPickerModel::nothingFound, [this] { events << "nothing"; });
        QObject::connect(model.get(), &KVLocationPickerModel::placeChosen,
                         [this](const maps::MapPoi &p) { events << "chosen:" + p.name; });
        QObject::connect(model.get(), &KVLocationPickerModel::prompted, [this](KVLocationPickerModel::Prompt p) {
            events << QStringLiteral("prompt:%1").arg(int(p));
        });
        QObject::connect(model.get(), &KVLocationPickerModel::locatingStarted, [this] { events << "locating"; });
        QObject::connect(model.get(), &KVLocationPickerModel::locateAnswered,
                         [this](const std::optional<maps::MapCoordinate> &at) {
                             events << (at ? QStringLiteral("answered:%1").arg(at->latitude) : QStringLiteral("answered:none"));
                         });
        QObject::connect(model.get(), &KVLocationPickerModel::centreMoved, [this](const maps::MapCoordinate &c) {
            events << QStringLiteral("centre:%1").arg(c.latitude);
        });
        QObject::connect(model.get(), &KVLocationPickerModel::locatingSucceeded, [this] { events << "located"; });
    }

    // Answers the oldest location request still open.
    void answerLocation(const std::optional<maps::LocationResult> &result, std::optional<int> error)
    {
        ASSERT_FALSE(locating.empty());
        const KVLocationPickerLinks::LocateAnswer answer = locating.front();
        locating.erase(locating.begin());
        answer(result, error);
    }

    // Starts a search of the key in search mode and answers it with the places.
    void searchAndAnswer(const QString &key, const QList<maps::MapPoi> &places)
    {
        model->searchTextChanged(key);
        model->searchAnswered(model->searchSequence(), found(places), key);
    }
};

QString prompt(KVLocationPickerModel::Prompt p) { return QStringLiteral("prompt:%1").arg(int(p)); }

maps::LocationResult locatedAt(double latitude, double longitude, const QString &city)
{
    maps::LocationResult r;
    r.coordinate = maps::MapCoordinate{latitude, longitude};
    maps::LocationAddress address;
    address.city = city;
    r.address = address;
    return r;
}

TEST(LocationPickerModel, NearbyListFromTheLatestCentreWithItsFirstPlaceSelected)
{
    Picker p;
    p.model->searchNearby(maps::MapCoordinate{39.91, 116.40});
    const quint64 first = p.model->nearbySequence();
    p.model->searchNearby(maps::MapCoordinate{31.23, 121.47});
    ASSERT_EQ(p.geocodings.size(), 2u);
    EXPECT_DOUBLE_EQ(p.geocodings[1].location.latitude, 31.23);
    EXPECT_DOUBLE_EQ(p.geocodings[1].location.longitude, 121.47);

    // The first centre's answer comes late: the map has moved on.
    p.model->nearbyAnswered(first, nearby({place("old")}), maps::SearchNoError);
    EXPECT_TRUE(p.model->nearbyPlaces().isEmpty());
    EXPECT_TRUE(p.events.isEmpty());
    // A failed answer to the latest one changes nothing either.
    p.model->nearbyAnswered(p.model->nearbySequence(), nearby({place("x")}), maps::SearchNetworkError);
    EXPECT_TRUE(p.model->nearbyPlaces().isEmpty());
    EXPECT_TRUE(p.events.isEmpty());

    p.model->nearbyAnswered(p.model->nearbySequence(), nearby({place("a"), place("b"), place("c")}),
                            maps::SearchNoError);
    EXPECT_EQ(names(p.model->nearbyPlaces()), QStringList({"a", "b", "c"}));
    EXPECT_EQ(p.model->selectedRow(), 0);
    EXPECT_EQ(p.events, QStringList({"nearby"}));

    // A tapped row is selected; the next list selects its first again.
    const std::optional<maps::MapPoi> tapped = p.model->selectRow(2);
    ASSERT_TRUE(tapped);
    EXPECT_EQ(tapped->name, "c");
    EXPECT_EQ(p.model->selectedRow(), 2);
    EXPECT_FALSE(p.model->selectRow(3)) << "a row past the list selects nothing";
    EXPECT_EQ(p.model->selectedRow(), 2);
    p.model->searchNearby(maps::MapCoordinate{39.0, 116.0});
    p.model->nearbyAnswered(p.model->nearbySequence(), nearby({place("d"), place("e")}), maps::SearchNoError);
    EXPECT_EQ(names(p.model->nearbyPlaces()), QStringList({"d", "e"}));
    EXPECT_EQ(p.model->selectedRow(), 0);

    // A centre with nothing round it empties the list.
    p.events.clear();
    p.model->searchNearby(maps::MapCoordinate{0, 0});
    p.model->nearbyAnswered(p.model->nearbySequence(), nearby({}), maps::SearchNoError);
    EXPECT_TRUE(p.model->nearbyPlaces().isEmpty());
    EXPECT_EQ(p.events, QStringList({"nothing"}));
    EXPECT_FALSE(p.model->selectedNearbyPlace());
}

TEST(LocationPickerModel, SearchAsksInTheLocatedCityAndEachAnswerReplacesTheFoundPlaces)
{
    Picker p;
    p.model->setSearching(true);
    p.model->searchTextChanged("ka");
    ASSERT_EQ(p.searches.size(), 1u);
    EXPECT_EQ(p.searches[0].keyword, "ka");
    EXPECT_EQ(p.searches[0].city, "北京市") << "before a location came";
    EXPECT_EQ(p.searches[0].scope, 2);
    EXPECT_EQ(p.searches[0].pageSize, KVLocationPickerModel::kSearchPageSize);
    EXPECT_EQ(p.searches[0].pageIndex, 0);

    maps::LocationResult located;
    located.coordinate = maps::MapCoordinate{31.23, 121.47};
    maps::LocationAddress address;
    address.city = "上海市";
    located.address = address;
    p.model->setUserLocation(located);
    p.searchAndAnswer("ka", {place("ka1"), place("ka2")});
    EXPECT_EQ(p.searches.back().city, "上海市");
    EXPECT_EQ(names(p.model->foundPlaces()), QStringList({"ka1", "ka2"}));

    // A selection among them goes with the next text; the next answer replaces them.
    ASSERT_TRUE(p.model->selectRow(1));
    EXPECT_EQ(p.model->foundSelectedRow(), 1);
    p.searchAndAnswer("kaf", {place("kaf1")});
    EXPECT_FALSE(p.model->foundSelectedRow());
    EXPECT_EQ(names(p.model->foundPlaces()), QStringList({"kaf1"}));
    EXPECT_EQ(p.events, QStringList({"found", "found"}));

    // No places found: the found list empties.
    p.searchAndAnswer("kafx", {});
    EXPECT_TRUE(p.model->foundPlaces().isEmpty());
    EXPECT_EQ(p.events.last(), "nothing");

    // A location without an address searches with no city.
    p.model->setUserLocation(maps::LocationResult{});
    p.model->searchTextChanged("k");
    EXPECT_EQ(p.searches.back().city, QString());
}

TEST(LocationPickerModel, AnswerThatNoLongerFitsTheSearchChangesNothing)
{
    struct Case {
        const char *what;
        std::function<void(Picker &)> after; // between the search "cafe" and its answer
        QString textInBar;
    };
    const std::vector<Case> cases = {
        {"a later search was started", [](Picker &p) { p.model->searchTextChanged("cafes"); }, "cafe"},
        {"the bar holds another text", [](Picker &) {}, "caf"},
        {"the bar was emptied", [](Picker &p) { p.model->searchTextChanged(""); }, "cafe"},
        {"search mode was left", [](Picker &p) { p.model->setSearching(false); }, "cafe"},
        {"the search was cleared", [](Picker &p) { p.model->clearSearch(); }, "cafe"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Picker p;
        p.model->setSearching(true);
        p.searchAndAnswer("tea", {place("tea1")});
        p.events.clear();
        p.model->searchTextChanged("cafe");
        const quint64 request = p.model->searchSequence();
        c.after(p);
        p.model->searchAnswered(request, found({place("cafe1")}), c.textInBar);
        EXPECT_TRUE(p.events.isEmpty());
        EXPECT_FALSE(names(p.model->foundPlaces()).contains("cafe1"));
    }

    // The same answer, when it still fits, lands.
    Picker p;
    p.model->setSearching(true);
    p.model->searchTextChanged("cafe");
    p.model->searchAnswered(p.model->searchSequence(), found({place("cafe1")}), "cafe");
    EXPECT_EQ(names(p.model->foundPlaces()), QStringList({"cafe1"}));
}

TEST(LocationPickerModel, DoneHandsBackThePlaceSelectedInTheListShown)
{
    Picker p;
    // Nothing located and nothing found: the user is told.
    p.model->done();
    EXPECT_EQ(p.events, QStringList({prompt(KVLocationPickerModel::Prompt::NoPlace)}));

    p.model->searchNearby(maps::MapCoordinate{39.9, 116.4});
    p.model->nearbyAnswered(p.model->nearbySequence(), nearby({place("a"), place("b")}), maps::SearchNoError);
    p.events.clear();
    p.model->done();
    EXPECT_EQ(p.events, QStringList({"chosen:a"}));
    p.model->selectRow(1);
    p.events.clear();
    p.model->done();
    EXPECT_EQ(p.events, QStringList({"chosen:b"}));

    // In search mode: the found place selected, the first when none; with none found, nothing.
    p.model->setSearching(true);
    p.events.clear();
    p.model->done();
    EXPECT_TRUE(p.events.isEmpty());
    p.searchAndAnswer("s", {place("s1"), place("s2")});
    p.events.clear();
    p.model->done();
    EXPECT_EQ(p.events, QStringList({"chosen:s1"}));
    p.model->selectRow(1);
    p.events.clear();
    p.model->done();
    EXPECT_EQ(p.events, QStringList({"chosen:s2"}));
    EXPECT_EQ(p.model->selectedRow(), 1) << "the nearby selection is kept through a search";

    // Back out of search mode: the nearby selection again.
    p.model->setSearching(false);
    p.model->clearSearch();
    EXPECT_TRUE(p.model->foundPlaces().isEmpty());
    p.events.clear();
    p.model->done();
    EXPECT_EQ(p.events, QStringList({"chosen:b"}));
}

TEST(LocationPickerModel, FailedLocationPromptsOnlyWhatTheUserCanActOn)
{
    using S = maps::AuthorizationStatus;
    using P = KVLocationPickerModel::Prompt;
    struct Case {
        int code;
        S status;
        std::optional<P> expected;
    };
    const std::vector<Case> cases = {
        {maps::LocationErrorLocFailed, S::Denied, P::LocationDenied},
        {maps::LocationErrorLocFailed, S::AuthorizedWhenInUse, std::nullopt},
        {maps::LocationErrorLocFailed, S::NotDetermined, std::nullopt},
        {maps::LocationErrorUnknown, S::Denied, P::LocationFailed},
        {maps::LocationErrorUnknown, S::AuthorizedAlways, P::LocationFailed},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "code " << c.code << " status " << int(c.status));
        Picker p;
        p.model->locationFailed(c.code, c.status);
        EXPECT_EQ(p.events, c.expected ? QStringList({prompt(*c.expected)}) : QStringList());
    }
}

TEST(LocationPickerModel, LocatingTakesMapAndListToThePhoneOrLeavesThemOnTheMapsCentre)
{
    using P = KVLocationPickerModel::Prompt;
    using S = maps::AuthorizationStatus;
    struct Case {
        const char *what;
        std::optional<int> error; // none: located at 31.23
        S permission;
        QStringList events;       // after the first location (at 39.9), from this request on
        double lookedRoundLatitude;
    };
    const std::vector<Case> cases = {
        {"located", std::nullopt, S::AuthorizedWhenInUse,
         {"locating", "answered:31.23", "centre:31.23", "located"}, 31.23},
        {"refused", maps::LocationErrorLocFailed, S::Denied,
         {"locating", "answered:none", "centre:22.54", prompt(P::LocationDenied)}, 22.54},
        {"failed with permission", maps::LocationErrorLocFailed, S::AuthorizedWhenInUse,
         {"locating", "answered:none", "centre:22.54"}, 22.54},
        {"failed otherwise", maps::LocationErrorUnknown, S::AuthorizedAlways,
         {"locating", "answered:none", "centre:22.54", prompt(P::LocationFailed)}, 22.54},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Picker p;
        // A first location: its city is what the search uses.
        p.model->requestLocation();
        ASSERT_EQ(p.locating.size(), 1u);
        p.answerLocation(locatedAt(39.9, 116.4, "北京市"), std::nullopt);
        ASSERT_EQ(p.geocodings.size(), 1u);
        p.events.clear();

        p.permission = c.permission;
        p.model->requestLocation();
        EXPECT_EQ(p.events, QStringList{"locating"}) << "nothing moves before the answer";
        EXPECT_EQ(p.geocodings.size(), 1u);
        p.answerLocation(c.error ? std::nullopt : std::optional(locatedAt(31.23, 121.47, "上海市")), c.error);
        EXPECT_EQ(p.events, c.events);
        ASSERT_EQ(p.geocodings.size(), 2u) << "the list looks round where the map went";
        EXPECT_DOUBLE_EQ(p.geocodings[1].location.latitude, c.lookedRoundLatitude);
        // The answer round it fills the list; the search asks in the located city, a failure
        // keeping the one located before.
        p.model->nearbyAnswered(p.model->nearbySequence(), nearby({place("here")}), maps::SearchNoError);
        EXPECT_EQ(names(p.model->nearbyPlaces()), QStringList{"here"});
        p.model->setSearching(true);
        p.model->searchTextChanged("tea");
        EXPECT_EQ(p.searches.back().city, c.error ? "北京市" : "上海市");
    }
}

TEST(LocationPickerModel, PermissionGivenLocatesAgainAndALateAnswerReachesNobody)
{
    using S = maps::AuthorizationStatus;
    for (const S status : {S::NotDetermined, S::Restricted, S::Denied, S::AuthorizedAlways, S::AuthorizedWhenInUse}) {
        SCOPED_TRACE(int(status));
        Picker p;
        p.model->authorizationChanged(status);
        EXPECT_EQ(p.locating.size(), status == S::Denied ? 0u : 1u);
    }

    // Two requests under way (opening, then the relocation button): each answer takes the map.
    Picker p;
    p.model->requestLocation();
    p.model->requestLocation();
    p.answerLocation(locatedAt(31.23, 121.47, "上海市"), std::nullopt);
    p.answerLocation(locatedAt(39.9, 116.4, "北京市"), std::nullopt);
    EXPECT_EQ(p.geocodings.size(), 2u);
    ASSERT_TRUE(p.model->userLocation());
    EXPECT_DOUBLE_EQ(p.model->userLocation()->coordinate.latitude, 39.9);

    // The screen and its model went while locating: the answer changes nothing.
    p.model->requestLocation();
    p.events.clear();
    p.model.reset();
    p.answerLocation(locatedAt(1, 2, "x"), std::nullopt);
    EXPECT_TRUE(p.events.isEmpty());
    EXPECT_EQ(p.geocodings.size(), 2u);
}

TEST(LocationPickerModel, OnlyTheUsersMovesOfTheMapLookRoundItsNewCentre)
{
    struct Case {
        int reason;
        bool looks;
    };
    const std::vector<Case> cases = {
        {maps::MapView::ReasonGesture, true},
        {maps::MapView::ReasonEvent, false},
        {maps::MapView::ReasonAPI, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reason);
        Picker p;
        p.model->mapMoved(c.reason, maps::MapCoordinate{30.5, 114.3});
        if (!c.looks) {
            EXPECT_TRUE(p.geocodings.empty());
            EXPECT_TRUE(p.events.isEmpty());
            continue;
        }
        ASSERT_EQ(p.geocodings.size(), 1u);
        EXPECT_DOUBLE_EQ(p.geocodings[0].location.latitude, 30.5);
        EXPECT_DOUBLE_EQ(p.geocodings[0].location.longitude, 114.3);
        EXPECT_EQ(p.events, QStringList{"centre:30.5"});
    }

    // Moves in a row each look; only the last one's places fill the list.
    Picker p;
    p.model->mapMoved(maps::MapView::ReasonGesture, maps::MapCoordinate{30.5, 114.3});
    const quint64 first = p.model->nearbySequence();
    p.model->mapMoved(maps::MapView::ReasonGesture, maps::MapCoordinate{30.6, 114.4});
    p.model->nearbyAnswered(first, nearby({place("passed")}), maps::SearchNoError);
    p.model->nearbyAnswered(p.model->nearbySequence(), nearby({place("stopped")}), maps::SearchNoError);
    EXPECT_EQ(names(p.model->nearbyPlaces()), QStringList{"stopped"});
}

} // namespace
