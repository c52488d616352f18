// The time of each conversation-list row against a bare "yyyy-MM-dd" formatting of the same
// timestamps with one shared locale, in the same time zone path (the platform clock's zone, as
// cellDisplayTime: reads it).
#include "KVDateHelper.h"

#include <platform/Clock.h>

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QLocale>
#include <QTimeZone>
#include <QVariant>

#include <cmath>
#include <random>
#include <vector>

namespace {

// Rows spread over the last 30 days before a fixed now.
std::vector<double> rowTimestamps(std::size_t count)
{
    const double now = platform::Clock::now();
    std::mt19937_64 random(42);
    std::uniform_real_distribution<double> ago(0, 30 * 86400.0);
    std::vector<double> out(count);
    for (double &t : out)
        t = std::floor(now - ago(random));
    return out;
}

void BM_cellDisplayTime(benchmark::State &state)
{
    const auto rows = rowTimestamps(std::size_t(state.range(0)));
    for (auto _ : state) {
        for (double t : rows)
            benchmark::DoNotOptimize(KVDateHelper::cellDisplayTime(t));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_cellDisplayTime)->Arg(100)->Arg(1000);

void BM_baselineDayFormat(benchmark::State &state)
{
    const auto rows = rowTimestamps(std::size_t(state.range(0)));
    const QLocale locale = QLocale::system();
    const QString pattern = QStringLiteral("yyyy-MM-dd");
    for (auto _ : state) {
        const QTimeZone zone = platform::Clock::timeZone(); // read once per pass
        for (double t : rows)
            benchmark::DoNotOptimize(locale.toString(QDateTime::fromSecsSinceEpoch(qint64(t), zone), pattern));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_baselineDayFormat)->Arg(100)->Arg(1000);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // A fixed now: Wednesday 2026-12-16 10:00 in the device's zone.
    platform::Clock::setManual(true, QDateTime(QDate(2026, 12, 16), QTime(10, 0)).toMSecsSinceEpoch());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
