// A committed keyword on the location screen until its rows are shown (the search sent to the
// in-process server's map service, its answer read and the list reloaded and laid out) against
// its baseline: a bare QNetworkAccessManager GET of the same address plus the JSON parse.
// Goal: at most 1.5 times the baseline on two cores; on one core the ratio is a measurement only
// (the screen's own work on one core shares the processor with the network threads).
//
// The screen is measured as a user has it a moment after opening it: the location request is
// answered with a place in Beijing (a phone's first fix comes within seconds), so the locating
// overlay has gone and the nearby list is filled before the first round. Without an answer the
// overlay would spin over the list for the first five seconds (the location time-out) and then
// show its failure for one, so the figures would depend on how long the benchmark runs. The
// search goes to the located city, and the baseline asks for the same city.
// Both measurements wait for the answer asleep in the event loop, as an app does; until
// 2026-12-16 they spun in it, which on one core measured how the spinning thread and the
// threads doing the work shared it rather than the work.
#include "KVApp.h"
#include "widgets_bench_main.h"

#include "KVAppSettings.h"
#include "KVLocationSearchController.h"
#include "KVNavigationController.h"
#include "KVSearchBarView.h"

#include <LocationManager.h>
#include <LumoraServer.h>
#include <LumoraWire.h>
#include <ServerMethods.h>

#include <platform/Paths.h>
#include <platform/ui/ProgressHUD.h>
#include <platform/ui/TextField.h>
#include <platform/ui/Window.h>

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QInputMethodEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QUrlQuery>

namespace {

struct MapSearchBench {
    QTemporaryDir home;
    QTemporaryDir serverFolder;
    std::unique_ptr<lumora::LumoraServer> server;
    std::unique_ptr<lumora::ServerMethods> methods;
    std::unique_ptr<platform::Window> window;
    QPointer<KVLocationSearchController> picker;
    QString city; // where the screen searches: the located city

    MapSearchBench()
    {
        qputenv("LUMORA_HOME", home.path().toUtf8());
        lumora::ServerConfig config = lumora::ServerConfig::inFolder(serverFolder.path());
        server = std::make_unique<lumora::LumoraServer>(config);
        methods = std::make_unique<lumora::ServerMethods>(*server);
        server->start();
        // The app's settings: the map host is the server's HTTP side.
        QDir().mkpath(QFileInfo(KVAppSettings::settingsPath()).absolutePath());
        QFile settings(KVAppSettings::settingsPath());
        settings.open(QIODevice::WriteOnly);
        settings.write(QJsonDocument(QJsonObject{{QStringLiteral("httpHosts"), QJsonObject{{QStringLiteral("map"), server->httpBase()}}}}).toJson());
        settings.close();
        KVAppSettings::shared().reload();
        auto location = std::make_shared<maps::ScriptedLocationSource>();
        maps::setSharedLocationSource(location);
        window = std::make_unique<platform::Window>();
        auto *root = new platform::ViewController;
        auto *navigation = new KVNavigationController(root);
        window->setRootViewController(navigation);
        window->setFrame(QRectF(0, 0, 375, 812));
        window->makeKeyAndVisible();
        picker = new KVLocationSearchController(KVApp::shared().chatLinks());
        navigation->pushViewController(picker, false);
        maps::LocationResult here;
        here.coordinate = maps::MapCoordinate{39.915, 116.404};
        here.horizontalAccuracy = 10;
        location->answer(here);
        runUntil([this] {
            return picker->userLocation() && picker->view()->findChildren<platform::ProgressHUD *>().isEmpty()
                   && !picker->roundPois().isEmpty();
        });
        city = picker->userLocation()->address ? picker->userLocation()->address->city : QString();
        picker->clickSearchBtn();
    }
};

MapSearchBench &mapSearchBench()
{
    // Made once and never destroyed: its widgets must not outlive the application at exit.
    static MapSearchBench *bench = new MapSearchBench;
    return *bench;
}

const QString kBenchKeys[] = {QStringLiteral("公园"), QStringLiteral("门")};

void BM_committedSearchToRows(benchmark::State &state)
{
    MapSearchBench &b = mapSearchBench();
    QWidget *editor = b.picker->searchBar()->inputView()->focusProxy();
    int i = 0;
    for (auto _ : state) {
        // Each commit replaces the text, so every round is one search and one answer.
        b.picker->searchBar()->setText(QString());
        QInputMethodEvent commit;
        const QString key = kBenchKeys[i++ % 2];
        commit.setCommitString(key);
        QCoreApplication::sendEvent(editor, &commit);
        const quint64 asked = b.picker->searchSequence();
        runUntil([&] {
            return b.picker->poiSearch()->runningSearches() == 0 && b.picker->poiSearch()->lastRequest() == asked
                   && !b.picker->tips().isEmpty() && b.picker->addressTable()->visibleCells().size() > 0;
        });
        b.picker->addressTable()->layoutCells();
        benchmark::DoNotOptimize(b.picker->tips().size());
    }
}
BENCHMARK(BM_committedSearchToRows)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_baselineGetAndParse(benchmark::State &state)
{
    MapSearchBench &b = mapSearchBench();
    QNetworkAccessManager manager;
    int i = 0;
    for (auto _ : state) {
        QUrl url(b.server->httpBase() + QString::fromLatin1(lumora::wire::mapsearch::kSearchPath));
        QUrlQuery q;
        q.addQueryItem(QStringLiteral("ak"), KVAppSettings::shared().mapAccessKey());
        q.addQueryItem(QStringLiteral("query"), QString::fromUtf8(QUrl::toPercentEncoding(kBenchKeys[i++ % 2])));
        q.addQueryItem(QStringLiteral("region"), QString::fromUtf8(QUrl::toPercentEncoding(b.city)));
        q.addQueryItem(QStringLiteral("scope"), QStringLiteral("2"));
        q.addQueryItem(QStringLiteral("page_size"), QStringLiteral("20"));
        url.setQuery(q);
        QNetworkReply *reply = manager.get(QNetworkRequest(url));
        runUntil([&] { return reply->isFinished(); });
        const QJsonArray places = QJsonDocument::fromJson(reply->readAll()).object().value(QStringLiteral("places")).toArray();
        benchmark::DoNotOptimize(places.size());
        reply->deleteLater();
    }
}
BENCHMARK(BM_baselineGetAndParse)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) { return runWidgetsBenchmarks(argc, argv); }
