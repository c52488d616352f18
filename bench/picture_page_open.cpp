// A 4000 x 3000 JPEG, the local file of a picture message, opened in the browser's picture page
// (QNImagePreviewController in a 375 x 812 window): from the push to the first frame drawn with
// the picture (the asset decodes a screen-sized preview off the main thread, the zooming view
// fits it, the page is painted); and, for the record, to the frame with the whole picture. Baseline: a bare QImageReader decode of the same file scaled to the
// page's pixels (setScaledSize, 3 device pixels a point), painted into an image of the page's
// size. Goal: <= 1.5x the baseline. The ratio is printed at the end.
#include "KVApp.h"
#include "widgets_bench_main.h"

#include "KVMessageItem.h"
#include "KVNavigationController.h"
#include "QNAsset.h"
#include "QNImagePreviewController.h"

#include <platform/DispatchQueue.h>
#include <platform/NotificationCenter.h>
#include <platform/Paths.h>
#include <platform/ui/Window.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImageReader>
#include <QPainter>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <functional>

namespace {

constexpr QSize kPage(375, 812);
constexpr double kScale = 3.0;
QString g_jpeg;
double g_pageSeconds = 0;
double g_wholeSeconds = 0;
double g_bareSeconds = 0;

bool writePicture(const QString &path)
{
    QImage image(4000, 3000, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, 4000, 3000);
    g.setColorAt(0, QColor(40, 120, 200));
    g.setColorAt(1, QColor(240, 200, 80));
    p.fillRect(image.rect(), g);
    p.setPen(QPen(Qt::white, 3));
    for (int i = 0; i < 3000; i += 25)
        p.drawLine(0, i, 4000, 3000 - i);
    p.end();
    return image.save(path, "JPEG", 88);
}

// Opens the page and runs until `ready`, then draws it; answers the seconds it took.
double openPage(const std::function<bool(const std::shared_ptr<QNAsset> &, QNImagePreviewController *)> &ready,
                benchmark::State &state)
{
    platform::Window window;
    auto *nav = new KVNavigationController(new platform::ViewController);
    window.setRootViewController(nav);
    window.setFrame(QRectF(QPointF(0, 0), QSizeF(kPage)));
    window.makeKeyAndVisible();
    QCoreApplication::processEvents();
    auto message = std::make_shared<KVMessageItem>();
    message->msgType = KVMessageTypePicture;
    message->setFilepath(g_jpeg);
    QElapsedTimer timer;
    timer.start();
    auto asset = QNAsset::assetWithMessage(message);
    auto *page = new QNImagePreviewController(KVApp::shared().chatLinks(), asset);
    nav->pushViewController(page, false);
    runUntil([&] { return ready(asset, page); });
    const QImage frame = page->view()->grab().toImage();
    const double seconds = timer.nsecsElapsed() / 1e9;
    benchmark::DoNotOptimize(frame.constBits());
    const QImage shown = page->zoomScrollView()->assetImageView()->image();
    if (std::abs(shown.width() * 3 - shown.height() * 4) > 4)
        state.SkipWithError("the page does not show the picture");
    // Let the whole decode finish before the window goes.
    runUntil([&] { return !asset->loadingInProgress(); });
    return seconds;
}

void BM_PicturePageFirstFrame(benchmark::State &state)
{
    double total = 0;
    for (auto _ : state)
        total += openPage(
            [](const std::shared_ptr<QNAsset> &asset, QNImagePreviewController *page) {
                const QImage shown = page->zoomScrollView()->assetImageView()->image();
                return !shown.isNull() && (shown.cacheKey() == asset->previewImage.cacheKey() ||
                                           shown.cacheKey() == asset->underlyingImage.cacheKey());
            },
            state);
    g_pageSeconds = total / double(state.iterations());
}

void BM_PicturePageWholePicture(benchmark::State &state)
{
    double total = 0;
    for (auto _ : state)
        total += openPage(
            [](const std::shared_ptr<QNAsset> &asset, QNImagePreviewController *page) {
                return !asset->loadingInProgress() && asset->hasUnderlyingAsset() &&
                       page->zoomScrollView()->assetImageView()->image().size() == QSize(4000, 3000);
            },
            state);
    g_wholeSeconds = total / double(state.iterations());
}

void BM_BareScaledDecode(benchmark::State &state)
{
    double total = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        QImageReader reader(g_jpeg);
        const QSize pixels(int(kPage.width() * kScale), int(kPage.width() * kScale * 3000 / 4000));
        reader.setScaledSize(pixels);
        const QImage image = reader.read();
        QImage page(kPage * kScale, QImage::Format_ARGB32_Premultiplied);
        page.fill(Qt::black);
        QPainter p(&page);
        p.drawImage(QPointF(0, (page.height() - image.height()) / 2.0), image);
        p.end();
        total += timer.nsecsElapsed() / 1e9;
        benchmark::DoNotOptimize(page.constBits());
    }
    g_bareSeconds = total / double(state.iterations());
}

BENCHMARK(BM_PicturePageFirstFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_PicturePageWholePicture)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_BareScaledDecode)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    qputenv("LUMORA_HOME", home.path().toUtf8());
    g_jpeg = home.filePath(QStringLiteral("large.jpg"));
    const int result = runWidgetsBenchmarks(argc, argv, [] {
        if (!writePicture(g_jpeg))
            std::fprintf(stderr, "cannot write the picture\n");
    });
    if (g_pageSeconds > 0 && g_bareSeconds > 0)
        std::printf("picture page first frame: %.1f ms, bare scaled decode: %.1f ms, ratio %.2fx (goal <= 1.5x); "
                    "whole picture on screen: %.1f ms (%.2fx)\n",
                    g_pageSeconds * 1e3, g_bareSeconds * 1e3, g_pageSeconds / g_bareSeconds, g_wholeSeconds * 1e3,
                    g_wholeSeconds / g_bareSeconds);
    return result;
}
