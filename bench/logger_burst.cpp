// A burst of 100,000 info lines: what the caller pays to hand them over, through the app's
// KVLogInfo (console and daily-file sinks, the app's formatter) against a bare spdlog
// asynchronous logger with a null sink or a plain file sink and the same queue. Writing out
// what is queued after the burst is not timed.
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

constexpr int kBurst = 100000;
constexpr size_t kQueueSize = 8192; // as the app's logger

void BM_KVLogInfoBurst(benchmark::State &state)
{
    QTemporaryDir dir;
    KVLoggerManager manager(dir.path() + QStringLiteral("/Logs"), std::make_shared<spdlog::sinks::null_sink_mt>());
    const QString text = QStringLiteral("burst line of an ordinary length, with 中文");
    for (auto _ : state) {
        for (int i = 0; i < kBurst; ++i)
            KVLogInfo(text);
        state.PauseTiming();
        manager.flush();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kBurst);
}

void burstThroughBareLogger(benchmark::State &state, spdlog::sink_ptr sink)
{
    auto pool = std::make_shared<spdlog::details::thread_pool>(kQueueSize, 1);
    auto logger = std::make_shared<spdlog::async_logger>("bare", sink, pool, spdlog::async_overflow_policy::block);
    logger->set_pattern("%v");
    const std::string text = "burst line of an ordinary length, with 中文";
    for (auto _ : state) {
        for (int i = 0; i < kBurst; ++i)
            logger->info(text);
        state.PauseTiming();
        while (pool->queue_size() > 0)
            std::this_thread::yield();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kBurst);
}

void BM_BareSpdlogAsyncNullSinkBurst(benchmark::State &state)
{
    burstThroughBareLogger(state, std::make_shared<spdlog::sinks::null_sink_mt>());
}

void BM_BareSpdlogAsyncFileSinkBurst(benchmark::State &state)
{
    QTemporaryDir dir;
    burstThroughBareLogger(state, std::make_shared<spdlog::sinks::basic_file_sink_mt>(
                                      (dir.path() + QStringLiteral("/bare.log")).toStdString()));
}

} // namespace

BENCHMARK(BM_KVLogInfoBurst)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_BareSpdlogAsyncNullSinkBurst)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_BareSpdlogAsyncFileSinkBurst)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
