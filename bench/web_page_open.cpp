// A web page screen opening a local page until it has loaded (KVWebViewController pushed on a
// navigation controller, its own off-the-record profile, session rules and bridge) against a
// bare QWebEngineView on the default profile loading the same page, in the same program. The
// first open, which loads the engine module and starts the engine, is measured once before the
// runs and reported apart. Prints the ratio after the first open (goal: at most 1.5x).
#include "KVApp.h"
#include "KVAppSettings.h"
#include "KVInterfaceConfig.h"
#include "KVWebViewController.h"
#include "ServerHttp.h"
#include "WebPagesService.h"
#include "widgets_bench_main.h"

#include <LumoraServer.h>

#include <platform/Paths.h>
#include <platform/ui/NavigationController.h>
#include <platform/ui/Window.h>
#include <platform/web/WebView.h>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QWebEngineView>

#include <cstdio>
#include <map>

namespace {

QString g_url;
platform::NavigationController *g_nav = nullptr;

void waitForFlag(const bool &flag)
{
    runUntil([&flag] { return flag; });
}

// Pushes a web screen for the page, waits for the load to end, pops it and lets it go.
void openWebScreen()
{
    auto *web = new KVWebViewController(KVApp::shared().screenLinks());
    web->setUrl(g_url);
    bool done = false;
    g_nav->pushViewController(web, false);
    QObject::connect(web->webView(), &platform::WebView::loadingChanged, web, [&done](bool loading) {
        if (!loading)
            done = true;
    });
    waitForFlag(done);
    g_nav->popViewControllerAnimated(false);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void BM_WebScreenOpen(benchmark::State &state)
{
    for (auto _ : state)
        openWebScreen();
}

void BM_BareWebEngineViewOpen(benchmark::State &state)
{
    QWidget host;
    host.resize(375, 812);
    host.show();
    for (auto _ : state) {
        auto *view = new QWebEngineView(&host);
        view->setGeometry(0, 88, 375, 724);
        view->show();
        bool done = false;
        QObject::connect(view, &QWebEngineView::loadFinished, view, [&done](bool) { done = true; });
        view->load(QUrl(g_url));
        waitForFlag(done);
        delete view;
    }
}

BENCHMARK(BM_BareWebEngineViewOpen)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(5.0);
BENCHMARK(BM_WebScreenOpen)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(5.0);

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs)
            times[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir home;
    platform::Paths::setHome(home.path() + QStringLiteral("/home"));
    lumora::ServerConfig config = lumora::ServerConfig::inFolder(home.path() + QStringLiteral("/server"));
    config.host = QStringLiteral("127.0.0.1");
    config.httpHost = QStringLiteral("127.0.0.1");
    lumora::LumoraServer server(config);
    if (!server.start()) {
        std::fprintf(stderr, "server: %s\n", qPrintable(server.error()));
        return 1;
    }
    lumora::WebPagesService pages(server);
    g_url = server.httpBase() + QStringLiteral("/privacy.html");

    auto *window = new platform::Window;
    auto *root = new platform::ViewController;
    g_nav = new platform::NavigationController(root);
    window->setRootViewController(g_nav);
    window->makeKeyAndVisible();

    QElapsedTimer first;
    first.start();
    openWebScreen();
    std::printf("first web screen open (loads the engine module, starts the engine): %.1f ms\n", first.nsecsElapsed() / 1e6);

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto ours = reporter.times.find("BM_WebScreenOpen/min_time:5.000/real_time");
    const auto bare = reporter.times.find("BM_BareWebEngineViewOpen/min_time:5.000/real_time");
    if (ours != reporter.times.end() && bare != reporter.times.end() && bare->second > 0)
        std::printf("open ratio after the first (web screen / bare QWebEngineView): %.2f (goal <= 1.5)\n", ours->second / bare->second);
    benchmark::Shutdown();
    delete window;
    server.stop();
    return 0;
}
