// 100 pictures of 4000 x 3000 (JPEG, the local files of picture messages) swiped through in the
// media browser (QNBrowserContainerController in a 375 x 812 window), one finger drag per page:
// each turn waits until the page shown and its neighbours have their pictures, as a user who
// looks at each. Reported: turns per second and the resident memory at page 10 and page 100
// (goal: page 100 at most 64 MB above page 10). Baseline: bare QImageReader decodes of the same
// files, whole, one per turn (each turn brings one new picture two pages ahead).
// The platform clock is manual: the pager's motion takes no wall time; the decodes do.
#include "KVApp.h"
#include "widgets_bench_main.h"

#include "KeptRunsReporter.h"
#include "ProcessMemory.h"

#include "KVMessageItem.h"
#include "KVNavigationController.h"
#include "QNAsset.h"
#include "QNBrowserContainerController.h"
#include "QNPreviewController.h"

#include <platform/Clock.h>
#include <platform/ui/Animation.h>
#include <platform/ui/PageViewController.h>
#include <platform/ui/Window.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

namespace {

// Both the number of files written and the bound of the swipe loop, so g_files must hold this many
// paths.
constexpr int kPictures = 100;
// Filled once by writeSwipePictures before the benchmarks run, then read by both of them. The
// files live in main's temporary folder.
QStringList g_files;

// Draws and encodes one picture, then copies the file. The first failed write returns false and
// leaves g_files short, so main stops there.
bool writeSwipePictures(const QString &folder)
{
    QImage image(4000, 3000, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, 4000, 3000);
    g.setColorAt(0, QColor(200, 90, 40));
    g.setColorAt(1, QColor(60, 160, 220));
    p.fillRect(image.rect(), g);
    p.setPen(QPen(Qt::white, 3));
    // 120 lines that all cross at the centre (2000, 1500): the first runs from (0, 0) to (4000,
    // 3000), the last from (0, 2975) to (4000, 25).
    for (int i = 0; i < 3000; i += 25)
        p.drawLine(0, i, 4000, 3000 - i);
    // Painting must be finished before the image is saved.
    p.end();
    const QString first = folder + QStringLiteral("/swipe-0.jpg");
    if (!image.save(first, "JPEG", 88))
        return false;
    g_files << first;
    // The same bytes under other names: every page decodes its own file.
    for (int i = 1; i < kPictures; ++i) {
        const QString path = folder + QStringLiteral("/swipe-%1.jpg").arg(i);
        if (!QFile::copy(first, path))
            return false;
        g_files << path;
    }
    return true;
}

// True once the current page and its neighbours have finished loading and hold their asset. The
// range is clamped at the ends: page 0 checks 0 and 1, page 99 checks 98 and 99.
bool settledAround(QNBrowserContainerController *browser, const QList<std::shared_ptr<QNAsset>> &assets)
{
    // The index is unsigned; the signed copy makes at - 1 equal -1 on page 0 instead of wrapping
    // to a huge number.
    const qsizetype at = qsizetype(browser->currentIndex());
    for (qsizetype i = qMax<qsizetype>(0, at - 1); i <= qMin(assets.size() - 1, at + 1); ++i)
        if (assets[i]->loadingInProgress() || !assets[i]->hasUnderlyingAsset())
            return false;
    return true;
}

// Times only the swiping. Building the window and loading the first pages happen before the timer
// starts, and taking the browser down comes after it is read.
void BM_BrowserSwipeHundredPictures(benchmark::State &state)
{
    for (auto _ : state) {
        platform::Clock::setManual(true);
        platform::Animation::setAnimationsEnabled(true);
        platform::Window window;
        auto *nav = new KVNavigationController(new platform::ViewController);
        window.setRootViewController(nav);
        window.setFrame(QRectF(0, 0, 375, 812));
        window.makeKeyAndVisible();
        QList<std::shared_ptr<QNAsset>> assets;
        for (const QString &path : g_files) {
            auto message = std::make_shared<KVMessageItem>();
            message->msgType = KVMessageTypePicture;
            message->setFilepath(path);
            assets << QNAsset::assetWithMessage(message);
        }
        auto *browser = new QNBrowserContainerController(KVApp::shared().chatLinks(), assets, 0);
        nav->pushViewController(browser, false);
        runUntil([&] { return settledAround(browser, assets); });

        QWidget *surface = browser->pageViewController()->view();
        QWindow *handle = surface->window()->windowHandle();
        // Mouse events go to the window's handle, so the points are mapped to window coordinates.
        // On a surface 375 wide the drag runs from x = 318 to x = 56.
        const QPoint from = surface->mapTo(surface->window(), QPoint(int(surface->width() * 0.85), surface->height() / 2));
        const QPoint to = surface->mapTo(surface->window(), QPoint(int(surface->width() * 0.15), surface->height() / 2));
        double atTen = 0, atHundred = 0;
        QElapsedTimer timer;
        timer.start();
        int turns = 0;
        // Ends at index 99, so a full run makes 99 turns.
        while (browser->currentIndex() + 1 < quint64(kPictures)) {
            const quint64 before = browser->currentIndex();
            QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, from);
            // The drag lasts 12 x 0.05 = 0.6 s of manual clock. Multiplying by step before
            // dividing makes step 12 land exactly on the release point.
            for (int step = 1; step <= 12; ++step) {
                platform::Clock::advance(0.05);
                QTest::mouseMove(handle, from + (to - from) * step / 12);
            }
            QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, to);
            // With a manual clock, motion after the release moves on only when the clock is
            // advanced here.
            platform::Clock::advance(2.0);
            runUntil([&] { return settledAround(browser, assets); });
            // An unchanged index would keep the loop going forever. The break leaves only the
            // swipe loop, so the clean-up below still runs.
            if (browser->currentIndex() == before) {
                state.SkipWithError("a drag did not turn the page");
                break;
            }
            ++turns;
            // Index 9 is the tenth page; memory is read after its neighbourhood has settled.
            if (browser->currentIndex() == 9)
                atTen = testsupport::statusKb("VmRSS") / 1024.0;
        }
        // Taken before the last memory reading, so that reading is not timed.
        const double seconds = timer.nsecsElapsed() / 1e9;
        atHundred = testsupport::statusKb("VmRSS") / 1024.0;
        // The benchmark is registered with UseManualTime, so this value is the time it reports.
        state.SetIterationTime(seconds);
        state.counters["turns_per_s"] = turns / seconds;
        state.counters["rss_page10_mb"] = atTen;
        state.counters["rss_page100_mb"] = atHundred;
        state.counters["growth_mb"] = atHundred - atTen;
        // Popped, and the queued events run, while the window and the navigation controller still
        // exist.
        nav->popViewControllerAnimated(false);
        QCoreApplication::processEvents();
        platform::Clock::setManual(false);
    }
}

// Decodes the files one after another in the calling thread, keeping one image at a time.
void BM_BareWholeDecodes(benchmark::State &state)
{
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        for (const QString &path : g_files) {
            QImageReader reader(path);
            const QImage image = reader.read();
            benchmark::DoNotOptimize(image.constBits());
        }
        const double seconds = timer.nsecsElapsed() / 1e9;
        state.SetIterationTime(seconds);
        state.counters["decodes_per_s"] = g_files.size() / seconds;
    }
}

// Each repetition builds a new window and browser, but all share one process, so growth is
// measured between two pages of the same run.
BENCHMARK(BM_BrowserSwipeHundredPictures)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(3);
BENCHMARK(BM_BareWholeDecodes)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(3);

} // namespace

int main(int argc, char **argv)
{
    // Declared first, so it is destroyed last and the picture files outlast everything else in
    // main.
    QTemporaryDir home;
    qputenv("LUMORA_HOME", home.path().toUtf8());
    // A platform chosen by the caller is kept. This has to come before QApplication, which loads
    // the platform plugin when constructed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (!writeSwipePictures(home.path())) {
        std::fprintf(stderr, "cannot write the pictures\n");
        return 1;
    }
    // Takes out the flags the benchmark library knows; an argument left over ends the program with
    // 1.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    KeptRunsReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const double turns = reporter.counter("BM_BrowserSwipeHundredPictures", "turns_per_s");
    const double decodes = reporter.counter("BM_BareWholeDecodes", "decodes_per_s");
    const double growth = reporter.counter("BM_BrowserSwipeHundredPictures", "growth_mb");
    // 5 turns/s against 10 decodes/s prints 0.50x; without a positive decode rate the ratio prints
    // as 0.00x. The goal is only printed: missing it does not change the exit code.
    std::printf("browser swipe: %.1f turns/s against %.1f bare whole decodes/s (%.2fx); resident memory page 10 "
                "%.1f MB, page 100 %.1f MB, growth %.1f MB (goal <= 64 MB)\n",
                turns, decodes, decodes > 0 ? turns / decodes : 0.0,
                reporter.counter("BM_BrowserSwipeHundredPictures", "rss_page10_mb"),
                reporter.counter("BM_BrowserSwipeHundredPictures", "rss_page100_mb"), growth);
    return 0;
}
