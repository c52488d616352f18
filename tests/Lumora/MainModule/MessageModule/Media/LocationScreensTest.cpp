// The location picking screen and the map hand-off, over a scripted location source and the
// in-process server's map service: opening, map drags, rows, done and cancel, permission and
// other failures, the panel's drags and snaps, the keyword search and its late answers; the
// route choices, the coordinate conversion and the hand-off addresses.
#include "KVApp.h"
#include "TemporaryDesktop.h"
#include "TestServer.h"
#include "TestSupport.h"

#include "KVAppSettings.h"
#include "KVLocalizedHelper.h"
#include "KVLocationSearchController.h"
#include "KVMapNavigateController.h"
#include "KVNavigationController.h"
#include "KVSearchBarView.h"
#include "Theme.h"

#include <LocationManager.h>
#include <LumoraWire.h>
#include <MapPlaceService.h>
#include <MapsApp.h>
#include <ServerMethods.h>

#include <platform/Application.h>
#include <platform/Device.h>
#include <platform/ui/AlertActions.h>
#include <platform/ui/BarItems.h>
#include <platform/ui/Button.h>
#include <platform/ui/ImageView.h>
#include <platform/ui/Keyboard.h>
#include <platform/ui/Label.h>
#include <platform/ui/PopupAlertController.h>
#include <platform/ui/ProgressHUD.h>
#include <platform/ui/TextField.h>
#include <platform/ui/Window.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QUrlQuery>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <mutex>

namespace {

namespace mp = lumora::wire::mapsearch;
// In bd09, the same point the hand-off tests convert from. Printed with six decimals, as the
// reverse geocoding queries write it, it reads 39.915000,116.404000.
const maps::MapCoordinate kTiananmenSquare{39.915, 116.404};

// The two labels are joined without a separator. An overlay that is missing or hidden gives an
// empty text, so comparing with an empty QString is how the tests say that no overlay shows.
QString hudText(QWidget *view)
{
    platform::ProgressHUD *hud = platform::ProgressHUD::HUDForView(view);
    if (!hud || !hud->isVisible())
        return {};
    return hud->label()->text() + hud->detailsLabel()->text();
}

// An empty city still sets an address, so the result means "located, but the city is not known"
// and not "located without an address". The search test without a city relies on that difference.
maps::LocationResult locatedAt(const maps::MapCoordinate &c, const QString &city = QStringLiteral("北京市"))
{
    maps::LocationResult r;
    r.coordinate = c;
    maps::LocationAddress address;
    address.city = city;
    r.address = address;
    return r;
}

// Answers the searches whose keyword, and the reverse geocodings whose location text
// ("latitude,longitude"), is one of the held ones only when released.
class MapAnswerGate {
public:
    // Called on the test's thread, and before the request is started: a request that has already
    // passed the gate cannot be called back. The text must equal the decoded query value exactly,
    // since the gate compares whole strings.
    void hold(const QString &query)
    {
        std::lock_guard lock(m_mutex);
        m_held << query;
    }
    void release(const QString &query)
    {
        std::lock_guard lock(m_mutex);
        // Removes every hold of this text, so holding it twice still needs one release.
        m_held.removeAll(query);
        // Wakes every waiting worker, because each waits for its own text. Waking a single one
        // could pick a request that is still held and leave the released one asleep.
        m_changed.notify_all();
    }
    void releaseAll()
    {
        std::lock_guard lock(m_mutex);
        m_held.clear();
        m_changed.notify_all();
    }
    // Runs on the server's HTTP worker that serves the request and blocks it there. Holding an
    // answer therefore occupies one worker, while requests with other texts pass straight through.
    void operator()(const lumora::ServerHttp::Request &request)
    {
        QString query = request.query.queryItemValue(QStringLiteral("query"), QUrl::FullyDecoded);
        // A keyword search carries "query" and a reverse geocoding carries "location". Falling
        // back from one to the other lets a single list of held texts serve both services.
        if (query.isEmpty())
            query = request.query.queryItemValue(QStringLiteral("location"), QUrl::FullyDecoded);
        std::unique_lock lock(m_mutex);
        // The wait gives up the mutex while it sleeps, so the test can still hold and release, and
        // other workers can check their own texts. The condition is tested first, which means a
        // text that is not held never waits.
        m_changed.wait(lock, [&] { return !m_held.contains(query); });
    }

private:
    // Guards m_held, which the test's thread changes while HTTP workers read it.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    QStringList m_held;
};

} // namespace

// Runs the picker in a 375 by 812 window against a real in-process map service, with the position
// and the time under the test's control. The order of the members matters: they are destroyed from
// the last to the first, so the window goes before the source, the server before the gate, and the
// clock last.
class LocationScreensTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.isStarted());
        // The settings are written to the file first and then reloaded, so the shared settings
        // hold this server's values before a screen is made.
        ASSERT_TRUE(server.writeAppSettings(KVAppSettings::settingsPath()));
        KVAppSettings::shared().reload();
        // The tests compare shown texts in Chinese, so the language is fixed here and does not
        // depend on the machine.
        KVLocalizedHelper::shared().changeBundle(QStringLiteral("zh-Hans"));
        // Installed before a picker exists, so that the request it makes on opening is counted by
        // this source.
        maps::setSharedLocationSource(source);
        // The gate holds a mutex and cannot be copied, so the service is given a small function
        // that calls the fixture's one gate. Holds made later by a test are then seen by the
        // workers.
        methods.mapPlaces().setGate([this](const lumora::ServerHttp::Request &r) { gate(r); });
        window = std::make_unique<platform::Window>();
        root = new platform::ViewController;
        navigation = new KVNavigationController(root);
        window->setRootViewController(navigation);
        platform::Window::setAppDelegateWindow(window.get());
        // The expected numbers in these tests depend on this size: with a width of 375 and a
        // status bar of 44 the panel rests at 484 when collapsed and at 218 when expanded.
        window->setFrame(QRectF(0, 0, 375, 812));
        window->makeKeyAndVisible();
    }
    void TearDown() override
    {
        // Comes first, because a test that stops early between hold and release would otherwise
        // leave a worker waiting in the gate while the server is being stopped.
        gate.releaseAll();
        methods.mapPlaces().setGate({});
        // The screens are destroyed while the location source is still installed; taking the
        // source away first would leave them alive without it.
        window.reset();
        maps::setSharedLocationSource(nullptr);
        platform::Application::shared().reset();
    }

    // The picker pushed over the root, its block writing down what it hands back.
    void openPicker()
    {
        picker = new KVLocationSearchController(KVApp::shared().chatLinks());
        picker->setChooseMapPointBlock([this](const QString &name, const QString &address, double lat, double lng) {
            // Writes one line per call, as name|address|latitude|longitude with six decimals, so
            // the number of entries also shows how often the block was called.
            chosen << QStringLiteral("%1|%2|%3|%4").arg(name, address).arg(lat, 0, 'f', 6).arg(lng, 0, 'f', 6);
        });
        navigation->pushViewController(picker, false);
        // Work that the push leaves in the event queue, such as layout, has to run before the
        // tests read positions or requests.
        testsupport::drainEvents();
        ASSERT_EQ(navigation->topViewController(), picker);
    }
    // Located at the place, and the nearby list in.
    void locate(const maps::MapCoordinate &at = kTiananmenSquare)
    {
        // There must be a request to answer. The picker makes one when it opens, so this helper
        // comes after openPicker().
        ASSERT_GE(source->pendingRequests(), 1);
        // Read before the answer is given. The position starts a reverse geocoding a little later,
        // and waiting for the counter to grow proves that it has started; without that,
        // settleSearches() could find nothing running and return too early.
        const quint64 before = picker->reverseSequence();
        source->answer(locatedAt(at));
        ASSERT_TRUE(testsupport::waitUntil([&] { return picker->reverseSequence() > before; }));
        settleSearches();
    }
    // Until every map request sent has been answered on the screen.
    void settleSearches()
    {
        // The two search objects may not exist yet, and a missing one counts as having nothing
        // running. The events drained afterwards let the table and the map take in the last
        // answer.
        ASSERT_TRUE(testsupport::waitUntil([&] {
            return (!picker->search() || picker->search()->runningSearches() == 0)
                   && (!picker->poiSearch() || picker->poiSearch()->runningSearches() == 0);
        }));
        testsupport::drainEvents();
    }
    // Counts from the start of the server, so a test that has already located takes the number
    // first and compares with that plus the expected new ones.
    int reverseRequests() { return server->httpLog().requestsFor(QString::fromLatin1(mp::kReversePath)).size(); }
    QList<testsupport::HttpRecord> searchRequests() { return server->httpLog().requestsFor(QString::fromLatin1(mp::kSearchPath)); }
    KVLocationSearchCell *row(int r)
    {
        // The cast passes a missing cell on as null, so callers check the result before they use
        // it.
        return qobject_cast<KVLocationSearchCell *>(picker->addressTable()->cellForRowAtIndexPath(platform::IndexPath{0, r}));
    }
    QList<int> markedRows()
    {
        QList<int> marked;
        // A row counts as marked when its status view has not been hidden. isHidden() looks at the
        // view's own state, so the result does not depend on whether the window around it is
        // showing. Rows without a cell are skipped.
        for (int r = 0; r < picker->addressTable()->numberOfRowsInSection(0); ++r)
            if (row(r) && !row(r)->statusView()->isHidden())
                marked << r;
        return marked;
    }
    QString footerText()
    {
        // A footer without the label and a footer with a blank label both give an empty text, so
        // this tells "无结果" from everything else but not those two from each other.
        auto *label = picker->addressTable()->tableFooterView()->findChild<platform::Label *>(QStringLiteral("noResultLabel"));
        return label ? label->text() : QString();
    }
    // The text goes to the widget that really takes the input, the field's focus proxy, as a
    // commit from an input method would. It is added to what is already there: "天" followed by
    // "安门" leaves "天安门" in the bar.
    void typeSearch(const QString &text) { testsupport::commitText(picker->searchBar()->inputView()->focusProxy(), text); }
    // The whole text selected and deleted with one key: one change, to an empty text.
    void eraseSearch()
    {
        platform::TextField *field = picker->searchBar()->inputView();
        // The whole text is selected so that one key press removes it. Deleting letter by letter
        // would make several changes, and each non-empty remainder could start a search of its
        // own.
        field->setSelectedRange(platform::TextRange{0, picker->searchBar()->text().size()});
        QWidget *editor = field->focusProxy();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
        // sendEvent() delivers the key before it returns, so the text can be checked below without
        // draining events.
        QCoreApplication::sendEvent(editor, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Backspace, Qt::NoModifier);
        QCoreApplication::sendEvent(editor, &release);
        EXPECT_TRUE(picker->searchBar()->text().isEmpty());
    }

    testsupport::ManualClock clock;
    // Before the server and its map service: their HTTP workers may still be in the gate (let go
    // in TearDown, or called with a copy taken before it was taken out) until they stop.
    MapAnswerGate gate;
    testsupport::TestServer server;
    // Declared after the server because it is built from it, and therefore destroyed before it.
    lumora::ServerMethods methods{server.server()};
    std::shared_ptr<maps::ScriptedLocationSource> source = std::make_shared<maps::ScriptedLocationSource>();
    std::unique_ptr<platform::Window> window;
    platform::ViewController *root = nullptr;
    // This pointer and the picker's turn null when the object is deleted, so a screen that is
    // popped and destroyed does not leave a dangling address in the fixture.
    QPointer<platform::NavigationController> navigation;
    QPointer<KVLocationSearchController> picker;
    QStringList chosen;
};

TEST(LocationPickerGeometry, FollowsTheScreenWidthAndStatusBar)
{
    // The columns hang together. The map reaches 10 points below the collapsed panel: 484 gives
    // 494. The handle starts at top - 40 + 1.2 * (bottom - top): for 375 and 44 that is 218 - 40 +
    // 1.2 * 266 = 497.2, and for 414 it is 232 - 40 + 1.2 * 293 = 543.6. A status bar 24 points
    // taller moves every value by 24.
    const struct {
        double w, s, top, bottom, map, handle;
    } rows[] = {{375, 20, 194, 460, 470, 473.2}, {375, 44, 218, 484, 494, 497.2}, {414, 44, 232, 525, 535, 543.6}};
    for (const auto &r : rows) {
        SCOPED_TRACE(r.w);
        const auto g = KVLocationSearchController::geometryFor(r.w, r.s);
        EXPECT_DOUBLE_EQ(g.topOriginY, r.top);
        EXPECT_DOUBLE_EQ(g.bottomOriginY, r.bottom);
        EXPECT_DOUBLE_EQ(g.mapViewHeight, r.map);
        // Compared with a tolerance because a factor such as 1.2 has no exact binary form.
        EXPECT_NEAR(g.hideMenuY, r.handle, 1e-9);
    }
}

// Follows one opening from the first request to the place handed back. The checks before locate()
// describe the screen while it waits, those after it the result of a single position.
TEST_F(LocationScreensTest, OpeningLocatesOnceFillsTheNearbyListAndDoneHandsBackTheFirstPlace)
{
    openPicker();
    EXPECT_EQ(hudText(picker->view()), QStringLiteral("定位中.."));
    EXPECT_EQ(source->pendingRequests(), 1);
    EXPECT_TRUE(source->isUpdatingLocation()) << "continuous updates while it shows";
    EXPECT_DOUBLE_EQ(picker->listTop(), 484);
    // The table is as high as it needs to be when expanded, 812 - 218 = 594, although it starts at
    // 484. Its lower part hangs below the window until the panel is lifted, so the panel can move
    // without changing the table's size.
    EXPECT_EQ(picker->addressTable()->geometry(), QRect(0, 484, 375, 812 - 218));
    EXPECT_EQ(picker->mapView()->geometry(), QRect(0, 0, 375, 494));
    // The button follows the handle: 497.2 - 65 = 432.2, rounded to 432. It is 49 points wide and
    // begins 63 from the right edge, which leaves 14 points beside it.
    EXPECT_EQ(picker->relocationBtn()->geometry(), QRect(375 - 63, 497 - 65, 49, 49));
    // Done is on while the position is still unknown; the test without places nearby shows it
    // going off once an empty list has arrived.
    EXPECT_TRUE(picker->doneButton()->isEnabled());
    testsupport::screenshot(window.get(), QStringLiteral("location_picker_locating"));

    locate();
    EXPECT_EQ(hudText(picker->view()), QString()) << "the overlay goes with the position";
    EXPECT_DOUBLE_EQ(picker->mapView()->zoomLevel(), 16.5);
    EXPECT_EQ(picker->mapView()->centerCoordinate(), kTiananmenSquare);
    ASSERT_EQ(picker->mapView()->annotations().size(), 1);
    EXPECT_EQ(picker->mapView()->annotations().first()->coordinate, kTiananmenSquare);
    maps::MapAnnotationView *pin = picker->mapView()->viewForAnnotation(picker->mapView()->annotations().first());
    ASSERT_TRUE(pin);
    EXPECT_FALSE(pin->isEnabled());
    EXPECT_EQ(pin->reuseIdentifier(), QStringLiteral("nameMark"));
    // Other tests choose the third row, so the demo places must give at least three around this
    // point.
    ASSERT_GE(picker->roundPois().size(), 3);
    EXPECT_EQ(picker->roundPois().first().name, QStringLiteral("天安门"));
    EXPECT_EQ(picker->addressTable()->numberOfRowsInSection(0), picker->roundPois().size());
    EXPECT_EQ(markedRows(), QList<int>{0});
    ASSERT_TRUE(row(0));
    EXPECT_EQ(row(0)->nameLabel()->text(), QStringLiteral("天安门"));
    EXPECT_EQ(row(0)->subNameLabel()->text(), picker->roundPois().first().address);
    // The nearby rows keep 60 points free on the right; rows of the keyword search keep 16, as the
    // search test checks.
    EXPECT_DOUBLE_EQ(row(0)->rightInset(), 60);
    const qint64 rows = picker->addressTable()->numberOfRowsInSection(0);
    EXPECT_DOUBLE_EQ(picker->addressTable()->contentSize().height(),
                     picker->addressTable()->rectForRowAtIndexPath(platform::IndexPath{0, rows - 1}).bottom())
        << "the list ends at its last row";
    EXPECT_EQ(reverseRequests(), 1) << "the centring after the answer starts no reverse geocoding";
    testsupport::screenshot(window.get(), QStringLiteral("location_picker_collapsed"));

    // A copy, taken before done is tapped: the tap closes the picker, and its list may be gone
    // afterwards.
    const maps::MapPoi first = picker->roundPois().first();
    testsupport::tap(picker->doneButton());
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen.first(), QStringLiteral("%1|%2|%3|%4").arg(first.name, first.address).arg(first.pt.latitude, 0, 'f', 6).arg(first.pt.longitude, 0, 'f', 6));
    // Done both calls the block and takes the picker off the stack.
    EXPECT_EQ(navigation->topViewController(), root);
}

// Sets two ways of moving the centre side by side: a drag by hand asks the service again, while
// choosing a row reuses the list that is already there.
TEST_F(LocationScreensTest, DraggingTheMapDescribesTheNewCentreAndARowMovesMapAndMarkWithoutASearch)
{
    openPicker();
    locate();
    const int before = reverseRequests();
    // A drag of the map by hand: the list and pin follow the new centre, once.
    const maps::MapCoordinate expected = picker->mapView()->coordinateForPoint(QPointF(187.5 + 150, 247));
    // The finger goes 150 points to the left, so what lay 150 points right of the middle becomes
    // the centre. The map is 375 by 494, its middle is (187.5, 247), and the new centre is what
    // stood at (337.5, 247). That position has to be read before the drag.
    testsupport::drag(picker->mapView(), QPointF(300, 247), QPointF(150, 247), 8, &clock);
    ASSERT_TRUE(testsupport::waitUntil([&] { return reverseRequests() == before + 1; }));
    settleSearches();
    // Counted again after everything has settled: a request per movement, or a second one from the
    // centring that follows, would show up here.
    EXPECT_EQ(reverseRequests(), before + 1);
    EXPECT_NEAR(picker->mapView()->centerCoordinate().longitude, expected.longitude, 1e-6);
    EXPECT_EQ(picker->mapView()->annotations().first()->coordinate, picker->mapView()->centerCoordinate());
    // The last logged request is the one the drag caused. Its text is compared with six decimals,
    // the precision the picker sends.
    const auto asked = server->httpLog().requestsFor(QString::fromLatin1(mp::kReversePath)).last().query;
    EXPECT_EQ(asked.queryItemValue(QStringLiteral("location"), QUrl::FullyDecoded),
              QStringLiteral("%1,%2").arg(expected.latitude, 0, 'f', 6).arg(expected.longitude, 0, 'f', 6));
    EXPECT_EQ(markedRows(), QList<int>{0});

    // The third row: the mark and the map move to it, no reverse geocoding starts.
    ASSERT_GE(picker->roundPois().size(), 3);
    const QList<maps::MapPoi> places = picker->roundPois();
    // The row is chosen through the table's callback, not by a tap, so the test does not depend on
    // the third row being on the screen.
    picker->didSelectRowAtIndexPath(picker->addressTable(), platform::IndexPath{0, 2});
    settleSearches();
    EXPECT_EQ(markedRows(), QList<int>{2});
    EXPECT_EQ(picker->mapView()->centerCoordinate(), places.at(2).pt);
    EXPECT_EQ(picker->roundPois().size(), places.size());
    // The map moved to the chosen place, yet the number of requests is still that of the drag,
    // which tells a move made by the picker from one made by the user.
    EXPECT_EQ(reverseRequests(), before + 1);
    picker->navRightClick();
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_TRUE(chosen.first().startsWith(places.at(2).name + QLatin1Char('|')));
}

TEST_F(LocationScreensTest, OnlyTheLatestCentresPlacesFillTheListWhenAnEarlierAnswerComesLate)
{
    openPicker();
    locate();
    // Must write a position exactly as the request does, because the result is also the key under
    // which the gate holds the answer.
    const auto locationText = [](const maps::MapCoordinate &c) {
        return QStringLiteral("%1,%2").arg(c.latitude, 0, 'f', 6).arg(c.longitude, 0, 'f', 6);
    };
    maps::MapView *map = picker->mapView();
    const QPointF from(300, 247), to(150, 247);
    // The map is moved by hand twice, first by the palace's north side, then by the shopping
    // street east of it; the first centre's answer is held until the second one's is in.
    map->setCenterCoordinate(maps::MapCoordinate{39.9300, 116.4030}, false);
    testsupport::drainEvents();
    // Taken after the map was moved by code. Such a move starts no request, so the two drags below
    // are the only ones to add to this number.
    const int before = reverseRequests();
    // Works out where a drag will leave the centre before it is made: the middle of the map plus
    // the 150 points of the drag. The gate needs that position in advance, since the request
    // leaves as soon as the drag ends.
    const auto centreAfterDrag = [&] { return map->coordinateForPoint(QPointF(map->width() / 2.0, map->height() / 2.0) + (from - to)); };
    // The name of the demo place nearest to a position: the first of its nearby list.
    const auto nearestPlace = [&](const maps::MapCoordinate &c) {
        const QList<lumora::MapPlace> known = methods.mapPlaces().places();
        // Computes the expected first place independently of the picker, from the service's own
        // places and its own distance. Without places it gives an empty name.
        const auto nearest = std::min_element(known.begin(), known.end(), [&](const auto &a, const auto &b) {
            return lumora::MapPlaceService::distance(a.latitude, a.longitude, c.latitude, c.longitude)
                   < lumora::MapPlaceService::distance(b.latitude, b.longitude, c.latitude, c.longitude);
        });
        return nearest == known.end() ? QString() : nearest->name;
    };
    const maps::MapCoordinate firstCentre = centreAfterDrag();
    gate.hold(locationText(firstCentre));
    // The sequence grows by one with each reverse geocoding started, so located + 1 and located +
    // 2 name the first and the second drag.
    const quint64 located = picker->reverseSequence();
    testsupport::drag(map, from, to, 8, &clock);
    ASSERT_TRUE(testsupport::waitUntil([&] { return picker->reverseSequence() == located + 1; }));
    EXPECT_EQ(picker->search()->runningSearches(), 1);

    map->setCenterCoordinate(maps::MapCoordinate{39.9170, 116.4190}, false);
    testsupport::drainEvents();
    const maps::MapCoordinate secondCentre = centreAfterDrag();
    testsupport::drag(map, from, to, 8, &clock);
    // Both conditions are needed. The sequence shows that the second request has started, and one
    // search still running shows that it has been answered, because the first cannot finish while
    // it is held.
    ASSERT_TRUE(testsupport::waitUntil([&] {
        return picker->reverseSequence() == located + 2 && picker->search()->runningSearches() == 1;
    })) << "the second centre is answered while the first is held";
    testsupport::drainEvents();
    // Copied, so the comparison below is with the list as it was before the late answer and not
    // with whatever the picker holds then.
    const QList<maps::MapPoi> latest = picker->roundPois();
    ASSERT_GE(latest.size(), 3);
    EXPECT_EQ(latest.first().name, nearestPlace(secondCentre));
    // The held answer lists other places: the first centre's nearest is another one.
    EXPECT_NE(nearestPlace(firstCentre), latest.first().name);
    const maps::MapCoordinate latestCentre = map->centerCoordinate();
    EXPECT_EQ(map->annotations().first()->coordinate, latestCentre);
    // The user picks the third place of the latest list.
    picker->didSelectRowAtIndexPath(picker->addressTable(), platform::IndexPath{0, 2});
    // The third row is marked on purpose. A late answer that filled the list again would put the
    // mark back on the first row and the map on the old centre, and both would be noticed.
    EXPECT_EQ(markedRows(), QList<int>{2});

    // The first centre's answer arrives (every search has been answered) and changes nothing:
    // the list, its mark, the map and the place done hands back stay the latest centre's.
    gate.release(locationText(firstCentre));
    settleSearches();
    EXPECT_EQ(picker->search()->runningSearches(), 0);
    const QList<testsupport::HttpRecord> asked = server->httpLog().requestsFor(QString::fromLatin1(mp::kReversePath));
    // Proves that the held request really reached the service and was answered, so an unchanged
    // list means the answer was ignored and not that it never came. The two positions are looked
    // up without regard to their order in the log.
    ASSERT_EQ(asked.size(), before + 2);
    QStringList askedAt;
    for (const auto &request : asked.mid(before))
        askedAt << request.query.queryItemValue(QStringLiteral("location"), QUrl::FullyDecoded);
    EXPECT_TRUE(askedAt.contains(locationText(firstCentre))) << askedAt.join(' ').toStdString();
    ASSERT_EQ(picker->roundPois().size(), latest.size());
    for (qsizetype i = 0; i < latest.size(); ++i) {
        EXPECT_EQ(picker->roundPois().at(i).name, latest.at(i).name) << i;
    }
    EXPECT_EQ(picker->addressTable()->numberOfRowsInSection(0), latest.size());
    ASSERT_TRUE(row(0));
    EXPECT_EQ(row(0)->nameLabel()->text(), latest.first().name);
    EXPECT_EQ(markedRows(), QList<int>{2});
    EXPECT_EQ(map->centerCoordinate(), latest.at(2).pt);
    picker->navRightClick();
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_TRUE(chosen.first().startsWith(latest.at(2).name + QLatin1Char('|'))) << chosen.first().toStdString();
}

// Goes through the ways in which locating can fail, one after another on the same screen: refused,
// allowed again, a network failure, and no answer within the time limit.
TEST_F(LocationScreensTest, DeniedLocationAsksForSettingsOtherFailuresSayItAndTheListFollowsTheMap)
{
    // Makes the settings address count as one that can be opened, so the path to the settings can
    // be followed on a desktop.
    platform::Application::shared().setCanOpenURLHandler([](const QUrl &url) { return url.scheme() == "app-settings"; });
    source->setAuthorizationStatus(maps::AuthorizationStatus::Denied);
    openPicker();
    testsupport::drainEvents();
    EXPECT_EQ(source->pendingRequests(), 1) << "one request on opening";
    source->fail(maps::LocationErrorLocFailed);
    // The failure gave no position, so these places can come only from the centre the map already
    // had.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !picker->roundPois().isEmpty(); }));
    auto *alert = qobject_cast<platform::PopupAlertController *>(picker->presentedViewController());
    ASSERT_TRUE(alert);
    QStringList titles;
    for (platform::AlertAction *a : alert->actions())
        titles << a->title();
    EXPECT_EQ(titles, (QStringList{"取消", "去设置"}));
    EXPECT_EQ(alert->buttonForAction(alert->actions().at(1))->titleColorForState(platform::ControlState::Normal), QColor("#5B6A91"));
    EXPECT_EQ(hudText(picker->view()), QStringLiteral("定位中..")) << "the overlay stays";
    testsupport::screenshot(window.get(), QStringLiteral("location_picker_denied"));
    alert->tapAction(alert->actions().at(1));
    EXPECT_EQ(platform::Application::shared().openedURLs().value(0), QUrl("app-settings:"));

    // Allowed in the settings: the change locates again.
    source->setAuthorizationStatus(maps::AuthorizationStatus::AuthorizedWhenInUse);
    testsupport::drainEvents();
    // The earlier request ended with the failure, so the one pending now was started by the change
    // of permission.
    EXPECT_EQ(source->pendingRequests(), 1);

    // Another failure: "获取位置失败" for a second, and the list still describes the map's centre.
    const int before = reverseRequests();
    source->fail(maps::LocationErrorNetwork);
    testsupport::drainEvents();
    EXPECT_EQ(hudText(picker->view()), QStringLiteral("获取位置失败"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return reverseRequests() == before + 1; }));
    // Just past the second for which the message stays; the clock is advanced by hand, so nothing
    // waits in real time.
    clock.advance(1.1);
    testsupport::drainEvents();
    EXPECT_EQ(hudText(picker->view()), QString());

    // No answer at all: after the 5 s time-out the same message.
    testsupport::tap(picker->relocationBtn());
    EXPECT_EQ(hudText(picker->view()), QStringLiteral("定位中.."));
    // The two steps stand on either side of the limit: at 4.9 s the overlay still says that it is
    // locating, and at 5.1 s it has changed to the failure.
    clock.advance(4.9);
    testsupport::drainEvents();
    EXPECT_EQ(hudText(picker->view()), QStringLiteral("定位中.."));
    clock.advance(0.2);
    testsupport::drainEvents();
    EXPECT_EQ(hudText(picker->view()), QStringLiteral("获取位置失败"));
    settleSearches();
}

TEST_F(LocationScreensTest, NoPlaceNearbyShowsNoResultAndDoneSaysItCannotLocate)
{
    // The service has places everywhere; here it answers none for one position.
    const QString ak = server->config().staticMap.ak;
    // Takes the place of the service's own answer for this path. The handler runs on an HTTP
    // worker, so the key is captured by value and not read from the server's configuration each
    // time.
    server->http().setHandler(QString::fromLatin1(mp::kReversePath), [this, ak](const lumora::ServerHttp::Request &request) {
        const QString location = request.query.queryItemValue(QStringLiteral("location"), QUrl::FullyDecoded);
        // Looks at the latitude alone, the part before the comma. For -40 the sum is 0 and the
        // empty answer follows; for 39.915 it is 79.915, so the usual places are returned. One
        // handler thus serves both halves of the test.
        if (std::abs(location.section(QLatin1Char(','), 0, 0).toDouble() + 40) > 0.5)
            return lumora::MapPlaceService::answerReverse(request, ak, methods.mapPlaces().places());
        lumora::ServerHttp::Answer none;
        none.addHeader("Content-Type", "application/json; charset=utf-8");
        // The answer is a success with no places in it, which empties the list and turns done off.
        // The failure further down is a different case and leaves the screen as it was.
        none.body = R"({"status": 0, "result": {"places": [], "country": "", "province": "", "city": "", "district": "", "street": "", "address": ""}})";
        return none;
    });
    openPicker();
    locate(maps::MapCoordinate{-40, -140});
    EXPECT_TRUE(picker->roundPois().isEmpty());
    EXPECT_EQ(footerText(), QStringLiteral("无结果"));
    EXPECT_FALSE(picker->doneButton()->isEnabled());
    testsupport::screenshot(window.get(), QStringLiteral("location_picker_empty"));
    // Calls the action itself, because the button is disabled here and a tap would not reach it.
    // The action has its own check and shows a message without calling the block.
    picker->navRightClick();
    EXPECT_EQ(hudText(picker->view()), QStringLiteral("抱歉，无法检测到您的位置"));
    EXPECT_TRUE(chosen.isEmpty());
    EXPECT_EQ(navigation->topViewController(), picker.data());
    // A failed reverse geocoding keeps what the list shows; places again enable done.
    server->setHttpFault(QString::fromLatin1(mp::kReversePath), lumora::HttpFault{500});
    // Asks about the centre directly, without a drag or a new position, so that what changes on
    // the screen comes from this one answer.
    picker->searchPoiByCenterCoordinate(kTiananmenSquare);
    settleSearches();
    EXPECT_EQ(footerText(), QStringLiteral("无结果"));
    server->clearHttpFault(QString::fromLatin1(mp::kReversePath));
    picker->searchPoiByCenterCoordinate(kTiananmenSquare);
    settleSearches();
    // The same position that failed a moment ago now fills the list, so a failure does not block
    // later requests.
    EXPECT_FALSE(picker->roundPois().isEmpty());
    EXPECT_TRUE(picker->doneButton()->isEnabled());
    // Cancel closes without a place.
    testsupport::tap(picker->cancelButton());
    EXPECT_TRUE(chosen.isEmpty());
    EXPECT_EQ(navigation->topViewController(), root);
}

TEST_F(LocationScreensTest, ThePanelFollowsTheFingerSnapsBeyondThirtyOnePointTwoFiveAndHoldsItsContent)
{
    openPicker();
    locate();
    // For this window top is 218 and bottom 484, a travel of 266 points. The expected places of
    // the map and the handle below are derived from these two.
    const double top = picker->topOriginY(), bottom = picker->bottomOriginY();
    platform::TableView *table = picker->addressTable();

    // Collapsed, the content never scrolls.
    table->setContentOffset(QPointF(0, 40));
    // While collapsed, the table sets any offset back to zero, which leaves the finger's movement
    // to the panel.
    EXPECT_EQ(table->contentOffset(), QPointF(0, 0));

    // Lifted 100 points and let go: the map rises half as fast, the handle 1.2 times; it expands.
    struct Step {
        const char *name;
        double from;  // where the finger starts (screen y)
        double by;    // how far it moves (down positive)
        quint64 then; // topOrBottom after it
    } steps[] = {
        {"lifted", 560, -100, 1},
        {"31 down snaps back", 300, 31, 1},
        {"32 down collapses", 300, 32, 0},
        {"31 up snaps back", 560, -31, 0},
        {"32 up expands", 560, -32, 1},
    };
    // Each step starts from the state the one before it left, so their order matters: expanded,
    // still expanded, collapsed, still collapsed, expanded. The fingers start at 300 or 560
    // because the list begins at 218 or 484 and both points must lie on it.
    for (const Step &s : steps) {
        SCOPED_TRACE(s.name);
        const double listBefore = picker->listTop(), mapBefore = picker->mapTop(), handleBefore = picker->handleTop();
        bool checkedMidway = false;
        testsupport::press(picker->view(), QPointF(200, s.from));
        for (int i = 1; i <= 6; ++i) {
            clock.advance(0.016);
            testsupport::moveTouch(picker->view(), QPointF(200, s.from + s.by * i / 6));
            // Checked half way through the long drag alone. At the third of six moves the finger
            // has gone 50 points up, so the list has moved by about -50, the map by -25 and the
            // handle by -60. The list may differ by a point; the other two are compared with its
            // real movement.
            if (i == 3 && std::abs(s.by) == 100) {
                const double moved = picker->listTop() - listBefore;
                EXPECT_NEAR(moved, s.by / 2, 1);
                EXPECT_NEAR(picker->mapTop() - mapBefore, moved * 0.5, 1e-6);
                EXPECT_NEAR(picker->handleTop() - handleBefore, moved * 1.2, 1e-6);
                // Scrolling is off while the panel moves, so that one finger does not move the
                // panel and its content together; it is on again after the release.
                EXPECT_FALSE(table->isScrollEnabled());
                checkedMidway = true;
            }
        }
        testsupport::release(picker->view(), QPointF(200, s.from + s.by));
        testsupport::drainEvents();
        EXPECT_EQ(picker->topOrBottom(), s.then);
        EXPECT_DOUBLE_EQ(picker->listTop(), s.then ? top : bottom);
        // When expanded the map stands at -(484 - 218) / 2 = -133, half the panel's travel, the
        // same ratio as during the drag.
        EXPECT_DOUBLE_EQ(picker->mapTop(), s.then ? -(bottom - top) / 2 : 0);
        // Expanded, the handle is at 218 - 40 = 178, and collapsed at 497.2. The difference,
        // 319.2, is 1.2 times the 266 points of travel, so the handle arrives exactly where the
        // drag would have carried it.
        EXPECT_DOUBLE_EQ(picker->handleTop(), s.then ? top - 40 : picker->hideMenuY());
        EXPECT_EQ(picker->relocationBtn()->y(), qRound(picker->handleTop() - 65));
        EXPECT_TRUE(table->isScrollEnabled());
        if (std::abs(s.by) == 100) {
            // Makes sure that the checks inside the loop were reached; otherwise a change to the
            // steps could skip them unnoticed.
            EXPECT_TRUE(checkedMidway);
        }
        EXPECT_TRUE(picker->alsoPanGesture());
    }
    testsupport::screenshot(window.get(), QStringLiteral("location_picker_expanded"));

    // Expanded, the content scrolls; not past its top.
    table->setContentOffset(QPointF(0, 30));
    EXPECT_EQ(table->contentOffset(), QPointF(0, 30));
    table->setContentOffset(QPointF(0, -20));
    EXPECT_EQ(table->contentOffset(), QPointF(0, 0));
    // A drag down while the content is scrolled moves the content, not the panel.
    table->setContentOffset(QPointF(0, 30));
    // Hands the panel's own recognizer to its handler while the content stands at 30, so that the
    // handler has to choose between content and panel.
    picker->handlePan(picker->panelPan());
    EXPECT_DOUBLE_EQ(picker->listTop(), top);

    // The handle collapses it.
    picker->tapHideView();
    EXPECT_EQ(picker->topOrBottom(), 0u);
    EXPECT_DOUBLE_EQ(picker->listTop(), bottom);
}

TEST_F(LocationScreensTest, SearchRunsPerCommittedChangeInTheLocatedCityAndOnlyTheLatestAnswerCounts)
{
    openPicker();
    locate();
    // Kept for the end of the test, where leaving the search has to bring back exactly this list.
    const QList<maps::MapPoi> nearby = picker->roundPois();

    // The search entry: expanded, search mode, done off, an empty list with a blank footer.
    testsupport::tap(picker->searchButton());
    testsupport::drainEvents();
    EXPECT_TRUE(picker->searchViewDisplayed());
    EXPECT_EQ(picker->topOrBottom(), 1u);
    EXPECT_FALSE(picker->doneButton()->isEnabled());
    EXPECT_EQ(picker->addressTable()->numberOfRowsInSection(0), 0);
    EXPECT_EQ(footerText(), QString());
    EXPECT_TRUE(picker->searchBgView()->isVisible());

    // Letters the input method still composes start nothing; the commit starts one search.
    testsupport::preedit(picker->searchBar()->inputView()->focusProxy(), QStringLiteral("gongyuan"));
    testsupport::drainEvents();
    // Text that is still being composed shows in the field but is not yet part of it, so no
    // request may have been logged at this point.
    EXPECT_TRUE(searchRequests().isEmpty());
    typeSearch(QStringLiteral("公园"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return picker->tips().size() == 5; }));
    ASSERT_EQ(searchRequests().size(), 1);
    const QUrlQuery asked = searchRequests().first().query;
    EXPECT_EQ(asked.queryItemValue("query", QUrl::FullyDecoded), QStringLiteral("公园"));
    // The region is the city of the position given in locate(), so the keyword is looked for where
    // the user is.
    EXPECT_EQ(asked.queryItemValue("region", QUrl::FullyDecoded), QStringLiteral("北京市"));
    EXPECT_EQ(asked.queryItemValue("scope"), QStringLiteral("2"));
    EXPECT_EQ(asked.queryItemValue("page_size"), QStringLiteral("20"));
    // Rows show the key in the main colour, in names and addresses alike.
    KVLocationSearchCell *cell = row(0);
    ASSERT_TRUE(cell);
    EXPECT_DOUBLE_EQ(cell->rightInset(), 16);
    const auto name = cell->nameLabel()->attributedText();
    ASSERT_TRUE(name);
    EXPECT_EQ(name->string(), QStringLiteral("中山公园"));
    // The name "中山公园" falls into two runs: "公园", which must have the main colour, and the rest,
    // which must have none of its own. The flag starts as false, so a name without a separate run
    // for the key fails as well.
    bool keyColoured = false;
    for (const auto &run : name->runs())
        if (run.text == QStringLiteral("公园"))
            keyColoured = run.attributes.foregroundColor == mainColor();
        else {
            EXPECT_FALSE(run.attributes.foregroundColor.has_value()) << run.text.toStdString();
        }
    EXPECT_TRUE(keyColoured);
    // Found places start without a mark, unlike the nearby list, whose first row is marked at
    // once. Done stays off until one is chosen.
    EXPECT_TRUE(markedRows().isEmpty());
    testsupport::screenshot(window.get(), QStringLiteral("location_picker_searching"));

    // A found place: map and pin move to it, done comes back and hands it over.
    const maps::MapPoi park = picker->tips().at(1);
    picker->didSelectRowAtIndexPath(picker->addressTable(), platform::IndexPath{0, 1});
    EXPECT_EQ(markedRows(), QList<int>{1});
    EXPECT_EQ(picker->mapView()->centerCoordinate(), park.pt);
    EXPECT_TRUE(picker->doneButton()->isEnabled());

    // Cleared: an empty list without a search.
    eraseSearch();
    EXPECT_TRUE(picker->tips().isEmpty());
    // Still the one search for "公园": an empty text clears the list on the screen without asking
    // the service.
    EXPECT_EQ(searchRequests().size(), 1);

    // Answers reordered: "天" is held while "天安门" is answered; then "天"'s late answer
    // changes nothing.
    gate.hold(QStringLiteral("天"));
    // Two commits give two searches, for "天" and then for "天安门". The first is held, so the answers
    // arrive in the reverse order.
    typeSearch(QStringLiteral("天"));
    typeSearch(QStringLiteral("安门"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return !picker->tips().isEmpty(); }));
    const QList<maps::MapPoi> latest = picker->tips();
    EXPECT_EQ(latest.size(), 2);
    // The list belongs to the search started last. An answer whose number is not this one is
    // dropped, which is what the release below puts to the test.
    EXPECT_EQ(picker->searchSequence(), picker->poiSearch()->lastRequest());
    gate.release(QStringLiteral("天"));
    settleSearches();
    // One search for "公园", one for "天" and one for "天安门"; the clearing in between added none.
    ASSERT_EQ(searchRequests().size(), 3);
    EXPECT_EQ(picker->tips().size(), latest.size());
    EXPECT_EQ(picker->tips().first().name, latest.first().name);

    // Leaving search mode with cancel: collapsed, the nearby list and its mark are back, the map
    // on the selected nearby place; an answer arriving afterwards changes nothing.
    gate.hold(QStringLiteral("天安门广"));
    typeSearch(QStringLiteral("广"));
    // Either sign will do: the request appears in the server's log, or the picker counts it as
    // running. Waiting for the log alone might not end, because the answer is being held.
    ASSERT_TRUE(testsupport::waitUntil([&] { return searchRequests().size() == 4 || picker->poiSearch()->runningSearches() == 1; }));
    testsupport::tap(picker->searchCancelButton());
    testsupport::drainEvents();
    EXPECT_FALSE(picker->searchViewDisplayed());
    EXPECT_EQ(picker->topOrBottom(), 0u);
    EXPECT_TRUE(picker->searchBar()->text().isEmpty());
    // The map was last moved to the park that was found. Leaving the search takes it back to the
    // marked nearby place, which is still the first one.
    EXPECT_EQ(picker->mapView()->centerCoordinate(), nearby.first().pt);
    gate.release(QStringLiteral("天安门广"));
    settleSearches();
    // The answer for "天安门广" arrived after the search was closed, so it must neither fill the found
    // places nor replace the nearby list.
    EXPECT_TRUE(picker->tips().isEmpty());
    EXPECT_EQ(picker->addressTable()->numberOfRowsInSection(0), nearby.size());
    EXPECT_EQ(markedRows(), QList<int>{0});
    EXPECT_TRUE(picker->doneButton()->isEnabled());
}

// The found places fill the list under the search bar while the user goes on typing: the bar
// keeps the focus and the keyboard through every answer, and the next letters reach it.
TEST_F(LocationScreensTest, AShortListOfFoundPlacesStandsOnWhiteNotOnTheMap)
{
    openPicker();
    locate();
    testsupport::tap(picker->searchButton());
    typeSearch(QStringLiteral("故宫"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return picker->tips().size() == 1; }));
    settleSearches();
    clock.advance(1); // the panel has come up
    testsupport::drainEvents();
    KVLocationSearchCell *found = row(0);
    ASSERT_TRUE(found);
    // Under the one row, where the pushed-up map still reaches behind the list, the window is
    // white; the map shows only above the list.
    const QRectF rowInWindow(found->mapTo(window.get(), QPoint(0, 0)), QSizeF(found->size()));
    const QRectF mapInWindow(picker->mapView()->mapTo(window.get(), QPoint(0, 0)), QSizeF(picker->mapView()->size()));
    // A check on the test itself: if the map ended above the row, the white found below it would
    // prove nothing about the list's background.
    ASSERT_GT(mapInWindow.bottom(), rowInWindow.bottom() + 6) << "the map reaches below the row";
    const QImage shot = testsupport::screenshot(window.get(), QStringLiteral("location-search-one-place"));
    // The picture may have more pixels than the window has points, so each position is multiplied
    // by this ratio before a pixel is read.
    const qreal scale = shot.devicePixelRatio();
    for (const double x : {20.0, 187.0, 355.0}) {
        // Half way between the end of the row and the end of the map, where the map would show
        // through a list without a background. The three columns are near the left edge, in the
        // middle and near the right edge.
        const double y = (rowInWindow.bottom() + mapInWindow.bottom()) / 2;
        EXPECT_EQ(shot.pixelColor(int(x * scale), int(y * scale)), QColor(Qt::white)) << x << "," << y;
    }
    ASSERT_TRUE(picker->listBackdrop());
    EXPECT_EQ(picker->listBackdrop()->frame().top(), 55) << "the header's rounded corners still show the map";
}

TEST_F(LocationScreensTest, AnswersThatFillTheListLeaveTheSearchBarEditing)
{
    openPicker();
    locate();
    testsupport::tap(picker->searchButton());
    testsupport::drainEvents();
    platform::TextField *field = picker->searchBar()->inputView();
    // The starting point is checked as well: opening the search puts the cursor into the bar, and
    // the loop then checks that the answers do not take it away.
    ASSERT_TRUE(field->isFirstResponder());
    ASSERT_EQ(QApplication::focusWidget(), field->focusProxy());
    // Two keywords in turn, so that the list is filled once from empty and once after it has
    // already shown other places.
    for (const QString &key : {QStringLiteral("公园"), QStringLiteral("门")}) {
        SCOPED_TRACE(key.toStdString());
        field->setText(QString());
        typeSearch(key);
        settleSearches();
        ASSERT_FALSE(picker->tips().isEmpty());
        // Exactly the key and nothing else: had the focus moved to the table, the letters typed
        // for the second key would not have arrived in the bar.
        EXPECT_EQ(picker->searchBar()->text(), key);
        EXPECT_GT(picker->addressTable()->visibleCells().size(), 0);
        EXPECT_TRUE(field->isFirstResponder());
        EXPECT_TRUE(platform::Keyboard::shared().isVisible());
        EXPECT_EQ(QApplication::focusWidget(), field->focusProxy());
        EXPECT_TRUE(picker->searchBgView()->isVisible());
    }
}

TEST_F(LocationScreensTest, WithoutALocationTheSearchIsInTheFallbackCityAndNothingFoundSaysSo)
{
    openPicker();
    // The locating overlay holds the screen's touches; the search entry is called.
    picker->clickSearchBtn();
    typeSearch(QStringLiteral("王府井"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return picker->tips().size() == 2; }));
    // No position has been given yet, so the city in this request is the picker's fallback and not
    // one that was located.
    EXPECT_EQ(searchRequests().last().query.queryItemValue("region", QUrl::FullyDecoded), QStringLiteral("北京市"));
    // Added to the text already in the bar, which makes "王府井不存在", a name that no demo place has.
    typeSearch(QStringLiteral("不存在"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return picker->tips().isEmpty(); }));
    settleSearches();
    EXPECT_EQ(footerText(), QStringLiteral("无结果"));
    EXPECT_FALSE(picker->doneButton()->isEnabled());
    // In search mode an empty result makes done return without handing anything back; the button
    // is off, so the action is called directly.
    picker->navRightClick();
    EXPECT_TRUE(chosen.isEmpty()) << "nothing found: done does nothing";

    // A location without a city searches in no city; the service answers for the whole country.
    source->answer(locatedAt(kTiananmenSquare, QString()));
    settleSearches();
    eraseSearch();
    typeSearch(QStringLiteral("王府井"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return picker->tips().size() == 2; }));
    // An address with an empty city replaces the fallback, so the region is sent empty and not as
    // "北京市".
    EXPECT_EQ(searchRequests().last().query.queryItemValue("region", QUrl::FullyDecoded), QString());
    // Collapsing by the handle with a text keeps the found places.
    picker->tapHideView();
    // Collapsing the panel does not end the search as cancel does: the text and both places found
    // are kept.
    EXPECT_TRUE(picker->searchViewDisplayed());
    EXPECT_EQ(picker->addressTable()->numberOfRowsInSection(0), 2);
}

// ---- Hand-off ------------------------------------------------------------------------------

namespace {

// A query's members, each percent-decoded once.
QMap<QString, QString> handOffQuery(const QUrl &url)
{
    QMap<QString, QString> out;
    // The query is split while it is still encoded, so an "&" or "=" inside a name, written as %26
    // or %3D, does not cut it apart. Decoding first would break the name "A&B=C" into two members.
    for (const QString &pair : url.query(QUrl::FullyEncoded).split(QLatin1Char('&'))) {
        const qsizetype eq = pair.indexOf(QLatin1Char('='));
        // Decodes once and no more. The name part "%25H" travels as "%2525H" and comes back as
        // "%25H", so an address encoded twice or not at all gives a different text. If a key
        // appears twice, its last value stays.
        out.insert(pair.left(eq), QUrl::fromPercentEncoding(pair.mid(eq + 1).toLatin1()));
    }
    return out;
}

} // namespace

TEST(MapHandOff, Bd09ConvertsToGcj02)
{
    double lat = 0, lng = 0;
    bd09ToGcj02(39.915, 116.404, &lat, &lng);
    // The tolerance of 5e-6 degrees is about half a metre.
    EXPECT_NEAR(lat, 39.908657, 5e-6);
    EXPECT_NEAR(lng, 116.397627, 5e-6);
    // The map service's own offset applied to the result brings the point back.
    const double xPi = M_PI * 3000.0 / 180.0;
    // Three places far apart, in the north, the east and the south, so an error that happens to
    // cancel out at one of them is still seen at the others.
    for (const auto &[bLat, bLng] : {std::pair{39.915, 116.404}, std::pair{31.2453, 121.4966}, std::pair{22.543, 114.058}}) {
        bd09ToGcj02(bLat, bLng, &lat, &lng);
        // Goes the opposite way, from gcj02 to bd09: the point is taken as a radius and an angle,
        // both are disturbed slightly, and the fixed offsets 0.006 and 0.0065 are added. The
        // result has to be the starting point again, within 2e-6 degrees.
        const double z = std::sqrt(lng * lng + lat * lat) + 0.00002 * std::sin(lat * xPi);
        const double theta = std::atan2(lat, lng) + 0.000003 * std::cos(lng * xPi);
        EXPECT_NEAR(z * std::sin(theta) + 0.006, bLat, 2e-6);
        EXPECT_NEAR(z * std::cos(theta) + 0.0065, bLng, 2e-6);
    }
}

TEST(MapHandOff, AddressesCarryTheNameEncodedOnceAndParseBackToTheirParameters)
{
    // A plain name, one full of characters with a meaning in addresses, and an empty one. "%25H"
    // is there because a second decoding would turn it into "%H", and the last "%" because it
    // begins no valid escape.
    const QStringList names{QStringLiteral("天安门"), QStringLiteral("A&B=C?D#E+F|G%25H 100%"), QString()};
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        const QUrl baidu = KVMapNavigateController::baiduURL(name, 39.915, 116.404);
        EXPECT_EQ(baidu.scheme(), QStringLiteral("baidumap"));
        EXPECT_EQ(baidu.host(), QStringLiteral("map"));
        EXPECT_EQ(baidu.path(), QStringLiteral("/direction"));
        auto q = handOffQuery(baidu);
        EXPECT_EQ(q.value("origin"), QStringLiteral("{{我的位置}}"));
        // The name and the point share one value, divided by a bar. With the empty name it becomes
        // "name:|latlng:39.915000,116.404000".
        EXPECT_EQ(q.value("destination"), QStringLiteral("name:") + name + QStringLiteral("|latlng:39.915000,116.404000"));
        EXPECT_EQ(q.value("mode"), QStringLiteral("driving"));
        EXPECT_EQ(q.value("coord_type"), QStringLiteral("bd09"));
        EXPECT_FALSE(baidu.toEncoded().contains('{')) << "braces and bar escaped";
        EXPECT_FALSE(baidu.toEncoded().contains('|'));

        // Takes the gcj02 point, whereas the Baidu address above takes the bd09 one; the function
        // writes down the numbers it is given, so the conversion is the caller's task.
        const QUrl amap = KVMapNavigateController::amapURL(name, 39.908657, 116.397627);
        EXPECT_EQ(amap.scheme(), QStringLiteral("iosamap"));
        q = handOffQuery(amap);
        EXPECT_EQ(q.value("sourceApplication"), QStringLiteral("applicationName"));
        EXPECT_EQ(q.value("sid"), QStringLiteral("BGVIS1"));
        EXPECT_EQ(q.value("sname"), QStringLiteral("我的位置"));
        EXPECT_EQ(q.value("did"), QStringLiteral("BGVIS2"));
        EXPECT_EQ(q.value("dlat"), QStringLiteral("39.908657"));
        EXPECT_EQ(q.value("dlon"), QStringLiteral("116.397627"));
        EXPECT_EQ(q.value("dname"), name);
        // Three members that are each "0", joined to be checked together. The count below makes
        // sure that there are no members beyond the ten compared here.
        EXPECT_EQ(q.value("dev") + q.value("m") + q.value("t"), QStringLiteral("000"));
        EXPECT_EQ(q.size(), 10);

        const QUrl tencent = KVMapNavigateController::tencentURL(name, 39.908657, 116.397627);
        EXPECT_EQ(tencent.scheme(), QStringLiteral("qqmap"));
        EXPECT_EQ(tencent.path(), QStringLiteral("/routeplan"));
        q = handOffQuery(tencent);
        EXPECT_EQ(q.value("from"), QStringLiteral("我的位置"));
        EXPECT_EQ(q.value("type"), QStringLiteral("drive"));
        EXPECT_EQ(q.value("tocoord"), QStringLiteral("39.908657,116.397627"));
        EXPECT_EQ(q.value("to"), name);
        EXPECT_EQ(q.value("coord_type"), QStringLiteral("2"));
        EXPECT_EQ(q.value("policy"), QStringLiteral("0"));
        EXPECT_EQ(q.size(), 6);
    }
}

// Shows the hand-off screen without a server, because it makes no map requests of its own in these
// tests. Addresses that would leave the app are collected in a list, unless a test takes the
// handler away.
class MapHandOffScreen : public ::testing::Test {
protected:
    void SetUp() override
    {
        maps::setSharedLocationSource(source);
        window = std::make_unique<platform::Window>();
        root = new platform::ViewController;
        navigation = new KVNavigationController(root);
        window->setRootViewController(navigation);
        platform::Window::setAppDelegateWindow(window.get());
        window->setFrame(QRectF(0, 0, 375, 812));
        window->makeKeyAndVisible();
        // Returning true reports the address as opened, so the screen goes on as if an app had
        // started while nothing leaves the test.
        platform::Application::shared().setOpenURLHandler([this](const QUrl &url) {
            opened << url;
            return true;
        });
    }
    void TearDown() override
    {
        window.reset();
        maps::setSharedLocationSource(nullptr);
        platform::Application::shared().reset();
    }
    KVMapNavigateController *open(const QString &name, double lat, double lng)
    {
        auto *screen = new KVMapNavigateController(KVApp::shared().chatLinks());
        // The point, the name and the address are set before the push, so the screen has them when
        // its view is built.
        screen->setBd09Coordinate(lat, lng);
        screen->setTitle(name);
        screen->setAddress(QStringLiteral("北京市东城区东长安街"));
        navigation->pushViewController(screen, false);
        testsupport::drainEvents();
        return screen;
    }
    QStringList sheetTitles(KVMapNavigateController *screen)
    {
        QStringList titles;
        // Gives an empty list when no sheet is presented, so a sheet that did not open shows up as
        // a mismatch of titles and not as a crash.
        if (auto *sheet = qobject_cast<platform::PopupAlertController *>(screen->presentedViewController()))
            for (platform::AlertAction *a : sheet->actions())
                titles << a->title();
        return titles;
    }

    // The desktop's applications are the test's own: none until a test registers one.
    testsupport::TemporaryDesktop desktop;
    testsupport::ManualClock clock;
    std::shared_ptr<maps::ScriptedLocationSource> source = std::make_shared<maps::ScriptedLocationSource>();
    std::unique_ptr<platform::Window> window;
    platform::ViewController *root = nullptr;
    QPointer<platform::NavigationController> navigation;
    QList<QUrl> opened;
};

TEST_F(MapHandOffScreen, ThePlaceShowsWithItsPanelAndTheSheetOffersTheInstalledAppsInAFixedOrder)
{
    KVMapNavigateController *screen = open(QStringLiteral("天安门"), 39.915, 116.404);
    // The bar has a fixed heading, while title() carries the name of the place and is what the
    // panel and the addresses use.
    EXPECT_EQ(screen->navigationItem()->title(), QStringLiteral("位置"));
    EXPECT_EQ(screen->title(), QStringLiteral("天安门"));
    ASSERT_TRUE(screen->panelView());
    EXPECT_EQ(screen->nameLabel()->text(), QStringLiteral("天安门"));
    EXPECT_EQ(screen->addressLabel()->text(), QStringLiteral("北京市东城区东长安街"));
    EXPECT_EQ(screen->panelView()->height(), 124) << "a phone with a home indicator";
    // QRect::bottom() is the last row inside the rectangle, one less than y plus height. With 1
    // added it is the first row below the map, which has to be the panel's first.
    EXPECT_EQ(screen->mapView()->geometry().bottom() + 1, screen->panelView()->y());
    EXPECT_EQ(screen->mapView()->centerCoordinate(), (maps::MapCoordinate{39.915, 116.404}));
    EXPECT_EQ(screen->mapView()->annotations().size(), 1);
    EXPECT_DOUBLE_EQ(screen->mapView()->zoomLevel(), 16.5);
    EXPECT_TRUE(source->isUpdatingLocation());
    EXPECT_TRUE(source->isUpdatingHeading());
    testsupport::screenshot(window.get(), QStringLiteral("map_handoff"));

    // The apps the desktop has a handler for, whatever order they were registered in; the
    // platform's maps app first.
    const struct {
        QStringList installed;
        QStringList offered;
    } rows[] = {
        {{}, {"苹果地图", "取消"}},
        {{"qqmap", "baidumap"}, {"苹果地图", "百度地图", "腾讯地图", "取消"}},
        {{"qqmap", "iosamap", "baidumap"}, {"苹果地图", "百度地图", "高德地图", "腾讯地图", "取消"}},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.installed.join(",").toStdString());
        // Lives for one row, so the applications registered for it are gone before the next row
        // registers its own.
        testsupport::TemporaryDesktop registered;
        for (const QString &scheme : r.installed) {
            registered.addApplication(scheme + ".desktop", "%u");
            registered.registerHandler(scheme, scheme + ".desktop");
        }
        testsupport::tap(screen->routeButton());
        testsupport::drainEvents();
        // The third row registers qqmap first, yet it is offered last, so the order comes from the
        // screen and not from the desktop.
        EXPECT_EQ(sheetTitles(screen), r.offered);
        if (r.installed.size() == 3) {
            auto *sheet = qobject_cast<platform::PopupAlertController *>(screen->presentedViewController());
            ASSERT_TRUE(sheet);
            EXPECT_EQ(sheet->dialogView()->findChild<platform::Label *>("routeSheetMessage")->text(),
                      QStringLiteral("使用以下方式找到路线"));
            EXPECT_EQ(sheet->cornerRadius(), 12);
            testsupport::screenshot(window.get(), QStringLiteral("map_handoff_sheet"));
        }
        // Closes the sheet without a choice, so that the next tap on the route button presents a
        // new one.
        screen->dismissViewControllerAnimated(false);
        testsupport::drainEvents();
    }

    // Each choice hands over its address: Baidu the bd09 point, the others gcj02.
    double gLat = 0, gLng = 0;
    // The expected addresses need the converted point. Using the bd09 numbers for the other two
    // apps would place the mark some hundred metres away.
    bd09ToGcj02(39.915, 116.404, &gLat, &gLng);
    struct Choice {
        int index;
        const char *title;
        QUrl expected;
    } choices[] = {
        {1, "百度地图", KVMapNavigateController::baiduURL("天安门", 39.915, 116.404)},
        {2, "高德地图", KVMapNavigateController::amapURL("天安门", gLat, gLng)},
        {3, "腾讯地图", KVMapNavigateController::tencentURL("天安门", gLat, gLng)},
    };
    // With all three registered.
    testsupport::TemporaryDesktop allThree;
    for (const QString scheme : {"baidumap", "iosamap", "qqmap"}) {
        allThree.addApplication(scheme + ".desktop", "%u");
        allThree.registerHandler(scheme, scheme + ".desktop");
    }
    for (const Choice &c : choices) {
        SCOPED_TRACE(c.title);
        opened.clear();
        testsupport::tap(screen->routeButton());
        testsupport::drainEvents();
        auto *sheet = qobject_cast<platform::PopupAlertController *>(screen->presentedViewController());
        ASSERT_TRUE(sheet);
        // The index counts the sheet's rows with the platform's maps app at 0, so 1 to 3 are the
        // three outside apps, all of them registered just above.
        sheet->tapAction(sheet->actions().at(c.index));
        testsupport::drainEvents();
        ASSERT_EQ(opened.size(), 1);
        EXPECT_EQ(opened.first(), c.expected);
    }
    // The platform's maps app (a desktop without a map app: the web map): from the current
    // position, not known yet, to the converted place, driving.
    opened.clear();
    testsupport::tap(screen->routeButton());
    testsupport::drainEvents();
    auto *sheet = qobject_cast<platform::PopupAlertController *>(screen->presentedViewController());
    ASSERT_TRUE(sheet);
    sheet->tapAction(sheet->actions().at(0));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(QUrlQuery(opened.first()).queryItemValue("engine"), QStringLiteral("fossgis_osrm_car"));
    // The address is read back into its two ends, the start and the destination, instead of being
    // compared as text. The start is marked as the current position but has no coordinate, because
    // this test never gave a fix.
    const QList<maps::MapItem> items = maps::MapsApp::itemsOfURL(opened.first());
    ASSERT_EQ(items.size(), 2);
    EXPECT_TRUE(items[0].isCurrentLocation);
    EXPECT_FALSE(items[0].located);
    EXPECT_NEAR(items[1].coordinate.latitude, gLat, 1e-6);
    EXPECT_NEAR(items[1].coordinate.longitude, gLng, 1e-6);
}

TEST_F(MapHandOffScreen, TheRouteLeavesTheAppForTheDesktopsMapAppItsBrowserOrAnOutsideAppWithAHandler)
{
    // The desktop decides, as it does for a person: no test handler stands between.
    platform::Application::shared().setOpenURLHandler(nullptr);
    double gLat = 0, gLng = 0;
    bd09ToGcj02(39.915, 116.404, &gLat, &gLng);
    const maps::MapCoordinate fix{39.92, 116.41}; // bd09, as the location source gives it
    double fLat = 0, fLng = 0;
    // The browser and the geo address use WGS-84, so both points go through two conversions, from
    // bd09 to gcj02 and from there to WGS-84.
    bd09ToGcj02(fix.latitude, fix.longitude, &fLat, &fLng);
    const maps::MapCoordinate placeWgs = maps::gcj02ToWgs84({gLat, gLng}), fixWgs = maps::gcj02ToWgs84({fLat, fLng});
    const auto text = [](const maps::MapCoordinate &c) { return QStringLiteral("%1,%2").arg(c.latitude, 0, 'f', 6).arg(c.longitude, 0, 'f', 6); };
    const struct {
        const char *name;
        QStringList handlers; // schemes the desktop registers an application for
        QStringList offered;
        QString chosen;
        QString launched;  // the application started, or none
        QString argument;  // what it was given, or what the browser opened
    } rows[] = {
        {"a map app: the geo address", {"geo"}, {"苹果地图", "取消"}, "苹果地图", "geo.desktop", "geo:" + text(placeWgs)},
        {"none: the route in the browser", {}, {"苹果地图", "取消"}, "苹果地图", QString(),
         "https://www.openstreetmap.org/directions?engine=fossgis_osrm_car&route=" + text(fixWgs) + ";" + text(placeWgs)},
        {"an outside app with its handler", {"baidumap"}, {"苹果地图", "百度地图", "取消"}, "百度地图", "baidumap.desktop",
         KVMapNavigateController::baiduURL("天安门", 39.915, 116.404).toString(QUrl::FullyEncoded)},
        {"both", {"geo", "qqmap"}, {"苹果地图", "腾讯地图", "取消"}, "腾讯地图", "qqmap.desktop",
         KVMapNavigateController::tencentURL("天安门", gLat, gLng).toString(QUrl::FullyEncoded)},
    };
    KVMapNavigateController *screen = open(QStringLiteral("天安门"), 39.915, 116.404);
    // Given before the first route is chosen, so the web route can name a starting point. The geo
    // address carries the destination alone.
    source->update(locatedAt(fix));
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        testsupport::TemporaryDesktop registered;
        for (const QString &scheme : row.handlers) {
            registered.addApplication(scheme + ".desktop", "%u");
            registered.registerHandler(scheme, scheme + ".desktop");
        }
        // Both lists keep growing from row to row, so the sizes are taken first and exactly one
        // new entry is expected.
        const qsizetype browsed = testsupport::desktopOpenedURLs().size();
        const qsizetype requested = platform::Application::shared().openedURLs().size();
        testsupport::tap(screen->routeButton());
        testsupport::drainEvents();
        auto *sheet = qobject_cast<platform::PopupAlertController *>(screen->presentedViewController());
        ASSERT_TRUE(sheet);
        EXPECT_EQ(sheetTitles(screen), row.offered);
        // Found by its title, because its place in the sheet changes with the applications
        // registered. It stays null when the title is missing, and the check after the loop stops
        // the test there.
        platform::AlertAction *choice = nullptr;
        for (platform::AlertAction *a : sheet->actions())
            if (a->title() == row.chosen)
                choice = a;
        ASSERT_TRUE(choice);
        sheet->tapAction(choice);
        testsupport::drainEvents();
        if (row.launched.isEmpty()) {
            ASSERT_EQ(testsupport::desktopOpenedURLs().size(), browsed + 1);
            // Both sides are compared in decoded form, so it makes no difference whether a
            // character such as ";" or "," was escaped on the way.
            EXPECT_EQ(QUrl::fromPercentEncoding(testsupport::desktopOpenedURLs().last().toEncoded()), row.argument);
        } else {
            // The application's argument has to be the whole address and nothing more. In the row
            // with both handlers this also shows that the chosen app starts and not the map app,
            // which is registered too.
            EXPECT_EQ(registered.waitForLaunch(row.launched), QStringList{row.argument});
            EXPECT_EQ(testsupport::desktopOpenedURLs().size(), browsed) << "the browser stays closed";
        }
        // One address left the app, the one handed over.
        ASSERT_EQ(platform::Application::shared().openedURLs().size(), requested + 1);
        EXPECT_EQ(QUrl::fromPercentEncoding(platform::Application::shared().openedURLs().last().toEncoded()),
                  QUrl::fromPercentEncoding(row.argument.toUtf8()));
    }
}

TEST_F(MapHandOffScreen, AnEmptyNameShowsAPlaceholderNoCoordinateNoPanelAndTheLocateButtonFollowsEveryFix)
{
    KVMapNavigateController *unnamed = open(QString(), 39.915, 116.404);
    EXPECT_EQ(unnamed->nameLabel()->text(), QStringLiteral("[位置]"));
    // Calls the choice directly, without a sheet, so no application has to be registered for it.
    unnamed->chooseRoute(1, QStringLiteral("百度地图"));
    ASSERT_EQ(opened.size(), 1);
    // The placeholder "[位置]" is for the screen alone; the address carries the empty name.
    EXPECT_EQ(handOffQuery(opened.first()).value("destination"), QStringLiteral("name:|latlng:39.915000,116.404000"));

    navigation->popViewControllerAnimated(false);
    // The point 0, 0 stands for "no coordinate": the map is shown without a pin, a panel or a
    // route button.
    KVMapNavigateController *none = open(QStringLiteral("x"), 0, 0);
    EXPECT_FALSE(none->panelView());
    EXPECT_FALSE(none->routeButton());
    EXPECT_TRUE(none->mapView()->annotations().isEmpty());
    // Without a panel the map reaches down to the safe area. The 1 is there because
    // QRect::bottom() is the last row inside the rectangle.
    EXPECT_EQ(none->mapView()->geometry().bottom(), none->view()->height() - 1 - int(none->safeAreaInsets().bottom));

    // A fix before the locate button only draws the user; after it, every fix re-centres.
    const maps::MapCoordinate there{39.92, 116.41};
    // Remembered before the first fix, to show that this fix draws the user's position and leaves
    // the map where it is.
    const maps::MapCoordinate centre = none->mapView()->centerCoordinate();
    source->update(locatedAt(there));
    EXPECT_EQ(none->mapView()->userLocation().location, there);
    EXPECT_EQ(none->mapView()->centerCoordinate(), centre);
    EXPECT_FALSE(source->isUpdatingLocation()) << "one fix per start";
    testsupport::tap(none->locateButton());
    EXPECT_TRUE(none->isUserLocate());
    // The first fix had stopped the updates, so the button has to start them again as well as turn
    // on the following.
    EXPECT_TRUE(source->isUpdatingLocation());
    source->update(locatedAt(there));
    EXPECT_EQ(none->mapView()->centerCoordinate(), there);
    // Allowed although the fix above may have ended the position updates: the heading comes
    // separately and changes the drawn user without a new position.
    source->updateHeading(30);
    EXPECT_EQ(*none->mapView()->userLocation().heading, 30);
}
