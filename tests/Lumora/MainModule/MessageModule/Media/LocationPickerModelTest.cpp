// The place picker's model alone, over links that record what was asked and number it as the
// map service does: the nearby list and its selection, the keyword search and the answers that
// no longer count, the place done hands back, and the prompts.
#include "KVLocationPickerModel.h"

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
        model = std::make_unique<KVLocationPickerModel>(std::move(links));
        QObject::connect(model.get(), &KVLocationPickerModel::nearbyChanged, [this] { events << "nearby"; });
        QObject::connect(model.get(), &KVLocationPickerModel::foundChanged, [this] { events << "found"; });
        QObject::connect(model.get(), &KVLocationPickerModel::nothingFound, [this] { events << "nothing"; });
        QObject::connect(model.get(), &KVLocationPickerModel::placeChosen,
                         [this](const maps::MapPoi &p) { events << "chosen:" + p.name; });
        QObject::connect(model.get(), &KVLocationPickerModel::prompted, [this](KVLocationPickerModel::Prompt p) {
            events << QStringLiteral("prompt:%1").arg(int(p));
        });
    }

    // Starts a search of the key in search mode and answers it with the places.
    void searchAndAnswer(const QString &key, const QList<maps::MapPoi> &places)
    {
        model->searchTextChanged(key);
        model->searchAnswered(model->searchSequence(), found(places), key);
    }
};

QString prompt(KVLocationPickerModel::Prompt p) { return QStringLiteral("prompt:%1").arg(int(p)); }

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

} // namespace
