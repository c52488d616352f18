// The first layout of 100 green gradient buttons (which draws their pictures) against a bare
// QPainter fill of the same two gradients into pictures of the same size.
#include "KVGradientButton.h"
#include "KVHexString.h"
#include "Theme.h"
#include "widgets_bench_main.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLinearGradient>
#include <QPainter>

#include <memory>
#include <vector>

namespace {

constexpr int kButtons = 100;
const QSizeF kSize(335, 44);

// Buttons are built anew each iteration, off the clock, because only a first layout is wanted; a
// button laid out before would not give one.
void BM_firstLayoutOfGradientButtons(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::unique_ptr<KVGradientButton>> buttons;
        for (int i = 0; i < kButtons; ++i) {
            buttons.push_back(std::make_unique<KVGradientButton>());
            buttons.back()->setTitle(QStringLiteral("立即呼叫"));
        }
        state.ResumeTiming();
        for (auto &button : buttons) {
            button->setFrame(QRectF(QPointF(0, 0), kSize));
            // Forces the layout inside the timed span instead of leaving it to the event loop,
            // which this loop never runs.
            button->layoutIfNeeded();
        }
        benchmark::DoNotOptimize(buttons.back()->isConfigImage());
        state.PauseTiming();
        // Destruction is kept off the clock too; timing resumes afterwards so the next pass starts
        // with the timer running.
        buttons.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kButtons);
}
BENCHMARK(BM_firstLayoutOfGradientButtons)->Unit(benchmark::kMicrosecond);

QImage bareGradient(const QColor &a, const QColor &b)
{
    QImage image(kSize.toSize(), QImage::Format_RGB32);
    QLinearGradient gradient(QPointF(0, kSize.height() / 2), QPointF(kSize.width(), kSize.height() / 2));
    gradient.setColorAt(0.5, a);
    gradient.setColorAt(1.0, b);
    QPainter p(&image);
    // Covers every pixel, which matters because a new QImage starts uninitialised.
    p.fillRect(image.rect(), gradient);
    return image;
}

void BM_baselineBareGradientFill(benchmark::State &state)
{
    const QColor n1 = buttonNormalBackgroundColor(), n2 = buttonHighlightedBackgroundColor();
    const QColor h1 = colorWithHexString(QStringLiteral("#4fc762")), h2 = colorWithHexString(QStringLiteral("#3cb151"));
    for (auto _ : state) {
        for (int i = 0; i < kButtons; ++i) {
            benchmark::DoNotOptimize(bareGradient(n1, n2));
            benchmark::DoNotOptimize(bareGradient(h1, h2));
        }
    }
    // One item is a pair of fills, so 200 pictures count as 100 items, comparable with the
    // per-button rate above.
    state.SetItemsProcessed(state.iterations() * kButtons);
}
BENCHMARK(BM_baselineBareGradientFill)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    return runWidgetsBenchmarks(argc, argv);
}
