// A frame of the interactive map during a drag (the view moved by a pan step and drawn whole,
// pins and the user's position included) against its baseline: the bare canvas drawing the same
// region into a QImage. Goal: at most 1.3 times the baseline, and 60 frames a second or more on
// one core. Run it on one core: `taskset -c 0 build/bin/bench_map_drag_frame`.
#include "widgets_bench_main.h"

#include <MapCanvas.h>
#include <MapView.h>

#include <QImage>
#include <QPainter>

namespace {

const maps::MapCoordinate kBenchCentre{39.915, 116.404};
const QSize kBenchSize(375, 494); // the location screen's map

void BM_mapViewDragFrame(benchmark::State &state)
{
    maps::MapView map;
    map.resize(kBenchSize);
    map.setZoomLevel(16.5);
    map.setCenterCoordinate(kBenchCentre, false);
    map.setShowsUserLocation(true);
    map.updateLocationData(maps::UserLocation{kBenchCentre, 30.0});
    map.addAnnotation(std::make_shared<maps::PointAnnotation>(maps::PointAnnotation{kBenchCentre, {}, {}}));
    QImage frame(kBenchSize, QImage::Format_ARGB32_Premultiplied);
    int step = 0;
    for (auto _ : state) {
        // One pan step: the centre moves by 4 pixels, then the view draws itself.
        const QPointF world = maps::MapProjection::worldPixel(map.centerCoordinate(), map.zoomLevel());
        map.setCenterCoordinate(maps::MapProjection::coordinate(world + QPointF((step++ % 50) < 25 ? 4 : -4, 2), map.zoomLevel()),
                                false);
        map.render(&frame);
        benchmark::DoNotOptimize(frame.constBits());
    }
    state.counters["frames_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_mapViewDragFrame)->Unit(benchmark::kMillisecond);

void BM_baselineCanvasIntoImage(benchmark::State &state)
{
    maps::MapCoordinate centre = kBenchCentre;
    QImage frame(kBenchSize, QImage::Format_ARGB32_Premultiplied);
    int step = 0;
    for (auto _ : state) {
        const QPointF world = maps::MapProjection::worldPixel(centre, 16.5);
        centre = maps::MapProjection::coordinate(world + QPointF((step++ % 50) < 25 ? 4 : -4, 2), 16.5);
        QPainter painter(&frame);
        maps::MapCanvas::draw(painter, QRectF(QPointF(0, 0), QSizeF(kBenchSize)), centre, 16.5);
        painter.end();
        benchmark::DoNotOptimize(frame.constBits());
    }
    state.counters["frames_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_baselineCanvasIntoImage)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) { return runWidgetsBenchmarks(argc, argv); }
