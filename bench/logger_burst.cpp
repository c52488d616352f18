// Log lines through the app's KVLogInfo (console sink discarded, the daily file, the app's
// formatter) against a bare spdlog asynchronous logger with one plain file sink, the same queue
// and the same line pattern (level, date to the second, the text):
//   Fits: a burst of 250 lines, which fits the queue (256 slots): what the caller pays to hand them over
//     (writing them out afterwards is not timed);
//   Overflows: a burst of 100,000 lines, which overflows it: the callers wait for the writer, so
//     this is the throughput, timed until every line is written.
#include "KVLog.h"
#include "KVLoggerManager.h"

#include <benchmark/benchmark.h>

#include <spdlog/async_logger.h>
#include <spdlog/details/thread_pool.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/null_sink.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <thread>

namespace {

constexpr size_t kQueueSize = KVLoggerManager::kQueueSlots; // as the app's logger
constexpr int kFits = int(kQueueSize) - 6;
constexpr int kOverflows = 100000;

void kvLogBurst(benchmark::State &state, int lines, bool timeTheWriting)
{
    QTemporaryDir dir;
    KVLoggerManager manager(dir.path() + QStringLiteral("/Logs"), std::make_shared<spdlog::sinks::null_sink_mt>());
    const QString text = QStringLiteral("burst line of an ordinary length, with 中文");
    for (auto _ : state) {
        for (int i = 0; i < lines; ++i)
            KVLogInfo(text);
        if (!timeTheWriting)
            state.PauseTiming();
        manager.flush();
        if (!timeTheWriting)
            state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * lines);
}

void bareBurst(benchmark::State &state, int lines, bool timeTheWriting)
{
    QTemporaryDir dir;
    auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>((dir.path() + QStringLiteral("/bare.log")).toStdString());
    auto pool = std::make_shared<spdlog::details::thread_pool>(kQueueSize, 1);
    auto logger = std::make_shared<spdlog::async_logger>("bare", sink, pool, spdlog::async_overflow_policy::block);
    // The app's line: level mark, date to the second in local time, the text.
    logger->set_pattern("Info %Y/%m/%d %H:%M:%S | %v ");
    const std::string text = "burst line of an ordinary length, with 中文";
    for (auto _ : state) {
        for (int i = 0; i < lines; ++i)
            logger->info(text);
        if (!timeTheWriting)
            state.PauseTiming();
        while (pool->queue_size() > 0)
            std::this_thread::yield();
        logger->flush();
        if (!timeTheWriting)
            state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * lines);
}

void BM_KVLogInfoBurstFits(benchmark::State &state) { kvLogBurst(state, kFits, false); }
void BM_BareSpdlogBurstFits(benchmark::State &state) { bareBurst(state, kFits, false); }
void BM_KVLogInfoBurstOverflows(benchmark::State &state) { kvLogBurst(state, kOverflows, true); }
void BM_BareSpdlogBurstOverflows(benchmark::State &state) { bareBurst(state, kOverflows, true); }

} // namespace

BENCHMARK(BM_KVLogInfoBurstFits)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(50);
BENCHMARK(BM_BareSpdlogBurstFits)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(50);
BENCHMARK(BM_KVLogInfoBurstOverflows)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_BareSpdlogBurstOverflows)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
